// syslog-read: decodes a dump of a syslog ring (the ring's bytes as the
// firmware wrote them) and prints one line per used entry.
//   syslog-read [--text-size N] [--read-index I] FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/host/syslog_reader.h"
#include "tools/reader_common.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: syslog-read [--text-size N] [--read-index I] FILE\n");
    return 2;
}

bool parse_u32(const char* text, uint32_t* out) {
    uint64_t value = 0;
    if (!parse_option_number(text, 0xFFFFFFFF, &value)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t text_size = 80;
    uint32_t read_index = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--text-size") && i + 1 < argc) {
            if (!parse_u32(argv[++i], &text_size)) return usage();
        } else if (!std::strcmp(argv[i], "--read-index") && i + 1 < argc) {
            if (!parse_u32(argv[++i], &read_index)) return usage();
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();
    std::vector<uint8_t> dump;
    if (!read_dump_file("syslog-read", path, &dump)) return 2;
    std::vector<sim::SyslogEntry> entries;
    std::string error;
    if (!sim::decode_syslog_ring(dump.data(), dump.size(), text_size, &entries, &error, read_index)) {
        std::fprintf(stderr, "syslog-read: %s: %s\n", path, error.c_str());
        return 1;
    }
    int status = 0;
    for (const auto& entry : entries) {
        std::printf("%s\n", sim::format_syslog_entry(entry).c_str());
        if (entry.unaccounted.empty()) continue;
        std::printf("entry %u: bytes not its fields': %s\n", entry.index, entry.unaccounted.c_str());
        status = 1;
    }
    return status;
}
