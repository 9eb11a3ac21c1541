// Any text through the arithmetic evaluator: no crash, no read past the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "expr/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ok = 0;
    // Length-bounded, so the evaluator must not look past `size` bytes.
    expr_evaluate_n(reinterpret_cast<const char*>(data), size, &ok);
    std::string text(reinterpret_cast<const char*>(data), size);
    expr_evaluate(text.c_str(), &ok);
    return 0;
}
