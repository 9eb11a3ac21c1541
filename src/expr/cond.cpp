/*
 * Tests a table's current record against conditions such as AGE>30&(CITY=Rome|CITY=Oslo). The
 * condition is cut at & and | into terms, and a term at its comparison operator; both sides become
 * segments of literal text and field references, prepared once and cached in the table's
 * condition_work. A term compares numbers when either side names a numeric field, and folded texts
 * otherwise. With several terms, the results fill the digits of an arithmetic truth expression
 * whose value decides. The same walk over a text serves callers that only expand or evaluate
 * fields, without a comparison.
 */
#include "expr/cond.h"
#include "expr/sql.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "text/codepage.h"
#include "expr/expr.h"
#include "expr/strfunc.h"
#include "table/field.h"
#include "table/io.h"
#include "table/record.h"
#include "table/scan.h"

// compile_comparison takes the first entry that matches, so the two-character operators must stand
// before the one-character ones. With "<" ahead of "<=", A<=5 would be read as A < "=5".
const CondOperatorText COND_OPERATORS[17] = {
    {"==", OP_EXACT},        {"=<", OP_LESS_EQUAL},    {"=>", OP_GREATER_EQUAL}, {"~<", OP_TILDE_LESS},
    {"~>", OP_TILDE_GREATER}, {"~=", OP_NEVER},         {"<<", OP_LESS},          {"<>", OP_NOT_EQUAL},
    {"<=", OP_LESS_EQUAL},   {"><", OP_NOT_EQUAL},     {">>", OP_GREATER},       {">=", OP_GREATER_EQUAL},
    {"=", OP_EQUAL},         {"<", OP_LESS},           {">", OP_GREATER},        {"~", OP_CONTAINS},
    {"^", OP_EXCLUDES},
};

// On numbers the operators made for texts fall back to plain ones: contains and excludes both test
// equality, and the tilde forms act as <= and >=.
bool cond_compare_numbers(CondOperator op, double l, double r) {
    switch (op) {
        case OP_EQUAL:
        case OP_EXACT:
        case OP_CONTAINS:
        case OP_EXCLUDES: return l == r;
        case OP_LESS: return l < r;
        case OP_GREATER: return l > r;
        case OP_LESS_EQUAL:
        case OP_TILDE_LESS: return l <= r;
        case OP_GREATER_EQUAL:
        case OP_TILDE_GREATER: return l >= r;
        case OP_NOT_EQUAL: return l != r;  // true when either is NaN
        case OP_NEVER: return false;
    }
    return false;
}

// Ordering and = look only at the length of the shorter text, so SMITH = SM holds, AB < ABC does
// not, and an empty side equals everything. Only OP_EXACT takes the full lengths into account.
bool cond_compare_texts(CondOperator op, std::string_view l, std::string_view r) {
    size_t n = l.size() < r.size() ? l.size() : r.size();
    int c = n ? std::memcmp(l.data(), r.data(), n) : 0;  // unsigned bytes
    switch (op) {
        case OP_EQUAL: return c == 0;
        case OP_EXACT: return l == r;
        case OP_LESS: return c < 0;
        case OP_GREATER: return c > 0;
        case OP_LESS_EQUAL: return c <= 0;
        case OP_GREATER_EQUAL: return c >= 0;
        case OP_NOT_EQUAL: return c != 0;
        // An empty right side is found in every text, so contains is then true and excludes false.
        case OP_CONTAINS: return l.find(r) != std::string_view::npos;
        case OP_EXCLUDES: return l.find(r) == std::string_view::npos;
        case OP_TILDE_LESS:
        case OP_TILDE_GREATER:
        case OP_NEVER: return false;
    }
    return false;
}

