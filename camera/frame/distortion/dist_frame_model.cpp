/*
 * Converts a record's distortion block to processed-picture pixels by dividing the principal point
 * and focal length by the block's scale. Outputs are zeroed first, so a block not marked valid
 * leaves zeros, while an unusable scale counts as 1.
 */
#include "camera/frame/distortion/dist_frame_model.h"

#include <math.h>
#include <stdint.h>

#include "camera/foundation/records/frame_meta.h"

namespace dist {
namespace {

uint32_t Q16(double v) {
    const double q = v * 65536.0;
    // The negated test also sends NaN to 0; values too large for 32 bits saturate.
    if (!(q > 0)) return 0;
    return q >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(lround(q));
}

bool Usable(float v) { return isfinite(v) && v > 0; }

}  // namespace

void RearModelFields(sMetaData& m) {
    const sMetaData::sDistBlock& b = m.distortion;
    for (auto& p : m.principalPoint) p[0] = p[1] = 0;
    m.pixelScale = 0;
    m.focalLengthQ16[0] = m.focalLengthQ16[1] = 0;
    m.overlapValid = 0;
    if (!b.valid) return;
    const double s = Usable(b.scale) ? b.scale : 1.0, fl = Usable(b.flScale) ? b.flScale : 1.0;
    for (auto& p : m.principalPoint) {
        p[0] = static_cast<float>(b.principal[0] / s);
        p[1] = static_cast<float>(b.principal[1] / s);
    }
    m.pixelScale = 1.0f;
    const uint32_t f = Usable(b.focalPx) ? Q16(b.focalPx * fl / s) : 0;
    m.focalLengthQ16[0] = m.focalLengthQ16[1] = f;
}

}  // namespace dist
