// crashlog-read FILE: decodes a crash-log dump section by section.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/host/crashlog_reader.h"
#include "sim/host/option_table.h"
#include "tools/reader_common.h"

// Parses the command line, loads the whole dump into memory, decodes it and prints the description
// to standard output, with errors on standard error and the outcome in the exit code.
int main(int argc, char** argv) {
    sim::OptionTable table(
        "Decodes a crash-log dump section by section; a malformed dump prints what was readable and exits 1.");
    table.operands("FILE", 1, 1);
    if (int status = table.parse(argc, argv); status != sim::OptionTable::kRun) return status;
    const char* path = table.operand_values()[0].c_str();
    std::vector<uint8_t> dump;
    if (!read_dump_file("crashlog-read", path, &dump)) return sim::exit_code::kUsage;
    sim::Crashlog log;
    std::string error;
    bool ok = sim::read_crashlog(dump, &log, &error);
    // A failed read that leaves version at 0 prints only the error below.
    if (ok || log.version != 0) std::fputs(sim::describe_crashlog(log).c_str(), stdout);  // what was readable
    if (!ok) {
        std::fprintf(stderr, "crashlog-read: %s\n", error.c_str());
        return sim::exit_code::kWrong;
    }
    // Reached only after a successful read; leftover bytes still turn the result into kWrong, so a
    // script cannot take such a dump as fully decoded.
    for (const std::string& line : log.unaccounted) std::printf("bytes not its fields': %s\n", line.c_str());
    return log.unaccounted.empty() ? sim::exit_code::kDone : sim::exit_code::kWrong;
}
