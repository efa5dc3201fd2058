// The capture filter's state handlers: power-up, reset with discovery,
// start, the stop sequence, frame end and the rising vertical sync, and
// the sensor-interface error and missed-arm reports. All run on the task.
#include "camera/capture/capture_core.h"

#include <atomic>

#include "camera/device/block_drivers.h"
#include "camera/device/camera_link.h"
#include "camera/device/config_drv.h"
#include "camera/device/connectivity_table.h"
#include "camera/device/smbus_controller.h"
#include "camera/sensors/image_sensor_dummy.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

void CImageCaptureCore::ProcessPowerUp() {
    mSensor = nullptr;
    mDiscoveredSensor = nullptr;
    mFocus = nullptr;
    StrobeRelease();
    mStrobe = nullptr;
    char n[kObjectNameBytes];
    if (!mDummy) mDummy = new CImageSensorDummy(NameAppend(n, "DummySensor"), this);
    mRVSyncProcessed = -1;
    mStartupCountdown = 3;
    mFrameCount.store(-1);
}

void CImageCaptureCore::ProcessReset() {
    Trace(314);
    if (!mDiscovered && mSmb && mSmb->SmbHwOK()) {
        if (mSensor) {
            sCImageSensorModuleInfo module{};
            mSensor->ModuleInfoGet(&module);
            Trace(315);
            mDiscovered = true;
            if (mSif && mSifIndex != -1) mSif->InputSet(mSensor->InterfaceType(), reinterpret_cast<uintptr_t>(Connectivity()));
            memset(mModuleInfo, 0, sizeof mModuleInfo);
            mSensor->InfoGet(mModuleInfo);
            mSensor->AttachSema(mSig[sigRVSync], mSig[sigFrameDone], mSig[sigDmaDone]);
        }
        Trace(316);
        if (!mStrobe) {
            static std::atomic<uint64_t> strobeIndex[6];
            std::atomic<uint64_t>& at = strobeIndex[mChannel < 6 ? mChannel : 5];
            char n[kObjectNameBytes];
            at.store(StrobeDiscover(at.load(), NameAppend(n, "Strobe")));
            Trace(318);
        }
    }
    if (!mInitialised) Initialization();
    mCaptureStartState = 0;
    mSensorBootState = 0;
    mInitialExposureUs = -1;
    if (mSensor) CaptureDataReset();
    if (mLpdp) mLpdpErrorCount = mLpdp->ErrorCheck(static_cast<int>(mChannel));
    const uint32_t missed = mMissedArmCount.exchange(0);
    const bool any = mSifErrorCount || mMotionPktErrorCount || mLpdpErrorCount || missed || mProjErrorCount ||
                     mFlagThrottle;
    if (any && mDbgLevel >= kDbgLevelWarning)
        CLogger::Error("WRN: ", "CImageCaptureCoreProcess", __LINE__,
                       "Error counter not zero, sifErrorCount: %d, motionPktErrorCount: %d, lpdpErrorCount %d, "
                       "missedArmCount %d, projErrorCount %d, flagThrottle %d\n",
                       mSifErrorCount, mMotionPktErrorCount, mLpdpErrorCount, missed, mProjErrorCount, mFlagThrottle);
    mSifErrorCount = mMotionPktErrorCount = mLpdpErrorCount = mProjErrorCount = mFlagThrottle = 0;
}

void CImageCaptureCore::ProcessTearDown() {}

void CImageCaptureCore::ProcessStart() {
    mIsrFrameEnd = 0;
    mDroppedFrames = 0;
    mStartupCountdown = 3;
    mFrameCount.store(-1);
    mRVSyncProcessed = -1;
    mRVSyncFrameIndex = -1;
    mFrameTicks = 0;
    mTRVSync = 0;
    mFrameState.store(kFrameStarted);
    mFrameSyncTag = 0;
    mFrameDoneHandled = 0;
    mArmedPreviously = 0;  // the last stream's final go armed no frame of this one
    mArmValid = 1;
    // The last stream's falling sync is no frame end of this one: a source
    // done of it still queued must not end a frame here.
    mFvsyncSeen = 0;
    if (mSif && mSifIndex != -1) mSif->AttachFEP(mChannel);
    InterruptsRegister();
    InterruptsControl(false, -1);
    if (!mSensor) {
        ProcessStopped();
        return;
    }
    InterruptsControl(false, mSifIndex);
    MetaBufferGet();
    PendingControlFlush();
    if (mStreamingMode != kStreamReplay && mStreamingMode != kStreamReplay2) CaptureDataStart(0, false);
}

