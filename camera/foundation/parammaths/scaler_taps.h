// The scaler filter banks of the back-end scaler (BES, 9 taps packed in 72
// coefficients a set) and the full-resolution scaler (FSCL, 9 taps x 16
// phases a set), and the rules that map a 16.16 scale ratio to a set.
// Coefficients are 2.13 (8192 = 1.0); every phase sums to 8192.
#pragma once
#include <stdint.h>

namespace scalertaps {

constexpr uint32_t kTaps = 9, kPhases = 16, kBesSets = 32, kBes4TapSets = 14, kFsclSets = 32;
constexpr uint32_t kBesSetWords = 72, kFsclSetWords = 144;

// ratio exactly 1.0: 0; else ceil(10 r) - 9 held to 1..31, r = max(1, ratio).
int8_t SetForRatio(uint32_t ratio);
int8_t Set4TapForRatio(uint32_t ratio);
const int16_t* BesSet(uint32_t set);      // 72 values, null past the bank
const int16_t* Bes4TapSet(uint32_t set);  // 72 values
const int16_t* FsclSet(uint32_t set);     // 144 values, tap-major
// Builds the banks now, where there is time: about half a millisecond.
void BuildBanks();

}  // namespace scalertaps
