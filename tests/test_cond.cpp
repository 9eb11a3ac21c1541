// Conditions: field expansion, the operator table in both modes, truth
// expressions with groups, and whole conditions over a fixture table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/assign.h"
#include "expr/cond.h"
#include "expr/expr.h"
#include "table/field.h"
#include "support/dbf_builder.h"
#include "support/run.h"
#include "table/table.h"
#include "text/codepage.h"
#include "view/filter.h"
#include "view/view.h"

namespace {

// NAME C(10), AMOUNT N(8,2), PAID L, BIRTH D, CODE C(5), COUNTRYNAM C(8), NOTES M.
class CondTest : public ::testing::Test {
protected:
    // Each test gets a fresh table, since the fixture is built anew per test, so a setting changed
    // in one test doesn't reach the next. The values are picked for edge cases: a blank AMOUNT in
    // record 3, a deletion mark on record 4, and CODE texts that hold "&" and "=".
    void SetUp() override {
        DbfBuilder b;
        b.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("PAID", 'L', 1).field("BIRTH", 'D', 8);
        b.field("CODE", 'C', 5).field("COUNTRYNAM", 'C', 8).field("NOTES", 'M', 10);
        b.record({"MAPLE", "150.00", "T", "19900315", "a&b", "Canada", "1"});
        b.record({"maple", "50.00", "F", "19851231", "x=y", "France", ""});
        b.record({"Smith", "", "T", "20010101", "", "Spain", "0"});
        b.deleted_record({"Oak", "100.00", "F", "19700101", "AB", "Norway", "7"});
        // The file image stays in memory because load() copies records out of it, without going
        // through the table's own reading. The two lengths from the builder locate a record in
        // that image.
        bytes_ = b.bytes();
        header_length_ = b.header_length();
        record_length_ = b.record_length();
        write_file(dir_ / "t.dbf", bytes_);
        t_ = table_open((dir_ / "t.dbf").c_str(), 1);
        ASSERT_NE(t_, nullptr);
    }
    // The table is freed here and not in a destructor: TearDown runs before the members are
    // destroyed, so dir_ still exists when the table goes.
    void TearDown() override {
        table_free(t_);
    }
    // Puts record i of the fixture into the record buffer.
    void load(int i) {
        // The copy takes the deletion mark as well as the fields, so the buffer looks like a
        // record just read. A record has 1+10+8+1+8+5+8+10 = 51 bytes, hence load(2) starts 102
        // bytes after the header. The index isn't checked and must stay within 0 to 3.
        std::memcpy(t_->record_buffer.data(), bytes_.data() + header_length_ + i * record_length_, record_length_);
    }
    // Numbers (from 1) of the fixture records that pass the condition.
    std::string passing(const char* condition) {
        // The result lists record numbers as digits, so "14" means records 1 and 4, not fourteen.
        // The condition goes straight to cond_test_record, without a view or FILTER's own checks;
        // a null condition leaves just the deletion switch to decide.
        std::string r;
        for (int i = 0; i < 4; ++i) {
            load(i);
            if (cond_test_record(t_, condition)) r += std::to_string(i + 1);
        }
        return r;
    }

