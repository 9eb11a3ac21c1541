// The memo file formats (.dbt, .fpt, .smt): their headers, the record's
// pointer forms, and reading and writing single memos, for memo.cpp;
// nothing outside src/table uses them.
//
// Memo file layouts. All numbers are unsigned; the format follows the table's
// version byte, the file name its kind.
//
// dBase III (.dbt; versions 0x03, 0x83; blocks of 512 bytes)
//   OFFSET SIZE MEANING
//        0    4 next free block, little-endian
//        4  508 zero in files written here
//   A memo: its bytes, then one 0x1A, from the start of its block; the rest of
//   its last block is not written. It cannot hold 0x1A (nor 0x00, which ends
//   its text).
//
// dBase IV (.dbt; versions 0x04, 0x8B, 0x8C)
//        0    4 next free block, little-endian
//       18    2 0x02 0x01 in files written here
//       20    2 block size, little-endian
//   Block: FF FF 08 00, memo length + 8 (LE32), the memo bytes.
//
// FoxPro (.fpt; versions 0x30, 0x31, 0xF5)
//        0    4 next free block, big-endian
//        6    2 block size, big-endian
//   Block: type (BE32; 1 for text, anything below 256 is read), memo length
//   (BE32), the memo bytes.
//
// SIx (.smt; version 0xE5)
//        0    4 next free block, little-endian
//        4    2 block size, little-endian (256 when the header is short)
//        6    8 "SIxMemo" and a zero byte
//   Block: the bare memo bytes; the length lies only in the record's pointer.
//
// Pointer in the record:
//   SIx table, 10 bytes: 0-1 zero, 2-5 length (LE32), 6-9 block (LE32)
//   field width 4: block LE32; in a level-7 table the top bit is inverted and
//                  the number stored big-endian
//   otherwise:     block number as right-aligned decimal text
// Block 0 means "no memo" for the last two forms.
//
// The first 512 bytes (or the first block when it is larger) are the header:
// nothing is ever written below them, whatever the next-free-block number
// says, and nothing is written over data already in the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

#include "table/io.h"
#include "table/table.h"

namespace memo_detail {

enum MemoFormat { MEMO_NONE, MEMO_DB3, MEMO_DB4, MEMO_FOX, MEMO_SIX };
enum PointerForm { PTR_NONE, PTR_SIX, PTR_BINARY, PTR_LEVEL7, PTR_TEXT };
// Results of reading one memo.
enum ReadResult { READ_IO_ERROR = -1, READ_NONE = 0, READ_OK = 1 };

constexpr uint32_t DB3_BLOCK_SIZE = 512;
constexpr size_t DB3_MAX_MEMO = 65535;
// Bytes of a memo's block taken by the first read: the block header and
// the start of the memo.
constexpr size_t FIRST_READ = 4096;
constexpr uint64_t HEADER_AREA = 512;
constexpr uint64_t MAX_BLOCK = 0xFFFFFFFFu;
// Memo lengths up to this are read without asking for the file size first.
constexpr uint64_t LENGTH_TRUSTED = 65536;
constexpr unsigned char DB4_BLOCK_MARK[4] = {0xFF, 0xFF, 0x08, 0x00};

struct Pointer {
    uint64_t block = 0;
    uint32_t length = 0;  // SIx only
};

MemoFormat memo_format(const Table* t);

// Bytes of the header that a format reads, and what a memo adds to its bytes.
size_t header_bytes(MemoFormat f);
uint64_t memo_overhead(MemoFormat f);

uint32_t header_block_size(MemoFormat f, const unsigned char* h);

uint32_t header_next_free(MemoFormat f, const unsigned char* h);

// Which pointer form the field uses; PTR_NONE when the field index is bad or
// the pointer would not lie inside the record buffer.
PointerForm pointer_form(const Table* t, int field, size_t& width);

// The pointer of the field in record_buffer; false when it names no memo.
bool pointer_get(const Table* t, int field, PointerForm form, size_t width, Pointer& p,
                 const unsigned char* record = nullptr);

// The bytes of a pointer to `block` (and `length` for SIx); false when the
// block number cannot be stored in this form.
bool pointer_encode(const Table* t, int field, PointerForm form, size_t width, uint64_t block, uint32_t length,
                    unsigned char* out);

void memo_window_drop(Table* t);

// The table's memo file, opened on first use and kept until memo_close.
// A failed open is remembered (-1) for the rest of the command as well.
int memo_fd_get(Table* t);

// The block size of the table's open memo file, read from its header once
// per opening; false when the header gives none (cut short, or 0). A SIx
// header too short to hold it means 256.
bool open_block_size(Table* t, int fd, MemoFormat f, uint32_t& bs);

// Reads of a memo file: straight through, or through the read-ahead window
// of the table that holds it open. A pass over the memos in file order then
// costs one read per window instead of one per memo; reads far from the
// window (an ordered view) fill only a little of it, and a read larger than
// a quarter window goes straight to the file.
constexpr size_t MEMO_WINDOW = size_t{1} << 20;
constexpr size_t MEMO_RANDOM_FILL = 16384;

struct MemoReader {
    int fd;
    MemoWindow* w = nullptr;  // none: straight reads
    const IoOps* ops = &io;   // the operations of the file's table

