// The IMX603's split phase-detection readout: the luminance region, its
// packet size, and switching the stream on and off with queued streams.
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"
#include "camera/hardware/sensors/split_pd_report.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX603/IMX603SplitPD";
// 384 is 8 x 48, so padding the last packet to a multiple of 48 never makes it larger than a full
// one.
constexpr uint32_t kPacket = 384;

// Registers 0x015A and 0x015B hold the line length, high byte first: 0x1790 is 6032 with the split
// readout on, against 0x1160, 4448, with it off. SplitPDCfgUpdate finds the length by these two
// addresses, so they must stay in the enable lists.
constexpr sSensorRegister kEnableFirst[] = {{0x015A, 0x17}, {0x015B, 0x90}, {0x0169, 1}};
constexpr sSensorRegister kDisableFirst[] = {{0x015A, 0x11}, {0x015B, 0x60}, {0x0169, 0}};
// The second table runs shorter lines: 0x1760 is 5984 with the split on, 0x1130 is 4400 without.
constexpr sSensorRegister kEnableSecond[] = {{0x015A, 0x17}, {0x015B, 0x60}, {0x0169, 1}};
constexpr sSensorRegister kDisableSecond[] = {{0x015A, 0x11}, {0x015B, 0x30}, {0x0169, 0}};

// Modes 8 and 9 exist only in the first table, hence the extra condition.
bool streamMode(bool second, int32_t mode) { return mode == 1 || mode == 4 || (!second && (mode == 8 || mode == 9)); }

}  // namespace

// Answers for mCurrentConfig, not for a mode passed in, so a caller asking about another mode has
// to switch that field first. Outside the stream modes it returns null with a count of 0; count
// itself must not be null.
const sSensorRegister* CImageSensorIMX603::SplitPdStream(bool enable, uint32_t* count) const {
    const bool second = mConfigCount == kModesWiZ;
    if (!streamMode(second, mCurrentConfig)) {
        *count = 0;
        return nullptr;
    }
    *count = 3;
    return enable ? (second ? kEnableSecond : kEnableFirst) : (second ? kDisableSecond : kDisableFirst);
}

// Works from the region and lumaScale already in mSpd, so SplitPDCfgUpdate has to set them first.
// For a region of 4224 x 2384 at lumaScale 2, the factor is 8 and the luminance 528 x 1192. A row
// is 792 bytes, padded to 832, which makes 1983488 bytes in all. That fills 5165 packets and 128
// bytes of another, padded to 144, so the result is 1983504.
uint32_t CImageSensorIMX603::GetSplitPDSize(int32_t mode, bool verbose) {
    if (!IsSplitPdMode(mode)) return 0;
    sSplitPd& p = mSpd;
    p.packetSize = kPacket;
    const uint32_t factor = 2u << p.lumaScale;
    p.lumaWidth = (p.roiX1 - p.roiX0 + 1) / factor;
    p.lumaHeight = (p.roiY1 - p.roiY0 + 1) / 2;
    // Samples are packed at 12 bits, and the row is rounded up to whole bytes before it is padded
    // to 64.
    p.lumaWidthBytes = (p.lumaWidth * 12 + 7) / 8;
    p.lumaWidthPadded = (p.lumaWidthBytes + 63) / 64 * 64;
    const uint32_t total = p.lumaWidthPadded * p.lumaHeight * 2;
    const uint32_t packets = (total + kPacket - 1) / kPacket;
    // The test for zero packets keeps the unsigned subtraction from wrapping round.
    const uint32_t last = packets ? total - (packets - 1) * kPacket : 0;
    const uint32_t lastPadded = (last + 47) / 48 * 48;
    p.packedSize = packets ? (packets - 1) * kPacket + lastPadded : 0;
    if (verbose)
        SplitPdReportPrint({Name(),
                            mode,
                            mSplitPdOn,
                            {p.roiX0, p.roiY0, p.roiX1, p.roiY1},
                            p.lumaWidth,
                            factor,
                            false,
                            kPacket,
                            p.lumaWidthBytes,
                            p.lumaWidthPadded,
                            total,
                            packets,
                            last,
                            lastPadded,
                            p.packedSize});
    return p.packedSize;
}

