// Record encryption: the RC4 primitives against a published vector and an
// independent RC4 in Python, ENCODE and DECODE on the exact bytes of the
// file, and PSW with reading and editing commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include "commands/cipher.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/run.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Enciphers the records of a table file as an independent RC4 does: the key
// is the password with "0" appended to an odd length; every record gets the
// keystream from its start, keystream byte p applied to record byte p except
// where p is a multiple of 65536. Arguments: input, password in hex, output.
const char* const PYTHON_RC4 = R"(
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
key = bytes.fromhex(sys.argv[2])
if len(key) % 2: key += b'0'
S = list(range(256)); j = 0
for n in range(256):
    j = (j + S[n] + key[n % len(key)]) % 256
    S[n], S[j] = S[j], S[n]
hl = data[8] | data[9] << 8
rl = data[10] | data[11] << 8
count = int.from_bytes(data[4:8], 'little')
i = j = 0; stream = []
for p in range(rl):
    i = (i + 1) % 256; j = (j + S[i]) % 256
    S[i], S[j] = S[j], S[i]
    stream.append(0 if p % 65536 == 0 else S[(S[i] + S[j]) % 256])
for r in range(count):
    at = hl + r * rl
    for p in range(rl):
        data[at + p] ^= stream[p]
open(sys.argv[3], 'wb').write(data)
)";

bool have_python() { return access("/usr/bin/python3", X_OK) == 0; }

std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Three records, the second deleted, the first and third equal.
std::string three_records() {
    DbfBuilder b;
    b.field("NAME", 'C', 10).field("AMT", 'N', 8, 2).field("WHEN", 'D', 8);
    b.record({"Ada", "1.50", "20240131"});
    b.deleted_record({"B\xe9la", "22.25", "19991231"});
    b.record({"Ada", "1.50", "20240131"});
    return b.bytes();
}

std::string python_enciphered(const TempDir& d, const std::string& bytes, const std::string& password) {
    write_file(d / "oracle_in.dbf", bytes);
    RunResult r = run_program("/usr/bin/python3", {"-c", PYTHON_RC4, "oracle_in.dbf", hex(password), "oracle_out.dbf"},
                              d.path());
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(d / "oracle_out.dbf");
}

RunResult run_in(const TempDir& d, std::vector<std::string> args) {
    args.insert(args.begin(), "t.dbf");
    return run_quiltab(args, d.path());
}

}  // namespace

