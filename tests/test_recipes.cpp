// The README's recipes, run as they stand: every "$" line of its Recipes
// section goes to /bin/sh with quiltab on the PATH. On the sample table the
// output must be the README's; on a table with awkward values the consumers
// (Python's csv, json and sqlite3 modules, html.parser, PostgreSQL when it
// can be started here) must read every value intact.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/python.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

struct Step {
    std::string command;
    std::string output;  // the lines shown after it
};
using Recipes = std::map<std::string, std::vector<Step>>;

// The recipes by their headings, from the README's "## Recipes" section.
Recipes readme_recipes() {
    Recipes recipes;
    std::ifstream in(std::string(QUILTAB_SOURCE_DIR) + "/README.md");
    std::string line, heading;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inside = line == "## Recipes";
        if (!inside) continue;
        if (line.rfind("### ", 0) == 0) {
            heading = line.substr(4);
        } else if (line.rfind("    $ ", 0) == 0) {
            recipes[heading].push_back({line.substr(6), ""});
        } else if (line.rfind("    ", 0) == 0 && !recipes[heading].empty()) {
            recipes[heading].back().output += line.substr(4) + "\n";
        }
    }
    return recipes;
}

// A directory with quiltab on a PATH of its own, and the shell around each
// command (with the PostgreSQL settings when a server runs).
struct Sandbox {
    TempDir dir;
    std::string env;
    Sandbox() {
        fs::create_directory(dir / "bin");
        fs::create_symlink(QUILTAB_BIN, dir / "bin" / "quiltab");
        env = "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin; export PATH; ";
    }
    RunResult run(const std::string& command) const {
        return run_program("/bin/sh", {"-c", env + command}, dir.path());
    }
    // Runs the steps; with `compare` each output must be the README's.
    void run_all(const std::vector<Step>& steps, bool compare) const {
        for (const Step& s : steps) {
            RunResult r = run(s.command);
            EXPECT_EQ(r.status, 0) << s.command << "\n" << r.out;
            if (compare) {
                EXPECT_EQ(r.out, s.output) << s.command;
            }
        }
    }
};

void copy_sample(const Sandbox& box) {
    fs::copy_file(fs::path(QUILTAB_SOURCE_DIR) / "samples" / "people.dbf", box.dir / "people.dbf");
}

// people.dbf as a Visual FoxPro table in code page 1252 with awkward
// values: a comma, quotes and an apostrophe, accents, blank and zero
// numbers, a blank date, an unknown logical, a memo with CR LF line breaks
// and an empty line, no memo; a field named ORDER, two fields named ID, a
// double (RATIO) and a varchar field (CODE) that may be null, one of them
// null, one short, one full.
void write_awkward(const Sandbox& box) {
    MemoBuilder m(MemoFormat::Fox, 64);
    const uint32_t notes = m.add("Line 1\r\nLine 2\r\n\r\nit's"), sharp_s = m.add("\xDF");
    DbfBuilder b(0x30);
    b.field("NAME", 'C', 20).field("CITY", 'C', 10).field("BORN", 'D', 8).field("AMOUNT", 'N', 8, 2)
        .field("MEMBER", 'L', 1).field("NOTES", 'M', 4).field("ORDER", 'N', 3).field("RATIO", 'B', 8, 2)
        .field("CODE", 'V', 8).field("ID", 'N', 3).field("ID", 'N', 3).field("_NullFlags", '0', 1);
    b.trailing_header_bytes(263);
    auto pad = [](std::string s, size_t n) {
        s.resize(n, ' ');
        return s;
    };
    b.raw_record(pad("M\xFCller, \"Max\"", 20) + pad("Z\xFCrich", 10) + "19700101" + " 1234.50" + "T" + le32(notes) +
                 "  1" + f64(-0.125) + std::string("ab\0\0\0\0\0\x02", 8) + "  1" + "  2" + std::string(1, '\x01'));
    b.raw_record(pad("O'Neil", 20) + pad("Gen\xE8ve", 10) + "        " + "        " + "?" + le32(0) + "   " +
                 f64(105.539) + std::string(8, '\0') + "   " + "   " + std::string(1, '\x02'));
    b.raw_record(pad("Zo\xEB", 20) + pad("", 10) + "20240229" + "    0.00" + "F" + le32(sharp_s) + "  3" + f64(0) +
                 "12345678" + "  3" + "  3" + std::string(1, '\0'));
    std::string bytes = b.bytes();
    bytes[29] = 0x03;
    bytes[32 + 8 * 32 + 18] = 0x02;   // CODE may be null
    bytes[32 + 11 * 32 + 18] = 0x05;  // _NullFlags
    write_file(box.dir / "people.dbf", bytes);
    write_file(box.dir / "people.fpt", m.bytes());
}