namespace {

// Bytes from 0x80 up count as letters, so a word with national characters is looked up as one name
// rather than broken apart.
inline bool is_word_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// A zero in condition_quotes means no quote character; the test for c != 0 keeps a zero byte in
// the text from matching it.
inline bool is_quote(const Table* t, char c) {
    return c != 0 && (c == t->settings.condition_quotes[0] || c == t->settings.condition_quotes[1]);
}

// The kind chosen here decides how append_field renders the value, and a SEG_FIELD_NUMBER also
// makes the whole comparison numeric.
CondSegmentKind field_kind(const Table* t, int f) {
    if (field_is_numeric(t, f)) return SEG_FIELD_NUMBER;
    char type = t->fields[f].type;
    return (type == 'D' || type == 'T' || type == '@') ? SEG_FIELD_RAW : SEG_FIELD_TEXT;
}

// Walks a text with the quote and word states of field expansion and
// hands its pieces to the sink: sink.text(p, n) for copied characters,
// sink.field(index) for a field reference. Returns the position of the
// first comparison character outside quotes in the text, or npos.
template <class Sink>
size_t expand_walk(const Table* t, std::string_view text, Sink& sink) {
    size_t comparison = std::string_view::npos;
    char quote = 0;
    bool in_word = false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Inside quotes nothing is looked up as a field or taken as an operator. The quote
        // characters themselves are dropped, and a quote that is not closed runs to the end of the
        // text. in_word is left alone, so letters directly after a closing quote still belong to
        // the word before it.
        if (quote) {
            if (c == quote) {
                quote = 0;
                ++i;
                continue;
            }
            size_t j = i + 1;  // a run of quoted characters at once
            while (j < text.size() && text[j] != quote) ++j;
            sink.text(text.data() + i, j - i);
            i = j;
            continue;
        }
        if (is_quote(t, c)) {
            quote = c;
            ++i;
            continue;
        }
        // Only the first such character is noted, and the walk goes on, handing it to the sink as
        // text like any other. The test of c comes first because strchr would find a zero byte at
        // the end of the list.
        if (comparison == std::string_view::npos && c && std::strchr(COMPARISON_CHARACTERS, c)) {
            comparison = i;
            if constexpr (requires { sink.at_comparison(); }) sink.at_comparison();
        }
        if (!is_word_char(static_cast<unsigned char>(c))) {
            sink.text(&text[i], 1);
            in_word = false;
            ++i;
            continue;
        }
        // A name is looked up only where a word begins. In XAGE the part AGE is therefore never
        // taken for a field; the rest of an unknown word is copied one character at a time.
        if (in_word) {
            sink.text(&text[i], 1);
            ++i;
            continue;
        }
        char name[COND_NAME_MAX + 1];
        size_t k = 0;
        while (k < COND_NAME_MAX && i + k < text.size() && is_word_char(static_cast<unsigned char>(text[i + k]))) {
            name[k] = text[i + k];
            ++k;
        }
        name[k] = '\0';
        int f = table_field_index(t, name);
        // Set for a field as well: when a word is longer than COND_NAME_MAX and its beginning
        // names a field, the remaining characters are copied as text and not looked up as a second
        // name.
        in_word = true;
        if (f < 0) {
            sink.text(&text[i], 1);
            ++i;
        } else {
            sink.field(f);
            i += k;
        }
    }
    return comparison;
}

// Appends a field's value for the current record as conditions see it.
void append_field(Table* t, CondSegmentKind kind, int f, std::string& out) {
    const FieldDesc& d = t->fields[f];
    if (kind == SEG_FIELD_NUMBER && (d.type == 'N' || d.type == 'F')) {
        double unused;
        const unsigned char* p = t->record_buffer.data() + d.offset;
        if (field_plain_number(d, p, &unused) == PLAIN_TEXT) {
            out.append(reinterpret_cast<const char*>(p), d.length);  // the text as rendered, without rendering
            return;
        }
    }
    const char* v = kind == SEG_FIELD_RAW ? field_raw_text(t, f) : field_get_text(t, f);
    size_t n = std::strlen(v), at = out.size();
    out.append(v, n);
    if (kind == SEG_FIELD_NUMBER) {
        bool digit = false;
        for (size_t i = 0; i < n && !digit; ++i) digit = v[i] >= '0' && v[i] <= '9';
        // A value without any digit, such as a blank field, must still read as a number inside
        // arithmetic: three spaces become "   0", so that a blank PRICE in PRICE+1 gives 1.
        if (!digit) out.push_back('0');
    } else if (t->settings.is_ansi && n > 0) {
        // Only the bytes just appended are translated; what out held before may be literal text or
        // values already converted.
        unsigned char* p = reinterpret_cast<unsigned char*>(out.data() + at);
        codepage_ansi_to_oem(t, p, n);
    }
}

