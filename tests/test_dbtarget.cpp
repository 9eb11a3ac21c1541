// The pieces of the database targets: unique column names, COPY text and
// bytea escapes, column types and values by field type, and the SQLite
// target's table handling (append, replace, refuse) read back by sqlite3.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <string>
#include <vector>

#include "output/db_columns.h"
#include "output/db_names.h"
#include "output/pg_text.h"
#include "output/sqlite_target.h"
#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/record.h"
#include "table/table.h"
#include "text/utf8.h"
#include "view/view.h"

TEST(DbNames, DuplicatesGetTheFirstFreeSuffix) {
    struct Case {
        std::vector<std::string> in, want;
        bool ignore_case;
        size_t limit;
    };
    // The limit counts bytes and includes the suffix: with 4, both names are cut to ABCD, and the
    // second gives up two more letters to become AB_2. With 3, one two-byte character fits; next
    // to _2 a single byte is left, too little for that character, so only the suffix remains.
    const Case cases[] = {
        {{"ID", "NAME", "ID", "ID"}, {"ID", "NAME", "ID_2", "ID_3"}, true, size_t(-1)},
        {{"A", "A", "A_2"}, {"A", "A_3", "A_2"}, true, size_t(-1)},  // a name of the table keeps it
        {{"Point_ID", "POINT_ID"}, {"Point_ID", "POINT_ID_2"}, true, size_t(-1)},
        {{"Point_ID", "POINT_ID"}, {"Point_ID", "POINT_ID"}, false, size_t(-1)},
        {{"ABCDEF", "ABCDEFG"}, {"ABCD", "AB_2"}, true, 4},                     // equal after the cut
        {{"\xC3\xBC\xC3\xBC", "\xC3\xBC\xC3\xBC"}, {"\xC3\xBC", "_2"}, true, 3},  // never inside a character
    };
    for (const Case& c : cases) {
        // A copy, because the names are changed in place.
        std::vector<std::string> names = c.in;
        make_names_unique(names, c.ignore_case, c.limit);
        EXPECT_EQ(names, c.want);
    }
    // The first X keeps its name and the one at index i gets the suffix i + 1, with no number
    // skipped over a long run.
    std::vector<std::string> many(2000, "X");
    make_names_unique(many, true);
    EXPECT_EQ(many[1], "X_2");
    EXPECT_EQ(many[1999], "X_2000");
}

TEST(PgText, CopyTextEscapesAndDropsZeroBytes) {
    std::string out;
    size_t dropped = 0;
    // The length of 13 is given because the text holds a zero byte. Backslashes are doubled, so a
    // \. in the data cannot be taken for the line that ends COPY's input.
    pg_copy_text(out, std::string("a\tb\nc\rd\\e\0f\\.", 13), dropped);
    EXPECT_EQ(out, "a\\tb\\nc\\rd\\\\ef\\\\.");
    EXPECT_EQ(dropped, 1u);
    out.clear();
    pg_copy_bytea(out, std::string("\0\x1A\xFF", 3));
    // Two backslashes, because COPY's own unescaping takes one away; the bytea reader then sees \x
    // followed by hex digits.
    EXPECT_EQ(out, "\\\\x001aff");
    out.clear();
    // A quote inside the name is doubled and the zero byte left out, as an identifier cannot hold
    // one.
    pg_quote_identifier(out, std::string("OR\"DER\0", 7));
    EXPECT_EQ(out, "\"OR\"\"DER\"");
}

