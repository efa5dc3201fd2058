// The structured-light fields of an infrared frame's record. On a channel
// whose strobe is the projector every frame is a depth-engine frame: the
// video flow hands its raw lines, record and host metadata to the depth
// filter, which reads the raw as the interface wrote it (its format and
// pack type), at the projector's last temperature. The projector's
// sub-mode is the exposure path's (AppliedExposureWrite). A focus
// channel's frames carry the time-of-flight camera's latest result for it.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/records/tof_focus_depth.h"

void CImageCaptureCore::DepthFieldsWrite(sMetaData* m) const {
    if (!m || !mProjector.Present()) return;
    m->visionUse = 1;
    m->depthFrame = 1;
    m->probeMode = 0;
    m->projectorTemperature = mProjector.Temperature();
    m->depthFrameKind = 0;
    m->pixelFormat = static_cast<uint8_t>(mRawFormatCode);
    m->pixelPacking = static_cast<uint8_t>(mPackType);
    m->engineSetup[0] = m->engineSetup[1] = 0;
    m->colourValue = 0;
}

// The wide camera (channel 0) pairs with the super-wide camera (channel 4)
// when both run in one master/slave group; otherwise with the tele camera.
void CImageCaptureCore::PairSelectorWrite(sMetaData* m) const {
    if (!m) return;
    constexpr uint32_t kWide = 0, kSuperWide = 4;
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    m->pairSelector = mChannel == kWide && sc && sc->MSSyncGet(kWide) && sc->MSSyncGet(kSuperWide) &&
                              sc->MasterChannelGet(kWide) == sc->MasterChannelGet(kSuperWide)
                          ? 1
                          : 0;
}

// The time-of-flight camera's latest result for this channel, on a channel
// with a focus lens: the focus filter's enable and its depth request's
// default depth (x 25.6) and window scale. A result older than the bound,
// or none, leaves the fields 0: not present.
void CImageCaptureCore::TofFieldsWrite(sMetaData* m) const {
    if (!m || !(mFocus || mLensControllerFocus)) return;
    const uint64_t maxAge = uint64_t{CConfigDrv::tick_per_sec} * kTofMaxAgeMs / 1000;
    const tof::sFocusDepth d =
        mChannel < tof::kChannels
            ? tof::CTofFocusDepth::LatestOf(static_cast<uint32_t>(mChannel), IspTimeCodeGet(), maxAge)
            : tof::sFocusDepth{};
    m->tofPresent = d.present;
    m->tofState = d.state;
    // The depth is the default a request carried where the region was
    // invalid: whatever it was, within the far limit (NaN as none).
    const float mm = d.depthMm > 0.0f ? (d.depthMm < kTofFarMm ? d.depthMm : kTofFarMm) : 0.0f;
    m->focusDistanceWord = static_cast<int32_t>(mm * 25.6f + 0.5f);
    // The focus filter's mode reads the same target and the sample's age.
    m->tofDistanceT = mm;
    m->tofTimestamp = d.present ? d.timeCode : 0;
    // The focus filter reads the entry of its own channel index, which need
    // not be the camera's: every entry is this channel's.
    const float scale = d.present ? d.scale : 0.0f;
    uint32_t word;
    memcpy(&word, &scale, sizeof word);
    for (uint32_t& w : m->depthChannelWord) w = word;
}
