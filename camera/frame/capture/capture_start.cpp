// Capture configuration, start and stop: the channel's defaults, the
// sensor-interface and DMA set-up of a configuration, the start worker
// ("Capture_start": sensor, receiver, frame rate, sensor interface), the
// start of streaming with the frame-done watchdog, and the stop.
#include "camera/frame/capture/capture_core.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/timer/timer_manager.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/abort.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kStartStackWords = 1536;
// A shift past this would empty the 14-bit sizes it divides.
constexpr uint32_t kMaxBinShift = 13;
constexpr uint16_t kStartUnityGain = 0x100;  // 8.8

// Raw output DMA format by pixel-format code 0-15 (-1: none).
constexpr int32_t kRawDmaFormat[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};

// The mode's black level at the 16-bit scale the pedestal is kept in; a
// level past the mode's raw range saturates.
uint16_t BlackPedestal(uint32_t black, uint32_t bits) {
    const uint32_t v = black << (16 - bits);
    return static_cast<uint16_t>(v < 0xFFFF ? v : 0xFFFF);
}

struct sStartArgs {
    CImageCaptureCore* ic;
    uint32_t settleAdjust;
    bool keep;
};

}  // namespace

void CImageCaptureCore::CaptureDataReset() {
    mConfigIndex = 0;
    mLastProgrammed = -1;
    mTestPattern = -1;
    mMipiRecoveryCount = 0;
    mWarmStartup = false;
    mFrameRateQ8 = 1;
    if (mSif && mSifIndex != -1) mSif->Reset();
    sCImageSensorConfig c{};
    if (mSensor && mSensor->ConfigGet(0, &c) == 0) {
        mInputWidth = c.width;
        mInputHeight = c.height;
        mPixelFormat = c.pixelFormat;
    }
    mRequestedWidth = mRequestedHeight = 0;
    mPrevRate = 0;
    mStreamingMode = kStreamFeDma;
    mRawFormatCode = 3;
    mPackType = 0;
    mDmaParam = 1;
    mCompressed = false;
    mCrop = {};
    InitProcWindow(mInputWidth, mInputHeight);
}

void CImageCaptureCore::SetOutputSize(const sCImageSensorConfig*, uint16_t width, uint16_t height) {
    mOutputWidth = width;
    mOutputHeight = height;
}

void CImageCaptureCore::SifBinParamGet(uint32_t* hShift, uint32_t* vShift) {
    if (mChannel > 5) ZIV_abort("%s: SifBinParamGet: channel %zu\n", Name(), static_cast<size_t>(mChannel));
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* t = service ? service->ChannelParam(static_cast<uint32_t>(mChannel)) : nullptr;
    const uint32_t* record = t ? t->IspConfigurationParamGet(static_cast<uint16_t>(mConfigIndex)) : nullptr;
    mSifBinShiftX = record ? record[0] : 0;
    mSifBinShiftY = record ? record[1] : 0;
    mSifBinExtra = record ? record[2] : 0;
    if (hShift) *hShift = mSifBinShiftX;
    if (vShift) *vShift = mSifBinShiftY;
}

// The tuning names the configurations whose black the firmware takes off
// itself: for those the sensor's clamp goes off and its optical black is
// read each frame.
void CImageCaptureCore::BlackLevelClampSet() {
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* t = service ? service->ChannelParam(static_cast<uint32_t>(mChannel)) : nullptr;
    if (!t) return;
    bool off = false;
    t->DynamicBLCSettingGet(static_cast<uint16_t>(mConfigIndex), &off);
    mBlackClampOff = off;
    mSensor->BlackLevelClampEnable(!off);
}

bool CImageCaptureCore::SifBinning(uint32_t* hShift, uint32_t* vShift) {
    uint32_t h = 0, v = 0;
    if (CTuningParamService::instance) SifBinParamGet(&h, &v);
    *hShift = h < kMaxBinShift ? h : kMaxBinShift;
    *vShift = v < kMaxBinShift ? v : kMaxBinShift;
    return h != 0 || v != 0;
}

int32_t CImageCaptureCore::RawDmaFormatOf(uint32_t code) { return code < 16 ? kRawDmaFormat[code] : -1; }

