// What the command-line readers share: loading a dump file and reading a
// numeric option.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

// False, with "<tool>: cannot open <path>" on standard error, when the file
// cannot be opened.
inline bool read_dump_file(const char* tool, const char* path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open %s\n", tool, path);
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A whole-word number (decimal, or hex with 0x) of at most `max`.
inline bool parse_option_number(const char* text, uint64_t max, uint64_t* out) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 0);
  if (!*text || *end || value > max) return false;
  *out = value;
  return true;
}
