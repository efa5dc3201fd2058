// The structured-light fields of an infrared frame's record. On a channel
// whose strobe is the projector every frame is a depth-engine frame: the
// video flow hands its raw lines, record and host metadata to the depth
// filter, which reads the raw as the interface wrote it (its format and
// pack type), at the projector's last temperature. The projector's
// sub-mode is the exposure path's (AppliedExposureWrite).
#include "camera/capture/capture_core.h"
#include "camera/capture/frame_meta.h"
#include "camera/device/system_configurator.h"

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
