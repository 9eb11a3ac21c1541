// Fuzz target: reading every memo field of a small fixed table from an
// arbitrary memo file, in each of the four memo formats, then appending a
// memo to that file and reading it back; and packing that memo file, after
// which every record reads the same memo as before (a dBase III memo without
// its end byte: the start of it, up to the next memo), from a file no larger.
//
// Input layout:
//   OFFSET SIZE MEANING
//        0    1 memo format: dBase III, dBase IV, FoxPro, SIx (value modulo 4);
//               the memo file is packed as well when (value / 4) % 8 is 0
//        1   10 the pointer bytes of the table's last record
//       11    * the memo file
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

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

// The table file: fields ID C 2 and NOTES M 10, with the given records
// (13 bytes each).
std::vector<unsigned char> table_file(int format, const std::vector<unsigned char>& records) {
    const size_t header = 32 + 2 * 32 + 1;
    std::vector<unsigned char> file(header + records.size(), 0);
    file[0] = VERSIONS[format];
    file[1] = 124, file[2] = 1, file[3] = 1;
    le32_at(&file[4], static_cast<uint32_t>(records.size() / 13));
    file[8] = 32 + 64 + 1;  // header length
    file[10] = 13;          // record length
    std::memcpy(&file[32], "ID", 2);
    file[32 + 11] = 'C';
    file[32 + 16] = 2;
    std::memcpy(&file[64], "NOTES", 5);
    file[64 + 11] = 'M';
    file[64 + 16] = 10;
    file[96] = 0x0D;
    std::copy(records.begin(), records.end(), file.begin() + header);
    return file;
}

// One in-memory table per format with one record; the pointers are set into
// record_buffer by hand.
Table* fixed_table(int format) {
    static Table* tables[4] = {};
    if (tables[format]) return tables[format];
    std::vector<unsigned char> file = table_file(format, std::vector<unsigned char>(13, ' '));
    int fd = memory_file("fuzz_memo_table");
    if (pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) std::abort();
    tables[format] = table_open(fd_path(fd).c_str(), 0);
    if (!tables[format]) std::abort();
    return tables[format];
}

bool write_whole(const std::string& path, const void* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok;
}

// The whole content of a file; "<none>" when it cannot be read.
std::string file_bytes(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<none>";
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Every record's memo, read through the table's memo file.
std::vector<std::string> all_memos(Table* t) {
    std::vector<std::string> memos;
    std::string out;
    for (uint32_t r = 0; r < table_record_count(t); ++r) {
        if (!view_read(t, r)) std::abort();
        memo_read(t, 1, out);
        memos.push_back(out);
    }
    memo_close(t);
    return memos;
}

// Packs the memo file given as a table of the fixed records on disk.
void check_pack(int format, const uint8_t* pointer, const uint8_t* memo, size_t memo_size) {
    // A directory of this process, emptied and removed at exit.
    static char dir_path[] = "/tmp/quiltab_fuzz_memo_XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(dir_path)) std::abort();
        std::atexit([] {
            for (const char* name : {"/t.dbf", "/t.dbt", "/t.~bt", "/t.fpt", "/t.~pt", "/t.smt", "/t.~mt"})
                unlink((std::string(dir_path) + name).c_str());
            rmdir(dir_path);
        });
        return true;
    }();
    (void)made;
    const std::string dir = dir_path;
    static const char* const memo_names[4] = {"/t.dbt", "/t.dbt", "/t.fpt", "/t.smt"};
    static const char* const backups[4] = {"/t.~bt", "/t.~bt", "/t.~pt", "/t.~mt"};
    std::vector<unsigned char> records;
    for (int r = 0; r <= RECORDS; ++r) {
        unsigned char rec[13] = {' ', 'I', 'D'};
        if (r < RECORDS)
            fixed_pointer(format == 3, r, rec + 3);
        else
            std::memcpy(rec + 3, pointer, POINTER);
        records.insert(records.end(), rec, rec + 13);
    }
    std::vector<unsigned char> file = table_file(format, records);
    const std::string memo_path = dir + memo_names[format];
    if (!write_whole(dir + "/t.dbf", file.data(), file.size()) || !write_whole(memo_path, memo, memo_size)) return;
    unlink((dir + backups[format]).c_str());
    Table* t = table_open((dir + "/t.dbf").c_str(), 0);
    if (!t) std::abort();
    const std::vector<std::string> before = all_memos(t);
    const std::string old_memo(reinterpret_cast<const char*>(memo), memo_size);
    if (memo_pack(t) == 1) {
        const std::vector<std::string> after = all_memos(t);
        const std::string backup = file_bytes(dir + backups[format]);
        if (backup == "<none>") {
            // Not packed (it would have grown): nothing changed.
            if (file_bytes(memo_path) != old_memo || after != before) std::abort();
        } else {
            if (backup != old_memo) std::abort();  // the old file is the backup
            if (file_bytes(memo_path).size() > memo_size) std::abort();  // never larger
            // A dBase III memo is kept whole up to its end byte (the reader
            // cuts it at 65535 bytes), and one without its end byte ends
            // where the next one begins (the reader read on into it): one
            // reading starts the other.
            for (size_t i = 0; i < before.size(); ++i) {
                const size_t n = std::min(before[i].size(), after[i].size());
                if (format == 0 ? before[i].compare(0, n, after[i], 0, n) != 0 : after[i] != before[i]) std::abort();
            }
        }
    } else if (file_bytes(memo_path) != old_memo) {
        std::abort();  // a pack that fails leaves the memo file as it was
    }
    table_free(t);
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

    // An appended memo reads back as written, wherever the header says it
    // goes, and no byte of the file but its next-free-block number changes.
    static const char memo[] = "appended memo\r\nline two";
    if (memo_write(t, 1, memo, sizeof memo - 1) == 1) {
        if (memo_read(t, 1, out) != 1 || out != memo) std::abort();
    }
    memo_close(t);
    if (memo_size > 4) {
        std::vector<unsigned char> now(memo_size);
        if (pread(memo_fd, now.data(), memo_size, 0) != static_cast<ssize_t>(memo_size)) std::abort();
        if (std::memcmp(now.data() + 4, data + 1 + POINTER + 4, memo_size - 4) != 0) std::abort();
    }

    if ((data[0] >> 2) % 8 == 0) check_pack(format, data + 1, data + 1 + POINTER, memo_size);
    return 0;
}