void CImageCaptureCore::CaptureDataConfig() {
    if (!mSif || mSifIndex == -1) return;
    const int32_t format = RawDmaFormatOf(mRawFormatCode);
    // The raw output takes the frame; the pixel path's output the frame
    // binned by the configuration's shifts.
    uint32_t h = 0, v = 0;
    SifBinning(&h, &v);
    const struct {
        CDMADrv* dma;
        uint32_t width, height;
    } outputs[] = {{mOutDma, mOutputWidth, mOutputHeight},
                   {mSif->FEPOutputDMAGet(), uint32_t{mOutputWidth} >> h, uint32_t{mOutputHeight} >> v}};
    // The raw output takes the crop out of the frame the sensor sends.
    for (const auto& o : outputs) {
        if (!o.dma) continue;
        if (o.dma != mOutDma) {
            o.dma->RegionSet(0, 0, o.width, o.height);
            o.dma->Config(o.width, o.height, static_cast<uint32_t>(format), mPackType, mDmaParam);
            continue;
        }
        // A stream with a second readout writes each readout, half the
        // frame, from its own bank.
        const uint32_t height = mSifrEnabled ? o.height / 2 : o.height;
        for (uint32_t bank = 0; bank <= mSifrEnabled; ++bank) {
            o.dma->RegisterBankSelect(bank);
            o.dma->RegionSet(mCrop.x, mCrop.y, o.width, height);
            o.dma->Config(o.width, height, static_cast<uint32_t>(format), mPackType, mDmaParam);
        }
        o.dma->RegisterBankSelect(0);
    }
    mSif->Config(mInputWidth, mInputHeight, mPixelFormat);
    mSif->ConfigFEPSrcSize(mInputWidth, mInputHeight);
    mSif->Crop(mCrop.x, mCrop.y, mCrop.width, mCrop.height);
}

// On its own task unless switched off: the sensor's and the receiver's
// set-up take bus transfers the filter task must not wait for.
void CImageCaptureCore::CaptureDataStart(uint32_t settleAdjust, bool keepConfiguration) {
    if (!mStartOnTask || !CTaskPool::instance) {
        CaptureDataStartExecute(settleAdjust, keepConfiguration);
        ruzPooledSemaphoreSignal(mSig[sigStreamStart]);
        return;
    }
    static sStartArgs args[6];
    sStartArgs& a = args[mChannel < 6 ? mChannel : 5];
    a = {this, settleAdjust, keepConfiguration};
    unsigned long priority = 0;
    ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, &priority);
    const unsigned long child = (126 - 2 * priority) & 0xFE;
    if (!CTaskPool::instance->Spawn("Capture_start", child, kStartStackWords, &CapturePrepTask, &a, true)) {
        CaptureDataStartExecute(settleAdjust, keepConfiguration);
        ruzPooledSemaphoreSignal(mSig[sigStreamStart]);
    }
}

void CImageCaptureCore::CapturePrepTask() {
    auto* a = static_cast<sStartArgs*>(CTaskPool::instance->InqTaskArg(nullptr));
    if (a && a->ic) {
        a->ic->CaptureDataStartExecute(a->settleAdjust, a->keep);
        ruzPooledSemaphoreSignal(a->ic->mSig[sigStreamStart]);
    }
    CTaskPool::instance->Terminate(nullptr);
}

