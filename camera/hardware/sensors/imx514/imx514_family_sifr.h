// The two-exposure (SIFR) updates, integration queries, readout window,
// image regions and thumbnails, binning, context switch and charge pump
// the IMX514 and its sibling the IMX614 share, one piece for both. A part
// gives its fine integration, its configurations, its readout windows, the
// frame length it takes (`FrameLines`) and the one the second exposure's
// cap reads (`CapLines`); the drivers befriend the template.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/log/logger.h"

namespace imx514sifr {

using namespace imx514reg::family;
inline constexpr uint16_t kCoarseTime = 0x014D, kFrameLengthLines = 0x0155, kDigitalGain = 0x014A,
                          kDigitalGain2 = 0x0192;
inline constexpr uint16_t kCoarseTime2 = 0x0195, kSubFrame = 0x018D, kSifrEnable = 0x018A, kReadoutWindow = 0x0164;
inline constexpr uint16_t kSubLine = 0x0176, kOutputHeight = 0x017A, kContextSelect = 0x0140;
inline constexpr uint32_t kMaxDigitalGain = 0x0FFF, kMaxFrameLength = 262142;
enum : uint32_t {
    eCommitPlain = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitBoth = 4,
    eCommitDigital = 5
};

template <class S>
struct tIMX514FamilySifr {
    // Lines of (clocks less the fine part), within [2, cap], masked.
    static uint32_t SifrLines(const S& s, uint32_t clocks, int64_t cap) {
        const uint32_t fine = s.FineIntegration(s.mCurrentConfig);
        int64_t lines = s.mLineLength ? (clocks > fine ? clocks - fine : 0) / s.mLineLength : 0;
        if (lines > cap) lines = cap;
        if (lines < 2) lines = 2;
        return static_cast<uint32_t>(lines) & s.mCoarseMask;
    }

    static uint32_t ExposureUpdate(S& s, uint32_t clocks, uint32_t clocks2) {
        const int32_t cap = static_cast<int32_t>(s.mFrameLength / 2) - S::kIntegrationMargin;
        s.Queue(kCoarseTime, s.IntegrationLines(clocks, cap), 3);
        if (clocks2) s.Queue(kCoarseTime2, s.IntegrationLines(clocks2, cap), 3);
        return s.Commit(eCommitExposure, true);
    }

    static uint32_t ExposureWithTotalVUpdate(S& s, uint32_t frameLength, uint32_t sub, uint32_t clocks,
                                             uint32_t clocks2) {
        frameLength = s.FrameLines(frameLength);
        s.Queue(kCoarseTime, s.SifrLines(clocks, int64_t{frameLength} - S::kIntegrationMargin), 3);
        if (sub && clocks2) {
            s.Queue(kCoarseTime2, s.SifrLines(clocks2, int64_t{s.CapLines(frameLength)} - S::kIntegrationMargin), 3);
            s.Queue(kSubFrame, sub & 0x3FFFE, 3);
        }
        s.Queue(kFrameLengthLines, s.FrameSizeRound(frameLength), 3);
        const uint32_t err = s.Commit(eCommitBoth, true);
        if (err == 0) {
            if (sub) s.mSifrLineOffset = sub;
            s.mFrameLength = frameLength;
        }
        return err;
    }

    static uint32_t SensorShutterValueQuery(const S& s, uint32_t clocks) {
        const uint32_t fine = s.FineIntegration(s.mCurrentConfig);
        uint32_t n = s.mLineLength ? (clocks > fine ? clocks - fine : 0) / s.mLineLength : 0;
        n &= ~3u;
        if (n == 0) n = 4;
        return fine + n * s.mLineLength;
    }

    static uint32_t MinEITGet(const S& s, int32_t index) {
        if (index == -1) index = s.mCurrentConfig;
        if (index < 0 || static_cast<uint32_t>(index) >= s.Configs()) return 0;
        return s.FineIntegration(index) + 4 * s.Row(index).minIntegration;
    }

    static uint32_t MaxIntegrationTimeGet(const S& s, int32_t index) {
        if (index == -1) index = s.mCurrentConfig;
        if (index < 0 || static_cast<uint32_t>(index) >= s.Configs()) return 0;
        const sCImageSensorConfig& m = s.Row(index);
        if (!m.pixelClock) return 0;
        return static_cast<uint32_t>(uint64_t{m.minIntegration} * kMaxFrameLength * 1000000ull / m.pixelClock);
    }

    // ---- gains of both exposures

