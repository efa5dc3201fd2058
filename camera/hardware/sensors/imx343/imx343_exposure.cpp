// The IMX343 family's per-frame controls: integration lines, gain codes,
// frame lengths and rates, SIFR and the readout windows; each queued with
// its event record and committed by one trigger of its update type.
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"

#include "camera/hardware/sensors/imx343/imx343_regs.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/log/logger.h"

using namespace imx343reg;

namespace {

enum : uint32_t {
    kCommitOther = 0,
    kCommitExposure = 1,
    kCommitFrame = 2,
    kCommitGain = 3,
    kCommitBoth = 4,
    kCommitDigital = 5
};
constexpr uint32_t kShortMask = 0x3FFFE, kFrameMask = 0x7FFFE;

}  // namespace

// An exposure shorter than the fine part has no lines (the unsigned
// difference would wrap to the longest); a limit inside the margin none.
uint32_t CImageSensorIMX343::CoarseLines(uint32_t clocks, uint32_t limit, bool shortExposure) const {
    const uint32_t fine = FineIntegration(mCurrentConfig);
    uint32_t lines = clocks > fine && mLineLength ? (clocks - fine) / mLineLength : 0;
    const uint32_t cap = limit > mIntegrationMargin ? limit - mIntegrationMargin : 0;
    if (lines > cap) lines = cap;
    if (lines < 3) lines = 2;
    return lines & (shortExposure ? kShortMask : mCoarseMask);
}

uint32_t CImageSensorIMX343::ExposureUpdate(uint32_t clocks) {
    UpdateQueue(kCoarseTime, CoarseLines(clocks, mFrameLength / 2, false), 3);
    return Commit(kCommitExposure, true);
}

uint32_t CImageSensorIMX343::ExposureUpdate(uint32_t clocks, uint32_t shortClocks) {
    UpdateQueue(kCoarseTime, CoarseLines(clocks, mFrameLength / 2, false), 3);
    if (shortClocks) UpdateQueue(kShortCoarseTime, CoarseLines(shortClocks, mFrameLength / 2, true), 3);
    return Commit(kCommitExposure, true);
}

uint32_t CImageSensorIMX343::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    UpdateQueue(kCoarseTime, CoarseLines(clocks, frameLength, false), 3);
    UpdateQueue(kFrameLength, frameLength & kFrameMask, 3);
    const uint32_t r = Commit(kCommitBoth, true);
    if (r == 0) FrameLengthSet(frameLength);
    return r;
}

uint32_t CImageSensorIMX343::ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t sifrLines, uint32_t clocks,
                                                      uint32_t shortClocks) {
    UpdateQueue(kCoarseTime, CoarseLines(clocks, frameLength, false), 3);
    if (sifrLines && shortClocks) {
        UpdateQueue(kShortCoarseTime, CoarseLines(shortClocks, frameLength, true), 3);
        UpdateQueue(kSifrIntegration, sifrLines & kShortMask, 3);
    }
    // The part's own rounding: the IMX403's and IMX503's frames go in fours.
    UpdateQueue(kFrameLength, FrameSizeRound(frameLength), 3);
    const uint32_t r = Commit(kCommitBoth, true);
    if (r != 0) return r;
    if (sifrLines) mSifrLineOffset = sifrLines;
    // The second readout's windows follow the offset now in force, not the
    // one it replaced.
    if (sifrLines && shortClocks) UpdateSifrQuietTime();
    FrameLengthSet(frameLength);
    return 0;
}

// ---- gains

uint32_t CImageSensorIMX343::GainCode(uint32_t& gain) {
    if (gain < kUnity) gain = kUnity;
    uint32_t code = 256 - 65536 / gain;
    if (code > 224) code = 224;
    const uint32_t applied = 65536 / (256 - code);
    if (gain >= applied || code == 1) {
        gain = applied;
        return code;
    }
    gain = 65536 / (257 - code);
    return code - 1;
}

uint32_t CImageSensorIMX343::AnalogGainUpdate(uint32_t gain) {
    const uint32_t code = GainCode(gain);
    if (code == mGainCode) return 0;
    UpdateQueue(kAnalogGain, code, 1);
    const uint32_t r = Commit(kCommitGain, true);
    mGainCode = static_cast<uint16_t>(code);
    return r;
}

