/*
 * Reads the sensor's temperature, gives a fine integration value per mode and programs the rows
 * read out. Register values go through Queue, and a Commit closes each group. Window calls share
 * state: the mode's own window has to be set before a custom one, which is measured against the
 * line count stored then.
 */
#include "camera/hardware/sensors/imx405/image_sensor_imx405.h"

#include <initializer_list>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "camera/hardware/sensors/imx405/imx405_settings.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/log/logger.h"

using namespace imx405reg;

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

uint32_t CImageSensorIMX405::FineIntegration(int32_t index) const {
    if (index < 0 || index > 8) return 0;
    return index == 6 || index == 7 ? 6632 : 6128;
}

// ---- the two readouts of a two-readout mode: each half the frame

float CImageSensorIMX405::SensorTemperatureReadTrigger() {
    Queue(kTempEnable, 1, 1);
    Commit(eCommitOther, false);
    uint8_t raw[2] = {};
    // High byte first: 0x02, 0x00 is 512, and 512 * 105 / 2047 - 9 is about 17.26. A failed read
    // leaves the previous temperature to be returned.
    if (ReadBytes(kTempValue, raw, 2) == 0)
        mTemperature = static_cast<float>(static_cast<double>(raw[0] << 8 | raw[1]) * 105.0 / 2047.0 - 9.0);
    return mTemperature;
}

// ---- thumbnails

// ---- readout window: start rounded down to 16 rows, end to the last row of
// its 16; written only when it changes (a mode change forgets it)

void CImageSensorIMX405::ReadOutSizeSet(bool custom, uint16_t first, uint16_t last, uint16_t height, bool fixedEnd) {
    const sCImageSensorConfig* m = ConfigAt(-1);
    if (!m) return;
    const bool binned = m->binH || m->binV;
    if (custom && binned) return;
    const bool sifr = IsSifrMode(mCurrentConfig);
    uint32_t start, end, outHeight;
    uint16_t block;
    if (custom) {
        start = first & ~15u;
        // The first row at or after last that lies 7 above a multiple of 16: 1000 and 1015 give
        // 1015, 1016 gives 1031.
        end = ((last + 8u) & ~15u) + 7;
        outHeight = height;
        block = kSecondWindow;
    } else {
        const uint32_t h = m->binV ? m->height * 2 : sifr ? m->height / 2 : m->height;
        const uint32_t y = m->readout[1];
        start = y & ~15u;
        end = ((h + y + 7) & ~15u) + 7;
        // Rows that rounding start down let in: y = 24 starts at 16 and leaves 8, or 4 when binned
        // vertically.
        WriteByte(kDigitalCropRow, static_cast<uint8_t>(m->binV ? (y % 16) / 2 : y % 16));
        mReadoutLines = end - start + 1;
        outHeight = binned ? m->height : h;
        block = kRowStart;
    }
    if (start == mReadoutStart && end == mReadoutEnd) return;
    Queue(kOutputHeight, outHeight, 2);
    Queue(block, start, 2);
    Queue(static_cast<uint16_t>(block + 2), end, 2);
    if (!custom) {
        // Replaces any custom window still held in the second block.
        Queue(kSecondWindow, start, 2);
        Queue(static_cast<uint16_t>(kSecondWindow + 2), end, 2);
    }
    Commit(eCommitOther, true);
    // The window's lines L against the mode's R: R - (R - L) / 2.
    const int32_t l = static_cast<int32_t>(end - start + 1), r = static_cast<int32_t>(mReadoutLines);
    // The mode's own window has l equal to r and keeps r; a custom 1000 lines against 3016 gives
    // 3016 - 1008 = 2008.
    const int32_t kept = r - (r - l) / 2;
    const int32_t p = mCurrentConfig == 6
                          ? (fixedEnd ? 4 : 120 + kept / 2)
                          : (fixedEnd ? 2 : 81 + kept + static_cast<int32_t>(sifr ? 32 + mSifrLineOffset : 16));
    if (!sifr) {
        Queue(kReadoutEnd, static_cast<uint32_t>(p) & 0xFFFFFF, 3);
        Commit(eCommitOther, true);
    }
    mReadoutStart = static_cast<uint16_t>(start);
    mReadoutEnd = static_cast<uint16_t>(end);
}

// ---- queries of the mode
