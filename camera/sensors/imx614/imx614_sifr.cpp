// The IMX614's two-exposure (SIFR) updates, integration queries, the
// readout window, image regions and thumbnails, binning, the context
// switch and the charge pump.
#include "camera/sensors/imx614/image_sensor_imx614.h"
#include "camera/sensors/imx614/imx614_regs.h"
#include "camera/sensors/sensor_capture_slots.h"
#include "framework/log/logger.h"

using namespace imx614reg;

namespace {

constexpr uint16_t kCoarseTime = 0x014D, kFrameLengthLines = 0x0155, kDigitalGain = 0x014A, kDigitalGain2 = 0x0192;
constexpr uint16_t kCoarseTime2 = 0x0195, kSubFrame = 0x018D, kSifrEnable = 0x018A, kReadoutWindow = 0x0164;
constexpr uint16_t kSubLine = 0x0176, kOutputHeight = 0x017A, kContextSelect = 0x0140;
// The longest frame, 262142, is 0x3FFFE, the largest even number that fits in 18 bits.
constexpr uint32_t kMaxDigitalGain = 0x0FFF, kMaxFrameLength = 262142;
enum : uint32_t { eCommitPlain = 0, eCommitExposure = 1, eCommitFrameLength = 2, eCommitGain = 3, eCommitBoth = 4, eCommitDigital = 5 };

}  // namespace

// The fine part is a fixed number of clocks on top of the whole lines. An index outside the table
// gives 0, so callers then subtract nothing.
uint32_t CImageSensorIMX614::FineIntegration(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= kConfigs) return 0;
    return index == 2 ? 3200 : 3052;
}

// Lines of (clocks less the fine part), within [2, cap], masked.
uint32_t CImageSensorIMX614::SifrLines(uint32_t clocks, int64_t cap) const {
    // Clocks below the fine part count as 0 rather than wrapping. With a fine part of 3052 and
    // 1000 clocks a line, 103052 clocks give 100 lines. The minimum is applied after the cap, so
    // even a negative cap still yields 2 before the mask.
    const uint32_t fine = FineIntegration(mCurrentConfig);
    int64_t lines = mLineLength ? (clocks > fine ? clocks - fine : 0) / mLineLength : 0;
    if (lines > cap) lines = cap;
    if (lines < 2) lines = 2;
    return static_cast<uint32_t>(lines) & mCoarseMask;
}

uint32_t CImageSensorIMX614::ExposureUpdate(uint32_t clocks, uint32_t clocks2) {
    // Both exposures are held to half the frame less the margin. The subtraction is signed, so a
    // very short frame gives a negative cap and the minimum integration instead of a huge count.
    const int32_t cap = static_cast<int32_t>(mFrameLength / 2) - kIntegrationMargin;
    Queue(kCoarseTime, IntegrationLines(clocks, cap), 3);
    if (clocks2) Queue(kCoarseTime2, IntegrationLines(clocks2, cap), 3);
    return Commit(eCommitExposure, true);
}

// The frame length comes first here, while the two-argument overload takes the clocks first.
// Swapped arguments would still compile.
uint32_t CImageSensorIMX614::ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t sub, uint32_t clocks,
                                                      uint32_t clocks2) {
    // The clamp must come before the caps, which are computed from the clamped length.
    frameLength = ClampFrameLength(frameLength);
    Queue(kCoarseTime, SifrLines(clocks, int64_t{frameLength} - kIntegrationMargin), 3);
    if (sub && clocks2) {
        Queue(kCoarseTime2, SifrLines(clocks2, int64_t{frameLength} - kIntegrationMargin), 3);
        // The mask keeps 18 bits and drops the lowest one: 1001 is sent as 1000.
        Queue(kSubFrame, sub & 0x3FFFE, 3);
    }
    Queue(kFrameLengthLines, FrameSizeRound(frameLength), 3);
    // The remembered lengths change only after a successful commit, so they keep describing what
    // the part last accepted.
    const uint32_t err = Commit(eCommitBoth, true);
    if (err == 0) {
        if (sub) mSifrLineOffset = sub;
        mFrameLength = frameLength;
    }
    return err;
}

