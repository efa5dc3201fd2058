// CDistDrv: the lens distortion model of one lens pair, lens 0 ("src",
// the reference camera) and lens 1 ("dst"). It takes each lens's
// distortion record and the pair's extrinsic record once (the first
// accepted stays), the sizes image capture reports at any time, and gives
// the radial correction (GDC) tables, the lenses' working parameters and
// static descriptions, the posture- and shift-corrected centres, and the
// crop windows between the two cameras.
//
// No task and no lock: the manager that owns every instance and its
// callers serialise access. The radius sample table is process-wide and
// rewritten by any instance's lens-1 image size.
#pragma once
#include <stdint.h>

#include "camera/frame/distortion/dist_types.h"
#include "camera/foundation/maths/gvs_math.h"
#include "framework/object/object.h"

class CDistDrv : public CObject {
public:
    static constexpr uint32_t kTableEntries = 256;

    // Extrinsic parameters as the record gave them (angles in degrees).
    struct sDistExtCalData {
        uint32_t version;
        double transX, transY, transZ, rotX, rotY, rotZ;
        uint32_t facingUp;
    };
    struct sHomographyParams {
        int32_t focalPx;
        const float* principal;    // 2
        const float* rotation;     // 3x3, row-major
        const float* translation;  // 3
    };
    struct sROIParams {
        int32_t nearMm, farMm;
        int32_t refWidth, refHeight, outWidth, outHeight;
    };
    // Readiness: each lens's sensor size takes two bits, set together.
    enum : uint16_t {
        kReadyExt = 1u << 0,
        kReadyCal0 = 1u << 1,
        kReadyCal1 = 1u << 2,
        kReadySize0 = 3u << 3,
        kReadySize1 = 3u << 5,
        kGeometryDirty = 1u << 7,
        kCentres0 = 1u << 8,
        kCentres1 = 1u << 9,
        kStaticPending0 = 1u << 10,
        kStaticPending1 = 1u << 11,
        kAllReady = kReadyExt | kReadyCal0 | kReadyCal1 | kReadySize0 | kReadySize1,
    };

    CDistDrv(const char* name, CObject* parent, eLensPair pair, bool ownCopies);
    ~CDistDrv() override;
    CDistDrv(const CDistDrv&) = delete;
    CDistDrv& operator=(const CDistDrv&) = delete;

    void SetCalibrationData(uint32_t lens, const sDistortionCalData* record, const sDistortionCalData* overlay,
                            const sExtBaseCalData* extrinsic);
    void SetSensorSize(uint32_t lens, uint16_t width, uint16_t height);
    void SetImageSize(uint32_t lens, uint16_t width, uint16_t height);
    void UpdateOutputSize(float aspect);
    void UpdateMiscStaticData(uint32_t lens);
    void InitalizeDistortionData(const sDistortionCalData* record, sDistStatic* stat, sDistortion* params,
                                 int32_t* imageDistanceOut, float* pixelSizeOut) const;

    int GetGDCMemTable(int16_t* out, uint32_t lens, int32_t imageDistance, uint32_t* maxRadiusOut,
                       bool useCurrentCentre);
    bool NewStaticGDCTable(uint32_t lens) const;
    int GetStaticGDCMemTable(int16_t* out, uint32_t lens, uint32_t* maxRadiusOut);
    void StaticGDCTableDone(uint32_t lens);

    int GetDistortionStatic(uint32_t lens, sDistStatic* out, bool overlay) const;
    int GetDistortionParams(uint32_t lens, sDistortion* out) const;

    // Radial mapping of one point through a pair of radius tables (A the
    // lookup radii, B the values; swapped when inverse).
    static void Distort(const float* point, int n, const float* const tables[2], float maxRadius, float focal,
                        const float* tilt, bool apply, bool inverse, float* out);

    // Posture and lens-shift correction of the centres.
    void CenterXYAdjust(const sCenterCorrection* shift0, const sCenterCorrection* shift1, const _sVector3d* gravity,
                        uint8_t binnedX, uint8_t binnedY);
    static void CalcCXY(sDistortion& d, const sCenterCorrection* shift, float pixelSize, uint8_t binnedX,
                        uint8_t binnedY);
    static void PostureCorrection(uint32_t lens, float out[2], const sDistortionCalData* record,
                                  const sDistExtCalData* extrinsic, const _sVector3d& gravity, float pixelSize);
    static void unshifted_pc(uint32_t lens, float out[2], float gx, float gy, float gz);
    static void PostureCorrection_12616(uint32_t lens, float out[2], const _sVector3d& gravity);
    void UpdatePrincipalOffsetAndPFLScale(float offsetX, float offsetY, float scale, uint16_t frameSequence,
                                          uint32_t lens);
    void Reset();

