// The capture task's signals: the base dispatcher in its fixed order, the
// frame end (OneFrameDone) and the next frame's preparation
// (NewFrameProcessing), the frame-done watchdog and the error reports.
#include "camera/frame/capture/capture_core.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {
constexpr uint32_t kMsPerFrameQ8 = 256000;  // ms per frame x rate (1/256 fps)
constexpr unsigned long kTimeoutOutput = 3, kOutAE = 14, kOutAF = 15;
constexpr uint32_t kTimeoutEntries = 10;
constexpr uint64_t kCodeEmptyFrame = 7;
constexpr uint16_t kUnityGain8 = 256;  // 8.8
constexpr uint16_t kNoSensorHdrRatio = 2048;
constexpr size_t kTimeoutRecordBytes = 0xA0;
constexpr uint32_t kNotifyFrameDoneTimeout = 0;  // the record's kind word
constexpr unsigned long long kSensorStatusDump = 0xEAA0A;
// The debug-control word: the low four bits report MIPI errors to the
// receiver, the high four of its byte release every frame's buffers.
constexpr uint32_t kDebugMipiReport = 0x0F, kDebugFrameRelease = 0xF0;
}  // namespace

int CImageCaptureCore::SignalProcessor(volatile unsigned long* sem) {
    if (!sem) return -1;
    auto is = [this, sem](eICSignal s) { return mSig[s] == sem; };
    if (is(sigFrameDone)) {
        if (CheckBusySource() || mFrameDoneHandled) {
            mFrameDoneHandled = 0;
            return 0;
        }
        sStopAnswerHold hold(*this);  // a stop ended here is answered after the machine's frame end
        ProcessFrameDone();
        mFrameDoneHandled = 1;
        ContextSwitchFrameEnd();
        MachinePost(CCaptureMachine::evFrameEnd);
    } else if (is(sigSifGo2)) {
    } else if (is(sigDmaChainOverflow)) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCore", "ch %zu fc %d DmaChain Overflow 0x%x", static_cast<size_t>(mChannel),
                    mFrameCount.load(), mDmaChainOverflowStatus.load());
    } else if (is(sigDmaDone)) {
        if (mLeftoverRaw && mMissedArmCount.load() == 0 && mArmValid) {
            if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "Missed arm leftover raw buffer %p",
                               static_cast<void*>(mLeftoverRaw));
            mLeftoverRaw->Release(false, false);
            mLeftoverRaw = nullptr;
        }
        if (mSensor) mSensor->EventLog(2, mTDmaDone, static_cast<uint32_t>(mFrameCount.load()), 0, 0);
        MachinePost(CCaptureMachine::evDmaDone);
        if (mFrameEndFromDma) {
            mTFrameEndPrev = mTFrameEnd;
            mTFrameEnd = IspTimeCodeGet();
            mExposure.FrameEndSeen(mTFrameEnd);
            ruzPooledSemaphoreSignal(mSig[sigFrameDone]);
        }
    } else if (is(sigRVSync)) {
        if (mFrameState.load() != kFrameStopRequested) mFrameState.store(kFrameReadout);
        mArmedPreviously = 0;
        mFvsyncSeen = 0;
        mFrameDoneHandled = 0;
        DebugHaltRefuse();
        ProcessRVSync();
        if (!mMachine.Created()) StartOfFrameWork();
        MachinePost(CCaptureMachine::evFrameStart);
        if (mSensor) mSensor->EventLog(0, mTRVSync, static_cast<uint32_t>(mFrameCount.load()), 0, 0);
    } else if (is(sigSourceDone)) {
        if (mFrameDoneHandled || mFrameState.load() == kFrameStopped) return 0;
        if (!mFvsyncSeen && mTSourceDone > mTRVSync && mMetaBufDone) RegistrationAtSourceDone(mMetaBufDone);
        if (mFvsyncSeen) {
            if (!CheckBusySource()) {
                ProcessFrameDone();
                mFrameDoneHandled = 1;
                ContextSwitchFrameEnd();
                MachinePost(CCaptureMachine::evFrameEnd);
            }
        } else if (mTSourceDone > mTRVSync && !mMetaBufDone && mDbgLevel >= kDbgLevelWarning) {
            CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "ch %zu fc %d pMetaDataBufPrev is null",
                           static_cast<size_t>(mChannel), mFrameCount.load());
        }
    } else if (is(sigMissedArm)) {
        ProcessSifArm();
    } else if (is(sigMipiError)) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR("CImageCaptureCore", "Got mipiError!");
        mErrorFlags |= 1;
        if (mMipi && (mDebugControl & kDebugMipiReport)) mMipi->ErrorReport();
        if (mDebugControl & kDebugMipiReport) MachinePost(CCaptureMachine::evLinkError);
    } else if (is(sigSifError)) {
        ProcessSifError();
    } else if (is(sigFrameDoneTimeout)) {
        FrameDoneTimeout();
    } else if (is(sigAxiError)) {
        AxiErrorReport();
    } else if (is(sigEventAck)) {
        MachinePost(CCaptureMachine::evAckReady);
        ReadyToArm();
    } else if (is(sigStreamStart)) {
        if (mStreamStartPending) {
            mStreamStartPending = false;
            const int32_t result = StreamingStartOrRefuse();
            // The deferred command's answer is the start's: its result slot
            // (12, past the channel word) still belongs to the waiting sender.
            if (result != 0 && mPendingStartPayload) memcpy(mPendingStartPayload + 12, &result, sizeof result);
            mPendingStartPayload = nullptr;
            CmdAcknowledge();
        }
    } else if (is(sigSensorBootDone)) {
        mSensorBootState = 2;
        CLogger::Print("%s SensorBootDone. ictask %d @ %llu\n", Name(), static_cast<int>(mCaptureStartState),
                       static_cast<unsigned long long>(NowUs()));
        CmdAcknowledge();
    } else if (is(sigFocusTimer)) {
        if (mFocusMove) mFocusMove->TimerExpired();
    } else if (is(sigFsmEvent)) {
        if (mFlash) mFlash->Post(CCaptureFlash::evTimer);
    } else if (is(sigProjectorFrame)) {
        mProjector.TimerExpired();
    } else if (is(sigReplaySifr)) {
        ReplayTriggerSIFRFrame();
    } else if (is(sigPoolReturn)) {
        ReplayHeldReturn();
    } else {
        return -1;
    }
    return 0;
}