    TempDir dir_;
    std::string bytes_;
    int header_length_ = 0, record_length_ = 0;
    Table* t_ = nullptr;
};

// The comparison offset counts in the expanded text, not in the typed one: "NAME=MA" has its "="
// at 4, but NAME grows to 10 characters, so 10 is expected. In "COUNTRYNAMEX=1" the first ten
// letters become 8 characters and "EX" follows, which again gives 10. Without an unquoted
// comparison character the offset is npos.
TEST_F(CondTest, ExpandFields) {
    struct {
        const char* text;
        const char* out;
        size_t comparison;
        bool numeric;
    } cases[] = {
        {"NAME=MA", "MAPLE     =MA", 10, false},
        {"name", "MAPLE     ", std::string::npos, false},
        {"NAMES", "NAMES", std::string::npos, false},           // the whole word is looked up
        {"XNAME", "XNAME", std::string::npos, false},
        {"NAME_", "NAME_", std::string::npos, false},
        {"NAME\xC0", "NAME\xC0", std::string::npos, false},   // bytes from 0x80 up are word characters
        {"NAME.NAME", "MAPLE     .MAPLE     ", std::string::npos, false},
        {"COUNTRYNAME", "Canada  E", std::string::npos, false},  // the first 10 characters of a longer word
        {"COUNTRYNAMEX=1", "Canada  EX=1", 10, false},
        {"\"NAME\"=NAME", "NAME=MAPLE     ", 4, false},          // quoted: no lookup, quotes dropped
        {"'a\"b'", "a\"b", std::string::npos, false},
        {"\"A=B\"~A", "A=B~A", 3, false},                         // a quoted "=" is no comparison
        {"AMOUNT*2>1", "  150.00*2>1", 10, true},
        {"PAID=T", "T=T", 1, false},
        {"BIRTH>19891231", "19900315>19891231", 8, false},
        {"N(AME)", "N(AME)", std::string::npos, false},
    };
    std::string out;
    load(0);
    for (const auto& c : cases) {
        // The same string receives each result, so the expansion has to replace what the previous
        // case left in it. Text left over would show up as a mismatch in the next case.
        CondExpansion e = cond_expand_fields(t_, c.text, out);
        EXPECT_EQ(out, c.out) << c.text;
        EXPECT_EQ(e.comparison, c.comparison) << c.text;
        EXPECT_EQ(e.numeric, c.numeric) << c.text;
    }
    // With both quote characters set to zero, a quote is an ordinary character: it stays in the
    // output and no longer shields the word, so NAME between the quotes is looked up as a field.
    t_->settings.condition_quotes[0] = t_->settings.condition_quotes[1] = 0;  // IGNOREQUOTES
    cond_expand_fields(t_, "\"NAME\"", out);
    EXPECT_EQ(out, "\"MAPLE     \"");
}

TEST_F(CondTest, EmptyNumericFieldReadsAsZero) {
    // Record 3 has a blank AMOUNT. The expansion must still contain a digit, or an evaluator given
    // the text would find no number there; the check leaves the exact spacing open.
    load(2);
    std::string out;
    CondExpansion e = cond_expand_fields(t_, "AMOUNT", out);
    EXPECT_TRUE(e.numeric);
    EXPECT_NE(out.find_first_of("0123456789"), std::string::npos) << out;
}

// Code-page lists that turn "a" into "x" from ANSI to OEM, and every digit
// into "#".
void lower_to_x(Table* t) {
    // The lists pair up by position: "a" with "x", then the ten digits with ten "#", so both hold
    // 11 characters. The last two arguments concern upper-casing and are left out here. Mapping
    // the digits makes a wrongly converted number easy to see.
    codepage_install_lists(t, std::string("x##########"), std::string("a0123456789"), std::nullopt, std::nullopt);
}

TEST_F(CondTest, AnsiTextsTurnToOemBeforeComparison) {
    load(0);
    t_->settings.is_ansi = 1;
    lower_to_x(t_);
    std::string out;
    cond_expand_fields(t_, "COUNTRYNAM=a", out);
    EXPECT_EQ(out, "Cxnxdx  =a");  // the field text converts, the typed text does not
    cond_expand_fields(t_, "AMOUNT", out);
    // Had the number been converted like a text, 150.00 would have come out as "###.##", without a
    // single digit. Finding one shows that numeric fields bypass the lists.
    EXPECT_NE(out.find_first_of("0123456789"), std::string::npos) << out;  // numbers stay as they are
}

TEST_F(CondTest, CodePagesOfTheBuiltInTables) {
    // ANSI 0xC0 is OEM 0x80; CASE folds the OEM Cyrillic small letters.
    std::memcpy(t_->record_buffer.data() + 1, "\xC0\xE0    x   ", 10);
    t_->settings.is_ansi = 1;
    // The stored bytes C0 E0 turn into 80 A0 before the comparison, and "=" then needs just those
    // two to agree, not the blanks and the "x" after them.
    EXPECT_TRUE(cond_compare_term(t_, "NAME=\x80\xA0"));
    t_->settings.case_insensitive = 1;
    // The typed order is reversed, so this passes only if both sides are folded: A0 folds to 80,
    // and each side then begins with 80 80.
    EXPECT_TRUE(cond_compare_term(t_, "NAME=\xA0\x80"));
    // Case folding is still on from above. Without the ANSI conversion the stored bytes remain C0
    // E0, which don't match 80 A0 even when folded; the last check relies on that same folding.
    t_->settings.is_ansi = 0;
    EXPECT_FALSE(cond_compare_term(t_, "NAME=\x80\xA0"));
    EXPECT_TRUE(cond_compare_term(t_, "abc=ABC"));
}

// Just the surplus of one kind of parenthesis goes, and only at the edge where it stands: "(" from
// the front, ")" from the end. "((A)" has one "(" too many and becomes "(A)", while "x(A" stays,
// because its surplus isn't at the edge.
TEST(CondStripParens, Cases) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"(A", "A"},      {"((A)", "(A)"}, {"A)", "A"},     {"(A))", "(A)"},    {"(A)", "(A)"},
        {"((A", "A"},     {"x(A", "x(A"},  {"A)x", "A)x"},  {"", ""},           {"(()", "()"},
        {"))", ""},       {"((", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        cond_strip_parens(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// Each end is the offset just past a term, which is the position of its connective or the length
// of the text. "A>1&B<2|C=3" gives 3, 7 and 11. Unbalanced parentheses give 0 terms and an empty
// list, whereas an empty text is one term ending at 0.
TEST(CondSplitTerms, Cases) {
    struct {
        const char* in;
        int terms;
        std::vector<size_t> ends;
    } cases[] = {
        {"A>1", 1, {3}},
        {"A>1&B<2|C=3", 3, {3, 7, 11}},
        {"'A&B'", 2, {2, 5}},  // quotes do not protect a connective
        {"(A>1&B<2)", 2, {4, 9}},
        {"(A>1|B>2", 0, {}},
        {"A>1)", 0, {}},
        {"", 1, {0}},
    };
    std::vector<size_t> ends;
    for (const auto& c : cases) {
        EXPECT_EQ(cond_split_terms(c.in, ends), c.terms) << c.in;
        EXPECT_EQ(ends, c.ends) << c.in;
    }
}

// Apart from "==", the ordering and equality operators compare only as far as the shorter text
// reaches. So MAPLE equals both "MA" and "MAPLEX", isn't less than "MAPLEZ", and isn't unequal to
// an empty text. "~" looks for the right text inside the left one and "^" is its opposite. The
// combined "~" forms and the arithmetic signs give false here.
TEST_F(CondTest, OperatorTableStringMode) {
    // Left operand MAPLE (record 1's NAME with TRIM:right), right as given.
    struct {
        const char* op;
        const char* right;
        bool result;
    } cases[] = {
        {"=", "MA", true},      {"=", "MAPLEX", true},   {"=", "MB", false},     {"=", "", true},
        {"==", "MAPLE", true},  {"==", "MA", false},
        {"<", "MB", true},      {"<<", "MB", true},      {"<", "MA", false},     {"<", "MAPLEZ", false},
        {">", "MA", false},     {">>", "LZ", true},      {">", "", false},
        {"<=", "MA", true},     {"=<", "MB", true},      {"<=", "LZ", false},
        {">=", "MA", true},     {"=>", "MB", false},     {">=", "LZ", true},
        {"<>", "MB", true},     {"><", "MAP", false},    {"<>", "", false},
        {"~", "APL", true},     {"~", "PLA", false},     {"~", "", true},
        {"^", "APL", false},    {"^", "PLA", true},
        {"~<", "ZZZ", false},   {"~>", "AAA", false},    {"~=", "MAPLE", false},
        {"+", "1", false},      {"-", "1", false},       {"*", "1", false},      {"/", "1", false},
    };
    load(0);
    // Without trimming, the left operand would be MAPLE with five blanks after it, and the "=="
    // case with a bare MAPLE would fail.
    t_->settings.trim_mode = 1;
    for (const auto& c : cases) {
        // The parts are joined without blanks because blanks count when texts are compared.
        std::string term = std::string("NAME") + c.op + c.right;
        EXPECT_EQ(cond_compare_term(t_, term.c_str()), c.result) << term;
    }
    // Texts compare as unsigned bytes.
    EXPECT_TRUE(cond_compare_texts(OP_GREATER, "\xE0", "a"));
}

// One numeric field makes the comparison numeric, which changes what some operators mean. "=" no
// longer matches a prefix, so 150 isn't equal to 15. "~" and "^" both act as equality here,
// although they are opposites for texts. "~<" accepts 150 against 150 but not 149, and "~>"
// accepts 150 but not 151. The right side may be arithmetic, as in "50+50".
TEST_F(CondTest, OperatorTableNumericMode) {
    // Left operand AMOUNT = 150.00 (record 1).
    struct {
        const char* op;
        const char* right;
        bool result;
    } cases[] = {
        {"=", "150", true},     {"=", "15", false},      {"==", "150", true},
        {"<", "151", true},     {"<<", "150", false},    {">", "149.99", true},  {">>", "150", false},
        {"<=", "150", true},    {"=<", "149", false},    {">=", "150", true},    {"=>", "151", false},
        {"<>", "150", false},   {"><", "1", true},       {"<>", "SQRT(-1)", true},
        {"~", "150", true},     {"~", "15", false},      {"^", "150", true},     {"^", "1", false},
        {"~<", "150", true},    {"~<", "149", false},    {"~>", "150", true},    {"~>", "151", false},
        {"~=", "150", false},
        {">", "50+50", true},   {">", "(100)", true},    {"=", "x", false},      {">", "", false},
        {">", "1/0", false},
    };
    load(0);
    for (const auto& c : cases) {
        std::string term = std::string("AMOUNT") + c.op + c.right;
        EXPECT_EQ(cond_compare_term(t_, term.c_str()), c.result) << term;
    }
}

// Each comparison becomes 1 or 0, "&" becomes "*" and "|" becomes "+", while grouping parentheses
// stay. Arithmetic precedence thus makes "&" bind tighter: "AMOUNT>1|PAID=F&NAME=X" reads 1+0*0,
// which is 1. A term without a comparison, such as the bare AND, counts as 0.
TEST_F(CondTest, TruthExpressionsWithGroups) {
    // Record 1: NAME MAPLE, AMOUNT 150, PAID T.
    struct {
        const char* condition;
        const char* truth;
    } cases[] = {
        {"AMOUNT>1&(NAME=X|PAID=T)", "1*(0+1)"},
        {"(AMOUNT>1|PAID=F)&NAME=M", "(1+0)*1"},
        {"((AMOUNT>1|PAID=F))&NAME=M", "((1+0))*1"},
        {"(AMOUNT>1)&(PAID=T)", "1*1"},  // balanced terms are compared whole
        {"AMOUNT>1|PAID=F&NAME=X", "1+0*0"},
        {"2*(AMOUNT>1&PAID=T)", "2*(1*1)"},
        {"NAME=M&AND", "1*0"},
    };
    load(0);
    for (const auto& c : cases) EXPECT_EQ(cond_truth_text(t_, c.condition), c.truth) << c.condition;
}

// Some results follow from which mode applies. "2>10" names no numeric field, so it compares texts
// and "2" sorts after "1" for each record. "(AMOUNT<100)&(PAID=T)" picks record 3 because its
// blank amount counts as 0. Record 3 fails "AMOUNT>1&(PAID=F|NAME=S)" through 0*(0+1) = 0,
// although the group itself holds.
TEST_F(CondTest, Conditions) {
    struct {
        const char* condition;
        const char* passing;  // fixture record numbers
    } cases[] = {
        {"NAME=MA", "1"},
        {"NAME==MAPLE", ""},
        {"NAME==MAPLE     ", "1"},
        {"NAME~ap", "2"},
        {"NAME^ap", "134"},
        {"AMOUNT>100", "1"},
        {"AMOUNT>=100", "14"},
        {"AMOUNT=0", "3"},
        {"AMOUNT>50+50", "1"},
        {"AMOUNT*2>100", "14"},
        {"(AMOUNT>100)", "1"},
        {"(AMOUNT>100)&(PAID=T)", "1"},
        {"(AMOUNT<100)&(PAID=T)", "3"},
        {"AMOUNT>1&(PAID=F|NAME=S)", "24"},
        {"AMOUNT>1&(PAID=F|NAME=S", ""},
        {"AMOUNT>1 AND PAID=T", ""},
        {"2>10", "1234"},
        {"PAID=T", "13"},
        {"NOTES=Full", "14"},       // a memo compares as its marker text
        {"NAME=", "1234"},          // an empty right side equals everything
        {"BIRTH>19891231", "13"},
        {"CODE=a&b", ""},           // split at the "&": "CODE=a" and "b"
        {"CODE~=", ""},
        {"CODE=\"x=y\"", "2"},
        {"CODE==x=y  ", "2"},       // a value's "=" is no operator
        {"NAME", ""},
        {"NAME = MAPLE", ""},       // blanks count in string mode
        {"TRIM(NAME)==Smith", "3"},
        {"NAME=TRIM(   Sm  )", "3"},
        {"BIRTH<DTOS(19900101)", "24"},
        {"AMOUNT>SQRT(-1)", ""},
        {"AMOUNT<>SQRT(-1)", "1234"},
    };
    for (const auto& c : cases) EXPECT_EQ(passing(c.condition), c.passing) << c.condition;
}

// The same condition text is tested repeatedly on one table while the switches change in between,
// so a result kept from the earlier setting would be noticed.
TEST_F(CondTest, CaseAndDeletedSwitches) {
    EXPECT_EQ(passing("NAME=maple"), "2");
    t_->settings.case_insensitive = 1;
    EXPECT_EQ(passing("NAME=maple"), "12");
    EXPECT_EQ(passing("NAME==MAPLE     "), "12");
    t_->settings.case_insensitive = 0;
    EXPECT_EQ(passing("NAME=maple"), "2");  // the prepared condition follows the switch
    // Record 4 has an AMOUNT of 100 and would pass the next condition; only its deletion mark
    // keeps it out. The null condition afterwards shows that the switch works without any
    // condition.
    t_->settings.skip_deleted = 1;
    EXPECT_EQ(passing("AMOUNT>=100"), "1");
    EXPECT_EQ(passing(nullptr), "123");
}

// Upper-case lists that turn the capital vowels into "*" (a-z still become
// A-Z, so a typed "maple" no longer meets a stored "MAPLE").
void vowels_to_stars(Table* t) {
    // With case folding on, a stored MAPLE folds to "M*PL*", while a stored or typed maple folds
    // to MAPLE. "NAME=maple" therefore finds record 2 and no longer record 1.
    codepage_install_lists(t, std::nullopt, std::nullopt, std::string("AEIOU"), std::string("*****"));
}

// A prepared condition is kept between records; every setting it was
// prepared under must prepare it again when it changes, and the settings
// that only shape field values must take effect at once.
TEST_F(CondTest, PreparedConditionFollowsEverySetting) {
    // The steps build on each other and can't be reordered freely: a setting stays as it is until
    // a later step changes it. The case switch, for example, is still on at the "trim" step, which
    // is why MAPLE matches records 1 and 2 there. Neighbouring steps often repeat the condition
    // and change just the setting, so a preparation that wasn't renewed would give the previous
    // answer.
    struct Step {
        const char* what;
        void (*change)(Table*);
        const char* condition;
        const char* passing;
    } steps[] = {
        {"quotes", [](Table*) {}, "NAME='MAPLE'", "1"},
        {"IGNOREQUOTES", [](Table* t) { t->settings.condition_quotes[0] = t->settings.condition_quotes[1] = 0; },
         "NAME='MAPLE'", ""},
        {"dmy", [](Table* t) { t->settings.date_mode = 1; }, "BIRTH>DTOS(31.12.1989)", "13"},
        {"asis", [](Table* t) { t->settings.date_mode = 0; }, "BIRTH>DTOS(31.12.1989)", ""},
        {"case", [](Table* t) { t->settings.case_insensitive = 1; }, "NAME=maple", "12"},
        {"upper lists", [](Table* t) { vowels_to_stars(t); }, "NAME=maple", "2"},
        {"no upper lists", [](Table* t) { t->settings.codepage_maps.upper = false; }, "NAME=maple", "12"},
        {"oem", [](Table* t) { lower_to_x(t); }, "COUNTRYNAM=Cxnxdx", ""},
        {"ansi", [](Table* t) { t->settings.is_ansi = 1; }, "COUNTRYNAM=Cxnxdx", "1"},
        {"oem again", [](Table* t) { t->settings.is_ansi = 0; }, "COUNTRYNAM=Cxnxdx", ""},
        {"trim", [](Table* t) { t->settings.trim_mode = 1; }, "NAME==MAPLE", "12"},
        {"deleted", [](Table* t) { t->settings.skip_deleted = 1; }, "NAME==MAPLE", "12"},
        {"another condition", [](Table*) {}, "NAME==Oak", ""},
        {"all records", [](Table* t) { t->settings.skip_deleted = 0; }, "NAME==Oak", "4"},
    };
    for (const Step& s : steps) {
        // The change is made on the live table without reopening it or clearing the prepared
        // condition; passing() must notice the new setting by itself.
        s.change(t_);
        EXPECT_EQ(passing(s.condition), s.passing) << s.what;
    }
}

TEST_F(CondTest, FilterDropsTheOrderAndNarrowsTheView) {
    // A reversed order is put in by hand, so that a filter which kept it would give the selection
    // as 3, 0 and not in file order.
    view_of(t_).order = {3, 2, 1, 0};
    view_of(t_).has_order = true;
    // Selections count records from 0. The amounts are 150, 50, blank and 100, so records 0 and 3
    // pass; record 3 is marked as deleted but still counts while skip_deleted is off.
    ASSERT_EQ(filter_apply(t_, "AMOUNT>60", ScanSettings{}), 1);
    EXPECT_FALSE(view_of(t_).has_order);
    EXPECT_EQ(view_of(t_).selection, (std::vector<uint32_t>{0, 3}));  // file order
    // The second filter tests what the first one left: of records 0 and 3, only 3 has PAID=F. The
    // two texts are then joined with "&", each in parentheses, so that a "|" inside one of them
    // couldn't regroup the whole.
    filter_apply(t_, "PAID=F", ScanSettings{});
    EXPECT_EQ(view_of(t_).selection, (std::vector<uint32_t>{3}));
    EXPECT_EQ(view_of(t_).filter_text, "(AMOUNT>60)&(PAID=F)");
    t_->settings.skip_deleted = 1;
    // Reapplying runs the stored text under the current switches, and the deleted record 3 now
    // drops out. has_selection must stay true, because it tells an empty result from a view
    // without a filter. The text must not grow from being applied again.
    filter_reapply(t_, ScanSettings{});
    EXPECT_TRUE(view_of(t_).has_selection);
    EXPECT_TRUE(view_of(t_).selection.empty());
    EXPECT_EQ(view_of(t_).filter_text, "(AMOUNT>60)&(PAID=F)");
}

TEST_F(CondTest, LongConditionsAreTestedWhole) {
    // Far beyond fixed-size buffers of a few hundred characters: 300 terms and
    // operands of several hundred characters.
    std::string many = "PAID=T";
    // Each added term is false and contributes "+0", so the outcome still rests on the first term,
    // PAID=T, which holds for records 1 and 3.
    for (int i = 0; i < 299; ++i) many += "|NAME=nothing";
    EXPECT_EQ(passing(many.c_str()), "13");
    // The typed text is 500 blanks longer than the 10-character field, so "==" must fail. Cut off
    // at the field's width it would equal record 1 and pass, which is how a shortened operand
    // would show.
    std::string wide = "NAME==MAPLE     " + std::string(500, ' ');
    EXPECT_EQ(passing(wide.c_str()), "");
    std::string sum = "AMOUNT>0";
    // Adding zero 200 times leaves the right side at 0. Records 1, 2 and 4 have amounts above
    // that, while the blank one of record 3 is not greater than 0.
    for (int i = 0; i < 200; ++i) sum += "+0";
    EXPECT_EQ(passing(sum.c_str()), "124");
}

}  // namespace

// FILTER, F:, DELETED, CASE and IGNOREQUOTES through the program, seen in
// SELECT output.
namespace {

class FilterRun : public ::testing::Test {
protected:
    // The fourth name contains a double quote, for the cases about quoting, and its AMOUNT is
    // blank. The third record is deleted, so the DELETED cases have something to hide.
    void SetUp() override {
        DbfBuilder b;
        b.field("NAME", 'C', 6).field("AMOUNT", 'N', 7, 2).field("PAID", 'L', 1);
        b.record({"MAPLE", "150.00", "T"});
        b.record({"maple", "50.00", "F"});
        b.deleted_record({"Oak", "100.00", "T"});
        b.record({"Sm\"th", "", "F"});
        write_file(dir_ / "t.dbf", b.bytes());
        original_ = read_file(dir_ / "t.dbf");
    }
    // The arguments are taken by value because the table's name is inserted in front of them. The
    // exit status is checked against the messages printed, so a case needs to state only its
    // output.
    std::string run(std::vector<std::string> args) {
        args.insert(args.begin(), "t.dbf");
        RunResult r = run_quiltab(args, dir_.path());
        EXPECT_EQ(r.status, status_of_messages(r.out));
        return r.out;
    }
    TempDir dir_;
    std::string original_;
};

// Parameters act in the order given, so CASE after FILTER doesn't change a selection already made.
// "}" and "{" stand for ">" and "<", and ";" for "|". DELETED+ brings Oak back when no filter is
// set, but not once a filter was narrowed by DELETED-. After a refused filter the count is 0, yet
// "AMOUNT>120" then narrows the earlier PAID=T view of two records to one.
TEST_F(FilterRun, Parameters) {
    struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"/filter:AMOUNT>60", "/select:NAME"}, "MAPLE \nOak   \n"},
        {{"-F:AMOUNT}60", "/select:NAME"}, "MAPLE \nOak   \n"},
        {{"/filter:AMOUNT{60", "/select:NAME"}, "maple \nSm\"th \n"},
        {{"/filter:NAME=m;PAID=T", "/select:NAME"}, "MAPLE \nmaple \nOak   \n"},
        {{"/filter:AMOUNT>60", "/filter:PAID=F", "/select:NAME"}, ""},
        {{"/filter:NAME=M", "/case", "/select:NAME"}, "MAPLE \n"},   // applied when it runs
        {{"/case", "/filter:NAME=m", "/select:NAME"}, "MAPLE \nmaple \n"},
        {{"/case+", "/case-", "/filter:NAME=m", "/select:NAME"}, "maple \n"},
        {{"/filter:NAME='Sm\"th'", "/select:NAME"}, "Sm\"th \n"},
        {{"/ignorequotes", "/filter:NAME=\"M", "/select:NAME"}, ""},
        {{"/filter:NAME=x", "/select:NAME", "/count"}, "0\n"},
        {{"/filter:PAID=T", "/count", "/filter:AMOUNT>120", "/count"}, "2\n1\n"},
        {{"/deleted-", "/select:NAME"}, "MAPLE \nmaple \nSm\"th \n"},
        {{"/deleted-", "/deleted+", "/select:NAME"}, "MAPLE \nmaple \nOak   \nSm\"th \n"},
        {{"/deleted-", "/deleted", "/select:NAME"}, "MAPLE \nmaple \nOak   \nSm\"th \n"},
        {{"/filter:AMOUNT>0", "/deleted-", "/deleted+", "/select:NAME"}, "MAPLE \nmaple \n"},
        {{"/deleted-", "/filter:PAID=T", "/select:NAME"}, "MAPLE \n"},
        // A refused filter selects nothing until CLEAR or an accepted FILTER,
        // which narrows the view from before the refusal.
        {{"/filter:", "/filter:NAME", "/filter:NAME=", "/select:NAME", "/deleted", "/count"},
         "Invalid filter...\nInvalid filter...\nInvalid filter...\n0\n"},
        {{"/filter:PAID=T", "/filter:AMOUNT>", "/count", "/filter:AMOUNT>120", "/count", "/filter:x", "/clear",
          "/count"},
         "Invalid filter...\n0\n1\nInvalid filter...\n4\n"},
        // A bare name on the left that names no field is refused; on the
        // right it stays a text.
        {{"/filter:AMONT>60", "/count", "/filter:NAME=MAPLE", "/count", "/filter:(PAIDX=T)|AMOUNT>0", "/count"},
         "Invalid filter...\n0\n1\nInvalid filter...\n0\n"},
        {{"/verbose", "/filter:PAID=T", "/filter:x"},
         "Processing of parameter [/filter:PAID=T]\nEnter Filter\nLeave Filter\n"
         "Processing of parameter [/filter:x]\nEnter Filter\nInvalid filter...\n"},
        {{"/verbose", "/deleted-"},
         "Processing of parameter [/deleted-]\nEnter Deleted\nLeave Deleted\n"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(run(c.args), c.out) << joined;
    }
    EXPECT_EQ(read_file(dir_ / "t.dbf"), original_);  // filters change nothing in the file
}