TEST(Cipher, PublishedVectorWithPositionZeroPlain) {
    // RC4 with the key "Key" turns "Plaintext" into BB F3 16 E8 D9 40 AF 0A D3;
    // position 0 is left as it is.
    CipherState s;
    const unsigned char key[] = {'K', 'e', 'y'};
    cipher_key_schedule(key, 3, &s);
    unsigned char text[] = "Plaintext";
    cipher_apply(text, 9, &s);
    const unsigned char want[] = {'P', 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(0, memcmp(text, want, 9));
    // The state goes on where it stopped: the next call continues the stream
    // (its own position 0 left plain).
    unsigned char more[9] = {};
    cipher_apply(more, 9, &s);
    CipherState fresh;
    cipher_key_schedule(key, 3, &fresh);
    unsigned char whole[18] = {};
    cipher_apply(whole, 18, &fresh);
    EXPECT_EQ(more[0], 0);
    EXPECT_EQ(0, memcmp(more + 1, whole + 10, 8));
}

TEST(Cipher, EveryMultipleOf65536IsLeftPlain) {
    CipherState s;
    const unsigned char key[] = {1, 2};
    cipher_key_schedule(key, 2, &s);
    std::vector<unsigned char> buf(3 * 65536 + 5, 0xAB);
    cipher_apply(buf.data(), buf.size(), &s);
    for (size_t p : {size_t{0}, size_t{65536}, size_t{131072}, size_t{196608}}) EXPECT_EQ(buf[p], 0xAB) << p;
    size_t changed = 0;
    for (unsigned char c : buf) changed += c != 0xAB;
    EXPECT_GT(changed, buf.size() - buf.size() / 128);
}

TEST(Cipher, EncodeMatchesIndependentRc4AndDecodeRestores) {
    if (!have_python()) GTEST_SKIP() << "python3 not installed";
    const std::string plain = three_records();
    struct Case {
        const char* what;
        std::string password;
    } cases[] = {
        {"even length", "abcd"},
        {"odd length", "abc"},
        {"bytes above 0x7F", "p\xe4ss\xff"},
        {"253 characters", std::string(253, 'x') + ""},
        {"254 characters", std::string(127, '\xf1') + std::string(127, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        std::string want = python_enciphered(d, plain, c.password);
        want[15] = '\x01';  // the mark of enciphered records
        write_file(d / "t.dbf", plain);
        RunResult r = run_in(d, {"/encode:" + c.password});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 0);
        const std::string got = read_file(d / "t.dbf");
        EXPECT_EQ(hex(got), hex(want));
        EXPECT_NE(got, plain);
        // The header (but for its mark), the flags and equal records stay
        // recognisable.
        const int hl = 32 + 3 * 32 + 1, rl = 27;
        EXPECT_EQ(got.substr(0, 15), plain.substr(0, 15));
        EXPECT_EQ(got.substr(16, hl - 16), plain.substr(16, hl - 16));
        EXPECT_EQ(got[hl], ' ');
        EXPECT_EQ(got[hl + rl], '*');
        EXPECT_EQ(got.substr(hl, rl), got.substr(hl + 2 * rl, rl));
        r = run_in(d, {"/decode:" + c.password});
        EXPECT_EQ(read_file(d / "t.dbf"), plain);
    }
}

TEST(Cipher, OddPasswordAndItsZeroPaddedFormAreOneKey) {
    TempDir d;
    const std::string plain = three_records();
    write_file(d / "t.dbf", plain);
    run_in(d, {"/encode:tiger"});
    EXPECT_NE(read_file(d / "t.dbf"), plain);
    run_in(d, {"/decode:tiger0"});
    EXPECT_EQ(read_file(d / "t.dbf"), plain);
}

TEST(Cipher, RefusalsLeaveTheTableAsItIs) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"/encode:"}, "Password required...\n"},
        {{"/verbose", "/decode:"}, "Processing of parameter [/decode:]\nEnter Decode\nPassword required...\nLeave Decode\n"},
        {{"/encode:" + std::string(255, 'a')}, "Password too long...\n"},
        {{"/psw:" + std::string(300, 'a'), "/field:NAME=Zed", "/update"}, "Password too long...\n"},
    };
    const std::string plain = three_records();
    for (const Case& c : cases) {
        TempDir d;
        write_file(d / "t.dbf", plain);
        RunResult r = run_in(d, c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        if (c.args.size() < 3) {
            EXPECT_EQ(read_file(d / "t.dbf"), plain);
        }
    }
    // A table opened read-only is not converted, silently.
    TempDir d;
    write_file(d / "t.dbf", plain);
    RunResult r = run_quiltab({"#t.dbf", "/encode:abc"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / "t.dbf"), plain);
}

TEST(Cipher, VerboseTraceNeverShowsThePassword) {
    TempDir d;
    write_file(d / "t.dbf", three_records());
    RunResult r = run_in(d, {"/verbose", "/encode:Sesame", "/psw:Sesame", "/psw", "/decode:Sesame"});
    EXPECT_EQ(r.out,
              "Processing of parameter [/encode:***]\nEnter Encode\nLeave Encode\n"
              "Processing of parameter [/psw:***]\nEnter Password\nLeave Password\n"
              "Processing of parameter [/psw]\nEnter Password\nLeave Password\n"
              "Processing of parameter [/decode:***]\nEnter Decode\nLeave Decode\n");
    EXPECT_EQ(r.out.find("Sesame"), std::string::npos);
}

TEST(Cipher, PswReadsAndWritesAnEncipheredTable) {
    TempDir d;
    const std::string plain = three_records();
    write_file(d / "t.dbf", plain);
    run_in(d, {"/encode:k3y"});
    // SELECT through PSW shows the plain values; without it, garbage.
    RunResult r = run_in(d, {"/psw:k3y", "/select:NAME;AMT"});
    EXPECT_EQ(r.out, "Ada       |    1.50\nB\xe9la      |   22.25\nAda       |    1.50\n");
    r = run_in(d, {"/psw:k3y", "/psw", "/select:NAME"});
    EXPECT_NE(r.out.substr(0, 4), "Ada ");
    // An edit under PSW is stored enciphered: after DECODE the file is the
    // plain table with the edit.
    run_in(d, {"/psw:k3y", "/field:AMT=9.75", "/update"});
    EXPECT_EQ(read_file(d / "t.dbf").find("9.75"), std::string::npos);
    r = run_in(d, {"/decode:k3y", "/select:NAME;AMT"});
    EXPECT_EQ(r.out, "Ada       |    9.75\nB\xe9la      |    9.75\nAda       |    9.75\n");
    const std::string now = read_file(d / "t.dbf");
    const int hl = 32 + 3 * 32 + 1, rl = 27;
    EXPECT_EQ(now.substr(hl + 11, 8), "    9.75");
    EXPECT_EQ(now.substr(hl + rl + 1, 10), plain.substr(hl + rl + 1, 10));
    EXPECT_EQ(now[hl + rl], '*');
}

