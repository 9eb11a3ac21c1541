#include "table/memo.h"

#include "table/table.h"

// Stubs until memo files are built.
int memo_read(Table*, int, std::string&) { return 0; }
int memo_read_text(Table*, int, std::string&) { return 0; }
int memo_write(Table*, int, const char*, size_t) { return 0; }
int memo_write_text(Table*, int, const char*) { return 0; }
int memo_create(const char*, int, int) { return 0; }
int memo_pack(Table*) { return 0; }
void memo_close(Table*) {}
