// The lens model's calibration intake, sizes, output windows, correction
// tables, getters and the radial mapping. Each lens's calibration and the
// extrinsic are accepted once; sizes may change at any time and mark the
// tables for a rebuild, which runs when everything is known.
#include "camera/frame/distortion/dist_drv.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/frame/distortion/dist_layouts.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

// One array for the whole class: a new spacing set through one object also applies to the next
// table built by another.
float CDistDrv::sRadiusSamples[CDistDrv::kTableEntries];

namespace {

constexpr float kDefaultPixelMm[2] = {0.001f, 0.0014f};
constexpr float kInitialStep = 16.0f;
// The limit separates 4:3 images (1.333) from wider ones such as 16:9 (1.778).
constexpr float kFourThirds = 1.333f, kFourThirdsLimit = 1.4f;

// Without an environment the id is 0, which matches no row of the window lists.
uint32_t PlatformId() {
    if (!CEnvironment::instance) return 0;
    sRuzEnvironmentReport r{};
    CEnvironment::instance->ReportFill(&r);
    return r.platformId;
}

struct sIdRange {
    uint32_t lo, hi;
};

// Both ends of a range count: {180, 183} matches 180 and 183.
bool In(uint32_t id, std::initializer_list<uint32_t> singles, std::initializer_list<sIdRange> ranges = {}) {
    for (uint32_t s : singles)
        if (id == s) return true;
    for (const sIdRange& r : ranges)
        if (id >= r.lo && id <= r.hi) return true;
    return false;
}

// The three board rows of the output window table (0 when none).
int WindowRow(uint32_t id) {
    if (In(id, {13, 160, 161, 174, 192, 196, 65708}, {{180, 183}})) return 1;
    if (In(id, {162, 164, 194, 195}, {{80, 87}, {167, 170}})) return 2;
    if (In(id, {172, 173, 175}, {{224, 227}, {231, 234}})) return 3;
    return 0;
}

void InitParams(sDistortion& d, const char* name, float pixelMm) {
    memset(&d, 0, sizeof d);
    d.kind = kDistortionKind;
    // The last byte is left out of the copy and is zero from the memset, so a long name is cut but
    // still terminated.
    strncpy(d.name, name, sizeof d.name - 1);
    d.scale = 1.0f;
    d.flScale = 1.0f;
    d.pixelSize = pixelMm;
}

}  // namespace

CDistDrv::CDistDrv(const char* name, CObject* parent, eLensPair pair, bool ownCopies)
    : CObject(name, parent), mOwnCopies(ownCopies), mPair(pair) {
    static const char* const kNames[2] = {"src", "dst"};
    for (uint32_t l = 0; l < 2; ++l) {
        InitParams(mParams[l], kNames[l], kDefaultPixelMm[l]);
        mStatic[l].pixelSize = mStaticOverlay[l].pixelSize = kDefaultPixelMm[l];
        // An allocation may fail here; SetCalibrationData tests both pointers of a lens before it
        // copies into them.
        if (mOwnCopies)
            for (auto& c : mCopy[l]) c = static_cast<sDistortionCalData*>(_ruzCalloc(1, sizeof(sDistortionCalData)));
    }
    // Lens 0 is the reference camera for the object's whole life.
    for (int i = 0; i < 3; ++i) mStatic[0].ext[i][i] = 1.0, mRot[0][i * 4] = mRot[1][i * 4] = 1.0f;
    mStatic[0].extValid = 1;
    FillRadiusSamples(kInitialStep);
    const uint32_t id = PlatformId();
    // These windows serve until UpdateOutputSize finds better ones. The lists are wider than
    // WindowRow's: id 11 gets 672x480 here but has no row there, so it keeps this window unless
    // the calibration records supply one.
    if (In(id, {11, 12, 26, 27, 162, 164, 194, 195}, {{80, 87}, {167, 170}})) {
        mOutW = 672, mOutH = 480, mRefW = 640, mRefH = 480;
    } else if (WindowRow(id) == 3) {
        mOutW = mPair == LENS_PAIR_WIDE_SWIDE ? 680 : 672, mOutH = mPair == LENS_PAIR_WIDE_SWIDE ? 520 : 480;
        mRefW = 640, mRefH = 480;
    } else if (In(id, {1, 2, 3, 13, 32, 98, 160, 161, 174, 192, 196, 228, 229, 239, 245, 65708},
                  {{180, 183}, {65760, 65766}})) {
        mOutW = 640, mOutH = 512, mRefW = 640, mRefH = 480;
    } else if (Err()) {
        RUZ_ERR(__FILE__, "Unsupported platform %d! Please update the OUTPUT WINDOW CONFIG.\n", static_cast<int>(id));
    }
    if (mPair == LENS_PAIR_WIDE_SWIDE) {
        mRadiusA[1][kTableEntries - 1] = 1.0f;
        mRadiusB[1][kTableEntries - 1] = 1.0f;
    }
}