// IGNOREQUOTES holds for the rest of the run: for every later table, and for
// the table that SORT puts in place of the one it sorted.
TEST_F(FilterRun, IgnoreQuotesHoldsForEveryTableOfTheRun) {
    // The second table has the same bytes as the first, so both must print the same count, one
    // line per table.
    write_file(dir_ / "u.dbf", original_);
    struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"t.dbf", "u.dbf", "/filter:NAME=\"M", "/count"}, "1\n1\n"},
        {{"t.dbf", "u.dbf", "/ignorequotes", "/filter:NAME=\"M", "/count"}, "0\n0\n"},
        {{"u.dbf", "/sort:NAME", "/filter:NAME=\"M", "/count"}, "1\n"},
        {{"u.dbf", "/ignorequotes", "/sort:NAME", "/filter:NAME=\"M", "/count"}, "0\n"},
    };
    for (const auto& c : cases) {
        // The program is called directly here, since run() would put t.dbf in front of these
        // lists, which name their own tables. With quotes active, the opening quote is dropped and
        // M finds MAPLE; with IGNOREQUOTES it belongs to the text, and no name starts with it.
        RunResult r = run_quiltab(c.args, dir_.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out) << c.args.size() << " " << c.args[1];
    }
}

}  // namespace

namespace {

// Numbers are read from the stored bytes where that gives what rendering
// and reading back would: the texts and the values must agree exactly.
TEST(CondNumbers, StoredFormMatchesRendering) {
    // Each stored text fills its field's full width and may be damaged, such as two decimal points
    // or an inner blank. 9007199254740993 is 2^53 + 1, which a double can't hold exactly, so both
    // ways must round alike. The binary values pass an explicit length, because their zero bytes
    // would otherwise end the string early.
    struct {
        char type;
        int length, decimals;
        std::vector<std::string> stored;
    } fields[] = {
        {'N', 8, 2, {"  150.00", "   -0.00", "    0.50", "   -.50", "0012.25 ", "  12.345", "  1.2.3 ", "       ",
                     "   12.5 ", " +12.50 ", "99999.99", "-9999.99", "   1e2  ", "   12.  ", "  0.1000", "    0.35", "    0.69"}},
        {'N', 5, 0, {"  123", "   -0", "00007", "  1.5", "    9", "-   1", "  nan"}},
        {'N', 2, 1, {".5", "0.", "-5", " 5", ".0"}},
        {'N', 3, 2, {".25", "-.2", "1.2"}},
        {'F', 20, 10, {"    0.1000000000", "  123456.1234567890", "        1.1234567891", "-12345.1234567890", "        0.1000000002"}},
        {'N', 20, 0, {"    9007199254740993", "     123456789012345", "    1234567890123456"}},
        {'I', 4, 0, {std::string("\xff\xff\xff\x7f", 4), std::string("\x00\x00\x00\x80", 4)}},
    };
    for (const auto& f : fields) {
        DbfBuilder b;
        b.field("V", f.type, f.length, f.decimals);
        // The bytes go in as they stand, so left-aligned and malformed numbers reach the table
        // unchanged.
        for (const std::string& s : f.stored) b.raw_record(s);
        TempDir dir;
        write_file(dir / "n.dbf", b.bytes());
        Table* t = table_open((dir / "n.dbf").c_str(), 1);
        ASSERT_NE(t, nullptr);
        std::string bytes = b.bytes(), expanded;
        for (size_t r = 0; r < f.stored.size(); ++r) {
            std::memcpy(t->record_buffer.data(), bytes.data() + b.header_length() + r * b.record_length(),
                        b.record_length());
            std::string rendered = field_get_text(t, 0);
            std::string trace = "stored [";
            trace.append(f.stored[r]).append("] renders [").append(rendered).append("]");
            SCOPED_TRACE(trace);
            cond_expand_fields(t, "V", expanded);
            // A rendering without any digit, such as that of a blank field, gets a "0" appended
            // when expanded, so that it can be read as a number.
            bool digit = rendered.find_first_of("0123456789") != std::string::npos;
            EXPECT_EQ(expanded, digit ? rendered : rendered + "0");
            int ok;
            double slow = expr_evaluate(rendered.c_str(), &ok), fast;
            // The direct reading may decline a field by returning false, and then there is nothing
            // to compare. Once it gives a number, evaluating the rendered text must have succeeded
            // too.
            if (cond_lone_field_number(t, 0, &fast)) {
                EXPECT_EQ(ok, 1);
                // Equal bits would also accept matching NaNs, which "==" never does, while "=="
                // lets 0 and -0 agree although their bits differ.
                EXPECT_EQ(std::memcmp(&fast, &slow, sizeof fast) == 0 || fast == slow, true) << fast << " " << slow;
            }
        }
        table_free(t);
    }
}

}  // namespace

