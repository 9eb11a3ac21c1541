/*
 * Creates an empty table with the current table's fields and kind, and records which kind later
 * output should use. That choice is kept in the session options and reaches the writers through
 * Session::output_settings.
 */
#include "commands/make.h"

#include <cstdio>
#include <string>
#include <strings.h>

#include "table/create.h"
#include "table/io.h"
#include "table/table.h"

void cmd_make(Session& s, const char* rest) {
    s.trace_enter("Make");
    Table* t = s.table;
    // Checked before the table, so a missing name is refused even when no table is being
    // processed.
    if (!rest || !*rest) {
        s.refuse("Filename required for make...\n");
        return;
    }
    if (!t) return;
    // The kind also decides the companion memo name, which the check below compares with the open
    // memo file.
    const int kind = table_kind(t);
    const std::string path = rest;
    // Emptying the table being read (or its memo file) would lose it.
    if (io_same_file(path, t->name) || io_same_file(table_companion_name(path, kind), t->memo_name)) {
        std::printf("Can't create \"%s\"\n", rest);
        io_note_failed_write(s.engine);
        return;
    }
    // Written whole under temporary names: a failure leaves no partial
    // table or memo file behind.
    std::string failed;
    // On failure the name printed is the one handed back in failed, which need not be the table's
    // own path.
    if (!table_create_whole(rest, t->fields, t->field_count, kind, t->settings.memo_block_size, 1, &failed)) {
        std::printf("Can't create \"%s\"\n", failed.c_str());
        io_note_failed_write(s.engine);
        return;
    }
    s.trace_leave("Make");
}

void cmd_type(Session& s, const char* rest) {
    // Without a colon the choice returns to -1, the source's kind. With one, the rest is matched
    // regardless of case, so ":VFP" gives KIND_VFP; an unknown word is refused and the earlier
    // choice stays.
    if (!rest || *rest != ':') {
        s.options.target_kind = -1;
        return;
    }
    static const struct {
        const char* name;
        int kind;
    } KINDS[] = {{"db3", KIND_DB3}, {"fox", KIND_FOX}, {"db4", KIND_DB4},
                 {"vfp", KIND_VFP}, {"smt", KIND_SMT}, {"db7", KIND_DB7}};
    for (const auto& k : KINDS)
        if (strcasecmp(rest + 1, k.name) == 0) {
            s.options.target_kind = k.kind;
            return;
        }
    s.refuse("Invalid memo type...\n");
}
