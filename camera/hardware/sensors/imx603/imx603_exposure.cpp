// Frame length, exposure, gains, streaming, readout rows, quiet time,
// temperature and test patterns of the IMX603.
#include <string.h>

#include <utility>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"
#include "camera/hardware/sensors/imx603/imx603_regs.h"
#include "camera/hardware/sensors/imx603/imx603_settings.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

using namespace imx603reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX603/CImageSensorIMX603";
constexpr uint32_t kFrameLengthMask = 0x7FFFE;
// Limits the second readout's exposure and frame length to 18 bits and clears bit 0, so both reach
// the registers as even values.
constexpr uint32_t kSecondMask = 0x3FFFE;

enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureFrame = 4,
    eCommitDigitalGain = 5
};

// The pause call takes a count 1000 times larger: 60 ms goes in as 60000.
void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

// A missing mode counts as not binned, so callers may pass Mode() unchecked and get the smaller
// step.
bool binned(const sCImageSensorConfig* m) { return m && (m->binH || m->binV); }

}  // namespace

// ---- frame length

uint32_t CImageSensorIMX603::FrameSizeRound(uint32_t size, bool up) const {
    const uint32_t step = binned(Mode()) ? 8 : 4;
    // With 1003 rows, an unbinned mode gives 1000 down and 1004 up; a binned one gives 1000 down
    // and 1008 up.
    return up ? (size + step - 1) / step * step : size / step * step;
}

uint32_t CImageSensorIMX603::GetMinVSizeForBracketing(int32_t index) const {
    // The table's frame length answers unless both the current mode and the index are 0 or below;
    // that case, and an index the table lacks, falls through to the clock calculation.
    if (mCurrentConfig > 0 || index > 0) {
        const sCImageSensorConfig* m = ConfigAt(index);
        if (m) return m->frameLength;
    }
    const uint64_t d = uint64_t{mLineLength} * 12800;
    // Works out to pixel clock / (line length * 50). The product is formed in 64 bits because a
    // 32-bit clock times 256 would overflow, and a line length of 0 yields 0 instead of a division
    // by zero.
    return d ? static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / d) : 0;
}

// ---- exposure (pixel clocks)

uint32_t CImageSensorIMX603::FineIntegrationGet() const {
    return imx603cfg::FineIntegration(mConfigCount == kModesWiZ, mCurrentConfig);
}

uint32_t CImageSensorIMX603::coarseIntLinesMinGet() const { return binned(Mode()) ? 8 : 4; }

uint32_t CImageSensorIMX603::ExposureWithTotalVUpdate(uint32_t totalV, uint32_t second, uint32_t exposure,
                                                      uint32_t exposure2) {
    // Both exposures must end kCoarseMargin lines before the frame does; a frame shorter than the
    // margin gives a limit of 0 rather than an unsigned wrap.
    const uint32_t max = totalV > kCoarseMargin ? totalV - kCoarseMargin : 0;
    Queue(kCoarseTime, CoarseLines(exposure, max, mCoarseMask), 3);
    // The second readout is programmed only when its length and its exposure are both nonzero. Its
    // exposure is still limited by the total frame length, and a new length moves the quiet time.
    if (second && exposure2) {
        Queue(kCoarseTime2, CoarseLines(exposure2, max, kSecondMask), 3);
        Queue(kSecondFrameLength, second & kSecondMask, 3);
        mQuietPending = true;
    }
    Queue(kFrameLength, FrameSizeRound(totalV, false), 3);
    // One commit covers everything queued above, so exposure and frame length change together. On
    // an error the remembered lengths keep their previous values.
    if (const uint32_t err = Commit(eCommitExposureFrame)) return err;
    if (second) mSecondFrameLength = second;
    mFrameLength = totalV;
    return 0;
}

uint32_t CImageSensorIMX603::IntegrationTimeQuery(uint32_t lines) const {
    const uint32_t step = binned(Mode()) ? 8 : IsSifrMode(mCurrentConfig) ? 4 : 2;
    // Rounds up, so the answer is never below the request: 101 lines become 104 in binned and SIFR
    // modes and 102 elsewhere.
    return (lines + step - 1) / step * step;
}