// Writes the expansion for the current record straight into a string. It is the sink for texts
// used once, where CompileSink keeps the pieces for many records.
struct DirectSink {
    Table* t;
    std::string& out;
    bool numeric = false;
    size_t comparison = std::string::npos;  // its place in the output
    // Called before the comparison character is copied, so out.size() is the place it will get. If
    // AGE renders five characters wide, AGE>30 has its operator at 3 in the source but at 5 in the
    // output.
    void at_comparison() { comparison = out.size(); }
    void text(const char* p, size_t n) { out.append(p, n); }
    void field(int f) {
        CondSegmentKind kind = field_kind(t, f);
        if (kind == SEG_FIELD_NUMBER) numeric = true;
        append_field(t, kind, f, out);
    }
};

// Records a text as segments instead of expanding it. The segments of an operand must lie side by
// side from operand.first on, so one operand has to be walked to its end before the next is
// started.
struct CompileSink {
    const Table* t;
    std::vector<CondSegment>& segments;
    std::string& literals;
    CondOperand& operand;
    bool& numeric;
    void text(const char* p, size_t n) {
        // The segment list is shared by all operands. Without the count test, the first literal of
        // a right side could be joined to the last segment of the left side.
        if (operand.count > 0 && segments.back().kind == SEG_TEXT) {
            segments.back().length += static_cast<uint32_t>(n);  // literals are appended in order
        } else {
            segments.push_back(CondSegment{SEG_TEXT, -1, static_cast<uint32_t>(literals.size()),
                                           static_cast<uint32_t>(n)});
            ++operand.count;
        }
        literals.append(p, n);
    }
    void field(int f) {
        CondSegmentKind kind = field_kind(t, f);
        // numeric belongs to the comparison, not to the operand, so a numeric field on one side
        // makes both sides numbers.
        if (kind == SEG_FIELD_NUMBER) numeric = true;
        segments.push_back(CondSegment{kind, f});
        ++operand.count;
        operand.constant = false;
    }
};

// The numbers that the field references among segments [first, first +
// count) stand for in the current record, in order, into `values`; false
// when one of them does not render as one number (a damaged text, a value
// that prints as a word).
bool slot_numbers(Table* t, const std::vector<CondSegment>& segments, uint32_t first, uint32_t count,
                  std::string& scratch, double* values) {
    // n counts field references only, so the values line up with the slots between the pieces that
    // compile_segments built from the same range. On false the array is partly filled, and callers
    // must not run the program with it.
    int n = 0;
    for (uint32_t i = first; i < first + count; ++i) {
        const CondSegment& s = segments[i];
        if (s.kind == SEG_TEXT) continue;
        char type = t->fields[s.field].type;
        if ((type == 'N' || type == 'F' || type == 'I' || type == '+') && cond_lone_field_number(t, s.field, &values[n])) {
            ++n;  // the text's sign is the value's, -0 included
            continue;
        }
        scratch.clear();
        append_field(t, s.kind, s.field, scratch);
        if (!expr_slot_value(scratch.data(), scratch.size(), &values[n++])) return false;
    }
    return true;
}

// Compiles segments [first, first + count) as arithmetic whose field
// references are slots, when every field in them is numeric; with
// `strip`, after the surplus outer parentheses are removed as
// strip_parens does on the expanded text (a number has no parentheses, so
// only the literal text counts and only the first and last pieces lose any).
bool compile_segments(const std::vector<CondSegment>& segments, const std::string& literals, uint32_t first,
                      uint32_t count, bool strip, ExprProgram& program) {
    // There is one more piece than there are fields, and pieces may be empty: (A+2)*B gives "(",
    // "+2)*" and "". Neighbouring texts can be joined by widening the view because their
    // characters follow one another in literals.
    std::vector<std::string_view> pieces(1);
    for (uint32_t i = first; i < first + count; ++i) {
        const CondSegment& s = segments[i];
        if (s.kind == SEG_TEXT) {
            std::string_view text(literals.data() + s.start, s.length);
            if (pieces.back().empty())
                pieces.back() = text;
            else
                pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + text.size());
        } else if (s.kind == SEG_FIELD_NUMBER) {
            pieces.emplace_back();
        } else {
            return false;
        }
    }
    // With no field there is a single piece and nothing is stripped here; operands without fields
    // go through strip_parens in prepare_constant instead.
    if (strip && pieces.size() > 1) {
        long depth = 0;
        for (std::string_view piece : pieces)
            for (char c : piece) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        std::string_view& front = pieces.front();
        while (depth > 0 && !front.empty() && front[0] == '(') {
            front.remove_prefix(1);
            --depth;
        }
        std::string_view& back = pieces.back();
        while (depth < 0 && !back.empty() && back.back() == ')') {
            back.remove_suffix(1);
            ++depth;
        }
    }
    return expr_compile(pieces.data(), pieces.size(), &program);
}