uint32_t CImageSensorIMX614::SensorShutterValueQuery(uint32_t clocks) const {
    const uint32_t fine = FineIntegration(mCurrentConfig);
    // The lines are rounded down to a multiple of 4, at least 4, and turned back into clocks. With
    // a fine part of 3052 and 1000 clocks a line, 13500 clocks give 10 lines, rounded to 8, so
    // 11052.
    uint32_t n = mLineLength ? (clocks > fine ? clocks - fine : 0) / mLineLength : 0;
    n &= ~3u;
    if (n == 0) n = 4;
    return fine + n * mLineLength;
}

uint32_t CImageSensorIMX614::MinEITGet(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    if (index < 0 || static_cast<uint32_t>(index) >= kConfigs) return 0;
    // This is four lines plus the fine part, in clocks: configuration 0 with a minIntegration of
    // 1000 gives 3052 + 4000 = 7052. An index of -1 stands for the current configuration.
    return FineIntegration(index) + 4 * Row(index).minIntegration;
}

uint32_t CImageSensorIMX614::MaxIntegrationTimeGet(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    if (index < 0 || static_cast<uint32_t>(index) >= kConfigs) return 0;
    const sCImageSensorConfig& m = Row(index);
    // Unlike MinEITGet, this is a time: lines times clocks a line, scaled by a million over the
    // pixel clock. 1000 clocks a line at 500000000 give 524284. The product needs 64 bits, and a
    // pixel clock of 0 gives 0 instead of a division by zero.
    return m.pixelClock ? static_cast<uint32_t>(uint64_t{m.minIntegration} * kMaxFrameLength * 1000000ull / m.pixelClock)
                        : 0;
}

// ---- gains of both exposures

uint32_t CImageSensorIMX614::AnalogGainUpdate(uint32_t gain, uint32_t gain2) {
    // A gain whose register code has not changed is not queued, and with nothing queued no commit
    // is made and the result is 0. A second gain of 0 leaves the second register alone.
    bool queued = false;
    const uint32_t code = GainCode(gain);
    if (code != mGainCode) {
        Queue(kAnalogGain, code, 1);
        mGainCode = static_cast<uint16_t>(code);
        queued = true;
    }
    if (gain2) {
        const uint32_t code2 = GainCode(gain2);
        if (code2 != mGainCode2) {
            Queue(kAnalogGain2, code2, 1);
            mGainCode2 = static_cast<uint16_t>(code2);
            queued = true;
        }
    }
    // A ratio accepted by SifrSkipRatioSet reaches the part here, in the same commit as the gains,
    // even when neither gain has changed.
    if (mSifrSkipRatioPending) {
        Queue(kSifrEnable, static_cast<int32_t>(mSifrSkipRatio) > 0 ? 4 : 0, 1);
        mSifrSkipRatioPending = false;
        queued = true;
    }
    return queued ? Commit(eCommitGain, true) : 0;
}

uint32_t CImageSensorIMX614::DigitalGainUpdate(uint32_t gain, uint32_t gain2) {
    // Gains saturate at 4095 rather than wrap: 5000 is sent as 4095. The single-gain overload
    // instead copies its one gain to the second register while SIFR is on.
    Queue(kDigitalGain, gain > kMaxDigitalGain ? kMaxDigitalGain : gain, 2);
    if (gain2) Queue(kDigitalGain2, gain2 > kMaxDigitalGain ? kMaxDigitalGain : gain2, 2);
    return Commit(eCommitDigital, true);
}

uint32_t CImageSensorIMX614::TotalVSizeSet(uint32_t frameLength, uint32_t sub) {
    bool queued = false;
    if (frameLength != mFrameLength) {
        Queue(kFrameLengthLines, frameLength, 3);
        queued = true;
    }
    if (sub && sub != mSifrLineOffset) {
        Queue(kSubFrame, sub & 0x3FFFF, 3);
        queued = true;
    }
    if (!queued) return 0;
    // The lengths are stored after the commit succeeds, so a failed update is queued again when
    // the same values are next requested.
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err) return err;
    mSifrLineOffset = sub;
    mFrameLength = frameLength;
    return 0;
}

// ---- SIFR

uint32_t CImageSensorIMX614::OffsetForSifrRDHeight(int32_t index) const {
    const sReadoutWindow& w = ReadoutWindow(index);
    const uint32_t extra = BinningSupport(index) ? 104 : 116;
    // The window's last row is included, hence the 1: rows 0 to 1999 without binning give 2000 +
    // 116 = 2116.
    return static_cast<uint16_t>(w.y1 - w.y0 + 1 + extra);
}