// What the exposure path last sent for the frame, once it sent anything;
// the start's exposure until then.
void CImageCaptureCore::AppliedExposureWrite(sMetaData* m) const {
    const sICFrameAE& now = mExposure.Current();
    const uint32_t line = mSensor ? mSensor->TotalHSizeGet() : 0;
    const bool sent = now.exposureTicks && line;
    m->exposureLines = sent ? now.exposureTicks / line : mExposureLines;
    m->exposureUs = sent ? now.exposureUs : mExposureUs;
    m->analogGain = now.analogGain ? now.analogGain : kUnityGain8;
    m->sensorDigitalGain = now.digitalGain ? now.digitalGain : kUnityGain8;
    m->ispGain = now.ispGain ? now.ispGain : kUnityGain8;
    // The effective digital gain, as the host's exposure section has it:
    // the sensor's digital gain through the ISP's.
    const uint32_t effective = uint32_t{m->sensorDigitalGain} * m->ispGain / kUnityGain8;
    m->digitalGain = static_cast<uint16_t>(effective < 0xFFFF ? effective : 0xFFFF);
    m->hdrRatio = now.hdrRatio ? now.hdrRatio : mSensor ? mSensor->HdrRatioGet() : kNoSensorHdrRatio;
    // The host's HDR bytes: the sensor's configuration, and the video-HDR
    // registration the frame asks for.
    constexpr uint8_t kRegistrationVhdr = 2;
    m->hostCopy.hdr = mSensor && mSensor->IsHDRConfiguration(static_cast<int32_t>(m->configIndex)) ? 1 : 0;
    m->hostCopy.vhdr = m->registrationKind == kRegistrationVhdr ? 1 : 0;
    m->sifrCount = static_cast<int32_t>(now.sifrSkipRatio);
    m->sifrRequest = now.sifrRequest;
    m->sifrMode = now.bracketMode == 0xFF ? 0 : now.bracketMode;
    m->aeCounter = now.aeCounter;
    m->lux = now.lux;
    m->bracketIndex = now.bracketIndex == 0xFF ? -1 : now.bracketIndex;
    mExposure.BracketBytes(m->bracketBytes);
    m->bracketNoRepeat = m->bracketBytes[0] && !m->bracketBytes[1];
    // A captured frame carries no recorded focus state nor a replay's watchdog.
    m->recordedFocus = {};
    m->replayWatchdog = 0;
    // The strobe the frame was lit with (3 the projector), as the
    // infrared exposure takes its frames by.
    m->strobeType = static_cast<uint8_t>(now.strobeType < 0xFF ? now.strobeType : 0xFF);
    m->projectorSubMode = ProjectorModeConvert(now.strobeType);
}