uint32_t CImageSensorIMX343::AnalogGainUpdate(uint32_t gain, uint32_t shortGain) {
    bool queued = false;
    const uint32_t code = GainCode(gain);
    if (code != mGainCode) {
        UpdateQueue(kAnalogGain, code, 1);
        mGainCode = static_cast<uint16_t>(code);
        queued = true;
    }
    if (shortGain) {
        const uint32_t code2 = GainCode(shortGain);
        if (code2 != mShortGainCode) {
            UpdateQueue(kShortAnalogGain, code2, 1);
            mShortGainCode = static_cast<uint16_t>(code2);
            queued = true;
        }
    }
    if (mSifrSkipRatioPending) {
        UpdateQueue(kSifrSkipRatio, mSifrSkipRatio & 0xFF, 1);
        mSifrSkipRatioPending = false;
        queued = true;
    }
    return queued ? Commit(kCommitGain, true) : 0;
}

uint32_t CImageSensorIMX343::DigitalGainUpdate(uint32_t gain) {
    const uint32_t code = DigitalCode(gain);
    UpdateQueue(kDigitalGain, code, 1);
    if (code && mSifrOn) UpdateQueue(kShortDigitalGain, code, 1);
    return Commit(kCommitDigital, true);
}

uint32_t CImageSensorIMX343::DigitalGainUpdate(uint32_t gain, uint32_t shortGain) {
    UpdateQueue(kDigitalGain, DigitalCode(gain), 1);
    if (shortGain) UpdateQueue(kShortDigitalGain, DigitalCode(shortGain), 1);
    return Commit(kCommitDigital, true);
}

// ---- frame timing

uint32_t CImageSensorIMX343::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r) return 0;
    if (fps256 < r->minFrameRate) fps256 = r->minFrameRate;
    if (fps256 > r->maxFrameRate) fps256 = r->maxFrameRate;
    const uint64_t divisor = uint64_t{fps256} * mLineLength;
    const uint32_t lines = divisor ? static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / divisor) : 0;
    RegOneByteUpdate(kFrameLength, static_cast<uint8_t>((lines >> 16) & 0x7F));
    RegOneWordUpdate(static_cast<uint16_t>(kFrameLength + 1), static_cast<uint16_t>(lines & 0xFFFE));
    FrameLengthSet(lines);
    return fps256;
}

uint32_t CImageSensorIMX343::TotalVSizeSet(uint32_t frameLength) {
    if ((frameLength & kFrameMask) != mFrameLength) {
        UpdateQueue(kFrameLength, frameLength & kFrameMask, 3);
        if (const uint32_t r = Commit(kCommitFrame, true)) return r;
    }
    FrameLengthSet(frameLength);
    return 0;
}

uint32_t CImageSensorIMX343::TotalVSizeSet(uint32_t frameLength, uint32_t sifrLines) {
    bool queued = false;
    if ((frameLength & kFrameMask) != mFrameLength) {
        UpdateQueue(kFrameLength, frameLength & kFrameMask, 3);
        queued = true;
    }
    const uint32_t offset = sifrLines & 0xFFFFFF;
    const bool newOffset = sifrLines && offset != mSifrLineOffset;
    if (newOffset) {
        UpdateQueue(kSifrIntegration, offset, 3);
        queued = true;
    }
    if (queued)
        if (const uint32_t r = Commit(kCommitFrame, true)) return r;
    FrameLengthSet(frameLength);
    if (sifrLines) mSifrLineOffset = offset;
    // Worked out from the stored offset, so the windows match the line
    // the sensor now reads the second frame at.
    if (newOffset) UpdateSifrQuietTime();
    return 0;
}

uint32_t CImageSensorIMX343::SensorShutterValueQuery(uint32_t clocks) const {
    const uint32_t fine = FineIntegration(mCurrentConfig);
    uint32_t lines = mLineLength ? ((clocks < fine ? 0 : clocks - fine) / mLineLength) & ~3u : 0;
    if (lines < 4) lines = 4;
    return fine + lines * mLineLength;
}

uint32_t CImageSensorIMX343::MinEITGet(int32_t index) const {
    const sCImageSensorConfig* r = Row(index);
    return r ? 4 * r->minIntegration + FineIntegration(index == -1 ? mCurrentConfig : index) : 0;
}

uint32_t CImageSensorIMX343::MaxIntegrationTimeGet(int32_t index) const {
    const sCImageSensorConfig* r = Row(index);
    if (!r || !r->pixelClock) return 0;
    return static_cast<uint32_t>(uint64_t{kCoarseMax} * r->minIntegration * 1000000ull / r->pixelClock);
}