// The range left of surplus outer parentheses: the text's "(" minus ")"
// count says how many may go at the front (positive) or the back (negative).
std::string_view strip_parens(std::string_view s) {
    // Only the surplus goes, and only while parentheses stand at the very edge: "(30" becomes
    // "30", "(5))" becomes "(5)", and "(5)" stays. Splitting (AGE>30) at its operator leaves such
    // halves, "(AGE" and "30)".
    long count = 0;
    for (char c : s) count += c == '(' ? 1 : c == ')' ? -1 : 0;
    size_t b = 0, e = s.size();
    while (count > 0 && b < e && s[b] == '(') {
        ++b;
        --count;
    }
    while (count < 0 && e > b && s[e - 1] == ')') {
        --e;
        ++count;
    }
    return s.substr(b, e - b);
}

void expand_segments(Table* t, const std::vector<CondSegment>& segments, const std::string& literals, uint32_t first,
                     uint32_t count, std::string& out) {
    out.clear();
    for (uint32_t i = first; i < first + count; ++i) {
        const CondSegment& s = segments[i];
        if (s.kind == SEG_TEXT)
            out.append(literals, s.start, s.length);
        else
            append_field(t, s.kind, s.field, out);
    }
}

void expand_operand(Table* t, const ConditionWork& w, const CondOperand& o, std::string& out) {
    expand_segments(t, w.segments, w.literals, o.first, o.count, out);
}

// An operand text of a string comparison after its parentheses were
// stripped: case folding, then the string functions.
void fold_text(Table* t, std::string& text, std::string& scratch) {
    // No length is passed, so the call depends on the zero that std::string keeps behind its
    // characters.
    codepage_upper(t, reinterpret_cast<unsigned char*>(text.data()));
    strfunc_apply(text, t, scratch);
}

// The operand's value for the current record into `buffer`; for a constant
// operand the value prepared once.
void operand_value(Table* t, ConditionWork& w, const CondComparison& c, const CondOperand& o, std::string& buffer,
                   double* number, int* ok, std::string_view* text) {
    // The ways are tried from cheapest to slowest: the prepared constant, a single field read
    // directly, the compiled program, and last the expanded text. A numeric operand sets number
    // and ok, a text operand only text, except that a constant copies all three.
    if (o.constant) {
        *number = o.number;
        *ok = o.ok;
        *text = o.text;
        return;
    }
    if (o.lone_field >= 0 && cond_lone_field_number(t, o.lone_field, number)) {
        *ok = 1;
        return;
    }
    if (o.compiled) {
        double values[EXPR_SLOTS_MAX];
        // When a field has no plain number in this record, control falls through to expanding and
        // evaluating the text, so one damaged value does not spoil the compiled form for other
        // records.
        if (slot_numbers(t, w.segments, o.first, o.count, w.slot_text, values)) {
            *number = expr_run(o.program, values, ok);
            return;
        }
    }
    expand_operand(t, w, o, buffer);
    std::string_view s = strip_parens(buffer);
    if (c.numeric) {
        *number = expr_evaluate_n(s.data(), s.size(), ok);
        return;
    }
    // s points into buffer, so its offset is taken before buffer changes. The tail is cut first
    // and the front erased after it, since erasing the front first would shift the characters that
    // resize counts.
    if (s.size() != buffer.size()) {
        size_t front = static_cast<size_t>(s.data() - buffer.data());
        buffer.resize(front + s.size());
        buffer.erase(0, front);
    }
    fold_text(t, buffer, w.scratch);
    *text = buffer;
}

