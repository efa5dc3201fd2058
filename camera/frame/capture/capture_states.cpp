// The capture filter's state handlers: power-up, reset with discovery,
// start, the stop sequence, frame end and the rising vertical sync, and
// the sensor-interface error and missed-arm reports. All run on the task.
#include "camera/frame/capture/capture_core.h"

#include <algorithm>
#include <atomic>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/timer/timer_manager.h"
#include "ziv/thread.h"

void CImageCaptureCore::ProcessPowerUp() {
    mSensor = nullptr;
    mDiscoveredSensor = nullptr;
    mFocus = nullptr;
    mStabiliser = nullptr;
    mLed = nullptr;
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
            if (mSif && mSifIndex != -1)
                mSif->InputSet(mSensor->InterfaceType(), reinterpret_cast<uintptr_t>(Connectivity()));
            memset(mModuleInfo, 0, sizeof mModuleInfo);
            mSensor->InfoGet(mModuleInfo);
            mSensor->AttachSema(mSig[sigRVSync], mSig[sigFrameDone], mSig[sigDmaDone]);
            LensModuleInfoSend(module);
        }
        Trace(316);
        ModulePartsDiscover();
    }
    if (!mInitialised) Initialization();
    DMAChainRelease();  // a chain held across the reset goes back to the front end
    mCaptureStartState = 0;
    // A boot under way keeps its mark: a second reset would start a second boot.
    if (!mBootTaskRunning) mSensorBootState = 0;
    mInitialExposureUs = -1;
    if (mSensor) {
        CaptureDataReset();
        uint32_t black[5], second[5];
        mSensor->ReadBlackLevel(black, second);
        mResetBlack = static_cast<int32_t>(black[0]);
        mResetBlackRead = true;
    }
    if (mLpdp) mLpdpErrorCount = mLpdp->ErrorCheck(static_cast<int>(mChannel));
    const uint32_t missed = mMissedArmCount.exchange(0);
    const bool any =
        mSifErrorCount || mMotionPktErrorCount || mLpdpErrorCount || missed || mProjErrorCount || mFlagThrottle;
    if (any && mDbgLevel >= kDbgLevelWarning)
        CLogger::Error("WRN: ", "CImageCaptureCoreProcess", __LINE__,
                       "Error counter not zero, sifErrorCount: %d, motionPktErrorCount: %d, lpdpErrorCount %d, "
                       "missedArmCount %d, projErrorCount %d, flagThrottle %d\n",
                       mSifErrorCount, mMotionPktErrorCount, mLpdpErrorCount, missed, mProjErrorCount, mFlagThrottle);
    mSifErrorCount = mMotionPktErrorCount = mLpdpErrorCount = mProjErrorCount = mFlagThrottle = 0;
    mZoomOption = 0;
}

// The module picks the lens calibration: its lens, actuator and integrator
// codes with the sensor's id.
void CImageCaptureCore::LensModuleInfoSend(const sCImageSensorModuleInfo& module) const {
    if (CLensService* lens = CLensService::instance; lens && mSensor)
        lens->SetSensorModuleInfo(mChannel, static_cast<uint32_t>(mSensor->IDGet()), module.lensId, module.actuatorId,
                                  module.config1);
}

void CImageCaptureCore::ProcessTearDown() {}

void CImageCaptureCore::ProcessStart() {
    mIsrFrameEnd = 0;
    mDroppedFrames = 0;
    mStartupCountdown = 3;
    mFrameCount.store(-1);
    mRVSyncProcessed = -1;
    mRVSyncFrameIndex = -1;
    mLastSyncGap = mLastFrameTicks = 0;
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
    // Without a sensor the machine takes the idle stop road, whose end
    // stops; a rig without one stops here. Nothing is prepared: no
    // preparation is left running for the stream start to wait on.
    if (!mSensor) {
        mCaptureStartState = 0;
        if (!mMachine.Created()) ProcessStopped();
        return;
    }
    InterruptsControl(false, mSifIndex);
    MetaBufferGet();
    PendingControlFlush();
    if (mStreamingMode != kStreamReplay && mStreamingMode != kStreamReplay2) CaptureDataStart(0, false);
    else mCaptureStartState = 2;  // a replay prepares no sensor: its start work is done
    ReplayStartDeferredGo();
}

