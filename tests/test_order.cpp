// ORDER: key lists, the key of every field type, CASE and DESC, the view
// that every later command reads through the order, and a large random
// table against a plain reference sort of the same keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "commands/sort.h"
#include "expr/sql.h"
#include "support/dbf_builder.h"
#include "support/run.h"
#include "table/io.h"
#include "view/order.h"
#include "table/record.h"
#include "table/table.h"
#include "text/codepage.h"
#include "view/view.h"

namespace {

std::string i32(int32_t v) { return le32(static_cast<uint32_t>(v)); }

// NAME C(6), AMT N(6,2), WHEN D, STAMP T(14), CNT I, FLAG L; six records.
DbfBuilder mixed() {
    DbfBuilder b;
    // The widths add up to 6 + 6 + 8 + 14 + 4 + 1 = 39 bytes, and each raw record built below has
    // to supply exactly these bytes in this order.
    b.field("NAME", 'C', 6).field("AMT", 'N', 6, 2).field("WHEN", 'D', 8).field("STAMP", 'T', 14);
    b.field("CNT", 'I', 4).field("FLAG", 'L', 1);
    const char* rows[][4] = {
        {"b", "  5.00", "20200101", "20200101120000"}, {"A", " -3.00", "        ", "20191231235959"},
        {"a", "-12.00", "19991231", "              "}, {"B", "  0.00", "20000229", "20000229000000"},
        {"b", " -3.00", "20010230", "20000229000001"}, {"c", "  0.50", "18991231", "18991231101010"},
    };
    // Both ends of the 32-bit range are present, so a comparison by subtraction would overflow.
    // The smallest value is written as a difference because 2147483648 does not fit an int
    // literal.
    const int32_t counts[] = {5, -3, -12, 0, -2147483647 - 1, 2147483647};
    const char flags[] = "TF?TFY";
    for (int i = 0; i < 6; ++i) {
        // Just the name needs padding, "b" becoming "b" and five blanks; the other texts in the
        // table already have their full field width.
        std::string r = std::string(rows[i][0]).append(6 - std::strlen(rows[i][0]), ' ');
        r += rows[i][1];
        r += rows[i][2];
        r += rows[i][3];
        r += i32(counts[i]);
        r += flags[i];
        b.raw_record(r);
    }
    return b;
}

struct OrderCase {
    const char* what;
    std::vector<std::string> params;
    const char* out;
};

TEST(Order, CasesOfTheKeyList) {
    // Records by position are 0 b, 1 A, 2 a, 3 B, 4 b, 5 c. With CASE the names tie as A a and b B
    // b, so the order is 1 2 0 3 4 5, and DESC gives exactly 5 4 3 0 2 1. The date 20010230 does
    // not exist and therefore ties with the blank one.
    const OrderCase cases[] = {
        {"names in byte order", {"/o:NAME", "/s:NAME"}, "A     \nB     \na     \nb     \nb     \nc     \n"},
        {"CASE folds, equal names keep record order",
         {"/case", "/order:name", "/s:NAME;AMT"},
         "A     | -3.00\na     |-12.00\nb     |  5.00\nB     |  0.00\nb     | -3.00\nc     |  0.50\n"},
        {"DESC reverses ties too",
         {"/desc", "/case", "/o:NAME", "/s:NAME;AMT"},
         "c     |  0.50\nb     | -3.00\nB     |  0.00\nb     |  5.00\na     |-12.00\nA     | -3.00\n"},
        {"negative numbers first", {"/o:AMT", "/s:AMT"}, "-12.00\n -3.00\n -3.00\n  0.00\n  0.50\n  5.00\n"},
        {"integers as numbers", {"/o:CNT", "/s:CNT"},
         "-2147483648\n       -12\n        -3\n         0\n         5\n2147483647\n"},
        {"blank and invalid dates first, whatever the date mode",
         {"/date:dmy", "/o:WHEN", "/s:WHEN;NAME"},
         "          |A     \n          |b     \n31.12.1899|c     \n31.12.1999|a     \n29.02.2000|B     \n01.01.2020|b     \n"},
        {"date-times in stored form", {"/date:mdy", "/o:STAMP", "/s:NAME"}, "a     \nc     \nB     \nb     \nA     \nb     \n"},
        {"two keys", {"/o:AMT;NAME", "/s:AMT;NAME"},
         "-12.00|a     \n -3.00|A     \n -3.00|b     \n  0.00|B     \n  0.50|c     \n  5.00|b     \n"},
        {"logical as its letter", {"/o:FLAG;AMT", "/s:FLAG;NAME"}, "?|a     \nF|A     \nF|b     \nT|B     \nT|b     \nY|c     \n"},
        {"an unknown name ends the list", {"/o:NAME,XYZ,AMT", "/s:NAME;AMT"},
         "A     | -3.00\nB     |  0.00\na     |-12.00\nb     |  5.00\nb     | -3.00\nc     |  0.50\n"},
        {"an unknown first name keeps the earlier order",
         {"/o:AMT", "/o:XYZ;NAME", "/s:AMT"}, "Invalid field[s]...\n-12.00\n -3.00\n -3.00\n  0.00\n  0.50\n  5.00\n"},
        {"no key text", {"/o:", "/s:NAME"}, "Field[s] required for order...\nb     \nA     \na     \nB     \nb     \nc     \n"},
        {"ORDER after FILTER orders the selection", {"/f:AMT<1", "/o:NAME", "/s:NAME"}, "A     \nB     \na     \nb     \nc     \n"},
        {"FILTER after ORDER drops it", {"/o:NAME", "/f:AMT<1", "/s:NAME"}, "A     \na     \nB     \nb     \nc     \n"},
        {"CLEAR drops it", {"/o:NAME", "/clear", "/s:NAME"}, "b     \nA     \na     \nB     \nb     \nc     \n"},
        {"a later CASE does not reorder", {"/o:NAME", "/case", "/s:NAME"}, "A     \nB     \na     \nb     \nb     \nc     \n"},
        {"RANGE positions are order positions", {"/o:AMT", "/range:1;6", "/s:AMT"}, "-12.00\n  5.00\n"},
        {"trace lines", {"/verbose", "/o:NAME", "/o:"},
         "Processing of parameter [/o:NAME]\nEnter Order\nLeave Order\n"
         "Processing of parameter [/o:]\nEnter Order\nField[s] required for order...\nLeave Order\n"},
    };
    for (const OrderCase& c : cases) {
        TempDir d;
        write_file(d / "t.dbf", mixed().bytes());
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), c.params.begin(), c.params.end());
        RunResult r = run_quiltab(args, d.path());
        // Some cases print a message on purpose, so the expected status is worked out from the
        // output instead of being fixed at 0.
        EXPECT_EQ(r.status, status_of_messages(r.out)) << c.what;
        // The trace starts with the INI path, which depends on the build.
        std::string out = r.out;
        size_t at = out.find("Processing of parameter");
        // Without VERBOSE there is no such line, and the output is compared from its first byte.
        if (at != std::string::npos) out = out.substr(at);
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// Under TRIM:LEFT and TRIM:ALL the keys lose their leading blanks, as the
// values printed do; otherwise the blanks sort first.
TEST(Order, KeysAreTrimmedAsTheValues) {
    DbfBuilder b;
    b.field("NAME", 'C', 7);
    // A blank sorts below the letters, so untrimmed "  zeta" comes before " alpha": the first
    // bytes tie and the second is a blank against an a.
    for (const char* name : {"  zeta", "beta", " alpha", "gamma"}) b.record({name});
    const OrderCase cases[] = {
        {"no trim", {"/o:NAME", "/s:NAME"}, "  zeta \n alpha \nbeta   \ngamma  \n"},
        {"right trim", {"/trim:right", "/o:NAME", "/s:NAME"}, "  zeta\n alpha\nbeta\ngamma\n"},
        {"left trim", {"/trim:left", "/o:NAME", "/s:NAME"}, "alpha \nbeta   \ngamma  \nzeta \n"},
        {"both", {"/trim:all", "/o:NAME", "/s:NAME"}, "alpha\nbeta\ngamma\nzeta\n"},
    };
    for (const OrderCase& c : cases) {
        TempDir d;
        write_file(d / "t.dbf", b.bytes());
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), c.params.begin(), c.params.end());
        RunResult r = run_quiltab(args, d.path());
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

// Commands that address records by view position follow the order; those
// that would cut or compact a reordered view refuse.
TEST(Order, EditsFollowTheOrder) {
    TempDir d;
    const std::string bytes = mixed().bytes();
    write_file(d / "t.dbf", bytes);
    // Ordered by AMT, the view holds records 2 1 4 3 5 0, so positions 1 and 6 are the amounts -12
    // and 5, and position 2 is A with -3. The appended record is last in the listing even though
    // its amount would place it second or third.
    RunResult r = run_quiltab({"t.dbf", "/o:AMT", "/delete:1;6", "/field:NAME=z", "/range:2", "/update",
                               "/append", "/zap", "/trunc:2", "/pack", "/range:all", "/del", "/s:NAME;AMT"},
                              d.path());
    EXPECT_EQ(r.status, 0);
    // -12 and 5 deleted; position 2 (-3.00 A) renamed; the appended copy of
    // record_buffer (the last record written) comes last.
    EXPECT_EQ(r.out,
              "*|a     |-12.00\n |z     | -3.00\n |b     | -3.00\n |B     |  0.00\n |c     |  0.50\n*|b     |  5.00\n"
              " |z     | -3.00\n");
    std::string file = read_file(d / "t.dbf");
    // One record longer means that APPEND took effect while ZAP, TRUNC and PACK left the records
    // in place.
    EXPECT_EQ(file.size(), bytes.size() + static_cast<size_t>(mixed().record_length()));
}

// A key part that holds zero bytes is compared to its end; equal keys keep
// view order even then.
TEST(Order, ZeroBytesInsideKeys) {
    TempDir d;
    DbfBuilder b;
    b.field("RAW", 'C', 4).field("N", 'N', 2);
    // The length is passed explicitly because a string built from the bare literal would end at
    // its first zero byte. Compared as C strings the four values would be equal, all reading "A".
    b.raw_record(std::string("A\0B\0", 4) + " 0");
    b.raw_record(std::string("A\0A\0", 4) + " 1");
    b.raw_record(std::string("A\0B\0", 4) + " 2");
    b.raw_record(std::string("A\0A\x01", 4) + " 3");
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(order_set(t, "RAW"), 1);
    EXPECT_EQ(view_of(t).order, (std::vector<uint32_t>{1, 3, 0, 2}));
    // The direction is applied when the order is built, so the key is set again. Reversal includes
    // the tie, which turns 0 2 into 2 0.
    t->settings.descending = 1;
    ASSERT_EQ(order_set(t, "RAW"), 1);
    EXPECT_EQ(view_of(t).order, (std::vector<uint32_t>{2, 0, 3, 1}));
    table_free(t);
}


// CASE folds through the table's upper-case lists when they are given,
// and past zero bytes inside a key.
TEST(Order, CaseFoldingThroughTheLists) {
    TempDir d;
    DbfBuilder b;
    b.field("K", 'C', 2);
    // The literals are split because a hex escape takes in all hex digits that follow, and b, c
    // and a are hex digits.
    for (const char* k : {"\xC4" "b", "\xE4" "c", "\xC4" "a"}) b.record({k});
    b.raw_record(std::string("\0a", 2));
    b.raw_record(std::string("\0B", 2));
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    t->settings.case_insensitive = 1;
    ASSERT_EQ(order_set(t, "K"), 1);
    // Records 3 and 4 fold to zero byte plus A and zero byte plus B. If folding stopped at the
    // zero byte, a (0x61) would sort after B (0x42) and the two would change places.
    EXPECT_EQ(view_of(t).order, (std::vector<uint32_t>{3, 4, 1, 2, 0}));  // built-in: 0xE4 folds to 0x94
    // With 0xE4 paired to 0xC4, record 1 becomes 0xC4 C and moves behind 0xC4 A and 0xC4 B. The
    // order has to be set again to pick up the lists.
    codepage_install_lists(t, std::nullopt, std::nullopt, std::string("\xE4"), std::string("\xC4"));
    ASSERT_EQ(order_set(t, "K"), 1);
    EXPECT_EQ(view_of(t).order, (std::vector<uint32_t>{3, 4, 2, 0, 1}));
    table_free(t);
}

// A number wider than its field (stored text of a damaged table) still
// orders as a number; a key over the key buffer is refused.
TEST(Order, WideNumbersAndLongKeys) {
    TempDir d;
    DbfBuilder b;
    // The stored "12345" has no decimal point, so with two decimals it prints as 12345.00, eight
    // characters from a field of five. Two BIG parts make a key of 80000 bytes.
    b.field("N", 'N', 5, 2).field("BIG", 'C', 40000);
    for (const char* v : {"12345", "99.00", "-9999", " 1.00"}) b.record({v, "x"});
    write_file(d / "t.dbf", b.bytes());
    // Just one of the four ORDER commands fails, the one naming BIG twice. In the last one BIG is
    // equal in all records, so N decides the order.
    RunResult r = run_quiltab({"t.dbf", "/o:N", "/s:N", "/o:BIG;BIG", "/o:BIG", "/clear", "/o:BIG,N", "/s:N"}, d.path());
    EXPECT_EQ(r.out, "-9999.00\n 1.00\n99.00\n12345.00\nSort key too long...\n-9999.00\n 1.00\n99.00\n12345.00\n");
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    // Starting from the success value shows that a refusal really writes its reason.
    OrderFailure why = ORDER_DONE;
    EXPECT_EQ(order_set(t, "BIG BIG", &why), 0);
    EXPECT_EQ(why, ORDER_KEY_TOO_LONG);
    EXPECT_FALSE(view_of(t).has_order);
    table_free(t);
}

TEST(Order, KeyListParsing) {
    TempDir d;
    DbfBuilder b;
    for (int i = 0; i < 22; ++i) b.field(std::string("F").append(std::to_string(i)), 'C', 1);
    b.record(std::vector<std::string>(22, "x"));
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    int keys[MAX_SORT_KEYS];
    int count = -1;
    // Blanks, commas, semicolons, tabs and line ends separate names, empty entries are skipped and
    // f3 matches F3. The unknown name ends the list, so F2 is not taken, yet the result is still 0
    // because keys were found before it.
    EXPECT_EQ(sort_keys_parse(t, " ;f3,,\tF1\r\nF7;nope;F2", &count, keys), 0);
    EXPECT_EQ(std::vector<int>(keys, keys + count), (std::vector<int>{3, 1, 7}));
    std::string all;
    for (int i = 0; i < 22; ++i) all.append("F").append(std::to_string(i)).append(";");
    EXPECT_EQ(sort_keys_parse(t, all.c_str(), &count, keys), 0);
    // Names beyond the limit are dropped without an error; a caller cannot tell from the result
    // that the list was cut.
    EXPECT_EQ(count, MAX_SORT_KEYS);
    EXPECT_EQ(keys[19], 19);
    // An unknown name in first place leaves no key, which counts as failure. A list of separators
    // alone fails too.
    EXPECT_NE(sort_keys_parse(t, "nope;F1", &count, keys), 0);
    EXPECT_EQ(count, 0);
    EXPECT_NE(sort_keys_parse(t, " ;, ", &count, keys), 0);
    table_free(t);
}

// The comparison table gets the same order; a key it lacks is reported.
TEST(Order, ComparisonTableFollows) {
    TempDir d;
    write_file(d / "a.dbf", mixed().bytes());
    DbfBuilder other;
    other.field("NAME", 'C', 3);
    for (const char* n : {"z", "x", "y"}) other.record({n});
    write_file(d / "b.dbf", other.bytes());
    Table* a = table_open((d / "a.dbf").c_str(), 1);
    Table* b = table_open((d / "b.dbf").c_str(), 1);
    ASSERT_TRUE(a && b);
    Session s;
    s.table = a;
    s.compare_table = b;
    testing::internal::CaptureStdout();
    // NAME exists in both tables and orders both. AMT exists just in the first, so it reorders
    // that one, prints one message and leaves the second in its NAME order x y z.
    cmd_order(s, "NAME");
    cmd_order(s, "AMT");
    std::string out = testing::internal::GetCapturedStdout();
    // The tables are freed below while the session is still alive, so it must not keep pointers to
    // them.
    s.compare_table = nullptr;
    s.table = nullptr;
    EXPECT_EQ(out, "Invalid field[s]...\n");
    EXPECT_EQ(view_of(b).order, (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(view_of(a).order, (std::vector<uint32_t>{2, 1, 4, 3, 5, 0}));
    table_free(a);
    table_free(b);
}

// Computed SQL columns are keys by their alias: numeric ones as numbers,
// texts as they are (a shorter text before a longer one it begins).
TEST(Order, ComputedColumnsAsKeys) {
    TempDir d;
    write_file(d / "t.dbf", mixed().bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(sql_columns_create(t), nullptr);
    // Computed columns get numbers from field_count upwards, behind the stored fields. NEG is -5,
    // 3, 12, 0, 3, -0.5 by record, hence the order 0 5 3 1 4 2.
    ASSERT_GE(sql_add_computed(t, "NEG", "AMT*-1"), t->field_count);
    ASSERT_GE(sql_add_computed(t, "N", "TRIM(NAME)"), t->field_count);
    ASSERT_EQ(order_set(t, "neg"), 1);
    EXPECT_EQ(view_of(t).order, (std::vector<uint32_t>{0, 5, 3, 1, 4, 2}));
    ASSERT_EQ(order_set(t, "N;NEG"), 1);
    EXPECT_EQ(view_of(t).order, (std::vector<uint32_t>{1, 3, 2, 0, 4, 5}));
    // A stored field after an unknown name is not used either, so a single key remains.
    ASSERT_EQ(order_set(t, "N;XYZ;NAME"), 1);
    EXPECT_EQ(view_of(t).order_key_count, 1);
    table_free(t);
}

// A pass over an ordered view costs a few reads of the file, not one per
// record: the table is read whole once.
TEST(Order, APassThroughTheOrderReadsTheFileOnce) {
    std::mt19937 rng(3);
    DbfBuilder b;
    b.field("K", 'C', 8).field("PAD", 'C', 40);
    const int n = 30000;
    for (int i = 0; i < n; ++i) b.record({std::to_string(rng()), "x"});
    TempDir d;
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(order_set(t, "K"), 1);
    // Counting starts after the order has been built, so the limit below covers the pass over the
    // view alone.
    io_fault_arm(-1, 0);  // count the calls only
    bool all = true;
    // The read stands on the left of the && so that it still happens after an earlier failure;
    // otherwise the call count would be too low.
    for (uint32_t p = 0; p < static_cast<uint32_t>(n); ++p) all = view_read(t, p) && all;
    const long calls = io_fault_calls;
    io_fault_clear();
    EXPECT_TRUE(all);
    EXPECT_LE(calls, 16);  // one read per record would be 30000
    table_free(t);
}

// The key built and compared the plain way, one text per record:
// the texts, the numeric mapping, folding, "%10d" of the position, strcmp.
std::string reference_key(const std::string& name, const std::string& amount, int position, bool fold) {
    std::string k = name;
    std::string a = amount;
    // In a negative amount a digit becomes 0x3A minus its code, so 9 gives 0x01 and 0 gives 0x0A,
    // and larger magnitudes sort lower. For "-12.00" against " -3.00" the second bytes are 0x09
    // and 0x0A, which puts -12 first. The mapped first byte is below a blank, so negatives precede
    // the rest.
    if (a.find('-') != std::string::npos)
        for (char& c : a) c = c == ' ' || c == '-' ? '\x0a' : c == '.' ? '.' : static_cast<char>(0x3A - c);
    k += a;
    if (fold)
        for (char& c : k)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    char pos[16];
    // The position has a fixed width, padded with blanks, so 9 sorts before 10. It makes each key
    // unique, which gives std::sort, not a stable sort, one possible result.
    std::snprintf(pos, sizeof pos, "%10d", position);
    return k + pos;
}

TEST(Order, LargeRandomTableAgreesWithAReferenceSort) {
    std::mt19937 rng(20240601);
    const int n = 30000;
    DbfBuilder b;
    b.field("NAME", 'C', 5).field("AMT", 'N', 7, 2).field("X", 'C', 2);
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::string> xs;
    const char letters[] = "aAbBcC";
    for (int i = 0; i < n; ++i) {
        std::string name;
        // Folded, a name is five characters out of A, B, C and blank, which makes 1024 names for
        // 30000 records, so ties are frequent.
        for (int k = 0; k < 5; ++k) name += rng() % 4 ? letters[rng() % 6] : ' ';
        char amount[16];
        // The unsigned difference wraps below zero and the cast to int brings it back, giving
        // amounts from -20.00 to 20.00.
        std::snprintf(amount, sizeof amount, "%7.2f", static_cast<int>(rng() % 4001 - 2000) / 100.0);
        rows.emplace_back(name, amount);
        xs.push_back({letters[rng() % 6], letters[rng() % 6]});
        // About one record in ten is marked deleted. The expected orders below include these as
        // well, since ORDER does not drop them.
        b.record({name, amount, xs.back()}, rng() % 10 ? ' ' : '*');
    }
    TempDir d;
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    for (int fold = 0; fold < 2; ++fold)
        for (int desc = 0; desc < 2; ++desc) {
            t->settings.case_insensitive = fold;
            t->settings.descending = desc;
            ASSERT_EQ(order_set(t, "NAME;AMT"), 1);
            std::vector<std::pair<std::string, uint32_t>> ref;
            for (int i = 0; i < n; ++i)
                ref.emplace_back(reference_key(rows[i].first, rows[i].second, i, fold), static_cast<uint32_t>(i));
            std::sort(ref.begin(), ref.end());
            // Reversing the sorted list also reverses records with equal names and amounts, which
            // is what DESC does to ties.
            if (desc) std::reverse(ref.begin(), ref.end());
            std::vector<uint32_t> expected;
            for (auto& e : ref) expected.push_back(e.second);
            EXPECT_EQ(view_of(t).order, expected) << "case " << fold << " desc " << desc;
            // A key of 17 bytes whose first 16 often tie: the last byte orders them.
            ASSERT_EQ(order_set(t, "NAME;NAME;NAME;X"), 1);
            ref.clear();
            for (int i = 0; i < n; ++i) {
                // Five bytes three times and two of X make 17. The position is appended
                // afterwards, as in reference_key, to settle full ties.
                std::string k = rows[i].first + rows[i].first + rows[i].first + xs[i];
                if (fold)
                    for (char& c : k)
                        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                char pos[16];
                std::snprintf(pos, sizeof pos, "%10d", i);
                ref.emplace_back(k + pos, static_cast<uint32_t>(i));
            }
            std::sort(ref.begin(), ref.end());
            if (desc) std::reverse(ref.begin(), ref.end());
            expected.clear();
            for (auto& e : ref) expected.push_back(e.second);
            EXPECT_EQ(view_of(t).order, expected) << "three chunks, case " << fold << " desc " << desc;
        }
    table_free(t);
}

}  // namespace