CDistDrv::~CDistDrv() {
    // Only the object's own copies are freed; records used in place belong to the caller.
    for (auto& lens : mCopy)
        for (auto& c : lens) _ruzFree(c), c = nullptr;
}

void CDistDrv::FillRadiusSamples(float step) {
    for (uint32_t i = 0; i < kTableEntries; ++i) sRadiusSamples[i] = static_cast<float>(i) * step;
}

bool CDistDrv::TakeExtrinsic(uint32_t lens, const sExtBaseCalData* e) {
    // Stored even if the rest is refused below. BuildTable selects its coefficient layout by this
    // version and PostureCorrection its model.
    mExt.version = e->version;
    const sExtFlatFields& f = e->flat;
    switch (e->version) {
        case kExtFlat6550:
        case kExtFlat9010:
        case kExtFlat9020:
        case kExtFacing:
            mExt.transX = f.transX, mExt.transY = f.transY, mExt.transZ = f.transZ;
            mExt.rotX = f.rotX, mExt.rotY = f.rotY, mExt.rotZ = f.rotZ;
            // Only this layout carries the facing flag, which PostureCorrection uses to choose the
            // reference posture.
            if (e->version == kExtFacing) memcpy(&mExt.facingUp, reinterpret_cast<const uint8_t*>(e) + 108, 4);
            return true;
        case kExtFloat: {
            float v[6];
            memcpy(v, e->bytes, sizeof v);
            mExt.transX = v[0], mExt.transY = v[1], mExt.transZ = v[2], mExt.rotX = v[3], mExt.rotY = v[4],
            mExt.rotZ = v[5];
            return true;
        }
        default: break;
    }
    uint32_t slot;
    // The remaining layouts hold one extrinsic per camera pair. Lenses 0 and 1 use the slot of
    // this object's pair, or slot 0 if the pair is beyond the table; lens 2 uses slot 1 whatever
    // the pair.
    if (lens <= 1) slot = mPair <= LENS_PAIR_WIDE_SWIDE_FRGB ? static_cast<uint32_t>(mPair) : 0u;
    else if (lens == 2) slot = 1;
    else {
        if (Warn()) CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: ERROR - unsupported lens type!\n", Name());
        return false;
    }
    const sExtPairFields& p = e->pairs;
    if (!p.pairValid[slot]) {
        if (Warn())
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: %s: Extrinsic missing from lens %u calibration", Name(),
                           "SetCalibrationData", lens);
        return false;
    }
    mExt.transX = p.transX[slot], mExt.transY = p.transY[slot], mExt.transZ = p.transZ[slot];
    mExt.rotX = p.rotX[slot], mExt.rotY = p.rotY[slot], mExt.rotZ = p.rotZ[slot];
    return true;
}