// The first step of a stop (commands 9 and 222 set state 4 first): the
// watchdog gets twice its span, since the stop waits for a frame end.
void CImageCaptureCore::ProcessStopping() {
    if (mStreamPauseState == kPauseStandby) {
        CLogger::Print("sensor in pause state, restarting %llu\n", static_cast<unsigned long long>(NowUs()));
        StreamPauseMinimumWait("ProcessStopping");
        if (mSensor) mSensor->StreamingStart();
        UpdateCoolDownState();
    }
    mPauseStartUs = 0;
    mMinPause = kNoMinPause;
    mStreamPauseState = 0;
    // A stop ends any flash: nothing stays lit or armed.
    FlashEvent(CCaptureFlash::evReset);
    // Even with the watchdog off the stop must not wait for good.
    const uint32_t span = mFrameDoneSpan == kWatchdogOff ? kFrameDoneTimeoutFrames : mFrameDoneSpan;
    WatchdogArm(2 * span, "ProcessStopping");
}

void CImageCaptureCore::FocusParkHook(void* self) {
    auto* ic = static_cast<CImageCaptureCore*>(self);
    if (ic->FocusMovePark()) return;
    // Without the machine the move to 0 is one command, then the standby.
    CAutoFocusDevice* f = ic->FocusDeviceGet();
    if (ic->FocusMoveOwned() && f && f->StandbyStateGet() != 1) ic->FocusMove()->StartMoveToPosition(0, true);
    ic->FocusPark();
    if (ic->FocusMoveOwned()) ic->FocusMoveParked();
}

// The lens goes into standby. A delay the actuator names is waited out and
// the park looked at again; a park it neither confirms nor times is tried
// again after a pause. Either way at most kParkTries times: an actuator
// that never confirms is reported and the stop goes on.
bool CImageCaptureCore::FocusPark() {
    CAutoFocusDevice* focus = FocusDeviceGet();
    if (!focus || mLensControllerFocus) return true;  // the lens controller parks the actuator it drives
    for (uint32_t n = 0;; ++n) {
        if (focus->StandbyStateGet() == eStandbyOn) return true;
        if (n == kParkTries) break;
        uint32_t delayNs = 0;
        const bool done = focus->InfinityToStandby(&delayNs) != 0;
        if (done && delayNs == 0) return true;
        const uint32_t waitUs = delayNs ? delayNs / 1000 : kParkRetryPauseUs;
        ZIV_scheduler_pause(waitUs < kParkLongestWaitUs ? waitUs : kParkLongestWaitUs);
    }
    if (mDbgLevel >= kDbgLevelError)
        RUZ_ERR("CImageCaptureCoreProcess", "%s: focus park not confirmed after %u tries", Name(),
                static_cast<unsigned>(kParkTries));
    return false;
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
    ContextSwitchStop();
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
    MetaBufferRelease();
    SensorTemperatureRelease();  // the stream's read done, its semaphore back
    mProjector.Stop();           // dark, the proximity side told, its timer back
    mFrameState.store(kFrameStopped);
    StopAnswer();
}

