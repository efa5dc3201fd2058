// The front pair's distortion replies: its colour camera is distortion
// camera 4, its infrared camera 5 (which has no static record).
#include <string.h>

#include "camera/frame/capture/capture_stub.h"
#include "camera/frame/capture/dist_commands.h"
#include "camera/frame/capture/dist_replies.h"
#include "camera/frame/capture/dual_wrapper.h"
#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CImageCaptureRidezDualFront";
// The result is four bytes at 12, the pointer starts at 16 and the type at 24, so the layout holds
// only where a pointer is eight bytes wide.
constexpr size_t kResultAt = 12, kPointerAt = 16, kTypeAt = 24;  // past the channel word
constexpr uint32_t kColourDistCamera = 4;

// Copied bytewise because the payload is a plain byte array with no promise of alignment; the
// result may be null, which the caller tests.
void* PointerAt(const uint8_t* p) {
    void* v;
    memcpy(&v, p + kPointerAt, sizeof v);
    return v;
}

}  // namespace

// The result starts at -1 and is replaced only by a reply that ran; each path ends by writing it
// into the payload and returning the same value.
int CImageCaptureRidezDualFront::DistortionCommand(unsigned long opcode, uint8_t* p, int camera) {
    uint32_t type;
    memcpy(&type, p + kTypeAt, sizeof type);
    void* out = PointerAt(p);
    const bool info = opcode == kOpDistortionInfo;
    // Cleared ahead of the camera checks, so a refused information request still leaves 204 zero
    // bytes (51 words of 4) rather than stale ones.
    if (info && out) memset(out, 0, dist_replies::kInfoBytes);
    int32_t r = -1;
    // The sign is tested before the cast, since -1 as unsigned would be 4294967295.
    if (camera < 0 || static_cast<uint32_t>(camera) >= kCameras) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: Camera %lu out of range", Name(),
                    static_cast<unsigned long>(static_cast<uint32_t>(camera)));
    } else if (!Stub(static_cast<uint32_t>(camera)) || !SensorOf(static_cast<uint32_t>(camera))) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "%s: IC instance or sensor instance missing", Name());
    } else if (out) {
        const auto cam = static_cast<uint32_t>(camera);
        // The colour camera's second set is optional: its absence warns.
        const dist_replies::sReplyCamera c{Name(),  kSource, DbgLevel(), mDist, SensorOf(cam), kColourDistCamera + cam,
                                           cam == 0};
        if (info) {
            r = dist_replies::InfoReply(c, type, static_cast<int32_t*>(out));
        } else {
            const auto* b = static_cast<const dist_replies::sDataBlocks*>(out);
            // All three blocks must be given; with one missing the result stays -1 and nothing is
            // logged here.
            if (b->calibration && b->parameters && b->extrinsic) r = dist_replies::DataReply(c, type, *b).status;
        }
    }
    memcpy(p + kResultAt, &r, sizeof r);
    return r;
}

// Only when channel 2's tuning (when it has one) asks for the super-wide
// correction; a failed record read leaves the model as it was.
void CImageCaptureRidezDualFront::ChannelStarted(unsigned long member) {
    CImageCaptureDualWrapper::ChannelStarted(member);
    CImageSensor* s = member == 0 ? SensorOf(0) : nullptr;
    if (!s || !mDist) return;
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* tuning = service ? service->ChannelParam(2) : nullptr;
    // Only a tuning that answers no stops the load; a missing service or tuning lets it go on.
    if (tuning && !tuning->EnableUltraWideGDC()) return;
    if (mDist->GetFirstPairByCamLensType(kColourDistCamera, 1, false) == kDistNone &&
        mDist->GetFirstPairByCamLensType(kColourDistCamera, 0, false) == kDistNone)
        return;
    auto* cal = new sDistortionCalData{};
    auto* second = new sDistortionCalData{};
    auto* ext = new sExtBaseCalData{};
    if (s->DistCalDataGet(cal) == 0) {
        // The second set is optional: when its read fails, null is passed and the first set is
        // still used.
        const bool haveSecond = s->DistOverlayCalDataGet(second) == 0;
        mDist->SetCalibrationData(kColourDistCamera, cal, haveSecond ? second : nullptr, nullptr);
        mDist->AddLensPair(LENS_PAIR_WIDE_SWIDE_FRGB);
        // The extrinsic record comes last, once its pair has been added; a failed read here leaves
        // the calibration and the pair in place.
        if (s->ExtBaseCalDataGet(ext) == 0)
            mDist->SetCalibrationData(LENS_PAIR_WIDE_SWIDE_FRGB, kColourDistCamera, nullptr, nullptr, ext);
    }
    delete cal;
    delete second;
    delete ext;
}
