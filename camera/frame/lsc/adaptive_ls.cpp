/*
 * Scales plane 2 of a lens-shading profile by a radial correction that depends on the light's
 * colour temperature. SetParamsFullImage must come first: SetParamsCroppedImage measures each grid
 * point's radius from the stored image centre, then builds the reference tables. UpdateT moves the
 * caller's CCT towards a target and tells whether it was recomputed; UpdateALS rebuilds the tables
 * from the given profile and writes their blend back into it. Some setters raise mForced, which
 * lets the next UpdateT pass its checks once.
 */
#include "camera/frame/lsc/adaptive_ls.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace lsc {

namespace {

constexpr int64_t kDefaultPoly[kReferenceCCTs][kCoefficients] = {
    {930359, -13792700416ll, 4221446876930ll, 0},
    {0, 0, 0, 0},
    {-28745728, 22309400049ll, -4466321063936ll, 0},
    {-32765952, 30741199239ll, -6537030342656ll, 0},
};
constexpr uint32_t kNeutralTable = 1;  // the 4000 K reference
constexpr uint32_t kModeAll = 0, kModeOuterPair = 1;
constexpr uint32_t kFilterFirstOrder = 1;
constexpr uint32_t kBrightLux = 20000, kLuxTop = 65535;

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

CAdaptiveLS::CAdaptiveLS() { memcpy(mPoly, kDefaultPoly, sizeof mPoly); }

void CAdaptiveLS::SetParamsFullImage(uint32_t width, uint32_t height) {
    mHalfWidth = width / 2;
    mHalfHeight = height / 2;
}

void CAdaptiveLS::BuildRadiusMap() {
    // The stored sizes are already halves, so a full image of 4000 x 3000 has its centre here at
    // (1000, 750). A point at (1300, 1150) lies 300 and 400 away, a radius of 500.
    const uint32_t cy = mHalfHeight / 2, cx = mHalfWidth / 2;
    for (uint32_t i = 0; i < mRows; ++i)
        for (uint32_t j = 0; j < mColumns; ++j) {
            const uint32_t y = static_cast<uint32_t>(mOriginY + mPitchY * static_cast<int32_t>(i));
            const uint32_t x = static_cast<uint32_t>(mOriginX + mPitchX * static_cast<int32_t>(j));
            const double dy = Distance(y, cy), dx = Distance(x, cx);
            mRadius[i][j] = static_cast<int32_t>(sqrt(dy * dy + dx * dx));
        }
}

// factor = polynomial(u) >> 47 with 2^59 added (4096 is 1.0), worked in
// wrapping 64-bit arithmetic as the tables' coefficients expect.
void CAdaptiveLS::BuildTables(const sLensShadingProfile& p) {
    for (uint32_t k = 0; k < kReferenceCCTs; ++k)
        for (uint32_t i = 0; i < mRows; ++i)
            for (uint32_t j = 0; j < mColumns; ++j) {
                const uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(mRadius[i][j]));
                uint64_t sum = 1ull << 59, power = u;
                // The last coefficient goes with u and the first with u^4. One past mCoefficients
                // is skipped while power still advances, so the others keep their exponents. At
                // radius 0 only 2^59 is left, the factor is 4096 and the gain comes out unchanged.
                for (int c = kCoefficients - 1; c >= 0; --c) {
                    if (c < mCoefficients) sum += static_cast<uint64_t>(mPoly[k][c]) * power;
                    power *= u;
                }
                const int64_t factor = static_cast<int64_t>(sum) >> 47;
                const int64_t g = static_cast<int64_t>(p.plane[2][i * mColumns + j]) * factor;
                mTables[k][i * kGridColumns + j] = static_cast<uint16_t>(g >> 12);
            }
}

int CAdaptiveLS::SetParamsCroppedImage(const void*, const sLensShadingProfile* p) {
    if (!p || p->countX == 0 || p->countY == 0 || p->countX > kGridColumns || p->countY > kGridRows) {
        CLogger::Print("CAdaptiveLS: grid of %u x %u refused\n", p ? p->countX : 0u, p ? p->countY : 0u);
        return -1;
    }
    mOriginX = p->originX;
    mOriginY = p->originY;
    mPitchX = p->pitchX;
    mPitchY = p->pitchY;
    mColumns = p->countX;
    mRows = p->countY;
    BuildRadiusMap();
    BuildTables(*p);
    mCurrentCCT = kNeutralCCT;
    mPrevValid = 0;
    return 0;
}

