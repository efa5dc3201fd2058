// The IMX503's flash strobe and temperature in its own registers, and its
// missing thumbnails: the pulse's width at 0x034D in whole fours of lines
// (at least four), its delay at 0x0345 (masked to 0x3FFFFC), the
// request's 1.2 frames a strobe period at 0x034C; the temperature word at
// 0x012A once 0x0129 asked for it (raw x 105 / 2047 - 10 degrees).
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint16_t kStrobeOn = 0x0340, kStrobeSelect = 0x012F, kPulseDelay = 0x0345, kRequestWidth = 0x034C,
                   kPulseWidth = 0x034D, kTemperatureStart = 0x0129, kTemperature = 0x012A;
constexpr const char* kSource = "drivers/SENSOR/IMX503/CImageSensorIMX503";

}  // namespace

void CImageSensorIMX503::FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) {
    const float line = LineTimeUs();
    uint32_t width = line > 0 ? static_cast<uint32_t>(static_cast<float>(widthUs) / line) & ~3u : 4;
    if (width < 4) width = 4;
    UpdateQueue(kPulseWidth, width & 0xFFFFFF, 3);
    const uint32_t delay = line > 0 ? static_cast<uint32_t>(static_cast<float>(delayUs) / line) : 0;
    if (delay >= mFrameLength && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 0, "%s: Delay time too long %d > %d", Name(), static_cast<int>(delay),
                       static_cast<int>(mFrameLength));
    UpdateQueue(kStrobeSelect, 1, 1);
    UpdateQueue(kPulseDelay, delay & 0x3FFFFC, 3);
    UpdateQueue(kStrobeOn, 1, 1);
    Commit(0, false);
}

void CImageSensorIMX503::FlashOutRequest(bool on) {
    if (on) {
        const auto width = static_cast<uint32_t>(static_cast<double>(mFrameLength) * 1.2 *
                                                 static_cast<double>(CStrobeDriver::strobe_hi_period_frames));
        UpdateQueue(kPulseDelay, 0, 3);
        UpdateQueue(kRequestWidth, width & 0xFFFFFF, 3);
        UpdateQueue(kStrobeSelect, 1, 1);
        UpdateQueue(kStrobeOn, 1, 1);
    } else {
        UpdateQueue(kStrobeOn, 0, 1);
        UpdateQueue(kStrobeSelect, 0, 1);
    }
    Commit(0, false);
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    uint16_t gpio = 0;
    if (sc && sc->getRCAMStrobeGpio(gpio)) {
        sc->GpioSet(gpio, false);
        ZIV_scheduler_pause(2000);
        sc->GpioSetHiZ(gpio);
    }
}

// A read that fails keeps the temperature read before.
float CImageSensorIMX503::SensorTemperatureReadTrigger() {
    UpdateQueue(kTemperatureStart, 1, 1);
    Commit(0, false);
    uint8_t raw[2] = {};
    if (ReadBytes(kTemperature, raw, 2) == 0) {
        mTemperatureRaw = static_cast<uint16_t>(raw[0] << 8 | raw[1]);
        SensorTemperatureGet();
    }
    return mTemperature;
}

void CImageSensorIMX503::ThumbnailSet(uint32_t, uint32_t) {
    CLogger::Print("%s: %s Not supported on IMX503\n", Name(), "ThumbnailSet");
}
