// The ktr recorder (kernel/ktr): Vorio's event codes and its one-line
// recording call.
#pragma once
#include <stdint.h>

#include "ziv/ktr.h"

namespace vorio {

constexpr uint32_t kKtrLoopSleep = 0x81000008;
constexpr uint32_t kKtrLoopWake = 0x8100000C;

inline void ktrRecord(uint32_t code) { _ziv_ktr_record(code, 0); }

}  // namespace vorio
