#include "camera/frame/capture/gms_notice.h"

#include <math.h>

#include "camera/foundation/device/le_bytes.h"

namespace gmsnotice {
namespace {

// The bounds the fits clamp their totals to: the line fit's principal
// point +/-28 px, the stereo processor's +/-1, the focal scale 0.9 to 1.1
// (as single-precision values widened).
constexpr double kLineFitShift = 28, kAnswerShift = 1;
constexpr double kEflMin = 0.8999999761581421, kEflMax = 1.100000023841858;
// The inverse scale passes through a division: a few ulps of slack.
constexpr double kInverseSlack = 1e-9;

bool Within(double v, double bound) { return isfinite(v) && fabs(v) <= bound; }

}  // namespace

const char* Read(eSource source, const void* data, size_t length, sCorrection* out) {
    const size_t want = source == kLineFit ? kLineFitBytes : kAnswerBytes;
    if (!data || length != want) return "wrong length";
    const auto* p = static_cast<const uint8_t*>(data);
    sCorrection c;
    c.ppx = camera_bytes::Arg<double>(p, 0), c.ppy = camera_bytes::Arg<double>(p, 8);
    const double scale = camera_bytes::Arg<double>(p, 16);
    c.cid = camera_bytes::Arg<uint16_t>(p, kCidAt);
    // Ids skip 0: a line-fit notice with id 0 is the filter's reset (its
    // totals as they start), and nothing else.
    if (c.cid == 0) {
        if (source != kLineFit || c.ppx != 0 || c.ppy != 0 || scale != 1.0) return "calibration id 0";
        if (out) *out = c;
        return nullptr;
    }
    const double shift = source == kLineFit ? kLineFitShift : kAnswerShift;
    if (!Within(c.ppx, shift) || !Within(c.ppy, shift)) return "principal point out of range";
    if (source == kLineFit) {
        c.efl = scale;
        if (!(scale >= kEflMin && scale <= kEflMax)) return "focal scale out of range";
    } else {
        if (!(scale >= 1 / kEflMax - kInverseSlack && scale <= 1 / kEflMin + kInverseSlack))
            return "focal scale out of range";
        c.efl = 1 / scale;
        c.tag = camera_bytes::Arg<uint32_t>(p, kTagAt);
        if (camera_bytes::Arg<uint32_t>(p, kLensPairAt) > 1) return "unknown lens pair";
    }
    if (out) *out = c;
    return nullptr;
}

}  // namespace gmsnotice
