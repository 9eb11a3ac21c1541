// Column names that another program must tell apart: duplicates and names
// that are equal after a cut get a numeric suffix.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Makes the names unique in place. The first of equal names keeps its name;
// each later one gets the first suffix "_2", "_3", ... that gives a name
// no other name has or got. With `ignore_case` names that differ only in
// ASCII letter case count as equal (SQLite's and xBase's identifiers). A
// name longer than `limit` bytes is cut first, at a UTF-8 character
// boundary, and a suffixed name is cut before its suffix to stay within it.
void make_names_unique(std::vector<std::string>& names, bool ignore_case, size_t limit = static_cast<size_t>(-1));