// The two sides use separate buffers because lt may still point into left_text while the right
// side is worked out. In a numeric comparison a side that cannot be evaluated makes the result
// false for every operator, <> included.
bool compare(Table* t, ConditionWork& w, const CondComparison& c) {
    if (c.op == OP_NEVER) return false;
    double l = 0, r = 0;
    int okl = 0, okr = 0;
    std::string_view lt, rt;
    operand_value(t, w, c, c.left, w.left_text, &l, &okl, &lt);
    if (c.numeric && !okl) return false;
    operand_value(t, w, c, c.right, w.right_text, &r, &okr, &rt);
    if (c.numeric) return okr && cond_compare_numbers(c.op, l, r);
    return cond_compare_texts(c.op, lt, rt);
}

// Chooses the fastest way operand_value may take for this operand. It must run after both sides
// are compiled, because a numeric field on the right still changes how a constant on the left is
// prepared: as a number rather than as folded text.
void prepare_constant(Table* t, ConditionWork& w, const CondComparison& c, CondOperand& o) {
    // Holds only for a bare field. In (AGE>30) the left side is "(" and a field, two segments, so
    // it goes to compile_segments, which strips the parenthesis.
    if (c.numeric && o.count == 1 && w.segments[o.first].kind == SEG_FIELD_NUMBER) {
        char type = t->fields[w.segments[o.first].field].type;
        if (type == 'N' || type == 'F' || type == 'I' || type == '+') o.lone_field = w.segments[o.first].field;
    }
    if (c.numeric && !o.constant)
        o.compiled = compile_segments(w.segments, w.literals, o.first, o.count, true, o.program);
    if (!o.constant) return;
    // Without field references the expansion does not depend on the record, so the result holds
    // until the condition is prepared again. The stripped text is copied into o.text because the
    // local string ends here.
    std::string text;
    expand_operand(t, w, o, text);
    std::string_view s = strip_parens(text);
    if (c.numeric) {
        o.number = expr_evaluate_n(s.data(), s.size(), &o.ok);
    } else {
        o.text.assign(s);
        fold_text(t, o.text, w.scratch);
    }
}

// Splits one comparison at its first comparison character outside quotes
// and prepares both operands.
CondComparison compile_comparison(Table* t, ConditionWork& w, std::string_view term) {
    CondComparison c;
    // The first walk only finds the operator, so its pieces are thrown away; the two walks below
    // then compile each side on its own.
    struct NoSink {
        void text(const char*, size_t) {}
        void field(int) {}
    } none;
    size_t at = expand_walk(t, term, none);
    // Without a comparison character the comparison goes back as constructed, and no segments are
    // added for it.
    if (at == std::string_view::npos) return c;
    size_t op_length = 1;
    // Stays in force when no table entry matches; compare then returns false without looking at
    // the operands.
    c.op = OP_NEVER;
    char c1 = term[at], c2 = at + 1 < term.size() ? term[at + 1] : '\0';
    for (const CondOperatorText& o : COND_OPERATORS) {
        size_t n = std::strlen(o.text);
        if (o.text[0] == c1 && (n == 1 || o.text[1] == c2)) {
            c.op = o.op;
            op_length = n;
            break;
        }
    }
    c.left.first = static_cast<uint32_t>(w.segments.size());
    CompileSink left{t, w.segments, w.literals, c.left, c.numeric};
    expand_walk(t, term.substr(0, at), left);
    c.right.first = static_cast<uint32_t>(w.segments.size());
    CompileSink right{t, w.segments, w.literals, c.right, c.numeric};
    expand_walk(t, term.substr(at + op_length), right);
    return c;
}

