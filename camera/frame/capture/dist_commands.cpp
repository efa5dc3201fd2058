/*
 * Gathers one camera's lens calibration for the host, either as integer words or as raw blocks.
 * Both replies read the sensor's record first and then ask the multi-camera driver for what
 * depends on a lens pair. The integer reply stands on the record alone and treats the pair's
 * matrix as optional, while the block reply also needs the driver's parameters to succeed. Nothing
 * is kept between calls: results go into the caller's buffers and the temporary structures are
 * freed before returning.
 */
#include "camera/frame/capture/dist_commands.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/frame/capture/dist_replies.h"
#include "camera/frame/distortion/dist_static_lookup.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/frame/distortion/dist_layouts.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "framework/log/logger.h"

namespace dist_replies {
namespace {

// Thresholds for dbgLevel: a camera at 10 logs errors only, one at 20 logs warnings too.
constexpr int kErr = 10, kWarn = 20;

// Declared apart from its body to carry the format attribute, which lets the compiler check the
// arguments from the sixth on against the fifth.
void Log(const sReplyCamera& c, int level, const char* prefix, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Log(const sReplyCamera& c, int level, const char* prefix, int line, const char* format, ...) {
    if (c.dbgLevel < level) return;
    // Longer messages are cut to 159 characters and the terminator.
    char text[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    CLogger::Error(prefix, c.source, line, "%s: %s", c.name, text);
}

// Type 0 the sensor's distortion record, 1 its second set.
int RecordRead(const sReplyCamera& c, uint32_t type, void* out) {
    // `out` must have room for a whole sDistortionCalData. An unknown type leaves it untouched.
    if (type == 0) return c.sensor->DistCalDataGet(out) == 0 ? 0 : 1;
    if (type == 1) return c.sensor->DistOverlayCalDataGet(out) == 0 ? 0 : 1;
    Log(c, kErr, "ERR: ", __LINE__, "Invalid type: %u", type);
    return 1;
}

// With lens pairs the camera's pair model answers (an overlay request
// takes the overlay's centres); without, only a compact record the
// driver holds for the camera does.
int ParamsByCam(const sReplyCamera& c, uint32_t ownVersion, sDistortionParams* out, bool overlay) {
    // Dereferenced without a test, so the caller must have ruled out a null driver, as DataReply
    // does.
    CDistMultiDrv& multi = *c.multi;
    const uint32_t dist = c.distCamera;
    auto fail = [&](const char* what) {
        Log(c, kErr, "ERR: ", __LINE__, "%s: %s", "GetDistortionParamsByCam", what);
        return 1;
    };
    if (dist >= DIST_CAM_COUNT || !out) {
        Log(c, kErr, "ERR: ", __LINE__, "%s: Invalid param cam %u data %p", "GetDistortionParamsByCam", dist,
            static_cast<void*>(out));
        return 1;
    }
    if (multi.PairCount() == 0) {
        if (ownVersion != kDistCompact || multi.GetDistortionParams(kDistNone, kDistNone, out, dist) != 0)
            return fail("Get param failed");
        // `out` is already filled here and again when the overlay lookup below fails, so callers
        // must go by the return value and not by the contents.
        if (overlay) return fail("Overlay not supportted, optical centers may be bad");
        return 0;
    }
    uint32_t role = 0;
    const uint32_t pair = DistFirstPair(multi, dist, &role);
    if (pair == kDistNone || multi.GetDistortionParams(pair, role, out, kDistNone) != 0)
        return fail("Get param failed");
    if (!overlay) return 0;
    auto* d = new sDistortion{};
    const bool ok = multi.Pair(pair)->GetDistortionParams(role, d) == 0 && d->overlayValid;
    if (ok) {
        // Only the four centres are replaced; the other parameters stay those of the pair's model.
        memcpy(out->calPrincipal, d->olCalPrincipal, sizeof out->calPrincipal);
        memcpy(out->calDistCentre, d->olCalDistCentre, sizeof out->calDistCentre);
        memcpy(out->principal, d->olPrincipal, sizeof out->principal);
        memcpy(out->distCentre, d->olDistCentre, sizeof out->distCentre);
    }
    delete d;
    return ok ? 0 : fail("Get param failed (overlay)");
}

}  // namespace

int InfoReply(const sReplyCamera& c, uint32_t type, int32_t* reply) {
    // Cleared first because the matrix words are written only when a valid static record exists.
    // The record gives 39 words and the matrix 12, together 51.
    memset(reply, 0, kInfoBytes);
    auto* record = new sDistortionCalData{};
    const bool read = RecordRead(c, type, record) == 0;
    if (read) InfoFromRecord(*record, reply);
    delete record;
    // A missing driver is logged but does not fail this reply; the matrix words stay 0.
    if (!c.multi) {
        Log(c, kErr, "ERR: ", __LINE__, "Distortion multi driver not instantiated!");
    } else if (read) {
        auto* st = new sDistStatic{};
        if (GetDistortionStaticByCam(c.multi, c.distCamera, st, false, c.name, c.dbgLevel) == 0 && st->extValid)
            InfoFromStatic(*st, reply);
        delete st;
    }
    if (read) return 0;
    memset(reply, 0, kInfoBytes);
    Log(c, kErr, "ERR: ", __LINE__, "Distortion get fail; %d; %s", static_cast<int>(type), c.sensor->Name());
    return -1;
}

sDataResult DataReply(const sReplyCamera& c, uint32_t type, const sDataBlocks& b) {
    // Softening changes only the log level and prefix. The returned status is still -1 on a
    // failure.
    const bool soft = type == 1 && c.softSecond;
    const int level = soft ? kWarn : kErr;
    const char* prefix = soft ? "WRN: " : "ERR: ";
    // The structures are filled in place, so the host's blocks must be large enough and suitably
    // aligned for them.
    auto* record = reinterpret_cast<sDistortionCalData*>(b.calibration);
    const bool calOk = RecordRead(c, type, record) == 0;
    if (!calOk) {
        memset(record, 0, sizeof *record);
        Log(c, level, prefix, __LINE__, "Distortion data get failed for %s", c.sensor->Name());
    }
    auto* ext = reinterpret_cast<sExtBaseCalData*>(b.extrinsic);
    const bool extOk = c.sensor->ExtBaseCalDataGet(ext) == 0;
    if (extOk) {
        // Flipped in place, once per successful read; a second flip would restore the old signs.
        ExtrinsicAxesFlip(*ext);
    } else {
        memset(ext, 0, sizeof *ext);
        Log(c, kErr, "ERR: ", __LINE__, "Extrinsic data get failed for %s", c.sensor->Name());
    }
    if (!c.multi) {
        Log(c, kErr, "ERR: ", __LINE__, "Distortion multi driver not instantiated!");
        // The calibration and extrinsic blocks are already written at this point, though the
        // status is -1.
        return {-1, false};
    }
    auto* params = reinterpret_cast<sDistortionParams*>(b.parameters);
    const bool paramsOk = ParamsByCam(c, calOk ? record->version : 0, params, type == 1) == 0;
    if (!paramsOk) Log(c, level, prefix, __LINE__, "Distortion params get failed on cam %u", c.distCamera);
    auto* st = new sDistStatic{};
    if (GetDistortionStaticByCam(c.multi, c.distCamera, st, false, c.name, c.dbgLevel) == 0) {
        // Both copies go into the parameters block after ParamsByCam has written it, or it could
        // overwrite them. The second does not depend on extValid.
        if (st->extValid) memcpy(b.parameters + kParamsStaticAt, st->ext, sizeof st->ext);
        memcpy(b.parameters + 12, st, 4);
    } else {
        Log(c, kErr, "ERR: ", __LINE__, "Distortion static params get failed on cam %u", c.distCamera);
    }
    delete st;
    // A failed static lookup affects neither field. If only the extrinsics fail the result is {0,
    // false}; if only the record fails it is {-1, true}.
    return {calOk && paramsOk ? 0 : -1, paramsOk && extOk};
}

}  // namespace dist_replies
