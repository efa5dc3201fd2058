// The IMX405 family's output: its size and start, the frame skip and the
// thumbnails' records and factors.
#include <initializer_list>

#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"

using namespace imx405map;

namespace {

constexpr uint32_t eCommitOther = 0;

}  // namespace

uint32_t CImageSensorIMX405Family::OutputSizeSet(uint16_t width, uint16_t height) {
    WriteWord(kOutputWidth, width);
    // In a two-readout mode the register takes half the height passed in, so 6336 goes out as
    // 3168.
    WriteWord(kOutputHeight, IsSifrMode(mCurrentConfig) ? static_cast<uint16_t>(height / 2) : height);
    return 0;
}

uint32_t CImageSensorIMX405Family::StartPositionSet(uint16_t x, uint16_t y) {
    WriteWord(kStartColumn, x);
    WriteWord(kSecondWindow, y);
    return 0;
}

void CImageSensorIMX405Family::FrameSkipIntervalSet(uint32_t n) {
    Queue(kFrameSkip, n & 0xFF, 1);
    Commit(eCommitOther, true);
}

void CImageSensorIMX405Family::ThumbnailEnable(uint32_t type, bool on) {
    // The bound keeps an unknown type from writing past the record array. Types other than the two
    // thumbnails change only their record and queue nothing.
    if (type < sSensorStreamInfo::kTypes) mStreamInfo.type[type].enable = on;
    if (type == kThumbFirst) Queue(kThumb1Enable, on, 1);
    if (type == kThumbSecond) Queue(kThumb2Enable, on, 1);
    Commit(eCommitOther, true);
}

void CImageSensorIMX405Family::ThumbnailSet(uint32_t h, uint32_t v) {
    mThumbDivH = h;
    mThumbDivV = v;
    const sCImageSensorConfig* m = ConfigAt(-1);
    // Without a mode, or with a zero divisor, the sizes come out as 0 instead of dividing by zero.
    const uint32_t w = m && h ? m->width / h : 0, t = m && v ? m->height / v : 0;
    for (const uint32_t k : {kThumbFirst, kThumbSecond}) {
        sSensorDataTypeInfo& r = mStreamInfo.type[k];
        // For a 4224 x 3176 mode and divisors of 16, w is 264 and t is 198, so the size is 528 *
        // 198 = 104544.
        r.size = (2 * w & ~3u) * (t & ~1u);
        r.width = w / 2;
        r.height = t / 2;
    }
    // The horizontal factor sits in the high byte: 16 and 8 become 0x1008.
    const uint32_t factors = (h & 0xFF) << 8 | (v & 0xFF);
    Queue(kThumb1Decimation, factors, 2);
    Queue(kThumb2Decimation, factors, 2);
    Commit(eCommitOther, true);
}