namespace {

// A Visual FoxPro table of every kind of column, in code page 1252, with
// one record of values and one of blanks and nulls.
struct Fixture {
    TempDir d;
    Table* t = nullptr;
    Fixture() {
        MemoBuilder m(MemoFormat::Fox, 64);
        // add returns the block number where each memo starts. The record below stores these
        // numbers as 4-byte binary pointers, the form the width of 4 stands for.
        const uint32_t notes = m.add("Line 1\r\nit's \xE9"), pic = m.add(std::string("\x00\x01\xFF", 3));
        DbfBuilder b(0x30);
        // Two names are chosen for trouble: ORDER is an SQL keyword, and the lower-case name
        // collides with NAME once case is ignored.
        b.field("NAME", 'C', 8).field("ORDER", 'N', 5).field("AMT", 'N', 8, 2).field("D", 'B', 8, 0)
            .field("OK", 'L', 1).field("BORN", 'D', 8).field("AT", 'T', 8).field("NOTES", 'M', 4)
            .field("PIC", 'G', 4).field("V", 'V', 6).field("Q", 'Q', 4).field("name", 'C', 2)
            .field("_NullFlags", '0', 1);
        b.trailing_header_bytes(263);
        // The values have to follow the order and widths of the fields above. The timestamp is a
        // Julian day number and milliseconds: 2451545 is 2000-01-01, and 45015250 ms is
        // 12:30:15.250. Flag bit 0 says that the last byte of V is its length, 2, giving ab. Bit 1
        // is clear, so Q uses its full four bytes.
        b.raw_record("J\xF6rg    " + std::string("   42") + "  -0.125" + f64(-0.125) + "t" + "20240229" + i32(2451545) +
                     i32(45015250) + le32(notes) + le32(pic) + std::string("ab\0\0\0\x02", 6) + "\x01\x02\x03\x04" +
                     "x " + std::string(1, '\x01'));
        // Blank texts and numbers, an unknown logical, a zero date and memo pointers to block 0.
        // Flag bit 1 is now set, so the last byte of Q, 0, is its length and the value is empty.
        b.raw_record(std::string(8, ' ') + "     " + "        " + f64(0) + "?" + "        " + i32(0) + i32(0) + le32(0) +
                     le32(0) + std::string(6, '\0') + std::string(4, '\0') + "  " + std::string(1, '\x02'));
        std::string bytes = b.bytes();
        // Byte 29 of the header marks the code page; the texts are later converted to UTF-8 by it.
        bytes[29] = 0x03;
        // The flags byte of descriptor 12, the _NullFlags column: 32 header bytes, twelve
        // descriptors, then byte 18.
        bytes[32 + 12 * 32 + 18] = 0x05;
        write_file(d / "t.dbf", bytes);
        write_file(d / "t.fpt", m.bytes());
        t = table_open((d / "t.dbf").c_str(), 1);
    }
    // Runs before the members are destroyed, so the table is released while its directory object
    // still exists.
    ~Fixture() { table_free(t); }
};

}  // namespace

