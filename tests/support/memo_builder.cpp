/*
 * Builds memo files in memory as a header followed by memos that fill whole blocks. add() wraps
 * the text as the format requires and hands it to add_raw(), which places it at next_ and returns
 * that block number for use in a record pointer. The next-free number goes into the image only in
 * bytes(), on a copy, so memos can still be added afterwards.
 */
#include "support/memo_builder.h"

#include <algorithm>
#include <cstdio>

#include "support/dbf_builder.h"

MemoBuilder::MemoBuilder(MemoFormat format, uint32_t block_size)
    : format_(format), block_size_(format == MemoFormat::Db3 ? 512 : block_size) {
    uint32_t header = std::max<uint32_t>(block_size_, 512);
    data_.assign(header, '\0');
    // Rounds up to the first block past the header: 512 / 64 gives block 8, and a block size of
    // 1024 gives block 1.
    next_ = (header + block_size_ - 1) / block_size_;
    switch (format_) {
        case MemoFormat::Db3: break;
        case MemoFormat::Db4:
            patch(data_, 16, std::string("\x03", 1));
            patch(data_, 20, le16(static_cast<uint16_t>(block_size_)));
            break;
        case MemoFormat::Fox:
            patch(data_, 6, std::string(1, static_cast<char>(block_size_ >> 8)) +
                                std::string(1, static_cast<char>(block_size_ & 0xFF)));
            break;
        case MemoFormat::Six:
            patch(data_, 4, le16(static_cast<uint16_t>(block_size_)));
            patch(data_, 6, std::string("SIxMemo\0", 8));
            break;
    }
}

uint32_t MemoBuilder::add_raw(const std::string& bytes) {
    uint32_t block = next_;
    std::string b = bytes;
    // Even an empty memo takes one block, so each memo gets its own number.
    size_t blocks = std::max<size_t>(1, (b.size() + block_size_ - 1) / block_size_);
    b.resize(blocks * block_size_, '\0');
    // Fills any gap before the block with zeros; after next_free() with a lower number it cuts off
    // the data from there on.
    data_.resize(static_cast<size_t>(block) * block_size_, '\0');
    data_ += b;
    next_ = block + static_cast<uint32_t>(blocks);
    return block;
}

uint32_t MemoBuilder::add(const std::string& bytes) {
    switch (format_) {
        case MemoFormat::Db3: return add_raw(bytes + "\x1A\x1A");
        case MemoFormat::Db4:
            // The Db4 length includes the 8 header bytes, so "text" stores 12; the Fox length
            // below stores 4.
            return add_raw(std::string("\xFF\xFF\x08\x00", 4) + le32(static_cast<uint32_t>(bytes.size() + 8)) + bytes);
        case MemoFormat::Fox: return add_raw(be32(1) + be32(static_cast<uint32_t>(bytes.size())) + bytes);
        // No length is stored with the memo here; six_pointer() carries it in the record.
        case MemoFormat::Six: return add_raw(bytes);
    }
    return 0;
}

MemoBuilder& MemoBuilder::next_free(uint32_t n) {
    next_ = n;
    return *this;
}

std::string MemoBuilder::bytes() const {
    std::string s = data_;
    patch(s, 0, format_ == MemoFormat::Fox ? be32(next_) : le32(next_));
    return s;
}

std::string text_pointer(uint64_t block, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*llu", width, static_cast<unsigned long long>(block));
    return buf;
}

std::string six_pointer(uint32_t length, uint32_t block) { return std::string(2, '\0') + le32(length) + le32(block); }

std::string be32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}