// The projector mode a frame's strobe type names (the depth filter's
// sub-mode): flood only, then the patterns 2, 1, 3 and 4; 0 unlit.
uint32_t CImageCaptureCore::ProjectorModeConvert(uint32_t strobeType) {
    switch (strobeType) {
        case 3: return 4096;
        case 4: return 2;
        case 5: return 1;
        case 6: return 3;
        case 7: return 4;
        default: return 0;
    }
}

std::atomic<uint32_t> CImageCaptureCore::sStreamingChannels{0};

void CImageCaptureCore::GroupTagWrite(sMetaData* m) const {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const bool synced = sc && sc->MSSyncGet(static_cast<uint32_t>(mChannel));
    m->syncTag = mFrameSyncTag;
    // A group frame that two or more cameras issue in master/slave
    // synchronisation asks for the occlusion check: the request byte takes
    // the tag's group count (bits 1-3 set).
    constexpr uint32_t kSyncedTag = 1u << 31, kGroupCountShift = 24, kGroupCountMask = 0xF;
    m->fodRequest = synced && (mFrameSyncTag & kSyncedTag)
                        ? static_cast<uint8_t>(mFrameSyncTag >> kGroupCountShift & kGroupCountMask)
                        : 0;
}

// Unsynchronised (no sync in the connectivity table) every camera drives
// itself; synchronised, the group's frame master does: the one its
// wrapper marks (a wrapper out of synchronisation marks every camera),
// for a camera no wrapper hosts the group's master channel.
void CImageCaptureCore::GroupFieldsWrite(sMetaData* m) const {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const uint32_t ch = static_cast<uint32_t>(mChannel);
    const bool synced = sc && sc->MSSyncGet(ch);
    const int mark = FrameMasterMark();
    m->aeMaster = !synced || (mark >= 0 ? mark != 0 : sc->MasterChannelGet(ch) == static_cast<int32_t>(ch));
    // The stream that drives a frame leads it; a synchronised slave's frame
    // takes its gains matched from the master, a hold the white balance is
    // to expect rather than warn of.
    m->primaryStream = m->aeMaster;
    m->awbHoldHint = synced && !m->aeMaster;
    GroupTagWrite(m);
    m->streamingChannels = static_cast<uint8_t>(sStreamingChannels.load());
    m->sifrAvailable = mSensor ? mSensor->IsSifrOnGet() : 0;
    m->sifrEnable = SifrSplitFrame() ? 1 : 0;
    m->aeStable = mExposure.AeStable();
    // No part of capture measures flicker: the host's flicker mode 2 finds none.
    m->flickerFrequency = 0;
}

