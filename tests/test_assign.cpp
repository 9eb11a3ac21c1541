// FIELD, UPDATE and the assignments they apply.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/assign.h"
#include "support/dbf_builder.h"
#include "support/run.h"
#include "table/io.h"
#include "table/table.h"

using namespace std::string_literals;

namespace {

// NAME C(8), PRICE N(7,2), QTY N(3), COUNT I, PAID L, BIRTH D.
DbfBuilder fixture() {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("PRICE", 'N', 7, 2).field("QTY", 'N', 3).field("COUNT", 'I', 4);
    b.field("PAID", 'L', 1).field("BIRTH", 'D', 8);
    b.raw_record(std::string("Maple     10.50  7") + std::string("\x05\0\0\0", 4) + "T19900315");
    b.raw_record(std::string("Oak        2.25 12") + std::string("\xff\xff\xff\xff", 4) + "F20001231");
    b.raw_record(std::string("Smith      0.00999") + std::string("\0\0\0\0", 4) + " 19700101");
    return b;
}

class AssignTest : public ::testing::Test {
protected:
    void SetUp() override {
        DbfBuilder b = fixture();
        bytes_ = b.bytes();
        header_ = b.header_length();
        length_ = b.record_length();
        write_file(dir_ / "t.dbf", bytes_);
        t_ = table_open((dir_ / "t.dbf").c_str(), 0);
        ASSERT_NE(t_, nullptr);
        s_.table = t_;
    }
    void TearDown() override {
        s_.table = nullptr;
        table_free(t_);
        s_.options.field_assignments.reset();
        s_.options.has_range = false;
        s_.options.range_list.clear();
    }
    void load(int i) { std::memcpy(t_->record_buffer.data(), bytes_.data() + header_ + i * length_, length_); }
    std::string record() const {
        return std::string(reinterpret_cast<const char*>(t_->record_buffer.data()) + 1, length_ - 1);
    }
    std::string file_record(int i) const {
        return read_file(dir_ / "t.dbf").substr(header_ + i * length_ + 1, length_ - 1);
    }

