// Fuzz target: ORDER on a table file as found. The input is one switch byte
// (bit 0 CASE, bits 1-2 the trim mode, bits 3-4 the date mode), the key
// list up to the first line feed, and then the table file. The order must
// be a permutation of the view, and DESC its exact reverse.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "view/order.h"
#include "table/table.h"
#include "view/view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t switches = data[0];
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!nl) return 0;
    const std::string keys(reinterpret_cast<const char*>(p), static_cast<size_t>(nl - p));
    const std::string path = fuzz_input_file("fuzz_order", nl + 1, static_cast<size_t>(end - nl - 1));
    if (path.empty()) return 0;
    Table* t = table_open(path.c_str(), 1);
    if (!t) return 0;
    t->settings.case_insensitive = switches & 1;
    t->settings.trim_mode = (switches >> 1) & 3;
    t->settings.date_mode = (switches >> 3) & 3;
    if (order_set(t, keys.c_str())) {
        const std::vector<uint32_t> ascending = view_of(t).order;
        const uint32_t n = view_count(t);
        if (ascending.size() != n) std::abort();
        std::vector<bool> seen(n);
        for (uint32_t v : ascending) {
            if (v >= n || seen[v]) std::abort();
            seen[v] = true;
        }
        t->settings.descending = 1;
        if (!order_set(t, keys.c_str())) std::abort();
        for (uint32_t k = 0; k < n; ++k)
            if (view_of(t).order[k] != ascending[n - 1 - k]) std::abort();
    }
    table_free(t);
    return 0;
}