void CImageCaptureCore::CaptureDataStartExecute(uint32_t settleAdjust, bool keepConfiguration) {
    mStreamPauseState = 0;
    Trace(327);
    sCImageSensorConfig c{};
    if (!mSensor || mSensor->ConfigGet(static_cast<int16_t>(mConfigIndex), &c) != 0) {
        mStartRefusal = "the sensor has no such configuration";
        mCaptureStartState = 2;
        return;
    }
    if (!keepConfiguration) {
        SetOutputSize(&c, mRequestedWidth, mRequestedHeight);
        mCrop = {0, 0, mInputWidth, mInputHeight};
        mFepDualBank = 0;
        if (mSif) mSif->EnableFEPDualBankWr(false);
        mSifrEnabled = mSensor->IsSifrOnGet() && mSensor->SifrSkipRatioGet() > 0 ? 1 : 0;
        CaptureDataConfig();
    }
    Trace(328);
    // The board's clock where it names one; an unnamed one (0) would
    // leave the sensor timing nothing.
    if (const uint32_t hz = SensorInputClockGet(static_cast<uint32_t>(mSifIndex))) mSensor->InputClockSet(hz);
    // Only a warm start keeps the configuration the sensor already runs.
    if ((!mWarmStartup || mLastProgrammed != static_cast<int32_t>(mConfigIndex)) &&
        mSensor->ConfigSet(static_cast<int16_t>(mConfigIndex)) != 0) {
        mStartRefusal = "the sensor refused its configuration";
        CLogger::Print("%s: the sensor refused configuration %u: nothing will stream\n", Name(), mConfigIndex);
        mCaptureStartState = 2;
        return;
    }
    // The sensor answers for the mode it runs: a stream's first start in a
    // two-readout mode learns so only now.
    if (const uint8_t sifr = mSensor->IsSifrOnGet() && mSensor->SifrSkipRatioGet() > 0 ? 1 : 0;
        !keepConfiguration && sifr != mSifrEnabled) {
        mSifrEnabled = sifr;
        CaptureDataConfig();
    }
    // The host's test pattern (or none) goes with every start.
    if (mSensor->TestPatternCountGet())
        mSensor->TestPatternSet(mTestPattern < 0 ? 0 : static_cast<uint32_t>(mTestPattern), mTestPattern >= 0);
    mSensor->CustomSettingsProgram();
    const bool mipi = mSensor->InterfaceType() == 0;
    if (mipi && mMipi) {
        mMipi->Reset();
        mMipi->InterruptDisable(static_cast<eCSI2IntSrc>(0));
        mMipi->DataFormatSet(c.pixelFormat);
        mMipi->ResolSet(mInputWidth, mInputHeight);
        mMipi->ShadowRegistersUpdate();
    }
    if (SerialLink() && !Replaying()) SerialLinkStart(c.pixelFormat);
    if (!keepConfiguration) LensFocusStart();
    FocusMoveStart();
    mLastProgrammed = static_cast<int32_t>(mConfigIndex);
    mSensor->OutputSizeSet(mInputWidth, mInputHeight);
    // The frame rate: asked, previous or default, else the mode's own.
    uint32_t rate = mManualRate ? mManualRate : mPrevRate ? mPrevRate : mDefaultRate;
    if (mChannel == kDepthChannel) {
        // The depth channel runs at its time-of-flight rate: the host's
        // when it asked one.
        mFrameRateQ8 = mTofRateAsked && mTofRateQ8 ? mTofRateQ8 : mTofRate ? mTofRate : kTofStartRateQ8;
    } else if (rate) {
        if (c.maxFrameRate && rate > c.maxFrameRate) rate = c.maxFrameRate;
        mFrameRateQ8 = rate == mDefaultRate ? rate : mSensor->FrameRateSet(rate);
        mManualRate = 0;
    } else {
        const uint64_t div = uint64_t{mSensor->TotalHSizeGet()} * c.frameLength;
        mFrameRateQ8 = div ? static_cast<uint32_t>(uint64_t{c.pixelClock} * 256 / div) : 0;
    }
    mFrameTimeUs = 256000000u / TimingRateQ8();
    if (mipi && mMipi) {
        // The receiver has four lanes at most.
        const auto laneCount = static_cast<eCSO2LaneCnt>(c.laneCode < eCSI2Lanes4 ? c.laneCode : eCSI2Lanes4);
        mMipi->DataLaneCountSet(laneCount);
        mMipi->DphyControl(true, laneCount, static_cast<uint8_t>(c.settleCount + settleAdjust), mSensor->MipiFreqGet());
        if (const sConnectivity* conn = Connectivity()) {
            mMipi->DphyPolarityControlData(conn->laneSwapPolarity);
            mMipi->DphyPolarityControlClock(false);
        }
        mMipi->OnOff(true);
    }
    // The stream before this one's last exposure first, when it was kept.
    const sCarriedExposure carried = mCarried;
    mCarried.valid = false;
    const int32_t exposure = carried.valid             ? static_cast<int32_t>(carried.exposureUs & 0x7FFFFFFF)
                             : mManualExposureUs >= 0  ? mManualExposureUs
                             : mInitialExposureUs >= 0 ? mInitialExposureUs
                                                       : 0;
    uint16_t startGain = 0;
    uint32_t startUs = 0, secondTicks = 0, readoutOffset = 0;
    if (exposure > 0) {
        const float lineUs = mSensor->LineTimeGet();
        mExposureUs = static_cast<uint32_t>(exposure);
        mExposureLines = lineUs > 0 ? static_cast<uint32_t>(static_cast<float>(exposure) / lineUs) : 0;
        // The drivers take main-clock ticks; a mode that reads out twice
        // exposes its second readout a quarter of the exposure, read out a
        // fixed time after the first.
        const uint32_t line = mSensor->TotalHSizeGet();
        secondTicks = mSensor->IsSifrOnGet() ? mExposureLines / 4 * line : 0;
        if (secondTicks) mSensor->ExposureUpdate(mExposureLines * line, secondTicks);
        else mSensor->ExposureUpdate(mExposureLines * line);
        if (secondTicks) {
            readoutOffset = StartReadoutOffset(lineUs);
            const uint32_t frameLines = mSensor->TotalVSizeGet() ? mSensor->TotalVSizeGet() : c.frameLength;
            mSensor->ExposureWithTotalVUpdate(frameLines, readoutOffset, mExposureLines * line, secondTicks);
        }
        startUs = static_cast<uint32_t>(static_cast<float>(mExposureLines) * lineUs + 0.5f);
        // The start exposure goes with its gain, unity unless one was sent:
        // the first frames' metadata names what the sensor takes.
        const uint16_t gain = carried.valid      ? CarriedGain(carried, startUs)
                              : mStartAnalogGain ? mStartAnalogGain
                                                 : kStartUnityGain;
        if (mSensor->AnalogGainUpdate(gain) == 0) startGain = gain;
    }
    mStartAnalogGain = 0;  // the host's start gain is its next start's alone
    // A new stream starts with nothing queued; the bus asks the path how
    // long the sensor still takes updates before it latches them.
    mExposure.SensorSet(mSensor);
    mExposure.StrobeSet(mStrobe);
    mExposure.Reset();
    mExposure.StartRateSet(mFrameRateQ8);
    if (startUs)
        mExposure.StartApplied(mExposureLines * mSensor->TotalHSizeGet(), startUs, startGain, secondTicks,
                               readoutOffset);
    mExposure.RateDropHookSet(&FrameRateDropped, this);
    mExposure.StrobeAppliedHookSet(&StrobeUnitApplied, this);
    mFrameDoneRateQ8 = 0;
    if (mSmb) mSmb->RegisterVBlankMargin(&CICExposurePath::GetVBlankMargin, &mExposure);
    mMissedArmCount.store(0);
    if (mSif && mSifIndex != -1) {
        mSif->InputSet(mSensor->InterfaceType(), reinterpret_cast<uintptr_t>(Connectivity()));
        mSif->Enable(false, true);
        if (!CTuningParamService::instance) {
            mSif->BinConfig(false, mInputWidth, mInputHeight);
            mSifBinned[0] = mSifBinned[1] = 0;
        } else {
            uint32_t h = 0, v = 0;
            const bool on = SifBinning(&h, &v);
            mSif->SifDMAPacked(false);
            mSif->BinConfig(on, static_cast<uint16_t>(mInputWidth >> h), static_cast<uint16_t>(mInputHeight >> v));
            mSifBinned[0] = h != 0;
            mSifBinned[1] = v != 0;
        }
        DMAChainSetup();
    }
    mTSifGo = 0;
    mBlackPedestal = BlackPedestal(c.blackLevel, RawBitsOfFormat(c.pixelFormat));
    BlackLevelClampSet();
    mFrameDoneHandled = 0;
    mSensorBootState = 2;
    mCaptureStartState = 2;
    Trace(329);
}