    // Geometry between the cameras.
    void CalcExtrinsicMatrix(const double t[3], const double angles[3], double out[3][4]);
    static bool CalcHomographyNew(const sHomographyParams& src, const sHomographyParams& dst, float distance,
                                  float H[9]);
    int CalcDstROINew2(const sDistortion& p0, const sDistortion& p1, sBTRect* crop, sBTRect* win0,
                       const sROIParams& roi);
    int GetCropWindow(sBTRect* crop, sBTRect* win0, int32_t dist1, int32_t dist0, const sBTRect* zoom, float focalMm);
    void AdjustCropForZoom(sBTRect* copy, sBTRect* crop, const sBTRect& zoom, float cx, float cy, float focalMm);
    bool ApplyHomgraphyBetweenCams(float distance, float normal[3], float x, float y, float* u, float* v,
                                   float focalMm);
    bool ProjectWorldToCam(const float point[3], const float tilt[2], float* u, float* v, float scale);
    void SetCropOverride(const sBTRect& rect) { mCropOverride = rect; }
    void SetCropOffset(int16_t dx, int16_t dy) { mParams[1].cropOffset[0] = dx, mParams[1].cropOffset[1] = dy; }

    unsigned long long SpecialFn(unsigned long long type, unsigned long long kind, unsigned long long a,
                                 unsigned long long b) override;
    void Info() const override;

    uint16_t Readiness() const { return mReady; }
    eLensPair Pair() const { return mPair; }
    const double (*ExtrinsicMatrix() const)[4] { return mExtMatrix; }
    const float* RotationOf(uint32_t lens) const { return mRot[lens & 1]; }
    const float* TranslationOf(uint32_t lens) const { return mTrans[lens & 1]; }
    void OutputWindow(uint16_t& w, uint16_t& h, uint16_t& refW, uint16_t& refH) const {
        w = mOutW, h = mOutH, refW = mRefW, refH = mRefH;
    }
    static float RadiusSample(uint32_t i) { return i < kTableEntries ? sRadiusSamples[i] : 0.0f; }

private:
    bool AllReady() const { return (mReady & kAllReady) == kAllReady; }
    bool HasCal(uint32_t lens) const { return mReady & (lens ? kReadyCal1 : kReadyCal0); }
    bool HasSize(uint32_t lens) const {
        const uint16_t m = lens ? kReadySize1 : kReadySize0;
        return (mReady & m) == m;
    }
    bool TakeExtrinsic(uint32_t lens, const sExtBaseCalData* extrinsic);
    void RebuildCheck();
    int BuildTable(uint32_t lens, int32_t imageDistance, bool useCurrentCentre, int16_t* out, uint32_t* maxRadius);
    void FillRadiusSamples(float step);
    void CentreLens(uint32_t lens, const sCenterCorrection* shift, float fx, float fy);
    void BuildLens0RadiusTables();
    bool Warn() const { return DbgLevel() >= kDbgLevelWarning; }
    bool Err() const { return DbgLevel() >= kDbgLevelError; }

    static float sRadiusSamples[kTableEntries];

    bool mOwnCopies;
    uint16_t mReady = kGeometryDirty;
    uint16_t mSensorW[2][2] = {}, mSensorH[2][2] = {};
    uint16_t mImageW = 0, mImageH = 0;
    float mPixelSize[2] = {0.001f, 0.0014f};
    const sDistortionCalData* mRecord[2] = {};
    const sDistortionCalData* mOverlay[2] = {};
    sDistortionCalData* mCopy[2][2] = {};
    bool mOverlayCompact[2] = {};
    uint16_t mOutW = 0, mOutH = 0, mRefW = 0, mRefH = 0;
    uint32_t mProcW = 0, mProcH = 0;
    sDistExtCalData mExt{};
    double mExtMatrix[3][4] = {};
    float mRot[2][9] = {}, mTrans[2][3] = {};
    float* mScratch = nullptr;
    float mPrevCropTop = 0.0f;
    uint8_t mCropDeNoise = 1;
    sBTRect mCropOverride{};
    int32_t mImageDistance1m[2] = {};
    uint32_t mMaxRadius[2] = {};
    int16_t mTable[2][kTableEntries] = {};
    eLensPair mPair;
    uint8_t mLens0TablesBuilt = 0;
    sDistStatic mStatic[2]{}, mStaticOverlay[2]{};
    sDistortion mParams[2]{};
    float mRadiusA[2][kTableEntries] = {}, mRadiusB[2][kTableEntries] = {};
};