// Split phase-detection readout comes with the side-band streams: asked
// for, it switches at a frame end.
void CImageCaptureCore::SplitPDSwitch() {
    if (!(mFeatureFlags & ~kFeatureImage) || !mSensor) return;
    const bool on = mSplitPDRequest == kSplitPDRequestOn;
    if (!on && mSplitPDRequest != kSplitPDRequestOff) return;
    uint32_t result = 0;
    if (!on) {
        result = mSensor->SplitPDEnable(false);
        mSplitPDRequest = kSplitPDOff;
        mSplitPDActive = false;
        mFeatureFlags &= ~kFeatureSplitPD;
    } else if (!Replaying() && mSensor->SifrSkipRatioGet() == 0 && (result = mSensor->SplitPDEnable(true)) == 0) {
        mSplitPDActive = true;
        mSplitPDRequest = kSplitPDOn;
        mFeatureFlags |= kFeatureSplitPD;
    } else {
        mSplitPDActive = false;
    }
    if (!(mLogControl & kLogSplitPD)) return;
    const auto us = [](uint64_t t) {
        return static_cast<unsigned long long>(CConfigDrv::ClockToMicroSecondConvertHz(t));
    };
    const auto now = static_cast<unsigned long long>(NowUs());
    CLogger::Print(
        on ? "Enable SplitPD: %d @%llu %llu (%llu, %llu)\n" : "Disable SplitPD: %d @%llu %llu (%llu, %llu)\n",
        static_cast<int>(result), now, now, us(mTRVSync), us(mTFrameEnd));
}

void CImageCaptureCore::OneFrameDone() {
    // A replayed frame goes on as a frame of memory.
    const bool replay = ReplayActive();
    SensorInterfaceUnArm(false);
    SplitPDSwitch();
    CaptureRequestProcess();
    ContextSwitchFrameDone();
    if (replay && mSif && mSifDmaIn) mSifDmaIn->Enable(false);
    const bool dmaMode = mStreamingMode == kStreamFeDma || mStreamingMode == kStreamSifDma || replay;
    if (dmaMode || mStreamingMode == kStreamOnTheFlyRaw)
        if (mSif && mSifIndex != -1 && mOutDma) mOutDma->Enable(false);
    // The flash sequence counts its frames by their ends.
    if (mStreamingStarted) {
        UpdateFlashState();
        FlashEvent(CCaptureFlash::evFrameDone);
    }
    mProjector.FrameEnd();
    // The capture part (the frame's error flags among it) is written before
    // the frame goes: from then on its consumers and the host read it.
    UpdateHostMetaData();
    if (dmaMode) {
        // The interface's DMA mode sends a frame only while the record pool
        // has one to spare; its frames go on as the front end's DMA mode's.
        const bool sifDma = mStreamingMode == kStreamSifDma;
        CBufferPool* records = sifDma ? Pool(kPoolMeta) : nullptr;
        CBuffer* spare = records ? records->Get(0) : nullptr;
        if (sMetaData* done = RecordOf(mMetaBufDone)) {
            // A replayed frame's exposure is its recording's (taken at its go).
            if (!replay) AppliedExposureWrite(done);
            // The tag of the frame's own rising sync, as its host metadata
            // carries it: the frame history pairs the cameras by it.
            if (!replay) GroupTagWrite(done);
            done->timeStamp = mTSifTimeCode;
            done->startupFrame = mStartupCountdown > 0;
            done->exposureStart = mTFrameEndPrev;
            done->exposureEnd = mTFrameEnd;
            if (sifDma) done->streamingMode = kStreamFeDma;
            CaptureDataSend2LC(mMetaBufDone);
            if (!sifDma || (spare && mRawBuffer)) {
                RegistrationAtFrameEnd(mMetaBufDone);
                CaptureDataSend(mMetaBufDone);
                mMetaBufDone->Release(false, false);
                mMetaBufDone = nullptr;
            }
        } else if (!mRawBuffer && mFrameSkipInterval == 1) {
            ++mDroppedFrames;
        }
        if (spare) spare->Release(false, false);
    }
    // The frame's error flags went out with it; a new frame starts clean.
    mErrorFlags = 0;
    // Held until a frame is armed in time again: a late DMA of a missed
    // arm must not write into a buffer the pool gave out again.
    if (!mLeftoverRaw && mRawBuffer && !replay) {
        mLeftoverRaw = mRawBuffer;
        mLeftoverRaw->Retain(false, false);
    }
    BuffersRelease();
    if (replay) ReplayFrameEnded();
}