// The first step of a stop (commands 9 and 222 set state 4 first): the
// watchdog gets twice its span, since the stop waits for a frame end.
void CImageCaptureCore::ProcessStopping() {
    if (mStreamPauseState == 4 && mSensor) {
        CLogger::Print("sensor in pause state, restarting %llu\n", static_cast<unsigned long long>(NowUs()));
        mSensor->StreamingStart();
    }
    mStreamPauseState = 0;
    if (mFrameRateQ8) WatchdogArm(2 * mFrameDoneSpan, "ProcessStopping");
}

void CImageCaptureCore::ProcessStoppedOTF() {
    if (mDbgLevel >= kDbgLevelWarning && mAeQueues[0].UpdateQueueSize())
        CLogger::Error("WRN: ", "CImageCaptureCoreProcess", __LINE__, "%s: #%d pending AE Updates at stop", Name(),
                       mAeQueues[0].UpdateQueueSize());
    if (mSif && mSifIndex != -1 && mOutDma) mOutDma->Enable(false);
    StopStreaming();
}

// Safe to run twice in a row.
void CImageCaptureCore::StopStreaming() {
    BuffersRelease();
    if (mSif && mSifIndex != -1) mSif->Enable(false, true);
}

void CImageCaptureCore::ProcessStopped() {
    if (mSensor && mStreamingMode != kStreamReplay && mStreamingMode != kStreamReplay2) CaptureDataStop(false);
    PendingControlFlush();
    if (mSensor) InterruptsControl(true, mSifIndex);
    InterruptsControl(true, -1);
    InterruptsUnregister();
    if (mSif && mSifIndex != -1) mSif->DettachFEP();
    mStreamPauseState = 0;
    mTRVSync = 0;
    mFrameDoneHandled = 0;
    mFvsyncSeen = 0;
    MetaBuffersRelease();
    SensorTemperatureRelease();  // the stream's read done, its semaphore back
    mFrameState.store(kFrameStopped);
    CmdAcknowledge();
}

void CImageCaptureCore::ProcessFrameDone() {
    OneFrameDone();
    ProcessFVSync();
    if (mFrameState.load() == kFrameStopRequested) {
        ProcessStoppedOTF();
        ProcessStopped();
    } else {
        mFrameState.store(kFrameDone);
    }
    if (mSensor) mSensor->EventLog(1, mTFrameEnd, static_cast<uint32_t>(mFrameCount.load()), 0, 0);
}

void CImageCaptureCore::ProcessFVSync() {
    if (mStreamingStarted && mStreamingMode != kStreamReplay && mStreamingMode != kStreamReplay2)
        NewFrameProcessing(mStreamingMode);
}

void CImageCaptureCore::ProcessRVSync() {
    mRVSyncFrameIndex = mFrameCount.load();
    mFrameSyncTag = mSyncTag;
    const uint32_t state = mFrameState.load();
    if (state != kFrameStopped && mStreamingStarted) {
        if (mSensor) mSensor->MiscEventUpdate(0, static_cast<uint32_t>(mTRVSync));
        // A frame is coming: the watchdog waits a whole span from here (also
        // before an exposure is known, or the first frames would time out).
        if (mFrameRateQ8) WatchdogArm(mFrameDoneSpan, "ProcessRVSync");
        mExposure.AEUpdateTrigger(true);
    }
    ProcessAtSOF();
    UpdateHostMetaData();
    ComputeBLC();
    if (mMipi) mMipi->ErrorCheck();
}

void CImageCaptureCore::ProcessSifError() {
    ++mSifErrorCount;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "CImageCaptureCoreProcess", __LINE__, "ch %zu: SIF errors: Irq=%#x, fc(%d), config(%d)!",
                       static_cast<size_t>(mChannel), mSifErrorStatus.load(), mFrameCount.load(), mConfigIndex);
    // Every 128th error has the receiver's state looked at.
    if ((mSifErrorCount % kSifErrorReportEvery) == 0) ruzPooledSemaphoreSignal(mSig[sigMipiError]);
}

void CImageCaptureCore::ProcessSifArm() {
    if (mTSifGo == 0 || mTSifGo < mTRVSync) {
        mMissedArmCount.store(0);
        return;
    }
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "CImageCaptureCoreProcess", __LINE__, "%s: SIF not armed (fc %d, total %d,config=%d)",
                       Name(), mFrameCount.load(), mMissedArmCount.load(), mConfigIndex);
}
