// The channel's distortion geometry for a frame and the largest
// distortion strength the back-end scaler allows for it: the back-end
// source mapped to the sensor, the caller's output rectangle (placed by
// the virtual output crop when that is on), and the request held to the
// scaler's limit while the host's strengths are set.
#include <stdint.h>
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/parammaths/gdc_params.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kDomainOutput = 5, kDomainSensor = 0;
constexpr uint64_t kDepthChannel = 4;
constexpr float kDepthStrength = 0.5f;

bool Same(const sBTRect& a, const sBTRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

void CAlgoControl::GdcStrengthLimit(uint64_t, sGdcCfg*, sGdcMetaInfo*, float* max) { *max = 1.0f; }

bool CAlgoControl::GetGDCConfig(uint64_t, sGdcCfg*, bool) {
    if (DbgLevel() >= kDbgLevelError) CLogger::Print("Expect overload function in each platform!\n");
    return false;
}

void CAlgoControl::UpdateGDCMetaInfo(uint64_t channel, const sMetaData* meta, const sBTRect& rect, uint32_t a,
                                     int32_t b, bool still) {
    sChannelData* c = Ch(channel);
    if (!c || !meta) return;
    sGdcMetaState& g = c->gdcMeta;
    const algoctl::sImageSizes sizes = ImageSizesOf(channel, meta, still);
    sBTRect mapped{0, 0, sizes.besSource[0], sizes.besSource[1]};
    if (CProcWindowService* pw = CProcWindowService::instance) {
        const CProcWindowService::sRect in{0, 0, mapped.width, mapped.height};
        CProcWindowService::sRect out{};
        if (pw->MapAbsoluteRect(static_cast<uint32_t>(channel), kDomainOutput, kDomainSensor, &in, &out,
                                meta->frameNumber, still, false, false) == 0)
            mapped = {out.x, out.y, out.width, out.height};
    }
    if (g.stored && Same(mapped, g.mapped) && Same(rect, g.caller) && a == g.a && b == g.b && !still && !g.changed)
        return;
    g.mapped = mapped, g.caller = rect, g.a = a, g.b = b;
    g.source[0] = sizes.besSource[0], g.source[1] = sizes.besSource[1];
    g.stored = g.changed = true;
    sBackEndOutputState& o = c->backEnd;
    if (o.virtualCropEnable) {
        // The crop's full size cut to 16 bits, centred in the processing
        // size (a signed halving).
        const sCIspRect& v = o.virtualCrop;
        const int32_t fw = static_cast<uint16_t>(v.width + 2 * v.x), fh = static_cast<uint16_t>(v.height + 2 * v.y);
        const int32_t pw = static_cast<int32_t>(sizes.processing[0]), ph = static_cast<int32_t>(sizes.processing[1]);
        g.caller = {static_cast<uint32_t>(static_cast<int32_t>(v.x) + (pw - fw) / 2),
                    static_cast<uint32_t>(static_cast<int32_t>(v.y) + (ph - fh) / 2), v.width, v.height};
    }
    sGdcMetaInfo info{};
    info.sensorCropX = meta->crop[0], info.sensorCropY = meta->crop[1];
    info.sensorCropWidth = meta->crop[2], info.sensorCropHeight = meta->crop[3];
    info.windowX = static_cast<int32_t>(g.mapped.x), info.windowY = static_cast<int32_t>(g.mapped.y);
    info.windowWidth = g.mapped.width, info.windowHeight = g.mapped.height;
    info.inputWidth = g.source[0], info.inputHeight = g.source[1];
    info.outputWidth = g.caller.width, info.outputHeight = g.caller.height;
    float max = 1.0f;
    GdcStrengthLimit(channel, nullptr, &info, &max);
    // The strength computed takes the change.
    g.changed = false;
    float& request = o.gdcStrength[still ? 1 : 0];
    // A host's strength below 0 asks for no correction.
    if (o.gdcStrengthSet && request < 0.0f) request = 0.0f;
    if (o.gdcStrengthSet) {
        if (request <= max) {
            max = request;
        } else {
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print(still ? "WRN: ch=%ld GDCStrengthStill=%f > MaxGDCStrength=%f\n"
                                     : "WRN: ch=%ld GDCStrength=%f > MaxGDCStrength=%f\n",
                               static_cast<long>(channel), static_cast<double>(request), static_cast<double>(max));
            request = max;
        }
    } else {
        request = max;
    }
    g.maxStrength = g.frameStrength = max;
    // The depth engine's channel runs a fixed strength while its frames
    // feed the depth engine.
    const bool pde = still ? c->general.pdeSecond : c->general.pdeEnable;
    if (channel == kDepthChannel && pde) g.maxStrength = g.frameStrength = request = kDepthStrength;
}

const CAlgoControl::sGdcMetaState* CAlgoControl::GdcMeta(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? &c->gdcMeta : nullptr;
}
