// The multi-sync wrapper's distortion replies: the information reply (a
// lens's record, its pair's [R | t], as millionths) and the data reply
// (the record, the extrinsics in the host's axes, the model's parameters
// with the static [R | t], the optical centre moved for binning).
#include <string.h>

#include "camera/capture/capture_ridez.h"
#include "camera/capture/dist_replies.h"
#include "camera/capture/multi_cam_wrapper.h"
#include "camera/device/image_sensor.h"
#include "camera/distortion/dist_multi_drv.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CImageCaptureRidezMultiSyncCams";
// The 4-byte result fills bytes 12 to 15 and so ends where the pointer begins; an 8-byte pointer
// fills 16 to 23 and the type follows at 24.
constexpr size_t kResultAt = 12, kPointerAt = 16, kTypeAt = 24;  // past the channel word

// The payload is a plain byte array, so the pointer is copied out with memcpy rather than read
// through a cast, which would assume alignment. It may be null; both callers test it before use.
void* PointerAt(const uint8_t* p) {
    void* v;
    memcpy(&v, p + kPointerAt, sizeof v);
    return v;
}

// The data reply's three blocks, as the controller lays them out.
struct sDataBlocks {
    uint8_t* calibration;  // 1768 bytes
    uint8_t* parameters;   // the parameters and the static [R | t]
    uint8_t* extrinsic;    // 384 bytes
};

}  // namespace

// Turns the wrapper's camera index into the distortion driver's number. *dist is written on
// success alone, and a negative index never reaches DistCamera.
int CImageCaptureRidezMultiSyncCams::DistReplyCamera(int camera, uint32_t* dist) const {
    const uint32_t d = camera >= 0 ? DistCamera(static_cast<uint32_t>(camera)) : kDistNone;
    if (d >= DIST_CAM_COUNT) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, __LINE__, "%s: Camera %u out of range", Name(), d);
        return -1;
    }
    // DistRecordRead, DistortionData and BinnedCentreSet use the sensor pointer without a test of
    // their own. They rely on this one, so it has to pass before any of them runs.
    if (!SensorOf(static_cast<uint32_t>(camera))) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, __LINE__, "%s: IC instance or sensor instance missing", Name());
        return -1;
    }
    *dist = d;
    return 0;
}

// The camera's first pair (lens role 1, else 0) that exists; its role.
uint32_t CImageCaptureRidezMultiSyncCams::DistPairOf(uint32_t dist, uint32_t* role) const {
    // The test comes before the decrement, so r takes 1 and then 0 and the unsigned counter ends
    // the loop without another pass. *role stays as it was when neither role has a pair.
    for (uint32_t r = 2; r-- > 0;) {
        const uint32_t pair = mDist->GetFirstPairByCamLensType(dist, r, true);
        if (pair != kDistNone) {
            *role = r;
            return pair;
        }
    }
    return kDistNone;
}

// Needs mDist to be set; both callers test it first. Returns 1 when the camera has no pair or its
// model gives no static data. For an overlay request that is logged as a warning, otherwise as an
// error.
int CImageCaptureRidezMultiSyncCams::DistStaticByCam(uint32_t dist, sDistStatic* out, bool overlay) const {
    uint32_t role = 0;
    const uint32_t pair = DistPairOf(dist, &role);
    const CDistDrv* model = pair != kDistNone ? mDist->Pair(pair) : nullptr;
    if (!model || model->GetDistortionStatic(role, out, overlay) != 0) {
        if (overlay && DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, __LINE__, "Cam %u doesn't have static overlapped cal data", dist);
        else if (!overlay && DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, __LINE__, "Cam %u Get static dist param failed", dist);
        return 1;
    }
    return 0;
}