void CDistDrv::SetCalibrationData(uint32_t lens, const sDistortionCalData* record, const sDistortionCalData* overlay,
                                  const sExtBaseCalData* extrinsic) {
    // Handled before the lens and record checks, so a call with a null record can still deliver
    // the extrinsic. The ready bit is set only on success, so a refused one may be followed by
    // another.
    if (extrinsic && !(mReady & kReadyExt) && TakeExtrinsic(lens, extrinsic)) {
        const double t[3] = {mExt.transX, mExt.transY, mExt.transZ}, a[3] = {mExt.rotX, mExt.rotY, mExt.rotZ};
        CalcExtrinsicMatrix(t, a, mExtMatrix);
        mReady |= kReadyExt;
    }
    // Has to come after TakeExtrinsic, which treats lens 2 differently from lens 1. From here on
    // the two share one set of data.
    if (lens == 2) lens = 1;
    if (lens > 1) {
        if (Warn()) CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: ERROR - unsupported lens type!\n", Name());
        return;
    }
    if (!record) {
        if (Err())
            RUZ_ERR(__FILE__, "%s: %s: Invalid NULL distorition calibration param", Name(), "SetCalibrationData");
        return;
    }
    if (!DistLayoutSupported(record->version)) {
        if (Warn())
            CLogger::Error("WRN: ", __FILE__, __LINE__,
                           "NVM Distortion data version unsupported - %x please fix it!!!\n", record->version);
        return;
    }
    if (!HasCal(lens)) {
        // If the object holds no copies, or an allocation failed, the caller's pointers are kept
        // and the records must outlive this object.
        if (mOwnCopies && mCopy[lens][0] && mCopy[lens][1]) {
            memcpy(mCopy[lens][0], record, sizeof *record);
            if (overlay) memcpy(mCopy[lens][1], overlay, sizeof *overlay);
            record = mCopy[lens][0];
            if (overlay) overlay = mCopy[lens][1];
        }
        mRecord[lens] = record;
        mOverlay[lens] = overlay;
        // The overlay is used only when it and the main record both have the compact layout.
        mOverlayCompact[lens] = overlay && record->version == kDistCompact && overlay->version == kDistCompact;
        InitalizeDistortionData(record, &mStatic[lens], &mParams[lens], &mImageDistance1m[lens], &mPixelSize[lens]);
        // The null outputs keep the overlay away from the main parameters, the image distance and
        // the pixel size, which stay those of the main record.
        if (mOverlayCompact[lens]) InitalizeDistortionData(overlay, &mStaticOverlay[lens], nullptr, nullptr, nullptr);
        mReady |= lens ? kReadyCal1 : kReadyCal0;
    }
    // Runs once mRecord is set, because the centres are computed from it. A repeated call for a
    // calibrated lens skips the intake but still refreshes these values.
    UpdateMiscStaticData(lens);
    UpdateOutputSize(0.0f);
}

void CDistDrv::InitalizeDistortionData(const sDistortionCalData* record, sDistStatic* stat, sDistortion* params,
                                       int32_t* imageDistanceOut, float* pixelSizeOut) const {
    sLensRecordView v;
    // An unreadable record leaves all the outputs as they were.
    if (!DistReadView(record, v)) return;
    const double f = v.efl;
    float pixelMm = static_cast<float>(v.pixelUm / 1000.0);
    if (v.pixelUm == 0.0) {
        CLogger::Print("BAD NVM data for pixSize_um field, USING DEFAULTS\n");
        // A missing pixel size falls back to the value the caller already holds, then to the
        // static data's, then to lens 0's default.
        pixelMm = pixelSizeOut ? *pixelSizeOut : (stat ? stat->pixelSize : kDefaultPixelMm[0]);
    }
    // The thin-lens image distance of an object at 1 m; a focal length of
    // 1 m or more has none.
    const double id = f < 1000.0 ? f * 1000.0 / (1000.0 - f) * 256000.0 : 0.0;
    // Fixed point, 256000 steps per millimetre. A focal length of 5 mm gives 5000 / 995 = 5.0251
    // mm, stored as 1286432. Values that are not finite or do not fit 32 bits become 0.
    if (imageDistanceOut) *imageDistanceOut = isfinite(id) && id < 2147483647.0 ? static_cast<int32_t>(id) : 0;
    if (pixelSizeOut) *pixelSizeOut = pixelMm;
    if (stat) {
        stat->pixelSize = pixelMm;
        // Both are in millimetres, so the quotient is in pixels: 5.6 / 0.0014 = 4000.
        stat->focalPx = pixelMm > 0.0f ? static_cast<float>(f / pixelMm) : 0.0f;
        memcpy(&stat->cal, record, sizeof stat->cal);
    }
    if (params) {
        params->radius = static_cast<float>(v.radius);
        params->scale = 1.0f;
        params->pixelSize = pixelMm;
    }
}