namespace {

// Numeric comparisons and assignment values are evaluated through a program
// compiled once where their field references are numbers. Random texts over
// random records, damaged numbers among them, must give what expanding the
// fields and evaluating the text gives.
class CondCompiled : public ::testing::Test {
protected:
    void SetUp() override {
        DbfBuilder b(0x30);
        b.trailing_header_bytes(263);
        // random_record() writes these fields by position, so their order and widths must match
        // it: 1+10+5+3+20+19+4+8+8+6+8 = 92 bytes with the deletion mark. A change here needs the
        // same change there.
        b.field("AMOUNT", 'N', 10, 2).field("QTY", 'N', 5).field("TIGHT", 'N', 3, 2).field("FINE", 'F', 20, 15);
        b.field("BIG", 'N', 19).field("COUNT", 'I', 4).field("CASH", 'Y', 8).field("DBL", 'B', 8);
        b.field("NAME", 'C', 6).field("WHEN", 'D', 8);
        // One blank record is enough, because the tests overwrite the record buffer in memory and
        // don't write to the file. The builder's length includes the deletion mark, hence the 1
        // taken off.
        b.raw_record(std::string(static_cast<size_t>(b.record_length() - 1), ' '));
        write_file(dir_ / "t.dbf", b.bytes());
        t_ = table_open((dir_ / "t.dbf").c_str(), 1);
        ASSERT_NE(t_, nullptr);
    }
    void TearDown() override { table_free(t_); }

