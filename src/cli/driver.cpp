#include "cli/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "cli/dispatch.h"
#include "cli/help.h"
#include "commands/calc.h"
#include "commands/session.h"
#include "commands/structure.h"
#include "output/output.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/scan.h"
#include "table/table.h"
#include "text/codepage.h"

#ifndef QUILTAB_BUILD_DATE
#define QUILTAB_BUILD_DATE __DATE__
#endif
#ifndef QUILTAB_BUILD_TIME
#define QUILTAB_BUILD_TIME __TIME__
#endif

// "Mmm dd yyyy hh:mm:ss", the day right-aligned in two characters.
const char BUILD_STAMP[] = QUILTAB_BUILD_DATE " " QUILTAB_BUILD_TIME;

long engine_info(int query) {
    if (query == 0) return ENGINE_VERSION;
    if (query == 1) return reinterpret_cast<long>(BUILD_STAMP);
    return 0;
}

void cli_print_version() {
    std::printf("Version %d.%02d compiled at %s\n", int(ENGINE_VERSION >> 8), int(ENGINE_VERSION & 0xFF), BUILD_STAMP);
}

void cli_print_usage() {
    std::printf("QUIL Command Line utility. Version %d.%02d\n", int(ENGINE_VERSION >> 8), int(ENGINE_VERSION & 0xFF));
    std::printf("Use:\n"
                "  quiltab <filename.dbf|pattern> <parameter|@filename.lst|+filename.dbf>\n"
                "  Parameters (first character can be '/' or '-') :\n");
    for (const std::string& line : cli_usage_lines()) std::printf("%s\n", line.c_str());
}

std::string cli_ini_path(const char* program_path) {
    std::string p = program_path ? program_path : "";
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    return dir + "quiltab.ini";
}

namespace {

// Removes one trailing line feed (a carriage return before it stays).
void drop_line_feed(char* line) {
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
}

}  // namespace

// Lines are read in pieces of at most LIST_LINE_MAX - 1 characters; each
// piece counts as a line of its own. Nested list files are read where they
// stand; the files are kept on an explicit stack rather than by recursion.
// A nested list file that is already being read (a list that names itself,
// directly or through others) is not read again: it could only repeat what
// is being read, and a list naming itself twice would be read an exponential
// number of times. It counts as a file that cannot be opened, and so does any
// file past LIST_NESTING_MAX open lists.
int cli_read_list_file(Session& session, const char* path) { return cli_read_list_lines(session, path, cli_dispatch); }

namespace {

struct ListFile {
    FILE* file;
    dev_t device;
    ino_t inode;
};

bool open_list(const char* path, std::vector<ListFile>& files) {
    if (files.size() >= LIST_NESTING_MAX) return false;
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return false;
    }
    for (const ListFile& open : files)
        if (open.device == st.st_dev && open.inode == st.st_ino) {
            std::fclose(f);
            return false;
        }
    files.push_back({f, st.st_dev, st.st_ino});
    return true;
}

}  // namespace

int cli_read_list_lines(Session& session, const char* path, void (*dispatch)(Session&, const char* parameter)) {
    std::vector<ListFile> files;
    if (!open_list(path, files)) return 0;
    char line[LIST_LINE_MAX];
    while (!files.empty()) {
        if (!std::fgets(line, sizeof line, files.back().file)) {
            std::fclose(files.back().file);
            files.pop_back();
            continue;
        }
        if (line[0] == '@') {
            drop_line_feed(line);
            if (!open_list(line + 1, files)) std::printf("Can't open file: %s\n", line + 1);
            continue;
        }
        if (line[0] == ';' || line[0] == '\n' || line[0] == ' ') continue;
        drop_line_feed(line);
        dispatch(session, line[0] == '-' || line[0] == '/' ? line + 1 : line);
    }
    return 1;
}

// The trace shows the argument without its first character. When the
// argument reaches PSW, ENCODE or DECODE, the password is shown as "***".
std::string cli_trace_text(const char* argument) {
    if (!argument[0]) return argument;
    const char* shown = argument + 1;
    if (argument[0] == '@' || argument[0] == '+') return shown;
    const char* dispatched = argument[0] == '-' || argument[0] == '/' ? argument + 1 : argument;
    DispatchMatch m = cli_dispatch_match(dispatched);
    if (!m.secret) return shown;
    std::string text(shown, static_cast<size_t>(m.rest - shown));
    const char* secret = m.rest;
    if (*secret == ':') text += *secret++;  // PSW:password
    if (*secret) text += "***";
    return text;
}

