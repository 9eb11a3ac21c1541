/*
 * Makes a list of names distinct in place, in two passes. The first cuts each name to the limit
 * and collects the folded forms; the second lets the first holder of a form keep its name and
 * searches a numeric suffix for each later one.
 */
#include "output/db_names.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

std::string folded(const std::string& s, bool ignore_case) {
    if (!ignore_case) return s;
    std::string f = s;
    for (char& c : f)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return f;
}

// s cut to at most n bytes, never inside a UTF-8 sequence.
void cut_utf8(std::string& s, size_t n) {
    // Byte n is the first one dropped; while it is a continuation byte (10xxxxxx), the cut moves
    // back to the start of that character.
    if (s.size() <= n) return;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
}

}  // namespace

void make_names_unique(std::vector<std::string>& names, bool ignore_case, size_t limit) {
    // Filled before any suffix is tried: in A, A, A_2 the second A becomes A_3, so the last name
    // keeps its own.
    std::unordered_set<std::string> taken;
    for (std::string& n : names) {
        cut_utf8(n, limit);
        taken.insert(folded(n, ignore_case));
    }
    // Which names were handed out already: the first of equal names keeps it.
    std::unordered_set<std::string> given;
    std::unordered_map<std::string, unsigned> next_suffix;  // by name: where the search goes on
    for (std::string& n : names) {
        std::string key = folded(n, ignore_case);
        if (given.insert(key).second) continue;
        unsigned& next = next_suffix.try_emplace(key, 2).first->second;
        for (unsigned k = next;; ++k) {
            char suffix_text[16];
            const std::string_view suffix(suffix_text, static_cast<size_t>(std::snprintf(suffix_text, sizeof suffix_text, "_%u", k)));
            std::string candidate = n;
            // With a limit of 63, "_2" leaves 61 bytes for the name.
            cut_utf8(candidate, limit > suffix.size() ? limit - suffix.size() : 0);
            candidate += suffix;
            key = folded(candidate, ignore_case);
            if (taken.count(key) || given.count(key)) continue;
            n = candidate;
            next = k + 1;
            given.insert(key);
            taken.insert(key);
            break;
        }
    }
}