uint32_t CImageSensorIMX603::MinEITGet(int32_t index) const {
    const sCImageSensorConfig* m = ConfigAt(index);
    if (!m) return 0;
    // FineIntegration needs a real mode number, so a negative index is replaced by the current
    // mode first.
    const int32_t mode = index < 0 ? mCurrentConfig : index;
    return (binned(m) ? 8u : 4u) * m->minIntegration + imx603cfg::FineIntegration(mConfigCount == kModesWiZ, mode);
}

// ---- gains

// ---- SIFR

void CImageSensorIMX603::SifrSkipRatioSet(uint32_t ratio) {
    if (ratio == mSifrRatio) return;
    // A ratio of 0 is accepted in every mode, so skipping can be turned off after leaving a SIFR
    // mode.
    if (ratio && !IsSifrMode(mCurrentConfig)) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 3972, "Cfg num: %d Sifr: %d skipRatio: %d", mCurrentConfig, 0,
                           static_cast<int>(ratio));
        return;
    }
    mSifrRatio = ratio;
    // Nothing is written here; the change is only flagged, and UpdateQuietTime picks up the
    // quiet-time flag later.
    mSifrPending = true;
    mQuietPending = true;
    if (ratio) mSifrActive = true;
}

// ---- streaming

uint32_t CImageSensorIMX603::StreamingStart() {
    WriteByte(kMetaEnable, 1);
    WriteByte(kStreamControl, 0);
    WriteByte(kModeSelect, 1);
    WriteByte(kTempEnable, 1);
    mStreaming = true;
    if (IsSifrMode(mCurrentConfig) && mSifrActive) mQuietPending = true;
    return 0;
}

uint32_t CImageSensorIMX603::StreamingStop() {
    // Split PD is shut down first, while the sensor is still streaming.
    if (mSplitPdOn) SplitPDEnable(false);
    WriteByte(kTempEnable, 0);
    WriteByte(kModeSelect, 0);
    WriteByte(kLinkEnable, 0);
    WriteByte(kLinkReset, 0);
    // Forgets the last gain code, so none from before the stop is carried into the next stream.
    mGainCode = kNoCode;
    mStreaming = false;
    return 0;
}

// ---- readout rows and quiet time

void CImageSensorIMX603::ReadOutFromMode() {
    const sCImageSensorConfig* m = Mode();
    const sImx603Readout* r = imx603cfg::Readout(mCurrentConfig);
    if (!m || !r) return;
    const uint32_t g = r->rowAlign;
    uint32_t h = m->height;
    // With binV 1 the table height counts output rows, each covering two sensor rows, while the
    // window below is in sensor rows.
    if (m->binV == 1) h *= 2;
    if (IsSifrMode(mCurrentConfig)) h /= 2;
    const uint32_t offset = m->readout[1];
    const uint32_t start = offset / g * g;
    // Rounding the start down adds rows above the image; the remainder tells how many, in output
    // rows. With binV 1, offset 10 and alignment 4, the start is 8 and the remainder 1.
    const uint32_t remainder = m->binV == 1 ? (offset - start) / 2 : offset - start;
    Queue(kReadoutRemainder, remainder, 2);
    // The inclusive last row, rounded outward: offset 10, 3000 rows and alignment 4 give 3011.
    const uint32_t end = (offset + h + g - 1) / g * g - 1;
    ReadOutRows(start, end, m->binV == 1 ? m->height : h);
}

void CImageSensorIMX603::ReadOutSizeSet(uint16_t first, uint16_t last) {
    const sCImageSensorConfig* m = Mode();
    const sImx603Readout* r = imx603cfg::Readout(mCurrentConfig);
    if (!m || !r || binned(m) || last < first) return;
    const uint32_t g = r->rowAlign;
    // The window only grows: rows 10 to 100 with alignment 4 become 8 to 103, which is 96 rows.
    const uint32_t start = first / g * g, end = (last + g) / g * g - 1;
    ReadOutRows(start, end, end - start + 1);
}

void CImageSensorIMX603::ReadOutRows(uint32_t start, uint32_t end, uint32_t height) {
    mReadoutLines = end - start + 1;
    // An unchanged window is not sent again, but the commit is still needed because
    // ReadOutFromMode has already queued the remainder.
    if (start == mReadoutStart && end == mReadoutEnd) {
        Commit(eCommitOther);
        return;
    }
    Queue(kOutputHeight, height, 2);
    Commit(eCommitOther);
    // The bus sends the block after this returns: its bytes live in the driver.
    const uint8_t rows[4] = {static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start),
                             static_cast<uint8_t>(end >> 8), static_cast<uint8_t>(end)};
    memcpy(mRowsBlock, rows, sizeof mRowsBlock);
    QueueBlock(kReadoutStart, mRowsBlock, sizeof mRowsBlock);
    Commit(eCommitOther);
    // The quiet offset is computed from the readout end, so a moved window makes it stale.
    mQuietPending = true;
    mReadoutStart = start;
    mReadoutEnd = end;
}

