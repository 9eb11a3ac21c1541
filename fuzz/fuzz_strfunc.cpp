// Any operand text through the string functions, in every date mode.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "expr/strfunc.h"
#include "table/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Table* t = new Table();
    t->settings.date_mode = data[0] & 3;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t before = text.size();
    strfunc_apply(text, t);
    // Only SPACE( and REPLICATE( may lengthen a text, and only up to the bound.
    if (text.size() > before + STRFUNC_TEXT_MAX) __builtin_trap();
    return 0;
}