// The second readout of a stream's first frames starts a fixed time after
// the first: 16.086 ms, 7.8 ms from 59 frames a second, in the sensor's
// lines as it rounds them.
uint32_t CImageCaptureCore::StartReadoutOffset(float lineUs) const {
    constexpr uint32_t kFastRateQ8 = 59 * 256;
    constexpr float kSlowUs = 16086.0f, kFastUs = 7800.0f;
    if (lineUs <= 0) return 0;
    const float us = mFrameRateQ8 >= kFastRateQ8 ? kFastUs : kSlowUs;
    return mSensor->SifrReadoutOffsetQuery(static_cast<uint32_t>(us / lineUs));
}

// A carried exposure the start's whole lines cut short keeps its product:
// the gain takes the difference.
uint16_t CImageCaptureCore::CarriedGain(const sCarriedExposure& c, uint32_t appliedUs) {
    const uint16_t saved = c.analogGain ? c.analogGain : kStartUnityGain;
    if (!appliedUs) return saved;
    const uint64_t g = uint64_t{saved} * c.exposureUs / appliedUs;
    return static_cast<uint16_t>(g < kStartUnityGain ? kStartUnityGain : g > 0xFFFF ? 0xFFFF : g);
}

void CImageCaptureCore::StartStreaming() {
    StreamStartPrepare();
    mPrevRate = mFrameRateQ8;
    StreamStartFinish(StartDeviceStreaming(), nullptr);
}