    std::string number_text(int length, int decimals) {
        auto pick = [&](int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); };
        char text[64];
        // The first draw gives a whole number from -1000000 to 1000000, and the division by 1 up
        // to 1000000 spreads it over different sizes and numbers of decimals.
        double v = (static_cast<double>(rng_() % 2000001) - 1000000.0) / std::pow(10.0, pick(7));
        switch (pick(9)) {
            case 0: std::snprintf(text, sizeof text, "%-*.*f", length, decimals, v); break;   // left-aligned
            case 1: std::snprintf(text, sizeof text, "%0*.*f", length, decimals, v); break;   // leading zeros
            case 2: return std::string(static_cast<size_t>(length), ' ');                     // blank
            case 3: std::snprintf(text, sizeof text, "%*.*f", length, decimals, -0.0); break;
            case 4: {
                std::string r;
                // The 18 characters are those that occur in numbers plus "*" and "x", so most
                // results are malformed but some still read as numbers.
                for (int i = 0; i < length; ++i) r += " -0123456789.eE+*x"[pick(18)];
                return r;
            }
            default: std::snprintf(text, sizeof text, "%*.*f", length, decimals, v); break;  // as stored
        }
        std::string r(text);
        // The width given to snprintf is only a minimum. In a field of 10 with 2 decimals,
        // -1000000.00 needs 11 characters and is cut to "-1000000.0".
        r.resize(static_cast<size_t>(length), ' ');  // too wide: cut, a damaged number
        return r;
    }
    std::string binary(int bytes, bool small) {
        std::string r;
        // With small set, only the first two bytes are fully random and each later one is 0x00 or
        // 0xFF, which makes values near zero more frequent. The later bytes are drawn one by one,
        // so mixed patterns occur too.
        for (int i = 0; i < bytes; ++i) r += static_cast<char>(small && i > 1 ? (rng_() % 2 ? '\0' : '\xff') : rng_());
        return r;
    }
    void random_record() {
        std::string r = " ";
        r += number_text(10, 2);
        r += number_text(5, 0);
        r += number_text(3, 2);
        r += number_text(20, 15);
        r += rng_() % 2 ? number_text(19, 0) : std::string("  123456789012345678").substr(1);
        r += binary(4, rng_() % 4 != 0);
        r += binary(8, rng_() % 4 != 0);
        // Eighths are exact in binary, so these doubles, from -1250 to 1250, carry no rounding of
        // their own. One record in four or so gets eight random bytes for this field, which can
        // form extreme values or a NaN.
        double d = (static_cast<double>(rng_() % 20001) - 10000.0) / 8;
        std::string dbl(8, '\0');
        std::memcpy(dbl.data(), &d, 8);
        r += rng_() % 4 ? dbl : binary(8, false);
        // NAME is a character field, yet an expression may use it, so its texts include ones that
        // read as numbers, one in parentheses, a blank one and one that is no number. Each has
        // exactly 6 characters to keep the next field in place.
        const char* names[] = {"12    ", "-5    ", "(1)   ", "1E2   ", "      ", "ABC   "};
        r += names[rng_() % 6];
        r += rng_() % 2 ? "20240229" : "        ";
        std::memcpy(t_->record_buffer.data(), r.data(), r.size());
    }
    // An arithmetic text over the fields; with `power` it may hold "^"
    // (which in a condition is a comparison character, so only right sides).
    std::string arithmetic(int depth, bool power) {
        auto pick = [&](int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); };
        static const char* const WORDS[] = {"AMOUNT", "qty", "TIGHT", "FINE", "BIG", "COUNT", "CASH", "DBL",
                                            "AMOUNT", "QTY", "NAME", "WHEN", "AMOUNTX"};
        static const char* const NUMBERS[] = {"2", "100", ".5", "1.1", "0", "1E2", "'5'", "\"-3\""};
        static const char* const FUNCTIONS[] = {"ABS", "ROUND", "TRUNC", "SQRT", "LOG", "POW10", "SQR"};
        std::string blank = pick(4) == 0 ? " " : "";
        // Beyond depth 3 only the first two cases can be drawn, a word or a number, and neither
        // recurses; this is what ends the recursion. Up to there, two draws in seven fall to the
        // default case, an operator with two operands.
        switch (depth > 3 ? pick(2) : pick(7)) {
            case 0: return blank + WORDS[pick(13)] + blank;
            case 1: return blank + NUMBERS[pick(8)];
            case 2: return "(" + arithmetic(depth + 1, power) + ")";
            case 3: return std::string(FUNCTIONS[pick(7)]) + "(" + arithmetic(depth + 1, power) + ")";
            case 4: return "-" + arithmetic(depth + 1, power);
            default: {
                const char* ops = power ? "+-*/^" : "+-*/";
                return arithmetic(depth + 1, power) + ops[pick(power ? 5 : 4)] + arithmetic(depth + 1, power);
            }
        }
    }
    // The comparison as expansion and evaluation decide it; -1 for a
    // comparison of texts (not compiled, not compared here).
    int reference(const std::string& left, CondOperator op, const std::string& right) {
        std::string l, r;
        bool numeric = cond_expand_fields(t_, left, l).numeric;
        // The call stands before "||" on purpose: with numeric first, a numeric left side would
        // skip the call and leave r empty.
        numeric = cond_expand_fields(t_, right, r).numeric || numeric;
        if (!numeric) return -1;
        cond_strip_parens(l);
        cond_strip_parens(r);
        int okl, okr;
        double a = expr_evaluate_n(l.data(), l.size(), &okl), b = expr_evaluate_n(r.data(), r.size(), &okr);
        // If either side fails to evaluate, the result is 0 whatever the operator, so even "<>"
        // doesn't hold then.
        return okl && okr && cond_compare_numbers(op, a, b);
    }
    static bool balanced(const std::string& s) {
        long d = 0;
        for (char c : s) d += c == '(' ? 1 : c == ')' ? -1 : 0;
        return d == 0;
    }

    // The fixed seed makes a failure repeatable. Each test has its own fixture and therefore
    // starts from the beginning of the same sequence.
    std::mt19937 rng_{1717};
    TempDir dir_;
    Table* t_ = nullptr;
};

