// Helpers of the record-output tests: a dBase III memo file, a run of
// quiltab on t.dbf with the target file it writes, and hexadecimal text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/run.h"

// A dBase III memo file: 512-byte blocks, block 0 the header with the next
// free block, each memo ending with two 0x1A bytes.
inline std::string dbt_file(const std::vector<std::string>& memos) {
    std::string f(512, '\0');
    for (const std::string& m : memos) {
        std::string block = m + "\x1A\x1A";
        block.resize((block.size() + 511) / 512 * 512, '\0');
        f += block;
    }
    patch(f, 0, le32(static_cast<uint32_t>(f.size() / 512)));
    return f;
}

struct Outcome {
    std::string out;  // standard output
    std::string file; // the target file afterwards (empty when none)
};

// Runs quiltab on t.dbf with the parameters; `target` names the file to read.
inline Outcome run_on(const TempDir& d, const std::vector<std::string>& params, const std::string& target = "") {
    std::vector<std::string> args{"t.dbf"};
    args.insert(args.end(), params.begin(), params.end());
    RunResult r = run_quiltab(args, d.path());
    EXPECT_EQ(r.status, status_of_messages(r.out));
    Outcome result{r.out, ""};
    if (!target.empty() && std::filesystem::exists(d / target)) result.file = read_file(d / target);
    return result;
}

inline std::string hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        h.push_back(digits[c >> 4]);
        h.push_back(digits[c & 15]);
    }
    return h;
}
