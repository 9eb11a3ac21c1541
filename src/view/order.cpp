#include "view/order.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "expr/sql.h"
#include "table/field.h"
#include "table/io.h"
#include "table/record.h"
#include "text/codepage.h"
#include "view/columns.h"
#include "view/view.h"

namespace {

const char KEY_SEPARATORS[] = ";, \t\n\r";

// How a slot of the key is filled.
enum SlotKind {
    SLOT_RAW,       // stored bytes, blank-padded
    SLOT_DATE,      // stored bytes of a valid date, else blanks
    SLOT_TEXT,      // rendered text, blank-padded
    SLOT_NUMBER,    // rendered number, right-aligned, mapped when negative
    SLOT_COLUMN,    // computed SQL text, zero-padded
};

struct KeySlot {
    int column = 0;
    SlotKind kind = SLOT_TEXT;
    size_t offset = 0;  // in the key
    size_t width = 0;
    size_t needed = 0;  // the longest part met while building
};

SlotKind slot_kind(const Table* t, int column) {
    if (column_is_numeric(t, column)) return SLOT_NUMBER;
    if (column >= t->field_count) return SLOT_COLUMN;
    switch (t->fields[column].type) {
        case 'C':
        case '0':
        case '@': return SLOT_RAW;
        case 'D':
        case 'T': return SLOT_DATE;
        default: return SLOT_TEXT;
    }
}

// The slot width a column starts with: its key width, or the width its
// rendering always has when that is wider. A part found wider makes the
// slot grow (order_build builds the keys again).
size_t initial_width(const Table* t, int column, SlotKind kind) {
    if (column >= t->field_count) return kind == SLOT_NUMBER ? 20 : 16;
    const FieldDesc& f = t->fields[column];
    const size_t width = static_cast<size_t>(field_width(t, column));
    switch (f.type) {
        case 'C':
        case '0': return width;
        case 'D': return std::max<size_t>(8, width);
        case 'T':
        case '@': return std::max<size_t>(14, width);
        case 'I':
        case '+': return 11;  // "%10ld", "-2147483648" with its sign
        case 'Y': return 24;  // "%24.4f"
        case 'O': return 20;  // "%20.8f"
        case 'B':
            if (width == 8) return std::max<size_t>(20, f.decimals + 3u);  // "%20.<decimals>f"
            return std::max<size_t>(10, f.length);  // memo marker
        case 'M':
        case 'G': return std::max<size_t>(10, f.length);
        case 'L': return std::max<size_t>(1, f.length);
        default: return f.length;
    }
}

// The stored bytes of a field, clamped to the record buffer.
const unsigned char* stored_bytes(const Table* t, int column, size_t* width) {
    size_t off = t->fields[column].offset;
    size_t w = static_cast<size_t>(field_width(t, column));
    size_t size = t->record_buffer.size();
    if (off >= size) off = size, w = 0;
    if (w > size - off) w = size - off;
    *width = w;
    return t->record_buffer.data() + off;
}

// The stored bytes as a slot part: left-trimmed under TRIM:LEFT and
// TRIM:ALL (a right trim is undone by the padding), then blank-padded.
void fill_raw(const Table* t, const KeySlot& s, unsigned char* out) {
    size_t w;
    const unsigned char* p = stored_bytes(t, s.column, &w);
    if (t->settings.trim_mode == 2 || t->settings.trim_mode == 3)
        while (w && *p == ' ') ++p, --w;
    size_t n = std::min(w, s.width);
    std::memcpy(out, p, n);
    std::memset(out + n, ' ', s.width - n);
}

// Fills one slot of the key for the record in record_buffer; false when
// the part is wider than the slot (s.needed then tells how wide).
bool fill_slot(Table* t, KeySlot& s, unsigned char* key) {
    unsigned char* out = key + s.offset;
    if (s.kind == SLOT_RAW) {
        fill_raw(t, s, out);
        return true;
    }
    if (s.kind == SLOT_DATE) {
        if (date_is_valid(date_breakdown(t, s.column)) == 0)
            fill_raw(t, s, out);
        else
            std::memset(out, ' ', s.width);
        return true;
    }
    const char* text = column_text(t, s.column);
    const size_t len = std::strlen(text);
    if (len > s.width) {
        s.needed = std::max(s.needed, len);
        return false;
    }
    const size_t pad = s.width - len;
    if (s.kind == SLOT_NUMBER) {
        std::memset(out, ' ', pad);
        std::memcpy(out + pad, text, len);
        if (std::memchr(text, '-', len)) {
            for (size_t k = 0; k < s.width; ++k) {
                unsigned char c = out[k];
                if (c == ' ' || c == '-')
                    out[k] = 0x0A;
                else if (c != '.')
                    out[k] = static_cast<unsigned char>(0x3A - c);
            }
        }
    } else {
        std::memcpy(out, text, len);
        std::memset(out + len, s.kind == SLOT_COLUMN ? 0 : ' ', pad);
    }
    return true;
}

// Upper-cases a key of `length` bytes followed by a zero byte, piece by
// piece between zero bytes, so that a zero byte inside a field does not end
// the folding.
void fold_key(Table* t, unsigned char* key, size_t length) {
    for (size_t at = 0; at < length;) {
        codepage_upper(t, key + at);
        at += std::strlen(reinterpret_cast<const char*>(key + at)) + 1;
    }
}

// One element of the sort: the first eight key bytes as a big-endian
// number and the view position; the rest of the key lies in the arena.
struct SortEntry {
    uint64_t prefix;
    uint32_t position;
};

// Key bytes from..from+7 as a big-endian number, zero past the key's end:
// comparing these numbers chunk by chunk orders keys as memcmp does.
uint64_t key_chunk(const unsigned char* key, size_t from, size_t length) {
    if (from + 8 <= length) {
        uint64_t v;
        std::memcpy(&v, key + from, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    }
    uint64_t v = 0;
    for (size_t i = from; i < from + 8; ++i) v = (v << 8) | (i < length ? key[i] : 0);
    return v;
}

// Sorts a[0..n) by prefix, keeping the given order among equal prefixes
// (stable): a least-significant-digit radix sort by bytes, skipping the
// bytes that are the same in every entry. tmp has room for n entries.
void radix_sort(SortEntry* a, SortEntry* tmp, size_t n) {
    if (n < 64) {
        std::stable_sort(a, a + n, [](const SortEntry& x, const SortEntry& y) { return x.prefix < y.prefix; });
        return;
    }
    std::vector<size_t> counts(size_t{8} * 256, 0);
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) ++counts[static_cast<size_t>(b) * 256 + ((a[i].prefix >> (8 * b)) & 0xFF)];
    SortEntry* from = a;
    SortEntry* to = tmp;
    for (int b = 0; b < 8; ++b) {
        size_t* c = counts.data() + static_cast<size_t>(b) * 256;
        if (c[(from[0].prefix >> (8 * b)) & 0xFF] == n) continue;  // one value: nothing to order
        size_t at = 0;
        for (int v = 0; v < 256; ++v) {
            size_t k = c[v];
            c[v] = at;
            at += k;
        }
        for (size_t i = 0; i < n; ++i) to[c[(from[i].prefix >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != a) std::memcpy(a, from, n * sizeof(SortEntry));
}

// Orders entries by key, then by position. The entries come in position
// order with their first chunk as prefix; runs that tie on a chunk are
// ordered by the next one, as far as the key goes. Every sort is stable,
// so ties of the whole key stay in position order.
void sort_entries(SortEntry* entries, SortEntry* tmp, size_t n, const unsigned char* base, size_t length) {
    radix_sort(entries, tmp, n);
    struct Run {
        size_t begin, end, from;  // entries [begin, end) tie on the key bytes before `from`
    };
    std::vector<Run> runs;
    if (length > 8) runs.push_back({0, n, 8});
    while (!runs.empty()) {
        Run r = runs.back();
        runs.pop_back();
        for (size_t i = r.begin; i < r.end;) {
            size_t j = i + 1;
            while (j < r.end && entries[j].prefix == entries[i].prefix) ++j;
            if (j - i > 1) {
                // The keys of a run lie far apart in the arena: their bytes
                // are asked for well ahead of their use.
                constexpr size_t AHEAD = 16;
                auto key_of = [&](size_t k) { return base + static_cast<size_t>(entries[k].position) * length + r.from; };
                for (size_t k = i; k < std::min(j, i + AHEAD); ++k) __builtin_prefetch(key_of(k));
                for (size_t k = i; k < j; ++k) {
                    if (k + AHEAD < j) __builtin_prefetch(key_of(k + AHEAD));
                    entries[k].prefix = key_chunk(base + static_cast<size_t>(entries[k].position) * length, r.from, length);
                }
                radix_sort(entries + i, tmp, j - i);
                if (r.from + 8 < length) runs.push_back({i, j, r.from + 8});
            }
            i = j;
        }
    }
}

size_t lay_out(std::vector<KeySlot>& slots) {
    size_t at = 0;
    for (KeySlot& s : slots) {
        s.width = std::max(s.width, s.needed);
        s.offset = at;
        at += s.width;
    }
    return at;
}

}  // namespace

int sort_keys_parse(const Table* t, const char* text, int* count, int* keys) {
    *count = 0;
    const char* p = text;
    char name[FIELD_TEXT_SIZE];
    while (*p) {
        p += std::strspn(p, KEY_SEPARATORS);
        size_t n = std::strcspn(p, KEY_SEPARATORS);
        if (n == 0) break;
        if (n >= sizeof name) break;  // no field or alias is that long
        std::memcpy(name, p, n);
        name[n] = 0;
        p += n;
        int column = table_field_index(t, name);
        if (column < 0) column = sql_column_index(t, name);
        if (column < 0) break;
        if (*count < MAX_SORT_KEYS) keys[(*count)++] = column;
    }
    return *count > 0 ? 0 : 1;
}

int order_build(Table* t, std::vector<uint32_t>* permutation, OrderFailure* why) {
    OrderFailure dummy;
    if (!why) why = &dummy;
    *why = ORDER_DONE;
    const uint32_t n = view_count(t);
    std::vector<KeySlot> slots;
    for (int column : view_of(t).sort_keys) {
        KeySlot s;
        s.column = column;
        s.kind = slot_kind(t, column);
        s.width = initial_width(t, column, s.kind);
        slots.push_back(s);
    }
    // Keys show dates in their stored form, whatever the date mode.
    const int date_mode = t->settings.date_mode;
    t->settings.date_mode = DATE_MODE_ASIS;
    struct RestoreMode {
        Table* t;
        int mode;
        ~RestoreMode() { t->settings.date_mode = mode; }
    } restore{t, date_mode};

    std::vector<unsigned char> arena;
    std::vector<unsigned char> key;
    size_t length = 0;
    // A part wider than its slot widens the slot and the keys are built
    // again; the texts do not change, so the second pass fits.
    for (bool fits = false; !fits;) {
        length = lay_out(slots);
        if (length > SORT_KEY_LIMIT) {
            *why = ORDER_KEY_TOO_LONG;
            return 0;
        }
        try {
            io_size_large_buffer(arena, static_cast<size_t>(n) * length);
            key.assign(length + 1, 0);
        } catch (const std::bad_alloc&) {
            *why = ORDER_NO_MEMORY;
            return 0;
        }
        fits = true;
        for (uint32_t p = 0; p < n; ++p) {
            if (!view_read(t, p)) {
                *why = ORDER_READ_FAILED;
                return 0;
            }
            for (KeySlot& s : slots) fits = fill_slot(t, s, key.data()) && fits;
            if (!fits) continue;  // the rest of the pass only measures
            if (t->settings.case_insensitive) {
                key[length] = 0;
                fold_key(t, key.data(), length);
            }
            if (length) std::memcpy(arena.data() + static_cast<size_t>(p) * length, key.data(), length);
        }
    }

    std::vector<SortEntry> entries;
    std::vector<SortEntry> scratch;
    try {
        for (std::vector<SortEntry>* v : {&entries, &scratch}) {
            v->reserve(n);
            io_hint_huge_pages(v->data(), n * sizeof(SortEntry));
            v->resize(n);
        }
        permutation->resize(n);
    } catch (const std::bad_alloc&) {
        *why = ORDER_NO_MEMORY;
        return 0;
    }
    const unsigned char* base = arena.data();
    for (uint32_t p = 0; p < n; ++p) entries[p] = {key_chunk(base + static_cast<size_t>(p) * length, 0, length), p};
    sort_entries(entries.data(), scratch.data(), n, base, length);
    const bool descending = t->settings.descending != 0;
    for (uint32_t k = 0; k < n; ++k) (*permutation)[k] = entries[descending ? n - 1 - k : k].position;
    return 1;
}

int order_set(Table* t, const char* text, OrderFailure* why) {
    View& view = view_of(t);
    OrderFailure dummy;
    if (!why) why = &dummy;
    int keys[MAX_SORT_KEYS];
    int count = 0;
    if (sort_keys_parse(t, text, &count, keys) != 0) {
        *why = ORDER_INVALID_KEYS;
        return 0;
    }
    // The order is built over the view as it stands without one.
    std::vector<uint32_t> old_order;
    old_order.swap(view.order);
    const bool had_order = view.has_order;
    view.has_order = false;
    view.sort_keys.assign(keys, keys + count);
    view.sort_key_count = count;
    std::vector<uint32_t> permutation;
    if (!order_build(t, &permutation, why)) {
        view.order.swap(old_order);
        view.has_order = had_order;
        view.sort_keys.assign(view.order_keys, view.order_keys + view.order_key_count);
        view.sort_key_count = view.order_key_count;
        return 0;
    }
    std::copy(keys, keys + count, view.order_keys);
    view.order_key_count = count;
    view.order.swap(permutation);
    view.has_order = true;
    return 1;
}

const char* order_failure_message(OrderFailure why) {
    switch (why) {
        case ORDER_DONE: return "";
        case ORDER_INVALID_KEYS: return "Invalid field[s]...";
        case ORDER_KEY_TOO_LONG: return "Sort key too long...";
        case ORDER_NO_MEMORY: return "Not enough memory to sort...";
        case ORDER_READ_FAILED: return "Can't read the table...";
    }
    return "";
}
