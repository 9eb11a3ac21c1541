/*
 * Builds table files byte by byte in memory and provides the file and directory helpers around
 * them. The builder collects fields and finished record strings, and bytes() puts the header,
 * descriptors, terminator and records together. Records are padded when they are added, so every
 * field must be declared before the first record. The little-endian helpers and patch() serve both
 * the header and the binary values of tests.
 */
#include "support/dbf_builder.h"

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

DbfBuilder::DbfBuilder(unsigned char version, bool level7) : version_(version), level7_(level7) {}

DbfBuilder& DbfBuilder::field(const std::string& name, char type, int length, int decimals) {
    fields_.push_back({name, type, length, decimals});
    return *this;
}

// Starts at 1 for the delete flag that precedes the fields.
int DbfBuilder::record_length() const {
    int n = 1;
    for (const auto& f : fields_) n += f.length;
    return n;
}

// The single byte is the descriptor terminator. Two fields in the older layout give 32 + 64 + 1 =
// 97, plus the trailing bytes.
int DbfBuilder::header_length() const {
    int hs = level7_ ? 68 : 32, ds = level7_ ? 48 : 32;
    return hs + ds * static_cast<int>(fields_.size()) + 1 + trailing_;
}

// Missing values become blanks, values too long are cut to the field width, and values beyond the
// last field are ignored. The text "12.50" in an N field of width 8 is stored with three blanks
// before it.
DbfBuilder& DbfBuilder::record(const std::vector<std::string>& values, char flag) {
    std::string r(1, flag);
    for (size_t i = 0; i < fields_.size(); ++i) {
        const auto& f = fields_[i];
        std::string v = i < values.size() ? values[i] : std::string();
        if (static_cast<int>(v.size()) > f.length) v.resize(f.length);
        std::string pad(f.length - v.size(), ' ');
        bool left = f.type == 'C' || f.type == 'M' || f.type == 'G' || f.type == 'D' || f.type == 'L' ||
                    f.type == 'T' || f.type == '@' || f.type == 'B';
        r += left ? v + pad : pad + v;
    }
    records_.push_back(r);
    return *this;
}

DbfBuilder& DbfBuilder::raw_record(const std::string& bytes, char flag) {
    std::string r(1, flag);
    r += bytes;
    // Brings short and long input to the record length, so the records after it stay aligned.
    r.resize(record_length(), ' ');
    records_.push_back(r);
    return *this;
}

DbfBuilder& DbfBuilder::date(int yy, int mm, int dd) {
    yy_ = yy;
    mm_ = mm;
    dd_ = dd;
    return *this;
}

DbfBuilder& DbfBuilder::trailing_header_bytes(int n) {
    trailing_ = n;
    return *this;
}

DbfBuilder& DbfBuilder::no_eof_byte() {
    eof_ = false;
    return *this;
}

// Counts and lengths are computed at this point, so a test that wants a header at odds with its
// data patches the result.
std::string DbfBuilder::bytes() const {
    int hs = level7_ ? 68 : 32, ds = level7_ ? 48 : 32;
    std::string h(hs, '\0');
    h[0] = static_cast<char>(version_);
    h[1] = static_cast<char>(yy_);
    h[2] = static_cast<char>(mm_);
    h[3] = static_cast<char>(dd_);
    patch(h, 4, le32(static_cast<uint32_t>(records_.size())));
    patch(h, 8, le16(static_cast<uint16_t>(header_length())));
    patch(h, 10, le16(static_cast<uint16_t>(record_length())));
    // Offset of the field within the record; the first field stands at 1, behind the delete flag.
    int pos = 1;
    for (const auto& f : fields_) {
        std::string d(ds, '\0');
        if (level7_) {
            patch(d, 0, f.name.substr(0, 32));
            d[32] = f.type;
            d[33] = static_cast<char>(f.length & 0xFF);
            d[34] = static_cast<char>(f.decimals);
        } else {
            // Ten characters at most, which leaves byte 10 as the closing zero of the name.
            patch(d, 0, f.name.substr(0, 10));
            d[11] = f.type;
            patch(d, 12, le32(static_cast<uint32_t>(pos)));
            // A C field uses both bytes for its width and stores no decimals: 300 becomes 44 and
            // 1.
            if (f.type == 'C') {
                d[16] = static_cast<char>(f.length & 0xFF);
                d[17] = static_cast<char>((f.length >> 8) & 0xFF);
            } else {
                d[16] = static_cast<char>(f.length);
                d[17] = static_cast<char>(f.decimals);
            }
        }
        pos += f.length;
        h += d;
    }
    h += '\r';
    h += std::string(trailing_, '\0');
    for (const auto& r : records_) h += r;
    if (eof_) h += '\x1a';
    return h;
}

void patch(std::string& s, size_t offset, const std::string& bytes) {
    // A gap between the old end and the offset is filled with zero bytes.
    if (s.size() < offset + bytes.size()) s.resize(offset + bytes.size(), '\0');
    s.replace(offset, bytes.size(), bytes);
}

std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string i32(int32_t v) { return le32(static_cast<uint32_t>(v)); }

std::string i64(int64_t v) {
    // The low half comes first, which keeps all eight bytes in little-endian order.
    return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

std::string f64(double d) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &d, 8);
    return s;
}

std::string level7_double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // Makes the bytes sort in numeric order: 1.0 goes from 3FF0... to BFF0..., and -1.0 from
    // BFF0... to 400FFFFF.... A negative zero is not below zero and is stored like zero.
    bits = d < 0 ? ~(bits | (1ull << 63)) : bits | (1ull << 63);
    std::string s;
    for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>(bits >> (8 * i)));
    return s;
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an exception.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quiltab-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable string.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With the error code a failed removal is dropped instead of thrown from the destructor.
    std::filesystem::remove_all(path_, ec);
}

// The input must already hold at least the first four bytes, because the date bytes are set by
// index.
std::string written_today(std::string bytes, uint32_t count) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    bytes[1] = static_cast<char>(local.tm_year);
    // tm_mon counts from 0 and the header month from 1; tm_year already counts from 1900.
    bytes[2] = static_cast<char>(local.tm_mon + 1);
    bytes[3] = static_cast<char>(local.tm_mday);
    patch(bytes, 4, le32(count));
    return bytes;
}
