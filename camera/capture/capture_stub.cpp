#include "camera/capture/capture_stub.h"

#include <string.h>

#include "camera/capture/dual_wrapper.h"
#include "camera/device/image_sensor.h"
#include "framework/log/logger.h"

CImageCaptureRidezStub::CImageCaptureRidezStub(const char* name, CObject* parent, int priority,
                                               unsigned long channel, int32_t interfaceKind,
                                               CImageCaptureDualWrapper* wrapper)
    : CImageCaptureCoreRidez(name, parent, priority, channel, wrapper, false),
      mPair(wrapper),
      mCamera(static_cast<uint32_t>(channel - (wrapper ? wrapper->ChannelOfCamera(0) : 0))),
      mInterfaceKind(interfaceKind) {}

CImageCaptureRidezStub::~CImageCaptureRidezStub() { delete mHeld; }

void CImageCaptureRidezStub::AeIntervalSet(uint16_t interval, bool resetCounter) {
    mInterval = interval;
    if (resetCounter || mCounter >= (interval ? interval : 1)) mCounter = 0;
}

// In a request every frame is processed and the divider starts again with
// it; outside one the frame the counter is 0 at.
void CImageCaptureRidezStub::NewFrameProcessing(uint32_t mode) {
    const bool inRequest = mPair && mPair->InRequest(mCamera);
    const bool process = inRequest || mCounter == 0;
    if (inRequest) mCounter = 0;
    if (process) ++mProcessed;
    else ++mSkipped;
    CImageCaptureCoreRidez::NewFrameProcessing(process ? mode : static_cast<uint32_t>(kStreamNone));
    const uint16_t interval = mInterval ? mInterval : 1;
    mCounter = static_cast<uint16_t>(mCounter + 1 >= interval ? 0 : mCounter + 1);
}

int CImageCaptureRidezStub::StartStreamingSlave(uint32_t lines, uint64_t exposure, uint16_t gain,
                                                uint16_t sifrGain) {
    CImageSensor* s = ImageSensorGet();
    if (!s || lines == 0) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", "CImageCaptureRidezStub", __LINE__, "%s: slave start of %u lines refused%s",
                           Name(), lines, s ? "" : ": no sensor");
        return -1;
    }
    const uint64_t lineTicks = s->TotalHSizeGet();
    const uint64_t clock = s->MainClockGet();
    const uint64_t frameTicks = lineTicks * lines;
    mFrameRateQ8 = frameTicks ? static_cast<uint32_t>(clock * 256 / frameTicks) : 0;
    sAEMetaData held = Held();
    held.exposure = exposure;
    held.analogGain = gain;
    held.frameLength = lines;
    held.sifrAnalogGain = sifrGain;
    held.updateFlags = 0;
    Hold(held);
    const uint32_t exposureLines = lineTicks ? static_cast<uint32_t>(exposure / lineTicks) : 0;
    s->ExposureWithTotalVUpdate(exposureLines, lines);
    s->AnalogGainUpdate(gain, sifrGain);
    return StartDeviceStreaming() == 0 ? 0 : -1;
}

const sAEMetaData& CImageCaptureRidezStub::Held() const {
    static const sAEMetaData kNone{};
    return mHeld ? *mHeld : kNone;
}

void CImageCaptureRidezStub::Hold(const sAEMetaData& r) {
    if (!mHeld) mHeld = new sAEMetaData(r);
    else *mHeld = r;
}

void CImageCaptureRidezStub::HeldClear() {
    if (mHeld) memset(mHeld, 0, sizeof *mHeld);
}
