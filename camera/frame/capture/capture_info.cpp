// The filter's diagnostics: its state, its host metadata sections and the
// devices attached, then the interface's DMAs.
#include "camera/frame/capture/capture_core.h"

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/hardware/frontend/mipi_csi2.h"
#include "framework/log/logger.h"

namespace {

// A null object gives an empty name, so the %s of a print never receives a null pointer.
const char* NameOf(const CObject* o) { return o ? o->Name() : ""; }

}  // namespace

// The base class prints first, then the counters, the state machines, the host metadata sections
// and last the devices. The prints only read the filter's fields; the DMAs' own details come from
// DMAInfo.
void CImageCaptureCore::Info() const {
    CICBase::Info();
    CLogger::Print("  Channel = %d SIF %d frameSkippingInterval %d\n", static_cast<int>(mChannel),
                   static_cast<int>(mSifIndex), static_cast<int>(mFrameSkipInterval));
    // The two queues are shown side by side, not summed: 2 and 1 waiting print as 2+1.
    CLogger::Print("  Pending Updates = AE %d+%d\n", static_cast<int>(mAeQueues[0].UpdateQueueSize()),
                   static_cast<int>(mAeQueues[1].UpdateQueueSize()));
    // A 0 here means either no delayed entries or no focus move object at all.
    CLogger::Print("  Delayed Updates = AF %d\n", mFocusMove ? static_cast<int>(mFocusMove->EntriesDelayed()) : 0);
    mMachine.Info();
    mSide.Info();
    mProjector.Info();
    CLogger::Print("  missedArmCount = %d\n", static_cast<int>(mMissedArmCount.load()));
    CLogger::Print("  Current configuration index = %d \n", static_cast<int>(mConfigIndex));
    CLogger::Print("  Output frames = %d, droppedFrames = %d\n", static_cast<int>(mFramesSent),
                   static_cast<int>(mDroppedFrames));
    // This is a reference to the exposure path's current record, not a copy; the counter printed
    // from it is its frame number.
    const sICFrameAE& ae = mExposure.Current();
    CLogger::Print("  lastAEUpdateRequest = 0x%x, lastAEUpdateCounter= %d\n", static_cast<unsigned>(ae.updateFlags),
                   static_cast<int>(ae.frameNumber));
    CLogger::Print("  Config = w(%d), h(%d),  mode(%d)\n", static_cast<int>(mInputWidth),
                   static_cast<int>(mInputHeight), static_cast<int>(mStreamingMode));
    // lscPending turns 1 when a shading result is held, or when an empty answer sends the held one
    // out again; InputBuffersRelease clears it.
    CLogger::Print("  lscCounter %d, lscPending %d\n", 0, mLscPending ? 1 : 0);
    // hrOn belongs to the current frame record and reads 0 when there is none.
    CLogger::Print("  currSettingHRLTM %p, HRon %d\n", static_cast<const void*>(mHRLTM),
                   mCurrentMeta ? static_cast<int>(mCurrentMeta->hrOn) : 0);
    CLogger::Print("  Capture request = state %d, countdown %u, served %u\n", static_cast<int>(mCaptureRequestState),
                   static_cast<unsigned>(mCaptureRequestCountdown), static_cast<unsigned>(mCaptureRequestsServed));
    CLogger::Print("  Registration = mode %u, scheme %u, frames sent %u\n", static_cast<unsigned>(mRegistrationMode[0]),
                   static_cast<unsigned>(mRegistrationMode[1]), static_cast<unsigned>(mRegistrationFramesSent));
    // Each notice raises just one of the three counts. Ids 5, 6 and then 0 taken while streaming
    // print taken 2, refused 0, resets 1, calibration id 0.
    CLogger::Print("  GMS notices = taken %u, refused %u, resets %u, calibration id %u\n", mGmsNotices, mGmsRefused,
                   mGmsResets, static_cast<unsigned>(mGmsCorrection.cid));
    // Disabled sections print nothing. Without the motion section's line, MotionSampleTake drops
    // its samples.
    for (uint32_t n = 0; n < hostmeta::kSections; ++n)
        if (mSections[n].enable) CLogger::Print("  Meta data section %d enabled.\n", static_cast<int>(n));
    // From here on a device prints only when its pointer is set.
    if (mSmb) CLogger::Print("  I2C = %p [%s]\n", static_cast<const void*>(mSmb), NameOf(mSmb));
    if (mLpdp) CLogger::Print("  LPDP = %p [%s]\n", static_cast<const void*>(mLpdp), NameOf(mLpdp));
    if (mMipi) CLogger::Print("  MIPI driver = %p [%s]\n", static_cast<const void*>(mMipi), NameOf(mMipi));
    if (mSif) CLogger::Print("  Sensor controller = %p [%s]\n", static_cast<const void*>(mSif), NameOf(mSif));
    if (mOutDma) CLogger::Print("  DMA out = %p [%s]\n", static_cast<const void*>(mOutDma), NameOf(mOutDma));
    if (mSensor) {
        CLogger::Print("  Image sensor = %p [%zu] [%s]\n", static_cast<const void*>(mSensor),
                       static_cast<size_t>(mSensor->IDGet()), NameOf(mSensor));
        mSensor->EventDump(false);
        mSensor->EventDump(true);
    }
    if (mFocus)
        CLogger::Print("  Auto Focus = %p [%zu] [%s]\n", static_cast<const void*>(mFocus),
                       static_cast<size_t>(mFocus->IDGet()), NameOf(mFocus));
    // Channels above 5 print no strobe even with one attached, so a missing line does not prove
    // there is none.
    if (mStrobe && mChannel <= 5)
        CLogger::Print("  Strobe = %p [%zu] [%s]\n", static_cast<const void*>(mStrobe),
                       static_cast<size_t>(mStrobe->IDGet()), NameOf(mStrobe));
}

void CImageCaptureCore::DMAInfo(unsigned long) const {
    // Without the sensor interface neither DMA is printed, even if its pointer is set.
    if (!mSif) return;
    if (mSifDmaIn) mSifDmaIn->Info();
    if (mOutDma) mOutDma->Info();
}