bool CImageSensorIMX603::ComputeQuietTime(uint32_t, bool) {
    static constexpr uint32_t kT[8] = {88, 90, 92, 86, 88, 90, 92, 86};
    const sCImageSensorConfig* m = Mode();
    const sImx603Readout* r = imx603cfg::Readout(mCurrentConfig);
    // minIntegration is a divisor below, so a mode with 0 there is turned away.
    if (!m || !r || !m->minIntegration) return false;
    const uint32_t scanEnd = r->yEnd, scanStart = r->yStart;
    // The table holds eight entries of four lines: a scan end before the
    // readout end, or 32 lines or more after it, has no entry.
    if (scanEnd < mReadoutEnd || scanEnd - mReadoutEnd >= 32) {
        CLogger::Log("%s: quiet time kept: scan end %u, readout end %u\n", Name(), scanEnd, mReadoutEnd);
        return false;
    }
    // Example: frame length 3005 and minIntegration 100 give 3005 - 1071 + 23 = 1957, which is cut
    // to 1952, a multiple of 8.
    const uint32_t q = m->frameLength - 214200 / (2 * m->minIntegration) + 23;
    mQuietStart = q / 8 * 8;
    mQuietEnd = 0xFFFFF;
    // Example: scan rows 0 to 3020 and readout end 3011 differ by 9, so entry 2 (92) is taken and
    // half of 3012 rows added, giving 1598.
    mQuietOffset = kT[(scanEnd - mReadoutEnd) / 4] + (mReadoutEnd - scanStart + 1) / 2;
    return true;
}

void CImageSensorIMX603::UpdateQuietTime(uint32_t) {
    // A request stays pending while the module is unmarked or the mode unbinned.
    if (!mQuietMarked || !binned(Mode()) || !mQuietPending) return;
    if (!ComputeQuietTime(0, false)) {
        // A failed computation drops the request, so it is not retried until something else flags
        // a change.
        mQuietPending = false;
        return;
    }
    // Start and end go high byte first, three bytes each, around a zero byte; the end 0xFFFFF
    // becomes 0F FF FF.
    const uint8_t block[7] = {static_cast<uint8_t>(mQuietStart >> 16), static_cast<uint8_t>(mQuietStart >> 8),
                              static_cast<uint8_t>(mQuietStart),       0,
                              static_cast<uint8_t>(mQuietEnd >> 16),   static_cast<uint8_t>(mQuietEnd >> 8),
                              static_cast<uint8_t>(mQuietEnd)};
    memcpy(mQuietBlock, block, sizeof mQuietBlock);
    QueueBlock(kQuietTime, mQuietBlock, sizeof mQuietBlock);
    Commit(eCommitOther);
    Queue(kQuietOffset, mQuietOffset, 3);
    Commit(eCommitOther);
    mQuietPending = false;
}

// ---- temperature

float CImageSensorIMX603::SensorTemperatureFromRaw(uint16_t raw) {
    mTemperature = static_cast<float>(raw) * kTempScale / kTempSpan - kTempOffset;
    return mTemperature;
}

// ---- test patterns

namespace {
// The fixed colour-bar stream of patterns 9 and 10.
constexpr sSensorRegister kBarStream[20] = {
    {0xD620, 0x01}, {0xD621, 0x00}, {0xD622, 0x03}, {0xD623, 0xFF}, {0xD624, 0x00}, {0xD625, 0x00}, {0xD626, 0x03},
    {0xD627, 0xFF}, {0xD628, 0x00}, {0xD629, 0x00}, {0xD62A, 0x03}, {0xD62B, 0xFF}, {0xD62C, 0x02}, {0xD62D, 0x00},
    {0xD62E, 0x02}, {0xD62F, 0x00}, {0xD630, 0x00}, {0xD631, 0x08}, {0xD632, 0x00}, {0xD633, 0x01}};
// Rows belong to patterns 12 to 15, indexed by type - 12; each holds the four levels written to
// both outputs.
constexpr uint16_t kColours[4][4] = {{512, 512, 512, 512}, {1023, 0, 0, 0}, {0, 1023, 0, 1023}, {0, 0, 1023, 0}};
}  // namespace