// Between two reference tables; equal or falling CCTs take the lower one.
void CAdaptiveLS::Blend(uint32_t a, uint32_t b, uint32_t t, uint16_t* out) const {
    const uint32_t ca = mCCT[a], cb = mCCT[b];
    for (uint32_t i = 0; i < mRows; ++i)
        for (uint32_t j = 0; j < mColumns; ++j) {
            // The tables keep a fixed row stride of kGridColumns, while the output is packed by
            // the profile's own column count.
            const uint32_t at = i * kGridColumns + j;
            uint32_t v = mTables[a][at];
            if (cb > ca && t > ca) {
                // With references at 4000 and 6000 and t = 4500, gains of 1000 and 1200 give (1000
                // * 1500 + 1200 * 500) / 2000 = 1050.
                const uint64_t w = t < cb ? t : cb;
                v = static_cast<uint32_t>((static_cast<uint64_t>(mTables[a][at]) * (cb - w) +
                                           static_cast<uint64_t>(mTables[b][at]) * (w - ca)) /
                                          (cb - ca));
            }
            out[i * mColumns + j] = static_cast<uint16_t>(v);
        }
}

void CAdaptiveLS::Interpolate(uint16_t* plane2) const {
    const uint32_t t = mCurrentCCT;
    if (mMode == kModeAll) {
        // The last reference not above t wins, so the CCTs must rise. With the reset values, 5000
        // passes 2000 and 4000 but not 6000, which gives the pair 1 and 2.
        uint32_t a = 0, b = 0;
        if (t <= mCCT[0]) a = b = 0;
        else if (t >= mCCT[3]) a = b = 3;
        else
            for (uint32_t k = 0; k + 1 < kReferenceCCTs; ++k)
                if (mCCT[k] <= t) a = k, b = k + 1;
        if (t == mCCT[a]) b = a;
        Blend(a, b, t, plane2);
    } else {
        const uint32_t a = mMode == kModeOuterPair ? 0 : 1, b = mMode == kModeOuterPair ? 3 : 2;
        if (t <= mCCT[a]) Blend(a, a, t, plane2);
        else if (t >= mCCT[b]) Blend(b, b, t, plane2);
        else Blend(a, b, t, plane2);
    }
    // With a shift, the columns from mColumns >> mHalfShift on take the neutral table: of 64
    // columns and a shift of 1, columns 32 to 63.
    const uint32_t from = mHalfShift ? mColumns >> mHalfShift : mColumns;
    if (from >= mColumns) return;
    for (uint32_t i = 0; i < mRows; ++i)
        for (uint32_t j = from; j < mColumns; ++j)
            plane2[i * mColumns + j] = mTables[kNeutralTable][i * kGridColumns + j];
}

void CAdaptiveLS::UpdateALS(uint32_t cct, sLensShadingProfile* p) {
    if (!mEnabled || !p || !mRows || p->countX != mColumns || p->countY != mRows) return;
    mCurrentCCT = cct;
    // The tables must be read from plane 2 before Interpolate overwrites it. Each call therefore
    // needs the unadapted gains; a second call on its own result would apply the correction twice.
    BuildTables(*p);
    Interpolate(p->plane[2]);
}