void CImageCaptureCore::StreamStartPrepare() {
    // A zoom kept for the start is staged now; the first frame takes the
    // staged geometry and tells the sensor its readout window.
    if (mSyncZoomPending) {
        uint8_t kept[kZoomParamBytes];
        memcpy(kept, mSyncZoom, sizeof kept);
        kept[kZoomKeepForStartAt] = 0;
        mSyncZoomPending = false;
        ProcessZoomUpdate(kept);
    }
    mReadoutProgrammed = false;
    mSkipRatioTaken = 0;
    mSkipRatioHr = 0;
    UpdateZoomParam();
    // A new stream's black history starts with its first frame.
    mBlackCount = mBlackIndex = 0;
    mBlackGain = 0;
}

// `caller` names a follower's start: its watchdog restart is said to be
// its, and a replay has no frames to watch.
void CImageCaptureCore::StreamStartFinish(uint32_t started, const char* caller) {
    // The first frame's record already names the channel streaming.
    if (started == 0 && mChannel < 8) sStreamingChannels.fetch_or(1u << mChannel);
    const bool firstFrame =
        started == 0 && mStreamingMode != kStreamReplay && mStreamingMode != kStreamReplay2 && mProjectorSetting != -1;
    // The machine's stream start prepares the first frame (a rig without one, here).
    mMachineFirstFrame = firstFrame;
    MachinePost(started == 0 ? CCaptureMachine::evStreamingStarted : CCaptureMachine::evStreamingFailed);
    mMachineFirstFrame = false;
    if (firstFrame && !mMachine.Created()) NewFrameProcessing(mStreamingMode);
    if (mSensor && mSensor->Core()) mSensor->StreamingStartSimulate();
    mStreamingStarted = true;
    // A sensor that did not start sends no frame to watch for.
    mDeviceStartFailed = started != 0;
    if (mDeviceStartFailed) {
        CLogger::Print("%s: the sensor did not start (%u): no frame to watch for\n", Name(), started);
    } else if (!caller) {
        WatchdogArm(mFrameDoneSpan, nullptr);
    } else {
        mFrameTimeUs = 256000000u / TimingRateQ8();
        if (!Replaying()) WatchdogArm(mFrameDoneSpan, caller);
    }
    Trace(330);
    // The channel start's profile covers the start-up: it ends with the
    // stream's own start, not a follower's.
    if (!caller && CTimeProfiler::instance) CTimeProfiler::instance->ProfilingEnd();
}

uint32_t CImageCaptureCore::StartDeviceStreaming() {
    if (!mSensor) return 1;
    if (SerialLink()) SideBandStart();
    // Banks the programming left half written are not what the host
    // asked: the sensor is not started on them.
    if (const uint32_t tof = TofStreamStart()) {
        CLogger::Print("%s: the time-of-flight programming failed (%u): the sensor is not started\n", Name(), tof);
        return tof;
    }
    const uint32_t started = mSensor->StreamingStart();
    if (started == 0) TofStreamStarted();
    if (SerialLink()) {
        uint32_t width = 0, height = 0;
        const sConnectivity* conn = Connectivity();
        mLpdp->GetControllerBeRxInfo(conn ? static_cast<uint64_t>(conn->lpdpBackEnd) : 0, &width, &height);
        CLogger::Print("%s: %s: ch %zu DPRX_CONTROLLER_BE_dprxc_be_RX_MAIN HWIDTHxVHEIGHT %ux%u\n", Name(),
                       "StartDeviceStreaming", static_cast<size_t>(mChannel), width, height);
    }
    return started;
}

