// Byte-level builder of memo files for tests, written independently of the
// engine's memo writer (memos here fill whole blocks, as most tools write them).
//
//   MemoBuilder m(MemoFormat::Fox, 64);     // header of 512 bytes, block size 64
//   uint32_t block = m.add("text");          // block number of the new memo
//   write_file(dir / "t.fpt", m.bytes());
//
// Record pointers: text_pointer (decimal text, right-aligned), six_pointer
// (the 10 bytes of a SIx pointer), and le32 from dbf_builder.h for 4-byte ones.
#pragma once

#include <cstdint>
#include <string>

enum class MemoFormat { Db3, Db4, Fox, Six };

class MemoBuilder {
public:
    // The header takes the first max(block_size, 512) bytes.
    explicit MemoBuilder(MemoFormat format, uint32_t block_size = 512);

    // Appends a memo at the next free block; its block number.
    uint32_t add(const std::string& bytes);
    // Appends the bytes as they are (a block of any shape) at the next free block.
    uint32_t add_raw(const std::string& bytes);
    // Overrides the header's next-free-block number.
    MemoBuilder& next_free(uint32_t n);
    uint32_t next_free() const { return next_; }
    uint32_t block_size() const { return block_size_; }
    std::string bytes() const;

private:
    MemoFormat format_;
    uint32_t block_size_;
    uint32_t next_;
    std::string data_;  // whole file except the next-free number
};

std::string text_pointer(uint64_t block, int width = 10);
std::string six_pointer(uint32_t length, uint32_t block);
std::string be32(uint32_t v);
