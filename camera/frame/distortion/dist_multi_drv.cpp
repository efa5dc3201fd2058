// The manager of the lens-pair models: camera records kept once, the pair
// models fed from them, and the single-camera records answered while no
// model exists.
#include "camera/frame/distortion/dist_multi_drv.h"

#include <string.h>

#include "camera/foundation/services/motion_service.h"
#include "camera/frame/distortion/dist_layouts.h"
#include "framework/log/logger.h"

// Indexed by camera number, so the order has to follow the DIST_CAM values; lensPairName is tied
// to the LENS_PAIR values in the same way.
const char* const CDistMultiDrv::distMultiDrvCamName[DIST_CAM_COUNT] = {"Wide", "Tele", "Swide", "Depth", "RGB_SWide"};
const char* const CDistMultiDrv::lensPairName[LENS_PAIR_COUNT] = {"TeleWide", "WideSWide", "WideSWide_FRGB"};

namespace {

// Role 0 is the source lens of a pair and role 1 the destination.
const char* const kRoleName[2] = {"src", "dst"};

// The camera of each lens role of each pair.
constexpr uint32_t kPairCams[LENS_PAIR_COUNT][2] = {
    {DIST_CAM_TELE, DIST_CAM_WIDE}, {DIST_CAM_WIDE, DIST_CAM_SWIDE}, {DIST_CAM_RGB_SWIDE, DIST_CAM_RGB_SWIDE}};

// Which (pair, lens) a camera's sizes and centres go to.
struct sRoute {
    uint32_t pair, lens;
};
// The FRGB pair has the same camera in both roles, yet only its lens 0 is routed here, so sizes
// and centre shifts reach that model once.
constexpr sRoute kRoutes[] = {{LENS_PAIR_TELE_WIDE, 0},
                              {LENS_PAIR_TELE_WIDE, 1},
                              {LENS_PAIR_WIDE_SWIDE, 0},
                              {LENS_PAIR_WIDE_SWIDE, 1},
                              {LENS_PAIR_WIDE_SWIDE_FRGB, 0}};

// Lets log lines name a camera that has not been range checked.
const char* CamName(uint32_t cam) { return cam < DIST_CAM_COUNT ? CDistMultiDrv::distMultiDrvCamName[cam] : "?"; }

// Converts centres from millimetres off the sensor centre to pixels from its corner. The half size
// rounds up: w = 4000 gives 2000 and w = 4001 gives 2001. With px = 0.001, an offset of 0.1 mm on
// a 4000 wide sensor lands at 100 + 2000 = 2100. The caller must make sure that px is not zero.
void CompactCentres(sDistortion& d, const sLensRecordView& r, float px, bool overlay, uint16_t w, uint16_t h) {
    const float hx = static_cast<float>((w + 1) / 2), hy = static_cast<float>((h + 1) / 2);
    float* p = overlay ? d.olCalPrincipal : d.calPrincipal;
    float* c = overlay ? d.olCalDistCentre : d.calDistCentre;
    p[0] = static_cast<float>(r.oc[0] / px) + hx, p[1] = static_cast<float>(r.oc[1] / px) + hy;
    c[0] = static_cast<float>(r.disOc[0] / px) + hx, c[1] = static_cast<float>(r.disOc[1] / px) + hy;
}

}  // namespace

// Gives the single-camera records usable defaults before any calibration arrives, then installs
// the placeholder. The placeholder counts in mCount, so calls go to the pair models from the start
// and the single-camera branches run only once mCount has dropped to 0.
CDistMultiDrv::CDistMultiDrv(const char* name) : CObject(name, nullptr) {
    for (uint32_t c = 0; c < DIST_CAM_COUNT; ++c) {
        sDistortion& d = mSingle[c];
        // Only three characters are copied; the digit follows, giving Dym0 to Dym4, and the bytes
        // after it keep the zeros of the member initialiser.
        memcpy(d.name, "Dym", 3);
        d.name[3] = static_cast<char>('0' + c);
        d.kind = kDistortionKind;
        d.scale = 1.0f;
        d.pixelSize = 0.001f;
        d.flScale = 1.0f;
    }
    char n[kObjectNameBytes];
    mPairs[LENS_PAIR_TELE_WIDE] = new CDistDrv(NameAppend(n, "FakePair"), this, LENS_PAIR_TELE_WIDE, false);
    if (mPairs[LENS_PAIR_TELE_WIDE]) mCount = 1, mPlaceholder = 1;
}