    ssize_t read(void* buf, size_t n, off_t off) const {
        const size_t window = w && w->size ? w->size : MEMO_WINDOW;
        if (!w || n > window / 4) return io_pread_full(*ops, fd, buf, n, off);
        off_t ws = w->start;
        off_t we = ws + static_cast<off_t>(w->len);
        const off_t end = off + static_cast<off_t>(n);
        const bool inside = w->len && off >= ws && (end <= we || (w->eof && off <= we));
        if (!inside) {
            size_t fill = window;
            if (w->len && !(off >= ws && off < we + static_cast<off_t>(window))) fill = std::max(MEMO_RANDOM_FILL, n);
            if (w->data.size() < window) w->data.resize(window);
            w->len = 0;
            ssize_t got = io_pread_full(*ops, fd, w->data.data(), fill, off);
            if (got < 0) return -1;
            w->start = ws = off;
            w->len = static_cast<size_t>(got);
            w->eof = static_cast<size_t>(got) < fill;
            we = ws + got;
        }
        const size_t k = off < we ? std::min(n, static_cast<size_t>(we - off)) : 0;
        if (k) std::memcpy(buf, w->data.data() + (off - ws), k);
        return static_cast<ssize_t>(k);
    }
};

// Reads the memo that `p` points to from an open memo file whose block size
// (for all but dBase III) the caller knows. The first read takes the block
// header together with the start of the memo, so that most memos cost one
// read. A dBase III memo ends at its 0x1A byte, or after 65535 bytes, or
// at the end of the file; its text ends at the first zero byte, unless
// `keep_zero` asks for the bytes after it too. A caller that knows the size
// of the file passes it as `file_size`.
ReadResult read_memo(const MemoReader& in, MemoFormat f, const Pointer& p, std::string& out, uint32_t bs,
                     bool keep_zero = false, uint64_t file_size = UINT64_MAX, uint32_t* block_type = nullptr);

// Blocks that a memo of `length` bytes takes; 0 when its length cannot be
// recorded in the format.
uint64_t memo_blocks(MemoFormat f, uint32_t bs, uint64_t length);

// Writes one memo at `block` with one write; 1 when every byte was written.
int write_memo(int fd, MemoFormat f, uint64_t block_offset, const char* bytes, size_t length, std::string& block,
               const IoOps& ops = io);

int write_next_free(int fd, MemoFormat f, uint64_t next, const IoOps& ops = io);

// First block past the header area.
uint64_t first_data_block(uint32_t bs);

// The header of an empty memo file; `next` receives its next free block.
std::vector<unsigned char> empty_header(int kind, uint32_t bs);

// Block size used for a new memo file; 0 when it cannot be stored.
uint32_t create_block_size(int kind, int block_size);

// Creates (or truncates) `path` holding an empty memo header; the open
// descriptor, or -1.
int create_file(const std::string& path, int kind, uint32_t bs);

// The memo path with the first character of its extension replaced by `c`;
// empty when the path has no extension to mark.
std::string marked_name(const std::string& memo_path, char c);

int memo_kind_of_format(MemoFormat f);

}  // namespace memo_detail