// Mid-stream the machine completes the frame and prepares the next (a DMA
// frame at its DMA done); the stop completes here, at its frame end.
void CImageCaptureCore::ProcessFrameDone() {
    // Replayed frames run outside the machine (it runs none in these modes).
    mReplayFrameEnded = ReplayActive();
    // The profile's frame edges: the falling one while streaming, at its own time code.
    if (mStreamingStarted && CTimeProfiler::instance)
        CTimeProfiler::instance->Profiling("\tFVSYNC", static_cast<unsigned int>(mTFrameEnd));
    if (!mMachine.Created() || mFrameState.load() == kFrameStopRequested || mReplayFrameEnded) {
        OneFrameDone();
        ProcessFVSync();
    }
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

// The debug halt at each rising sync waits for a debugger the simulation
// does not have: it is said once per request and the stream goes on.
void CImageCaptureCore::DebugHaltRefuse() {
    if (!mDebugHalt || mDebugHaltLogged) return;
    mDebugHaltLogged = true;
    CLogger::Print("%s: debug halt at vertical sync refused, no debugger; streaming on\n", Name());
}

// The interface is off between a frame's end and the go that arms the next
// (SensorInterfaceUnArm): a frame that begins then (the go came late, the
// task busy with a flash's bus writes) raises no start, no unarmed mark,
// and is never delivered. The frame starts' latched time codes show it: a
// gap of 1.5 frames or more, a frame being the longest of the frame time,
// the frame lengths sent (a bracket's or a lens move's longer frame) and
// the last gap. Each frame lost counts as dropped; the arm is left alone
// (a missed arm's mark would drop the next frame too).
void CImageCaptureCore::CountFramesBegunUnarmed() {
    const uint64_t now = mTRVSync, before = mTRVSyncPrev, sent = SentFrameTicks();
    const uint64_t last = mLastSyncGap, lastSent = mLastFrameTicks;
    if (sent) mLastFrameTicks = sent;
    if (!before || now <= before) return;
    const uint64_t gap = now - before;
    mLastSyncGap = gap;
    const uint64_t period = std::max({mFrameTicks, sent, lastSent});
    if (!period || gap * 2 < period * 3 || (last && gap * 2 < last * 3)) return;
    const uint64_t lost = (gap + period / 2) / period - 1;
    if (!lost) return;
    const auto n = static_cast<uint32_t>(lost < 0xFFFF ? lost : 0xFFFF);
    mDroppedFrames += n;
    CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "ch %zu fc %d: %u frame(s) began unarmed, dropped",
                   static_cast<size_t>(mChannel), static_cast<int>(mFrameCount.load()), static_cast<unsigned>(n));
}

uint64_t CImageCaptureCore::SentFrameTicks() const {
    if (!mSensor) return 0;
    const uint64_t lines = mExposure.Current().frameLength, line = mSensor->TotalHSizeGet(),
                   clock = mSensor->MainClockGet();
    return clock ? lines * line * CConfigDrv::tick_per_sec / clock : 0;
}

void CImageCaptureCore::ProcessRVSync() {
    mRVSyncFrameIndex = mFrameCount.load();
    if (mStreamingStarted && mFrameState.load() != kFrameStopped) CountFramesBegunUnarmed();
    mFrameSyncTag = mSyncTag;
    const uint32_t state = mFrameState.load();
    if (state != kFrameStopped && mStreamingStarted) {
        const bool pausing = StreamPauseStep();
        if (mSensor) mSensor->MiscEventUpdate(0, static_cast<uint32_t>(mTRVSync));
        // A frame is coming: the watchdog waits a whole span from here (also
        // before an exposure is known, or the first frames would time out).
        if (!pausing) WatchdogArm(mFrameDoneSpan, "ProcessRVSync");
        mExposure.AEUpdateTrigger(true);
        FlashEvent(CCaptureFlash::evRisingSync);
        TofFrameStart();
    }
    if (CTimeProfiler::instance) CTimeProfiler::instance->Profiling("\tRVSYNC");
}

// The machine's rising-sync action runs it (a rig without one, the signal).
// A receiver error seen there is a link error while stream errors are
// handled (the debug-control word's low four bits).
void CImageCaptureCore::StartOfFrameWork() {
    constexpr uint32_t kErrorsHandled = 0x0F;
    ProcessAtSOF();
    RawDmaSectionFill();  // before the write-back of the host buffer
    UpdateHostMetaData();
    ComputeBLC();
    if (mMipi && mMipi->ErrorCheck() && (mDebugControl & kErrorsHandled)) MachinePost(CCaptureMachine::evLinkError);
}

void CImageCaptureCore::MachineStartHook(void* self) { static_cast<CImageCaptureCore*>(self)->ProcessStart(); }

void CImageCaptureCore::MachineRisingSyncHook(void* self) { static_cast<CImageCaptureCore*>(self)->StartOfFrameWork(); }