uint32_t CImageSensorIMX603::SplitPDCfgUpdate(int32_t mode, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const sCImageSensorConfig* m = ConfigAt(mode);
    // A mode without split readout or an empty region clears the configured flag and leaves the
    // last region in place.
    if (!m || !IsSplitPdMode(mode) || width == 0 || height < 2) {
        mSpd.configured = 0;
        return 0;
    }
    sSplitPd& p = mSpd;
    const uint32_t align = m->binH ? 8 : 16;
    p.lumaScale = m->binH ? 1 : 2;
    // The region shrinks inwards to whole alignment blocks. With x = 10, width = 100 and an
    // alignment of 16, it runs from 16 to 95, both inclusive.
    p.roiX0 = (x + align - 1) / align * align;
    p.roiX1 = (x + width - align) | (align - 1);
    // The first row is made even and the last one odd, so the number of rows is even and halves
    // exactly: y = 3 with height 9 gives rows 4 to 11.
    p.roiY0 = y + (y & 1);
    p.roiY1 = y + height - 1;
    if ((p.roiY1 & 1) == 0) --p.roiY1;
    GetSplitPDSize(mode, false);
    p.size = p.packedSize;
    p.configured = 1;
    // Remembers the last region, so that SplitPDEnable sends the region registers only after a
    // change.
    if (p.roiX0 != mSpdLast[0] || p.roiY0 != mSpdLast[1] || p.roiX1 != mSpdLast[2] || p.roiY1 != mSpdLast[3]) {
        mRoiChanged = true;
        mSpdLast[0] = p.roiX0, mSpdLast[1] = p.roiY0, mSpdLast[2] = p.roiX1, mSpdLast[3] = p.roiY1;
    }
    // SplitPdStream looks at the current mode, so mode takes its place for this one call. The
    // saved value must be put back before anything else uses it.
    const int32_t saved = mCurrentConfig;
    mCurrentConfig = static_cast<int16_t>(mode);
    uint32_t n = 0;
    const sSensorRegister* s = SplitPdStream(true, &n);
    mCurrentConfig = static_cast<int16_t>(saved);
    uint32_t hi = 0, lo = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (s[i].reg == 0x015A) hi = s[i].value & 0xFF;
        if (s[i].reg == 0x015B) lo = s[i].value & 0xFF;
    }
    mSplitPdLineLength = static_cast<uint16_t>(hi << 8 | lo);
    // Modes with no list of their own keep their normal line. The field holds twice the line
    // length, so that halving it later gives minIntegration again.
    if (mSplitPdLineLength == 0) mSplitPdLineLength = static_cast<uint16_t>(2 * m->minIntegration);
    return p.size;
}

uint32_t CImageSensorIMX603::SplitPDCropSet(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const sCImageSensorConfig* m = Mode();
    if (!m) return 0;
    // The height of a SIFR mode covers two readouts, and the region may span only one of them.
    const uint32_t maxH = IsSifrMode(mCurrentConfig) ? m->height / 2u : m->height;
    SplitPDCfgUpdate(mCurrentConfig, x, y, width, height < maxH ? height : maxH);
    return 0;
}

void CImageSensorIMX603::StreamInfoSet(const void* mode) {
    if (!mode) return;
    int32_t index;
    // The argument points to the mode's index; memcpy reads it without relying on its alignment.
    memcpy(&index, mode, sizeof index);
    const sCImageSensorConfig* m = ConfigAt(index);
    if (!m || index < 0) {
        CLogger::Log("%s StreamInfoSet: no mode %d\n", Name(), static_cast<int>(index));
        return;
    }
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.width = m->width;
    image.height = m->height;
    // Starts with the whole frame as the region; SplitPDCropSet can narrow it later.
    if (IsSplitPdMode(index)) SplitPDCfgUpdate(index, 0, 0, m->width, IsSifrMode(index) ? m->height / 2u : m->height);
}