void CImageCaptureCore::NewFramePrepare() {
    Trace(325);
    mExposure.AEUpdateTrigger(false);
    if (mArmedPreviously) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCore", "ch %zu, fc %d, sensor already armed previously, missed arm possible!!",
                    static_cast<size_t>(mChannel), mFrameCount.load());
        mArmValid = 0;
    }
    // The interrupt counts missed arms meanwhile: exchange, not read-then-clear.
    // Each is a frame the interface did not take: a dropped one.
    if (const uint32_t missed = mMissedArmCount.exchange(0)) {
        mDroppedFrames += missed;
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "ch %zu fc %d missedArmCount %d!",
                           static_cast<size_t>(mChannel), mFrameCount.load(), missed);
        mArmValid = 0;
    }
    // A frame the group does not issue is read out as every frame, but
    // goes no further than its end.
    const bool issued = FrameIssued();
    // A new crop reaches the interface with the frame armed now.
    const bool zoomed = mZoomUpdatePending;
    UpdateZoomParamForSif();
    if (mCurrentMeta) {
        // The whole frame header, size and rate among it: the first frame's
        // record was taken before the start set them.
        RecordRefresh(mCurrentMeta);
        mCurrentMeta->readoutRegion[0] = static_cast<uint16_t>(mRegion.x);
        mCurrentMeta->readoutRegion[1] = static_cast<uint16_t>(mRegion.y);
        mCurrentMeta->readoutRegion[2] = static_cast<uint16_t>(mRegion.width);
        mCurrentMeta->readoutRegion[3] = static_cast<uint16_t>(mRegion.height);
        mCurrentMeta->zoomSequence = mZoomWords[1];
        mCurrentMeta->zoomChanged = zoomed;
        BackEndWindowsWrite(mCurrentMeta);
        mCurrentMeta->readoutOrigin[0] = static_cast<uint16_t>(mCrop.x);
        mCurrentMeta->readoutOrigin[1] = static_cast<uint16_t>(mCrop.y);
        mCurrentMeta->frameValid = mArmValid && issued;
        mCurrentMeta->frameNumber = static_cast<uint32_t>(mFrameCount.load() + 1);
        mCurrentMeta->timeStamp = mTSifTimeCode + mFrameTicks;
        mCurrentMeta->firstPixel = static_cast<uint8_t>(mSensor ? mSensor->FirstPixelTypeGet() & 3 : 0);
        mCurrentMeta->crop[0] = static_cast<uint16_t>(mCrop.x);
        mCurrentMeta->crop[1] = static_cast<uint16_t>(mCrop.y);
        mCurrentMeta->crop[2] = static_cast<uint16_t>(mCrop.width);
        mCurrentMeta->crop[3] = static_cast<uint16_t>(mCrop.height);
        AppliedExposureWrite(mCurrentMeta);
        DepthFieldsWrite(mCurrentMeta);
        TofFieldsWrite(mCurrentMeta);
        PairSelectorWrite(mCurrentMeta);
        GroupFieldsWrite(mCurrentMeta);
        FocusWindowsWrite(mCurrentMeta);
        mCurrentMeta->sifrSplit = SifrSplitFrame() ? 1 : 0;
    }
    if (mStartupCountdown) --mStartupCountdown;
    FocusMoveFrame(mCurrentMeta);
    CalibrationFieldsWrite(mCurrentMeta);
    HandshakeRefresh();
    // Skipped frames do not time out: the watchdog waits the interval and
    // four frames more (none without frames).
    if (mFrameSkipSent) {
        mFrameSkipSent = false;
        mFrameDoneSpan = mFrameSkipInterval ? mFrameSkipInterval + kFrameDoneTimeoutFrames : kWatchdogOff;
    }
    if (mCurrentMeta) mCurrentMeta->frameSkipInterval = mFrameSkipInterval;
    if (mMetaBuf && mFrameState.load() != kFrameStopRequested) MiscBufferRequest();
}

