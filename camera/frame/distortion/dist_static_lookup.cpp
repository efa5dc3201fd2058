/*
 * Answers static calibration queries for one camera. The camera is first matched to an existing
 * pair model, which then supplies the data; when no pair holds it, the manager's stored record for
 * that camera is decoded instead. While the manager's placeholder exists it counts as a pair
 * model, so Wide and Tele queries go to it. Results are 0 for success and 1 for failure.
 */
#include "camera/frame/distortion/dist_static_lookup.h"

#include <string.h>

#include "camera/frame/distortion/dist_layouts.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "framework/log/logger.h"

namespace {

// Thresholds for the caller's dbgLevel: a message is logged when the level is at or above its
// value.
constexpr int kErr = 10, kWarn = 20;
constexpr const char* kLookup = "CAlgoControlRidez";

// Without a pair the camera's own record gives the pixel size, the focal
// length in pixels and the record itself; a record whose layout is not
// read gives none.
int OwnStatic(const CDistMultiDrv& multi, uint32_t camera, sDistStatic* out) {
    const sDistortionCalData* rec = multi.CameraRecord(camera);
    if (rec == nullptr || rec->version == 0) return 1;
    sLensRecordView v;
    if (!DistReadView(rec, v)) return 1;
    const float pixelMm = static_cast<float>(v.pixelUm / 1000.0);
    // A zero pixel size in the record leaves the value the caller had in out, and the focal length
    // below is worked out from that one.
    if (pixelMm != 0.0f) out->pixelSize = pixelMm;
    out->focalPx = out->pixelSize > 0.0f ? static_cast<float>(v.efl / out->pixelSize) : 0.0f;
    memcpy(&out->cal, rec, sizeof out->cal);
    return 0;
}

}  // namespace

uint32_t DistFirstPair(const CDistMultiDrv& multi, uint32_t dist, uint32_t* role) {
    // Tries role 1 before role 0; the test-then-decrement form ends the unsigned loop without an
    // extra pass. With both pairs present, Wide therefore resolves to TeleWide as role 1, not to
    // WideSWide as role 0. The role is written only on a match.
    for (uint32_t r = 2; r-- > 0;) {
        const uint32_t pair = multi.GetFirstPairByCamLensType(dist, r, true);
        if (pair != kDistNone) {
            *role = r;
            return pair;
        }
    }
    return kDistNone;
}

int GetDistortionStaticByCam(CDistMultiDrv* multi, uint32_t camera, sDistStatic* out, bool overlapped, const char* name,
                             int dbgLevel) {
    if (camera >= DIST_CAM_COUNT || !out || !multi) {
        if (dbgLevel >= kErr)
            CLogger::Error("ALGO ERR: ", kLookup, __LINE__, "%s: %s: Invalid param cam %u data %p", name,
                           "GetDistortionStaticByCam", camera, static_cast<void*>(out));
        return 1;
    }
    // Cleared before the paths split, because OwnStatic does not set it.
    out->extValid = 0;
    uint32_t role = 0;
    const uint32_t pair = DistFirstPair(*multi, camera, &role);
    if (pair == kDistNone) return OwnStatic(*multi, camera, out);
    const CDistDrv* model = pair < LENS_PAIR_COUNT ? multi->Pair(pair) : nullptr;
    if (!model) {
        if (dbgLevel >= kErr)
            CLogger::Error("ALGO ERR: ", kLookup, __LINE__, "%s: %s: Pair %u %s not instantiated Type %u", name,
                           "GetDistortionStatic", pair, pair < LENS_PAIR_COUNT ? CDistMultiDrv::lensPairName[pair] : "",
                           role);
        return 1;
    }
    if (model->GetDistortionStatic(role, out, overlapped) == 0) return 0;
    // Missing overlapped data is logged only as a warning, but the caller still gets 1.
    if (overlapped && dbgLevel >= kWarn)
        CLogger::Error("WRN: ", kLookup, __LINE__, "Cam %u doesn't have static overlapped cal data", camera);
    else if (!overlapped && dbgLevel >= kErr)
        CLogger::Error("ALGO ERR: ", kLookup, __LINE__, "Cam %u Get static dist param failed", camera);
    return 1;
}
