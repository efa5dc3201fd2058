// The GPU register block as the control core sees it: a register file with
// the handshakes the firmware polls for answered at once. The address
// translator's context command (0x18030) and its busy bit (0x18038 bit 1),
// the parameter-buffer stop (0x16860 → 0x16868 bit 0), sync (0x16870) and
// restart (0x16878) requests, whose busy bit 0 clears once taken, and the
// per-thread indirect windows (select at W | 0x4000, data at W | 0x4008),
// which read a register of the file by its select value.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/devices/grafel/register_file.h"

namespace sim {

class GpuRegisters : public RegisterFile {
 public:
  // Eight clusters' counter blocks, 16 MB apart from the block's base.
  static constexpr uint64_t kBytes = 0x8000000;
  static constexpr uint64_t kContextCommand = 0x18030, kContextStatus = 0x18038;
  static constexpr uint64_t kPbStop = 0x16860, kPbStopped = 0x16868, kPbSync = 0x16870, kPbRestart = 0x16878;
  // The context commands written, in order (64-bit values).
  const std::vector<uint64_t>& context_commands() const { return context_commands_; }

 protected:
  void written(uint64_t offset, uint32_t value) override;

 private:
  std::vector<uint64_t> context_commands_;
};

}  // namespace sim