void CImageCaptureCore::NewFrameProcessing(uint32_t mode) {
    NewFramePrepare();
    // Debugging: every frame gives its buffers back unarmed, as with no
    // output (the machine's standby frame).
    FrameGo(mDebugControl & kDebugFrameRelease ? kKindStandby : FrameKindOf(mode));
}

uint32_t CImageCaptureCore::FrameKindOf(uint32_t mode) {
    switch (mode) {
        case kStreamNone: return kKindStandby;
        case kStreamFeDma: return kKindDma;
        case kStreamOnTheFlyRaw: return kKindDmaOtf;
        case kStreamSifDma: return kKindSifDma;
        default: return kKindOtf;
    }
}

// The frame's go by its kind; non-zero: a frame of DMA armed none. Not
// armed at all in standby: a go already issued would have the DMA write
// into buffers given back.
uint32_t CImageCaptureCore::FrameGo(uint32_t kind) {
    uint32_t withoutDma = 0;
    switch (kind) {
        case kKindStandby:
            BuffersRelease();
            SensorInterfaceUnArm(false);
            MetaBufferGet();
            break;
        case kKindDma: withoutDma = DmaGo(true); break;
        case kKindSifDma: withoutDma = DmaGo(false); break;
        default: break;
    }
    // A frame armed in time again: the raw buffer a missed arm left behind
    // goes back.
    if (mLeftoverRaw && mMissedArmCount.load() == 0 && mArmValid) {
        mLeftoverRaw->Release(false, false);
        mLeftoverRaw = nullptr;
    }
    mArmValid = 1;
    Trace(326);
    return withoutDma;
}

void CImageCaptureCore::DMAModeGo() { DmaGo(true); }

// The interface's DMA mode: the statistics take their frames elsewhere.
void CImageCaptureCore::SifDMAModeGo() { DmaGo(false); }

uint32_t CImageCaptureCore::DmaGo(bool statistics) {
    // The stop completes at this frame end: a frame armed now never comes,
    // and its statistics unit would wait out its time-out for it.
    if (mFrameState.load() == kFrameStopRequested) {
        MetaBufferGet();
        return 0;
    }
    const bool noRaw = RawBufferRequest(true) != 0;
    if (mCurrentMeta) mCurrentMeta->streamingMode = mStreamingMode;
    const bool valid = (mFeatureFlags & kFeatureImage) && mArmValid;
    if (valid && statistics) CaptureDataSend2Stat(nullptr, nullptr, nullptr);
    if (valid) CaptureDataSend2AFEProc(mMetaBuf);
    if (valid && (StoredProperty(kForceVisionResize) || VisionResizeRequested())) VisionResizeSetup();
    if (valid) {
        SensorInterfaceGo(mSifIndex);
    } else if ((mFeatureFlags & kFeatureImage) && mSif && mSifIndex != -1) {
        // A missed arm costs this frame only: unarmed, the interface stays on
        // so that its syncs still end the frame and the next one is armed.
        mSif->Enable(true, true);
    }
    MetaBufferGet();
    return noRaw || !valid ? 1 : 0;
}