namespace {

bool is_parameter_start(char c) { return c == '/' || c == '-' || c == '@' || c == '+'; }

// An absolute path where table names stand: a table, not a parameter, when
// it names an existing regular file, or when it goes on past a directory
// ("/data/t.dbf") and its text after the "/" begins with no keyword (so
// "/filter:A/B>1" and "/out:dir/t.csv" stay parameters). A path to a table
// that is missing then gets its "Can't open" like any other.
bool names_table_file(const char* argument) {
    if (argument[0] != '/') return false;
    struct stat st {};
    if (stat(argument, &st) == 0) return S_ISREG(st.st_mode);
    return std::strchr(argument + 1, '/') && cli_dispatch_match(argument + 1).row <= 0;
}

// A table argument with * or ? that names no file is expanded as the shell
// would expand it (in the byte order of the names); a pattern that matches
// nothing stays as it is, and then cannot be opened. A leading "#" stays in
// front of every name.
void add_table_names(const char* argument, std::vector<std::string>& names) {
    const bool read_only = argument[0] == '#';
    const char* pattern = read_only ? argument + 1 : argument;
    struct stat st {};
    glob_t found{};
    if (std::strpbrk(pattern, "*?") && stat(pattern, &st) != 0 && glob(pattern, 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) names.push_back(std::string(read_only ? "#" : "") + found.gl_pathv[i]);
        globfree(&found);
        return;
    }
    globfree(&found);
    names.push_back(argument);
}

// "--version" and "--help", the usual long forms, read as -version and -?.
const char* long_option(const char* argument) {
    if (strcasecmp(argument, "--version") == 0) return "-version";
    if (strcasecmp(argument, "--help") == 0) return "-?";
    return argument;
}

// The first-argument shortcuts; true when one ran.
bool run_shortcut(Session& session, int argc, char** argv) {
    if (argc < 2) return false;
    if (strcasecmp(argv[1], "--help") == 0) {
        std::fputs(cli_help_text().c_str(), stdout);
        return true;
    }
    const char* first = long_option(argv[1]);
    if ((first[0] != '/' && first[0] != '-') || names_table_file(first)) return false;
    const char* s = first + 1;
    if (strncasecmp(s, "version", 7) == 0) {
        cli_print_version();
        return true;
    }
    if (strncasecmp(s, "calc:", 5) == 0) {
        cmd_calc(session, s + 5);
        return true;
    }
    if (s[0] == '?' || s[0] == 'h') {
        cli_print_usage();
        return true;
    }
    if (strncasecmp(s, "create:", 7) == 0) {
        structure_read_description(session, s + 7, 1, argc > 2 ? argv[2] : nullptr);
        return true;
    }
    return false;
}

void process_table(Session& session, const char* argument, const std::string& ini_path, int first_param, int argc, char** argv) {
    bool read_only = argument[0] == '#';
    const char* path = read_only ? argument + 1 : argument;
    Table* t = new Table;
    table_init(t);
    session.table = t;
    session.give_quotes(t);
    session.join_run(t);
    table_finish_interrupted_rewrite(t, path);
    int fd = read_only ? table_open_file_readonly(path) : table_open_file_noting(path, &t->open_write_errno);
    if (fd <= 0) fail_open(path, errno);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) fail_open(path, EISDIR);
    t->dbf_fd = fd;
    t->read_only = read_only || table_fd_is_read_only(fd);
    if (!table_read_header(t)) fail_run("Invalid header...", path);
    t->name = path;
    if (!table_read_fields(t)) fail_run("Field definition error...", path);
    table_kind(t);

    if (session.options.verbose) std::printf("Processing INI-file %s\n", ini_path.c_str());
    cli_read_list_file(session, ini_path.c_str());
    codepage_install_lists(session.table, session.options.table_oem_chars, session.options.table_ansi_chars,
                           session.options.normal_chars, session.options.upper_chars);
    if (session.options.verbose) std::printf("Processing of command line\n");
    for (int i = first_param; i < argc; ++i) {
        const char* a = long_option(argv[i]);
        if (session.options.verbose) std::printf("Processing of parameter [/%s]\n", cli_trace_text(a).c_str());
        if (a[0] == '@') {
            cli_read_list_file(session, a + 1);
            continue;
        }
        cli_dispatch(session, a[0] == '-' || a[0] == '/' ? a + 1 : a);
    }
    table_free(session.table);
    session.table = nullptr;
}

}  // namespace

namespace {

// A run whose command line sends records to standard output (OUT:-.csv,
// OUT:-.jsonl, ...) keeps standard output for them from the start, so that
// no message, not even one of a parameter before the OUT, lands in the data.
void keep_stdout_for_data(Session& session, int first_param, int argc, char** argv) {
    for (int i = first_param; i < argc; ++i) {
        const char* a = long_option(argv[i]);
        DispatchMatch m = cli_dispatch_match(a[0] == '-' || a[0] == '/' ? a + 1 : a);
        if (m.keyword && std::strcmp(m.keyword, "out") == 0 && m.rest[0] == ':' && output_is_stdout(m.rest + 1)) {
            output_messages_to_stderr(session.output);
            return;
        }
    }
}

// A run in which a write failed ends with status 2 (the failures were
// reported as they happened); one in which a parameter was refused, with 3.
int run_status(const Session& session) {
    if (io_write_failed(session.engine)) return 2;
    return session.parameter_refused ? 3 : 0;
}

}  // namespace

int cli_main(int argc, char** argv) {
    Session session;
    // The one setting the environment gives: the block scanner's worker
    // count, forced for tests of the threaded paths.
    session.options.threads = scan_settings_parse(std::getenv("QUILTAB_THREADS"));
    if (run_shortcut(session, argc, argv)) return run_status(session);
    if (argc < 3) {
        cli_print_usage();
        return 0;
    }
    std::string ini_path = cli_ini_path(argv[0]);
    int first_param = 1;
    while (first_param < argc &&
           (!is_parameter_start(argv[first_param][0]) || names_table_file(argv[first_param])))
        ++first_param;
    keep_stdout_for_data(session, first_param, argc, argv);
    std::vector<std::string> tables;
    for (int i = 1; i < first_param; ++i) add_table_names(argv[i], tables);
    for (const std::string& table : tables) process_table(session, table.c_str(), ini_path, first_param, argc, argv);
    return run_status(session);
}
