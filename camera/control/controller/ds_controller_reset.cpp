// A channel's reset to a configuration (the base half of the layers'
// ChannelReset) and the application of a selected configuration to the
// back end, for streaming and for raw reprocessing.
#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/system_configurator.h"

namespace {
constexpr uint32_t kStreamingModeStopped = 2;
constexpr uint32_t kFdEnabled = 1, kFdRunning = 2;

// Folds a facade status into 0 or -1, so statuses can be joined with a bitwise or: 0 | -1 is -1,
// and only two successes give 0.
int result(uint32_t facade) { return facade == 0 ? 0 : -1; }
}  // namespace

// Runs the whole reset even when the configuration selection fails; that failure is held in
// selected and reported at the end. Only an unknown channel returns early, before any state is
// touched.
int CDSControllerBase::ChannelReset(uint64_t ch, uint32_t config) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    CispTracePoint(ktrace::kDscChannelReset);
    r->zoomReceived = r->crop1xChanged = 0;
    const int selected = ChannelConfigSelect(ch, config, false, 0);
    Set1xZoomFactor(ch);
    InitProcWindowService(ch);
    // Read after ChannelConfigSelect, so the outputs take the rectangle as it stands once the
    // selection has run.
    const uint32_t w = r->sensorOutputRect.width, h = r->sensorOutputRect.height;
    for (uint32_t o = 0; o < 3; ++o) {
        sDSCOutput& out = r->outputs[o];
        out.width = w;
        out.height = h;
        out.paddingRows = 0;
        out.compression = 0;
        out.bufferHeight = h;
        out.strides[0] = w;
        // Half the width for the second stride: a 4000-wide output gets strides 4000 and 2000.
        // Only output 1 takes format 1; outputs 0 and 2 take 0.
        out.strides[1] = w / 2;
        out.format = o == 1 ? 1 : 0;
    }
    r->yccCropAlign = 0;
    int res = -1;
    if (r->hIC) {
        sBTRect crop = {r->fesCrop.x, r->fesCrop.y, r->fesCrop.width, r->fesCrop.height};
        // The bitwise or does not short-circuit, so the crop and output size are still set when
        // stopping the stream fails.
        res = result(r->hIC->StreamingModeSet(ch, kStreamingModeStopped, true)) |
              result(r->hIC->FSCLSizeSet(ch, &crop, r->fesOutputWidth, r->fesOutputHeight));
    }
    if (r->faceDetectState == kFdEnabled) res = FDDisable(r);
    if (r->faceDetectState == kFdRunning) res = FDStop(r) | FDDisable(r);
    r->resetConfigIndex = r->configIndex;
    for (uint32_t& z : r->pendingZoom) z = 0;
    for (uint32_t& z : r->pendingRatios) z = 0;
    r->zoomSequence = 0;
    r->sifrControl = 0;
    BufferInputConfigure(r);
    CispTracePoint(ktrace::kDscConfigSelectDone);
    // A selection error takes precedence; res counts only when the selection returned 0.
    return selected != 0 ? selected : res;
}

// Returns the result of StaticDPCSetup alone. A null info gives -1 before any trace point is
// emitted, and a missing configurator skips just the 3A channel set-up.
int CDSControllerBase::ChannelConfigurationApply(sDSCChannelInfo* info) {
    if (!info) return -1;
    CispTracePoint(ktrace::kDscOutputconfigSet);
    OutputConfigSet(info);
    CispTracePoint(ktrace::kDscCropSet);
    CropRegionSet(info);
    const int res = StaticDPCSetup(info);
    // The phase-detection set-up comes with the phase-detection filter.
    if (CSystemConfigurator* sc = CSystemConfigurator::instance)
        sc->Master3AChannelSet(static_cast<uint32_t>(info->channel), static_cast<int32_t>(info->channel));
    CispTracePoint(ktrace::kDscConfigApplied);
    return res;
}

// Takes the same output, crop and static DPC steps as ChannelConfigurationApply, but does not call
// Master3AChannelSet.
int CDSControllerBase::RawReprocessConfigurationApply(sDSCChannelInfo* info) {
    if (!info) return -1;
    CispTracePoint(ktrace::kDscOutputconfigSet);
    OutputConfigSet(info);
    CropRegionSet(info);
    const int res = StaticDPCSetup(info);
    CispTracePoint(ktrace::kDsc3aEnable);
    CispTracePoint(ktrace::kDscConfigApplied);
    return res;
}
