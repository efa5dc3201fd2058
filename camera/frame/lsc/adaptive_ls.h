// CAdaptiveLS: plane 2 of a lens-shading profile adapted to the light's
// colour temperature. Four reference tables (2000, 4000, 6000, 8000 K at
// reset), each the profile's plane-2 gains times a radial polynomial of
// that temperature, are blended linearly between the two nearest for the
// current CCT, which a first-order filter may smooth. A plain object: the
// lens-shading filters and the block setup own one per channel and call
// it directly.
#pragma once
#include <stdint.h>

#include "camera/frame/lsc/ls_profile.h"

namespace lsc {

inline constexpr uint32_t kReferenceCCTs = 4, kCoefficients = 4;
inline constexpr uint32_t kNeutralCCT = 4000;

// What the lens-shading filter gives of the frame.
struct sLsConfigMeta {
    uint16_t lux;
    int16_t wbState;  // 1: a valid CCT
};

class CAdaptiveLS {
public:
    CAdaptiveLS();
    virtual ~CAdaptiveLS() = default;

    void SetParamsFullImage(uint32_t width, uint32_t height);
    // -1 (nothing built) for a grid past 64 x 72 or without points.
    int SetParamsCroppedImage(const void* cropped, const sLensShadingProfile* profile);
    // 1 when *cct was recomputed.
    int UpdateT(const sLsConfigMeta* meta, uint32_t* cct);
    void UpdateALS(uint32_t cct, sLensShadingProfile* profile);

    // -1, nothing stored, for more than four CCTs or coefficients or an
    // index past 3.
    int SetCCTTableForALS(uint8_t count, const uint32_t* ccts);
    int SetALSPolynomialTable(uint8_t index, uint8_t count, uint32_t cct, const int64_t* coeffs);
    int GetALSPolynomialTable(uint8_t index, uint8_t* count, uint32_t* cct, int64_t* coeffs) const;
    void SetALSManualCCT(uint32_t given, uint32_t cct) {
        mCCTGiven = given;
        mGivenCCT = cct;
    }
    void SetALSCOperationMode(uint32_t mode) { mMode = mode; }
    void SetCCTFilter(uint32_t filter) { mFilter = filter; }
    void SetCCTDeltaThres(uint32_t kelvin) { mDeltaThreshold = kelvin; }
    void SetCCTConvSpeed(uint32_t num, uint32_t den);
    void SetEnable(bool on, uint32_t method);
    void GetEnable(bool* on) const {
        if (on) *on = mEnabled;
    }
    bool IsEnabled() const { return mEnabled; }
    void EnableHalfALSC(uint8_t shift);
    void SetCCTLimits(uint32_t lower, uint32_t upper) {
        mLower = static_cast<int32_t>(lower);
        mUpper = static_cast<int32_t>(upper);
    }
    void SuspendALSUpdates(bool suspend);
    virtual void ALSFastmodeEnable(bool on);

    uint32_t CurrentCCT() const { return mCurrentCCT; }
    uint32_t Method() const { return mMethod; }
    const uint16_t* Reference(uint32_t k) const { return mTables[k < kReferenceCCTs ? k : 0]; }
    int32_t Radius(uint32_t i, uint32_t j) const { return mRadius[i][j]; }

protected:
    bool Suspended() const { return mSuspended != 0; }
    bool FastMode() const { return mFastMode != 0; }
    uint8_t HalfShift() const { return mHalfShift; }
    void SetMethod(uint32_t m) { mMethod = m; }

private:
    void BuildRadiusMap();
    void BuildTables(const sLensShadingProfile& p);
    void Blend(uint32_t a, uint32_t b, uint32_t t, uint16_t* out) const;
    void Interpolate(uint16_t* plane2) const;

    uint8_t mEnabled = 0;
    uint32_t mMode = 0, mFilter = 0, mDeltaThreshold = 0, mSpeed = 255, mScale = 255;
    uint32_t mHalfWidth = 0, mHalfHeight = 0;
    int32_t mOriginX = 0, mOriginY = 0;
    uint32_t mRows = 0, mColumns = 0;
    int32_t mPitchX = 0, mPitchY = 0;
    uint32_t mCCT[kReferenceCCTs] = {2000, 4000, 6000, 8000};
    int64_t mPoly[kReferenceCCTs][kCoefficients];
    uint16_t mTables[kReferenceCCTs][kGridPoints] = {};
    int32_t mRadius[kGridRows][kGridColumns] = {};
    uint8_t mForced = 0, mPrevValid = 0;
    uint32_t mCurrentCCT = kNeutralCCT, mCCTGiven = 0, mGivenCCT = kNeutralCCT;
    uint8_t mCoefficients = kCoefficients, mHalfShift = 0;
    int32_t mLower = 0, mUpper = 0;
    uint8_t mSuspended = 0;
    uint32_t mMethod = 1;
    uint8_t mFastMode = 0;
};

}  // namespace lsc

using lsc::CAdaptiveLS;