// The values as Python sees them, in record order.
const char* const WANT = R"(
want = [
    ('Müller, "Max"', 'Zürich', '1970-01-01', 1234.5, True, "Line 1\r\nLine 2\r\n\r\nit's", 1, -0.125, 'ab', 1, 2),
    ("O'Neil", 'Genève', None, None, None, None, None, 105.539, None, None, None),
    ('Zoë', '', '2024-02-29', 0, False, 'ß', 3, 0, '12345678', 3, 3),
]
names = ['NAME', 'CITY', 'BORN', 'AMOUNT', 'MEMBER', 'NOTES', 'ORDER', 'RATIO', 'CODE', 'ID', 'ID_2']
)";

// A PostgreSQL 15 server of its own in the sandbox, run as the postgres
// user (the server refuses to run as root); stopped by the destructor.
struct Postgres {
    const Sandbox& box;
    std::string data, socket;
    bool running = false;
    explicit Postgres(const Sandbox& b) : box(b) {
        const std::string bin = "/usr/lib/postgresql/15/bin/";
        if (access((bin + "initdb").c_str(), X_OK) != 0 || access("/usr/bin/psql", X_OK) != 0) return;
        socket = (box.dir / "pg").string();
        data = socket + "/data";
        fs::create_directory(socket);
        const std::string as_postgres = geteuid() == 0 ? "/usr/sbin/runuser -u postgres -- " : "";
        if (geteuid() == 0) {
            chmod(box.dir.path().c_str(), 0755);
            if (box.run("chown postgres " + socket).status != 0) return;
        }
        RunResult r = box.run(as_postgres + bin + "initdb -D " + data + " -A trust -U postgres --no-sync >/dev/null 2>&1 && " +
                              as_postgres + bin + "pg_ctl -D " + data + " -o '-k " + socket +
                              " -c listen_addresses= -c fsync=off' -l " + socket + "/log -w start >/dev/null 2>&1");
        running = r.status == 0;
        stop_command = as_postgres + bin + "pg_ctl -D " + data + " -m immediate stop >/dev/null 2>&1";
    }
    ~Postgres() {
        if (running) box.run(stop_command);
    }
    // The settings that psql takes from the environment.
    std::string env(const std::string& database) const {
        return "PGHOST=" + socket + "; PGUSER=postgres; PGDATABASE=" + database + "; export PGHOST PGUSER PGDATABASE; ";
    }
    std::string stop_command;
};

}  // namespace

TEST(Recipes, TheReadmeHasThemAll) {
    Recipes recipes = readme_recipes();
    for (const char* heading : {"CSV for a spreadsheet", "Into SQLite", "Into PostgreSQL", "A web page", "JSON Lines into a script"})
        EXPECT_FALSE(recipes[heading].empty()) << heading;
    // The database and JSON Lines recipes need no switch beyond the target.
    EXPECT_EQ(recipes["Into SQLite"][0].command, "quiltab people.dbf /out:people.sqlite /select:*");
    EXPECT_EQ(recipes["Into PostgreSQL"][0].command.rfind("quiltab people.dbf /out:-.pgsql /select:* | psql", 0), 0u);
    EXPECT_EQ(recipes["JSON Lines into a script"][0].command.rfind("quiltab people.dbf /out:-.jsonl /select:* | ", 0), 0u);
}