TEST_F(CondCompiled, ComparisonsGiveWhatExpansionAndEvaluationGive) {
    const CondOperatorText ops[] = {{">", OP_GREATER}, {"<", OP_LESS},        {"=", OP_EQUAL},
                                    {">=", OP_GREATER_EQUAL}, {"<>", OP_NOT_EQUAL}, {"~<", OP_TILDE_LESS}};
    int compiled = 0, compared = 0;
    for (int n = 0; n < 1500; ++n) {
        // One to three comparisons joined by "&" and "|".
        int terms = 1 + static_cast<int>(rng_() % 3);
        std::string condition, truth;
        std::vector<std::string> lefts, rights;
        std::vector<CondOperator> term_ops;
        for (int i = 0; i < terms; ++i) {
            const CondOperatorText& op = ops[rng_() % 6];
            std::string left = arithmetic(1, false), right = arithmetic(1, true);
            if (i > 0) condition += rng_() % 2 ? "&" : "|";
            // A comparison in its own parentheses: the operands lose them.
            condition += rng_() % 3 ? left + op.text + right : "(" + left + op.text + right + ")";
            lefts.push_back(left);
            rights.push_back(right);
            term_ops.push_back(op.op);
        }
        // This call's result is ignored; it is made so that condition_work holds this condition
        // before its comparisons are counted below.
        cond_test_record(t_, condition.c_str());
        const auto* w = static_cast<const ConditionWork*>(t_->condition_work.get());
        for (const CondComparison& c : w->comparisons) compiled += c.left.compiled + c.right.compiled;
        for (int r = 0; r < 12; ++r) {
            random_record();
            int passed = cond_test_record(t_, condition.c_str());
            bool all_balanced = true, all_numeric = true;
            std::string digits;
            for (int i = 0; i < terms; ++i) {
                all_balanced = all_balanced && balanced(lefts[i] + rights[i]);
                int d = reference(lefts[i], term_ops[i], rights[i]);
                all_numeric = all_numeric && d >= 0;
                // A comparison of texts returns -1 and is entered as '0' merely to keep one digit
                // per term; all_numeric then makes the record be skipped.
                digits += d > 0 ? '1' : '0';
            }
            if (!balanced(condition)) {
                EXPECT_EQ(passed, 0) << condition;
                continue;
            }
            if (!all_balanced || !all_numeric) continue;
            // The truth expression of the reference digits, connectives as in the condition.
            std::string expression;
            size_t term = 0;
            // Connectives occur only between terms, because arithmetic() produces neither "&" nor
            // "|". Each one found therefore closes a term: digits 101 with "&" and "|" give
            // "1*0+1", the last digit being added after the loop.
            for (char ch : condition)
                if (ch == '&' || ch == '|') expression += std::string(1, digits[term++]) + (ch == '&' ? "*" : "+");
            expression += digits[term];
            int ok;
            double v = expr_evaluate(expression.c_str(), &ok);
            // A record passes from an absolute value of 1 upwards, not just at 1, since terms
            // joined by "|" add up: two true ones give 2.
            int expected = ok && !(std::fabs(v) < 1.0);
            EXPECT_EQ(passed, expected) << condition << " truth " << expression;
            ++compared;
        }
    }
    // Cases that can't be compared are skipped silently, so without these lower limits the test
    // would also succeed if nothing had been compiled or compared.
    EXPECT_GT(compiled, 500);
    EXPECT_GT(compared, 3000);
}