// Adds one term to the truth expression: its digit place, the group
// parentheses it opens or closes, and its connective.
void cond_add_term(Table* t, ConditionWork& w, std::string_view term, char connective) {
    // A surplus parenthesis in a term belongs to a group of terms and has to move to the truth
    // text; balanced ones are arithmetic and stay. A=1&(B=2|C=3) gives the truth text 0*(0+0) with
    // digit places 0, 3 and 5.
    long d = 0;
    for (char c : term) d += c == '(' ? 1 : c == ')' ? -1 : 0;
    std::string_view compared = term, after;
    if (d < 0) {
        // The cut: where the term first closes a group it did not open.
        long depth = 0;
        size_t p = std::string_view::npos;
        // p ends at the ")" that takes the depth below zero for the last time. In A=(1)) the one
        // at 4 is dropped when the depth is back at 0, and the cut falls at 5: A=(1) is compared
        // and ")" goes to the truth text.
        for (size_t i = 0; i < term.size(); ++i) {
            if (depth == 0) p = std::string_view::npos;
            if (term[i] == '(') {
                ++depth;
            } else if (term[i] == ')') {
                --depth;
                if (p == std::string_view::npos) p = i;
            }
        }
        compared = term.substr(0, p);
        after = term.substr(p);
    } else if (d > 0) {
        long depth = 0;
        size_t q = std::string_view::npos;
        // The same search from the right, for the "(" that stays open. In ((A)+1=2 it settles on
        // position 0, so (A)+1=2 is compared and one "(" goes ahead of the digit.
        for (size_t i = term.size(); i-- > 0;) {
            if (depth == 0) q = std::string_view::npos;
            if (term[i] == ')') {
                --depth;
            } else if (term[i] == '(') {
                ++depth;
                if (q == std::string_view::npos) q = i;
            }
        }
        w.truth_text.append(term.substr(0, q + 1));
        compared = term.substr(q + 1);
    }
    w.digit_places.push_back(w.truth_text.size());
    w.truth_text.push_back('0');
    w.comparisons.push_back(compile_comparison(t, w, compared));
    w.truth_text.append(after);
    // As product and sum, & binds tighter than | without any further rule.
    if (connective == '&') w.truth_text.push_back('*');
    if (connective == '|') w.truth_text.push_back('+');
}

bool test_prepared(Table* t, ConditionWork& w) {
    // No terms means that the parentheses did not balance, and then no record passes.
    if (w.term_count == 0) return false;
    if (w.term_count == 1) return compare(t, w, w.comparisons[0]);
    double digits[EXPR_SLOTS_MAX];
    // Every term is compared, even when an earlier one already decides the outcome, because
    // cond_truth_text returns all the digits. The digits array is filled only for a compiled
    // expression.
    for (size_t i = 0; i < w.comparisons.size(); ++i) {
        bool passed = compare(t, w, w.comparisons[i]);
        w.truth_text[w.digit_places[i]] = passed ? '1' : '0';
        if (w.truth_compiled) digits[i] = passed ? 1 : 0;
    }
    int ok;
    double v = w.truth_compiled ? expr_run(w.truth_program, digits, &ok)
                                : expr_evaluate_n(w.truth_text.data(), w.truth_text.size(), &ok);
    // A sum can exceed 1: with all three terms true, 1*(1+1) is 2 and passes.
    return ok && !(std::fabs(v) < 1.0);  // the value with its fraction cut off is not 0
}

}  // namespace

bool cond_test_prepared(Table* t, ConditionWork& w) { return test_prepared(t, w); }

bool cond_skips_record(const Table* t) {
    return t->settings.skip_deleted && !t->record_buffer.empty() && t->record_buffer[0] == '*';
}

// Reads a number straight from the record without rendering it. On false the caller has to go
// through the rendered text, and value must not be used.
bool cond_lone_field_number(Table* t, int f, double* value) {
    const FieldDesc& d = t->fields[f];
    if (d.type == 'I' || d.type == '+') {
        *value = field_get_number(t, f);  // rendered with "%10ld", read back exactly
        return true;
    }
    const unsigned char* p = t->record_buffer.data() + d.offset;
    size_t i = 0;
    while (i < d.length && p[i] == ' ') ++i;
    if (i == d.length) {
        *value = 0;  // a blank field renders as zero
        return true;
    }
    return field_plain_number(d, p, value) != PLAIN_NONE;
}

CondExpansion cond_expand_fields(Table* t, std::string_view text, std::string& out) {
    out.clear();
    DirectSink sink{t, out};
    CondExpansion r;
    expand_walk(t, text, sink);
    r.numeric = sink.numeric;
    r.comparison = sink.comparison;
    return r;
}

// Compiled without stripping parentheses, so that the program matches what cond_expand_prepared
// writes. When a text or date field is referenced, compiled is false and only the expansion can be
// used.
void cond_prepare_text(const Table* t, std::string_view text, CondText& out) {
    out.segments.clear();
    out.literals.clear();
    out.numeric = false;
    CondOperand all;
    CompileSink sink{t, out.segments, out.literals, all, out.numeric};
    expand_walk(t, text, sink);
    out.compiled = compile_segments(out.segments, out.literals, 0, static_cast<uint32_t>(out.segments.size()), false,
                                    out.program);
}

