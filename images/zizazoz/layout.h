// Where the camera image's RAM lies in the simulated DRAM: 24 MiB below
// the host-shared window (the flows' buffers need tens of MB, more than the
// framework test images' 16 MiB); the core-dump header takes its last
// 16 KiB. The kernel maps it into its general region, which holds at most
// 32 MiB beside its own windows: a larger RAM is never mapped, and the
// firmware would run from the kernel heap alone.
#pragma once
#include <stdint.h>

namespace zizazoz {

inline constexpr uint64_t kRamPhys = 0x08000000ull;
inline constexpr uint64_t kRamBytes = 0x01800000ull;

}  // namespace zizazoz