void CImageCaptureCore::CaptureDataStop(bool) {
    WatchdogStop("CaptureDataStop");
    TofStreamStop();
    if (mSif && mSifIndex != -1) {
        SensorInterfaceUnArm(false);
        OutputDmasOff();
    }
    if (mMipi && (!mSensor || mSensor->InterfaceType() == 0)) {
        mMipi->InterruptDisable(static_cast<eCSI2IntSrc>(0));
        mMipi->OnOff(false);
        mMipi->Reset();
    }
    if (SerialLink()) {
        mLpdp->PowerOnOff(false, static_cast<int>(mChannel));
        SideBandStop();
    }
    if (mSensor) {
        CLogger::Print("Sensor frm cnt: %d\n", static_cast<int>(mSensor->GetFrameCount()));
        mSensor->StreamingStop();
        if (mSensor->Core()) mSensor->StreamingStopSimulate();
    }
    // With carry-over on the next start begins where this stream ended.
    if (StoredProperty(kPropertyCarryOver) && mStreamingStarted) {
        const sICFrameAE& last = mExposure.Current();
        if (last.exposureUs) mCarried = {true, last.exposureUs, last.analogGain};
    }
    mDefaultRate = 0;
    mStreamingStarted = false;
    mGmsCorrection = {};  // the depth filter forgets its totals with the stop
    if (mChannel < 8) sStreamingChannels.fetch_and(~(1u << mChannel));
    DMAChainRelease();
    mTofRate = kTofStopRateQ8;
}

// A compressed raw output is switched off with its compression. A stream
// that wrote its second readout through bank 1 switches that bank off too:
// left on, it would write the next stream's frames into the buffers this
// stop gives back.
void CImageCaptureCore::OutputDmasOff() {
    CDMADrv* second = mSif->FEPOutputDMAGet();
    auto off = [this, second] {
        if (mCompressed) {
            if (mOutDma) mOutDma->CmpEnable(false);
            return;
        }
        if (second) second->Enable(false);
        if (mOutDma) mOutDma->Enable(false);
    };
    off();
    if (!mSifrEnabled) return;
    for (const uint32_t bank : {1u, 0u}) {
        if (mOutDma) mOutDma->RegisterBankSelect(bank);
        if (second) second->RegisterBankSelect(bank);
        if (bank) off();
    }
}

// The frame in flight is lost with the link: its buffers go back, and the
// stream restarts on the configuration it ran (the machine counts its two
// frame ends down).
void CImageCaptureCore::MipiErrorRecovery() {
    if (!Restartable()) return;
    ++mMipiRecoveryCount;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s: Perform error recovery (%d), fc(%d).\n", Name(), static_cast<int>(mMipiRecoveryCount),
                       mFrameCount.load());
    FrameBuffersRelease();
    // The stop's rates are a stopped channel's; the restart runs at the
    // stream's own.
    const uint32_t tofRate = mTofRate;
    CaptureDataStop(true);
    mTofRate = tofRate;
    if (mMipi && mSensor->InterfaceType() == 0) mMipi->ErrorRecover();
    StreamRestart();
}

void CImageCaptureCore::OutOfSyncErrorRecoverStart() {
    if (!Restartable()) return;
    CLogger::Print("%s: Perform error recovery start fc(%d)\n", Name(), mFrameCount.load());
    BuffersRelease();
    StreamRestart();
    MachinePost(CCaptureMachine::evRecoveryDone);
}

// Only a stream under way restarts; a stop ends as it began.
bool CImageCaptureCore::Restartable() const {
    const uint32_t state = mFrameState.load();
    return mSensor && mStreamingStarted && state != kFrameStopRequested && state != kFrameStopped;
}

void CImageCaptureCore::StreamRestart() {
    mFrameDoneHandled = 0;
    mFvsyncSeen = 0;
    mArmedPreviously = 0;
    MetaBufferGet();
    // The restart resumes the exposure the stream ran: the configuration
    // gives the sensor its mode's own, and a settled exposure filter sends
    // no new one (the path drops a result that repeats the one applied).
    const sICFrameAE applied = mExposure.Current();
    CaptureDataStartExecute(0, true);
    if (applied.exposureTicks && mSensor->ExposureUpdate(applied.exposureTicks) == 0) {
        const bool gain = applied.analogGain && mSensor->AnalogGainUpdate(applied.analogGain) == 0;
        mExposure.StartApplied(applied.exposureTicks, applied.exposureUs, gain ? applied.analogGain : 0);
    }
    StartStreaming();
    // The machine counts frame ends before it arms a frame again: the
    // interface takes the frames meanwhile, unarmed, or no sync would come.
    if (mSif && mSifIndex != -1) mSif->Enable(true, true);
}

