// The IMX405 family's integration and frame length, each readout's own.
#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"

using namespace imx405map;

namespace {

// Converts integration times given in pixel clocks into line counts and sends them, alone or with
// a new frame length. The setters queue their registers and then call Commit once, so values that
// belong together go out together. IntegrationLines ties them to mLineLength and the frame length,
// so both must match the active mode. The methods that change the frame length update mFrameLength
// after a successful commit, so a failed change can be tried again.
enum : uint32_t { eCommitExposure = 1, eCommitFrameLength = 2, eCommitExposureAndLength = 4 };

}  // namespace

// Takes off the fixed fine part, divides by the line length and clamps. With a fine part of 1000
// and a line length of 4224, 47464 clocks give 11 lines, sent as 10 because the mask keeps even
// values. The lower bound is applied last, so a very short frame still yields 2 lines.
uint32_t CImageSensorIMX405Family::IntegrationLines(uint32_t clocks, uint32_t frameLength) const {
    const uint32_t fine = FineIntegrationGet();
    uint32_t lines = clocks > fine && mLineLength ? (clocks - fine) / mLineLength : 0;
    const uint32_t limit = frameLength > kIntegrationMargin ? frameLength - kIntegrationMargin : 0;
    if (lines > limit) lines = limit;
    if (lines < 2) lines = 2;
    return lines & 0x7FFFE;
}

uint32_t CImageSensorIMX405Family::ExposureUpdate(uint32_t clocks) {
    Queue(kCoarseTime, IntegrationLines(clocks, mFrameLength), 3);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorIMX405Family::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    // The limit comes from the frame length being set, not the one in force, since both take
    // effect with the same commit.
    Queue(kCoarseTime, IntegrationLines(clocks, frameLength), 3);
    Queue(kFrameLengthLines, frameLength & 0x7FFFE, 3);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) mFrameLength = frameLength;
    return err;
}

uint32_t CImageSensorIMX405Family::ExposureUpdate(uint32_t clocks, uint32_t clocks2) {
    // The two readouts share the frame, so each may use half: 6384 lines leave 3192, less the
    // margin. A zero `clocks2` leaves the second readout's time as it was.
    Queue(kCoarseTime, IntegrationLines(clocks, mFrameLength / 2), 3);
    if (clocks2) Queue(kCoarseTime2, IntegrationLines(clocks2, mFrameLength / 2), 3);
    return Commit(eCommitExposure, true);
}

// Computes what a request would come to without writing anything: whole multiples of four lines,
// at least four, so 11 lines become 8. The frame length's limit is not applied here.
uint32_t CImageSensorIMX405Family::SensorShutterValueQuery(uint32_t clocks) const {
    const uint32_t fine = FineIntegrationGet();
    uint32_t n = clocks > fine && mLineLength ? (clocks - fine) / mLineLength : 0;
    n = n / 4 * 4;
    if (n == 0) n = 4;
    return fine + n * mLineLength;
}

uint32_t CImageSensorIMX405Family::TotalVSizeSet(uint32_t frameLength, uint32_t lineOffset) {
    bool queued = false;
    if ((frameLength & 0x7FFFE) != mFrameLength) {
        Queue(kFrameLengthLines, frameLength & 0x7FFFE, 3);
        queued = true;
    }
    // A zero offset is not sent but is still remembered below, so the previous offset, given again
    // later, counts as a change.
    if (lineOffset && lineOffset != mSifrLineOffset) {
        Queue(kSifrOffset, lineOffset & 0xFFFFFF, 3);
        queued = true;
    }
    if (queued) {
        const uint32_t err = Commit(eCommitFrameLength, true);
        if (err) return err;
    }
    mSifrLineOffset = lineOffset;
    mFrameLength = frameLength;
    return 0;
}

// 8.8 in units of 1/32, at most 0x7FF.
uint32_t CImageSensorIMX405Family::TotalVSizeSet(uint32_t frameLength) {
    if (frameLength == mFrameLength) return 0;
    Queue(kFrameLengthLines, frameLength, 3);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) mFrameLength = frameLength;
    return err;
}
