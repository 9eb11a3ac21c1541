// Fuzz target: reading every memo field of a small fixed table from an
// arbitrary memo file, in each of the four memo formats, then appending a
// memo to that file and reading it back.
//
// Input layout:
//   OFFSET SIZE MEANING
//        0    1 memo format: dBase III, dBase IV, FoxPro, SIx (value modulo 4)
//        1   10 the pointer bytes of the table's last record
//       11    * the memo file
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "table/memo.h"
#include "table/table.h"

namespace {

constexpr unsigned char VERSIONS[4] = {0x83, 0x8B, 0xF5, 0xE5};
constexpr int RECORDS = 8;
constexpr size_t POINTER = 10;

int memory_file(const char* name) {
    int fd = memfd_create(name, 0);
    if (fd < 0) std::abort();
    return fd;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void le32_at(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The pointers of the fixed records: the first blocks, block 0, a block far
// beyond any input, and (for SIx) lengths from empty to huge.
void fixed_pointer(bool six, int record, unsigned char* p) {
    static const uint32_t blocks[RECORDS] = {1, 2, 8, 9, 0, 16, 0x7FFFFFFF, 0};
    static const uint32_t lengths[RECORDS] = {5, 600, 64, 0, 3, 0xFFFFFFFF, 10, 0};
    if (six) {
        std::memset(p, 0, POINTER);
        le32_at(p + 2, lengths[record]);
        le32_at(p + 6, blocks[record]);
    } else {
        std::string text = std::to_string(blocks[record]);
        std::memset(p, ' ', POINTER);
        std::memcpy(p + POINTER - text.size(), text.data(), text.size());
    }
}

// One table per format: fields ID C 2 and NOTES M 10; the records are set
// into record_buffer by hand.
Table* fixed_table(int format) {
    static Table* tables[4] = {};
    if (tables[format]) return tables[format];
    unsigned char file[32 + 2 * 32 + 1 + 13] = {};
    file[0] = VERSIONS[format];
    file[1] = 124, file[2] = 1, file[3] = 1;
    le32_at(file + 4, 1);
    file[8] = 32 + 64 + 1;  // header length
    file[10] = 13;          // record length
    std::memcpy(file + 32, "ID", 2);
    file[32 + 11] = 'C';
    file[32 + 16] = 2;
    std::memcpy(file + 64, "NOTES", 5);
    file[64 + 11] = 'M';
    file[64 + 16] = 10;
    file[96] = 0x0D;
    std::memset(file + 97, ' ', 13);
    int fd = memory_file("fuzz_memo_table");
    if (pwrite(fd, file, sizeof file, 0) != static_cast<ssize_t>(sizeof file)) std::abort();
    tables[format] = table_open(fd_path(fd).c_str(), 0);
    if (!tables[format]) std::abort();
    return tables[format];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + POINTER) return 0;
    static int memo_fd = memory_file("fuzz_memo_file");
    const int format = data[0] % 4;
    const bool six = format == 3;
    Table* t = fixed_table(format);
    if (ftruncate(memo_fd, 0) != 0) return 0;
    const size_t memo_size = size - 1 - POINTER;
    if (memo_size && pwrite(memo_fd, data + 1 + POINTER, memo_size, 0) != static_cast<ssize_t>(memo_size)) return 0;
    t->memo_name = fd_path(memo_fd);

    unsigned char* pointer = t->record_buffer.data() + t->fields[1].offset;
    std::string out;
    for (int r = 0; r <= RECORDS; ++r) {
        if (r < RECORDS)
            fixed_pointer(six, r, pointer);
        else
            std::memcpy(pointer, data + 1, POINTER);
        if (memo_read(t, 1, out) == 0 && !out.empty()) std::abort();
        if (out.size() > memo_size) std::abort();  // never more than the file holds
        (void)memo_read_text(t, 1, out);
    }

    // An appended memo reads back as written, wherever the header says it goes.
    static const char memo[] = "appended memo\r\nline two";
    if (memo_write(t, 1, memo, sizeof memo - 1) == 1) {
        if (memo_read(t, 1, out) != 1 || out != memo) std::abort();
    }
    memo_close(t);
    return 0;
}
