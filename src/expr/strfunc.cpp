#include "expr/strfunc.h"
