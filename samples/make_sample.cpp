// Writes the sample tables of samples/ (dBase III):
//   people.dbf    six people, one of them deleted (no memo file)
//   notes.dbf     three people with memo texts in notes.dbt (lines end in CR LF)
//   russian.dbf   Russian names and towns in code page 866 (mark 0x26)
//   quiltab-sample FILE...          writes each named sample (by its file name)
//   quiltab-sample --check FILE...  exits 1 unless each file (and its memo
//                                   file) holds exactly these bytes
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

struct SampleRecord {
    char flag;
    std::vector<std::string> values;  // a memo field's value is its text
};

struct Sample {
    const char* name;
    unsigned char mark;  // language-driver mark (header byte 29)
    std::vector<SampleField> fields;
    std::vector<SampleRecord> records;
};

const Sample SAMPLES[] = {
    {"people.dbf",
     0,
     {{"NAME", 'C', 12, 0}, {"CITY", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"AMOUNT", 'N', 8, 2}, {"MEMBER", 'L', 1, 0}},
     {
         {' ', {"Ada", "London", "18151210", "250.00", "T"}},
         {' ', {"Blaise", "Paris", "16230619", "42.50", "F"}},
         {' ', {"Charles", "London", "17911226", "130.75", "T"}},
         {'*', {"Dorothy", "Leeds", "19100512", "8.00", "F"}},
         {' ', {"Edsger", "Rotterdam", "19300511", "99.99", "T"}},
         {' ', {"Grace", "New York", "19061209", "310.20", "T"}},
     }},
    {"notes.dbf",
     0,
     {{"NAME", 'C', 12, 0}, {"NOTES", 'M', 10, 0}},
     {
         {' ', {"Ada", "Wrote the first program.\r\nNotes on the Analytical Engine, 1843."}},
         {' ', {"Edsger", ""}},
         {' ', {"Grace", "Found a moth in the relay: \"the first actual bug\"."}},
     }},
    {"russian.dbf",
     0x26,
     {{"NAME", 'C', 12, 0}, {"CITY", 'C', 12, 0}},
     {
         {' ', {"\x80\xAD\xAD\xA0", "\x8C\xAE\xE1\xAA\xA2\xA0"}},              // Анна, Москва
         {' ', {"\x81\xAE\xE0\xA8\xE1", "\x8D\xAE\xA2\xA3\xAE\xE0\xAE\xA4"}},  // Борис, Новгород
         {' ', {"\xF0\xAB\xAA\xA8\xAD", "\x92\xA2\xA5\xE0\xEC"}},              // Ёлкин, Тверь
     }},
};

constexpr size_t MEMO_BLOCK = 512;

bool has_memo(const Sample& s) {
    for (const SampleField& f : s.fields)
        if (f.type == 'M') return true;
    return false;
}

// The table and, for a table with a memo field, its .dbt: a header block
// that holds the next free block, then each text ended by two 0x1A bytes in
// blocks of 512 bytes.
void sample_bytes(const Sample& s, std::string& table, std::string& memo) {
    const size_t field_count = s.fields.size();
    size_t record_length = 1;
    for (const SampleField& f : s.fields) record_length += f.length;
    const size_t header_length = 32 + 32 * field_count + 1;

    table.assign(header_length, '\0');
    auto* h = reinterpret_cast<unsigned char*>(table.data());
    h[HDR_VERSION] = has_memo(s) ? 0x83 : 0x03;
    h[HDR_UPDATE_YY] = 124;  // 2024-01-02
    h[HDR_UPDATE_MM] = 1;
    h[HDR_UPDATE_DD] = 2;
    put_le32(h + HDR_RECORD_COUNT, static_cast<uint32_t>(s.records.size()));
    put_le16(h + HDR_HEADER_LENGTH, static_cast<uint16_t>(header_length));
    put_le16(h + HDR_RECORD_LENGTH, static_cast<uint16_t>(record_length));
    h[HDR_CODEPAGE_MARK] = s.mark;
    size_t position = 1;
    for (size_t i = 0; i < field_count; ++i) {
        unsigned char* d = h + 32 + 32 * i;
        std::memcpy(d, s.fields[i].name, std::strlen(s.fields[i].name));
        d[11] = static_cast<unsigned char>(s.fields[i].type);
        put_le32(d + 12, static_cast<uint32_t>(position));
        d[16] = s.fields[i].length;
        d[17] = s.fields[i].decimals;
        position += s.fields[i].length;
    }
    h[header_length - 1] = 0x0D;

    memo.clear();
    if (has_memo(s)) memo.assign(MEMO_BLOCK, '\0');
    for (const SampleRecord& r : s.records) {
        table += r.flag;
        for (size_t i = 0; i < field_count; ++i) {
            std::string v = r.values[i];
            if (s.fields[i].type == 'M') {
                // The block number, right-aligned; blanks for no memo.
                std::string block;
                if (!v.empty()) {
                    block = std::to_string(memo.size() / MEMO_BLOCK);
                    memo += v + "\x1A\x1A";
                    memo.resize((memo.size() + MEMO_BLOCK - 1) / MEMO_BLOCK * MEMO_BLOCK, '\0');
                }
                v = block;
            }
            std::string pad(s.fields[i].length - v.size(), ' ');
            // Character fields are padded on the right, numbers and memo
            // block numbers aligned right.
            table += s.fields[i].type == 'N' || s.fields[i].type == 'M' ? pad + v : v + pad;
        }
    }
    table += '\x1A';
    if (!memo.empty()) put_le32(reinterpret_cast<unsigned char*>(memo.data()), static_cast<uint32_t>(memo.size() / MEMO_BLOCK));
}

const Sample* sample_named(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const Sample& s : SAMPLES)
        if (base == s.name) return &s;
    return nullptr;
}

std::string memo_path(const std::string& path) { return path.substr(0, path.size() - 4) + ".dbt"; }

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_all(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return out.good();
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    if (argc < 2 + check) {
        std::printf("use: quiltab-sample FILE... | --check FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1 + check; i < argc; ++i) {
        const Sample* s = sample_named(argv[i]);
        if (!s) {
            std::printf("%s: no such sample\n", argv[i]);
            return 2;
        }
        std::string table, memo;
        sample_bytes(*s, table, memo);
        if (check) {
            bool same = read_all(argv[i]) == table && (memo.empty() || read_all(memo_path(argv[i])) == memo);
            if (!same) {
                std::printf("%s differs from the sample the generator writes\n", argv[i]);
                status = 1;
            }
        } else if (!write_all(argv[i], table) || (!memo.empty() && !write_all(memo_path(argv[i]), memo))) {
            std::printf("%s: cannot write it\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
