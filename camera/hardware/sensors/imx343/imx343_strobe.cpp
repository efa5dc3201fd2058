// The IMX343 family's flash strobe: its pulse in lines of the mode, the
// request lit for 1.2 frames a strobe period, the high period of a line.
#include <math.h>

#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint16_t kStrobeOn = 0x0340, kHighPeriod = 0x0347, kStrobeMode = 0x0348, kStrobeSelect = 0x012F;
constexpr uint16_t kPulseWidth = 0x0359, kPulseDelay = 0x0365, kTimerEnable = 0x5211, kTimerStart = 0x5204;

}  // namespace

float CImageSensorIMX343::LineTimeUs() const {
    return mPixelClock ? static_cast<float>(mLineLength) * 1000000.0f / static_cast<float>(mPixelClock) : 0.0f;
}

void CImageSensorIMX343::FlashHiPeriod1Line() {
    const float ticks = mPixelClock ? static_cast<float>(mLineLength) * static_cast<float>(mInputClock) /
                                          static_cast<float>(mPixelClock)
                                    : 0.0f;
    RegOneByteUpdate(kHighPeriod, static_cast<uint8_t>(ceilf(ticks)));
}

// A delay past the frame is logged and still programmed.
void CImageSensorIMX343::QueueFlashPulse(uint32_t delayUs, uint32_t widthUs, const char* source, bool laterPart) {
    const float line = LineTimeUs();
    UpdateQueue(kHighPeriod, 0, 1);
    uint32_t width = line > 0 ? static_cast<uint32_t>(static_cast<float>(widthUs) / line) : 2;
    if (width < 2) width = 2;
    UpdateQueue(kPulseWidth, width & 0xFFFFFF, 3);
    UpdateQueue(kTimerEnable, 1, 1);
    if (laterPart) UpdateQueue(kTimerStart, 0, 1);
    const uint32_t delay = line > 0 ? static_cast<uint32_t>(static_cast<float>(delayUs) / line) : 0;
    if (delay >= mFrameLength && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", source, 0, "%s: Delay time too long %d > %d", Name(), static_cast<int>(delay),
                       static_cast<int>(mFrameLength));
    UpdateQueue(kStrobeMode, 1, 1);
    UpdateQueue(kStrobeSelect, 1, 1);
    UpdateQueue(kPulseDelay, delay & 0x3FFFF, 3);
}

void CImageSensorIMX343::FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) {
    QueueFlashPulse(delayUs, widthUs, "drivers/SENSOR/IMX343/CImageSensorIMX343", false);
    if (Es1()) {
        UpdateQueue(0x034C, 0, 1);
        UpdateQueue(0x034F, 0, 1);
        UpdateQueue(0x034D, 1, 1);
    } else {
        UpdateQueue(0x034C, 2, 1);
    }
    UpdateQueue(0x0360, 1, 1);
    Commit(0, false);
}

void CImageSensorIMX343::FlashOutRequest(bool on) {
    if (on) {
        const auto width = static_cast<uint32_t>(static_cast<double>(mFrameLength) * 1.2 *
                                                 static_cast<double>(CStrobeDriver::strobe_hi_period_frames));
        UpdateQueue(kPulseDelay, 0, 3);
        UpdateQueue(kHighPeriod, 0, 1);
        UpdateQueue(kPulseWidth, width & 0xFFFFFF, 3);
        UpdateQueue(kStrobeSelect, 1, 1);
        UpdateQueue(Es1() ? 0x0360 : 0x034C, 1, 1);
        UpdateQueue(kStrobeMode, 1, 1);
        UpdateQueue(kStrobeOn, 1, 1);
    } else {
        UpdateQueue(kStrobeOn, 0, 1);
        UpdateQueue(kStrobeSelect, 0, 1);
        UpdateQueue(kStrobeMode, 0, 1);
    }
    Commit(0, false);
}

// The later parts' request: no strobe-select entry of the part's own, and
// the sensor's output takes the rear-camera strobe line over.
void CImageSensorIMX343::FlashOutRequestLater(bool on) {
    if (on) {
        const auto width = static_cast<uint32_t>(static_cast<double>(mFrameLength) * 1.2 *
                                                 static_cast<double>(CStrobeDriver::strobe_hi_period_frames));
        UpdateQueue(kPulseDelay, 0, 3);
        UpdateQueue(kHighPeriod, 0, 1);
        UpdateQueue(kPulseWidth, width & 0xFFFFFF, 3);
        UpdateQueue(kStrobeSelect, 1, 1);
        UpdateQueue(kStrobeMode, 1, 1);
        UpdateQueue(kStrobeOn, 1, 1);
    } else {
        UpdateQueue(kStrobeOn, 0, 1);
        UpdateQueue(kStrobeSelect, 0, 1);
        UpdateQueue(kStrobeMode, 0, 1);
    }
    Commit(0, false);
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    uint16_t line = 0;
    if (sc && sc->getRCAMStrobeGpio(line)) {
        sc->GpioSet(line, false);
        ZIV_scheduler_pause(2000);
        sc->GpioSetHiZ(line);
    }
}

void CImageSensorIMX343::FlashOutTrigger() {
    UpdateQueue(kStrobeOn, 1, 1);
    Commit(0, false);
}
