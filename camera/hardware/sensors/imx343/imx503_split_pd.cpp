// The IMX503's split phase-detection side band: the luminance region in a
// mode's output, its size in 384-byte packets, the queued lists that turn
// it on and off, and the longer lines it needs.
#include <string.h>

#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"
#include "camera/hardware/sensors/split_pd_report.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX503/IMX503SplitPD";
constexpr uint16_t kLumaOut = 0x0254, kLumaFormat = 0x0255, kLumaRoi = 0x0258, kPdEnable = 0x0169;
constexpr uint16_t kScale = 0x02A4, kInterleave = 0x05B2, kLumaEnable = 0xD60E;
// These registers follow the mode's list in SplitPDEnable, queued as zeros and then filled by its
// patch loop. Each value takes two byte registers, high byte first, except the two scale
// registers, which hold one factor each.
constexpr uint16_t kTemplate[12] = {0x05B2, 0x05B3, 0x02A4, 0x02A5, 0x0258, 0x0259,
                                    0x025A, 0x025B, 0x025C, 0x025D, 0x025E, 0x025F};

// The step need not be a power of two: GetSplitPDSize rounds to 12 as well as to 16 and 64. Zero
// stays zero.
constexpr uint32_t roundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

}  // namespace

uint32_t CImageSensorIMX503::GetSplitPDConfig(void* out) const {
    if (out) memcpy(out, &mSpd, sizeof mSpd);
    return 0;
}

uint32_t CImageSensorIMX503::ConfigSplitPDSupported(int32_t mode) const {
    if (mode > 20) return 1;
    return mode >= 0 && imx503cfg::SplitPd(static_cast<uint32_t>(mode)) ? 1 : 0;
}

// Works on the region, scale and format already held in mSpd and writes the derived sizes back
// there, so the corners must be stored before the call. The mode only decides whether there is a
// side band at all; without one it returns 0 and leaves mSpd alone.
uint32_t CImageSensorIMX503::GetSplitPDSize(int32_t mode, bool verbose) {
    if (mode < 0 || !imx503cfg::SplitPd(static_cast<uint32_t>(mode))) return 0;
    sSplitPDConfig& p = mSpd;
    const uint32_t s = 1u << p.lumaScale2;
    p.packetSize = kSpdPacket;
    // With lumaScale2 at 2 the divisor is 8, at 1 it is 4, so an aligned block of 16 or 8 columns
    // gives two luminance samples either way. Corners in reverse order give 0 instead of wrapping.
    p.lumaWidth = p.roiX1 >= p.roiX0 ? (p.roiX1 - p.roiX0 + 1) / (2 * s) : 0;
    p.lumaHeight = p.roiY1 >= p.roiY0 ? (p.roiY1 - p.roiY0 + 1) / 2 : 0;
    const uint32_t bits = p.lumaFormat == 0 ? 12 : 10;
    p.lumaWidthBytes = (p.lumaWidth * bits + 7) / 8;
    p.lumaWidthPadded = roundUp(p.lumaWidthBytes, 64);
    p.lumaWidthPaddedCopy = static_cast<uint16_t>(p.lumaWidthPadded);
    const uint32_t total = p.lumaWidthPadded * p.lumaHeight * 2;
    const uint32_t packets = (total + kSpdPacket - 1) / kSpdPacket;
    // Bytes in the final packet, 1 to a full packet: the -1 and +1 make an exact multiple count as
    // a full packet, not an empty one.
    const uint32_t last = total ? (total - 1) % kSpdPacket + 1 : 0;
    const uint32_t lastPadded = roundUp(last, 12);
    // All packets but the last count whole; the last is padded to 12 and then to 16 bytes. With 64
    // padded bytes and 4 rows, total is 512, so 2 packets with 128 bytes in the last; 128 becomes
    // 132, then 144, and the size is 384 + 144 = 528. A zero total is handled apart because the
    // subtraction would wrap.
    p.packedSize = total ? packets * kSpdPacket + roundUp(lastPadded, 16) - kSpdPacket : 0;
    if (verbose)
        SplitPdReportPrint({Name(),
                            mode,
                            mSplitPdOn,
                            {p.roiX0, p.roiY0, p.roiX1, p.roiY1},
                            p.lumaWidth,
                            s,
                            p.lumaFormat != 0,
                            kSpdPacket,
                            p.lumaWidthBytes,
                            p.lumaWidthPadded,
                            total,
                            packets,
                            last,
                            lastPadded,
                            p.packedSize});
    return p.packedSize;
}

