// The multi-sync wrapper's distortion model at a camera's start: the
// camera's calibration for its lens pair, and each pair of the rear group
// once both its cameras have started, with the pair's extrinsics.
#include <string.h>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/frame/distortion/dist_layouts.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "framework/log/logger.h"

void CImageCaptureRidezMultiSyncCams::ChannelStarted(unsigned long member) {
    CImageCaptureMultiCamWrapper::ChannelStarted(member);
    if (member >= mCount || !mMembers[member]) return;
    mDistStarted[member] = true;
    DistortionCalibrationLoad(static_cast<uint32_t>(member));
}

void CImageCaptureRidezMultiSyncCams::ChannelStopped(unsigned long member) {
    if (member < kMaxMembers) mDistStarted[member] = false;
    CImageCaptureMultiCamWrapper::ChannelStopped(member);
}

uint32_t CImageCaptureRidezMultiSyncCams::DistCamera(uint32_t camera) const {
    return mMembers[camera] ? CDistMultiDrv::ChannelToDistCamIdx(mMembers[camera]->Channel()) : kDistNone;
}

void CImageCaptureRidezMultiSyncCams::DistortionCalibrationLoad(uint32_t camera) {
    CImageSensor* s = SensorOf(camera);
    if (!s || !mDist) return;
    const uint32_t d = DistCamera(camera);
    if (d >= DIST_CAM_COUNT) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR("CImageCaptureRidezMultiSyncCams", "%s: %s: Invalid param cam %u", Name(), "GetFirstPairByCam", d);
        return;
    }
    uint32_t pair = mDist->GetFirstPairByCamLensType(d, 1, false);
    if (pair == kDistNone) pair = mDist->GetFirstPairByCamLensType(d, 0, false);
    if (pair == kDistNone) return;
    auto* cal = new sDistortionCalData{};
    auto* second = new sDistortionCalData{};
    bool haveSecond = s->DistOverlayCalDataGet(second) == 0;
    if (s->DistCalDataGet(cal) != 0) {
        // Beside a failed first read the second set must describe a lens.
        sLensRecordView v{};
        haveSecond = haveSecond && DistReadView(second, v) && v.efl != 0 && v.radius != 0 && v.pixelUm != 0;
        // The driver's default model, holding pair 0's place until a pair
        // is added, is no camera's pair: the lookups that rely on it stay.
        if (!(pair == LENS_PAIR_TELE_WIDE && mDist->Placeholder())) mDist->RemoveLensPair(pair);
        // A partial record (the module's optics without a fit) still names
        // the lens.
        uint32_t first;
        memcpy(&first, cal, sizeof first);
        if (first) mDist->SetCalibrationData(d, cal, haveSecond ? second : nullptr, nullptr);
    } else {
        mDist->SetCalibrationData(d, cal, haveSecond ? second : nullptr, nullptr);
    }
    delete cal;
    delete second;
    LensPairsSetUp(camera);
}

// Tele-wide once wide and tele have started (tele's extrinsics, else
// wide's), wide-super-wide once wide and super-wide have (wide's, else
// super-wide's).
void CImageCaptureRidezMultiSyncCams::LensPairsSetUp(uint32_t camera) {
    struct sPair {
        uint32_t pair, a, b;  // a's extrinsics first
    };
    static constexpr sPair kPairs[] = {{LENS_PAIR_TELE_WIDE, 1, 0}, {LENS_PAIR_WIDE_SWIDE, 0, 2}};
    if (mBase != 0) return;  // the rear group's cameras only
    for (const sPair& p : kPairs) {
        if (camera != p.a && camera != p.b) continue;
        if (p.a >= mCount || p.b >= mCount || !mDistStarted[p.a] || !mDistStarted[p.b] || !SensorOf(p.a) ||
            !SensorOf(p.b))
            continue;
        auto* ext = new sExtBaseCalData{};
        const bool have = SensorOf(p.a)->ExtBaseCalDataGet(ext) == 0 || SensorOf(p.b)->ExtBaseCalDataGet(ext) == 0;
        mDist->AddLensPair(p.pair);
        for (uint32_t c : {p.a, p.b})
            mDist->SetCalibrationData(p.pair, DistCamera(c), nullptr, nullptr, have ? ext : nullptr);
        delete ext;
        // The configurations were set before the pair's model existed.
        for (uint32_t c : {p.a, p.b}) DistSensorSizeSet(static_cast<int>(c));
    }
}

// A new configuration's size is the lens's sensor size in the model.
void CImageCaptureRidezMultiSyncCams::DistSensorSizeSet(int camera) {
    CImageSensor* s = camera >= 0 ? SensorOf(static_cast<uint32_t>(camera)) : nullptr;
    if (!s || !mDist) return;
    const uint32_t d = DistCamera(static_cast<uint32_t>(camera));
    sCImageSensorConfig cfg{};
    if (d >= DIST_CAM_COUNT || s->ConfigGet(static_cast<int16_t>(mMembers[camera]->ConfigIndex()), &cfg) != 0) return;
    mDist->SetSensorSize(d, cfg.width, cfg.height);
}

// A capture start begins the camera's pair model afresh.
void CImageCaptureRidezMultiSyncCams::DistPairReset(int camera) {
    if (camera < 0 || !mDist) return;
    const uint32_t d = DistCamera(static_cast<uint32_t>(camera));
    const uint32_t pair = d < DIST_CAM_COUNT ? mDist->GetFirstPairByCamLensType(d, 1, false) : kDistNone;
    if (pair == kDistNone) return;
    if (CDistDrv* model = mDist->Pair(pair)) {
        model->Reset();
    } else if (DbgLevel() >= kDbgLevelError) {
        RUZ_ERR("CImageCaptureRidezMultiSyncCams", "%s: %s: Pair %u %s not instantiated", Name(), "Reset", pair,
                CDistMultiDrv::lensPairName[pair]);
    }
}
