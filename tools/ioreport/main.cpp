// ioreport-read FILE: decodes a saved I/O report buffer and prints its
// groups; exits 1 with the reason when the buffer is malformed.
#include <cstdio>
#include <vector>

#include "sim/host/ioreport_reader.h"
#include "tools/reader_common.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ioreport-read FILE\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!read_dump_file("ioreport-read", argv[1], &bytes)) return 2;
    sim::IoReport report;
    sim::IoReportStatus status = sim::decode_ioreport(bytes, &report);
    if (status != sim::IoReportStatus::kOk) {
        std::fprintf(stderr, "ioreport-read: %s: %s\n", argv[1], sim::ioreport_status_text(status));
        return 1;
    }
    std::fputs(sim::format_ioreport(report).c_str(), stdout);
    for (const std::string& line : report.unaccounted) std::printf("bytes not its fields': %s\n", line.c_str());
    return report.unaccounted.empty() ? 0 : 1;
}