void CImageCaptureCore::MachineNewFrameHook(void* self) {
    auto* ic = static_cast<CImageCaptureCore*>(self);
    const bool replay = ic->mStreamingMode == kStreamReplay || ic->mStreamingMode == kStreamReplay2;
    const bool prepare = ic->mMachineFirstFrame || (ic->mStreamingStarted && !replay);
    ic->mMachineFirstFrame = false;
    ic->mMachineFrameUnprepared = !prepare;
    if (prepare) ic->NewFramePrepare();
}

// The on-the-fly goes send no frame request yet, so no receiver will
// acknowledge one: the go is taken as acknowledged at once, and its frame
// (the DMA-and-on-the-fly one too, armed without DMA) ends at its frame
// end. A frame not prepared is armed with nothing.
int CImageCaptureCore::MachineModeGoHook(void* self, int kind) {
    auto* ic = static_cast<CImageCaptureCore*>(self);
    const auto k = static_cast<uint32_t>(kind);
    if (k == kKindOtf || k == kKindDmaOtf) ic->MachinePost(CCaptureMachine::evAckReady);
    if (ic->mMachineFrameUnprepared) return 1;
    const uint32_t withoutDma = ic->FrameGo(k);
    return k == kKindDmaOtf ? 1 : static_cast<int>(withoutDma);
}

void CImageCaptureCore::MachineFrameDoneHook(void* self) {
    auto* ic = static_cast<CImageCaptureCore*>(self);
    if (!ic->mReplayFrameEnded) ic->OneFrameDone();  // a replayed frame ended at its own frame end
    ic->mReplayFrameEnded = false;
}

// A stop the filter ended at once (no frame came) has nothing to begin.
void CImageCaptureCore::MachineStoppingHook(void* self) {
    auto* ic = static_cast<CImageCaptureCore*>(self);
    if (ic->mFrameState.load() == kFrameStopRequested) ic->ProcessStopping();
}

// A stop the filter ended at its frame end (or its time-out) is done: the
// machine's end of it finds nothing left.
void CImageCaptureCore::MachineStoppedHook(void* self) {
    auto* ic = static_cast<CImageCaptureCore*>(self);
    if (ic->mFrameState.load() != kFrameStopped) ic->ProcessStopped();
}

// A stop whose frame end never came: the streaming stops at once (the
// time-out's own end of the frame may have stopped it: safe twice).
void CImageCaptureCore::MachineAbortHook(void* self) {
    auto* ic = static_cast<CImageCaptureCore*>(self);
    if (ic->mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s Aborting @%f\n", ic->Name(), static_cast<double>(ic->NowUs()) / 1e6);
    if (ic->mFrameState.load() != kFrameStopped) ic->StopStreaming();
}

// Answers whether the pause began at this sync: no frame follows it.
bool CImageCaptureCore::StreamPauseStep() {
    const uint32_t state = mStreamPauseState;
    if (state == 0 || state == kPauseStandby) return false;
    if (state < 3) {
        mStreamPauseState = state + 1;
        if (mLogControl & kLogStreamPause)
            CLogger::Print("%s stream pause state %d @ %llu\n", Name(), static_cast<int>(state + 1),
                           static_cast<unsigned long long>(mTRVSyncUs));
        return false;
    }
    StreamPauseBegin();
    return true;
}

// The sensor stops at this sync: it must stay stopped until the frame in
// readout would have ended (two frames when the sync came late), so the
// resume does not cut into it.
void CImageCaptureCore::StreamPauseBegin() {
    WatchdogStop("ProcessRVSync");
    if (mSensor) mSensor->Standby(true);
    mStreamPauseState = kPauseStandby;
    const uint64_t now = NowUs();
    mPauseStartUs = now;
    const int64_t elapsed = now > mTRVSyncUs ? static_cast<int64_t>(now - mTRVSyncUs) : 0;
    const int64_t frame = mFrameTimeUs;
    int64_t least = -1;
    if (elapsed < 10000) {
        least = (frame - elapsed + 1000) / 100;
    } else if (elapsed >= frame - 1000) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCoreProcess", "a big delay(%d us) occured in stream pause!\n",
                    static_cast<int>(elapsed));
    } else {
        least = (2 * frame - elapsed + 1000) / 100;
    }
    // A frame shorter than the time already gone needs no more wait; the
    // 16-bit count holds at most 0xFFFE, 0xFFFF being none.
    if (least >= 0) mMinPause = static_cast<uint16_t>(least < kNoMinPause ? least : kNoMinPause - 1);
    if (mLogControl & kLogStreamPause)
        CLogger::Print("%s stream stopping @ %llu fl %d\n", Name(), static_cast<unsigned long long>(now),
                       static_cast<int>(mFrameTimeUs));
}

