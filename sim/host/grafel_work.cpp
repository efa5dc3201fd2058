#include "sim/host/grafel_work.h"

#include <vector>

#include "sim/core/dram.h"
#include "sim/host/grafel_readers.h"

namespace sim::grafel_host {

namespace {

constexpr uint32_t kCommandBytes[3] = {1504, 2312, 728};
constexpr uint32_t kCommandType[3] = {0, 1, 3};
constexpr uint32_t kStampRecord[3] = {1388, 2200, 640};
// The finish event each data master's stream waits for.
constexpr uint32_t kFinishEvent[3] = {4, 1024, 0x20000};
constexpr uint32_t kRingEntries = 16;

void zero(Dram& d, uint64_t offset, uint32_t bytes) {
  std::vector<uint8_t> z(bytes);
  d.write(phys(offset), z.data(), bytes);
}
void write8(Dram& d, uint64_t offset, uint8_t v) { d.write(phys(offset), &v, 1); }

uint32_t wait_word(uint32_t event) { return 1u | event << 6; }
uint32_t reg_write32(uint32_t offset) { return 4u | 2u << 8 | offset << 12; }

// The stream: compute starts its slot itself (the control word's go bit);
// every stream waits for its data master's finish event and retires.
void lay_stream(Dram& d, uint32_t dm) {
  std::vector<uint32_t> words;
  if (dm == 2) words = {reg_write32(0x11f80), 1};
  words.push_back(wait_word(kFinishEvent[dm]));
  words.push_back(23);
  for (size_t i = 0; i < words.size(); ++i) write32(d, stream(dm) + 4 * i, words[i]);
}

void lay_completion(Dram& d, uint32_t dm) {
  zero(d, completion(dm), 0x100);
  write32(d, completion(dm) + 0, 1 + dm);  // ordering number
  write32(d, completion(dm) + 8, 1);       // one command
  write32(d, completion(dm) + 16, 1);
  uint64_t list = channel(dm) + 0x200;
  write64(d, list, 0);
  write64(d, list + 8, va(list));
  write32(d, list + 16, 0);
}

}  // namespace

void lay_kick_rings(Dram& d) {
  for (uint32_t dm = 0; dm < 3; ++dm) {
    zero(d, kick_control(dm), 32);
    write64(d, kRuntime + 16 * dm, va(kick_control(dm)));
    write64(d, kRuntime + 16 * dm + 8, va(kick_entries(dm)));
  }
}

void lay_work(Dram& d, uint32_t dm) {
  uint64_t chan = channel(dm), cmd = command(dm);
  zero(d, chan, 0x300);
  write64(d, chan, va(chan + 0x1000));  // ring
  write64(d, chan + 16, va(chan + 0x200));  // completion list head
  write32(d, chan + 76, 0xff);              // allowed slots
  write32(d, chan + 80, kRingEntries);
  uint32_t n = 0;
  if (dm == 1) {
    // The render waits for the vertex command's stamp (ring position 0 of
    // the vertex row: target 0x000).
    zero(d, kWaitEntry, 32);
    write32(d, kWaitEntry, 4);
    write64(d, kWaitEntry + 4, va(stamp(0)));
    write32(d, kWaitEntry + 12, 0);
    write8(d, kWaitEntry + 16, uint8_t(kWorkRow[0]));
    write8(d, kWaitEntry + 20, 0);
    write8(d, kWaitEntry + 21, uint8_t(kWorkRow[1]));
    write64(d, chan + 0x1000 + 8 * n++, va(kWaitEntry));
  }
  write64(d, chan + 0x1000 + 8 * n++, va(cmd));
  zero(d, cmd, kCommandBytes[dm]);
  write32(d, cmd, kCommandType[dm]);
  write8(d, cmd + 4, uint8_t(kWorkRow[dm]));  // row, ring position 0
  write64(d, cmd + 8, va(stamp(dm)));
  write32(d, cmd + 16, 0);  // the stamp of ring position 0
  write32(d, cmd + 32, 0xff);
  write64(d, cmd + 56, va(stream(dm)));
  write64(d, cmd + 64, va(completion(dm)));
  write32(d, cmd + 76, 16);  // stream bytes
  uint64_t rec = cmd + kStampRecord[dm];
  write64(d, rec, va(completion_stamp(dm)));
  write32(d, rec + 16, kCompletionStampValue[dm]);
  write32(d, rec + 20, kStampSlot[dm]);
  write32(d, stamp(dm), kStampBefore);
  write32(d, completion_stamp(dm), 0);
  lay_stream(d, dm);
  lay_completion(d, dm);
  write32(d, chan + 36, 0);  // write index: the kick gives it
}

void push_kick(Dram& d, uint32_t dm, uint32_t write) {
  uint32_t index = read32(d, kick_control(dm) + 16);
  uint64_t e = kick_entries(dm) + 48ull * index;
  zero(d, e, 48);
  write32(d, e, dm);
  write64(d, e + 4, va(channel(dm)));
  write32(d, e + 12, write);
  write32(d, e + 16, kWorkRow[dm]);
  write32(d, kick_control(dm) + 16, (index + 1) & 0xff);
}

}  // namespace sim::grafel_host