uint32_t CImageSensorIMX343::GetMinVSizeForBracketing(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    const sCImageSensorConfig* r = Row(index);
    if (!r) return 0;
    if (index > 1) return r->frameLength;
    const uint64_t divisor = uint64_t{mLineLength} * 12800;
    return divisor ? static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / divisor) : 0;
}

uint32_t CImageSensorIMX343::InverseBinningGainFactorSet(uint16_t factor) {
    if (factor == 256) {
        mInverseBinningGain = 256;
        mBinningFactor = 1;
    } else if (factor == 64) {
        mInverseBinningGain = 1024;
        mBinningFactor = 2;
    } else {
        mBinningFactor = 1;
    }
    return 0;
}

void CImageSensorIMX343::FrameSkipIntervalSet(uint32_t n) {
    UpdateQueue(kFrameSkip, n & 0xFF, 1);
    Commit(kCommitOther, true);
}

// ---- SIFR and the readout windows

void CImageSensorIMX343::SifrSkipRatioSet(uint32_t ratio) {
    if (ratio == mSifrSkipRatio) return;
    mSifrOn = false;
    if (ratio != 0 && !IsSifrOn(mCurrentConfig)) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", "drivers/SENSOR/IMX343/CImageSensorIMX343", 0, "Cfg num: %d Sifr: %d skipRatio: %d",
                           static_cast<int>(mCurrentConfig), 0, static_cast<int>(ratio));
        return;
    }
    mSifrSkipRatio = ratio;
    mSifrSkipRatioPending = true;
    UpdateSifrQuietTime();
    mSifrOn = ratio != 0;
}

uint32_t CImageSensorIMX343::SifrReadoutOffsetQuery(uint32_t offset) const {
    const uint32_t step = IsPipelinedConfiguration(mCurrentConfig) ? 16 : 8;
    return (offset + step - 1) / step * step;
}

// A configuration without a second readout has none (its readout height
// would hold its frames past their rate). Another configuration than the
// current one (its record asked before it is selected) counts its own
// window's lines and pipelining, not the current one's.
uint32_t CImageSensorIMX343::OffsetForSifrRDHeightGet(int32_t config) const {
    if (config == -1) config = mCurrentConfig;
    if (!IsSifrOn(config)) return 0;
    const uint32_t lines = config == mCurrentConfig ? mReadoutLines : RowReadoutLines(Row(config));
    return static_cast<uint16_t>(lines + (IsPipelinedConfiguration(config) ? 241 : 57));
}

// The default window's lines: from the row's start row down to a multiple
// of 4 to the end of its height rounded the same way.
uint32_t CImageSensorIMX343::RowReadoutLines(const sCImageSensorConfig* r) {
    if (!r) return 0;
    const uint32_t start = r->readout[1] & ~3u;
    return ((start + r->height + 3) & ~3u) - start;
}

void CImageSensorIMX343::ReadOutSizeSet(bool sifr, uint16_t, uint16_t, uint16_t yStart, uint16_t yEnd, uint16_t height,
                                        bool) {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r) return;
    if (sifr && (r->binH || r->binV)) return;
    uint32_t start, end, outHeight;
    if (sifr) {
        start = yStart & ~3u;
        end = yEnd / 4 * 4 + 3;
        outHeight = height;
    } else {
        start = r->readout[1] & ~3u;
        mReadoutLines = RowReadoutLines(r);
        end = start + mReadoutLines - 1;
        outHeight = r->height;
    }
    if (start == mReadoutStart && end == mReadoutEnd) return;
    UpdateQueue(kOutputHeight, outHeight, 2);
    if (!sifr) {
        UpdateQueue(kReadoutRows, start, 2);
        UpdateQueue(static_cast<uint16_t>(kReadoutRows + 2), end, 2);
    }
    UpdateQueue(kSifrRows, start, 2);
    UpdateQueue(static_cast<uint16_t>(kSifrRows + 2), end, 2);
    mSifrReadoutLines = end - start + 1;
    mQuietTimeDirty = true;
    Commit(kCommitOther, true);
    mReadoutStart = static_cast<uint16_t>(start);
    mReadoutEnd = static_cast<uint16_t>(end);
}

void CImageSensorIMX343::ReadOutSizeSet(uint16_t first, uint16_t last) {
    if (const uint16_t rows = CaptureWindowRows(*this, first, last))
        ReadOutSizeSet(true, 0, 0, first, last, rows, false);
}
