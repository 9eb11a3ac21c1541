#include "table/create.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "table/io.h"
#include "table/memo.h"
#include "table/rewrite.h"
#include "table/table.h"

// A new table file:
//   header          32 bytes (68 for dBase 7), zero but for the version byte,
//                   the date, the header length and the record length
//   descriptors     32 bytes each (48 for dBase 7), in field order
//   terminator      0x0D, and for Visual FoxPro 263 zero bytes after it
// No records and no end-of-file byte: the first append writes one.

namespace {

constexpr int VFP_BACKLINK_SIZE = 263;

// The version byte of a kind whose table has a memo file; 0x03 without one.
unsigned char memo_version(int kind) {
    switch (kind) {
        case KIND_DB3: return 0x83;
        case KIND_FOX: return 0xF5;
        case KIND_DB4: return 0x8B;
        case KIND_VFP: return 0x30;
        case KIND_SMT: return 0xE5;
        case KIND_DB7: return 0x8C;
        default: return 0x03;
    }
}

uint16_t length_word(const FieldDesc& f) { return static_cast<uint16_t>(f.length | (f.decimals << 8)); }

void set_length_word(FieldDesc& f, uint16_t w) {
    f.length = static_cast<uint8_t>(w & 0xFF);
    f.decimals = static_cast<uint8_t>(w >> 8);
}

// Gives a field the width its type has in a table of this version byte;
// true when the field keeps its data in the memo file.
bool normalise(FieldDesc& f, unsigned char version) {
    const bool vfp = version == 0x30;
    switch (f.type) {
        case 'D':
        case 'Y': set_length_word(f, 8); return false;
        case 'I':
        case '+': set_length_word(f, 4); return false;
        case 'L': set_length_word(f, 1); return false;
        case 'T':
        case '@':
            if (length_word(f) != 14) set_length_word(f, vfp ? 8 : 14);
            return false;
        case 'M':
        case 'G': set_length_word(f, vfp ? 4 : 10); return true;
        case 'B':
        case 'O':
            if (length_word(f) != 10 && length_word(f) != 8) {
                if (version == 0x8B)
                    set_length_word(f, 10);
                else
                    f.length = 8;
            }
            return length_word(f) == 10;
        default: return false;
    }
}

int field_width_of(const FieldDesc& f) { return f.type == 'C' ? length_word(f) : f.length; }

// Today's date as the header stores it: years since 1900 (kept to a byte),
// month, day.
void put_today(unsigned char* h) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int year = local.tm_year;
    while (year > 255) year -= 100;
    h[HDR_UPDATE_YY] = static_cast<unsigned char>(year < 0 ? 0 : year);
    h[HDR_UPDATE_MM] = static_cast<unsigned char>(local.tm_mon + 1);
    h[HDR_UPDATE_DD] = static_cast<unsigned char>(local.tm_mday);
}

}  // namespace

