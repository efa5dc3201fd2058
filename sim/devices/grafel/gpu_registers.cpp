#include "sim/devices/grafel/gpu_registers.h"

namespace sim {

namespace {
constexpr uint64_t kIndirectSelect = 0x4000, kIndirectData = 0x4008;
constexpr uint64_t kWindowMask = 0xFF0;
constexpr uint64_t kSelectAddressMask = (1ull << 48) - 1;
}  // namespace

void GpuRegisters::written(uint64_t offset, uint32_t value) {
  if (offset == kContextCommand + 4) {
    context_commands_.push_back(get64(kContextCommand));
    put(kContextStatus, get32(kContextStatus) & ~2u);
  } else if (offset == kPbStop) {
    put(kPbStopped, value & 1);
  } else if (offset == kPbSync || offset == kPbRestart) {
    put(offset, value & ~1u);
  } else if ((offset & ~kWindowMask) == kIndirectSelect + 4 && (offset & 0xF) == 4) {
    // The select's high word completes it: the data register shows the
    // selected register (sub-unit bits 48-49 ignored).
    uint64_t base = offset - 4;
    uint64_t target = get64(base) & kSelectAddressMask;
    set64((base & kWindowMask) | kIndirectData, target < kBytes ? get64(target) : 0);
  }
}

}  // namespace sim