TEST(DbColumns, TypesNamesAndValuesByField) {
    Fixture f;
    ASSERT_NE(f.t, nullptr);
    std::vector<int> cols;
    // The first twelve columns; _NullFlags at index 12 is left out, as it holds flags and no data.
    for (int i = 0; i < 12; ++i) cols.push_back(i);
    const ByteMap& utf8 = utf8_map(codepage_of_table(f.t));
    const std::vector<DbColumn> lite = db_columns(f.t, cols, DbDialect::SQLITE, utf8);
    const std::vector<DbColumn> pg = db_columns(f.t, cols, DbDialect::POSTGRES, utf8);
    // Decimals decide the number types in SQLite: ORDER has none and is INTEGER, AMT has two and
    // is NUMERIC. PostgreSQL gets numeric for both.
    const char* const want_lite[] = {"TEXT", "INTEGER", "NUMERIC", "REAL", "INTEGER", "TEXT",
                                     "TEXT", "TEXT", "BLOB", "TEXT", "BLOB", "TEXT"};
    const char* const want_pg[] = {"varchar(8)", "numeric", "numeric", "double precision", "boolean", "date",
                                   "timestamp", "text", "bytea", "varchar(6)", "bytea", "varchar(2)"};
    for (size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(lite[i].type, want_lite[i]) << i;
        EXPECT_EQ(pg[i].type, want_pg[i]) << i;
    }
    EXPECT_EQ(lite[1].name, "ORDER");
    // SQLite names keep their case but are compared without it, so name clashes with NAME.
    // PostgreSQL names are lower-cased first and meet the same clash.
    EXPECT_EQ(lite[11].name, "name_2");
    EXPECT_EQ(pg[0].name, "name");
    EXPECT_EQ(pg[11].name, "name_2");
    EXPECT_EQ(db_table_name(f.t, DbDialect::SQLITE), "t");

    // The values of both records as text ("NULL" for none).
    DbValueReader reader(f.t, utf8, cols.size());
    std::vector<std::string> got;
    for (uint32_t r = 0; r < 2; ++r) {
        // Loads the record that the reader then takes its values from, so it has to come before
        // the reads.
        view_read(f.t, r);
        for (size_t i = 0; i < cols.size(); ++i) {
            DbValue v;
            reader.read(lite[i], i, v);
            if (v.type == DbValue::NUL) got.push_back("NULL");
            else if (v.type == DbValue::INTEGER) got.push_back("int " + std::to_string(v.integer));
            else if (v.type == DbValue::BOOLEAN) got.push_back(v.boolean ? "true" : "false");
            else got.push_back(std::string(v.bytes));
        }
    }
    // In the second record a blank text is an empty string and not NULL, while blank numbers,
    // dates, logicals and memos are NULL. The double 0 is a real value and comes out as an
    // integer, since it is whole; -0.125 comes out as text.
    const std::vector<std::string> want = {
        "J\xC3\xB6rg", "int 42", "-0.125", "-0.125", "true", "2024-02-29", "2000-01-01T12:30:15.250",
        "Line 1\r\nit's \xC3\xA9", std::string("\0\x01\xFF", 3), "ab", "\x01\x02\x03\x04", "x",
        "", "NULL", "NULL", "int 0", "NULL", "NULL", "NULL", "NULL", "NULL", "", "", ""};
    EXPECT_EQ(got, want);
}

namespace {

// Gives one string for each row, its values joined by |. A statement that cannot be prepared gives
// no rows, so a missing table shows up as a failed comparison.
std::vector<std::string> query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) row += '|';
                // SQLite's pointer holds only until the next step, so the text is copied at once.
                // The copy ends at the first zero byte.
                const unsigned char* text = sqlite3_column_text(st, i);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
    }
    // The statement goes first: sqlite3_close refuses while one is still open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

}  // namespace

