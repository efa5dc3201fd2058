// The host's counter sources and their configurations, reached through the
// second host region's pointers; every record is checked inside host
// memory and the counts are bounded by the firmware's room.
#pragma once
#include <stdint.h>
#include <string.h>

// Source fields.
constexpr uint32_t kSrcConfigurations = 16, kSrcFirst = 20, kSrcControl = 24, kSrcSecondaryControl = 40,
                   kSrcSelect = 44, kSrcRunning = 48, kSrcDrain = 52, kSrcData = 56, kSrcConfigRegisters = 60,
                   kSrcTrigger = 92, kSrcBusy = 96, kSrcKickTrigger = 100, kSrcFixedTrigger = 115, kSrcDrainMask = 120,
                   kSrcAddressMask = 128, kSrcAddressBits = 136, kSrcBusyMask = 144, kSrcSelectDefault = 152,
                   kSrcSelectShift = 160, kSrcValid = 168, kSrcFlags = 172, kSrcControlValue = 176,
                   kSrcExtraBlocks = 180, kSrcDataWords = 184, kSrcDataCount = 1208, kSrcExtraControl = 1212,
                   kSrcBufferBytes = 1216, kSrcBuffer = 1224;

struct vrez_sources {
    uint64_t sources, configurations;  // host addresses
    uint32_t count;                    // bounded by kVrezSourceRoom
    uint8_t* source(uint32_t i) const;
    uint8_t* configuration(uint32_t index) const;
};
// The host's arrays as they stand; false when there are none.
bool vrezSourcesTake(vrez_sources* s);
bool vrezSourceValid(const uint8_t* source);

template <typename T>
T vrezSourceField(const uint8_t* source, uint32_t offset) {
    T v;
    memcpy(&v, source + offset, sizeof v);
    return v;
}