// A consumer's go arms the coming frame. An answer that comes after the
// capture stopped waiting for it finds that frame armed already: arming
// again would go twice and take the next frame's record while this one's
// is still on its way (the go of a consumer that never answered still
// arms a frame nothing armed).
void CImageCaptureCore::ReadyToArm() {
    if (mArmedPreviously) return;
    SensorInterfaceGo(mSifIndex);
    MetaBufferGet();
}

void CImageCaptureCore::ProcessAtSOF() {
    SensorTemperatureSample();
    mFrameTicks = uint64_t{CConfigDrv::tick_per_sec} * 256 / TimingRateQ8();
    sSensorHDRInfo info{};
    if (mSensor && mSensor->IsHDRConfiguration(static_cast<int32_t>(mConfigIndex)) &&
        mSensor->HDRConfigGet(static_cast<int32_t>(mConfigIndex), &info) == 0)
        HDRSlinCurveUpdate(&info);
}

// Frames no longer come. A stop waiting for its frame end would wait for
// good (and the host's full-stop wait with it): it completes here as at a
// frame end.
void CImageCaptureCore::LeaderWaitBegin() {
    mLeaderWait = true;
    WatchdogArm(mFrameDoneSpan == kWatchdogOff ? kFrameDoneTimeoutFrames : mFrameDoneSpan, nullptr);
}

void CImageCaptureCore::FrameDoneTimeout() {
    // A replay's frames come from memory, not from a sensor that stalled.
    if (Replaying()) return;
    if (!mStreamingStarted && mLeaderWait) {
        // Still waiting for the master: told as a stream whose frames do
        // not come; it starts all the same if the master streams later.
        mLeaderWait = false;
        CLogger::Print("%s: Frame done timeout! the synchronisation master never streamed @%llu uS\n", Name(),
                       static_cast<unsigned long long>(NowUs()));
        TimeoutRecordsDeliver();
        return;
    }
    // A stream at rate 0 sends no frames: its time-out is one of a stream
    // not started, but a stop waiting for its frame end still ends here.
    const bool stopWaits = mFrameState.load() == kFrameStopRequested;
    if (!mStreamingStarted || (mFrameRateQ8 == 0 && !stopWaits)) {
        // Nor does a time-of-flight emitter's channel at rate 0 say so.
        constexpr uint32_t kKindTofEmitter = 12;
        const bool idle = mFrameRateQ8 == 0 && mStrobe && mStrobe->GetLEDType() == kKindTofEmitter;
        if (!idle && mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCore", "Received frameDone Timeout when streaming is not started yet!");
        return;
    }
    CLogger::Print("%s: Frame done timeout! rvsync signaled %d, proccessed %d. mipi errcnt %d @%llu uS\n", Name(),
                   mFrameCount.load(), mRVSyncProcessed, mMipi ? static_cast<int>(mMipi->ErrorCountGet()) : 0,
                   static_cast<unsigned long long>(NowUs()));
    if (mMipi) mMipi->ErrorReport();
    if (mSensor) {
        CLogger::Print("Sensor frm cnt: %d\n", static_cast<int>(mSensor->GetFrameCount()));
        mSensor->SpecialFn(kSensorStatusDump, 0, 0, 0);
    }
    TimeoutRecordsDeliver();
    // A stop waiting for its last frame ends here; mid-stream the machine
    // recovers only while errors are handled. The dummy sensor has no
    // frames to wait for.
    const bool stopping = mFrameState.load() == kFrameStopRequested;
    sStopAnswerHold hold(*this);
    if (stopping) ProcessStoppedOTF();
    if (mSensor && mSensor != static_cast<CImageSensor*>(mDummy) && (stopping || (mDebugControl & kDebugMipiReport)))
        MachinePost(CCaptureMachine::evFrameDoneTimeout);
    if (stopping && mFrameState.load() != kFrameStopped) ProcessStopped();
}

// The consumer on output 3 (the top controller's notification pipe)
// waits for a frame that does not come: a record of kind 0 (frame-done
// time-out) with the channel releases it. The exposure filter (and on channel
// 5 the focus filter) waits for a frame too: an empty one with the record
// in flight.
void CImageCaptureCore::TimeoutRecordsDeliver() {
    uint8_t record[kTimeoutRecordBytes] = {};
    const uint32_t words[2] = {kNotifyFrameDoneTimeout, static_cast<uint32_t>(mChannel)};
    memcpy(record, words, sizeof words);
    ruzMsg m;
    if (m.SetData(0, sizeof record, record)) Deliver(kTimeoutOutput, &m, 0);
    CBuffer* entries[kTimeoutEntries] = {nullptr, mMetaBuf};
    const uint64_t code = kCodeEmptyFrame;
    for (unsigned long out : {kOutAE, kOutAF}) {
        if (out == kOutAF && mChannel != 5) continue;
        ruzMsg e;
        if (e.SetBuffers(0, kTimeoutEntries, entries, sizeof code, &code)) Deliver(out, &e, 0);
    }
}

void CImageCaptureCore::AxiErrorReport() {
    static constexpr const char* kText[8] = {"%s: AXIError: R FE (0x%x) # %d ", "%s: AXIError: R FE 2 (0x%x) # %d ",
                                             "%s: AXIError: R BE (0x%x) # %d ", "%s: AXIError: R BE 2 (0x%x) # %d ",
                                             "%s: AXIError: W FE (0x%x) # %d ", "%s: AXIError: W FE2 (0x%x) # %d ",
                                             "%s: AXIError: W BE (0x%x) # %d ", "%s: AXIError: W BE 2 (0x%x) # %d "};
    // Taken whole: an interrupt that captures a new word meanwhile keeps it.
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t v = mAxiErrorDetail[i].exchange(0);
        if (v && mDbgLevel >= kDbgLevelError) RUZ_ERR("CImageCaptureCore", kText[i], Name(), v, mFrameCount.load());
    }
    const uint32_t status = mAxiErrorStatus.exchange(0);
    if (status && mDbgLevel >= kDbgLevelError)
        RUZ_ERR("CImageCaptureCore", "%s: axiError: (0x%x) # %d ", Name(), status, mFrameCount.load());
}

