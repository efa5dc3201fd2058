// The power-management state object (host-shared, the runtime block's power
// pointer): the fields the power parts keep there, by byte offset, and the
// per-state tables taken from the hardware-configuration block.
#pragma once
#include <stdint.h>
#include <string.h>

namespace vrez_ps {
// The power thread's state word (1 on, 2 powered down by request, 4 idle
// off, 5 off for sleep).
constexpr uint32_t kMachineState = 16;
// Performance states and their bookkeeping.
constexpr uint32_t kPreviousState = 44, kCurrentState = 48, kActiveState = 56, kCurrentValue = 80, kRequestStart = 88,
                   kRequestEnd = 96, kResidencyMark = 104, kStateResidency = 112;  // u64 × 16
// The period schedule (our layout: the host reads them as they are).
constexpr uint32_t kInitialised = 240, kPeriod = 244, kGovernorFlags = 248, kMode = 252, kStep = 256, kFraction = 260,
                   kOffTime = 264, kSwitchDeadline = 272, kLastSwitch = 280, kLevels = 288, kChosenIndex = 328,
                   kHardwareLevel = 332, kWeight = 336, kLastMark = 340,
                   kLevelResidency = 344,  // u32 × 16
    kLastPowerOff = 408, kPeriodStart = 416, kNextBoundary = 424, kPowerUpTime = 432, kPreviousPowerDown = 440,
                   kLastEnergy = 448, kPeriodLength = 456, kForegroundTotal = 464, kForegroundStart = 472,
                   kBackgroundOnly = 480, kPoweredUpCount = 484, kEnergyTotal = 488, kEnergySum = 496,
                   kAveragePower = 504, kGovernorRequest = 508, kLimitingEnable = 512, kOffRequested = 516,
                   kPreviousBoundary = 520, kLevelBusy = 528;                            // u32 × 16
constexpr uint32_t kLeakageTemperature = 596, kMeasuredPower = 600, kModelLimit = 4464;  // cap 4 (our layout)
// The host's caps on the target (hundredths of a level, 0 = none; our
// layout): its first and second limits (caps 6 and 7) and its forced
// maximum.
constexpr uint32_t kHostLimitA = 4468, kHostLimitB = 4472, kHostForcedMax = 4476;
constexpr uint32_t kPowerLimiter = 1876, kThermalLimiter = 2272, kUtilizationCap = 2560, kUtilizationRatio = 2564,
                   kUtilizationThreshold = 2568, kAgingOff = 2576, kWindowBlock = 2580, kWindowFinal = 2756;
constexpr uint32_t kSensorEnable = 12412, kTuningChanged = 12672, kPerStateWords = 12676, kTuningWords = 12740,
                   kEstimatorEnable = 12876, kLeakM = 12884, kLeakO = 12916, kEnergyAccumulator = 12948;
constexpr uint32_t kBytes = 12952;
// Level table entries (u32 at kLevels + 4·i).
constexpr uint32_t kLevelLower = 0, kLevelUpper = 1, kLevelIndex = 2, kLevelApplied = 3, kLevelTarget = 9;
}  // namespace vrez_ps
constexpr uint32_t kPowerRecordOn = 1, kPowerRecordDown = 2;

// Hardware-configuration block: the per-state tables (our layout beside the
// host's named words).
// Power settings of the configuration block (our layout): the power-up
// options (bit 0 writes 8 to Holvo 0x1704, bit 1 to 0x1700) and keeping the
// previous power-off time over a power-down (non-zero keeps it).
constexpr uint32_t kHwPowerUpOptions = 0x7E8, kHwKeepPowerOffTime = 0x7EC;

namespace vrez_pt {
constexpr uint32_t kMaxStates = 16, kClusters = 8;
constexpr uint32_t kLevelCount = 0x464, kShare = 0x468 /* u32 × 16, percent */, kVoltage1 = 0x4A8 /* u16 [16][8] mV */,
                   kVoltage2 = 0x5A8, kTime = 0x6A8 /* u32 × 16 */, kX = 0x6E8 /* f32 × 16 */,
                   kThreshold = 0x728 /* u32 mV */, kPowerCheck = 0x430;
}  // namespace vrez_pt

// The object's fields through the host-shared pointer (null: none).
uint8_t* vrezPowerStateObject();
template <typename T>
T vrezPs(uint32_t offset) {
    T v{};
    if (uint8_t* p = vrezPowerStateObject()) memcpy(&v, p + offset, sizeof v);
    return v;
}
template <typename T>
void vrezPsSet(uint32_t offset, T value) {
    if (uint8_t* p = vrezPowerStateObject()) memcpy(p + offset, &value, sizeof value);
}

// Per-state tables cached from the configuration block.
struct vrez_power_tables {
    uint32_t states;  // N, at most 16
    uint32_t share[vrez_pt::kMaxStates];
    uint16_t v1[vrez_pt::kMaxStates][vrez_pt::kClusters], v2[vrez_pt::kMaxStates][vrez_pt::kClusters];
    float f[vrez_pt::kMaxStates], x[vrez_pt::kMaxStates];
    uint32_t threshold;
};
extern vrez_power_tables vrezPowerTables;
void vrezPowerTablesFetch();
