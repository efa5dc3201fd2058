// ktr-read: decodes a dump of a ktr event ring (the ring's bytes as the
// firmware wrote them) and prints one line per record: every slot with a
// timestamp, oldest first, or the slots from the read index up to the write
// index when both are given.
//   ktr-read [--from READ --to WRITE] FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/host/ktr_peer.h"
#include "tools/reader_common.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: ktr-read [--from READ --to WRITE] FILE\n");
    return 2;
}

bool parse_index(const char* text, int64_t* out) {
    uint64_t value = 0;
    if (!parse_option_number(text, 0xFFFFFF, &value)) return false;
    *out = static_cast<int64_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t from = -1, to = -1;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--from") && i + 1 < argc) {
            if (!parse_index(argv[++i], &from)) return usage();
        } else if (!std::strcmp(argv[i], "--to") && i + 1 < argc) {
            if (!parse_index(argv[++i], &to)) return usage();
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();
    if ((from < 0) != (to < 0)) {
        std::fprintf(stderr, "ktr-read: --from and --to go together (the read and the write index)\n");
        return 2;
    }
    std::vector<uint8_t> dump;
    if (!read_dump_file("ktr-read", path, &dump)) return 2;
    std::vector<sim::KtrRecord> records;
    std::string error;
    if (!sim::decode_ktr_ring(dump.data(), dump.size(), &records, &error, from, to)) {
        std::fprintf(stderr, "ktr-read: %s: %s\n", path, error.c_str());
        return 1;
    }
    int status = 0;
    for (const auto& record : records) {
        if (record.unaccounted.empty()) {
            std::printf("%s\n", sim::format_ktr_record(record).c_str());
            continue;
        }
        std::printf("slot %u: bytes not its fields': %s\n", record.slot, record.unaccounted.c_str());
        status = 1;
    }
    return status;
}