TEST_F(CondCompiled, AssignmentValuesGiveWhatExpansionAndEvaluationGive) {
    int served = 0;
    std::string scratch, expanded;
    for (int n = 0; n < 1500; ++n) {
        std::string value = arithmetic(0, true);
        CondText text;
        // The text is prepared once and then used for 12 different records, so a value remembered
        // from an earlier record would show up as a difference.
        cond_prepare_text(t_, value, text);
        for (int r = 0; r < 12; ++r) {
            random_record();
            double fast;
            int fast_ok;
            // A false result means that the text isn't served by the compiled way, which is
            // allowed; it is then left out of the count checked at the end.
            if (!cond_evaluate_prepared(t_, text, scratch, &fast, &fast_ok)) continue;
            ++served;
            cond_expand_prepared(t_, text, expanded);
            int ok;
            double slow = expr_evaluate_n(expanded.data(), expanded.size(), &ok);
            EXPECT_EQ(fast_ok, ok) << value << " as " << expanded;
            if (ok && fast_ok) {
                // The bits must match, so 0 and -0 count as different here. Two NaNs are accepted
                // with any bits, because their contents may depend on how they arose.
                EXPECT_TRUE((std::isnan(fast) && std::isnan(slow)) || std::memcmp(&fast, &slow, sizeof fast) == 0)
                    << value << " as " << expanded << ": " << fast << " " << slow;
            }
        }
    }
    EXPECT_GT(served, 5000);
}

}  // namespace