std::vector<unsigned char> table_create_image(const FieldDesc* fields, int field_count, int kind, bool* needs_memo) {
    *needs_memo = false;
    if (!fields || field_count <= 0 || field_count > MAX_DESCRIPTORS_READ) return {};
    const bool level7 = kind == KIND_DB7;
    const size_t header_size = level7 ? 68 : 32;
    const size_t descriptor_size = level7 ? 48 : 32;
    unsigned char version = memo_version(kind);

    // Byte 64 of a file is where its second descriptor's name begins; a zero
    // there makes the table read as level 7 (a 48-byte descriptor layout).
    if (!level7 && field_count > 1 && fields[1].name[0] == '\0') return {};
    std::vector<FieldDesc> list(fields, fields + field_count);
    long position = 1;
    for (FieldDesc& f : list) {
        f.offset = static_cast<uint16_t>(position);
        if (normalise(f, version)) *needs_memo = true;
        position += field_width_of(f);
    }
    if (!*needs_memo) version = 0x03;
    const size_t trailing = kind == KIND_VFP ? VFP_BACKLINK_SIZE : 0;
    const size_t header_length = header_size + list.size() * descriptor_size + 1 + trailing;
    // Both lengths are 16-bit numbers in the header.
    if (position > 0xFFFF || header_length > 0xFFFF) return {};

    std::vector<unsigned char> image(header_length, 0);
    image[HDR_VERSION] = version;
    put_today(image.data());
    put_le16(image.data() + HDR_HEADER_LENGTH, static_cast<uint16_t>(header_length));
    put_le16(image.data() + HDR_RECORD_LENGTH, static_cast<uint16_t>(position));
    unsigned char* d = image.data() + header_size;
    for (const FieldDesc& f : list) {
        // A damaged source may hand over a name that fills its whole slot.
        size_t name_length = strnlen(f.name, level7 ? 32 : 10);
        std::memcpy(d, f.name, name_length);
        if (level7) {
            d[32] = static_cast<unsigned char>(f.type);
            d[33] = f.length;
            d[34] = f.decimals;
        } else {
            d[11] = static_cast<unsigned char>(f.type);
            put_le16(d + 12, f.offset);
            d[16] = f.length;
            d[17] = f.decimals;
            d[20] = f.work_area;
        }
        d += descriptor_size;
    }
    *d = 0x0D;
    return image;
}

int table_create_with_memo(const char* path, const FieldDesc* fields, int field_count, int kind, int memo_block_size,
                           int with_memo, int* memo_result, const char* memo_path) {
    if (memo_result) *memo_result = -1;
    bool needs_memo = false;
    std::vector<unsigned char> image = table_create_image(fields, field_count, kind, &needs_memo);
    if (image.empty() || !path) return 0;
    int fd = io.open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return 0;
    int written = io_pwrite_full(fd, image.data(), image.size(), 0);
    if (io.close(fd) != 0) written = 0;
    if (with_memo && needs_memo) {
        int ok = memo_path ? memo_create_at(memo_path, table_create_memo_kind(kind), memo_block_size)
                           : memo_create(path, table_create_memo_kind(kind), memo_block_size);
        if (memo_result) *memo_result = ok;
    }
    return written;
}

// A kind without a memo format of its own keeps version 0x03, whose memo
// file is the dBase III one.
int table_create_memo_kind(int kind) { return memo_version(kind) == 0x03 ? KIND_DB3 : kind; }

int table_create_whole(const char* path, const FieldDesc* fields, int field_count, int kind, int memo_block_size,
                       int with_memo, std::string* failed) {
    bool needs_memo = false;
    const std::vector<unsigned char> image = table_create_image(fields, field_count, kind, &needs_memo);
    if (image.empty() || !path) {
        if (failed && path) *failed = path;
        errno = EINVAL;
        return 0;
    }
    FileRewrite table, memo;
    std::string failing = path;
    bool ok = rewrite_begin(&table, path) && io_pwrite_full(table.fd, image.data(), image.size(), 0);
    if (ok && with_memo && needs_memo) {
        const int memo_kind = table_create_memo_kind(kind);
        failing = table_companion_name(path, memo_kind);
        ok = rewrite_begin(&memo, failing) && memo_write_empty(memo.fd, memo_kind, memo_block_size) &&
             rewrite_flush(&memo);
        if (ok) failing = path;
    }
    // A table and its memo file go in place together (a table without its
    // memo file would lose every memo written into it).
    if (ok) ok = memo.fd >= 0 ? rewrite_commit_pair(&memo, "", &table, "") : rewrite_commit(&table, "");
    if (!ok) {
        if (failed) *failed = failing;
        const int e = errno ? errno : EIO;
        rewrite_abort(&table);
        rewrite_abort(&memo);
        errno = e;
    }
    return ok;
}

int table_create(const char* path, const FieldDesc* fields, int field_count, int kind, int memo_block_size,
                 int with_memo) {
    return table_create_with_memo(path, fields, field_count, kind, memo_block_size, with_memo, nullptr);
}