void CImageCaptureCore::MachineRecoverHook(void* self) { static_cast<CImageCaptureCore*>(self)->MipiErrorRecovery(); }

// A stop gives the chain back in every case.
void CImageCaptureCore::DMAChainRelease() {
    CConfigDrv* cfg = CConfigDrv::Instance(nullptr);
    if (mDmaChainId >= 0 && cfg) {
        const uint32_t s = CIspRTResourceManager::instance
                               ? CIspRTResourceManager::instance->GetStatsIndex(static_cast<uint32_t>(mChannel))
                               : 0;
        cfg->ClearDmaChain(static_cast<uint32_t>(mDmaChainId));
        cfg->SRAMBypassConfig(0, static_cast<uint8_t>(s), 0, 0, 0);
    }
    mDmaChainId = -1;
}

// ---- the serial link

bool CImageCaptureCore::SerialLink() const { return mLpdp && mSensor && mSensor->InterfaceType() == 1; }

bool CImageCaptureCore::Replaying() const {
    return mStreamingMode == kStreamReplay || mStreamingMode == kStreamReplay2;
}

// The receiver is trained first, then the sensor trains its side of the
// link against it.
void CImageCaptureCore::SerialLinkStart(uint32_t pixelFormat) {
    CLogger::Print("%s: sensW: %d, sensH: %d\n", Name(), static_cast<int>(mInputWidth), static_cast<int>(mInputHeight));
    mLpdp->ResolSet(mInputWidth, mInputHeight);
    // The sensor's own bit rate, past 32 bits at the fast ones; 0 leaves
    // the channel's.
    mLpdp->LinkFrequencySet(mSensor->LpdpFreqGet());
    mLpdp->LinkTraining(static_cast<int>(mChannel), pixelFormat);
    mSensor->LpdpLinkTraining();
}

// The side-band stream a serial-link channel starts and stops: the first
// present of streams 3, 1, 2, on both sides, so that a stop always ends
// what the start began. Stream 2 rides the alternate side band.
int CImageCaptureCore::SideBandStream(const sSensorStreamInfo& info) {
    for (const int t : {3, 1, 2})
        if (info.type[t].enable) return t;
    return -1;
}

void CImageCaptureCore::SideBandConfigure(const sSensorDataTypeInfo& s, int stream, bool on) {
    const auto type = stream == 2 ? eSideBandAlternate : eSideBandPrimary;
    const int ch = static_cast<int>(mChannel);
    if (s.dataType) mLpdp->SidebandDataConfigure(ch, type, s.dataType, on);
    else if (s.selection && s.selectionCount)
        mLpdp->SidebandDataConfigure(ch, on, type, s.selection, static_cast<int>(s.selectionCount));
}

void CImageCaptureCore::SideBandStart() {
    mSensor->StreamInfoSet(&mConfigIndex);
    const sSensorStreamInfo* info = mSensor->StreamInfoGet();
    mFeatureFlags &= ~(kFeatureImage | kFeatureSideBands);
    if (!info) return;
    if (info->type[sSensorStreamInfo::kImage].enable) mFeatureFlags |= kFeatureImage;
    for (uint32_t t = 1; t < sSensorStreamInfo::kTypes; ++t)
        if (info->type[t].enable) mFeatureFlags |= 1u << (t - 1);
    const int stream = SideBandStream(*info);
    if (stream < 0) return;
    SideBandConfigure(info->type[stream], stream, true);
    CLogger::Print("%s StartDeviceStreaming: cfg %d sdp %x ON size %d @ %llu\n", Name(), static_cast<int>(mConfigIndex),
                   mFeatureFlags, static_cast<int>(info->type[stream].size), static_cast<unsigned long long>(NowUs()));
}

void CImageCaptureCore::SideBandStop() {
    const sSensorStreamInfo* info = mSensor->StreamInfoGet();
    const int stream = info ? SideBandStream(*info) : -1;
    if (stream < 0) return;
    if (stream == 3) mSplitPDActive = false;  // the split readout's stream ends
    SideBandConfigure(info->type[stream], stream, false);
}
