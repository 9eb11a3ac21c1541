// Any text through the arithmetic evaluator: no crash, no read past the text.
// The text cut at its "#" characters into pieces with number slots between
// them, once compiled, must give for any slot numbers what the evaluator
// gives on the text with the numbers in place.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr.h"

namespace {

const char* const SLOT_TEXTS[] = {"5", "-5", "   12.50", "  -0.00", ".5", "-.5", "5.", "0", "1234567890123456789"};

void compare_compiled(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '#') {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    ExprProgram program;
    if (pieces.size() - 1 > static_cast<size_t>(EXPR_SLOTS_MAX) || !expr_compile(pieces.data(), pieces.size(), &program))
        return;
    for (size_t choice = 0; choice < sizeof SLOT_TEXTS / sizeof SLOT_TEXTS[0]; ++choice) {
        std::string whole(pieces[0]);
        double values[EXPR_SLOTS_MAX];
        for (size_t i = 1; i < pieces.size(); ++i) {
            // The slots take different texts, chosen by the slot and the round.
            const char* fill = SLOT_TEXTS[(choice + i * (data[0] % 7 + 1)) % (sizeof SLOT_TEXTS / sizeof SLOT_TEXTS[0])];
            if (!expr_slot_value(fill, std::strlen(fill), &values[i - 1])) std::abort();
            whole += fill;
            whole += pieces[i];
        }
        int ok, fast_ok;
        double slow = expr_evaluate_n(whole.data(), whole.size(), &ok);
        double fast = expr_run(program, values, &fast_ok);
        if (ok != fast_ok) std::abort();
        if (ok && !(std::isnan(fast) && std::isnan(slow)) && std::memcmp(&fast, &slow, sizeof fast) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ok = 0;
    // Length-bounded, so the evaluator must not look past `size` bytes.
    expr_evaluate_n(reinterpret_cast<const char*>(data), size, &ok);
    std::string text(reinterpret_cast<const char*>(data), size);
    expr_evaluate(text.c_str(), &ok);
    if (size > 0) compare_compiled(data, size);
    return 0;
}
