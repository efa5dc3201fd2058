// syslog-read: decodes a dump of a syslog ring (the ring's bytes as the
// firmware wrote them) and prints one line per used entry.
//   syslog-read [--text-size N] [--read-index I] FILE
#include <cstdio>
#include <string>
#include <vector>

#include "sim/host/option_table.h"
#include "sim/host/syslog_reader.h"
#include "tools/reader_common.h"

// Reads the dump into memory, decodes the ring into a list of entries, then prints them in the
// order the decoder left them. A ring that fails to decode prints no entries at all, while a
// decoded entry with leftover bytes is still printed and only changes the exit status.
int main(int argc, char** argv) {
    // These initial values are what the decoder gets when the options are not given, as nothing
    // below asks whether they were.
    uint32_t text_size = 80;
    uint32_t read_index = 0;
    sim::OptionTable table(
        "Decodes a dump of a syslog ring and prints one line per used entry; a malformed ring "
        "exits 1.");
    table.add(sim::number_option("--text-size", "N", "the bytes of an entry's text", &text_size, 0, 0xFFFFFFFF));
    table.add(sim::number_option("--read-index", "I", "the ring's read index", &read_index, 0, 0xFFFFFFFF));
    table.operands("FILE", 1, 1);
    if (int status = table.parse(argc, argv); status != sim::OptionTable::kRun) return status;
    const char* path = table.operand_values()[0].c_str();
    std::vector<uint8_t> dump;
    if (!read_dump_file("syslog-read", path, &dump)) return sim::exit_code::kUsage;
    std::vector<sim::SyslogEntry> entries;
    std::string error;
    if (!sim::decode_syslog_ring(dump.data(), dump.size(), text_size, &entries, &error, read_index)) {
        std::fprintf(stderr, "syslog-read: %s: %s\n", path, error.c_str());
        return sim::exit_code::kWrong;
    }
    int status = sim::exit_code::kDone;
    for (const auto& entry : entries) {
        std::printf("%s\n", sim::format_syslog_entry(entry).c_str());
        if (entry.unaccounted.empty()) continue;
        std::printf("entry %u: bytes not its fields': %s\n", entry.index, entry.unaccounted.c_str());
        // The status is never set back, so with three entries and leftovers in the second only,
        // four lines are printed and the exit is kWrong.
        status = sim::exit_code::kWrong;
    }
    return status;
}
