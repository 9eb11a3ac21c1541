// HTML: a table with one row per record (BROWSE) or one row per field
// (FIELDS).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "text/codepage.h"
#include "output/values.h"
#include "table/table.h"

namespace {

// Character pass, then word pass with links (see output_html_escape).
void html_escape_into(std::string& result, std::string& pass, std::string_view text) {
    // The caller's strings are emptied, not replaced, so their storage serves again; they must
    // differ, since pass is read while result fills.
    pass.clear();
    for (size_t at = 0; at < text.size();) {
        const size_t stop = std::min(text.find_first_of("\n<>&\"\r", at), text.size());
        pass.append(text.substr(at, stop - at));
        at = stop;
        if (at == text.size()) break;
        switch (text[at++]) {
            // The blanks make the break a word of its own, so that it does not stick to an address
            // or link beside it.
            case '\n': pass.append(" <br>\n "); break;
            // Blanks outside the brackets set a bracketed address apart as one word for the second
            // pass.
            case '<': pass.append(" &lt;"); break;
            case '>': pass.append("&gt; "); break;
            case '&': pass.append("&amp;"); break;
            case '"': pass.append("&quot;"); break;
            default: break;  // a carriage return
        }
    }
    result.clear();
    std::string_view all(pass);
    size_t i = 0;
    while (i < all.size()) {
        while (i < all.size() && (all[i] == ' ' || all[i] == '\t')) ++i;
        size_t start = i;
        while (i < all.size() && all[i] != ' ' && all[i] != '\t') ++i;
        // Only trailing blanks were left. Runs of blanks shrink to the one written after each
        // word.
        if (i == start) break;
        std::string_view word = all.substr(start, i - start);
        size_t at = word.find('@');
        auto link = [&](std::string_view prefix) {
            result.append("<a href=\"");
            result.append(prefix);
            result.append(word);
            result.append("\">");
            result.append(word);
            result.append("</a> ");
        };
        auto dotted = [&](std::string_view head) {
            return word.size() > 4 && word.substr(0, 4) == head && word.find('.', 4) != std::string_view::npos;
        };
        if (at != std::string_view::npos && word.find('.', at + 1) != std::string_view::npos) {
            // The first pass puts a blank before each opening bracket, so its 4-character entity
            // can only start a word. For a 5-character address in brackets from is 4 and to is 9:
            // the link gets the bare address, the visible text keeps the brackets.
            size_t from = word.find("&lt;") != std::string_view::npos ? 4 : 0;
            size_t to = word.find("&gt;");
            if (to == std::string_view::npos) to = word.size();
            result.append("<a href=\"mailto:");
            if (to > from) result.append(word.substr(from, to - from));
            result.append("\">");
            result.append(word);
            result.append("</a> ");
        } else if (word.substr(0, 7) == "http://" || word.substr(0, 6) == "ftp://") {
            link("");
        } else if (dotted("www.")) {
            // Without a scheme the browser would take the word as a path relative to the page.
            link("http://");
        } else if (dotted("ftp.")) {
            link("ftp://");
        } else {
            result.append(word);
            result.push_back(' ');
        }
    }
}

// In the browse layout record_start opens a row, each value adds a cell and record_end closes the
// row. In the field layout each value writes a whole row, label and value, and the delete flag and
// table name get rows of their own.
class HtmlWriter final : public RecordWriter {
public:
    bool begin(SelectWork& work, Table* t) override {
        if (!open_stream(work)) return false;
        Sink& out = work.out;
        // A page in UTF-8 says so before its first table.
        if (work.utf8 && target_is_empty(out, work.cx.stdout_meta)) out.put("<meta charset=\"utf-8\">\n");
        out.put("<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n");
        // Only the browse layout has a heading row; in the field layout value() puts the label
        // beside each value.
        if (work.opt.show_header && !layout_fields(t)) {
            out.put("<tr>");
            if (work.opt.show_delete_flag) out.put("<td align=center>*</td>");
            for (int c : work.columns) {
                out.put("<td align=center>");
                put_html_text(out, work.column_label(t, c));
                out.put("</td>");
            }
            out.put("</tr>\n");
        }
        return true;
    }

    void end(SelectWork& work, Table* t) override {
        work.out.put("</table>\n");
        RecordWriter::end(work, t);
    }

    void record_start(const SelectWork& work, const Table* t, char flag, Sink& out) const override {
        const bool fields = layout_fields(t);
        out.put("<tr valign=top>");
        if (!work.opt.show_delete_flag) return;
        if (fields) out.put("<td>*</td>");
        if (flag == ' ') {
            out.put("<td>&nbsp;</td>");
        } else {
            out.put(fields ? "<td align=left>" : "<td align=center>");
            put_html_text(out, std::string_view(&flag, 1));
            out.put("</td>");
        }
        if (fields) out.put("</tr>\n");
    }

    void record_end(const SelectWork& work, const Table* t, Sink& out) const override {
        if (work.opt.show_name) {
            // The name spans the label and value columns of the field layout; in the browse layout
            // it is one more cell at the end of the row.
            out.put(layout_fields(t) ? "<tr><td colspan=2>" : "<td>");
            put_html_text(out, t->name);
            out.put("</td>");
        }
        out.put("</tr>\n");
    }

    void value(SelectWork& work, Table* t, size_t i, size_t) override {
        const int c = work.columns[i];
        work.column_value(t, c);
        std::string& v = work.value;
        Sink& out = work.out;
        bool fields = layout_fields(t);
        if (fields) {
            out.put("<tr valign=top><td valign=top>");
            put_html_text(out, work.column_label(t, c));
            out.put("</td>");
        }
        // Memo text keeps its outer blanks here and passes by the empty-cell branch even when it
        // has no characters.
        std::string_view s = work.has_memo_text ? std::string_view(v) : trim_blanks(v);
        if (!work.has_memo_text && s.empty()) {
            out.put("<td>&nbsp;</td>");
        } else if (!fields && is_date_type(column_type(t, c))) {
            out.put("<td align=center>");
            put_html_text(out, s);
            out.put("</td>");
        } else if (!fields && work.numeric(c)) {
            out.put("<td align=right>");
            put_html_text(out, s);
            out.put("</td>");
        } else {
            // The trimmed value: up to its first zero byte, whole under EXACT.
            size_t begin = static_cast<size_t>(s.data() - v.data());
            // s points into v, so its offset is taken before v changes and s is not used
            // afterwards. The tail goes first, while the offset still holds: for ab with two
            // blanks on each side begin is 2, erase(4) drops the tail and erase(0, 2) leaves ab.
            v.erase(begin + s.size());
            v.erase(0, begin);
            html_escape_into(scratch, html_pass, work.opt.exact ? std::string_view(v) : std::string_view(v.c_str()));
            if (!work.utf8 && !t->settings.is_ansi && work.opt.output_codepage == CODEPAGE_KEEP)
                codepage_oem_to_ansi(t, reinterpret_cast<unsigned char*>(scratch.data()), scratch.size());
            out.put("<td>");
            out.put(scratch);
            out.put("</td>");
        }
        if (fields) out.put("</tr>\n");
    }

private:
    // A member, like html_pass, so that its capacity carries over from one value to the next.
    std::string scratch;    // the escaped form
    std::string html_pass;  // the character pass of the escaping
};

}  // namespace

// The same escaping with buffers of its own. The result keeps the blank after its last word, and a
// text of blanks alone gives an empty string.
std::string output_html_escape(const char* text) {
    std::string result, pass;
    html_escape_into(result, pass, text);
    return result;
}

std::unique_ptr<RecordWriter> make_html_writer() { return std::make_unique<HtmlWriter>(); }