int CAdaptiveLS::UpdateT(const sLsConfigMeta* meta, uint32_t* cct) {
    if (!meta || !cct) return 0;
    uint32_t target = kNeutralCCT;
    if (mCCTGiven) {
        target = mGivenCCT;
        if (mLower && mUpper) {
            int64_t lo = mLower, hi = mUpper;
            // Above kBrightLux both limits close in on the neutral CCT and meet there at kLuxTop.
            // At lux 29107 a fifth of the way is gone, so limits of 3000 and 8000 become 3200 and
            // 7200.
            if (meta->lux > kBrightLux) {
                const int64_t h = kLuxTop - meta->lux, d = meta->lux - kBrightLux;
                lo = (h * mLower + d * kNeutralCCT) / (h + d);
                hi = (d * kNeutralCCT + h * mUpper) / (h + d);
            }
            const int64_t g = target;
            target = static_cast<uint32_t>(lo > (hi < g ? hi : g) ? lo : (hi < g ? hi : g));
        }
    }
    const bool valid = meta->wbState != 0;
    // A forced update skips suspension, the white-balance state and the distance test, but only
    // once, as the flag is cleared here.
    if (mForced) {
        mForced = 0;
    } else {
        if (mSuspended || meta->wbState != 1) {
            mPrevValid = valid;
            return 0;
        }
        const uint32_t c = Distance(*cct, target);
        // Close to the target the CCT snaps onto it, since the filter's truncating division could
        // otherwise stop a little short. The call still returns 1, because c keeps the distance
        // from before the snap.
        if (c > 0 && c <= mDeltaThreshold) *cct = target;
        if (mPrevValid && c == 0) {
            mPrevValid = valid;
            return 0;
        }
    }
    *cct = mFilter == kFilterFirstOrder && mScale
               ? static_cast<uint32_t>(
                     (static_cast<uint64_t>(target) * mSpeed + static_cast<uint64_t>(mScale - mSpeed) * *cct) / mScale)
               : target;
    mPrevValid = valid;
    return 1;
}

int CAdaptiveLS::SetCCTTableForALS(uint8_t count, const uint32_t* ccts) {
    if (count > kReferenceCCTs || (count && !ccts)) {
        CLogger::Print("CAdaptiveLS: %u CCTs refused (at most %u)\n", count, kReferenceCCTs);
        return -1;
    }
    for (uint8_t k = 0; k < count; ++k) mCCT[k] = ccts[k];
    return 0;
}

int CAdaptiveLS::SetALSPolynomialTable(uint8_t index, uint8_t count, uint32_t cct, const int64_t* coeffs) {
    if (index >= kReferenceCCTs || count > kCoefficients || (count && !coeffs)) {
        CLogger::Print("CAdaptiveLS: polynomial %u of %u coefficients refused\n", index, count);
        return -1;
    }
    // One count serves all four tables, so the latest call decides how many coefficients each of
    // them uses. The tables themselves change at the next BuildTables.
    mCoefficients = count;
    mCCT[index] = cct;
    for (uint8_t c = 0; c < count; ++c) mPoly[index][c] = coeffs[c];
    return 0;
}

int CAdaptiveLS::GetALSPolynomialTable(uint8_t index, uint8_t* count, uint32_t* cct, int64_t* coeffs) const {
    if (index >= kReferenceCCTs) return -1;
    if (count) *count = mCoefficients;
    if (cct) *cct = mCCT[index];
    if (coeffs) memcpy(coeffs, mPoly[index], mCoefficients * sizeof *coeffs);
    return 0;
}

void CAdaptiveLS::SetCCTConvSpeed(uint32_t num, uint32_t den) {
    // Past the scale the filter would overshoot the target: held to it.
    const uint64_t speed = den ? static_cast<uint64_t>(num) * 255 / den : 0;
    mSpeed = static_cast<uint32_t>(speed < 255 ? speed : 255);
    mScale = 255;
}

void CAdaptiveLS::SetEnable(bool on, uint32_t method) {
    if (on && !mEnabled) mForced = 1;
    mEnabled = on;
    mMethod = method;
    if (!on) {
        mCurrentCCT = kNeutralCCT;
        mPrevValid = 0;
    }
}

void CAdaptiveLS::EnableHalfALSC(uint8_t shift) {
    mHalfShift = shift;
    mForced = 1;
}

void CAdaptiveLS::SuspendALSUpdates(bool suspend) {
    if (mSuspended && !suspend) mForced = 1;
    mSuspended = suspend;
}

void CAdaptiveLS::ALSFastmodeEnable(bool on) {
    CLogger::Print("CAdaptiveLS::%s(%d) line %d: setting fastModeEn = %d \n", "ALSFastmodeEnable", on, 855, on);
    mFastMode = on;
}

}  // namespace lsc
