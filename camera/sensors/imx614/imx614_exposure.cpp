// The IMX614's per-frame updates: integration, digital gain, frame length
// and rate, output size and start, and its information record.
#include <string.h>

#include "camera/sensors/imx614/image_sensor_imx614.h"
#include "camera/sensors/imx614/imx614_regs.h"

using namespace imx614reg;

namespace {

constexpr uint16_t kCoarseTime = 0x014D, kFrameLengthLines = 0x0155, kDigitalGain = 0x014A, kDigitalGain2 = 0x0192;
constexpr uint16_t kOutputWidth = 0x0178, kOutputHeight = 0x017A, kStartColumn = 0x015C, kStartRow = 0x0164;
constexpr uint32_t kMaxDigitalGain = 0x0FFF;
enum : uint32_t { eCommitExposure = 1, eCommitFrameLength = 2, eCommitExposureAndLength = 4, eCommitDigitalGain = 5 };

}  // namespace

// Lines of the line length, at most `cap` (as a signed bound), at least 2, even.
uint32_t CImageSensorIMX614::IntegrationLines(uint32_t clocks, int32_t cap) const {
    int64_t lines = mLineLength ? clocks / mLineLength : 0;
    if (lines > cap) lines = cap;
    if (lines < 2) lines = 2;
    return static_cast<uint32_t>(lines) & 0x3FFFE;
}

uint32_t CImageSensorIMX614::ExposureUpdate(uint32_t clocks) {
    Queue(kCoarseTime, IntegrationLines(clocks, static_cast<int32_t>(mFrameLength) - kIntegrationMargin), 3);
    return Commit(eCommitExposure, true);
}

// The frame-length register holds 18 bits, even: a longer frame is the
// longest one rather than a count wrapped into a short frame, and the
// integration stays inside it.
uint32_t CImageSensorIMX614::ClampFrameLength(uint32_t frameLength) {
    return frameLength > kMaxFrameLines ? kMaxFrameLines : frameLength;
}

uint32_t CImageSensorIMX614::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    frameLength = ClampFrameLength(frameLength);
    Queue(kCoarseTime, IntegrationLines(clocks, static_cast<int32_t>(frameLength) - kIntegrationMargin), 3);
    Queue(kFrameLengthLines, frameLength & 0x3FFFE, 3);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) mFrameLength = frameLength;
    return err;
}

uint32_t CImageSensorIMX614::DigitalGainUpdate(uint32_t gain) {
    const uint32_t v = gain > kMaxDigitalGain ? kMaxDigitalGain : gain;
    Queue(kDigitalGain, v, 2);
    if (mSifrOn) Queue(kDigitalGain2, v, 2);
    return Commit(eCommitDigitalGain, true);
}

// The rate within the configuration's; the next triggered update carries
// the new length.
uint32_t CImageSensorIMX614::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig& m = Row(mCurrentConfig);
    if (fps256 < m.minFrameRate) fps256 = m.minFrameRate;
    if (fps256 > m.maxFrameRate) fps256 = m.maxFrameRate;
    const uint64_t divisor = uint64_t{fps256} * mLineLength;
    if (divisor) mFrameLength = static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / divisor);
    Queue(kFrameLengthLines, mFrameLength & 0x7FFFE, 3);
    return fps256;
}

uint32_t CImageSensorIMX614::TotalVSizeSet(uint32_t frameLength) {
    if (frameLength == mFrameLength) return 0;
    Queue(kFrameLengthLines, frameLength, 3);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) mFrameLength = frameLength;
    return err;
}

uint32_t CImageSensorIMX614::OutputSizeSet(uint16_t width, uint16_t height) {
    WriteWord(kOutputWidth, width);
    WriteWord(kOutputHeight, static_cast<uint16_t>(height >> (IsSifrOnGet() ? 1 : 0)));
    return 0;
}

uint32_t CImageSensorIMX614::StartPositionSet(uint16_t x, uint16_t y) {
    WriteWord(kStartColumn, x);
    WriteWord(kStartRow, y);
    return 0;
}

// The base's six words, the module record, two halves and a word.
uint32_t CImageSensorIMX614::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    const uint32_t head[4] = {kAddress, 400000, 9, 2};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    memset(p + 18, 0, 2);
    const uint32_t frame = 1000000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail[2] = {0x0178, 0x0100};
    const uint32_t zero = 0;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), tail, sizeof tail);
    memcpy(p + 28 + sizeof(sCImageSensorModuleInfo), &zero, 4);
    return 0;
}
