#include "sim/devices/grafel/holvo_block.h"

namespace sim {

HolvoBlock::HolvoBlock(uint32_t clusters) { set32(kIdentification, (clusters & 0xFF) << 12); }

void HolvoBlock::written(uint64_t offset, uint32_t value) {
  if (offset == kPowerUp && (value & 1)) put(kPowerUpStatus, get32(kPowerUpStatus) | 1);
  else if (offset == kPowerDown) put(kPowerDown, 0);
  else if (offset == kPerfState) put(kPerfState, value & ~0x10u);
}

}  // namespace sim
