// The fuzz input as a file that the engine opens by path like any other:
// an in-memory file, one per target, rewritten for every input.
#pragma once

#include <cstddef>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The path of the file now holding the input, or "" when it cannot be written.
inline std::string fuzz_input_file(const char* name, const void* data, size_t size) {
    static int fd = memfd_create(name, 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return "";
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return "";
    return "/proc/self/fd/" + std::to_string(fd);
}
