#include "commands/codepage.h"

#include "table/table.h"

// Stubs until the code pages are built: ASCII upper-casing only.
void codepage_oem_to_ansi(unsigned char*, size_t) {}
void codepage_ansi_to_oem(unsigned char*, size_t) {}
void codepage_builtin_upper(unsigned char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<unsigned char>(*text - 32);
}
void codepage_upper(Table* t, unsigned char* text) {
    if (t->settings.case_insensitive) codepage_builtin_upper(text);
}
void codepage_store_chars(const char* value, std::optional<std::string>& list) {
    if (!list) list = value;
}
void codepage_install_hooks(Table*) {}
void codepage_rewrite_table(int) {}