    static uint32_t AnalogGainUpdate(S& s, uint32_t gain, uint32_t gain2) {
        bool queued = false;
        const uint32_t code = S::GainCode(gain);
        if (code != s.mGainCode) {
            s.Queue(kAnalogGain, code, 1);
            s.mGainCode = static_cast<uint16_t>(code);
            queued = true;
        }
        if (gain2) {
            const uint32_t code2 = S::GainCode(gain2);
            if (code2 != s.mGainCode2) {
                s.Queue(kAnalogGain2, code2, 1);
                s.mGainCode2 = static_cast<uint16_t>(code2);
                queued = true;
            }
        }
        if (s.mSifrSkipRatioPending) {
            s.Queue(kSifrEnable, static_cast<int32_t>(s.mSifrSkipRatio) > 0 ? 4 : 0, 1);
            s.mSifrSkipRatioPending = false;
            queued = true;
        }
        return queued ? s.Commit(eCommitGain, true) : 0;
    }

    static uint32_t DigitalGainUpdate(S& s, uint32_t gain, uint32_t gain2) {
        s.Queue(kDigitalGain, gain > kMaxDigitalGain ? kMaxDigitalGain : gain, 2);
        if (gain2) s.Queue(kDigitalGain2, gain2 > kMaxDigitalGain ? kMaxDigitalGain : gain2, 2);
        return s.Commit(eCommitDigital, true);
    }

    static uint32_t TotalVSizeSet(S& s, uint32_t frameLength, uint32_t sub) {
        bool queued = false;
        if (frameLength != s.mFrameLength) {
            s.Queue(kFrameLengthLines, frameLength, 3);
            queued = true;
        }
        if (sub && sub != s.mSifrLineOffset) {
            s.Queue(kSubFrame, sub & 0x3FFFF, 3);
            queued = true;
        }
        if (!queued) return 0;
        const uint32_t err = s.Commit(eCommitFrameLength, true);
        if (err) return err;
        s.mSifrLineOffset = sub;
        s.mFrameLength = frameLength;
        return 0;
    }

    // ---- SIFR

    static uint32_t OffsetForSifrRDHeight(const S& s, int32_t index) {
        const auto& w = s.ReadoutWindow(index);
        const uint32_t extra = s.BinningSupport(index) ? 104 : 116;
        return static_cast<uint16_t>(w.y1 - w.y0 + 1 + extra);
    }

    static void SifrSkipRatioSet(S& s, uint32_t ratio) {
        if (ratio == s.mSifrSkipRatio) return;
        s.mSifrOn = false;
        if (ratio != 0 && !s.IsSifrOn(s.mCurrentConfig)) {
            if (s.mDbgLevel >= kDbgLevelError)
                CLogger::Error("ERR: ", s.mPart.source, 0, "Cfg num: %d Sifr: %d skipRatio: %d",
                               static_cast<int>(s.mCurrentConfig), 0, static_cast<int>(ratio));
            return;
        }
        s.mSifrSkipRatio = ratio;
        s.mSifrSkipRatioPending = true;
        s.mSifrOn = ratio != 0;
    }

    // ---- the readout window: lines in steps of 8 around the output

    static void ReadOutSizeSet(S& s, bool custom, uint16_t start, uint16_t end, uint16_t height) {
        const sCImageSensorConfig& m = s.Row(s.mCurrentConfig);
        const bool binnedRows = m.binV != 0;
        if (custom && binnedRows) return;
        uint16_t outHeight = height;
        if (custom) {
            start &= 0xFFF8;
            end |= 7;
        } else {
            const uint32_t h = (uint32_t{m.height} << (binnedRows ? 1 : 0)) >> (s.IsSifrOn(s.mCurrentConfig) ? 1 : 0);
            const uint16_t y = m.readout[1];
            start = y & 0xFFF8;
            end = static_cast<uint16_t>((y + h - 1) | 7);
            s.Queue(kSubLine, binnedRows ? (y & 7) / 2 : (y & 7), 2);
            outHeight = static_cast<uint16_t>(binnedRows ? m.height : h);
        }
        s.mReadoutLines = static_cast<uint32_t>(end - start + 1);
        if (start == s.mReadoutStart && end == s.mReadoutEnd) return;
        s.Queue(kOutputHeight, outHeight, 2);
        // Two 2-byte quick writes: the bridged bus sends at most three data
        // bytes of a quick write.
        s.Queue(kReadoutWindow, start, 2);
        s.Queue(kReadoutWindow + 2, end, 2);
        s.Commit(eCommitPlain, true);
        s.mReadoutStart = start;
        s.mReadoutEnd = end;
    }

    static void ReadOutSizeSet(S& s, uint16_t first, uint16_t last) {
        if (const uint16_t rows = CaptureWindowRows(s, first, last))
            s.ReadOutSizeSet(true, 0, 0, first, last, rows, false);
    }

