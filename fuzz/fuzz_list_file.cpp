// Fuzz target: reading a list file (pieces of at most 1023 characters,
// comments, blank lines, nested "@" lists) and matching every parameter it
// yields against the keyword table, with the password masking of the trace.
// The parameters are matched, not run: running them could write files.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "cli/dispatch.h"
#include "fuzz_input.h"
#include "cli/driver.h"
#include "commands/session.h"

namespace {

void match_only(Session&, const char* parameter) {
    DispatchMatch m = cli_dispatch_match(parameter);
    if (m.keyword) {
        size_t length = std::strlen(parameter);
        if (m.rest < parameter || m.rest > parameter + length) __builtin_trap();
    }
    std::string traced = "/";
    traced += parameter;
    (void)cli_trace_text(traced.c_str());
}

}  // namespace

// Nested list names are kept inside a private directory: "/" in an "@" line
// becomes "_", and the name "self" there is the input itself, so that lists
// naming themselves are reached but no file outside is read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    bool line_start = true, nested = false;
    for (char& c : input) {
        if (line_start) nested = c == '@';
        if (nested && c == '/') c = '_';
        line_start = c == '\n';
    }
    const std::string path = fuzz_input_file("fuzz_list_file", input.data(), input.size());
    static char dir[] = "/tmp/fuzz_list_file-XXXXXX";
    static bool ready = !path.empty() && mkdtemp(dir) && symlink(path.c_str(), (std::string(dir) + "/self").c_str()) == 0;
    if (path.empty() || !ready) return 0;
    // The reader runs inside the private directory; the fuzzer's own files
    // are named relative to the directory it was started in.
    int here = open(".", O_RDONLY | O_DIRECTORY);
    if (here < 0) return 0;
    Session session;
    if (chdir(dir) == 0) cli_read_list_lines(session, "self", match_only);
    if (fchdir(here) != 0) __builtin_trap();
    close(here);
    return 0;
}
