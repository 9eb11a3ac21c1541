// Byte-level builder of table and memo files for tests.
//
//   DbfBuilder b;                       // dBase III, version 0x03
//   b.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2);
//   b.record({"Smith", "12.50"});       // values are padded as stored text
//   b.deleted_record({"Jones", "1.00"});
//   write_file(dir / "t.dbf", b.bytes());
//
// Values are taken as the raw stored text of each field: character values
// are padded with blanks on the right, other values right-aligned; use
// raw_record() for binary fields. patch() changes any bytes afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

struct DbfField {
    std::string name;
    char type;
    int length;    // for C: the whole 16-bit width
    int decimals;
};

class DbfBuilder {
public:
    explicit DbfBuilder(unsigned char version = 0x03, bool level7 = false);

    DbfBuilder& field(const std::string& name, char type, int length, int decimals = 0);
    // A record from texts, one per field, padded to the field widths.
    DbfBuilder& record(const std::vector<std::string>& values, char flag = ' ');
    DbfBuilder& deleted_record(const std::vector<std::string>& values) { return record(values, '*'); }
    // A record from its raw bytes after the delete flag (padded or cut to the record length).
    DbfBuilder& raw_record(const std::string& bytes, char flag = ' ');
    // Header date (years since 1900, month, day).
    DbfBuilder& date(int yy, int mm, int dd);
    // Extra bytes between the descriptor terminator and the first record
    // (Visual FoxPro's 263-byte backlink area, for example).
    DbfBuilder& trailing_header_bytes(int n);
    DbfBuilder& no_eof_byte();

    int record_length() const;
    int header_length() const;
    // The whole file; header counts computed from the fields and records.
    std::string bytes() const;

private:
    unsigned char version_;
    bool level7_;
    int yy_ = 124, mm_ = 1, dd_ = 2;
    int trailing_ = 0;
    bool eof_ = true;
    std::vector<DbfField> fields_;
    std::vector<std::string> records_;  // full records, flag included
};

// Overwrites bytes of s at offset (growing it when needed).
void patch(std::string& s, size_t offset, const std::string& bytes);
std::string le16(uint16_t v);
std::string le32(uint32_t v);
// Stored forms of binary field values: little-endian integers (I, +, the
// Y field's value times 10000), an IEEE double (B of width 8), and the
// level-7 double (O: big-endian, the sign bit set for values not below
// zero, every bit inverted for negative ones).
std::string i32(int32_t v);
std::string i64(int64_t v);
std::string f64(double d);
std::string level7_double(double d);

// The file bytes with a header written today (its date bytes) and `count`
// records in the header, as a header write by the engine leaves them.
std::string written_today(std::string bytes, uint32_t count);

void write_file(const std::filesystem::path& p, const std::string& bytes);
std::string read_file(const std::filesystem::path& p);
// The names in a directory.
std::set<std::string> names_in(const std::filesystem::path& dir);

// A fresh empty directory for one test, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
