/*
 * Builds the --help text and the manual page from the same data: the constant tables here and the
 * keyword help of the dispatcher. Both builders walk GROUPS in order and ask group_entries for the
 * sorted entries of each group, so a change to a table shows in both. They differ in layout: the
 * help text is wrapped here to a fixed width, while the manual page passes its text through roff
 * and leaves the filling of lines to man. Everything is appended to one string that the caller
 * gets back; nothing is printed here.
 */
#include "cli/help.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <vector>

#include "cli/dispatch.h"
#include "cli/driver.h"

namespace {

constexpr const char* SUMMARY =
    "lists, exports, edits and repairs dBase tables (.dbf) and their memo files";

// The forms of a command line that are no keyword of the table.
constexpr const char* USAGE[] = {
    "quiltab TABLE... PARAMETER...",
    "quiltab -create:DESCRIPTION.TXT NEW.DBF",
    "quiltab -calc:EXPRESSION | -version | -? | --help",
};

// The help text joins these lines with blanks and wraps them anew, so a sentence may run over from
// one entry to the next.
constexpr const char* DESCRIPTION[] = {
    "TABLE is a .dbf file; #TABLE opens it read-only; a name with * or ? is expanded as a shell would.",
    "A PARAMETER starts with / or - (letter case ignored); @FILE.LST reads parameters from a file, one a line",
    "(; starts a comment). The parameters run in order on every table in turn, after those of quiltab.ini",
    "beside the program. With OUT:- (records to standard output) every message goes to standard error.",
};

// Entries of the groups that are no keyword row.
const KeywordHelp EXTRA[] = {
    {HELP_EDITING, "+other.dbf", "append the records of another table, field by field of the same name"},
    {HELP_STRUCTURE, "-CREATE:description.txt new.dbf", "a new, empty FoxPro table from a description (first argument)"},
};

// The order here is the order of the sections in both texts. HELP_NONE has no row, so an entry of
// that group appears in neither.
constexpr struct {
    HelpGroup group;
    const char* title;
} GROUPS[] = {
    {HELP_VIEWING, "Viewing"},     {HELP_EXPORT, "Export"},           {HELP_EDITING, "Editing"},
    {HELP_STRUCTURE, "Structure"}, {HELP_MAINTENANCE, "Maintenance"},
};

// These must agree with run_status in the driver, which looks at failed writes first: a run with
// both a failed write and a refused parameter ends with 2.
constexpr struct {
    int status;
    const char* meaning;
} STATUSES[] = {
    {0, "every parameter was taken and every write succeeded"},
    {1, "a table could not be opened or read, or a file that must be created could not be (the run stops there)"},
    {2, "a write failed (each failure was reported; the run went on)"},
    {3, "a parameter was refused: an unknown keyword, a field, filter, code page, date or output format"
        " that its command cannot take, or a value left out (the run went on)"},
};

constexpr struct {
    const char* command;
    const char* what;
} EXAMPLES[] = {
    {"quiltab people.dbf /select:*", "every record"},
    {"quiltab people.dbf '/filter:AMOUNT>100' /hdr '/select:NAME;AMOUNT'", "some records and fields"},
    {"quiltab '*.dbf' /name /count", "the number of records of every table"},
    {"quiltab people.dbf /utf8 /csvhdr /out:people.csv /select:*", "CSV in UTF-8 with a header line"},
    {"quiltab people.dbf /out:-.jsonl /select:*", "JSON Lines on standard output"},
    {"quiltab '*.dbf' /out:all.sqlite /select:*", "every table of the folder into one SQLite database"},
    {"quiltab people.dbf /out:-.pgsql /select:* | psql", "into PostgreSQL"},
    {"quiltab people.dbf '/sql=SELECT NAME, AMOUNT*1.2 AS GROSS FROM people WHERE AMOUNT>50'", "a computed column"},
    {"quiltab people.dbf '/field:AMOUNT=AMOUNT*1.1' /update", "raise every amount by 10%"},
    {"quiltab people.dbf /modify:people.txt", "restructure by a description file"},
    {"quiltab people.dbf /delete:2 /pack", "delete record 2, then pack the table"},
};

// The entries of one group, by their keywords in alphabetical order.
std::vector<KeywordHelp> group_entries(HelpGroup group) {
    // Each entry that has a group needs a synopsis and a text that are not null, because both are
    // read without a check.
    std::vector<KeywordHelp> entries;
    for (const KeywordHelp& h : cli_keyword_help())
        if (h.group == group) entries.push_back(h);
    for (const KeywordHelp& h : EXTRA)
        if (h.group == group) entries.push_back(h);
    // Skips the leading sign, so "+other.dbf" sorts under "o" and "-CREATE:..." under "c", among
    // the keywords that start with "/".
    auto key = [](const KeywordHelp& h) { return h.synopsis + std::strspn(h.synopsis, "/-+"); };
    // Stable, so entries whose keys differ only in letter case keep the table's order, with those
    // of EXTRA last.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const KeywordHelp& a, const KeywordHelp& b) { return strcasecmp(key(a), key(b)) < 0; });
    return entries;
}

// Lets the compiler check the values against the format: argument 2 is the format, and the values
// start at argument 3.
void append_line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_line(std::string& out, const char* format, ...) {
    // Holds 1023 characters and the closing zero; vsnprintf cuts anything longer, so a line with
    // its markup has to fit.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
    out += '\n';
}

// Appends `lead` and `text`, the text broken at blanks into lines of at
// most LINE_WIDTH columns, each line after the first indented by the
// length of `lead`.
constexpr size_t LINE_WIDTH = 100;
void append_wrapped(std::string& out, const std::string& lead, const char* text) {
    std::string line = lead;
    const std::string indent(lead.size(), ' ');
    bool empty = true;  // nothing of the text on this line yet
    for (const char* p = text; *p;) {
        while (*p == ' ') ++p;
        const size_t word = std::strcspn(p, " ");
        // Only blanks were left at the end of the text.
        if (!word) break;
        // The 1 is the blank before the word: at 95 columns a word of 4 still fits (100), one of 5
        // starts a new line. A word too long for any line is put on a line of its own whole, as an
        // empty line is never broken.
        if (!empty && line.size() + 1 + word > LINE_WIDTH) {
            out += line + '\n';
            line = indent;
            empty = true;
        }
        if (!empty) line += ' ';
        line.append(p, word);
        empty = false;
        p += word;
    }
    // Runs for an empty text too, which leaves the lead alone on its line.
    out += line + '\n';
}

// The high byte is the major number and the low byte the minor, in two decimal digits: 0x0114
// gives "1.20".
std::string version_text() {
    char v[16];
    std::snprintf(v, sizeof v, "%u.%02u", ENGINE_VERSION >> 8, ENGINE_VERSION & 0xFF);
    return v;
}

// Text for man(7): backslashes doubled as \e, hyphens as \-, and a line
// that would start with a control character protected by \&.
std::string roff(const char* text) {
    std::string out;
    // Only the first character is tested, so the text must be a single line.
    if (*text == '.' || *text == '\'') out += "\\&";
    for (const char* p = text; *p; ++p) {
        if (*p == '\\')
            out += "\\e";
        else if (*p == '-')
            out += "\\-";
        else
            out += *p;
    }
    return out;
}

}  // namespace