// On the sample table the commands print what the README shows.
TEST(Recipes, SampleTableGivesTheReadmeOutput) {
    if (!have_python_modules("json") || access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "sqlite3 not installed";
    Recipes recipes = readme_recipes();
    for (const char* heading : {"CSV for a spreadsheet", "Into SQLite", "A web page", "JSON Lines into a script"}) {
        SCOPED_TRACE(heading);
        Sandbox box;
        copy_sample(box);
        box.run_all(recipes[heading], true);
    }
}

// On the awkward table every consumer reads every value intact.
TEST(Recipes, ValuesArriveIntact) {
    if (!have_python_modules("csv, json, sqlite3, html.parser") || access("/usr/bin/sqlite3", X_OK) != 0)
        GTEST_SKIP() << "python3 or sqlite3 not installed";
    Recipes recipes = readme_recipes();
    Sandbox box;
    write_awkward(box);
    for (const char* heading : {"CSV for a spreadsheet", "Into SQLite", "A web page"}) box.run_all(recipes[heading], false);
    const std::vector<Step>& json = recipes["JSON Lines into a script"];
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(box.run(json[0].command).out, "1234.5\n");
    ASSERT_EQ(box.run("quiltab people.dbf /out:people.jsonl /select:*").status, 0);
    RunResult r = run_python(std::string(WANT) + R"(
import csv, html.parser, json, sqlite3
def text(v):
    return '' if v is None else {True: 'T', False: 'F'}.get(v, v)
rows = list(csv.reader(open('people.csv', encoding='utf-8', newline='')))
csv_want = [['NAME', 'CITY', 'BORN', 'AMOUNT', 'MEMBER', 'NOTES', 'ORDER', 'RATIO', 'CODE', 'ID', 'ID']] + [
    [text(v) if not isinstance(v, (int, float)) or isinstance(v, bool) else
     ('%.2f' % v if k == 3 else repr(v) if isinstance(v, float) else str(v)) for k, v in enumerate(w)] for w in want]
print('csv', rows == csv_want or rows)
got = sqlite3.connect('people.sqlite').execute('select * from people').fetchall()
print('sqlite', got == want or got)
got = [json.loads(line) for line in open('people.jsonl', encoding='utf-8')]
print('json', got == [dict(zip(names, w)) for w in want] or got)
class P(html.parser.HTMLParser):
    cells, charset = [], None
    def handle_starttag(self, tag, attrs):
        if tag == 'meta': P.charset = dict(attrs).get('charset')
    def handle_data(self, data):
        P.cells.append(data.strip())
P().feed(open('people.htm', encoding='utf-8').read())
print('html', P.charset, 'Zürich' in P.cells and 'Genève' in P.cells and '1970-01-01' in P.cells)
)",
                             box.dir.path());
    EXPECT_EQ(r.out, "csv True\nsqlite True\njson True\nhtml utf-8 True\n");
}

// PostgreSQL: the server is started here (skipped when it cannot be); the
// sample gives the README's output, the awkward table its values.
TEST(Recipes, IntoPostgreSQL) {
    Sandbox box;
    Postgres pg(box);
    if (!pg.running) GTEST_SKIP() << "PostgreSQL 15 cannot be started here";
    Recipes recipes = readme_recipes();
    const std::string base_env = box.env;
    for (const char* database : {"sample", "awkward"}) {
        SCOPED_TRACE(database);
        box.env = base_env + pg.env("postgres");
        ASSERT_EQ(box.run(std::string("psql -q -c 'create database ") + database + "'").status, 0);
        box.env = base_env + pg.env(database);
        if (std::string(database) == "sample")
            copy_sample(box);
        else
            write_awkward(box);
        box.run_all(recipes["Into PostgreSQL"], std::string(database) == "sample");
    }
    RunResult r = box.run(
        "psql -At -P null=NULL -c \"select name, city, born, amount, member, "
        "replace(replace(notes, E'\\r', '<CR>'), E'\\n', '<LF>'), \\\"order\\\", ratio, code, id, id_2 from people\"");
    EXPECT_EQ(r.out,
              "Müller, \"Max\"|Zürich|1970-01-01|1234.50|t|Line 1<CR><LF>Line 2<CR><LF><CR><LF>it's|1|-0.125|ab|1|2\n"
              "O'Neil|Genève|NULL|NULL|NULL|NULL|NULL|105.539|NULL|NULL|NULL\n"
              "Zoë||2024-02-29|0.00|f|ß|3|0|12345678|3|3\n");
    // The same script again appends; under OVERWRITE it replaces the table.
    EXPECT_EQ(box.run("quiltab people.dbf /out:-.pgsql /select:* | psql -q && psql -At -c 'select count(*) from people'").out,
              "6\n");
    EXPECT_EQ(box.run("quiltab people.dbf /overwrite /out:-.pgsql /select:NAME | psql -q && "
                      "psql -At -c 'select count(*) from people' -c 'select * from people limit 1'")
                  .out,
              "3\nMüller, \"Max\"\n");
}
