/*
 * Reads lens calibration records whose layout depends on the version at their start, and hands
 * callers one common form. Each reader checks the version first, then copies the record into the
 * matching struct or, for the remaining older versions, uses its fields directly. A reader that
 * returns false has left its outputs untouched. The record must be as long as the layout its
 * version names, since no length is passed.
 */
#include "camera/distortion/dist_layouts.h"

#include <string.h>

namespace {

const uint8_t* Bytes(const sDistortionCalData* r) { return reinterpret_cast<const uint8_t*>(r); }

// The chart layout falls in this range too, so callers must test for it separately.
bool IsOlder(uint32_t v) { return v >= kDistOlderFirst && v < kDistCompact; }

}  // namespace

bool DistLayoutSupported(uint32_t version) {
    return (version >= kDistOlderFirst && version <= kDistCompact) || version == kDistFloat;
}

bool DistReadView(const sDistortionCalData* record, sLensRecordView& view) {
    if (!record || !DistLayoutSupported(record->version)) return false;
    sLensRecordView v{};
    v.version = record->version;
    // This byte is at the same offset in every layout, so it is read before the layouts part.
    v.facingUp = Bytes(record)[kFacingUpAt];
    if (v.version == kDistCompact) {
        sDistortionCompact c;
        memcpy(&c, record, sizeof c);
        v = {v.version, c.efl, c.radius, {c.oc_x, c.oc_y}, {c.dis_oc_x, c.dis_oc_y}, c.pixelSize, v.facingUp};
    } else if (v.version == kDistFloat) {
        sDistortionFloat f;
        memcpy(&f, record, sizeof f);
        v = {v.version, f.efl, f.radius, {f.oc_x, f.oc_y}, {f.dis_oc_x, f.dis_oc_y}, f.pixelSize, v.facingUp};
    } else if (v.version == kDistChart) {
        sDistortionCharts c;
        memcpy(&c, record, sizeof c);
        v = {v.version, c.efl, c.radius, {c.oc_x, c.oc_y}, {c.dis_oc_x, c.dis_oc_y}, c.pixSize_um, v.facingUp};
    } else {
        const sDistortionCalFields& o = *record;
        v = {v.version, o.efl, o.radius, {o.ocX, o.ocY}, {o.disOcX, o.disOcY}, o.pixSize_um, v.facingUp};
    }
    // The caller's view is written only here, once complete.
    view = v;
    return true;
}

bool DistReadInverseCoefs(const sDistortionCalData* record, uint32_t extVersion, double base[8], double dyn[8]) {
    if (!record) return false;
    const uint32_t v = record->version;
    // The extension's version must agree with the record's own; a mismatched pair is refused.
    if (extVersion == kExtPairs) {
        if (v != kDistCompact) return false;
        sDistortionCompact c;
        memcpy(&c, record, sizeof c);
        for (int k = 0; k < 8; ++k) base[k] = c.baseInverseCoef[k], dyn[k] = c.dynInverseCoef[k];
        return true;
    }
    if (extVersion == kExtFloat) {
        if (v != kDistFloat) return false;
        sDistortionFloat f;
        memcpy(&f, record, sizeof f);
        for (int k = 0; k < 8; ++k) base[k] = f.baseInverseCoef[k], dyn[k] = f.dynInverseCoef[k];
        return true;
    }
    if (!IsOlder(v)) return false;
    // Older records store seven coefficients and no term 0. It is set to zero and the stored ones
    // move up by one, so stored entry 0 becomes base[1].
    base[0] = dyn[0] = 0.0;
    if (v == kDistChart) {
        sDistortionCharts c;
        memcpy(&c, record, sizeof c);
        for (int k = 1; k < 8; ++k) base[k] = c.base_approx_inverse_coef[k - 1], dyn[k] = c.dynamic_approx_inverse_coef[k - 1];
        return true;
    }
    for (int k = 1; k < 8; ++k) base[k] = record->baseApproxInverseCoef[k - 1], dyn[k] = record->dynamicApproxInverseCoef[k - 1];
    return true;
}

bool DistReadOutputWindow(const sDistortionCalData* record, uint32_t entry, uint16_t& width, uint16_t& h4x3,
                          uint16_t& h16x9) {
    // Only the compact layout has output windows, and its entries are 0 to 2.
    if (!record || record->version != kDistCompact || entry > 2) return false;
    sDistortionCompact c;
    memcpy(&c, record, sizeof c);
    width = c.outputWidth[entry];
    h4x3 = c.outputHeight4x3[entry];
    h16x9 = c.outputHeight16x9[entry];
    return true;
}