void CDistDrv::SetSensorSize(uint32_t lens, uint16_t width, uint16_t height) {
    if (lens == 2) lens = 1;
    if (lens > 1) {
        if (Err()) RUZ_ERR(__FILE__, "%s: ERROR - unsupported lens type!\n", Name());
        return;
    }
    mSensorW[lens][0] = mSensorW[lens][1] = width;
    mSensorH[lens][0] = mSensorH[lens][1] = height;
    mParams[lens].sensorWidth = width;
    mParams[lens].sensorHeight = height;
    if (lens == 0) mParams[0].crop.width = width, mParams[0].crop.height = height;
    mReady |= lens ? kReadySize1 : kReadySize0;
    // Zero marks the stored table as stale, which makes GetStaticGDCMemTable build it again on the
    // next request.
    mMaxRadius[lens] = 0;
    UpdateMiscStaticData(lens);
}

// The two lenses play different parts: lens 0's image size sets the aspect ratio of the output
// window, lens 1's sets the common scale and the spacing of the radius samples.
void CDistDrv::SetImageSize(uint32_t lens, uint16_t width, uint16_t height) {
    if (lens == 0) {
        if (width != mImageW || height != mImageH) {
            mImageW = width, mImageH = height;
            UpdateOutputSize(0.0f);
        }
    } else if (lens == 1 && width != mProcW) {
        // Sensor pixels per processed pixel, shared by both lenses: 4032 / 1440 = 2.8. Lens 1's
        // sensor size must therefore be set before its image size.
        const float scale = width ? static_cast<float>(mSensorW[1][0]) / width : 1.0f;
        mParams[0].scale = mParams[1].scale = scale;
        mProcW = width, mProcH = height;
        // Half the image diagonal is the largest radius the samples have to reach. 1440x1080 gives
        // 900 and a step of 4; 4032x3024 gives 2520 and a step of 16, trading resolution for
        // range.
        const float e = sqrtf(static_cast<float>(width) * width + static_cast<float>(height) * height) / 2.0f;
        if (e < 1020.0f) FillRadiusSamples(1020.0f / 255.0f);
        else if (e > 1020.0f && e < 2040.0f) FillRadiusSamples(8.0f);
        else if (e > 2040.0f && e < 4080.0f) FillRadiusSamples(16.0f);
        else if (e > 4080.0f && Err()) RUZ_ERR(__FILE__, "Not supported size radius %f\n", static_cast<double>(e));
        mReady |= kGeometryDirty;
    }
    RebuildCheck();
}

void CDistDrv::RebuildCheck() {
    // Waits until all inputs are present; the dirty bit survives until then, so the order in which
    // they arrive does not matter.
    if (!AllReady() || !(mReady & kGeometryDirty)) return;
    // The stored tables use the 1 m image distance and the calibrated centre, without posture or
    // lens shift. A build that fails leaves the previous table in place.
    for (uint32_t l = 0; l < 2; ++l) BuildTable(l, mImageDistance1m[l], false, mTable[l], &mMaxRadius[l]);
    // Clears the request and raises both pending bits, which a reader polls through
    // NewStaticGDCTable.
    mReady = static_cast<uint16_t>((mReady & ~kGeometryDirty) | kStaticPending0 | kStaticPending1);
}

void CDistDrv::UpdateMiscStaticData(uint32_t lens) {
    lens = lens ? 1 : 0;
    sLensRecordView v;
    // Needs both the calibration and the sensor size, so it is called from either setter and does
    // its work once the second has arrived.
    if (!HasCal(lens) || !HasSize(lens) || !DistReadView(mRecord[lens], v)) return;
    sDistortion& d = mParams[lens];
    const float px = mPixelSize[lens];
    // Half the size, rounded up: 4032 gives 2016, 4033 gives 2017. The record's offsets are in
    // millimetres from this point, so 0.014 mm on 0.0014 mm pixels puts the centre at 2026 for a
    // width of 4032.
    const float hx = static_cast<float>((mSensorW[lens][0] + 1) / 2),
                hy = static_cast<float>((mSensorH[lens][0] + 1) / 2);
    if (px > 0.0f) {
        d.calPrincipal[0] = static_cast<float>(v.oc[0] / px) + hx,
        d.calPrincipal[1] = static_cast<float>(v.oc[1] / px) + hy;
        d.calDistCentre[0] = static_cast<float>(v.disOc[0] / px) + hx;
        d.calDistCentre[1] = static_cast<float>(v.disOc[1] / px) + hy;
    }
    sLensRecordView o;
    // The overlay's offsets are converted with its own pixel size, which can differ from the main
    // record's.
    const float opx = mStaticOverlay[lens].pixelSize;
    if (mOverlayCompact[lens] && DistReadView(mOverlay[lens], o) && opx > 0.0f) {
        d.olCalPrincipal[0] = static_cast<float>(o.oc[0] / opx) + hx;
        d.olCalPrincipal[1] = static_cast<float>(o.oc[1] / opx) + hy;
        d.olCalDistCentre[0] = static_cast<float>(o.disOc[0] / opx) + hx;
        d.olCalDistCentre[1] = static_cast<float>(o.disOc[1] / opx) + hy;
        d.overlayValid = 1;
    }
    d.focalPx = mStatic[lens].focalPx * d.flScale;
    mReady |= lens ? kCentres1 : kCentres0;
}