    Session s_;
    TempDir dir_;
    std::string bytes_;
    int header_ = 0, length_ = 0;
    Table* t_ = nullptr;
};

TEST_F(AssignTest, ApplyAssignments) {
    struct {
        const char* list;
        std::string record;  // record 1 afterwards, delete flag left out
        const char* out;
        int result;
    } cases[] = {
        {"NAME=Oak", "Oak       10.50  7\x05\0\0\0T19900315"s, "", 1},
        {"NAME='A;B'", "A         10.50  7\x05\0\0\0T19900315"s, "", 1},  // ";" splits even inside quotes
        {"NAME=\"PRICE\"", "PRICE     10.50  7\x05\0\0\0T19900315"s, "", 1},
        {"NAME=NAME", "Maple     10.50  7\x05\0\0\0T19900315"s, "", 1},
        {"NAME=TooLongForIt", "TooLongF  10.50  7\x05\0\0\0T19900315"s, "", 1},
        {"PRICE=PRICE*2", "Maple     21.00  7\x05\0\0\0T19900315"s, "", 1},
        {"PRICE=QTY+PRICE;QTY=PRICE", "Maple     17.50 18\x05\0\0\0T19900315"s, "", 1},  // later ones see earlier
        {"QTY=-99.4", "Maple     10.50-99\x05\0\0\0T19900315"s, "", 1},
        {"COUNT=COUNT*-3", "Maple     10.50  7\xf1\xff\xff\xffT19900315"s, "", 1},
        {"PAID=no", "Maple     10.50  7\x05\0\0\0N19900315"s, "", 1},
        {"BIRTH=20081231", "Maple     10.50  7\x05\0\0\0T20081231"s, "", 1},
        {";;NAME=X;;nonsense", "X         10.50  7\x05\0\0\0T19900315"s, "", 1},
        {"NOSUCH=1;NAME=Fir", "Fir       10.50  7\x05\0\0\0T19900315"s, "Invalid field: NOSUCH\n", 0},
        // Values that cannot be stored leave the field as it was.
        {"PRICE=PRICE+", "Maple     10.50  7\x05\0\0\0T19900315"s, "Error in:   10.50+\n", 0},
        {"PRICE=1/0;QTY=1", "Maple     10.50  1\x05\0\0\0T19900315"s, "Error in: 1/0\n", 0},
        {"PRICE=123456", "Maple     10.50  7\x05\0\0\0T19900315"s, "", 0},
        {"QTY=999.6", "Maple     10.50  7\x05\0\0\0T19900315"s, "", 0},
        {"COUNT=3000000000", "Maple     10.50  7\x05\0\0\0T19900315"s, "", 0},
        {"COUNT=SQRT(-1)", "Maple     10.50  7\x05\0\0\0T19900315"s, "", 0},
    };
    for (const auto& c : cases) {
        load(0);
        testing::internal::CaptureStdout();
        int result = edit_apply_assignments(s_, t_, c.list);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(record(), c.record) << c.list;
        EXPECT_EQ(out, c.out) << c.list;
        EXPECT_EQ(result, c.result) << c.list;
    }
}

// A field is blanked before it takes a text, so bytes the stored value does
// not cover become blanks: fields wider than their type's usual width.
TEST(AssignWidths, TextTypesAreBlankedBeforeTheyStore) {
    DbfBuilder b;
    b.field("D", 'D', 10).field("L", 'L', 2).field("T", 'T', 16).field("C", 'C', 4);
    b.raw_record("19900315XYTZ20010203040506QRabcd");
    TempDir dir;
    write_file(dir / "w.dbf", b.bytes());
    Table* t = table_open((dir / "w.dbf").c_str(), 0);
    ASSERT_NE(t, nullptr);
    std::memcpy(t->record_buffer.data(), b.bytes().data() + b.header_length(), b.record_length());
    Session s;
    EXPECT_EQ(edit_apply_assignments(s, t, "D=20081231;L=f;T=20201224183000;C=x"), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->record_buffer.data()) + 1, b.record_length() - 1),
              "20081231  F 20201224183000\0\0x   "s);  // a T field's blank byte is 0 unless it is 14 wide
    table_free(t);
}

TEST_F(AssignTest, UpdateWritesTheViewOrTheRange) {
    const std::string untouched[3] = {file_record(0), file_record(1), file_record(2)};
    s_.options.field_assignments = "QTY=QTY+1";
    s_.options.has_range = true;
    s_.options.range_list = {2, 0, 7};  // view positions; 7 lies beyond the view
    cmd_update(s_, "");
    EXPECT_EQ(file_record(0).substr(15, 3), "  8");
    EXPECT_EQ(file_record(1), untouched[1]);
    EXPECT_EQ(file_record(2).substr(15, 3), "999");  // 1000 does not fit: the field keeps its value
    s_.options.has_range = false;
    cmd_update(s_, "");
    EXPECT_EQ(file_record(0).substr(15, 3), "  9");
    EXPECT_EQ(file_record(1).substr(15, 3), " 13");
}

}  // namespace

