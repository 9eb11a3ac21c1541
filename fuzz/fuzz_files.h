// Files of a fuzz target that the engine opens by name (a table with its
// memo files, report targets): a private directory, removed with the named
// files when the target exits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

struct FuzzFiles {
    std::string dir;
    std::vector<std::string> paths;
};

inline FuzzFiles& fuzz_files() {
    static FuzzFiles* files = new FuzzFiles;  // lives until the exit handler ran
    return *files;
}

// The directory, made on the first call; `names` ("/t.dbf", ...) are the
// files removed at exit.
template <size_t N>
const std::string& fuzz_work_dir(const char* prefix, const char* const (&names)[N]) {
    FuzzFiles& files = fuzz_files();
    if (files.dir.empty()) {
        std::string name = std::string("/tmp/") + prefix + "_XXXXXX";
        const char* made = mkdtemp(name.data());
        files.dir = made ? made : "/tmp";
        if (made) {
            for (const char* n : names) files.paths.push_back(files.dir + n);
            std::atexit([] {
                for (const std::string& p : fuzz_files().paths) std::remove(p.c_str());
                rmdir(fuzz_files().dir.c_str());
            });
        }
    }
    return files.dir;
}

// A fuzz input of a table optionally followed by a memo file after the
// marker "MEMO>": the two parts.
inline void fuzz_split_memo(const uint8_t* data, size_t size, std::string_view& table, std::string_view& memo) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t marker = all.find("MEMO>");
    table = all.substr(0, marker);
    memo = marker == std::string_view::npos ? std::string_view() : all.substr(marker + 5);
}

inline void fuzz_put(const std::string& path, std::string_view bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::string fuzz_get(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}