uint32_t CImageSensorIMX603::SplitPDEnable(bool on) {
    const sCImageSensorConfig* m = Mode();
    if (!m || !IsSplitPdMode(mCurrentConfig)) {
        mSpd.configured = 0;
        CLogger::Log("%s SplitPDEnable:Cannot turn on split PD\n", Name());
        return 0;
    }
    mSpd.configured = 1;
    mSplitPdOn = mLumaOut = on;
    uint32_t n = 0;
    const sSensorRegister* s = nullptr;
    if (on) {
        s = SplitPdStream(true, &n);
        // The time code runs at six ticks per microsecond. MiscEventUpdate divides the same way,
        // so the two times can be compared.
        mSpdEnableUs = IspTimeCodeGet() / 6;
        CLogger::Log("%s IMX603: splitPD enabled @%llu\n", Name(), static_cast<unsigned long long>(mSpdEnableUs));
        mLineLength = mSplitPdLineLength / 2u;
    } else {
        // When the sensor is not streaming, switching off leaves the line length registers alone,
        // and n stays 0.
        if (mStreaming) s = SplitPdStream(false, &n);
        mLineLength = m->minIntegration;
    }
    // Set only when line length registers go out, which is what MiscEventUpdate has to follow up.
    mFrameMarker = n > 0;
    // Room for the longest case: three line length registers, the output switch and twelve region
    // registers.
    sSensorRegister list[3 + 13];
    for (uint32_t i = 0; i < n; ++i) list[i] = s[i];
    list[n] = {0x0254, static_cast<uint16_t>(on ? 0 : 3)};
    const sSplitPd& p = mSpd;
    const uint16_t tail[12][2] = {{0x02C8, static_cast<uint16_t>(p.lumaWidthPadded >> 8)},
                                  {0x02C9, static_cast<uint16_t>(p.lumaWidthPadded & 0xFF)},
                                  {0x02A4, p.lumaScale},
                                  {0x02A5, p.lumaScale},
                                  {0x0258, static_cast<uint16_t>(p.roiX0 >> 8)},
                                  {0x0259, static_cast<uint16_t>(p.roiX0 & 0xFF)},
                                  {0x025A, static_cast<uint16_t>(p.roiY0 >> 8)},
                                  {0x025B, static_cast<uint16_t>(p.roiY0 & 0xFF)},
                                  {0x025C, static_cast<uint16_t>(p.roiX1 >> 8)},
                                  {0x025D, static_cast<uint16_t>(p.roiX1 & 0xFF)},
                                  {0x025E, static_cast<uint16_t>(p.roiY1 >> 8)},
                                  {0x025F, static_cast<uint16_t>(p.roiY1 & 0xFF)}};
    for (uint32_t i = 0; i < 12; ++i) list[n + 1 + i] = {tail[i][0], tail[i][1]};
    const uint32_t maxH = IsSifrMode(mCurrentConfig) ? m->height / 2u : m->height;
    if (p.roiX0 >= m->width || p.roiX1 >= m->width || p.roiY0 >= maxH || p.roiY1 >= maxH) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 434, "invalid luminance ROI! {%d %d %d %d}\n", p.roiX0, p.roiY0, p.roiX1,
                           p.roiY1);
        CLogger::Log("       RAW config ROI  {%d %d %d %d} %d\n", 0, 0, m->width, maxH, mCurrentConfig);
    }
    // The region registers come last in the list, so an unchanged region is left out simply by
    // sending a shorter count.
    const uint32_t count = mRoiChanged ? n + 13 : n + 1;
    mRoiChanged = false;
    CLogger::Log("overwrite LUMINANCE setting: %ld roi {%d %d %d %d} %s\n", static_cast<long>(count), p.roiX0, p.roiY0,
                 p.roiX1, p.roiY1, on ? "ON" : "OFF");
    sendSensorConfigQueued(count, list);
    return 0;
}

