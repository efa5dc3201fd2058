// The configuration of one DisplayPort link as a training uses or
// produces it, copied whole by every layer and into the event logs.
#pragma once
#include <stdint.h>

#include <initializer_list>

struct LyxDPDriveSetting {
    int32_t voltageSwing;
    int32_t preEmphasis;
};

struct LyxDPLinkTrainingData {
    uint8_t edpASSRMode;
    uint8_t enhancedMode;
    uint8_t downspread;
    uint8_t fast;
    uint32_t fecEnabled;
    uint32_t laneCount;  // 0: the link's maximum
    uint8_t linkRate;    // LINK_BW_SET code, 0: the maximum
    uint8_t reserved[3];
    uint32_t trainingPattern;  // TRAINING_PATTERN_SET value, 0: the maximum
    LyxDPDriveSetting driveSettings[8];
};
static_assert(sizeof(LyxDPLinkTrainingData) == 84, "the training record is 84 bytes");

constexpr uint64_t kLyxDPLinkRateUnit = 270000000;  // bit/s per lane per LINK_BW_SET unit
constexpr uint32_t kLyxDPMaxLanes = 8;
// The maker's own IEEE OUI in the number form the device publishes (first
// DPCD byte lowest): the source's identity, the maker's adapters' and the
// embedded sinks with the maker's lane extension.
constexpr uint32_t kLyxDPMakerOUI = 0x9a3b5c;
constexpr uint8_t kLyxDPRateRBR = 0x06, kLyxDPRateHBR = 0x0a, kLyxDPRateHBR2 = 0x14, kLyxDPRateHBR3 = 0x1e;
constexpr uint32_t kLyxDPPatternNone = 0, kLyxDPPatternTPS1 = 1, kLyxDPPatternTPS2 = 2, kLyxDPPatternTPS3 = 3,
                   kLyxDPPatternTPS4 = 7;

inline bool LyxDPIsStandardLinkRate(uint32_t rate) {
    return rate == kLyxDPRateRBR || rate == kLyxDPRateHBR || rate == kLyxDPRateHBR2 || rate == kLyxDPRateHBR3;
}

// Each level at most 3 (and at least 0), the swing lowered until swing
// plus pre-emphasis is at most 3: the pairs the standard allows.
inline void LyxDPClampDriveSettings(LyxDPDriveSetting* drive) {
    // Levels are unsigned: a host's 0xFFFFFFFF is above 3, not below 0.
    for (int32_t* level : {&drive->voltageSwing, &drive->preEmphasis})
        if (uint32_t(*level) > 3) *level = 3;
    while (drive->voltageSwing + drive->preEmphasis > 3) --drive->voltageSwing;
}

const char* LyxDPTrainingPatternString(uint32_t pattern);
