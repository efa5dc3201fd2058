#include "sim/host/syslog_reader.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string bounded_string(const uint8_t* p, size_t room) {
  const void* nul = std::memchr(p, 0, room);
  size_t length = nul ? static_cast<const uint8_t*>(nul) - p : room;
  return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace

bool decode_syslog_ring(const uint8_t* data, size_t size, uint32_t text_size, std::vector<SyslogEntry>* out,
                        std::string* error, uint32_t first) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!out) return fail("no output");
  out->clear();
  if (text_size == 0 || text_size % 4 != 0) return fail("text size must be a non-zero multiple of 4");
  const size_t stride = kSyslogEntryHeaderBytes + size_t(text_size);
  if (size == 0 || size % stride != 0) return fail("dump is not a whole number of entries");
  const uint32_t count = static_cast<uint32_t>(size / stride);
  if (first >= count) return fail("read index outside the ring");
  for (uint32_t step = 0; step < count; ++step) {
    const uint32_t index = (first + step) % count;
    const uint8_t* e = data + size_t(index) * stride;
    const uint32_t header = read_u32(e);
    if (header == kSyslogFreeEntry) continue;
    SyslogEntry entry;
    entry.index = index;
    entry.header = header;
    entry.level = header & 0x7u;
    entry.categories = header & 0x3FFFFFF8u;
    entry.no_wait = (header >> 30) & 1u;
    entry.truncated = (header >> 31) & 1u;
    entry.tag = bounded_string(e + 8, kSyslogTagBytes);
    entry.text = bounded_string(e + kSyslogEntryHeaderBytes, text_size);
    out->push_back(std::move(entry));
  }
  return true;
}

std::string format_syslog_entry(const SyslogEntry& entry) {
  char head[64];
  std::snprintf(head, sizeof head, "[%u] L%u ", entry.index, entry.level);
  std::string line = head + entry.tag + " " + entry.text;
  if (entry.truncated) line += " (truncated)";
  if (entry.categories) {
    char cat[32];
    std::snprintf(cat, sizeof cat, " {categories 0x%x}", entry.categories);
    line += cat;
  }
  return line;
}

}  // namespace sim
