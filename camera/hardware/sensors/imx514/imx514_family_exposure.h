// The per-frame updates the IMX514 and its sibling the IMX614 share, one
// piece for both: integration, digital gain, frame length and rate, the
// output size and start. A part gives how it reads a frame length
// (`FrameLines`, `CapLines`); the drivers befriend the template.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

namespace imx514exposure {

inline constexpr uint16_t kCoarseTime = 0x014D, kFrameLengthLines = 0x0155, kDigitalGain = 0x014A,
                          kDigitalGain2 = 0x0192;
inline constexpr uint16_t kOutputWidth = 0x0178, kOutputHeight = 0x017A, kStartColumn = 0x015C, kStartRow = 0x0164;
inline constexpr uint32_t kMaxDigitalGain = 0x0FFF;
enum : uint32_t { eCommitExposure = 1, eCommitFrameLength = 2, eCommitExposureAndLength = 4, eCommitDigitalGain = 5 };

template <class S>
struct tIMX514FamilyExposure {
    // Lines of the line length, at most `cap` (as a signed bound), at least 2, even.
    static uint32_t IntegrationLines(const S& s, uint32_t clocks, int32_t cap) {
        int64_t lines = s.mLineLength ? clocks / s.mLineLength : 0;
        if (lines > cap) lines = cap;
        if (lines < 2) lines = 2;
        return static_cast<uint32_t>(lines) & 0x3FFFE;
    }

    static uint32_t ExposureUpdate(S& s, uint32_t clocks) {
        const int32_t cap = static_cast<int32_t>(s.mFrameLength) - S::kIntegrationMargin;
        s.Queue(kCoarseTime, s.IntegrationLines(clocks, cap), 3);
        return s.Commit(eCommitExposure, true);
    }

    static uint32_t ExposureWithTotalVUpdate(S& s, uint32_t clocks, uint32_t frameLength) {
        frameLength = s.FrameLines(frameLength);
        const int32_t cap = static_cast<int32_t>(s.CapLines(frameLength)) - S::kIntegrationMargin;
        s.Queue(kCoarseTime, s.IntegrationLines(clocks, cap), 3);
        s.Queue(kFrameLengthLines, frameLength & 0x3FFFE, 3);
        const uint32_t err = s.Commit(eCommitExposureAndLength, true);
        if (err == 0) s.mFrameLength = frameLength;
        return err;
    }

    static uint32_t DigitalGainUpdate(S& s, uint32_t gain) {
        const uint32_t v = gain > kMaxDigitalGain ? kMaxDigitalGain : gain;
        s.Queue(kDigitalGain, v, 2);
        if (s.mSifrOn) s.Queue(kDigitalGain2, v, 2);
        return s.Commit(eCommitDigitalGain, true);
    }

    // The rate within the configuration's; the next triggered update carries
    // the new length.
    static uint32_t FrameRateSet(S& s, uint32_t fps256) {
        const sCImageSensorConfig& m = s.Row(s.mCurrentConfig);
        if (fps256 < m.minFrameRate) fps256 = m.minFrameRate;
        if (fps256 > m.maxFrameRate) fps256 = m.maxFrameRate;
        const uint64_t divisor = uint64_t{fps256} * s.mLineLength;
        if (divisor) s.mFrameLength = static_cast<uint32_t>(uint64_t{s.mPixelClock} * 256 / divisor);
        s.Queue(kFrameLengthLines, s.mFrameLength & 0x7FFFE, 3);
        return fps256;
    }

    static uint32_t TotalVSizeSet(S& s, uint32_t frameLength) {
        if (frameLength == s.mFrameLength) return 0;
        s.Queue(kFrameLengthLines, frameLength, 3);
        const uint32_t err = s.Commit(eCommitFrameLength, true);
        if (err == 0) s.mFrameLength = frameLength;
        return err;
    }

    static uint32_t OutputSizeSet(S& s, uint16_t width, uint16_t height) {
        s.WriteWord(kOutputWidth, width);
        s.WriteWord(kOutputHeight, static_cast<uint16_t>(height >> (s.IsSifrOnGet() ? 1 : 0)));
        return 0;
    }

    static uint32_t StartPositionSet(S& s, uint16_t x, uint16_t y) {
        s.WriteWord(kStartColumn, x);
        s.WriteWord(kStartRow, y);
        return 0;
    }
};

}  // namespace imx514exposure