void CImageCaptureCore::FrameRateDropped(void* self, uint32_t rateQ8) {
    auto* ic = static_cast<CImageCaptureCore*>(self);
    if (!ic || !rateQ8) return;
    ic->mFrameDoneRateQ8 = rateQ8;
    if (ic->mFrameDoneTimer.running) ic->WatchdogArm(ic->mFrameDoneSpan, nullptr);
}

void CImageCaptureCore::WatchdogArm(uint32_t frames, const char* caller) {
    if (frames == kWatchdogOff) TimerStop(&mFrameDoneTimer);
    if (frames == kWatchdogOff) return;
    const uint32_t rate = mFrameDoneRateQ8 && mFrameDoneRateQ8 < TimingRateQ8() ? mFrameDoneRateQ8 : TimingRateQ8();
    if (!mFrameDoneTimer.running && mDbgLevel >= kDbgLevelWarning && caller)
        CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "WRN: ruzTimerRestart() called without start from %s\n",
                       caller);
    const uint64_t ms = uint64_t{frames} * (kMsPerFrameQ8 / rate);
    TimerStart(&mFrameDoneTimer, static_cast<uint32_t>(ms > 0xFFFFFFFFull ? 0xFFFFFFFFull : ms),
               mSig[sigFrameDoneTimeout], false);
}

void CImageCaptureCore::WatchdogStop(const char* caller) {
    if (!mFrameDoneTimer.running && mDbgLevel >= kDbgLevelWarning)
        CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "WRN: ruzTimerStop() called without start from %s\n",
                       caller);
    TimerStop(&mFrameDoneTimer);
}
