// crashlog-read FILE: decodes a crash-log dump section by section.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/host/crashlog_reader.h"
#include "tools/reader_common.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: crashlog-read FILE\n");
        return 2;
    }
    std::vector<uint8_t> dump;
    if (!read_dump_file("crashlog-read", argv[1], &dump)) return 2;
    sim::Crashlog log;
    std::string error;
    bool ok = sim::read_crashlog(dump, &log, &error);
    if (ok || log.version != 0) std::fputs(sim::describe_crashlog(log).c_str(), stdout);  // what was readable
    if (!ok) {
        std::fprintf(stderr, "crashlog-read: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& line : log.unaccounted) std::printf("bytes not its fields': %s\n", line.c_str());
    return log.unaccounted.empty() ? 0 : 1;
}