TEST(SqliteTarget, AppendsToTheSameColumnsReplacesOrRefuses) {
    TempDir d;
    const std::string path = (d / "x.sqlite").string();
    std::vector<DbColumn> cols(2);
    cols[0].name = "ORDER";
    cols[0].type = "TEXT";
    cols[1].name = "N";
    cols[1].type = "INTEGER";
    // Each call opens the file anew, so what it finds there was committed by an earlier call. The
    // quote in the table name has to be doubled in the SQL, here and in the queries below.
    auto load = [&](const std::vector<DbColumn>& columns, bool replace, int n) {
        SqliteTarget db;
        EXPECT_TRUE(db.open(path)) << db.error();
        const SqliteTarget::Begin b = db.begin_table("t\"1", columns, replace);
        // A refused table gets no insert and no commit.
        if (b != SqliteTarget::BEGUN) return b;
        // Whole batches and a shorter last one.
        std::vector<DbValue> rows;
        for (int i = 0; i < n; ++i) {
            rows.push_back(DbValue{DbValue::TEXT, "a'b"});
            rows.push_back(DbValue{DbValue::INTEGER, {}, i % 1000});
        }
        // The values lie in one flat array, two to a row, so the position moves by twice the batch
        // size while the count passed to insert is in rows.
        for (size_t at = 0; at < rows.size(); at += 2 * db.batch_rows()) {
            const size_t count = std::min(db.batch_rows(), (rows.size() - at) / 2);
            EXPECT_TRUE(db.insert(rows.data() + at, count)) << db.error();
        }
        EXPECT_TRUE(db.commit()) << db.error();
        return b;
    };
    EXPECT_EQ(load(cols, false, 2), SqliteTarget::BEGUN);
    EXPECT_EQ(load(cols, false, 1), SqliteTarget::BEGUN);  // the same columns: appended
    EXPECT_EQ(query(path, "select * from \"t\"\"1\""), (std::vector<std::string>{"a'b|0", "a'b|1", "a'b|0"}));
    EXPECT_EQ(load(cols, true, 1001), SqliteTarget::BEGUN);
    // N runs from 0 to 999 and starts again at 0 for the last row, so the sum is 499500. The count
    // shows that the three earlier rows are gone.
    EXPECT_EQ(query(path, "select count(*), sum(N) from \"t\"\"1\""), std::vector<std::string>{"1001|499500"});
    EXPECT_EQ(load(cols, false, 1), SqliteTarget::BEGUN);
    std::vector<DbColumn> other = cols;
    other[1].type = "REAL";
    EXPECT_EQ(load(other, false, 1), SqliteTarget::OTHER_COLUMNS);
    // 1001 rows and the one appended: the refusal changed nothing.
    EXPECT_EQ(query(path, "select count(*) from \"t\"\"1\""), std::vector<std::string>{"1002"});
    EXPECT_EQ(load(other, true, 1), SqliteTarget::BEGUN);  // replaced
    // The integer 0 is stored as a real, which proves that the new column type is in force.
    EXPECT_EQ(query(path, "select typeof(N), count(*) from \"t\"\"1\""), std::vector<std::string>{"real|1"});

    // A file that is no database is left as it is.
    write_file(d / "not.db", "hello, world, this is no database at all.......................................");
    SqliteTarget db;
    // SQLite opens files lazily, so open can fail here only if it also looks at the content.
    EXPECT_FALSE(db.open((d / "not.db").string()));
    EXPECT_FALSE(db.error().empty());
}

// Several tables of a run go into one database, each under its base name;
// a zero byte inside a text stays in SQLite and is left out (and counted on
// standard error) in the PostgreSQL script, the rest of the text kept.
TEST(SqliteTarget, TablesOfARunAndZeroBytes) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 6).field("N", 'N', 3);
    b.record({std::string("a\0b", 3), "1"});
    write_file(d / "t.dbf", b.bytes());
    // The upper-case extension is dropped like the lower-case one, so this table is named u.
    write_file(d / "u.DBF", b.bytes());
    RunResult r = run_quiltab({"t.dbf", "u.DBF", "/out:all.db", "/select:*"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    const std::string db = (d / "all.db").string();
    EXPECT_EQ(query(db, "select name from sqlite_master order by name"), (std::vector<std::string>{"t", "u"}));
    // length() of a text stops at a zero byte, so the text is cast to a blob to count all 3 bytes;
    // hex shows the zero in the middle.
    EXPECT_EQ(query(db, "select length(cast(NAME as blob)), hex(NAME), N from u"), std::vector<std::string>{"3|610062|1"});
    // The - in place of a base name sends the script to standard output, so the notice about the
    // dropped byte must stay on standard error.
    r = run_quiltab({"t.dbf", "/out:-.pgsql", "/select:*"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "t.dbf: 1 zero byte left out of its texts (PostgreSQL text cannot hold one).\n");
    EXPECT_EQ(r.out,
              "SET client_encoding = 'UTF8';\nBEGIN;\n"
              "CREATE TABLE IF NOT EXISTS \"t\" (\"name\" varchar(6), \"n\" numeric);\n"
              "COPY \"t\" (\"name\", \"n\") FROM stdin;\nab\t1\n\\.\nCOMMIT;\n");
}
