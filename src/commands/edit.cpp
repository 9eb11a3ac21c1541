#include "commands/edit.h"

// Stubs until the editing commands are built.
void edit_delete(const char*) {}
void edit_recall(const char*) {}
void edit_pack(const char*) {}
void edit_trim(const char*) {}
void edit_zap() {}
void edit_blank() {}
void edit_append(const char*) {}
void edit_trunc(const char*) {}
void edit_cdx() {}
void edit_cpzero(const char*) {}
void edit_check() {}
void edit_date(const char*) {}
