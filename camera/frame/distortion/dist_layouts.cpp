/*
 * Turns raw distortion records into doubles by picking byte offsets from the version word. The
 * version test comes first, then one offset set is chosen, and values go through Read into locals
 * that are copied out only on success. So a false return leaves the caller's outputs as they were.
 * The functions keep no state and can be called in any order.
 */
#include "camera/frame/distortion/dist_layouts.h"

#include <stddef.h>
#include <string.h>

namespace {

// Fields are read in place, one at a time: a record is 1768 bytes, too
// much for a caller's stack to copy.
template <typename T>
T Read(const sDistortionCalData* r, size_t offset) {
    T v;
    // Copying bytes sets no alignment or aliasing demand on the record, so a double may sit at an
    // odd offset.
    memcpy(&v, reinterpret_cast<const uint8_t*>(r) + offset, sizeof v);
    return v;
}

// The shift by first lets a seven-term source land in out[1] to out[7] with out[0] left alone.
// Nothing checks the bounds here, so first + count must not exceed N.
template <typename T, size_t N>
void ReadArray(const sDistortionCalData* r, size_t offset, double (&out)[N], size_t first, size_t count) {
    for (size_t k = 0; k < count; ++k) out[first + k] = static_cast<double>(Read<T>(r, offset + k * sizeof(T)));
}

// The compact version itself is excluded. DistReadInverseCoefs tests for the chart layout before
// this, because that layout has its own offsets.
bool IsOlder(uint32_t v) { return v >= kDistOlderFirst && v < kDistCompact; }

// The view's values of a layout at their byte offsets.
template <typename L, typename T>
void Fill(const sDistortionCalData* r, sLensRecordView& v, size_t efl, size_t radius, size_t oc, size_t disOc,
          size_t pixel) {
    v.efl = Read<T>(r, efl), v.radius = Read<T>(r, radius);
    // Only the x offset is passed in. The y value is taken from the next T, 4 bytes on for float
    // and 8 for double, so a layout must keep the two adjacent.
    v.oc[0] = Read<T>(r, oc), v.oc[1] = Read<T>(r, oc + sizeof(T));
    v.disOc[0] = Read<T>(r, disOc), v.disOc[1] = Read<T>(r, disOc + sizeof(T));
    // The pixel size is read as a double even when T is float.
    v.pixelUm = Read<double>(r, pixel);
}

}  // namespace

bool DistLayoutSupported(uint32_t version) {
    return (version >= kDistOlderFirst && version <= kDistCompact) || version == kDistFloat;
}

bool DistReadView(const sDistortionCalData* record, sLensRecordView& view) {
    if (!record || !DistLayoutSupported(record->version)) return false;
    sLensRecordView v{};
    v.version = record->version;
    // The facing flag sits at one offset shared by the layouts, so it needs no branch.
    v.facingUp = Read<uint8_t>(record, kFacingUpAt);
    using C = sDistortionCompact;
    using F = sDistortionFloat;
    using H = sDistortionCharts;
    using O = sDistortionCalFields;
    // The last branch takes whatever version is left, which is right only because unsupported
    // versions were refused above.
    if (v.version == kDistCompact)
        Fill<C, double>(record, v, offsetof(C, efl), offsetof(C, radius), offsetof(C, oc_x), offsetof(C, dis_oc_x),
                        offsetof(C, pixelSize));
    else if (v.version == kDistFloat)
        Fill<F, float>(record, v, offsetof(F, efl), offsetof(F, radius), offsetof(F, oc_x), offsetof(F, dis_oc_x),
                       offsetof(F, pixelSize));
    else if (v.version == kDistChart)
        Fill<H, double>(record, v, offsetof(H, efl), offsetof(H, radius), offsetof(H, oc_x), offsetof(H, dis_oc_x),
                        offsetof(H, pixSize_um));
    else
        Fill<O, double>(record, v, offsetof(O, efl), offsetof(O, radius), offsetof(O, ocX), offsetof(O, disOcX),
                        offsetof(O, pixSize_um));
    view = v;
    return true;
}

bool DistReadInverseCoefs(const sDistortionCalData* record, uint32_t extVersion, double base[8], double dyn[8]) {
    if (!record) return false;
    const uint32_t v = record->version;
    double b[8] = {}, d[8] = {};
    // The extrinsic version and the record version must agree. A compact record with an extrinsic
    // version other than kExtPairs is refused rather than read at the wrong offsets.
    if (extVersion == kExtPairs) {
        if (v != kDistCompact) return false;
        ReadArray<double>(record, offsetof(sDistortionCompact, baseInverseCoef), b, 0, 8);
        ReadArray<double>(record, offsetof(sDistortionCompact, dynInverseCoef), d, 0, 8);
    } else if (extVersion == kExtFloat) {
        if (v != kDistFloat) return false;
        ReadArray<float>(record, offsetof(sDistortionFloat, baseInverseCoef), b, 0, 8);
        ReadArray<float>(record, offsetof(sDistortionFloat, dynInverseCoef), d, 0, 8);
    } else if (v == kDistChart) {
        // Seven stored terms fill indexes 1 to 7, so index 0, the constant term, stays 0.
        ReadArray<double>(record, offsetof(sDistortionCharts, base_approx_inverse_coef), b, 1, 7);
        ReadArray<double>(record, offsetof(sDistortionCharts, dynamic_approx_inverse_coef), d, 1, 7);
    } else if (IsOlder(v)) {
        ReadArray<double>(record, offsetof(sDistortionCalFields, baseApproxInverseCoef), b, 1, 7);
        ReadArray<double>(record, offsetof(sDistortionCalFields, dynamicApproxInverseCoef), d, 1, 7);
    } else {
        return false;
    }
    // The sizes come from the local arrays, 64 bytes each; base and dyn are plain pointers here,
    // so their sizeof would be wrong.
    memcpy(base, b, sizeof b);
    memcpy(dyn, d, sizeof d);
    return true;
}

bool DistReadOutputWindow(const sDistortionCalData* record, uint32_t entry, uint16_t& width, uint16_t& h4x3,
                          uint16_t& h16x9) {
    if (!record || record->version != kDistCompact || entry > 2) return false;
    // Entries are two bytes apart, so entry 2 lies 4 bytes past the array start. A stored 0 is
    // passed on and still returns true.
    width = Read<uint16_t>(record, offsetof(sDistortionCompact, outputWidth) + 2 * entry);
    h4x3 = Read<uint16_t>(record, offsetof(sDistortionCompact, outputHeight4x3) + 2 * entry);
    h16x9 = Read<uint16_t>(record, offsetof(sDistortionCompact, outputHeight16x9) + 2 * entry);
    return true;
}
