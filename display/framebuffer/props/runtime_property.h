// Runtime properties: the display firmware's named tuning and debug
// switches, 146 ids each typed boolean, u32 or 16.16 fixed point; and the
// status categories every host call answers with.
#pragma once
#include <stdint.h>

namespace GLB {

using RuntimeProperty = uint8_t;
namespace RuntimeProperties {
constexpr RuntimeProperty kFirstGamutConversionLocation = 133;
constexpr RuntimeProperty kLastGamutConversionLocation = 135;
constexpr RuntimeProperty kFirstIdleDetector = 136;
constexpr RuntimeProperty kLastIdleDetector = 145;
constexpr unsigned COUNT = 146;
constexpr RuntimeProperty AOTEnable = 123;
}  // namespace RuntimeProperties

enum RuntimePropertyType : uint32_t { kBoolean = 0, kUInt32 = 1, kIOFixed = 2 };
using IdleDetectorIndex = uint32_t;    // 0-4: system, VRR, VRR burn-in, its cooldown, pipe power gating
using IdleDetectorRTPType = uint32_t;  // 0 enabled (boolean), 1 threshold (u32)

// An id outside the enumeration stops the firmware.
RuntimePropertyType getRuntimePropertyType(RuntimeProperty id);
const char* getRuntimePropertyName(RuntimeProperty id);
IdleDetectorIndex getIdleDetectorFromRTP(RuntimeProperty id);
IdleDetectorRTPType getIdleDetectorRTPTypeForIdleDetectorRTP(RuntimeProperty id);
inline bool isRuntimeProperty(uint32_t id) { return id < RuntimeProperties::COUNT; }

// A display-layer status as the small category host replies carry (0 for
// success and for unknown codes), and back (other categories give 0).
uint32_t statusCategory(uint32_t status);
uint32_t statusFromCategory(uint32_t category);

}  // namespace GLB
