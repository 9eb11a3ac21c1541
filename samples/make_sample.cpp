// Writes the sample table people.dbf (dBase III, no memo file).
//   quiltab-sample FILE           writes the table to FILE
//   quiltab-sample --check FILE   exits 1 unless FILE holds exactly these bytes
// The header date is fixed so that the bytes are the same on every build.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "table/table.h"

namespace {

struct SampleField {
    const char* name;
    char type;
    uint8_t length;
    uint8_t decimals;
};

// The order here is the column order of the file, and the values of each entry in RECORDS must
// follow it.
const SampleField FIELDS[] = {
    {"NAME", 'C', 12, 0}, {"CITY", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"AMOUNT", 'N', 8, 2}, {"MEMBER", 'L', 1, 0},
};

struct SampleRecord {
    // Written as the first byte of the record: a space for a live record, '*' for a deleted one.
    char flag;
    const char* values[5];
};

const SampleRecord RECORDS[] = {
    {' ', {"Ada", "London", "18151210", "250.00", "T"}},
    {' ', {"Blaise", "Paris", "16230619", "42.50", "F"}},
    {' ', {"Charles", "London", "17911226", "130.75", "T"}},
    {'*', {"Dorothy", "Leeds", "19100512", "8.00", "F"}},
    {' ', {"Edsger", "Rotterdam", "19300511", "99.99", "T"}},
    {' ', {"Grace", "New York", "19061209", "310.20", "T"}},
};

std::string sample_bytes() {
    const size_t field_count = std::size(FIELDS);
    // Starts at 1 for the flag byte: 1 + 12 + 10 + 8 + 8 + 1 = 40.
    size_t record_length = 1;
    for (const SampleField& f : FIELDS) record_length += f.length;
    // Main header, one 32-byte descriptor per field and the closing 0x0D: 32 + 32 * 5 + 1 = 193.
    const size_t header_length = 32 + 32 * field_count + 1;

    // The zero fill also ends each field name and leaves the bytes not set below at zero.
    std::string out(header_length, '\0');
    // Points into the buffer of out, so the header must be finished before records are appended,
    // as growth may move that buffer.
    auto* h = reinterpret_cast<unsigned char*>(out.data());
    h[HDR_VERSION] = 0x03;
    h[HDR_UPDATE_YY] = 124;  // 2024-01-02
    h[HDR_UPDATE_MM] = 1;
    h[HDR_UPDATE_DD] = 2;
    put_le32(h + HDR_RECORD_COUNT, static_cast<uint32_t>(std::size(RECORDS)));
    put_le16(h + HDR_HEADER_LENGTH, static_cast<uint16_t>(header_length));
    put_le16(h + HDR_RECORD_LENGTH, static_cast<uint16_t>(record_length));
    size_t position = 1;
    for (size_t i = 0; i < field_count; ++i) {
        unsigned char* d = h + 32 + 32 * i;
        std::memcpy(d, FIELDS[i].name, std::strlen(FIELDS[i].name));
        d[11] = static_cast<unsigned char>(FIELDS[i].type);
        // Offset of the field within the record, after the flag byte: NAME 1, CITY 13, BORN 23,
        // AMOUNT 31, MEMBER 39.
        put_le32(d + 12, static_cast<uint32_t>(position));
        d[16] = FIELDS[i].length;
        d[17] = FIELDS[i].decimals;
        position += FIELDS[i].length;
    }
    h[header_length - 1] = 0x0D;

    for (const SampleRecord& r : RECORDS) {
        out += r.flag;
        for (size_t i = 0; i < field_count; ++i) {
            std::string v = r.values[i];
            // A value must not be longer than its field, or the unsigned subtraction wraps.
            // "250.00" in the 8 wide AMOUNT gets two spaces.
            std::string pad(FIELDS[i].length - v.size(), ' ');
            // Character fields are padded on the right, numbers aligned right.
            out += FIELDS[i].type == 'N' ? pad + v : v + pad;
        }
    }
    out += '\x1A';
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bytes = sample_bytes();
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        // A file that cannot be opened reads as empty, so it counts as different and the exit
        // status is 1.
        std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (have == bytes) return 0;
        std::printf("%s differs from the sample the generator writes\n", argv[2]);
        return 1;
    }
    if (argc != 2) {
        std::printf("use: quiltab-sample FILE | --check FILE\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << bytes;
    return out.good() ? 0 : 1;
}
