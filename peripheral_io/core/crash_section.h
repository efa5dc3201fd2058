// The crash-log section writer of tag "Cstr" (crash path only).
#pragma once
#include <stdint.h>

namespace vorio {

constexpr uint32_t kCrashSectionTag = 0x43737472;  // "Cstr"
constexpr uint32_t kCrashSectionFlags = 0x101;

// Fills the log buffer with the dumps and copies min(log size, maximum)
// bytes of it to `destination`; 0 without a log buffer.
uint32_t writeCrashSection(void* context, void* destination, uint32_t maximum);

}  // namespace vorio