// Whole row pairs and blocks of 16 columns (8 in a horizontally binned
// mode); a region narrower than one block or one row pair is none.
uint32_t CImageSensorIMX503::SplitPDCfgUpdate(int32_t mode, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const sCImageSensorConfig* r = Row(mode);
    if (!r || !imx503cfg::SplitPd(static_cast<uint32_t>(mode))) {
        mSpd.configured = 0;
        return 0;
    }
    const uint32_t a = r->binH ? 8 : 16;
    sSplitPDConfig& p = mSpd;
    p.lumaScale = p.lumaScale2 = r->binH ? 1 : 2;
    // Summed in 64 bits so that a large x plus width cannot wrap and slip under the 0xFFFF limit
    // below.
    const uint64_t right = uint64_t{x} + width;
    const uint64_t bottom = uint64_t{y} + height;
    if (right < a || bottom < 1 || right > 0xFFFF || bottom > 0xFFFF) {
        p.configured = 0;
        return 0;
    }
    // The start moves inwards, to an even row and a block boundary. For x 5, width 100, y 3,
    // height 10 and blocks of 16, left is 16 and top is 4.
    const uint32_t top = y + (y & 1), left = roundUp(x, a);
    uint32_t last = static_cast<uint32_t>(bottom) - 1;
    // The last row must be odd to close a row pair. In the example bottom is 13, so row 12 drops
    // to 11 and rows 4 to 11 remain. Row 0 alone is refused first, as the decrement would wrap.
    if ((last & 1) == 0) {
        if (last == 0) {
            p.configured = 0;
            return 0;
        }
        --last;
    }
    // Last column of the last block that fits wholly inside the request. In the example right is
    // 105, and 89 | 15 gives 95, so columns 16 to 95 remain, five blocks.
    const uint32_t rightEdge = (static_cast<uint32_t>(right) - a) | (a - 1);
    if (rightEdge < left || last < top) {
        p.configured = 0;
        return 0;
    }
    // The corners are stored only after every refusal has been passed, so a refused request clears
    // `configured` but keeps the earlier region.
    p.roiX0 = left;
    p.roiY0 = top;
    p.roiX1 = rightEdge;
    p.roiY1 = last;
    const uint32_t size = GetSplitPDSize(mode, false);
    p.configured = 1;
    // A new region raises mRoiChanged, which makes the next SplitPDEnable send the region
    // registers too. The flag stays up until then, even if the region changes again.
    if (p.roiX0 != mSpdLast[0] || p.roiY0 != mSpdLast[1] || p.roiX1 != mSpdLast[2] || p.roiY1 != mSpdLast[3]) {
        mRoiChanged = true;
        mSpdLast[0] = p.roiX0;
        mSpdLast[1] = p.roiY0;
        mSpdLast[2] = p.roiX1;
        mSpdLast[3] = p.roiY1;
    }
    return size;
}

// Takes the side band's line length from registers 0x015A (high byte) and 0x015B (low byte) of the
// mode's enable list: 0x1B and 0x58 give 7000. SplitPDEnable, SplitPDLineTimeUpdate and the timing
// queries use half of it, so this has to run before them.
void CImageSensorIMX503::SplitPDLineLenSet(int32_t mode) {
    const sCImageSensorConfig* r = Row(mode);
    if (!r || !imx503cfg::SplitPd(static_cast<uint32_t>(mode))) {
        CLogger::Print("%s SplitPDLineLenSet: Cannot set line length\n", Name());
        return;
    }
    const imx343cfg::sList& l = imx503cfg::SplitPdEnable(static_cast<uint32_t>(mode));
    int32_t high = -1, low = -1;
    for (size_t i = 0; i < l.count && (high < 0 || low < 0); ++i) {
        if (l.list[i].reg == 0x015A) high = l.list[i].value & 0xFF;
        if (l.list[i].reg == 0x015B) low = l.list[i].value & 0xFF;
    }
    const uint32_t v = high >= 0 && low >= 0 ? static_cast<uint32_t>(high << 8 | low) : 0;
    // If either byte is missing, twice the mode's own line length is kept, so that halving it
    // gives the normal line again.
    mSpdLineLength = static_cast<uint16_t>(v ? v : 2 * r->minIntegration);
}

