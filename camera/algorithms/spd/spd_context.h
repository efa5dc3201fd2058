// The SPD filter's record of one frame (SPD::Context, 1,048,720 bytes,
// little-endian): the frame's geometry in, the geometry out, the tuning
// and the working area of the running sums. It is handed to the host as
// remote procedure 19's block and dumped into host files, so its layout is
// a format.
//
// The image is split-photodiode raw: pairs of lines (line 2p and 2p + 1,
// a stride apart) of 12-bit samples packed two in three bytes. SPD::Process
// replaces every sample away from the top and bottom by the sum of the 17
// samples of its column and line parity centred on it, divided by 8 and
// saturated at 4095 (a sum that wrapped modulo 4096 would turn the
// brightest samples dark).
#pragma once
#include <stdint.h>

#include "camera/foundation/device/le_bytes.h"

namespace SPD {

inline constexpr uint32_t kContextBytes = 0x100090, kWorkAt = 0x90, kWorkBytes = kContextBytes - kWorkAt;
inline constexpr uint32_t kVersionAt = 0x00, kSecondAt = 0x04, kResultAt = 0x08, kFrameAt = 0x0C, kLensAt = 0x10,
                          kWidthAt = 0x14, kHeightAt = 0x18, kScaleAt = 0x1C, kOneAt = 0x20, kTotalAt = 0x24,
                          kStrideAt = 0x28, kRadiusAt = 0x2C, kLogAt = 0x30, kOutputAt = 0x34, kTuningAt = 0x4C,
                          kZeroAt = 0x8C;
inline constexpr uint32_t kTunings = 16, kRadius = 8, kMaxSample = 4095;
// Running sums of 32 columns per line pair and parity (128 bytes a pair).
inline constexpr uint32_t kColumnsPerPass = 32, kMaxPairs = kWorkBytes / (2 * 4 * kColumnsPerPass);
static_assert(kContextBytes == 1048720 && kOutputAt + 24 == kTuningAt && kTuningAt + 64 == kZeroAt);

struct Context {
    uint8_t bytes[kContextBytes];
};

template <typename T>
T Get(const Context* c, uint32_t at) {
    return camera_bytes::Arg<T>(c->bytes, at);
}
template <typename T>
void Set(Context* c, uint32_t at, T v) {
    camera_bytes::Put(c->bytes, at, v);
}

// Version 1, result -1, tuning unset.
void Init(Context* c);
// Result -1, radius 8.
void Prepare(Context* c);
// Filters the image in place; writes the output geometry and result 0
// (1 for a version other than 1, the image untouched). An image whose
// geometry does not fit its own total size or the working area is passed
// on as it is (result 0) with a line.
void Process(Context* c, uint8_t* image);

// 12-bit sample i of a packed line.
uint16_t SampleGet(const uint8_t* line, uint32_t i);
void SampleSet(uint8_t* line, uint32_t i, uint16_t v);

}  // namespace SPD