// Switches the luminance output alone: the line length and the region stay as they are, and asking
// for the present state writes nothing.
uint32_t CImageSensorIMX603::SplitPDLumiOutEnable(bool on) {
    if (on == mLumaOut) return 0;
    Queue(0x0254, on ? 0 : 3, 1);
    const uint32_t err = Commit(0);
    mLumaOut = on;
    return err;
}

// In microseconds, halved because the field counts each line twice: 6032 at 1020 MHz gives about
// 2.96.
float CImageSensorIMX603::SidebandGetTotalLineTime() const {
    return mPixelClock ? static_cast<float>(mSplitPdLineLength) * 1000000.0f * 0.5f / static_cast<float>(mPixelClock)
                       : 0.0f;
}

void CImageSensorIMX603::SplitPDLineTimeUpdate(uint32_t on) {
    const sCImageSensorConfig* m = Mode();
    if (!m) return;
    // The line time follows TotalH at the main clock.
    mLineLength = on ? mSplitPdLineLength / 2u : m->minIntegration;
}

// The integration time lost to the longer lines, in pixel clocks. Take 2384 rows from row 320, L =
// 6032 and l = 4448: e stays 2384 and scales to 3232, b goes from 112 to 152, and with o = 72 the
// sum is 960 lines, or 2895360 clocks.
uint32_t CImageSensorIMX603::GetCITLossForSPD(int32_t mode) const {
    const sCImageSensorConfig* m = ConfigAt(mode);
    if (!m || !IsSplitPdMode(mode)) return 0;
    const bool both = m->binH && m->binV;
    uint32_t h = m->height;
    // Turns the output height into sensor rows of one readout: vertical binning joins two rows,
    // while a SIFR mode counts both of its readouts.
    if (m->binV == 1) h *= 2;
    else if (IsSifrMode(mode)) h /= 2;
    const uint32_t y = m->readout[1];
    // Widens the window to whole blocks of 16 rows, downwards at the start and upwards at the end.
    uint32_t e = ((h + y - 1) | 0xF) - (y & ~0xFu) + 1;
    if (both) e /= 2;
    const uint32_t b = both ? 40 : 112, o = both ? 144 : 72;
    const uint32_t L = mSplitPdLineLength, l = 2 * m->minIntegration;
    // Nothing is lost when the split line is no longer than the normal one, and a zero length must
    // not reach the divisions below.
    if (!l || m->minIntegration >= L / 2) return 0;
    auto up4 = [](uint32_t v) { return (v + 3) / 4 * 4; };
    return (up4(e * L / l) + up4(b * L / l) + o - e - b) * L / 2;
}

void CImageSensorIMX603::MiscEventUpdate(uint32_t event, uint32_t) {
    if (event != 0 || !mFrameMarker) return;
    const uint64_t now = IspTimeCodeGet() / 6;
    const float half = LineTimeGet() * static_cast<float>(mFrameLength) / 2.0f;
    // Less than half a frame has passed since the split was enabled. The marker stays set, so a
    // later event tries again.
    if (static_cast<float>(now - mSpdEnableUs) < half) return;
    const bool second = mConfigCount == kModesWiZ;
    sSensorRegister s[2] = {{0x0579, static_cast<uint16_t>(mLumaOut ? 0xB7 : 0x00)},
                            {0x03DB, static_cast<uint16_t>(mLumaOut ? 0xDC
                                                           : second ? 0xCC
                                                                    : 0xD0)}};
    sendSensorConfig(2, s);
    // Cleared after sending, so the pair goes out once for each switch.
    mFrameMarker = false;
}
