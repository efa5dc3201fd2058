// The frame-set reader's attention section: a section as the attention
// filter leaves it passes; each field the host checks, made wrong, fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/dram.h"
#include "sim/host/zizazoz_frameset.h"

namespace {

constexpr uint32_t kTable = 20, kHeader = kTable + 4 * 64;
constexpr uint32_t kFd = kHeader, kFdBytes = 10032, kAttn = kFd + kFdBytes, kAttnBytes = 1788;
constexpr uint32_t kMark = kAttn + kAttnBytes, kCrc = kMark + 64, kTotal = kCrc + 256;

void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
uint32_t fold(const uint8_t* s, uint32_t size) {
  uint32_t x = 0;
  for (uint32_t i = 0; i + 4 <= (size < 512 ? size : 512); i += 4) {
    uint32_t w;
    std::memcpy(&w, s + i, 4);
    x ^= w;
  }
  return ((x >> 16) ^ x) & 0xFFFF;
}

struct Section {
  uint32_t header = 0x30014;  // 20, present, engaged
  uint32_t entries = 1, flags = 0, mode = 0;
  uint16_t mark = 10;
  bool node = true;
};

std::vector<uint8_t> hostMeta(const Section& s) {
  std::vector<uint8_t> b(kTotal, 0);
  put32(b, kTable + 4 * 35, kFd);
  put32(b, kTable + 4 * 40, kAttn);
  put32(b, kTable + 4 * 41, kMark);
  put32(b, kTable + 4 * 47, kCrc);
  put32(b, kFd, 0x10010);
  put32(b, kAttn, s.header);
  put32(b, kAttn + 4, s.entries);
  put32(b, kAttn + 8, s.flags);
  put32(b, kAttn + 1080, s.mode);
  std::memcpy(&b[kMark], &s.mark, 2);
  put32(b, kCrc + 4 * 35, 512u << 16 | fold(&b[kFd], kFdBytes));
  if (s.node) put32(b, kCrc + 4 * 40, 512u << 16 | fold(&b[kAttn], kAttnBytes));
  return b;
}

bool reportOf(const Section& s, std::string* lines) {
  sim::Dram dram(1 << 20);
  uint64_t next = 0x1000;
  sim::ZizazozFrameSets sets;
  sim::ZizazozFrameSets::File f;
  f.blob[2] = hostMeta(s);
  EXPECT_NE(sets.Lay(dram, [&](uint64_t n) { return std::exchange(next, next + ((n + 63) & ~uint64_t{63})); }, f), 0u);
  return sets.Report(dram, [&](const std::string& l) { *lines += l + "\n"; });
}

TEST(FrameSetReport, TheAttentionSectionAsTheFilterLeavesItAndEachWrongField) {
  struct Case {
    const char* what;
    Section s;
    bool fine;
  };
  Section noEntry;
  noEntry.header = 0x10014, noEntry.entries = 0, noEntry.flags = 1, noEntry.mark = 0;
  Section strictPose;  // mode bit 1: the sixth flag (0x20) also disengages
  strictPose.header = 0x10014, strictPose.flags = 0x20, strictPose.mode = 2;
  const Case cases[] = {
      {"as laid", {}, true},
      {"no entry, no mark", noEntry, true},
      {"strict limits, sixth flag", strictPose, true},
      {"not present", {0x20014}, false},
      {"another header word", {0x30015}, false},
      {"engaged with a flag", {0x30014, 1, 0x2}, false},
      {"engaged with a depth flag", {0x30014, 1, 0x100}, false},
      {"not engaged without a flag", {0x10014}, false},
      {"an entry without the mark", {0x30014, 1, 0, 0, 0}, false},
      {"a mark without an entry", {0x10014, 0, 1, 0, 10}, false},
      {"two entries", {0x10014, 2, 1}, false},
      {"no check node", {0x30014, 1, 0, 0, 10, false}, false},
  };
  for (const Case& c : cases) {
    std::string lines;
    EXPECT_EQ(reportOf(c.s, &lines), c.fine) << c.what << "\n" << lines;
    EXPECT_EQ(lines.find("section 40") != std::string::npos, true) << c.what;
  }
}

}  // namespace
