// Conditions and filters.
//
// A condition is a list of comparisons joined by "&" (and) and "|" (or),
// with parentheses for groups: NAME=MAPLE&(AMOUNT>100|PAID=T). In each
// comparison, words that name a field are replaced by the field's text in
// the current record; a comparison in which a numeric field appears
// compares numbers (both sides evaluated as arithmetic), any other compares
// texts. The truth values of the comparisons are combined by evaluating a
// small arithmetic text of digits such as 1*(0+1).
//
// A condition is prepared once (split into comparisons, field names looked
// up, constant sides evaluated) and kept in the table's condition_work;
// testing a record then only renders the fields it refers to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr.h"
#include "table/scan.h"
#include "table/table.h"

// A comparison is split at its first comparison character outside quotes,
// so that arithmetic, string functions and parentheses may stand on either
// side: AMOUNT*2>100, TRIM(NAME)=X, (A>1)&(B<2). Characters of a field's
// value never split anything.
constexpr char COMPARISON_CHARACTERS[] = "><=~^";
// Characters FILTER requires before the last character of its text.
constexpr char FILTER_COMPARISON_CHARACTERS[] = "<{>}=~^";
// Only the first characters of a word are looked up as a field name.
constexpr int COND_NAME_MAX = 10;

enum CondOperator {
    OP_EQUAL,        // "="   numbers equal; texts equal over the shorter length
    OP_EXACT,        // "=="  numbers equal; texts identical
    OP_LESS,         // "<" "<<"
    OP_GREATER,      // ">" ">>"
    OP_LESS_EQUAL,   // "<=" "=<"
    OP_GREATER_EQUAL,// ">=" "=>"
    OP_NOT_EQUAL,    // "<>" "><"
    OP_CONTAINS,     // "~"   numbers equal; the right text occurs in the left
    OP_EXCLUDES,     // "^"   numbers equal; the right text does not occur in the left
    OP_TILDE_LESS,   // "~<"  numbers <=; texts: false
    OP_TILDE_GREATER,// "~>"  numbers >=; texts: false
    OP_NEVER,        // "~=" and a term without a comparison: false
};

struct CondOperatorText {
    const char* text;
    CondOperator op;
};
// Two-character operators first: c1 c2 with c2 one of "<>=" and c1 one of "=~<>".
extern const CondOperatorText COND_OPERATORS[17];

bool cond_compare_numbers(CondOperator op, double left, double right);
bool cond_compare_texts(CondOperator op, std::string_view left, std::string_view right);

// One piece of an operand: literal text, or a field whose value the
// current record supplies.
enum CondSegmentKind { SEG_TEXT, SEG_FIELD_TEXT, SEG_FIELD_RAW, SEG_FIELD_NUMBER };
struct CondSegment {
    CondSegmentKind kind;
    int field;           // field index for the field kinds
    uint32_t start = 0;  // literal text: its place in ConditionWork::literals
    uint32_t length = 0;
};

struct CondOperand {
    uint32_t first = 0;  // segments [first, first + count)
    uint32_t count = 0;
    bool constant = true;  // no field: the value below is computed once
    int lone_field = -1;   // a numeric operand that is one N, F, I or + field and nothing else
    bool compiled = false;  // a numeric operand of numeric fields and literal text: `program` serves
    ExprProgram program;
    int ok = 0;
    double number = 0;
    std::string text;
};

struct CondComparison {
    CondOperator op = OP_NEVER;
    bool numeric = false;  // a numeric field appears in the comparison
    CondOperand left, right;
};

// Workspace of a prepared condition and the buffers a record test reuses.
struct ConditionWork : TableAttachment {
    // What the preparation depended on.
    std::string condition;
    char quotes[2] = {};
    int case_insensitive = 0;
    bool upper_list = false;  // the table's upper-case map, when it had one
    unsigned char upper_case[256] = {};
    int date_mode = 0;
    bool prepared = false;

    int term_count = 0;  // 0: the parentheses do not balance
    std::vector<size_t> term_ends;
    std::vector<CondComparison> comparisons;  // one per term
    std::vector<CondSegment> segments;
    std::string literals;
    // The truth expression with one digit place per term (several terms).
    std::string truth_text;
    std::vector<size_t> digit_places;
    bool truth_compiled = false;  // the truth expression as a program of one slot per term
    ExprProgram truth_program;

    std::string left_text, right_text, scratch, slot_text;
};

// A text prepared once for expansion against many records (the value of
// an assignment): its literal pieces and field references.
struct CondText {
    std::vector<CondSegment> segments;
    std::string literals;
    bool numeric = false;  // a numeric field appears in it
    bool compiled = false;  // only numeric fields in it, and `program` evaluates it
    ExprProgram program;
};
void cond_prepare_text(const Table* t, std::string_view text, CondText& out);
// The text with the current record's field values, into `out`.
void cond_expand_prepared(Table* t, const CondText& text, std::string& out);
// The prepared text evaluated as arithmetic for the current record through
// its compiled form, exactly as expr_evaluate gives it on the expanded text;
// false when the compiled form cannot serve this record (a text that is not
// compiled, a field whose text is not one number): then expand and evaluate.
bool cond_evaluate_prepared(Table* t, const CondText& text, std::string& scratch, double* value, int* ok);

// The value a numeric comparison sees for a lone N, F, I or + field (its
// text as rendered, read back as a number) taken from the stored bytes
// without rendering them; false when the stored text is not in the plain
// form for which both give the same double.
bool cond_lone_field_number(Table* t, int field, double* value);

// Result of expanding field references.
struct CondExpansion {
    size_t comparison = std::string::npos;  // first comparison character outside quotes
    bool numeric = false;                   // a numeric field was substituted
};

// Replaces field references in `text` by the current record's values,
// copying quoted sections without their quotes; the result is in `out`.
CondExpansion cond_expand_fields(Table* t, std::string_view text, std::string& out);
// Removes surplus outer parentheses in place.
void cond_strip_parens(std::string& text);
// Ends of the terms (every "&" and "|" ends one); the number of terms, or 0
// when the parentheses of the condition do not balance.
int cond_split_terms(std::string_view condition, std::vector<size_t>& term_ends);
// One comparison tested on the record in record_buffer.
bool cond_compare_term(Table* t, const char* term);

// Prepares the condition in t->condition_work unless it is prepared already.
ConditionWork* cond_prepare(Table* t, const char* condition);
// The truth expression built for the record in record_buffer (several terms).
std::string cond_truth_text(Table* t, const char* condition);

// True when the record in record_buffer passes the condition (none: only
// the deleted-record test).
int cond_test_record(Table* t, const char* condition);
// The prepared condition's test of the record in record_buffer.
bool cond_test_prepared(Table* t, ConditionWork& w);
// True when the record in record_buffer is deleted and DELETED hides it.
bool cond_skips_record(const Table* t);
// True when some comparison of the condition has an unknown bare name on
// its left side (the left side ends at the first comparison character
// outside quotes): most likely a misspelt field name.
bool cond_has_unknown_left_name(const Table* t, std::string_view condition);