// A table that ENCODE marked is refused by the commands that convert or
// store its values while no password is in force; under PSW MODIFY restructures it and
// keeps it enciphered, with its mark, code-page mark and index flag.
TEST(Cipher, CommandsThatConvertValuesRefuseAMarkedTableWithoutPsw) {
    TempDir d;
    std::string plain = three_records();
    plain[28] = '\x01';  // a production index
    plain[29] = '\xC9';  // code page 1251
    write_file(d / "t.dbf", plain);
    write_file(d / "m.txt", "CITY C 5\n");
    write_file(d / "other.dbf", plain);
    run_quiltab({"other.dbf", "/encode:k3y"}, d.path());
    run_in(d, {"/encode:k3y"});
    const std::string marked = read_file(d / "t.dbf");
    ASSERT_EQ(marked[15], '\x01');
    const std::string why = ": the table is enciphered; give its password with PSW first\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"/modify:m.txt"}, "Write failed: t.dbf (Modify)" + why},
        {{"/field:AMT=1", "/update"}, "Write failed: t.dbf (Update)" + why},
        {{"/field:AMT=1", "/append"}, "Write failed: t.dbf (Append)" + why},
        {{"/oem2ansi"}, "Write failed: t.dbf (OemToAnsi)" + why},
        {{"/out:x.dbf", "/select:NAME"}, "Write failed: t.dbf (Select)" + why},
        {{"+other.dbf"}, "Write failed: t.dbf (Append From)" + why},
        {{"/psw:k3y", "+other.dbf"}, "Write failed: other.dbf (Append From): the table is enciphered; nothing was appended\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        RunResult r = run_in(d, c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(read_file(d / "t.dbf"), marked);
        EXPECT_FALSE(std::filesystem::exists(d / "x.dbf"));
    }
    RunResult r = run_in(d, {"/psw:k3y", "/modify:m.txt", "/psw:k3y", "/select:NAME;AMT;CITY"});
    EXPECT_EQ(r.out, "\r33%\r66%\r100%\r    Ada       |    1.50|     \nB\xe9la      |   22.25|     \nAda       |    1.50|     \n");
    const std::string after = read_file(d / "t.dbf");
    EXPECT_EQ(after.substr(15, 1), "\x01");
    EXPECT_EQ(after.substr(28, 2), "\x01\xC9");
    EXPECT_EQ(after.find("Ada"), std::string::npos);  // still enciphered
}

TEST(Cipher, EncodeIgnoresAFilterAndLeavesNone) {
    TempDir d;
    const std::string plain = three_records();
    write_file(d / "t.dbf", plain);
    RunResult r = run_in(d, {"/filter:AMT>10", "/encode:pw", "/count"});
    EXPECT_EQ(r.out, "3\n");
    const std::string all_three = run_in(d, {"/psw:pw", "/select:NAME"}).out;
    EXPECT_EQ(all_three, "Ada       \nB\xe9la      \nAda       \n");
    run_in(d, {"/decode:pw"});
    EXPECT_EQ(read_file(d / "t.dbf"), plain);
}

TEST(Cipher, CopyGivesTheSameStateAndHooks) {
    TempDir d;
    write_file(d / "a.dbf", three_records());
    write_file(d / "b.dbf", three_records());
    Table* a = table_open((d / "a.dbf").c_str(), 0);
    Table* b = table_open((d / "b.dbf").c_str(), 0);
    ASSERT_TRUE(a && b);
    cipher_copy(a, b);  // nothing to copy
    EXPECT_EQ(cipher_state_of(b), nullptr);
    EXPECT_EQ(b->before_record_write_hook, nullptr);
    ASSERT_TRUE(cipher_set_password(a, "pw"));
    cipher_copy(a, b);
    ASSERT_NE(cipher_state_of(b), nullptr);
    EXPECT_NE(cipher_state_of(b), cipher_state_of(a));
    EXPECT_EQ(b->after_record_read_hook, a->after_record_read_hook);
    EXPECT_EQ(b->before_flag_write_hook, a->before_flag_write_hook);
    ASSERT_TRUE(view_read(a, 0));
    ASSERT_TRUE(view_read(b, 0));
    EXPECT_EQ(0, memcmp(a->record_buffer.data(), b->record_buffer.data(), 27));
    cipher_clear(a);
    EXPECT_EQ(cipher_state_of(a), nullptr);
    EXPECT_EQ(a->after_record_read_hook, nullptr);
    table_free(a);
    table_free(b);  // frees its own copy
}