void CImageSensorIMX614::SifrSkipRatioSet(uint32_t ratio) {
    if (ratio == mSifrSkipRatio) return;
    mSifrOn = false;
    if (ratio != 0 && !IsSifrOn(mCurrentConfig)) {
        if (mDbgLevel >= 10)
            CLogger::Error("ERR: ", "drivers/SENSOR/IMX614/CImageSensorIMX614", 0, "Cfg num: %d Sifr: %d skipRatio: %d",
                           static_cast<int>(mCurrentConfig), 0, static_cast<int>(ratio));
        return;
    }
    // Nothing is written to the part here. The ratio waits as pending until the next
    // AnalogGainUpdate.
    mSifrSkipRatio = ratio;
    mSifrSkipRatioPending = true;
    mSifrOn = ratio != 0;
}

// ---- the readout window: lines in steps of 8 around the output

void CImageSensorIMX614::ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t start, uint16_t end, uint16_t height,
                                        bool) {
    const sCImageSensorConfig& m = Row(mCurrentConfig);
    const bool binnedRows = m.binV != 0;
    // A configuration that bins rows keeps its own window; a custom one is ignored.
    if (custom && binnedRows) return;
    uint16_t outHeight = height;
    if (custom) {
        // The start moves down to a multiple of 8 and the end up to the last line of its group: 13
        // to 50 becomes 8 to 55, 48 lines.
        start &= 0xFFF8;
        end |= 7;
    } else {
        // This is the height in sensor rows: doubled when rows are binned, halved when two
        // exposures share the frame. A binned height of 1000 at row 12 without SIFR covers 2000
        // rows, so the window runs from 8 to 2015.
        const uint32_t h = (uint32_t{m.height} << (binnedRows ? 1 : 0)) >> (IsSifrOn(mCurrentConfig) ? 1 : 0);
        const uint16_t y = m.readout[1];
        start = y & 0xFFF8;
        end = static_cast<uint16_t>((y + h - 1) | 7);
        // The rows lost by rounding the start down are given back as an offset, in output rows:
        // start row 12 leaves 4, or 2 when binned.
        Queue(kSubLine, binnedRows ? (y & 7) / 2 : (y & 7), 2);
        outHeight = static_cast<uint16_t>(binnedRows ? m.height : h);
    }
    // The line count is refreshed even when the window is unchanged and the return below skips the
    // commit.
    mReadoutLines = static_cast<uint32_t>(end - start + 1);
    if (start == mReadoutStart && end == mReadoutEnd) return;
    Queue(kOutputHeight, outHeight, 2);
    // Two 2-byte quick writes: the bridged bus sends at most three data
    // bytes of a quick write.
    Queue(kReadoutWindow, start, 2);
    Queue(kReadoutWindow + 2, end, 2);
    Commit(eCommitPlain, true);
    mReadoutStart = start;
    mReadoutEnd = end;
}

void CImageSensorIMX614::ReadOutSizeSet(uint16_t first, uint16_t last) {
    // No rows means no change. The limits are passed on unrounded, since the custom path aligns
    // them itself.
    if (const uint16_t rows = CaptureWindowRows(*this, first, last)) ReadOutSizeSet(true, 0, 0, first, last, rows, false);
}

void CImageSensorIMX614::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const bool known = mCurrentConfig >= 0 && static_cast<uint32_t>(mCurrentConfig) < kConfigs;
    if (!known) CLogger::Print("Sensor readout info not available (confg = %d)!", static_cast<int>(mCurrentConfig));
    const sReadoutWindow& w = ReadoutWindow(mCurrentConfig);
    if (x) *x = known ? w.cropX : 0;
    if (y) *y = known ? w.cropY : 0;
}

uint32_t CImageSensorIMX614::ImageDataRegionGet(int32_t index, sSensorRect* region) const {
    if (index == -1) index = mCurrentConfig;
    // With SIFR the image is the upper half of the configured height; otherwise the base class
    // answers.
    if (!IsSifrOn(index)) return CImageSensor::ImageDataRegionGet(index, region);
    if (!region) return 1;
    const sCImageSensorConfig& m = Row(index);
    *region = {0, 0, m.width, static_cast<uint16_t>(m.height / 2)};
    return 0;
}