// With lens pairs the camera's pair model answers (an overlay request
// takes the overlay's centres); without, only a compact record the
// driver holds for the camera does.
int CImageCaptureRidezMultiSyncCams::DistParamsByCam(uint32_t dist, uint32_t ownVersion, sDistortionParams* out,
                                                     bool overlay) {
    auto fail = [&](const char* what) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Error("ERR: ", kSource, __LINE__, "%s: %s: %s", Name(),
                                                          "GetDistortionParamsByCam", what);
        return 1;
    };
    // ownVersion is the version of the record DistortionData has just read, or 0 when that read
    // failed. A version other than kDistCompact fails here before the driver is asked.
    if (mDist->PairCount() == 0) {
        if (ownVersion != kDistCompact || mDist->GetDistortionParams(kDistNone, kDistNone, out, dist) != 0)
            return fail("Get param failed");
        // By now out holds the ordinary parameters, so an overlay request without pairs leaves
        // them in the reply and still answers 1.
        if (overlay) return fail("Overlay not supportted, optical centers may be bad");
        return 0;
    }
    uint32_t role = 0;
    const uint32_t pair = DistPairOf(dist, &role);
    // The ordinary parameters are fetched first even for an overlay request, because the overlay
    // step below replaces four centres and leaves the other fields as this call set them.
    if (pair == kDistNone || mDist->GetDistortionParams(pair, role, out, kDistNone) != 0)
        return fail("Get param failed");
    if (!overlay) return 0;
    auto* d = new sDistortion{};
    // overlayValid is looked at after the model has filled d. The outcome is kept in ok because d
    // is deleted before the return; if it is false, out keeps the ordinary centres.
    const bool ok = mDist->Pair(pair)->GetDistortionParams(role, d) == 0 && d->overlayValid;
    if (ok) {
        memcpy(out->calPrincipal, d->olCalPrincipal, sizeof out->calPrincipal);
        memcpy(out->calDistCentre, d->olCalDistCentre, sizeof out->calDistCentre);
        memcpy(out->principal, d->olPrincipal, sizeof out->principal);
        memcpy(out->distCentre, d->olDistCentre, sizeof out->distCentre);
    }
    delete d;
    return ok ? 0 : fail("Get param failed (overlay)");
}

// Type 0 the sensor's distortion record, 1 its second set.
int CImageCaptureRidezMultiSyncCams::DistRecordRead(uint32_t camera, uint32_t type, void* out) {
    CImageSensor* s = SensorOf(camera);
    // The sensor's own error codes are folded into 0 or 1. A type other than 0 and 1 is logged and
    // leaves out untouched.
    if (type == 0) return s->DistCalDataGet(out) == 0 ? 0 : 1;
    if (type == 1) return s->DistOverlayCalDataGet(out) == 0 ? 0 : 1;
    if (DbgLevel() >= kDbgLevelError) CLogger::Error("ERR: ", kSource, __LINE__, "%s: Invalid type: %u", Name(), type);
    return 1;
}

// The sensor's record alone decides the answer once the camera is accepted. A missing driver or
// missing static data is logged, and the reply then goes out with the record's part filled and a
// result of 0.
int CImageCaptureRidezMultiSyncCams::DistortionInfo(uint8_t* p, int camera) {
    using namespace dist_replies;
    auto* reply = static_cast<int32_t*>(PointerAt(p));
    uint32_t type, dist = 0;
    memcpy(&type, p + kTypeAt, sizeof type);
    if (!reply) return -1;
    // Cleared before the camera is checked, so a refused camera leaves zeros and not whatever the
    // caller's buffer held.
    memset(reply, 0, kInfoBytes);
    if (DistReplyCamera(camera, &dist) != 0) return -1;
    auto* record = new sDistortionCalData{};
    const bool read = DistRecordRead(static_cast<uint32_t>(camera), type, record) == 0;
    if (read) InfoFromRecord(*record, reply);
    delete record;
    if (!mDist) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, __LINE__, "%s: Distortion multi driver not instantiated!", Name());
    } else if (read) {
        auto* st = new sDistStatic{};
        if (DistStaticByCam(dist, st, false) == 0 && st->extValid) InfoFromStatic(*st, reply);
        delete st;
    }
    if (read) return 0;
    memset(reply, 0, kInfoBytes);
    if (DbgLevel() >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, __LINE__, "%s: Distortion get fail; %d; %s", Name(), static_cast<int>(type),
                       SensorOf(static_cast<uint32_t>(camera))->Name());
    return -1;
}

