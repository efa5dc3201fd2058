// crashlog-read FILE: decodes a crash-log dump section by section.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/host/crashlog_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crashlog-read FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "crashlog-read: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  sim::Crashlog log;
  std::string error;
  bool ok = sim::read_crashlog(dump, &log, &error);
  if (ok || log.version != 0) std::fputs(sim::describe_crashlog(log).c_str(), stdout);  // what was readable
  if (!ok) {
    std::fprintf(stderr, "crashlog-read: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