void CDistDrv::UpdateOutputSize(float aspect) {
    // A zero or negative aspect asks for the image's own ratio, or 4:3 while no image size is
    // known.
    if (aspect <= 0.0f) aspect = mImageW && mImageH ? static_cast<float>(mImageW) / mImageH : kFourThirds;
    const bool fourThirds = aspect <= kFourThirdsLimit;
    const uint32_t entry = mPair == LENS_PAIR_WIDE_SWIDE ? 1 : 0;
    uint16_t w0 = 0, a0 = 0, b0 = 0, w1 = 0, a1 = 0, b1 = 0;
    // Windows from the records win over the platform rows, but only if both lenses have all their
    // values, so that the output and reference windows come from the same source.
    if (DistReadOutputWindow(mRecord[0], entry, w0, a0, b0) && DistReadOutputWindow(mRecord[1], entry, w1, a1, b1) &&
        w0 && a0 && b0 && w1 && a1 && b1) {
        // Lens 1's record gives the output window, lens 0's the reference.
        mOutW = w1, mOutH = fourThirds ? a1 : b1;
        mRefW = w0, mRefH = fourThirds ? a0 : b0;
        return;
    }
    // The constructor's window stays until an image size is known.
    if (!mImageW || !mImageH) return;
    const bool wideSWide = mPair == LENS_PAIR_WIDE_SWIDE;
    switch (WindowRow(PlatformId())) {
        case 1: mOutW = 640, mOutH = fourThirds ? 512 : 400; break;
        case 2: mOutW = 672, mOutH = fourThirds ? 480 : 360; break;
        case 3:
            mOutW = wideSWide ? 680 : 672;
            mOutH = fourThirds ? (wideSWide ? 520 : 480) : (wideSWide ? 400 : 360);
            break;
        default:
            if (Err()) RUZ_ERR(__FILE__, "Unsurpported platform! Please update the OUTPUT WINDOW CONFIG.\n");
            return;
    }
    mRefW = 640, mRefH = fourThirds ? 480 : 360;
}