CDistMultiDrv::~CDistMultiDrv() {
    // The loop variable is a reference, so the array slot itself is cleared. Empty slots are fine,
    // as deleting null does nothing.
    for (CDistDrv*& p : mPairs) delete p, p = nullptr;
    mCount = 0;
    // The shared pointer is cleared only if it still names this object, so another manager set
    // there survives.
    if (ms_distMultiDrv == this) ms_distMultiDrv = nullptr;
}

// Channel 3 has no distortion camera and gives kDistNone, as does any channel from 6 up. The
// 64-bit value is compared before it is used as an index.
uint32_t CDistMultiDrv::ChannelToDistCamIdx(uint64_t channel) {
    static constexpr uint32_t kCams[6] = {DIST_CAM_WIDE, DIST_CAM_TELE,  DIST_CAM_RGB_SWIDE,
                                          kDistNone,     DIST_CAM_SWIDE, DIST_CAM_DEPTH};
    return channel < 6 ? kCams[channel] : kDistNone;
}

// In kPairCams no camera holds the same role in two pairs, so the first match is the only one.
// Wide, for example, is role 1 of TeleWide and role 0 of WideSWide. With mustExist a match without
// a model counts as no match; the placeholder passes as a model.
uint32_t CDistMultiDrv::GetFirstPairByCamLensType(uint32_t camera, uint32_t role, bool mustExist) const {
    if (role > 1) {
        if (Err()) RUZ_ERR(__FILE__, "%s: Invalid distorition lens type %u.", Name(), role);
        return kDistNone;
    }
    uint32_t pair = kDistNone;
    for (uint32_t p = 0; p < LENS_PAIR_COUNT && pair == kDistNone; ++p)
        if (kPairCams[p][role] == camera) pair = p;
    if (pair != kDistNone && mustExist && !mPairs[pair]) return kDistNone;
    return pair;
}

// Role 0 is tested first, so the RGB ultra-wide camera, which fills both roles of its pair,
// resolves to 0. A camera number out of range matches nothing and gives kDistNone.
uint32_t CDistMultiDrv::RoleIn(uint32_t pair, uint32_t camera) {
    if (pair >= LENS_PAIR_COUNT) return kDistNone;
    if (kPairCams[pair][0] == camera) return 0;
    if (kPairCams[pair][1] == camera) return 1;
    return kDistNone;
}

void CDistMultiDrv::AddLensPair(uint32_t pair) {
    if (pair >= LENS_PAIR_COUNT) {
        if (Err()) RUZ_ERR(__FILE__, "%s: %s: Pair %u out of range", Name(), "AddLensPair", pair);
        return;
    }
    // The placeholder goes as soon as a real pair is added, whichever pair that is. It must go
    // before the occupancy test below, or adding TeleWide would find the slot taken and return
    // without a real model.
    if (mPlaceholder) {
        delete mPairs[LENS_PAIR_TELE_WIDE];
        mPairs[LENS_PAIR_TELE_WIDE] = nullptr;
        --mCount;
        mPlaceholder = 0;
    }
    // Adding a pair twice keeps the existing model and its state.
    if (mPairs[pair]) return;
    char n[kObjectNameBytes];
    CDistDrv* model = new CDistDrv(NameAppend(n, lensPairName[pair]), this, static_cast<eLensPair>(pair), false);
    if (!model) return;
    model->DbgLevelSet(DbgLevel());
    mPairs[pair] = model;
    ++mCount;
    // Records may arrive before the pair does, so the new model is fed from the stored copies.
    // Version 0 marks a record that was never set; that lens is only logged and the model stays.
    // No extrinsic is kept here, so null is passed and the extrinsic has to come through a later
    // SetCalibrationData.
    for (uint32_t lens = 0; lens < 2; ++lens) {
        const uint32_t cam = kPairCams[pair][lens];
        if (mRecord[cam].version != 0) {
            model->SetCalibrationData(lens, &mRecord[cam], mOverlay[cam].version ? &mOverlay[cam] : nullptr, nullptr);
        } else if (Err()) {
            RUZ_ERR(__FILE__, "%s: %s: %s lens %s type %u missing dist cal", Name(), lensPairName[pair], CamName(cam),
                    kRoleName[lens], lens);
        }
    }
}

