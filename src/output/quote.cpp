#include "output/quote.h"

bool quote_plain_identifier(std::string_view s) {
    for (unsigned char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Doubling the escape character as well keeps the quoting intact for a
// dialect with backslash escapes.
void quote_sql_name(std::string& out, std::string_view s, char escape) {
    out.push_back('"');
    for (char c : s) {
        if (c == '"' || (escape && c == escape)) out.push_back(c);
        out.push_back(c);
    }
    out.push_back('"');
}

void quote_sql_column(std::string& out, std::string_view s, char escape) {
    if (quote_plain_identifier(s))
        out.append(s);
    else
        quote_sql_name(out, s, escape);
}

// xBase knows three delimiters and no escapes; a text that holds all three,
// or a line break (which would end the command line), is joined from
// pieces with chr().
void quote_xbase_literal(std::string& out, std::string_view s) {
    bool dq = false, sq = false, rb = false, nl = false;
    for (char c : s) {
        dq |= c == '"';
        sq |= c == '\'';
        rb |= c == ']';
        nl |= c == '\r' || c == '\n';
    }
    if (!nl && (!dq || !sq || !rb)) {
        char open = !dq ? '"' : !sq ? '\'' : '[';
        char close = open == '[' ? ']' : open;
        out.push_back(open);
        out.append(s);
        out.push_back(close);
        return;
    }
    size_t i = 0;
    bool first = true;
    while (i < s.size()) {
        if (!first) out.append(" + ");
        first = false;
        char c = s[i];
        if (c == '"' || c == '\r' || c == '\n') {
            out.append(c == '"' ? "chr(34)" : c == '\r' ? "chr(13)" : "chr(10)");
            ++i;
            continue;
        }
        size_t start = i;
        while (i < s.size() && s[i] != '"' && s[i] != '\r' && s[i] != '\n') ++i;
        out.push_back('"');
        out.append(s.substr(start, i - start));
        out.push_back('"');
    }
}

void quote_xbase_name(std::string& out, std::string_view s) {
    for (char c : s) out.push_back(c == '\r' || c == '\n' ? '_' : c);
}

void quote_xbase_identifier(std::string& out, std::string_view s) {
    for (unsigned char c : s) {
        bool keep = c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        out.push_back(keep ? static_cast<char>(c) : '_');
    }
}