void CImageCaptureCore::StreamPauseMinimumWait(const char* caller) {
    if (!mPauseStartUs || mMinPause == kNoMinPause) return;
    const uint64_t until = mPauseStartUs + uint64_t{mMinPause} * 100, now = NowUs();
    if (now < until) {
        const auto start = static_cast<unsigned long long>(mPauseStartUs);
        const auto at = static_cast<unsigned long long>(now);
        const int least = static_cast<int>(mMinPause) * 100;
        if (caller)
            CLogger::Print("%s %s: stream pause too short @ %llu - %llu, min %d uS\n", Name(), caller, start, at,
                           least);
        else CLogger::Print("%s stream pause too short @ %llu - %llu, min %d uS\n", Name(), start, at, least);
        ISP_delay(nullptr, static_cast<uint32_t>((until + 900 - now) / 1000));
    }
    mMinPause = kNoMinPause;
}

void CImageCaptureCore::UpdateCoolDownState() {
    if (!mPauseStartUs) return;
    const uint64_t elapsed = NowUs() - mPauseStartUs;
    const uint32_t bin = elapsed <= 100000 ? 0 : elapsed > 400000 ? 3 : elapsed > 250000 ? 2 : 1;
    if (mPauseHistogram[bin] != 0xFFFF) ++mPauseHistogram[bin];
}

// The host asks for its interface errors through property 0x5A0.
void CImageCaptureCore::ProcessSifError() {
    ++mSifErrorCount;
    if (PropertyAccess(0x5A0, 0, false) != 0 && CRPCClient::instance) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("ch %zu: Reporting Error %#x to Driver!\n", static_cast<size_t>(mChannel),
                           mSifErrorStatus.load());
        CRPCClient::instance->ErrorNotification(0, mSifErrorStatus.load(), static_cast<uint32_t>(mChannel));
    }
    if (mDbgLevel >= kDbgLevelError)
        RUZ_ERR("CImageCaptureCoreProcess", "ch %zu: SIF errors: Irq=%#x, fc(%d), config(%d)!",
                static_cast<size_t>(mChannel), mSifErrorStatus.load(), mFrameCount.load(), mConfigIndex);
    // Every 128th error has the receiver's state looked at.
    if ((mSifErrorCount % kSifErrorReportEvery) == 0) ruzPooledSemaphoreSignal(mSig[sigMipiError]);
}

void CImageCaptureCore::ProcessSifArm() {
    if (mTSifGo == 0 || mTSifGo < mTRVSync) {
        mMissedArmCount.store(0);
        return;
    }
    if (mDbgLevel >= kDbgLevelError) {
        RUZ_ERR("CImageCaptureCoreProcess", "%s: SIF not armed (fc %d, total %d,config=%d)", Name(), mFrameCount.load(),
                mMissedArmCount.load(), mConfigIndex);
        const uint64_t go = mTSifGo, sync = mTRVSync;
        const auto us = [](uint64_t t) { return static_cast<int64_t>(CConfigDrv::ClockToMicroSecondConvertHz(t)); };
        RUZ_ERR("CImageCaptureCoreProcess", "%s: RVsync@%lld, GO@%lld, diff(%duS) TS: %f", Name(),
                static_cast<long long>(sync), static_cast<long long>(go), static_cast<int>(us(go) - us(sync)),
                static_cast<double>(NowUs()) / 1e6);
    }
}
