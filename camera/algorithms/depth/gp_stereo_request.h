// The host's general-process stereo request read from its bytes, in one
// place, before the depth filter runs any of it. A request is accepted only
// when its conditions hold and every place it names lies in its record:
// the calibration and the depth configuration in the parameter record,
// each output's entry (up to its buffer pointer) in the controller's
// descriptor. What is read from an accepted request needs no further check;
// the output record's factors are looked for separately, since a request
// without them still runs.
#pragma once
#include <stdint.h>

#include "camera/algorithms/depth/front_stereo.h"

namespace gpstereo {

inline constexpr uint32_t kCalBytes = 576;
// The parameter record: the depth configuration's and the calibration's
// offsets. The configuration: a count, then output k's 8-byte entry (type
// at 0, flags at 4) at 8 + 8k, as the controller checked it.
inline constexpr uint32_t kConfigOffsetAt = 32, kCalOffsetAt = 36, kParamHead = 40;
inline constexpr uint32_t kConfigEntriesAt = 8, kConfigBytes = 8, kConfigFlagsAt = 4;
// An entry's flags bit 1: the register-update option of its run.
inline constexpr uint16_t kFlagRuOption = 1u << 1;
// The descriptor: the output count at 48, output k's entry at 72 + 40k
// (u16 width, u16 height, the output buffer at 16).
inline constexpr uint32_t kCountAt = 48, kOutputsAt = 72, kOutputBytes = 40, kBufferAt = 16;
// The output record: the offset of the two disparity factors (doubles).
inline constexpr uint32_t kFactorsOffsetAt = 12, kFactorsBytes = 16;

struct sBytes {
    const uint8_t* p;
    uint64_t size;  // 0 with p null: the buffer is missing
};
enum : uint32_t { kImage0, kImage1, kParams, kDescriptor, kOutRecord };

struct sOutput {
    uint16_t type, flags, width, height;  // type and flags from the depth configuration
    uint32_t bufferAt;                    // the output buffer's pointer, in the descriptor
};
struct sRequest {
    uint32_t configAt, calAt;
    uint32_t count;  // at most kMaxGpOutputs
    sOutput out[frontstereo::kMaxGpOutputs];
};

// Null when the request may run (`r` filled), else the condition or place
// it breaks.
const char* Parse(uint32_t buffers, const sBytes in[frontstereo::kGpBuffers], sRequest* r);
// The factors' place in the output record, 0 when it names none or they do
// not fit in it.
uint32_t FactorsAt(sBytes record);

}  // namespace gpstereo