int CDistDrv::BuildTable(uint32_t lens, int32_t imageDistance, bool useCurrentCentre, int16_t* out,
                         uint32_t* maxRadius) {
    double base[8], dyn[8];
    // Without the view the extrinsic's layout asks for there is no
    // polynomial: the previous table stays.
    if (!DistReadInverseCoefs(mRecord[lens], mExt.version, base, dyn)) return -1;
    // Back from fixed point to millimetres: 1286432 becomes about 5.025.
    const double V = imageDistance / 256000.0;
    double c[8];
    // Each coefficient is linear in the image distance, a fixed part plus a part that follows
    // focus.
    for (int k = 0; k < 8; ++k) c[k] = base[k] + V * dyn[k];
    const sDistortion& d = mParams[lens];
    // The current centre includes posture and lens shift from CalcCXY; the calibrated one does not
    // move with them.
    const float* centre = useCurrentCentre ? d.distCentre : d.calPrincipal;
    const float W = mSensorW[lens][0], H = mSensorH[lens][0];
    const float corners[4][2] = {{1, 1}, {1, H}, {W, 1}, {W, H}};
    uint32_t R = 0;
    for (const auto& p : corners) {
        const float dist = hypotf(p[0] - centre[0], p[1] - centre[1]);
        // The farthest corner bounds the radius, cut to whole pixels. A 4032x3024 sensor centred
        // at (2016, 1512) gives 2520.
        if (dist > static_cast<float>(R)) R = static_cast<uint32_t>(dist);
    }
    if (maxRadius) *maxRadius = R;
    const double px = mPixelSize[lens], scale = d.scale > 0.0f ? d.scale : 1.0f;
    // Caps in processed pixels, while R is in sensor pixels: 2520 at scale 2.8 is 900. The second
    // cap is the lens's calibrated radius. Samples beyond the smaller cap repeat its value, so the
    // polynomial is not evaluated outside its range.
    const double rCap = floor(R / scale), radiusCap = px > 0.0 ? d.radius / px / scale : 0.0;
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        const double r = fmin(fmin(static_cast<double>(sRadiusSamples[i]), rCap), radiusCap);
        // The squared radius on the sensor in square millimetres; the polynomial has even powers
        // only.
        const double rho2 = (px * r * scale) * (px * r * scale);
        double D = 0.0, power = 1.0;
        for (int k = 0; k < 8; ++k, power *= rho2) D += c[k] * power;
        const double denom = 1.0 + D / 100.0;
        // D is a percentage, and the entry is the radial displacement in 1/256 pixel. With D = 2
        // at r = 500 it is 500 * (1 / 1.02 - 1) * 256, rounded to -2510.
        double t = denom != 0.0 ? round(r * (1.0 / denom - 1.0) * 256.0) : 0.0;
        if (!isfinite(t)) t = 0.0;
        // The clamp holds the displacement to the 16-bit range, about 128 pixels either way,
        // instead of letting the conversion overflow.
        out[i] = static_cast<int16_t>(fmax(-32768.0, fmin(32767.0, t)));
    }
    return 0;
}

int CDistDrv::GetGDCMemTable(int16_t* out, uint32_t lens, int32_t imageDistance, uint32_t* maxRadiusOut,
                             bool useCurrentCentre) {
    if (!out || !AllReady()) {
        if (Err()) RUZ_ERR(__FILE__, "%s: ERROR - data not ready or null input.\n", Name());
        return -1;
    }
    if (lens > 1) {
        if (Err()) RUZ_ERR(__FILE__, "%s: ERROR - invalid lens type %d.\n", Name(), static_cast<int>(lens));
        return -2;
    }
    // Writes to the caller's buffer and leaves the stored tables and their pending bits alone, so
    // it can be used for any focus position.
    return BuildTable(lens, imageDistance, useCurrentCentre, out, maxRadiusOut);
}

bool CDistDrv::NewStaticGDCTable(uint32_t lens) const {
    return mReady & (lens == 1 ? kStaticPending1 : kStaticPending0);
}

// Returns the maximum radius on success, a negative value on failure and 0 for a lens above 1.
// Reading does not clear the pending bit; StaticGDCTableDone does.
int CDistDrv::GetStaticGDCMemTable(int16_t* out, uint32_t lens, uint32_t* maxRadiusOut) {
    if (lens > 1) return 0;
    if (!HasCal(lens) || !HasSize(lens)) return -1;
    if (!out) {
        if (Err()) RUZ_ERR(__FILE__, "%s: ERROR - data not ready or null input.\n", Name());
        return -2;
    }
    // Builds on demand when the sensor size has changed or no table exists yet.
    if (mMaxRadius[lens] == 0 && BuildTable(lens, mImageDistance1m[lens], false, mTable[lens], &mMaxRadius[lens]) != 0)
        return -1;
    memcpy(out, mTable[lens], sizeof mTable[lens]);
    if (maxRadiusOut) *maxRadiusOut = mMaxRadius[lens];
    return static_cast<int>(mMaxRadius[lens]);
}

void CDistDrv::StaticGDCTableDone(uint32_t lens) {
    mReady = static_cast<uint16_t>(mReady & ~(lens == 1 ? kStaticPending1 : kStaticPending0));
}