void CDistMultiDrv::RemoveLensPair(uint32_t pair) {
    if (pair >= LENS_PAIR_COUNT || !mPairs[pair]) {
        if (Warn())
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: %s: Pair %u %s not instantiated!", Name(),
                           "RemoveLensPair", pair, pair < LENS_PAIR_COUNT ? lensPairName[pair] : "?");
        return;
    }
    delete mPairs[pair];
    mPairs[pair] = nullptr;
    // When this reaches 0, sizes, centres and parameters are served from mSingle again.
    --mCount;
    // The model just deleted may have been the placeholder. A flag left set would make the next
    // AddLensPair lower mCount a second time, and the unsigned count would wrap.
    if (pair == LENS_PAIR_TELE_WIDE) mPlaceholder = 0;
}

// Copies the records, so the caller's buffers need not outlive the call and models can be handed
// pointers into this object. The caller must have checked the camera index and a non-null record.
// A null overlay leaves the stored one as it is.
void CDistMultiDrv::StoreRecords(uint32_t camera, const sDistortionCalData* record, const sDistortionCalData* overlay) {
    memcpy(&mRecord[camera], record, sizeof *record);
    if (overlay) memcpy(&mOverlay[camera], overlay, sizeof *overlay);
}

// Stores the record, refreshes the single-camera values and then feeds each existing pair the
// camera belongs to. A null record stores nothing but still passes the extrinsic on, so the two
// can be delivered in separate calls.
int CDistMultiDrv::SetCalibrationData(uint32_t camera, const sDistortionCalData* record,
                                      const sDistortionCalData* overlay, const sExtBaseCalData* extrinsic) {
    if (camera >= DIST_CAM_COUNT) {
        if (record && Err()) RUZ_ERR(__FILE__, "%s: %s: camera %u out of range", Name(), "SetCalibrationData", camera);
        return 1;
    }
    if (record) {
        StoreRecords(camera, record, overlay);
        sDistortion& d = mSingle[camera];
        if (overlay && overlay->version == kDistCompact) d.overlayValid = 1;
        sLensRecordView v;
        if (record->version == kDistCompact && DistReadView(record, v)) {
            // Micrometres become millimetres so that the focal length divides out to pixels: 1.2
            // um gives 0.0012 mm, and a 6 mm lens then has a focal length of about 5000 px. A zero
            // pixel size gives 0 instead of a division by zero.
            d.pixelSize = static_cast<float>(v.pixelUm / 1000.0);
            d.focalPx = d.pixelSize != 0.0f ? static_cast<float>(v.efl / d.pixelSize) : 0.0f;
        }
    }
    const sDistortionCalData* stored = &mRecord[camera];
    const sDistortionCalData* ov = overlay ? &mOverlay[camera] : nullptr;
    // One camera can feed two models: Wide goes to TeleWide as role 1 and to WideSWide as role 0.
    for (uint32_t pair = 0; pair < LENS_PAIR_COUNT; ++pair) {
        const uint32_t role = RoleIn(pair, camera);
        if (role == kDistNone || !mPairs[pair]) continue;
        // With no record stored yet the role is kDistNone, so the stored record is not presented
        // as belonging to a lens.
        mPairs[pair]->SetCalibrationData(stored->version ? role : kDistNone, stored, ov, extrinsic);
    }
    return 0;
}

int CDistMultiDrv::SetCalibrationData(uint32_t pair, uint32_t camera, const sDistortionCalData* record,
                                      const sDistortionCalData* overlay, const sExtBaseCalData* extrinsic) {
    // Storing comes before the pair check, so a record for a pair that does not exist yet is kept
    // although the call returns 1, and AddLensPair hands it over later. The mSingle values are not
    // touched by this overload.
    if (camera < DIST_CAM_COUNT && record) StoreRecords(camera, record, overlay);
    if (pair >= LENS_PAIR_COUNT || !mPairs[pair]) {
        if (Err())
            RUZ_ERR(__FILE__, "%s: %s: Pair %u %s not instantiated Lens %s", Name(), "SetCalibrationData", pair,
                    pair < LENS_PAIR_COUNT ? lensPairName[pair] : "?", CamName(camera));
        return 1;
    }
    const uint32_t role = RoleIn(pair, camera);
    // This also stops a camera number out of range, which RoleIn matches to nothing, before it
    // indexes mRecord below.
    if (role == kDistNone) {
        if (Err())
            RUZ_ERR(__FILE__, "%s: %s: Lens %s not in pair %s", Name(), "SetCalibrationData", CamName(camera),
                    lensPairName[pair]);
        return 1;
    }
    const sDistortionCalData* stored = &mRecord[camera];
    if (stored->version)
        mPairs[pair]->SetCalibrationData(role, stored, overlay ? &mOverlay[camera] : nullptr, extrinsic);
    else mPairs[pair]->SetCalibrationData(kDistNone, nullptr, nullptr, extrinsic);
    return 0;
}