// A filter over a large table tests its records in blocks on several
// threads; the view it leaves is the one the ordinary pass gives. The
// ordinary pass is forced by a computed column made first (computed columns
// keep their state in the table, so such a table is tested on one thread).
TEST(FilterThreads, SameViewAsOneRecordAtATime) {
    TempDir d;
    DbfBuilder b;
    b.field("ID", 'N', 7).field("NAME", 'C', 12).field("AMOUNT", 'N', 9, 2).field("BORN", 'D', 8).field("OK", 'L', 1);
    const char* names[] = {"Ada", "ada", "Grace", "  Alan", "Zoë", "", "O'Neil", "x\"y"};
    const char* amounts[] = {"   12.50", "  -3.00", "", "    0.00", "abc", " 1e3", "  100.5 ", "99999.99"};
    const char* dates[] = {"20240229", "19991231", "        ", "20231301", "00000000", "2024-1-1"};
    std::mt19937 random(7);
    const int n = 210000;
    for (int i = 0; i < n; ++i) {
        // One random number supplies all the choices for a record, each from its own shifted bits.
        // Names and amounts use three bits each, and about one record in 17 is marked as deleted.
        const unsigned x = random();
        b.record({std::to_string(i), names[x % 8], amounts[(x >> 3) % 8], dates[(x >> 6) % 6], (x >> 9) % 3 ? "T" : "F"},
                 (x >> 11) % 17 == 0 ? '*' : ' ');
    }
    write_file(d / "t.dbf", b.bytes());
    const std::vector<std::vector<std::string>> cases = {
        {"/filter:AMOUNT>10"},
        {"/filter:AMOUNT*2+1<=25"},
        {"/filter:NAME=Ada"},
        {"/case", "/filter:NAME=ada"},
        {"/filter:TRIM(NAME)==Alan|OK=F"},
        {"/filter:BORN>=20000101&(AMOUNT<0|NAME=Z)"},
        {"/deleted-", "/filter:ID>100000"},
        {"/deleted-", "/clear", "/filter:AMOUNT>10"},
        {"/filter:LEFT(NAME,1)=\"x"},
        {"/filter:AMOUNT<>0&BORN<20240101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.back());
        std::vector<std::string> fast{"t.dbf"}, slow{"t.dbf", "/out:x.txt", "/sql=SELECT ID+0 AS K FROM t", "/out"};
        // The case's parameters come after the statement in the slow list, so the computed column
        // already exists when the filter runs. Placed before it, the filter would run without that
        // column.
        fast.insert(fast.end(), c.begin(), c.end());
        slow.insert(slow.end(), c.begin(), c.end());
        // Both runs end with the count and the list of IDs, so the comparison covers which records
        // were selected and their order, not just how many.
        for (auto* args : {&fast, &slow}) {
            args->push_back("/count");
            args->push_back("/s:ID");
        }
        RunResult a = run_quiltab(fast, d.path()), s = run_quiltab(slow, d.path());
        EXPECT_EQ(a.status, 0);
        ASSERT_EQ(s.out.substr(0, 2), "1\n");  // the statement's column count
        // Only the slow run prints the statement's line, so it has to be removed before the
        // outputs can be compared.
        s.out.erase(0, 2);
        ASSERT_EQ(a.out.size(), s.out.size());
        // A plain truth check keeps a failure readable: EXPECT_EQ would print both texts, which
        // can run to many thousands of lines.
        EXPECT_TRUE(a.out == s.out);
        // A view that came out empty in both runs would also compare equal; the count alone takes
        // only a few characters, so more than 20 shows that records were listed.
        EXPECT_GT(a.out.size(), 20u);
    }
}