uint32_t CImageSensorIMX503::SplitPDEnable(bool on) {
    const int32_t mode = mCurrentConfig;
    const sCImageSensorConfig* r = Row(mode);
    if (!r || !imx503cfg::SplitPd(static_cast<uint32_t>(mode))) {
        mSpd.configured = 0;
        CLogger::Print("%s SplitPDEnable:Cannot turn on split PD\n", Name());
        return 0;
    }
    mSpd.configured = 1;
    mSplitPdOn = mLumiOutOn = on;
    size_t n = 0;
    const imx343cfg::sList& l = on ? imx503cfg::SplitPdEnable(static_cast<uint32_t>(mode))
                                   : imx503cfg::SplitPdDisable(static_cast<uint32_t>(mode));
    // Turning the band off while not streaming skips the disable list; only the registers added
    // below are queued.
    if (on || mStreaming) {
        // Keeps 14 places free for what is added: two switches and the twelve template registers.
        // A longer list is cut to fit.
        n = l.count < kSpdBuffer - 14 ? l.count : kSpdBuffer - 14;
        memcpy(mSpdBuffer, l.list, n * sizeof mSpdBuffer[0]);
    }
    LineLengthSet(on ? mSpdLineLength / 2u : r->minIntegration);
    // The two switches come right after the list so that a send of n + 2 entries includes them and
    // leaves out the template.
    mSpdBuffer[n] = {kLumaOut, static_cast<uint16_t>(on ? 0 : 3)};
    mSpdBuffer[n + 1] = {kPdEnable, static_cast<uint16_t>(on ? 1 : 0)};
    for (size_t i = 0; i < kSpdTemplate; ++i) mSpdBuffer[n + 2 + i] = {kTemplate[i], 0};
    // A region past the output is reported, then cut to the output.
    sSplitPDConfig& p = mSpd;
    const uint32_t width = r->width, height = IsSifrOn(mode) ? r->height / 2u : r->height;
    if (p.roiX0 >= width || p.roiX1 >= width || p.roiY0 >= height || p.roiY1 >= height) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 0, "invalid luminance ROI! {%d %d %d %d}\n", p.roiX0, p.roiY0, p.roiX1,
                           p.roiY1);
        CLogger::Print("       RAW config ROI  {%d %d %d %d} %d\n", r->readout[0], r->readout[1], r->readout[0] + width,
                       r->readout[1] + height, IsSifrOn(mode) ? 1 : 0);
        const uint32_t a = r->binH ? 8 : 16;
        const uint32_t maxX = (width - 1) | (a - 1), maxY = (height - 1) | 1u;
        auto clamp = [](uint32_t v, uint32_t limit) { return v > limit ? limit : v; };
        p.roiX1 = clamp(p.roiX1, maxX < width ? maxX : width - 1);
        p.roiY1 = clamp(p.roiY1, maxY < height ? maxY : height - 1);
        // The start is pulled back so that at least one block, and below it one row pair, survives
        // the cut. On a 4032-column output with blocks of 16, columns 4032 to 4095 become 4016 to
        // 4031.
        p.roiX0 = clamp(p.roiX0, p.roiX1 + 1 >= a ? p.roiX1 + 1 - a : 0);
        p.roiY0 = clamp(p.roiY0, p.roiY1 >= 1 ? p.roiY1 - 1 : 0);
        // The sizes follow the corners, so they are worked out again here, before the loop below
        // writes lumaWidthPadded to the interleave registers.
        mStreamInfo.type[3].size = GetSplitPDSize(mode, false);
        mSpdLast[0] = p.roiX0;
        mSpdLast[1] = p.roiY0;
        mSpdLast[2] = p.roiX1;
        mSpdLast[3] = p.roiY1;
        mRoiChanged = true;
    }
    const uint32_t roi[4] = {p.roiX0, p.roiY0, p.roiX1, p.roiY1};
    // Patches the copied mode list as well as the template, so a region, format or scale value in
    // the list gives way to the current one.
    for (size_t i = 0; i < n + 14; ++i) {
        sSensorRegister& e = mSpdBuffer[i];
        if (e.reg == kLumaFormat) e.value = p.lumaFormat;
        if (e.reg >= kLumaRoi && e.reg < kLumaRoi + 8) {
            // Even offsets are high bytes, odd ones low bytes, and k / 2 picks the corner: 0x025B
            // gives k = 3, the low byte of roiY0.
            const uint32_t k = e.reg - kLumaRoi;
            e.value = static_cast<uint16_t>(k & 1 ? roi[k / 2] & 0xFF : (roi[k / 2] >> 8) & 0xFF);
        }
        if (e.reg == kScale) e.value = p.lumaScale2;
        if (e.reg == kScale + 1) e.value = p.lumaScale;
        if (e.reg == kInterleave) e.value = static_cast<uint16_t>((p.lumaWidthPadded >> 8) & 0xFF);
        if (e.reg == kInterleave + 1) e.value = static_cast<uint16_t>(p.lumaWidthPadded & 0xFF);
        if (e.reg == kLumaEnable) e.value = p.lumaStreamFlag;
    }
    const size_t count = mRoiChanged ? n + 14 : n + 2;
    mRoiChanged = false;
    CLogger::Print("overwrite LUMINANCE setting: %ld roi {%d %d %d %d} %s\n", static_cast<long>(count), p.roiX0,
                   p.roiY0, static_cast<int>(r->width), static_cast<int>(r->height), on ? "ON" : "OFF");
    mSpdSent = static_cast<uint32_t>(count);
    sendSensorConfigQueued(count, mSpdBuffer);
    return 0;
}

