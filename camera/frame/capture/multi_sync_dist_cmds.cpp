// The multi-sync wrapper's distortion replies: the information reply (a
// lens's record, its pair's [R | t], as millionths) and the data reply
// (the record, the extrinsics in the host's axes, the model's parameters
// with the static [R | t], the optical centre moved for binning).
#include <string.h>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/dist_commands.h"
#include "camera/frame/capture/dist_replies.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CImageCaptureRidezMultiSyncCams";
constexpr size_t kResultAt = 12, kPointerAt = 16, kTypeAt = 24;  // past the channel word

void* PointerAt(const uint8_t* p) {
    void* v;
    memcpy(&v, p + kPointerAt, sizeof v);
    return v;
}

}  // namespace

int CImageCaptureRidezMultiSyncCams::DistReplyCamera(int camera, uint32_t* dist) const {
    const uint32_t d = camera >= 0 ? DistCamera(static_cast<uint32_t>(camera)) : kDistNone;
    if (d >= DIST_CAM_COUNT) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "%s: Camera %u out of range", Name(), d);
        return -1;
    }
    if (!SensorOf(static_cast<uint32_t>(camera))) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "%s: IC instance or sensor instance missing", Name());
        return -1;
    }
    *dist = d;
    return 0;
}

// The camera's first pair (lens role 1, else 0) that exists; its role.
uint32_t CImageCaptureRidezMultiSyncCams::DistPairOf(uint32_t dist, uint32_t* role) const {
    for (uint32_t r = 2; r-- > 0;) {
        const uint32_t pair = mDist->GetFirstPairByCamLensType(dist, r, true);
        if (pair != kDistNone) {
            *role = r;
            return pair;
        }
    }
    return kDistNone;
}

int CImageCaptureRidezMultiSyncCams::DistortionInfo(uint8_t* p, int camera) {
    auto* reply = static_cast<int32_t*>(PointerAt(p));
    uint32_t type, dist = 0;
    memcpy(&type, p + kTypeAt, sizeof type);
    if (!reply) return -1;
    memset(reply, 0, dist_replies::kInfoBytes);
    if (DistReplyCamera(camera, &dist) != 0) return -1;
    const auto cam = static_cast<uint32_t>(camera);
    return dist_replies::InfoReply({Name(), kSource, DbgLevel(), mDist, SensorOf(cam), dist, cam == 2}, type, reply);
}

int CImageCaptureRidezMultiSyncCams::DistortionData(uint8_t* p, int camera) {
    const auto* blocks = static_cast<const dist_replies::sDataBlocks*>(PointerAt(p));
    uint32_t type, dist = 0;
    memcpy(&type, p + kTypeAt, sizeof type);
    if (!blocks || !blocks->calibration || !blocks->parameters || !blocks->extrinsic) return -1;
    if (DistReplyCamera(camera, &dist) != 0) return -1;
    const auto cam = static_cast<uint32_t>(camera);
    // The second set is optional on the super-wide: its absence warns.
    const dist_replies::sDataResult r =
        dist_replies::DataReply({Name(), kSource, DbgLevel(), mDist, SensorOf(cam), dist, cam == 2}, type, *blocks);
    if (r.paramsAndExtrinsics) BinnedCentreSet(cam, reinterpret_cast<sDistortionParams*>(blocks->parameters));
    return r.status;
}

// A read-out binned by two halves the optical centre's distance from the
// middle, along each binned axis.
void CImageCaptureRidezMultiSyncCams::BinnedCentreSet(uint32_t camera, sDistortionParams* params) {
    CImageSensor* s = SensorOf(camera);
    sCImageSensorConfig cfg{};
    if (s->ConfigGet(static_cast<int16_t>(mMembers[camera]->ConfigIndex()), &cfg) != 0) return;
    params->principal[0] = dist_replies::BinnedCentre(params->principal[0], params->sensorWidth, cfg.binH == 1);
    params->principal[1] = dist_replies::BinnedCentre(params->principal[1], params->sensorHeight, cfg.binV == 1);
}

int CImageCaptureRidezMultiSyncCams::DistortionCommand(unsigned long opcode, uint8_t* p) {
    const int camera = MemberOf(p);
    const int32_t r = opcode == kOpDistortionInfo ? DistortionInfo(p, camera) : DistortionData(p, camera);
    memcpy(p + kResultAt, &r, sizeof r);
    return r;
}
