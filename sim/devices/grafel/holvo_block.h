// The GPU's power/clock block (Holvo) and the sleep window beside it, as
// register files that answer the handshakes the firmware polls: writing 1
// to 0x10000 sets 0x10010 bit 0, a power-down request to 0x10080 reads back
// 0 once done, a performance state written to 0x1000 reads back with its
// busy bit 4 clear; the identification register 0x401C gives the number
// of clusters in bits 12-19; the sleep window's 0x90 answers 0x204.
#pragma once
#include <cstdint>

#include "sim/devices/grafel/register_file.h"

namespace sim {

class HolvoBlock : public RegisterFile {
 public:
  static constexpr uint64_t kBytes = 0x20000;
  static constexpr uint64_t kPerfState = 0x1000, kIdentification = 0x401C, kPowerUp = 0x10000,
                            kPowerUpStatus = 0x10010, kPowerDown = 0x10080;
  explicit HolvoBlock(uint32_t clusters);

 protected:
  void written(uint64_t offset, uint32_t value) override;
};

class HolvoSleepWindow : public RegisterFile {
 public:
  static constexpr uint64_t kBytes = 0x4000;
  static constexpr uint64_t kSleepStatus = 0x90;
  HolvoSleepWindow() { set32(kSleepStatus, 0x204); }
};

}  // namespace sim
