// The serial-link block of the sensor models (0x05xx of each part's map) as
// the models read it: the start pair, the lane setting, the trainings and
// their result. The AUX window beside it is lpdp_aux_window.h; the parts'
// own maps repeat the registers they use under their names.
#pragma once
#include <cstdint>

namespace sim::lpdp_link {

inline constexpr uint16_t kLinkReset = 0x0500;  // 1, then kLinkEcho = 1: the start list
inline constexpr uint16_t kLinkEcho = 0x0510;
inline constexpr uint16_t kLaneSetting = 0x0511;  // bits 0-6 the lanes a fast training trains
inline constexpr uint8_t kLaneMask = 0x7F;
inline constexpr uint16_t kHsOutput = 0x0518;       // (mV - 100) / 25
inline constexpr uint16_t kRateApply = 0x0525;      // 1 applies the link rate
inline constexpr uint16_t kLinkFreq = 0x0528;       // 2 bytes, units of 200 kHz
inline constexpr uint16_t kTrainingStart = 0x052C;  // bit 0: the start list trains the link
inline constexpr uint16_t kTrainingPhase = 0x052D;  // 3 clock recovery, 2 equalisation, 0 done
inline constexpr uint16_t kAlpmEnable = 0x0550;
inline constexpr uint16_t kLinkState = 0x05C4;  // 'M' trained, 'L' not; error bytes to kLinkError
inline constexpr uint16_t kLinkError = 0x05C7;
inline constexpr uint8_t kStateTrained = 'M', kStateUntrained = 'L';
inline constexpr uint16_t kPolaritySwap = 0x05D4;

}  // namespace sim::lpdp_link
