#include "sim/host/grafel_readers.h"

#include <cstring>

#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim::grafel_host {

namespace {

// Fields of the first region, the second region and the configuration
// block (the firmware's numbers).
constexpr uint64_t kRtEventRing = 0xd0, kRtLogControls = 0xe0, kRtLogSlots = 0xe8, kRtTraceControl = 0xf0,
                   kRtTraceEntries = 0xf8, kRtStatsRing = 0x100, kRtPowerRecord = 0x188, kRtRecovery = 0x190,
                   kRtUtilization = 0x198, kRtHwConfig = 0x1a8, kRtLogTexts = 0x1b0;
constexpr uint64_t kHwTraceMask = 0x128, kHwProgressInterval = 0x130, kHwSecureFlush = 0x134,
                   kHwCounterCount = 0x14c, kHwUnitBound = 1120;
constexpr uint32_t kEntries = 256, kLogChannels = 6;
constexpr uint32_t kWrite = 16;

uint64_t read64(Dram& d, uint64_t offset) {
  uint64_t v = 0;
  d.read(phys(offset), &v, 8);
  return v;
}

void put_window(Dram& d, unsigned index, uint64_t base, uint64_t bytes) {
  uint64_t at = kHwConfig + 24ull * index;
  write64(d, at, base);
  write64(d, at + 8, bytes);
  write32(d, at + 16, 1);
}

// Entries [read, write) of a ring whose control lies at `control`.
template <typename F>
void drain(Dram& d, uint64_t control, F each) {
  uint32_t read = read32(d, control) & 0xFF, write = read32(d, control + kWrite) & 0xFF;
  for (uint32_t i = read; i != write; i = (i + 1) & 0xFF) each(i);
  write32(d, control, write);
}

}  // namespace

uint32_t read32(Dram& d, uint64_t offset) {
  uint32_t v = 0;
  d.read(phys(offset), &v, 4);
  return v;
}
void write32(Dram& d, uint64_t offset, uint32_t value) { d.write(phys(offset), &value, 4); }
void write64(Dram& d, uint64_t offset, uint64_t value) { d.write(phys(offset), &value, 8); }

void lay_out(Dram& d, const Windows& w, const Options& o) {
  std::vector<uint8_t> zero(0x100000, 0);
  d.write(phys(0), zero.data(), zero.size());
  write64(d, kInitBlock + 0x00, va(kInitSequence));  // its one record: type 0, the end
  write64(d, kInitBlock + 0x10, va(kRuntime));
  write64(d, kInitBlock + 0x18, va(kSecond));
  write64(d, kInitBlock + 0x20, va(kRequestRecord));
  write32(d, kInitBlock + 0xa0, o.allocations_enabled);
  write64(d, kRequestRecord, va(kCacheControl));
  write64(d, kRequestRecord + 8, va(kCacheEntries));
  write64(d, kRequestRecord + 16, o.serial);
  write64(d, kRuntime + kRtEventRing, va(kEventControl));
  write64(d, kRuntime + kRtEventRing + 8, va(kEventEntries));
  write64(d, kRuntime + kRtLogControls, va(kLogControls));
  write64(d, kRuntime + kRtLogSlots, va(kLogSlots));
  write64(d, kRuntime + kRtLogTexts, va(kLogTexts));
  write64(d, kRuntime + kRtTraceControl, va(kTraceControl));
  write64(d, kRuntime + kRtTraceEntries, va(kTraceEntries));
  write64(d, kRuntime + kRtStatsRing, va(kStatsControl));
  write64(d, kRuntime + kRtStatsRing + 8, va(kStatsEntries));
  write64(d, kRuntime + kRtPowerRecord, va(kPowerRecord));
  write64(d, kRuntime + kRtRecovery, va(kRecovery));
  write64(d, kRuntime + kRtUtilization, va(kUtilization));
  write64(d, kRuntime + kRtHwConfig, va(kHwConfig));
  put_window(d, 0, w.holvo, 0x20000);
  put_window(d, 1, w.gpu, 0x8000000);
  put_window(d, 10, w.sleep, 0x4000);
  write32(d, kHwConfig + kHwTraceMask, o.trace_mask);
  write32(d, kHwConfig + kHwProgressInterval, 24000);
  write32(d, kHwConfig + kHwSecureFlush, o.secure_flush);
  write32(d, kHwConfig + kHwCounterCount, 0);
  write32(d, kHwConfig + kHwUnitBound, 4);
  write32(d, kHwConfig + 0x798, 1);  // hang detection on
  write32(d, kSecond + 0xaaa0, 0xFFFFFFFF);  // the firmware writes 0 at start, 1 when its threads start
}