// Calls fn for each existing model on the camera's routes and tells whether there was one. Depth
// has no route, so it gives false.
template <typename Fn>
bool CDistMultiDrv::ForEachRole(uint32_t camera, Fn fn) {
    bool taken = false;
    for (const sRoute& r : kRoutes) {
        if (kPairCams[r.pair][r.lens] != camera || !mPairs[r.pair]) continue;
        fn(*mPairs[r.pair], r.lens);
        taken = true;
    }
    return taken;
}

// With models present the size goes to them and mSingle is left alone. Without any, it is kept in
// mSingle and the calibrated centres are recomputed from it, so the calibration has to be set
// first.
int CDistMultiDrv::SetSensorSize(uint32_t camera, uint16_t width, uint16_t height) {
    if (mCount)
        return ForEachRole(camera, [&](CDistDrv& m, uint32_t lens) { m.SetSensorSize(lens, width, height); }) ? 0 : 1;
    if (camera >= DIST_CAM_COUNT) return 1;
    sDistortion& d = mSingle[camera];
    d.sensorWidth = width, d.sensorHeight = height;
    d.crop = DistRect(0, 0, width, height);
    sLensRecordView v;
    // The size and crop are already stored when this returns 1; only the centres are left
    // unchanged. The pixel size test guards the divisions in CompactCentres.
    if (mRecord[camera].version != kDistCompact || d.pixelSize == 0.0f || !DistReadView(&mRecord[camera], v)) return 1;
    CompactCentres(d, v, d.pixelSize, false, width, height);
    // The overlay centres are scaled with the main record's pixel size, so both sets share one
    // pixel grid.
    if (d.overlayValid && mOverlay[camera].version == kDistCompact && DistReadView(&mOverlay[camera], v))
        CompactCentres(d, v, d.pixelSize, true, width, height);
    return 0;
}

// There is no single-camera fallback here: without a model for the camera the call fails.
int CDistMultiDrv::SetImageSize(uint32_t camera, uint16_t width, uint16_t height) {
    if (ForEachRole(camera, [&](CDistDrv& m, uint32_t lens) { m.SetImageSize(lens, width, height); })) return 0;
    if (Err()) RUZ_ERR(__FILE__, "%s: %s: Lens %s not in a pair", Name(), "SetImageSize", CamName(camera));
    return 1;
}

int CDistMultiDrv::CenterXYAdjust(uint32_t camera, const sCenterCorrection* shift, const _sVector3d* gravity,
                                  uint8_t binnedX, uint8_t binnedY) {
    if (!shift) {
        if (Err()) RUZ_ERR(__FILE__, "%s: %s: Invalid NULL param", Name(), "CenterXYAdjust");
        return 1;
    }
    // With models present the result is 0 even if none of them uses this camera.
    if (mCount) {
        ForEachRole(camera, [&](CDistDrv& m, uint32_t lens) {
            // The model takes one shift per lens, so the other lens gets null and only this
            // camera's slot is filled.
            m.CenterXYAdjust(lens ? nullptr : shift, lens ? shift : nullptr, gravity, binnedX, binnedY);
        });
        return 0;
    }
    if (camera >= DIST_CAM_COUNT || mRecord[camera].version != kDistCompact) return 1;
    sDistortion& d = mSingle[camera];
    _sVector3d g{};
    bool known = gravity != nullptr;
    if (gravity) g = *gravity;
    else known = CMotionService::instance && CMotionService::instance->GetGravityByTs(0, &g, false) == 0;
    if (known) CDistDrv::PostureCorrection(1, d.postureShift, &mRecord[camera], nullptr, g, d.pixelSize);
    else d.postureShift[0] = d.postureShift[1] = 0.0f, g = {};
    d.gravity[0] = g.x, d.gravity[1] = g.y, d.gravity[2] = g.z;
    CDistDrv::CalcCXY(d, shift, d.pixelSize, binnedX, binnedY);
    return 0;
}