namespace {

TEST(AssignRun, FieldAndUpdateParameters) {
    struct {
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> prices;  // PRICE of the three records afterwards
    } cases[] = {
        {{"/field:PRICE=PRICE*2", "/update"}, "", {"  21.00", "   4.50", "   0.00"}},
        {{"/l:PRICE=PRICE*2", "/filter:QTY>10", "/update"}, "", {"  10.50", "   4.50", "   0.00"}},
        {{"/field:PRICE=1", "/field:QTY=1", "/update"}, "", {"  10.50", "   2.25", "   0.00"}},  // the last FIELD counts
        {{"/update"}, "Fields must be specified...\n", {"  10.50", "   2.25", "   0.00"}},
        {{"/field:", "/field:PRICE", "/update"}, "Invalid condition...\nInvalid condition...\nFields must be specified...\n",
         {"  10.50", "   2.25", "   0.00"}},
        {{"/field:PRICE=x", "/update"}, "Error in: x\nError in: x\nError in: x\n", {"  10.50", "   2.25", "   0.00"}},
        {{"/verbose", "/field:PRICE=2", "/update"},
         "Processing of parameter [/field:PRICE=2]\nEnter Field\nLeave Field\n"
         "Processing of parameter [/update]\nEnter Update\nLeave Update\n",
         {"   2.00", "   2.00", "   2.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        DbfBuilder b = fixture();
        write_file(dir / "t.dbf", b.bytes());
        std::vector<std::string> args = {"t.dbf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_quiltab(args, dir.path());
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.status, status_of_messages(c.out));
        std::string file = read_file(dir / "t.dbf");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(file.substr(b.header_length() + i * b.record_length() + 9, 7), c.prices[i]) << c.args[0];
    }
}

}  // namespace

namespace {

TEST(AssignRun, AppendAppliesTheAssignmentsToTheRecordItAppends) {
    TempDir dir;
    DbfBuilder b = fixture();
    write_file(dir / "t.dbf", b.bytes());
    RunResult r = run_quiltab({"t.dbf", "/field:NAME=New;QTY=QTY+5", "/append:2", "/append:blank", "/count"}, dir.path());
    EXPECT_EQ(r.out, "6\n");
    std::string file = read_file(dir / "t.dbf");
    auto record = [&](int i) { return file.substr(b.header_length() + i * b.record_length(), b.record_length()); };
    // The buffer holds the blank record made at open; QTY blank counts as 0.
    EXPECT_EQ(record(3).substr(0, 19), " New" + std::string(14, ' ') + "5");
    EXPECT_EQ(record(4), record(3));
    EXPECT_EQ(record(5).substr(0, 19), "                   ");
}

}  // namespace

namespace {

long pwrite_calls = 0;
long pwrite_fail_at = -1;  // the write call that fails
ssize_t counting_pwrite(int fd, const void* buf, size_t n, off_t offset) {
    if (pwrite_calls++ == pwrite_fail_at) {
        errno = ENOSPC;
        return -1;
    }
    return io_posix.pwrite(fd, buf, n, offset);
}

std::string numbers_table(int n) {
    DbfBuilder b;
    b.field("K", 'N', 7).field("V", 'N', 9, 2);
    for (int i = 0; i < n; ++i) b.record({std::to_string(i), std::to_string(i % 1000) + ".25"});
    return b.bytes();
}

}  // namespace

// UPDATE changes records in the read-ahead window and writes them back a
// window at a time: the same bytes as one write per record, in a few writes.
// A span that cannot be written is reported, and the file keeps what it had
// for the records of that span.
TEST(AssignRun, UpdateWritesWholeSpans) {
    const int n = 150000;  // 2.4 MB of records
    TempDir d;
    const std::string before = numbers_table(n);
    std::string want = before;
    const size_t hl = 32 + 2 * 32 + 1, rl = 17;
    for (int i = 0; i < n; ++i) {
        char v[16];
        std::snprintf(v, sizeof v, "%9.2f", (i % 1000 + 0.25) * 2 + 1);
        want.replace(hl + i * rl + 8, 9, v);
    }
    for (long fail_at : {-1L, 1L}) {
        SCOPED_TRACE(fail_at);
        write_file(d / "t.dbf", before);
        Table* t = table_open((d / "t.dbf").c_str(), 0);
        ASSERT_NE(t, nullptr);
        Session s;
        s.table = t;
        s.options.field_assignments = "V=V*2+1";
        io_write_failed_clear(s.engine);
        pwrite_calls = 0;
        pwrite_fail_at = fail_at;
        io.pwrite = counting_pwrite;
        testing::internal::CaptureStdout();
        cmd_update(s, "");
        const std::string out = testing::internal::GetCapturedStdout();
        io = io_posix;
        s.table = nullptr;
        table_free(t);
        s.options.field_assignments.reset();
        const std::string after = read_file(d / "t.dbf");
        if (fail_at < 0) {
            EXPECT_EQ(out, "");
            EXPECT_LE(pwrite_calls, 4);
            EXPECT_EQ(after.substr(hl), want.substr(hl));
            EXPECT_FALSE(io_write_failed(s.engine));
        } else {
            EXPECT_EQ(out, "Write failed: " + (d / "t.dbf").string() + " (Update): No space left on device\n");
            EXPECT_TRUE(io_write_failed(s.engine));
            // Records of the failed span keep their old bytes; the others are updated.
            size_t old_records = 0;
            for (int i = 0; i < n; ++i) {
                const std::string r = after.substr(hl + i * rl, rl);
                if (r == before.substr(hl + i * rl, rl)) {
                    ++old_records;
                } else {
                    ASSERT_EQ(r, want.substr(hl + i * rl, rl)) << i;
                }
            }
            EXPECT_GT(old_records, 0u);
            EXPECT_LT(old_records, static_cast<size_t>(n));
        }
    }
}

// UPDATE of a large table with compiled numeric assignments changes its
// records in blocks on several threads; records the compiled form cannot
// serve (damaged numbers, failing expressions and their messages) are done
// afterwards the ordinary way, in order. File and messages are those of one
// record at a time, which a computed column made first forces (computed
// columns keep their state in the table).
TEST(AssignRun, UpdateOnSeveralThreadsGivesTheSameFileAndMessages) {
    TempDir d;
    DbfBuilder b;
    b.field("ID", 'N', 7).field("AMOUNT", 'N', 9, 2).field("QTY", 'N', 4).field("RATE", 'F', 6, 3).field("NAME", 'C', 5);
    const char* amounts[] = {"   12.50", "  -3.00", "", "    0.00", "abc", " 1e3", "  100.5 ", "99999.99", "-0.00",
                             "     inf", "    -nan"};
    const char* qtys[] = {"   7", "   0", "  -2", "    ", "9999", " x1 "};
    std::mt19937 random(3);
    const int n = 205000;
    for (int i = 0; i < n; ++i) {
        const unsigned x = random();
        b.record({std::to_string(i), amounts[x % 11], qtys[(x >> 4) % 6], " 1.250", "name"}, (x >> 8) % 11 ? ' ' : '*');
    }
    const std::string table = b.bytes();
    const std::vector<std::string> lists = {
        "AMOUNT=AMOUNT*1.1+QTY",
        "QTY=QTY-1;AMOUNT=AMOUNT/QTY",  // the second sees the first's value
        "RATE=RATE*AMOUNT;QTY=9999*QTY",  // too wide for QTY now and then: the field keeps its value
        "AMOUNT=(AMOUNT-ID)/2",
        "QTY=QTY+1;AMOUNT=AMOUNT*2",  // inf and nan: the first stored, the second's message, the ordinary way
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        std::string files[2], out[2];
        for (int slow = 0; slow < 2; ++slow) {
            write_file(d / "t.dbf", table);
            std::vector<std::string> args{"t.dbf", "/bak"};
            if (slow) {
                for (const char* a : {"/out:x.txt", "/sql=SELECT ID+0 AS K FROM t", "/out"}) args.push_back(a);
            }
            args.push_back("/field:" + list);
            args.push_back("/update");
            RunResult r = run_quiltab(args, d.path());
            EXPECT_EQ(r.status, 0);
            out[slow] = slow ? r.out.substr(2) : r.out;  // the statement prints its column count first
            files[slow] = read_file(d / "t.dbf");
            EXPECT_TRUE(read_file(d / "t.bak") == table);
            std::filesystem::remove(d / "t.bak");
        }
        ASSERT_EQ(files[0].size(), files[1].size());
        EXPECT_TRUE(files[0] == files[1]);
        EXPECT_TRUE(out[0] == out[1]) << out[0].substr(0, 200) << "\n--\n" << out[1].substr(0, 200);
        EXPECT_FALSE(files[0] == table);
        if (list.rfind("QTY=QTY+1", 0) == 0) {
            EXPECT_NE(out[0].find("Error in: "), std::string::npos);
        }
    }
}
