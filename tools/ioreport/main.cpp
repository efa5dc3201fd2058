// ioreport-read FILE: decodes a saved I/O report buffer and prints its
// groups; exits 1 with the reason when the buffer is malformed.
#include <cstdio>
#include <vector>

#include "sim/host/ioreport_reader.h"
#include "sim/host/option_table.h"
#include "tools/reader_common.h"

// Loads the file whole, decodes it and only then prints, so a buffer the decoder rejects leaves
// its reason on standard error and no groups on standard output.
int main(int argc, char** argv) {
    sim::OptionTable table("Decodes a saved I/O report buffer and prints its groups; a malformed one exits 1.");
    table.operands("FILE", 1, 1);
    if (int status = table.parse(argc, argv); status != sim::OptionTable::kRun) return status;
    const char* path = table.operand_values()[0].c_str();
    std::vector<uint8_t> bytes;
    if (!read_dump_file("ioreport-read", path, &bytes)) return sim::exit_code::kUsage;
    sim::IoReport report;
    sim::IoReportStatus status = sim::decode_ioreport(bytes, &report);
    if (status != sim::IoReportStatus::kOk) {
        std::fprintf(stderr, "ioreport-read: %s: %s\n", path, sim::ioreport_status_text(status));
        return sim::exit_code::kWrong;
    }
    std::fputs(sim::format_ioreport(report).c_str(), stdout);
    // Leftover bytes do not hold back the report: the groups are already out, one line follows for
    // each leftover, and a single one is enough to turn the exit status from kDone to kWrong.
    for (const std::string& line : report.unaccounted) std::printf("bytes not its fields': %s\n", line.c_str());
    return report.unaccounted.empty() ? sim::exit_code::kDone : sim::exit_code::kWrong;
}