void CImageSensorIMX603::TestPatternSet(uint32_t type, bool on) {
    if (!on) {
        if (type >= 10) {
            WriteWord(0x0628, 0);
            WriteWord(0x063C, 0);
            WriteByte(0xD60E, 1);
            WriteWord(0x0664, 512);
            WriteWord(0x0668, 512);
        } else {
            // Undoes the pattern that was last set, whatever type below 10 the caller names.
            PatternOff(mLastPattern);
        }
        mLastPattern = type;
        return;
    }
    // Pattern 6 has to be switched off, with a 60 ms wait, before another pattern below 10 is
    // written.
    if (type < 10 && mLastPattern == 6 && type != 6) {
        TestPatternSet(6, false);
        pauseMs(60);
    }
    if (type >= 10) {
        WriteByte(0xD60E, 0);
        WriteWord(0x0664, 1023);
        WriteWord(0x0668, 1023);
    }
    const ePattern done = type < 9 ? PatternWrite(type) : ePatternOther;
    // A refused pattern leaves mLastPattern alone, so a later switch-off still matches what is
    // running.
    if (done == ePatternRefused) return;
    // The split phase-detection outputs' patterns (9-16).
    if (done == ePatternOther) {
        switch (type) {
            case 9:
            case 10:
                sendSensorConfig(sizeof kBarStream / sizeof kBarStream[0], kBarStream);
                // Puts back the 1 that was cleared above for types from 10 up; pattern 9 leaves
                // this register untouched.
                if (type == 10) WriteByte(0xD60E, 1);
                break;
            case 11:
                WriteWord(0x0628, 2);
                WriteWord(0x063C, 2);
                break;
            case 12:
            case 13:
            case 14:
            case 15:
                // The levels are loaded before the word that selects the pattern, for one output
                // and then the other.
                for (uint32_t i = 0; i < 4; ++i)
                    WriteWord(static_cast<uint16_t>(0x062A + 2 * i), kColours[type - 12][i]);
                WriteWord(0x0628, 1);
                for (uint32_t i = 0; i < 4; ++i)
                    WriteWord(static_cast<uint16_t>(0x063E + 2 * i), kColours[type - 12][i]);
                WriteWord(0x063C, 1);
                break;
            case 16:
                WriteWord(0x0628, 256);
                WriteWord(0x063C, 256);
                break;
            default:
                // Reached by types below 9 that PatternWrite left to this method; types above 16
                // get only the writes made before the switch.
                if (type < 10) WriteWord(kTestPattern, static_cast<uint16_t>(type));
                break;
        }
    }
    mLastPattern = type;
}

// ---- flash output

uint32_t CImageSensorIMX603::OffsetForSifrRDHeightGet(int32_t mode) const {
    if (mode == -1) mode = mCurrentConfig;
    const sImx603Readout* r = imx603cfg::Readout(mode);
    // As the family's other SIFR parts: a mode without a second readout has no offset.
    if (!r || !IsSifrMode(mode)) return 0;
    // Example: scan rows 16 to 3023 give 3007 + 145 = 3152.
    return static_cast<uint32_t>(r->yEnd - r->yStart + kSifrOffsetMargin) & 0xFFFF;
}

uint32_t CImageSensorIMX603::NonImageDataMaxSizeGet() const {
    const sCImageSensorConfig* m = Mode();
    if (!m || !IsSifrMode(mCurrentConfig)) return 0;
    // Each dimension is divided by 8 and made even before multiplying: 4000 x 3000 gives 500 * 374
    // * 4 = 748000.
    return (m->width / 8u & ~1u) * (m->height / 8u & ~1u) * 4u;
}

void CImageSensorIMX603::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const sImx603Readout* r = imx603cfg::Readout(mCurrentConfig);
    if (!r && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 3847, "Sensor readout info not available (confg = %d)!", mCurrentConfig);
    // Without a readout record the crop is reported as 0, so the outputs are set either way;
    // either pointer may be null.
    if (x) *x = r ? r->cropX : 0;
    if (y) *y = r ? r->cropY : 0;
}
