// The multi-sync wrapper's distortion at each frame start: every camera's
// image size and centre to the model, then the frame's own distortion
// block and the block of the lens pair linking the camera to the frame
// master.
#include <string.h>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/frame/distortion/dist_frame_model.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CImageCaptureRidezMultiSyncCams";

// The boards whose cameras carry their own model without a lens pair.
bool SingleModelBoard() {
    if (!CEnvironment::instance) return false;
    sRuzEnvironmentReport r{};
    CEnvironment::instance->ReportFill(&r);
    return (r.platformId & 0xFFFF) == 228 || (r.platformId & 0xFFFF) == 229;
}

void BlockFill(sMetaData::sDistBlock& b, const sDistortion& d, uint32_t pair, uint32_t role) {
    b.valid = 1;
    b.pair = static_cast<uint8_t>(pair > 0xFF ? 0xFF : pair);
    b.role = static_cast<uint8_t>(role > 0xFF ? 0xFF : role);
    memcpy(b.principal, d.principal, sizeof b.principal);
    memcpy(b.distCentre, d.distCentre, sizeof b.distCentre);
    b.focalPx = d.focalPx, b.scale = d.scale, b.flScale = d.flScale;
}

// The pair that links a camera to the frame master, and its lens in it.
struct sLink {
    uint32_t master, camera, pair, role;
};
constexpr sLink kLinks[] = {{0, 2, LENS_PAIR_WIDE_SWIDE, 1},
                            {1, 0, LENS_PAIR_TELE_WIDE, 1},
                            {1, 2, LENS_PAIR_WIDE_SWIDE, 1},
                            {2, 0, LENS_PAIR_WIDE_SWIDE, 0},
                            {2, 2, LENS_PAIR_WIDE_SWIDE, 1}};

}  // namespace

// With lens pairs the camera's pair model (role 1, else 0); without, the
// camera's own model once it has a size.
int CImageCaptureRidezMultiSyncCams::DistParamsByCam(uint32_t dist, sDistortion* out) {
    if (mDist->PairCount() == 0) {
        *out = mDist->SingleCamera(dist);
        return out->sensorWidth ? 0 : 1;
    }
    uint32_t role = 0;
    const uint32_t pair = DistPairOf(dist, &role);
    if (pair == kDistNone || mDist->Pair(pair)->GetDistortionParams(role, out) != 0) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: Get param failed", Name(), "GetDistortionParamsByCam");
        return 1;
    }
    return 0;
}

void CImageCaptureRidezMultiSyncCams::DistortionMetaUpdate(uint32_t only) {
    if (!mDist) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: DistMulti not found!", Name(), "DistortionMetaUpdate");
        return;
    }
    const bool single = SingleModelBoard();
    for (uint32_t i = 0; i < mCount; ++i) {
        if (only < mCount && i != only) continue;
        const uint32_t d = DistCamera(i);
        sMetaData* m = SensorOf(i) ? mMembers[i]->CurrentMetaGet() : nullptr;
        uint32_t role = 0;
        if (!m || d >= DIST_CAM_COUNT || (!single && DistPairOf(d, &role) == kDistNone)) continue;
        DistortionMetaWrite(i, m);
    }
}

void CImageCaptureRidezMultiSyncCams::DistortionMetaWrite(uint32_t i, sMetaData* m) {
    CImageSensor* s = i < mCount ? SensorOf(i) : nullptr;
    const uint32_t d = s ? DistCamera(i) : kDistNone;
    if (!mDist || !m || d >= DIST_CAM_COUNT) return;
    mDist->SetImageSize(d, m->width, m->height);
    const sCenterCorrection still{};  // no lens shift is measured here
    if (mDist->CenterXYAdjust(d, &still, nullptr, m->sifBinned[0], m->sifBinned[1]) != 0 &&
        DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: Center XY set for %s failed", Name(), s->Name());
    sDistortion p{};
    m->distortion = sMetaData::sDistBlock{};
    if (DistParamsByCam(d, &p) == 0) {
        BlockFill(m->distortion, p, kDistNone, kDistNone);
    } else if (DbgLevel() >= kDbgLevelError) {
        RUZ_ERR(kSource, "%s: %s: %s Get dist param fail", Name(), "DistortionMetaUpdate", s->Name());
    }
    dist::RearModelFields(*m);
    DistPairBlockWrite(i, m);
}

// The rear group's cameras only; other combinations carry no pair block.
void CImageCaptureRidezMultiSyncCams::DistPairBlockWrite(uint32_t camera, sMetaData* m) {
    m->pairDistortion = sMetaData::sDistBlock{};
    if (mBase != 0) return;
    const sLink* link = nullptr;
    for (const sLink& l : kLinks)
        if (l.master == mFrameMaster && l.camera == camera) link = &l;
    if (!link) return;
    CDistDrv* model = mDist->Pair(link->pair);
    sDistortion p{};
    if (!model) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: Pair %u %s not instantiated Type %u", Name(), "GetDistortionParams", link->pair,
                    CDistMultiDrv::lensPairName[link->pair], link->role);
        return;
    }
    if (model->GetDistortionParams(link->role, &p) != 0) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: Get paired dist param for sensor %s failed", Name(), "DistortionMetaUpdate",
                    SensorOf(camera)->Name());
        return;
    }
    BlockFill(m->pairDistortion, p, link->pair, link->role);
}