int CDistDrv::GetDistortionStatic(uint32_t lens, sDistStatic* out, bool overlay) const {
    if (!out) {
        if (Err()) RUZ_ERR(__FILE__, "%s: %s: NULL input!", Name(), "GetDistortionStatic");
        return 1;
    }
    if (!(mReady & (kReadyExt | kReadyCal0 | kReadyCal1))) {
        if (Err())
            RUZ_ERR(__FILE__, "%s: %s: None of pair calibration data set %#x!", Name(), "GetDistortionStatic", mReady);
        out->extValid = 0;
        return 1;
    }
    if (lens > 2) {
        if (Err()) RUZ_ERR(__FILE__, "%s: %s: Unsupported lens type!", Name(), "GetDistortionStatic");
        return 1;
    }
    const uint32_t l = lens ? 1 : 0;
    const sDistStatic& s = overlay ? mStaticOverlay[l] : mStatic[l];
    if (!HasCal(l)) {
        if (Warn())
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: %s: Lens %u cal data not set %#x!", Name(),
                           "GetDistortionStatic", l, mReady);
        // The call still reports failure, but once the extrinsic is known the caller receives the
        // static data as it stands.
        if (mReady & kReadyExt) *out = s;
        return 1;
    }
    if (overlay && s.cal.version == 0) {
        if (Warn())
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: %s: Static overlay data is invalid", Name(),
                           "GetDistortionStatic");
        return 1;
    }
    *out = s;
    return 0;
}

int CDistDrv::GetDistortionParams(uint32_t lens, sDistortion* out) const {
    if (!out) {
        if (Err()) RUZ_ERR(__FILE__, "%s: %s: NULL input!", Name(), "GetDistortionParams");
        return 1;
    }
    if (lens > 2) {
        if (Err()) RUZ_ERR(__FILE__, "%s: %s: Unsupported lens type!", Name(), "GetDistortionParams");
        return 1;
    }
    const uint32_t l = lens ? 1 : 0;
    *out = mParams[l];
    // The parameters are copied in either case; the result only tells whether a calibration or a
    // sensor size stands behind them.
    return HasCal(l) || HasSize(l) ? 0 : 1;
}

void CDistDrv::Distort(const float* point, int n, const float* const tables[2], float maxRadius, float focal,
                       const float* tilt, bool apply, bool inverse, float* out) {
    float x = point[0], y = point[1];
    // Three values are a homogeneous point and are divided by the third; a third value of zero
    // leaves x and y as given.
    if (n == 3 && point[2] != 0.0f) x /= point[2], y /= point[2];
    const bool tilted = tilt && (tilt[0] > 0.0f || tilt[1] > 0.0f) && focal != 0.0f;
    // Turns each coordinate into a viewing angle, adds the tilt and projects back. tilt[1] moves x
    // and tilt[0] moves y, as a rotation about one axis displaces the other.
    auto turn = [&](float& a, float& b) {
        a = focal * tanf(atanf(a / focal) + tilt[1]);
        b = focal * tanf(atanf(b / focal) + tilt[0]);
    };
    if (tilted) turn(x, y);
    const float r = sqrtf(x * x + y * y), rc = fminf(r, maxRadius);
    float factor = 1.0f;
    // A point on the centre skips the lookup, which would divide by a zero radius, and keeps
    // factor 1.
    if (apply && tables && rc > 0.0f) {
        // The inverse mapping reads the same two tables with their roles exchanged.
        const float* lookup = tables[inverse ? 1 : 0];
        const float* value = tables[inverse ? 0 : 1];
        uint32_t i = 1;
        while (i < kTableEntries - 1 && lookup[i] < rc) ++i;
        // Interpolates between neighbouring entries. If the lookup goes from 100 to 104 and the
        // value from 101 to 105.2, radius 102 gives 103.1 and a factor of 1.0108. Equal neighbours
        // would divide by zero, so the upper value is taken as it is.
        const float span = lookup[i] - lookup[i - 1];
        const float v =
            span != 0.0f ? value[i - 1] + (value[i] - value[i - 1]) * (rc - lookup[i - 1]) / span : value[i];
        factor = v / rc;
    }
    // The factor was found at the clamped radius but scales the full point, so beyond maxRadius
    // the magnification stays constant.
    float ox = x * factor, oy = y * factor;
    if (tilted) turn(ox, oy);
    out[0] = ox, out[1] = oy;
    if (n == 3) out[2] = 1.0f;
}
