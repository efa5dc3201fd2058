// What the command-line readers share: loading a dump file.
#pragma once
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// False, with "<tool>: <path>: <why>" on standard error, when the path is
// not a regular file that can be read whole. The tools exit 2 on it.
inline bool read_dump_file(const char* tool, const char* path, std::vector<uint8_t>* out) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", tool, path, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "%s: %s is not a regular file\n", tool, path);
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", tool, path, std::strerror(errno));
        return false;
    }
    out->clear();
    uint8_t chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out->insert(out->end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) std::fprintf(stderr, "%s: cannot read %s\n", tool, path);
    return !failed;
}
