// Where the camera image's RAM lies in the simulated DRAM: 64 MiB below
// the host-shared window (the flows' buffers need tens of MB, far more than
// the framework test images' 16 MiB); the core-dump header takes its last
// 16 KiB.
#pragma once
#include <stdint.h>

namespace zizazoz {

inline constexpr uint64_t kRamPhys = 0x08000000ull;
inline constexpr uint64_t kRamBytes = 0x04000000ull;

}  // namespace zizazoz
