/*
 * Answers fixed per-mode queries, converts the sensor's temperature and programs the readout rows.
 * ReadOutSizeSet does most of the work: it rounds a row range to blocks of 16, queues the
 * registers, commits them and remembers the rows. The mode's own window has to be set before a
 * caller's, since it stores mReadoutLines, from which a later custom window's end-of-readout
 * position is computed.
 */
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"

#include <initializer_list>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "camera/hardware/sensors/imx505/imx505_settings.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/log/logger.h"

using namespace imx505reg;

namespace {

enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4,
    eCommitDigitalGain = 5
};

}  // namespace

uint32_t CImageSensorIMX505::FineIntegration(int32_t index) const {
    // An index of -1 answers 0 here; it does not select the active mode as in ReadOutOffsetGet.
    return index < 0 || index >= static_cast<int32_t>(kModes) ? 0 : 6128;
}

// ---- the two readouts of a two-readout mode: each half the frame

// The conversion the previous call started; the next one starts now.
float CImageSensorIMX505::SensorTemperatureReadTrigger() {
    if (!mStreaming && !mTemperatureReadForce) return mTemperature;
    uint8_t raw[2] = {};
    // High byte first: 0x03 0xE8 is 1000, so 1000 x 105 / 2047 - 9 gives about 42.3 degrees. A
    // failed read keeps the old temperature, and the next conversion is started all the same.
    if (ReadBytes(kTempValue, raw, 2) == 0)
        mTemperature = static_cast<float>(static_cast<double>(raw[0] << 8 | raw[1]) * 105 / 2047.0) - 9.0f;
    WriteByte(kTempEnable, 1);
    return mTemperature;
}

// ---- thumbnails

// ---- readout window: start rounded down to 16 rows, end to the last row of
// its 16; written only when it changes (a mode change forgets it)

void CImageSensorIMX505::ReadOutSizeSet(bool custom, uint16_t first, uint16_t last, uint16_t height, bool fixedEnd) {
    const sCImageSensorConfig* m = ConfigAt(-1);
    if (!m) return;
    const bool binned = m->binH || m->binV;
    if (custom && binned) return;
    const bool sifr = IsSifrMode(mCurrentConfig);
    uint32_t start, end, outHeight;
    uint16_t block;
    if (custom) {
        start = first & 0xFFF0u;
        // Rows 500 to 1500 become 496 to 1511; an end already at 7 past a multiple of 16, such as
        // 2999, stays put.
        end = ((last + 8u) & 0x1FFF0u) | 7;
        outHeight = height;
        block = kSecondWindow;
    } else {
        const uint32_t h = m->binV ? m->height * 2 : sifr ? m->height / 2 : m->height;
        const uint32_t y = m->readout[1] + kCentreRows;
        // The crop makes up for rounding the start: mode 2 has y = 236 + 184 = 420, so start 416
        // and crop 4, halved to 2 in binned mode 3.
        const uint32_t scope = m->binV ? (y & 0xF) / 2 : y & 0xF;
        start = y & 0xFFF0u;
        end = ((h + y + 7) & ~15u) | 7;
        const sReadoutWindow& w = ReadoutWindow(static_cast<uint32_t>(mCurrentConfig));
        CLogger::Print("%s: yAddSta: expected %u, actual %u\n", Name(), w.row, start);
        CLogger::Print("%s: yAddEnd: expected %u, actual %u\n", Name(), w.lastRow, end);
        CLogger::Print("%s: digScopeYSta: expected %u, actual %u\n", Name(), w.cropRow, scope);
        Queue(kDigitalCropRow, scope, 2);
        mReadoutLines = end - start + 1;
        outHeight = m->binV ? m->height : h;
        block = kRowStart;
    }
    if (start == mReadoutStart && end == mReadoutEnd) return;
    Queue(kOutputHeight, outHeight, 2);
    Queue(block, start, 2);
    Queue(static_cast<uint16_t>(block + 2), end, 2);
    if (!custom) {
        Queue(kSecondWindow, start, 2);
        Queue(static_cast<uint16_t>(kSecondWindow + 2), end, 2);
    }
    Commit(eCommitOther, true);
    // The window's lines L against the mode's R: R - (R - L) / 2.
    const int32_t l = static_cast<int32_t>(end - start + 1), r = static_cast<int32_t>(mReadoutLines);
    // Half of the lines saved come off: 496 to 1511 is 1016 lines against mode 0's 2824, so kept =
    // 2824 - 904 = 1920 and, without fixedEnd, p = 81 + 1920 + 16 = 2017.
    const int32_t kept = r - (r - l) / 2;
    const int32_t p = mCurrentConfig == 3
                          ? (fixedEnd ? 4 : 120 + kept / 2)
                          : (fixedEnd ? 2 : 81 + kept + static_cast<int32_t>(sifr ? 32 + mSifrLineOffset : 16));
    if (!sifr) Queue(kReadoutEnd, static_cast<uint32_t>(p) & 0xFFFFFF, 3);
    Commit(eCommitOther, true);
    mReadoutStart = static_cast<uint16_t>(start);
    mReadoutEnd = static_cast<uint16_t>(end);
}

uint32_t CImageSensorIMX505::ReadOutOffsetGet(uint16_t* x, uint16_t* y, int32_t config) const {
    const sCImageSensorConfig* m = ConfigAt(config);
    if (!m) return 1;
    const sCImageSensorConfig& m0 = imx505cfg::Mode(0);
    // Mode 0 is centred in the array: mode 1's x is 160 + (4224 - 4160) / 2 = 192.
    if (x) *x = static_cast<uint16_t>(m->readout[0] + (4224 - m0.width) / 2);
    if (y) *y = static_cast<uint16_t>(m->readout[1] + (3176 - m0.height) / 2);
    return 0;
}

// ---- queries of the mode
