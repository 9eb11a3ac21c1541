// The view: positions through the order and the selection to record
// numbers, the flag functions by position, and what the engine tells the
// view about appended records and commands that need the whole table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// K C(2): records "00".."<n-1>" in file order.
Table* open_numbered(const TempDir& d, int n) {
    DbfBuilder b;
    b.field("K", 'C', 2);
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        if (k.size() < 2) k.insert(k.begin(), '0');
        b.record({k});
    }
    write_file(d / "t.dbf", b.bytes());
    return table_open((d / "t.dbf").c_str(), 0);
}

// The delete flags of the file, one character per record.
std::string flags_of(const TempDir& d, int n) {
    const std::string file = read_file(d / "t.dbf");
    const size_t hl = 32 + 32 + 1, rl = 3;
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(file[hl + i * rl]);
    return out;
}

// Selection {1, 3, 4, 6}, order {3, 0, 2, 1}: positions 0..3 are records 6, 1, 4, 3.
void narrow_and_order(Table* t) {
    View& v = view_of(t);
    v.has_selection = true;
    v.selection = {1, 3, 4, 6};
    v.has_order = true;
    v.order = {3, 0, 2, 1};
}

}  // namespace

TEST(View, FlagsByPositionReachTheRecordsThePositionsStandFor) {
    struct Case {
        const char* what;
        bool narrowed;
        int (*flag)(Table*);
        const char* flags;
    } cases[] = {
        {"range, whole table", false, [](Table* t) { return view_flag_range(t, 2, 4, 1); }, "  ***  "},
        {"range, ordered view", true, [](Table* t) { return view_flag_range(t, 1, 2, 1); }, " *  *  "},
        {"list, ordered view", true, [](Table* t) { return view_flag_positions(t, {3, 0}, 1); }, "   *  *"},
        {"one position", true, [](Table* t) { return view_delete(t, 2); }, "    *  "},
        {"past the view", true, [](Table* t) { return view_delete(t, 4) && view_read(t, 4) == 0 ? 1 : 0; }, "       "},
    };
    for (const Case& c : cases) {
        TempDir d;
        Table* t = open_numbered(d, 7);
        ASSERT_NE(t, nullptr);
        if (c.narrowed) narrow_and_order(t);
        EXPECT_TRUE(c.flag(t)) << c.what;
        table_free(t);
        EXPECT_EQ(flags_of(d, 7), c.flags) << c.what;
    }
}

TEST(View, AppendedRecordsJoinTheEndOfTheView) {
    TempDir d;
    Table* t = open_numbered(d, 7);
    ASSERT_NE(t, nullptr);
    narrow_and_order(t);
    ASSERT_TRUE(record_append_copies(t, 1, 3));
    EXPECT_EQ(view_of(t).selection, (std::vector<uint32_t>{1, 3, 4, 6, 7, 8, 9}));
    EXPECT_EQ(view_of(t).order, (std::vector<uint32_t>{3, 0, 2, 1, 4, 5, 6}));
    EXPECT_EQ(view_count(t), 7u);
    EXPECT_EQ(view_record(t, 6), 9u);
    table_free(t);
}

TEST(View, WholeTableCommandsWaitForAClearedView) {
    TempDir d;
    Table* t = open_numbered(d, 7);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(record_delete(t, 0));
    narrow_and_order(t);
    EXPECT_FALSE(record_truncate(t, 2));
    EXPECT_FALSE(record_pack(t));
    EXPECT_EQ(table_record_count(t), 7u);
    view_clear(t);
    EXPECT_EQ(view_count(t), 7u);
    EXPECT_TRUE(record_pack(t));
    EXPECT_EQ(table_record_count(t), 6u);
    table_free(t);
}

TEST(View, ATableWithoutAViewIsEveryRecordInFileOrder) {
    TempDir d;
    Table* t = open_numbered(d, 3);
    ASSERT_NE(t, nullptr);
    const Table* c = t;
    EXPECT_EQ(view_count(c), 3u);
    EXPECT_EQ(view_record(c, 2), 2u);
    EXPECT_EQ(view_record(c, 3), 3u);  // past the end: the record does not exist
    EXPECT_FALSE(view_of(c).in_force());
    EXPECT_EQ(t->view, nullptr);  // looking made none
    table_free(t);
}