std::vector<std::string> read_log(Dram& d) {
  std::vector<std::string> out;
  for (uint32_t c = 0; c < kLogChannels; ++c)
    drain(d, kLogControls + 32ull * c, [&](uint32_t n) {
      uint32_t slot = read32(d, kLogSlots + 56ull * (c * kEntries + n) + 8) & 0xFF;
      uint64_t text = kLogTexts + 216ull * (c * kEntries + slot);
      char chars[201] = {};
      d.read(phys(text + 16), chars, 200);
      out.push_back(host_format("gfx log %u #%u at %llu: %s", c, read32(d, text + 4), ull(read64(d, text + 8)),
                                chars));
    });
  return out;
}

std::vector<std::string> read_trace(Dram& d) {
  std::vector<std::string> out;
  drain(d, kTraceControl, [&](uint32_t n) {
    uint64_t e = kTraceEntries + 56ull * n;
    uint8_t raw[56];
    d.read(phys(e), raw, sizeof raw);
    uint64_t a[4];
    uint32_t code, a0;
    std::memcpy(a, raw + 12, 32);
    std::memcpy(&code, raw + 44, 4);
    std::memcpy(&a0, raw + 48, 4);
    out.push_back(host_format("gfx trace %u (channel %u): 0x%x 0x%llx 0x%llx 0x%llx 0x%llx", code & 0xFFFFFF,
                              code >> 24, a0, ull(a[0]), ull(a[1]), ull(a[2]), ull(a[3])));
  });
  return out;
}

std::vector<std::string> read_stats(Dram& d) {
  std::vector<std::string> out;
  drain(d, kStatsControl, [&](uint32_t n) {
    uint64_t e = kStatsEntries + 48ull * n;
    uint32_t type = read32(d, e);
    if (type == 4)
      out.push_back(host_format("gfx stats 4 (utilisation) at %llu: vertex %u%%, pixel %u%%, compute %u%%, all %u%%",
                                ull(read64(d, e + 4)), read32(d, e + 12), read32(d, e + 16), read32(d, e + 20),
                                read32(d, e + 24)));
    else
      out.push_back(host_format("gfx stats %u: 0x%llx 0x%llx 0x%llx 0x%llx 0x%llx", type, ull(read64(d, e + 4)),
                                ull(read64(d, e + 12)), ull(read64(d, e + 20)), ull(read64(d, e + 28)),
                                ull(read64(d, e + 36))));
  });
  return out;
}

std::vector<std::string> read_events(Dram& d) {
  std::vector<std::string> out;
  drain(d, kEventControl, [&](uint32_t n) {
    uint64_t e = kEventEntries + 56ull * n;
    uint32_t kind = read32(d, e);
    if (kind == 1) {
      uint16_t pairs = 0;
      d.read(phys(e + 20), &pairs, 2);
      out.push_back(host_format("gfx event 1 (stamps): slots 0x%016llx%016llx, %u contexts", ull(read64(d, e + 12)),
                                ull(read64(d, e + 4)), pairs));
    } else if (kind == 4) {
      uint64_t sequence = 0;
      d.read(phys(e + 4), &sequence, 8);
      out.push_back(host_format("gfx event 4 (recovery): sequence 0x%llx, failing command 0x%x", ull(sequence),
                                read32(d, e + 12)));
    } else {
      out.push_back(host_format("gfx event %u", kind));
    }
  });
  return out;
}

}  // namespace sim::grafel_host