// Gathers the source into mScratch and copies a subset of it to out. Pair and role matter only
// while a model exists, camera only when none does. The scratch record is shared by all calls on
// this object, so they must not overlap.
int CDistMultiDrv::GetDistortionParams(uint32_t pair, uint32_t role, sDistortionParams* out, uint32_t camera) {
    if (!out) {
        if (Err())
            RUZ_ERR(__FILE__, "%s: %s: Invalid NULL param. Pair %u type %u", Name(), "GetDistortionParams", pair, role);
        return 1;
    }
    if (mCount) {
        if (pair >= LENS_PAIR_COUNT) {
            if (Err())
                RUZ_ERR(__FILE__, "%s: %s: Pair %u out of range Type %u", Name(), "GetDistortionParams", pair, role);
            return 1;
        }
        if (!mPairs[pair]) {
            if (Err())
                RUZ_ERR(__FILE__, "%s: %s: Pair %u %s not instantiated Type %u", Name(), "GetDistortionParams", pair,
                        lensPairName[pair], role);
            return 1;
        }
        // Cleared first so that a field the model does not write reads as 0 and not as a value
        // from the previous call.
        memset(&mScratch, 0, sizeof mScratch);
        mPairs[pair]->GetDistortionParams(role, &mScratch);
    } else {
        if (camera >= DIST_CAM_COUNT) return 1;
        mScratch = mSingle[camera];
    }
    const sDistortion& s = mScratch;
    out->kind = s.kind;
    out->sensorWidth = s.sensorWidth, out->sensorHeight = s.sensorHeight;
    out->scale = s.scale;
    memcpy(out->calPrincipal, s.calPrincipal, sizeof out->calPrincipal);
    memcpy(out->calDistCentre, s.calDistCentre, sizeof out->calDistCentre);
    memcpy(out->principal, s.principal, sizeof out->principal);
    memcpy(out->distCentre, s.distCentre, sizeof out->distCentre);
    out->focusDistancePx = s.focusDistancePx;
    out->imageDistance = s.imageDistance;
    return 0;
}

// The last argument picks the pair and is also passed on to its model. Four zeros print the help
// and then carry on, since a3 = 0 is a valid pair number as well.
unsigned long long CDistMultiDrv::SpecialFn(unsigned long long param, unsigned long long a1, unsigned long long a2,
                                            unsigned long long a3) {
    RuzOutputter out = Out();
    if (param == 0 && a1 == 0 && a2 == 0 && a3 == 0) {
        out("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFn");
        out("    [0] [0] [0] [0]: Print help\n");
        out("    [-] [-] [-] [LENS_PAIR]: call speicalFn for DistDrv at LENS_PAIR enum\n");
        Info();
    }
    // The full 64-bit value is compared, so a large number cannot be cut down to a valid index.
    // The failure value has all bits set.
    if (a3 >= LENS_PAIR_COUNT || !mPairs[a3]) {
        out("%s: Lens pair driver num %u does not exisit\n", Name(), static_cast<uint32_t>(a3));
        return static_cast<unsigned long long>(-1);
    }
    out("%s: Lens pair enum %u %s\n", Name(), static_cast<uint32_t>(a3), lensPairName[a3]);
    return mPairs[a3]->SpecialFn(param, a1, a2, a3);
}

void CDistMultiDrv::Info() const {
    RuzOutputter out = Out();
    // Pairs without a model are still listed by name, which shows the numbers SpecialFn accepts.
    for (uint32_t p = 0; p < LENS_PAIR_COUNT; ++p) {
        out("%s: Lens pair enum %u %s\n", Name(), p, lensPairName[p]);
        if (mPairs[p]) mPairs[p]->Info();
    }
    out("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFn");
    out("    [0] [0] [0] [0]: Print help\n");
    out("    [-] [-] [-] [LENS_PAIR]: call speicalFn for DistDrv at LENS_PAIR enum\n");
}