    static void SensorDigitalCropGet(const S& s, uint16_t* x, uint16_t* y) {
        const bool known = s.mCurrentConfig >= 0 && static_cast<uint32_t>(s.mCurrentConfig) < s.Configs();
        if (!known)
            CLogger::Print("Sensor readout info not available (confg = %d)!", static_cast<int>(s.mCurrentConfig));
        const auto& w = s.ReadoutWindow(s.mCurrentConfig);
        if (x) *x = known ? w.cropX : 0;
        if (y) *y = known ? w.cropY : 0;
    }

    static uint32_t ImageDataRegionGet(const S& s, int32_t index, sSensorRect* region) {
        if (index == -1) index = s.mCurrentConfig;
        if (!s.IsSifrOn(index)) return s.CImageSensor::ImageDataRegionGet(index, region);
        if (!region) return 1;
        const sCImageSensorConfig& m = s.Row(index);
        *region = {0, 0, m.width, static_cast<uint16_t>(m.height / 2)};
        return 0;
    }

    static void ThumbnailGet(const S& s, uint32_t* divX, uint32_t* divY) {
        if (divX) *divX = s.mThumbDivX;
        if (divY) *divY = s.mThumbDivY;
    }

    static uint32_t NonImageDataMaxSize(const S& s, int32_t index) {
        if (!s.IsSifrOn(index) || !s.mThumbDivX || !s.mThumbDivY) return 0;
        const sCImageSensorConfig& m = s.Row(index);
        return ((m.width / s.mThumbDivX) & ~1u) * ((m.height / s.mThumbDivY) & ~1u) * 2;
    }

    // ---- binning

    static uint32_t InverseBinningGainFactorSet(S& s, uint16_t factor) {
        if (factor == 0x100) {
            s.mInverseBinningGain = 0x100;
            s.mBinningFactor = 1;
        } else if (factor == 0x40) {
            s.mInverseBinningGain = 0x400;
            s.mBinningFactor = 2;
        } else {
            s.mBinningFactor = 1;
        }
        return 0;
    }

    static uint32_t BinningSupport(const S& s, int32_t index) {
        const sCImageSensorConfig& m = s.Row(index);
        return m.binH || m.binV ? 3 : 0;
    }

    // ---- context switch: configurations 0 and 4 are each other's partner

    // From the current configuration to the requested one.
    static uint16_t IsContextSwitchRequired(S& s, const sCImageSensorConfig* requested, sCImageSensorConfig* out) {
        const int32_t from = s.mCurrentConfig, to = requested ? static_cast<int32_t>(requested->index) : -1;
        const bool pair = (from == 0 && to == 4) || (from == 4 && to == 0);
        if (out) *out = pair ? *requested : s.Row(from);
        return pair ? static_cast<uint16_t>(s.mCurrentConfig) : S::kNoContextSwitch;
    }

    // The partner configuration is past the table (no partner): a switch is
    // refused and the active configuration kept.
    static void ContextSwitch(S& s, int16_t index) {
        const uint16_t partner = s.ContextSwitchConfigGet(index);
        if (partner == S::kNoContextSwitch || partner >= s.Configs()) return;
        s.ConfigUpdate(static_cast<int16_t>(partner));
        const bool leaving = s.mContextActive;
        s.mContextActive = !s.mContextActive;
        if (leaving) {
            if (s.mMipiSaved != 0xFFFF) {
                s.mMipiCurrent = s.mMipiSaved;
                s.WriteByte(0x0305, 0);
                s.WriteWord(0x030C, 0);
            }
        } else if (s.Row(partner).pixelFormat == s.Row(index).pixelFormat) {
            s.mMipiSaved = 0xFFFF;
        } else {
            s.mMipiSaved = s.mMipiCurrent;
            s.mMipiCurrent = 0;
            s.WriteByte(0x0305, 0);
            s.WriteWord(0x030C, 0);
        }
        s.WriteByte(kContextSelect, s.mContextActive ? 1 : 0);
        s.mStreaming = true;
    }

    static uint32_t ChargePumpFreqConfigSet(S& s, uint16_t index) {
        if (index != 0) return 1;
        s.mChargePump = 0;
        return 0;
    }

    static uint32_t StreamingStart(S& s, uint32_t frameLength, uint32_t exposure, uint32_t gain, uint32_t exposure2,
                                   uint32_t gain2) {
        if (s.IsSifrOn(s.mCurrentConfig))
            s.ExposureWithTotalVUpdate(frameLength, s.mSifrLineOffset, exposure, exposure2);
        else s.ExposureWithTotalVUpdate(exposure, frameLength);
        s.mGainCode = s.mGainCode2 = S::kNoCode;
        s.AnalogGainUpdate(gain, gain2);
        s.WriteByte(kModeSelect, 1);
        s.mStreaming = true;
        return 0;
    }
};

}  // namespace imx514sifr