// Switches the luminance output alone; the phase-detection enable and the line length stay as
// SplitPDEnable left them.
uint32_t CImageSensorIMX503::SplitPDLumiOutEnable(bool on) {
    if (on == mLumiOutOn) return 0;
    UpdateQueue(kLumaOut, on ? 0 : 3, 1);
    const uint32_t r = Commit(0, true);
    mLumiOutOn = on;
    return r;
}

uint32_t CImageSensorIMX503::SplitPDCropSet(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (r) {
        // With two readouts in the frame, each one outputs half the rows. A refused crop stores a
        // size of 0 in stream record 3.
        const uint32_t most = IsSifrOn(mCurrentConfig) ? r->height / 2u : r->height;
        if (height > most) height = most;
    }
    mStreamInfo.type[3].size = SplitPDCfgUpdate(mCurrentConfig, x, y, width, height);
    return 0;
}

float CImageSensorIMX503::SidebandGetTotalLineTime() const {
    // Microseconds for one line, half the stored length: 14000 at a 1 GHz clock gives 7.
    return mPixelClock ? static_cast<float>(mSpdLineLength) * 1000000.0f * 0.5f / static_cast<float>(mPixelClock)
                       : 0.0f;
}

void CImageSensorIMX503::SplitPDLineTimeUpdate(uint32_t on) {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (on) LineLengthSet(mSpdLineLength / 2u);
    else if (r) LineLengthSet(r->minIntegration);
}

// The pixel clocks of integration lost to the longer lines, 0 when they are no longer than the
// mode's own.
uint32_t CImageSensorIMX503::GetCITLossForSPD(int32_t mode) const {
    if (mode < 0 || !imx503cfg::SplitPd(static_cast<uint32_t>(mode))) return 0;
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r) return 0;
    const uint32_t half = mSpdLineLength / 2u;
    if (r->minIntegration >= half) return 0;
    uint32_t h = r->height;
    if (r->binV) h *= 2;
    else if (IsSifrOn(mCurrentConfig)) h /= 2;
    const uint32_t o = r->readout[1];
    const uint32_t e = r->binH && r->binV ? 96 : 112;
    // For 3024 unbinned rows from row 0 with one readout, (3031 | 7) & ~8 is 3031, and 112 + 1
    // makes 3144 lines. With a half length of 3500 against 3400, the loss is 3144 x 3500 - 3176 x
    // 3400 = 205600 clocks. The 32 extra lines can turn the difference negative, hence the signed
    // type and the floor at 0.
    const uint32_t lines = ((((h + o + 7) | 7) & ~8u) - (o & ~15u)) + e + 1;
    const int64_t loss = int64_t{lines} * half - int64_t{lines + 32} * r->minIntegration;
    return loss > 0 ? static_cast<uint32_t>(loss) : 0;
}
