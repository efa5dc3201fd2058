/*
 * Turns calibration structures into the forms the replies use, reading and writing fields by byte
 * offset. A record's doubles become integer millionths at word positions that are the same for
 * both record layouts, and the pair's matrix follows in its own words. The extrinsics are changed
 * in place by sign, and a lens centre can be adjusted for binning. No state is held.
 */
#include "camera/frame/capture/dist_replies.h"

#include <string.h>

#include "camera/foundation/calibration/calibration_blocks.h"

namespace dist_replies {
namespace {

constexpr size_t kTemperatureAt = 1724;
// The extrinsics' components the host's axes turn.
constexpr size_t kDoubles[] = {4, 12, 28, 36}, kPairDoubles[] = {76, 84, 100, 108}, kFloats[] = {4, 8, 16, 20};

// Copied bytewise because the offsets need not be aligned: 1724 is not a multiple of 8.
template <typename T>
T At(const void* base, size_t offset) {
    T v;
    memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

// Millionths, saturated at the word's ends (a record's value is the
// module's, not checked).
int32_t Micro(double v) {
    const double m = v * 1e6;
    // Only NaN differs from itself. It and the out-of-range values are handled before the cast,
    // which would be undefined for them: 3000.0 gives INT32_MAX, 0.0123456 gives 12345 or 12346
    // after truncation.
    if (!(m == m)) return 0;
    if (m >= 2147483647.0) return INT32_MAX;
    if (m <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(m);
}

void Doubles(const void* rec, size_t from, size_t count, int32_t* out) {
    for (size_t k = 0; k < count; ++k) out[k] = Micro(At<double>(rec, from + 8 * k));
}

template <typename T>
void Negate(uint8_t* base, size_t offset) {
    T v = At<T>(base, offset);
    v = -v;
    memcpy(base + offset, &v, sizeof v);
}

}  // namespace

void InfoFromRecord(const sDistortionCalData& record, int32_t* w) {
    memset(w, 0, 39 * sizeof *w);
    w[6] = Micro(At<double>(&record, kTemperatureAt));
    if (record.version == kDistCompact) {
        using C = sDistortionCompact;
        Doubles(&record, offsetof(C, efl), 6, w);
        // Fills words 7 to 38, relying on the 32 doubles lying back to back in the record.
        Doubles(&record, offsetof(C, baseInverseCoef), 32, w + 7);  // the four sets of eight
        return;
    }
    // The older layout has no constant terms: words 7, 15, 23 and 31 stay 0.
    using O = sDistortionCalFields;
    Doubles(&record, offsetof(O, efl), 6, w);
    Doubles(&record, offsetof(O, baseApproxInverseCoef), 7, w + 8);
    Doubles(&record, offsetof(O, dynamicApproxInverseCoef), 7, w + 16);
    Doubles(&record, offsetof(O, baseApproxCoef), 7, w + 24);
    Doubles(&record, offsetof(O, dynamicApproxCoef), 7, w + 32);
}

void InfoFromStatic(const sDistStatic& s, int32_t* w) {
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 4; ++c) w[kInfoStaticAt + 4 * r + c] = Micro(s.ext[r][c]);
}

void ExtrinsicAxesFlip(sExtBaseCalData& ext) {
    auto* b = reinterpret_cast<uint8_t*>(&ext);
    switch (ext.version) {
        case kExtPairs:
            // The pair layout has these four doubles besides the four below, so it falls through
            // and eight are negated.
            for (size_t at : kPairDoubles) Negate<double>(b, at);
            [[fallthrough]];
        case kExtFlat6550:
        case kExtFlat9010:
        case kExtFlat9020:
        case kExtFacing:
            for (size_t at : kDoubles) Negate<double>(b, at);
            return;
        default:
            // Any other version is treated as the float layout.
            for (size_t at : kFloats) Negate<float>(b, at);
    }
}

float BinnedCentre(float centre, uint32_t size, bool binned) {
    if (!binned) return centre;
    // Halves the distance from the middle: with size 2000, a centre of 1100 becomes 1050.
    const float mid = static_cast<float>(size) / 2.0f;
    return mid + (centre - mid) / 2.0f;
}

}  // namespace dist_replies