void CImageSensorIMX614::ThumbnailGet(uint32_t* divX, uint32_t* divY) const {
    if (divX) *divX = mThumbDivX;
    if (divY) *divY = mThumbDivY;
}

uint32_t CImageSensorIMX614::NonImageDataMaxSize(int32_t index) const {
    // The divisor checks also keep the divisions below from dividing by zero.
    if (!IsSifrOn(index) || !mThumbDivX || !mThumbDivY) return 0;
    const sCImageSensorConfig& m = Row(index);
    // Both thumbnail sides are rounded down to even: 4000 by 3000 with divisors of 16 gives 250 by
    // 186, and doubled that is 93000.
    return ((m.width / mThumbDivX) & ~1u) * ((m.height / mThumbDivY) & ~1u) * 2;
}

// ---- binning

uint32_t CImageSensorIMX614::InverseBinningGainFactorSet(uint16_t factor) {
    if (factor == 0x100) {
        mInverseBinningGain = 0x100;
        mBinningFactor = 1;
    } else if (factor == 0x40) {
        mInverseBinningGain = 0x400;
        mBinningFactor = 2;
    } else {
        mBinningFactor = 1;
    }
    return 0;
}

uint32_t CImageSensorIMX614::BinningSupport(int32_t index) const {
    const sCImageSensorConfig& m = Row(index);
    return m.binH || m.binV ? 3 : 0;
}

// ---- context switch: configurations 0 and 4 are each other's partner

// From the current configuration to the requested one.
uint16_t CImageSensorIMX614::IsContextSwitchRequired(const sCImageSensorConfig* requested, sCImageSensorConfig* out) {
    // A null request becomes -1 and can never form a pair. The value returned for a pair is the
    // configuration being left, not the one requested.
    const int32_t from = mCurrentConfig, to = requested ? static_cast<int32_t>(requested->index) : -1;
    const bool pair = (from == 0 && to == 4) || (from == 4 && to == 0);
    if (out) *out = pair ? *requested : Row(from);
    return pair ? static_cast<uint16_t>(mCurrentConfig) : kNoContextSwitch;
}

// The partner configuration is past the table (no partner): a switch is
// refused and the active configuration kept.
void CImageSensorIMX614::ContextSwitch(int16_t index) {
    const uint16_t partner = ContextSwitchConfigGet(index);
    if (partner == kNoContextSwitch || partner >= kConfigs) return;
    ConfigUpdate(static_cast<int16_t>(partner));
    // The flag is sampled before it is toggled: true means this switch goes back to the first
    // context.
    const bool leaving = mContextActive;
    mContextActive = !mContextActive;
    if (leaving) {
        // 0xFFFF records that the formats matched on the way in, so the MIPI setting was not
        // touched and there is nothing to restore.
        if (mMipiSaved != 0xFFFF) {
            mMipiCurrent = mMipiSaved;
            WriteByte(0x0305, 0);
            WriteWord(0x030C, 0);
        }
    } else if (Row(partner).pixelFormat == Row(index).pixelFormat) {
        mMipiSaved = 0xFFFF;
    } else {
        mMipiSaved = mMipiCurrent;
        mMipiCurrent = 0;
        WriteByte(0x0305, 0);
        WriteWord(0x030C, 0);
    }
    // The context is selected last, after the configuration and any MIPI change are in place.
    WriteByte(kContextSelect, mContextActive ? 1 : 0);
    mStreaming = true;
}

uint32_t CImageSensorIMX614::ChargePumpFreqConfigSet(uint16_t index) {
    // Index 0 is the one setting accepted; any other returns 1 and leaves the stored one as it
    // was.
    if (index != 0) return 1;
    mChargePump = 0;
    return 0;
}

uint32_t CImageSensorIMX614::StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain, uint32_t exposure2,
                                            uint32_t gain2) {
    if (IsSifrOn(mCurrentConfig))
        ExposureWithTotalVUpdate(frameLength, mSifrLineOffset, exposure, exposure2);
    else
        ExposureWithTotalVUpdate(exposure, frameLength);
    // Forgetting the cached codes makes AnalogGainUpdate send the gains again even if they equal
    // the last ones. It has to happen before that call, and streaming is switched on after it, so
    // the first frame starts with exposure and gain already committed.
    mGainCode = mGainCode2 = kNoCode;
    AnalogGainUpdate(gain, gain2);
    WriteByte(kModeSelect, 1);
    mStreaming = true;
    return 0;
}