std::string cli_help_text() {
    std::string out;
    append_line(out, "quiltab %s: %s", version_text().c_str(), SUMMARY);
    out += '\n';
    // The six blanks are as wide as "Usage:", which lines up the later forms under the first.
    for (size_t i = 0; i < std::size(USAGE); ++i) append_line(out, "%s %s", i ? "      " : "Usage:", USAGE[i]);
    out += '\n';
    std::string description;
    for (const char* line : DESCRIPTION) description += std::string(description.empty() ? "" : " ") + line;
    append_wrapped(out, "", description.c_str());
    for (const auto& g : GROUPS) {
        out += '\n';
        append_line(out, "%s:", g.title);
        for (const KeywordHelp& h : group_entries(g.group)) {
            // The explanation starts in column 36, on a line of its own
            // after a longer form.
            constexpr size_t WIDTH = 32;
            std::string lead = "  " + std::string(h.synopsis);
            // A form of 32 characters makes a lead of 34 and still leaves two blanks before column
            // 36. One of 33 goes out by itself, and the cleared lead is then filled with 36
            // blanks.
            if (lead.size() > WIDTH + 2) {
                out += lead + '\n';
                lead.clear();
            }
            lead.resize(WIDTH + 4, ' ');
            append_wrapped(out, lead, h.text);
        }
    }
    out += '\n';
    append_line(out, "Exit status:");
    // The lead is five columns wide, and wrapped lines of the meaning are indented by as much.
    for (const auto& s : STATUSES) append_wrapped(out, "  " + std::to_string(s.status) + "  ", s.meaning);
    out += '\n';
    append_line(out, "Examples:");
    for (const auto& e : EXAMPLES) {
        // The leading "#" makes the explanation a shell comment, so both lines can be pasted
        // together.
        append_line(out, "  # %s", e.what);
        append_line(out, "  %s", e.command);
    }
    out += '\n';
    append_line(out, "quiltab -? lists the parameters in short; man quiltab describes them.");
    return out;
}

// Table texts go through roff before they are placed; the macro lines and fixed sentences written
// here carry their own escapes, such as "\\-", and must not be escaped again.
std::string cli_manual_page() {
    std::string out;
    append_line(out, ".TH QUILTAB 1 \"\" \"quiltab %s\" \"User Commands\"", version_text().c_str());
    append_line(out, ".SH NAME");
    append_line(out, "quiltab \\- %s", roff(SUMMARY).c_str());
    append_line(out, ".SH SYNOPSIS");
    for (const char* u : USAGE) {
        append_line(out, ".B %s", roff(u).c_str());
        // Without the break, man would fill the forms into one paragraph.
        append_line(out, ".br");
    }
    append_line(out, ".SH DESCRIPTION");
    for (const char* line : DESCRIPTION) append_line(out, "%s", roff(line).c_str());
    append_line(out, ".SH PARAMETERS");
    for (const auto& g : GROUPS) {
        append_line(out, ".SS %s", g.title);
        for (const KeywordHelp& h : group_entries(g.group)) {
            // .TP takes the next line as the tag and what follows as its indented body, so the
            // form must come directly after it and before the text.
            append_line(out, ".TP");
            append_line(out, ".B %s", roff(h.synopsis).c_str());
            append_line(out, "%s", roff(h.text).c_str());
        }
    }
    append_line(out, ".SH EXIT STATUS");
    for (const auto& s : STATUSES) {
        append_line(out, ".TP");
        append_line(out, ".B %d", s.status);
        append_line(out, "%s", roff(s.meaning).c_str());
    }
    append_line(out, ".SH EXAMPLES");
    for (const auto& e : EXAMPLES) {
        append_line(out, ".TP");
        append_line(out, ".B %s", roff(e.command).c_str());
        append_line(out, "%s", roff(e.what).c_str());
    }
    append_line(out, ".SH FILES");
    append_line(out, ".TP");
    append_line(out, ".B quiltab.ini");
    append_line(out, "parameters, one a line, that run first for every table; read from the program's directory");
    append_line(out, ".SH SEE ALSO");
    append_line(out, "quiltab \\-? for the short list of parameters; the README of the sources for the details.");
    return out;
}