// False means that this record needs the expanded text instead, and value and ok are then not set.
// Failure of the arithmetic itself is reported through ok while the function returns true.
bool cond_evaluate_prepared(Table* t, const CondText& text, std::string& scratch, double* value, int* ok) {
    if (!text.compiled) return false;
    double values[EXPR_SLOTS_MAX];
    if (!slot_numbers(t, text.segments, 0, static_cast<uint32_t>(text.segments.size()), scratch, values)) return false;
    *value = expr_run(text.program, values, ok);
    return true;
}

void cond_expand_prepared(Table* t, const CondText& text, std::string& out) {
    expand_segments(t, text.segments, text.literals, 0, static_cast<uint32_t>(text.segments.size()), out);
}

void cond_strip_parens(std::string& text) {
    std::string_view s = strip_parens(text);
    size_t front = static_cast<size_t>(s.data() - text.data());
    text.resize(front + s.size());
    text.erase(0, front);
}

// term_ends receives the position of each connective and at last the length of the text: A=1&B=2
// gives 3 and 7 and returns 2. An empty condition counts as one empty term; unequal numbers of
// parentheses return 0 with the list cleared.
int cond_split_terms(std::string_view condition, std::vector<size_t>& term_ends) {
    term_ends.clear();
    long depth = 0;
    for (size_t i = 0; i < condition.size(); ++i) {
        char c = condition[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == '&' || c == '|') term_ends.push_back(i);
    }
    term_ends.push_back(condition.size());
    if (depth != 0) {
        term_ends.clear();
        return 0;
    }
    return static_cast<int>(term_ends.size());
}

// Prepares and compares in a work area of its own, so the condition cached in the table stays as
// it is.
bool cond_compare_term(Table* t, const char* term) {
    ConditionWork w;
    CondComparison c = compile_comparison(t, w, term);
    prepare_constant(t, w, c, c.left);
    prepare_constant(t, w, c, c.right);
    return compare(t, w, c);
}

namespace {

// Whether a condition prepared under `w` folded its texts as t folds them now.
bool same_upper_case(const ConditionWork& w, const Table& t) {
    // The map's contents are compared as well as the upper member, since the prepared constants
    // were folded with the contents.
    const CodepageMaps& m = t.settings.codepage_maps;
    return w.upper_list == m.upper && (!m.upper || std::memcmp(w.upper_case, m.upper_case, sizeof w.upper_case) == 0);
}

}  // namespace

ConditionWork* cond_prepare(Table* t, const char* condition) {
    // The cached work is reused only while the text and every setting compared here are unchanged;
    // these settings shape the split or the prepared constants. The table owns the result, and
    // preparing another condition overwrites the same object, so a caller should not hold on to it
    // across such a call.
    ConditionWork* w = static_cast<ConditionWork*>(t->condition_work.get());
    if (w && w->prepared && w->condition == condition && w->quotes[0] == t->settings.condition_quotes[0] &&
        w->quotes[1] == t->settings.condition_quotes[1] && w->case_insensitive == t->settings.case_insensitive &&
        same_upper_case(*w, *t) && w->date_mode == t->settings.date_mode)
        return w;
    if (!w) {
        t->condition_work = std::make_unique<ConditionWork>();
        w = static_cast<ConditionWork*>(t->condition_work.get());
    }
    w->condition = condition;
    w->quotes[0] = t->settings.condition_quotes[0];
    w->quotes[1] = t->settings.condition_quotes[1];
    w->case_insensitive = t->settings.case_insensitive;
    w->upper_list = t->settings.codepage_maps.upper;
    if (w->upper_list) std::memcpy(w->upper_case, t->settings.codepage_maps.upper_case, sizeof w->upper_case);
    w->date_mode = t->settings.date_mode;
    w->comparisons.clear();
    w->segments.clear();
    w->literals.clear();
    w->truth_text.clear();
    w->digit_places.clear();

    // The view is taken from the stored copy, not from the caller's string.
    std::string_view text = w->condition;
    w->term_count = cond_split_terms(text, w->term_ends);
    if (w->term_count == 1) {
        w->comparisons.push_back(compile_comparison(t, *w, text));
    } else if (w->term_count > 1) {
        size_t start = 0;
        for (size_t end : w->term_ends) {
            char connective = end < text.size() ? text[end] : '\0';
            cond_add_term(t, *w, text.substr(start, end - start), connective);
            start = end + 1;
        }
    }
    // A separate pass after all terms are compiled, when numeric is final for each comparison.
    for (CondComparison& c : w->comparisons) {
        prepare_constant(t, *w, c, c.left);
        prepare_constant(t, *w, c, c.right);
    }
    // The truth expression with a slot at each digit place.
    w->truth_compiled = false;
    // The digits are cut out to leave slots: 0*(0+0) gives the pieces "", "*(", "+" and ")". If
    // this does not compile, test_prepared evaluates the truth text itself.
    if (w->term_count > 1) {
        std::vector<std::string_view> pieces;
        size_t start = 0;
        for (size_t place : w->digit_places) {
            pieces.emplace_back(w->truth_text.data() + start, place - start);
            start = place + 1;
        }
        pieces.emplace_back(w->truth_text.data() + start, w->truth_text.size() - start);
        w->truth_compiled = expr_compile(pieces.data(), pieces.size(), &w->truth_program);
    }
    w->prepared = true;
    return w;
}

