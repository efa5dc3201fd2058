// The depth filter's lens-model corrections as image capture reads them:
// the tele/wide line fit ("PDE2IC", 32 bytes) and the stereo calibration
// processor's wide/super-wide answer ("PCEALGO2IC", 40 bytes). Capture
// keeps the calibration id so that each later frame's record names the
// model it was taken with: the filter fits only frames made for its own
// id. The corrections themselves the filter applies to its calibrations;
// capture keeps them for its report only.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace gmsnotice {

// The notice layouts: PPX, PPY and the focal scale (f64 each; the answer
// carries the scale's inverse), the calibration id (u16 at 24); the
// answer adds its sync tag (u32 at 28), pair flag (32) and lens pair (36).
inline constexpr size_t kLineFitBytes = 32, kAnswerBytes = 40;
inline constexpr size_t kCidAt = 24, kTagAt = 28, kLensPairAt = 36;

enum eSource : uint8_t { kLineFit, kStereoAnswer };

struct sCorrection {
    double ppx = 0, ppy = 0, efl = 1.0;
    uint16_t cid = 0;
    uint32_t tag = 0;  // the answer's; 0 for a line fit
};

// Reads and checks one notice; nullptr when it is sound, else why it is
// refused (the reason a log line prints). A sound notice with id 0 is the
// depth filter's reset at its power-down: {0, 0, 1.0} on the line fit's
// input, which is where the filter's own totals go.
const char* Read(eSource source, const void* data, size_t length, sCorrection* out);

}  // namespace gmsnotice
