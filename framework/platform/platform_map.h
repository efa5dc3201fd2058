// Where each build reaches the shared mailbox registers, the host
// doorbells and its doorbell interrupt lines.
#pragma once
#include <stdint.h>

#include "framework/config/build.h"

struct sRuzPlatformMap {
    uint64_t mailboxRegs;              // register i at +4i
    uint64_t doorbellSet;              // ring the host: 1 << (n mod 32) at +4 (n / 32)
    uint64_t doorbellClear;            // acknowledge the host's doorbell
    uint64_t doorbellPending;          // the host's doorbells pending
    uint32_t doorbellLine0;            // framework line of group 0's doorbell
    uint32_t sharedDoorbellInterrupt;  // 0: each doorbell line is its own kernel interrupt
};

inline constexpr sRuzPlatformMap kRuzPlatformCamera = {
    0x22C104170ull, 0x22C1043F8ull, 0x22C1043F4ull, 0x22C1043F0ull, 4, 0};
// The video encoder's registers sit in the general-purpose-register control
// window (the encoder's register window, 32 MiB); the simulated SoC places
// that window at 0x2_3C00_0000, where the kernel's device record maps it.
inline constexpr uint64_t kRuzGprWindow = 0x23C000000ull;
inline constexpr sRuzPlatformMap kRuzPlatformVideoEncoder = {kRuzGprWindow + 0x1050018,
                                                             kRuzGprWindow + 0x1050008,
                                                             kRuzGprWindow + 0x1050014,
                                                             kRuzGprWindow + 0x1050014,
                                                             112,
                                                             0x10018};
inline constexpr sRuzPlatformMap kRuzPlatformNeuralEngine = {
    0x26B840048ull, 0x26B84C000ull, 0x26B848000ull, 0x26B848000ull, 111, 0x10011};

inline constexpr const sRuzPlatformMap& ruzPlatformMap(uint32_t build) {
    return build == 2 ? kRuzPlatformVideoEncoder : build == 3 ? kRuzPlatformNeuralEngine : kRuzPlatformCamera;
}
inline constexpr const sRuzPlatformMap& kRuzPlatform = ruzPlatformMap(RUZ_BUILD);

// The wrapper's interrupt controller (the camera's interrupt masks); the
// simulated SoC places the wrapper window at 0x2_4A40_0000.
inline constexpr uint64_t kRuzWrapperIntc = 0x24A400000ull;
inline constexpr uint32_t kRuzIntMaskSet = 0xA00, kRuzIntMaskClear = 0xA80, kRuzIntMaskWords = 6;

// The camera's six status-polled sources (lines 8..13): status register i
// at 0x2_2C10_40F4 + 0x18 i; a status of 2 or more fires its line.
inline constexpr uint64_t kRuzPolledStatus = 0x22C1040F4ull;
inline constexpr uint32_t kRuzPolledStride = 0x18, kRuzPolledLine0 = 8, kRuzPolledLines = 6, kRuzPolledFires = 2;
