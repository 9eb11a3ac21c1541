// SQL statements: computed columns, the statement front end and its output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/sql.h"
#include "table/field.h"
#include "table/record.h"
#include "table/table.h"
#include "support/dbf_builder.h"
#include "support/run.h"

namespace {

// Computed columns read the record in the buffer through the field value
// functions, like fields do.
TEST(SqlColumns, ComputedValuesThroughFieldAccess) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 4).field("PRICE", 'N', 6, 2).field("DAY", 'D', 8);
    b.record({"  Ann", "3", "2.50", "20240102"});
    b.record({"Bob", "", "1.00", "20231231"});
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sql_column_index(t, "TOTAL"), -1);  // no computed columns yet
    sql_columns_create(t);
    int total = sql_add_computed(t, "Total", "QTY*PRICE");
    int name = sql_add_computed(t, "N", "TRIM(NAME)");
    int bad = sql_add_computed(t, "BAD", "QTY/0*");
    int day = sql_add_computed(t, "D", "LEFT(DAY,4)");
    EXPECT_EQ(total, 4);
    EXPECT_EQ(name, 5);
    EXPECT_EQ(sql_add_computed(t, "", "QTY"), -1);
    EXPECT_EQ(sql_add_computed(t, "X", ""), -1);
    EXPECT_EQ(sql_column_index(t, "total"), total);
    EXPECT_EQ(sql_column_index(t, "n"), name);
    EXPECT_EQ(sql_column_index(t, "NAME"), -1);  // fields are no aliases
    EXPECT_EQ(sql_column_index(t, "nothing"), -1);
    EXPECT_EQ(field_is_numeric(t, total), 1);
    EXPECT_EQ(field_is_numeric(t, name), 0);
    EXPECT_EQ(field_is_memo(t, total), 0);
    EXPECT_EQ(field_display_width(t, total), 20);

    ASSERT_TRUE(record_read(t, 0));
    EXPECT_STREQ(field_get_text(t, total), "            7.500000");
    EXPECT_DOUBLE_EQ(field_get_number(t, total), 7.5);
    EXPECT_STREQ(field_get_text(t, name), "Ann");
    EXPECT_EQ(field_get_number(t, name), 0);
    EXPECT_STREQ(field_get_text(t, bad), "");  // does not evaluate
    EXPECT_EQ(field_get_number(t, bad), 0);
    EXPECT_STREQ(field_get_text(t, day), "2024");  // dates as stored, whatever the date mode
    EXPECT_STREQ(field_get_text(t, 100), "");     // a free slot
    ASSERT_TRUE(record_read(t, 1));
    EXPECT_STREQ(field_get_text(t, total), "            0.000000");  // a blank QTY reads as 0
    EXPECT_STREQ(field_get_text(t, name), "Bob");
    table_free(t);
}

}  // namespace
