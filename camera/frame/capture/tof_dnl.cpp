// The sensor's DNL self-test runs no sequence of the host's: the sensor
// sends its own test frames, numbered from 0xCC00 by configuration. The
// frame-sync timer moves the sensor to the configuration of the current
// index and takes the index the sensor answers it has in use; each frame
// done records the frame of that index and counts the sensor's completed
// steps.
#include <string.h>

#include "camera/frame/capture/tof_sequence.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/strobe_driver.h"

using namespace tof_layout;
using camera_bytes::get16;
using camera_bytes::put16;
using camera_bytes::put32;

namespace {

// The sensor's self-test operations.
constexpr unsigned long long kDnlFrameImage = 5, kDnlSelect = 6, kDnlStepDone = 10;
// The laser driver's kind on the self-test's module; the record's
// configuration kind for a self-test frame.
constexpr uint32_t kSelfTestLaser = 12;
constexpr uint16_t kDnlConfigKind = 6;

}  // namespace

// The sensor answers the index whose frames it sends (mode 14's is the
// fifth): that one is recorded, else none of the part's frames would be.
void CTofFrameSequencer::TakeDnlIndex(unsigned long long inUse) {
    if (inUse < kDnlFrames) mDnlIndex = static_cast<unsigned>(inUse);
    else Warn("DNL frame index %llu refused (0-%u)\n", inUse, kDnlFrames - 1);
}

void CTofFrameSequencer::DnlSelect() {
    CTOFSensor* s = mHost.TofDevice();
    if (s != nullptr && !mDnlApplied) TakeDnlIndex(s->SpecialFn(kDnlSelect, mDnlIndex, 0, 0));
}

// At the timer's expiry: the configuration asked again until a step of it
// is done, and the timer again 200 ms after its last expiry.
void CTofFrameSequencer::DnlTimerStep() {
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr) return;
    DnlSelect();
    const double since = mHost.TofNsSince(mHost.TofTimerExpiry());
    const double period = static_cast<double>(kDnlTimerNs) - since;
    mHost.TofTimerStart(period > 0.0 ? static_cast<uint32_t>(period) : 0);
}

// A frame done while the self-test runs: the frame of the current index
// into the frame record (only that one: another is a frame of an earlier
// configuration still on its way), then the step count.
uint32_t CTofFrameSequencer::DnlFrameDone(const sFrameInput& in) {
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr || !IsDnlActive()) return 0;
    CStrobeDriver* laser = mHost.TofLaser();
    const uint32_t number = in.sideband ? get16(in.sideband + kSideFrameAt) : 0;
    if (laser != nullptr && laser->GetLEDType() == kSelfTestLaser && in.record != nullptr && in.sideband != nullptr &&
        number == kDnlFrameBase + mDnlIndex) {
        const auto* image = reinterpret_cast<const uint8_t*>(s->SpecialFn(kDnlFrameImage, mDnlIndex, 0, 0));
        memset(in.record, 0, kRecordBytes);
        WriteFrameRecord(in.record, image, mDnlIndex, 0);
        put16(in.record + kRecordImageAt, kDnlConfigKind);
        Print("DNL BIST FrameId=%d, frame rate=%d\n", static_cast<int>(number), static_cast<int>(mRateInEffect / 256));
        mHost.TofFrameTimeoutRestart("TofFrameSeqOnFrameDone");
    }
    if (s->SpecialFn(kDnlStepDone, 0, 0, 0) != 0) {
        if (++mDnlSteps >= kDnlStepsPerIndex) {
            mDnlSteps = 0;
            mDnlApplied = false;
            mDnlIndex = (mDnlIndex + 1) % kDnlIndexes;
            DnlSelect();  // off the internal sync no timer asks it
        } else {
            mDnlApplied = true;
        }
    }
    return 0;
}
