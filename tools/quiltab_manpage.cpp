// Writes the manual page quiltab.1 (to the file named by the argument, or
// to standard output) from the same keyword table as quiltab --help.
#include <cstdio>
#include <string>

#include "cli/help.h"

int main(int argc, char** argv) {
    const std::string page = cli_manual_page();
    std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    ok = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && ok;
    return ok ? 0 : 1;
}