// Fills the blocks in turn and carries on after a failed one, so the host gets what could be read.
// The result is 0 when both the record and the parameters succeeded; failed extrinsics or static
// data are logged without changing it.
int CImageCaptureRidezMultiSyncCams::DistortionData(uint8_t* p, int camera) {
    using namespace dist_replies;
    // The payload's pointer leads to a struct of three more pointers, not to the data. All three
    // must be set before anything is written.
    const auto* blocks = static_cast<const sDataBlocks*>(PointerAt(p));
    uint32_t type, dist = 0;
    memcpy(&type, p + kTypeAt, sizeof type);
    if (!blocks || !blocks->calibration || !blocks->parameters || !blocks->extrinsic) return -1;
    if (DistReplyCamera(camera, &dist) != 0) return -1;
    const auto cam = static_cast<uint32_t>(camera);
    CImageSensor* s = SensorOf(cam);
    // The second set is optional on the super-wide: its absence warns.
    const bool soft = type == 1 && cam == 2;
    // Supplies Name() as the first format argument, so every format needs a %s for it and then one
    // conversion for arg. For type 1 on camera 2 just the log level drops; the command still
    // answers -1.
    auto complain = [&](const char* format, auto arg) {
        if (DbgLevel() >= (soft ? kDbgLevelWarning : kDbgLevelError))
            CLogger::Error(soft ? "WRN: " : "ERR: ", kSource, __LINE__, format, Name(), arg);
    };
    auto* record = reinterpret_cast<sDistortionCalData*>(blocks->calibration);
    const bool calOk = DistRecordRead(cam, type, record) == 0;
    if (!calOk) {
        memset(record, 0, sizeof *record);
        complain("%s: Distortion data get failed for %s", s->Name());
    }
    auto* ext = reinterpret_cast<sExtBaseCalData*>(blocks->extrinsic);
    const bool extOk = s->ExtBaseCalDataGet(ext) == 0;
    if (extOk) {
        // The axes are flipped in place, so this must run once, on freshly read data.
        ExtrinsicAxesFlip(*ext);
    } else {
        memset(ext, 0, sizeof *ext);
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, __LINE__, "%s: Extrinsic data get failed for %s", Name(), s->Name());
    }
    // The calibration and extrinsic blocks need just the sensor and are already filled here.
    // Without the driver the parameter block stays untouched.
    if (!mDist) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, __LINE__, "%s: Distortion multi driver not instantiated!", Name());
        return -1;
    }
    auto* params = reinterpret_cast<sDistortionParams*>(blocks->parameters);
    const bool paramsOk = DistParamsByCam(dist, calOk ? record->version : 0, params, type == 1) == 0;
    if (!paramsOk) complain("%s: Distortion params get failed on cam %u", dist);
    // BinnedCentreSet reads the centre and the sensor's size out of params, so it has to follow a
    // successful fill.
    if (paramsOk && extOk) BinnedCentreSet(cam, params);
    auto* st = new sDistStatic{};
    if (DistStaticByCam(dist, st, false) == 0) {
        if (st->extValid) memcpy(blocks->parameters + kParamsStaticAt, st->ext, sizeof st->ext);
        // This overwrites bytes 12 to 15 of the block that DistParamsByCam fills from its start,
        // so it must come after that call.
        memcpy(blocks->parameters + 12, st, 4);
    } else if (DbgLevel() >= kDbgLevelError) {
        CLogger::Error("ERR: ", kSource, __LINE__, "%s: Distortion static params get failed on cam %u", Name(), dist);
    }
    delete st;
    return calOk && paramsOk ? 0 : -1;
}

// A read-out binned by two halves the optical centre's distance from the
// middle, along each binned axis.
void CImageCaptureRidezMultiSyncCams::BinnedCentreSet(uint32_t camera, sDistortionParams* params) {
    CImageSensor* s = SensorOf(camera);
    sCImageSensorConfig cfg{};
    // If the configuration can't be read, both coordinates stay as they are. Otherwise each axis
    // follows its own flag: binH of 1 with binV of 2 asks for the move on principal[0] alone.
    if (s->ConfigGet(static_cast<int16_t>(mMembers[camera]->ConfigIndex()), &cfg) != 0) return;
    params->principal[0] = dist_replies::BinnedCentre(params->principal[0], params->sensorWidth, cfg.binH == 1);
    params->principal[1] = dist_replies::BinnedCentre(params->principal[1], params->sensorHeight, cfg.binV == 1);
}

// Any opcode other than kOpDistortionInfo is taken as the data request, so the caller must route
// just these two here. The result goes both into the payload and back to the caller.
int CImageCaptureRidezMultiSyncCams::DistortionCommand(unsigned long opcode, uint8_t* p) {
    const int camera = MemberOf(p);
    const int32_t r = opcode == kOpDistortionInfo ? DistortionInfo(p, camera) : DistortionData(p, camera);
    memcpy(p + kResultAt, &r, sizeof r);
    return r;
}