std::string cond_truth_text(Table* t, const char* condition) {
    ConditionWork* w = cond_prepare(t, condition);
    // A single term is compared directly and has no truth text, so the result is empty, as it is
    // for unbalanced parentheses.
    if (w->term_count < 2) return {};
    test_prepared(t, *w);
    return w->truth_text;
}

int cond_test_record(Table* t, const char* condition) {
    // Tested before the condition, so a skipped record fails even when no condition is given.
    if (cond_skips_record(t)) return 0;
    if (!condition) return 1;
    return test_prepared(t, *cond_prepare(t, condition)) ? 1 : 0;
}

namespace {

bool names_computed_column(const Table* t, std::string_view name) {
    if (!t->sql_columns) return false;
    for (const SqlColumnSlot& s : sql_columns_of(t)->slots)
        if (!s.alias.empty() && s.alias.size() == name.size() &&
            strncasecmp(s.alias.data(), name.data(), name.size()) == 0)
            return true;
    return false;
}

// A left side that is a bare name (a letter, then letters, digits and
// underscores) naming no field and no computed column: most likely a
// misspelt field name, which would otherwise be compared as text.
bool is_unknown_name(const Table* t, std::string_view left) {
    left = strip_parens(left);
    while (!left.empty() && left.front() == ' ') left.remove_prefix(1);
    while (!left.empty() && left.back() == ' ') left.remove_suffix(1);
    if (left.empty() || !std::isalpha(static_cast<unsigned char>(left[0]))) return false;
    for (char c : left)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    std::string name(left);
    if (table_field_index(t, name.c_str()) >= 0) return false;
    // expand_walk looks up no more than COND_NAME_MAX characters, so a longer word that begins
    // with a field's name does refer to that field and is not unknown.
    if (name.size() > COND_NAME_MAX && table_field_index(t, name.substr(0, COND_NAME_MAX).c_str()) >= 0) return false;
    return !names_computed_column(t, left);
}

}  // namespace

bool cond_has_unknown_left_name(const Table* t, std::string_view condition) {
    std::vector<size_t> ends;
    cond_split_terms(condition, ends);
    // With unbalanced parentheses there are no terms, and the whole condition is checked as one.
    if (ends.empty()) ends.push_back(condition.size());
    size_t start = 0;
    for (size_t end : ends) {
        std::string_view term = condition.substr(start, end - start);
        start = end + 1;
        char quote = 0;
        for (size_t i = 0; i < term.size(); ++i) {
            char c = term[i];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (is_quote(t, c)) {
                quote = c;
                continue;
            }
            if (std::strchr(COMPARISON_CHARACTERS, c)) {
                // Only the text before a term's first operator outside quotes is checked. A quoted
                // left side is not reported, because its quote characters keep it from being a
                // bare name.
                if (is_unknown_name(t, term.substr(0, i))) return true;
                break;
            }
        }
    }
    return false;
}