TEST(Cipher, FailedConversionLeavesTheWholeOldFile) {
    // A call of the I/O seam fails (alone, or with every call after it,
    // removals aside; or a write is cut short): the table's name holds either
    // the old file or the whole converted one, the backup the old file, a
    // failure is reported, and no temporary file is left.
    const std::string plain = three_records();
    TempDir ref;
    write_file(ref / "t.dbf", plain);
    run_in(ref, {"/encode:pw"});
    const std::string enciphered = read_file(ref / "t.dbf");
    struct {
        int encode;
        const std::string& before;
        const std::string& after;
    } cases[] = {{1, plain, enciphered}, {0, enciphered, plain}};
    for (const auto& c : cases) {
        int failures = 0;
        for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
            for (long n = 0;; ++n) {
                SCOPED_TRACE(plan.label(n) + (c.encode ? " encode" : " decode"));
                TempDir d;
                write_file(d / "t.dbf", c.before);
                Table* t = table_open((d / "t.dbf").c_str(), 0);
                ASSERT_NE(t, nullptr);
                t->settings.make_backup = 1;
                Session s;
                s.table = t;
                io_write_failed_clear(s.engine);
                testing::internal::CaptureStdout();
                io_fault_arm(n, plan.mask, plan.kind);
                (c.encode ? cmd_encode : cmd_decode)(s, "pw");
                const bool hit = io_fault_hit();
                io_fault_clear();
                const std::string out = testing::internal::GetCapturedStdout();
                const std::string now = read_file(d / "t.dbf");
                if (io_write_failed(s.engine)) {
                    ++failures;
                    EXPECT_EQ(now, c.before);
                    EXPECT_EQ(out.rfind("Write failed: ", 0), 0u) << out;
                } else {
                    EXPECT_EQ(now, c.after) << "neither failed nor converted";
                    EXPECT_EQ(read_file(d / "t.bak"), c.before);
                }
                if (std::filesystem::exists(d / "t.bak")) {
                    EXPECT_EQ(read_file(d / "t.bak"), c.before);
                }
                // The table reads what is under its name.
                if (now == enciphered) cipher_set_password(t, "pw");
                ASSERT_TRUE(view_read(t, 1));
                EXPECT_EQ(std::string(reinterpret_cast<char*>(t->record_buffer.data()), 5), "*B\xe9la");
                s.table = nullptr;
                table_free(t);
                int entries = 0;
                for (const auto& e : std::filesystem::directory_iterator(d.path()))
                    entries += e.path().filename() != "t.dbf" && e.path().filename() != "t.bak";
                EXPECT_EQ(entries, 0);
                if (!hit) break;
            }
        }
        EXPECT_GT(failures, 3);
    }
}

TEST(Cipher, SortUnderPswKeepsTheTableEnciphered) {
    TempDir d;
    const std::string plain = three_records();
    write_file(d / "t.dbf", plain);
    run_in(d, {"/encode:k3y"});
    RunResult r = run_in(d, {"/psw:k3y", "/sort:NAME", "/select:NAME;AMT"});
    EXPECT_EQ(r.out, "Ada       |    1.50\nAda       |    1.50\nB\xe9la      |   22.25\n");
    EXPECT_EQ(read_file(d / "t.dbf").find("Ada"), std::string::npos);
    run_in(d, {"/decode:k3y"});
    const std::string sorted = read_file(d / "t.dbf");
    const int hl = 32 + 3 * 32 + 1, rl = 27;
    EXPECT_EQ(sorted.substr(hl, rl), plain.substr(hl, rl));
    EXPECT_EQ(sorted.substr(hl + rl, rl), plain.substr(hl + 2 * rl, rl));
    EXPECT_EQ(sorted.substr(hl + 2 * rl, rl), plain.substr(hl + rl, rl));
}
