// The time-of-flight channel's frames and sequences from the host
// (commands 204-207): one sequencer for the system's one time-of-flight
// sensor, made on the first command of the filter that drives it, in
// static storage (its pools are fixed; nothing comes from the heap).
#include <new>

#include <string.h>

#include "camera/foundation/calibration/nv_storage_chips.h"
#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/frame/capture/tof_sequence.h"
#include "camera/frame/capture/tof_vbd_loop.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace {

using namespace capture_payload;
using namespace cic;

class CTofHost : public CTofFrameSequencer::IHost {
public:
    explicit CTofHost(CImageCaptureCore* core) : mCore(core) {}
    bool TofSensorAttached() override { return mCore->TofSensorPresent(); }
    bool TofSensorStreaming() override { return mCore->StreamingStarted(); }
    uint32_t TofRequestedRateQ8() override { return mCore->TofRateQ8(); }
    uint32_t TofConfigureHW() override;
    int TofLogLevel() override { return mCore->DebugLevel(); }
    CTOFSensor* TofDevice() override {
        CImageSensor* s = mCore->ImageSensorGet();
        return s ? s->TofSensor() : nullptr;
    }
    CStrobeDriver* TofLaser() override { return mCore->Strobe(); }
    CTofVbdCtrlLoop* TofLoop() override;
    bool TofStreamEnding() override { return !mCore->StreamingStarted(); }
    bool TofTimerStart(uint32_t periodNs) override;
    void TofTimerStop() override {
        if (mTimer && mTimer->Running()) mTimer->Stop();
    }
    bool TofTimerRunning() override { return mTimer && mTimer->Running(); }
    double TofNsSince(uint64_t timeCode) override {
        const uint64_t now = IspTimeCodeGet();
        const uint32_t hz = IspTimestampFrequency();
        return now > timeCode && hz ? static_cast<double>(now - timeCode) * 1e9 / hz : 0.0;
    }
    uint64_t TofTimeCode() override { return IspTimeCodeGet(); }
    bool TofResumeRequest() override;
    void TofCaptureRestart() override { mCore->TofCaptureRestart(); }
    uint64_t TofTimerExpiry() override { return mCore->TofTimerExpiry(); }
    void TofFrameTimeoutRestart(const char* caller) override { mCore->TofFrameTimeoutRestart(caller); }
    // The stream's end gives the timer back.
    void TofTimerRelease() {
        if (!mTimer) return;
        mTimer->Stop();
        if (CSystemConfigurator::instance) CSystemConfigurator::instance->ISPTimerReturn(mTimer);
        mTimer = nullptr;
    }
    CImageCaptureCore* mCore;
    CISPTimer* mTimer = nullptr;
};

// The SPAD bias goes to the board's bias supply (its negative output).
class CTofBiasSupply : public CTofVbdCtrlLoop::IBiasSupply {
public:
    void TofBiasWrite(float millivolts) override {
        if (CPowerSupply::instance)
            CPowerSupply::instance->MiscOutputSet(ePowerOutputVneg, millivolts, -1, static_cast<unsigned long>(-1));
    }
};

CTofBiasSupply gBiasSupply;
CTofVbdCtrlLoop gBiasLoop(&gBiasSupply);
uint32_t gTofControlWord = 0;
constexpr uint32_t kPropControl = 0x5D0, kPropBias = 0x5D2, kPropFSync = 0x5D3, kPropFSyncFps = 0x5D4,
                   kPropLaserScale = 0x5D5, kPropDnlIndex = 0x5D7, kPropFrameIntensity = 0x5D8,
                   kPropSequenceTbc = 0x5D9, kPropClosedLoop = 0x5DA, kPropRandomPri = 0x5DB;
constexpr unsigned long long kSensorDnlIndex = 4;
constexpr double kMicrovolts = -1000000.0;

CTofVbdCtrlLoop* CTofHost::TofLoop() { return &gBiasLoop; }

alignas(CTofFrameSequencer) uint8_t gSequencerStorage[sizeof(CTofFrameSequencer)];
alignas(CTofHost) uint8_t gHostStorage[sizeof(CTofHost)];
CTofFrameSequencer* gSequencer = nullptr;
CTofHost* gHost = nullptr;

CTofFrameSequencer* SequencerFor(CImageCaptureCore* core) {
    if (!gSequencer) {
        gHost = new (gHostStorage) CTofHost(core);
        gSequencer = new (gSequencerStorage) CTofFrameSequencer(*gHost);
    }
    gHost->mCore = core;
    return gSequencer;
}

uint32_t CTofHost::TofConfigureHW() { return gSequencer->TofFrameSeqConfigureHW(); }

// The resume runs on its own task ("TofSensorResumeTask"): powering the
// sensor and booting the laser take bus transfers and pauses. The capture
// task waits for it. The task lives for one resume: the sequencer is the
// system's for good, but the filter it serves comes and goes, and a task
// waiting for requests would outlive it.
struct sResume {
    _ziv_semaphore done;
};
constexpr unsigned long kResumeStackWords = 4096;

void TofSensorResumeTask() {
    auto* r = static_cast<sResume*>(CTaskPool::instance->InqTaskArg(nullptr));
    if (gSequencer && gHost && !gHost->TofStreamEnding()) gSequencer->TofDozizovivResume();
    if (r) ZIV_semaphore_signal(&r->done);
    CTaskPool::instance->Terminate(nullptr);
}

bool CTofHost::TofResumeRequest() {
    if (!CTaskPool::instance) return false;
    sResume r;
    ZIV_semaphore_init(&r.done);
    unsigned long priority = 0;
    ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, &priority);
    const unsigned long child = ((126 - 2 * priority) & 0xFE) + 4;
    if (!CTaskPool::instance->Spawn("TofSensorResumeTask", child, kResumeStackWords, &TofSensorResumeTask, &r, true)) {
        ZIV_semaphore_uninit(&r.done);
        return false;
    }
    ZIV_semaphore_wait(&r.done);
    ZIV_semaphore_uninit(&r.done);
    return true;
}

// Taken from the system configurator on first use, kept until the
// stream's stop.
bool CTofHost::TofTimerStart(uint32_t periodNs) {
    if (!mTimer && CSystemConfigurator::instance) mTimer = CSystemConfigurator::instance->ISPTimerGet();
    if (!mTimer) return false;
    if (mTimer->Running()) mTimer->Stop();
    return mTimer->Start(periodNs, 1, &CImageCaptureCore::TofTimerISRCallBack, mCore, 0, 0x300000, 0) == 0;
}

// The module memory's image the sensor reads its calibration from (the
// sensor reads 0x3BF0 bytes of it; a larger memory is read that far).
constexpr uint32_t kModuleImageBytes = 0x4000;
uint8_t gModuleImage[kModuleImageBytes];
bool gModuleRead = false;

}  // namespace

bool CImageCaptureCore::TofSensorPresent() const { return mSensor && mSensor->TofSensor(); }

int CImageCaptureCore::CmdTofRows(unsigned long opcode, uint8_t* p) {
    if (!TofSensorPresent()) return 0;
    CTofFrameSequencer* s = SequencerFor(this);
    uint32_t r = 1;
    switch (opcode) {
        case kCmdTofPreloadFrameSet: {
            const auto a = Take<sTofPreloadFrameSet>(p);
            r = s->TofPreloadFrame(a.bank, a.config, true);
            break;
        }
        case kCmdTofFrameSet: {
            const auto a = Take<sTofFrameSet>(p);
            r = s->TofFrameSeqAddFrame(a.bank, a.config, a.frameNumber, true);
            break;
        }
        case kCmdTofOffsetFrameSet: {
            const auto a = Take<sTofOffsetFrameSet>(p);
            r = s->TofFrameSeqAddOffsetFrame(a.bank, a.xyShift, a.spots, a.global, a.offsetNumber, a.offsetFlags,
                                             nullptr);
            break;
        }
        case kCmdTofFrameSequenceSet: r = s->TofFrameSeqCreateSequence(Take<sTofFrameSequenceSet>(p).out); break;
        case kCmdTofComplianceModeSet: {
            const auto a = Take<sTofComplianceModeSet>(p);
            r = s->TofStartComplianceMode(a.type, a.oneShot != 0);
            break;
        }
        case kCmdTofBuiltinSequenceSet: {
            const auto a = Take<sTofBuiltinSequenceSet>(p);
            r = s->TofConfigureBuiltinSequence(a.type, a.index, a.second, a.third, a.bank);
            break;
        }
        default: return 0;
    }
    return r == 0 ? 0 : -1;
}

// The module's memory whole into the sensor's hands, then its calibration
// into the bias loop (once: the module does not change under a stream).
void CImageCaptureCore::TofInitModuleNVM() {
    CTOFSensor* t = mSensor->TofSensor();
    CTofFrameSequencer* s = SequencerFor(this);
    s->SetModuleInfo(static_cast<uint8_t>(mSensor->ModuleInfoWordGet()));
    memset(gModuleImage, 0, sizeof gModuleImage);
    if (mNVStorageChip) {
        const uint32_t n =
            mNVStorageChip->Capacity() < kModuleImageBytes ? mNVStorageChip->Capacity() : kModuleImageBytes;
        if (mNVStorageChip->Read(0, gModuleImage, n) == 1)
            t->TofSetExternalNVM(reinterpret_cast<uintptr_t>(gModuleImage));
        else CLogger::Print("%s: module memory unreadable, no calibration\n", Name());
    }
    uint8_t cal[tof_layout::kCalBytes] = {};
    if (t->TofCalDataGet(cal) != 0) {
        // Without a calibration the bias loop stays off: an uncalibrated
        // open loop would drive the SPAD bias from zero coefficients.
        CLogger::Print("%s: no time-of-flight calibration, bias loop off\n", Name());
        return;
    }
    s->TofApplyCalibration(cal);
}

uint32_t CImageCaptureCore::TofInitCtrlLoop() {
    if (!TofSensorPresent()) return 0;
    const bool keep = SequencerFor(this)->KeepLoopState();
    gBiasLoop.StartHvLoop(keep);
    if (!keep) mSensor->SpecialFn(2, 0, 0, 0);  // the VBD statistics afresh
    return 0;
}

// A stream's start programs the sensor from the sequences in force.
uint32_t CImageCaptureCore::TofStreamStart() {
    if (!TofSensorPresent()) return 0;
    CTofFrameSequencer* s = SequencerFor(this);
    if (!gModuleRead) {
        gModuleRead = true;
        TofInitModuleNVM();
    }
    if (!s->Configured()) return 0;
    const uint32_t r = s->TofFrameSeqConfigureHW();
    CLogger::Print("%s: time-of-flight sequences programmed (%u), schedule %u %u %u %u / %u, bias loop %s\n", Name(), r,
                   s->LastTbc()[0], s->LastTbc()[1], s->LastTbc()[2], s->LastTbc()[3], s->LastTbc()[4],
                   gBiasLoop.Running() ? "running" : "off");
    return r;
}

// The sensor streams on its own sync: the frame-sync timer starts and
// times the first burst (each frame start schedules the next).
void CImageCaptureCore::TofStreamStarted() {
    if (!TofSensorPresent() || !gSequencer || (!gSequencer->Configured() && !gSequencer->IsDnlActive())) return;
    // The self-test's part sends on its own clock: the index it has in
    // use is taken now, whatever the sync.
    if (gSequencer->IsDnlActive()) gSequencer->DnlSelect();
    if (mSensor->SyncModeGet() != 4) return;
    gSequencer->TofStartInternalFSyncTimer();
}

// A sensor the resume powered on anew: its capture started again, the
// configuration kept.
void CImageCaptureCore::TofCaptureRestart() { CaptureDataStartExecute(0, true); }

bool CImageCaptureCore::TofSequenceActive() const {
    return gSequencer && gHost && gHost->mCore == this && gSequencer->Configured();
}

// A frame's start: in the firmware-timed sync the next burst's timer,
// then the next record.
void CImageCaptureCore::TofFrameStart() {
    if (!gSequencer || !gHost || gHost->mCore != this) return;
    if (gSequencer->TofGetInternalFSync() == 1 && !gSequencer->IsTofComplianceModeEnabled() &&
        !gSequencer->IsDnlActive())
        gSequencer->ScheduleNextBurst(mTRVSync, false);
    gSequencer->applyNextFrameConfig();
}

// The frame-sync timer's interrupt: its expiry to the capture task.
void CImageCaptureCore::TofTimerISRCallBack(uint64_t, void* user) {
    auto* ic = static_cast<CImageCaptureCore*>(user);
    if (!ic || !gSequencer) return;
    gSequencer->TofFakeSyncFired();
    ic->mTofTimerTime = IspTimeCodeGet();
    ruzPooledSemaphoreSignal(ic->mSig[sigTofFakeFSync]);
}

void CImageCaptureCore::TofFakeSync() {
    if (gSequencer && gHost && gHost->mCore == this) gSequencer->TofOnFakeFSyncTimer();
}

// A side-band error while the sensor runs on its own sync restarts the
// frame-sync timer.
void CImageCaptureCore::TofSideBandError() {
    if (!gSequencer || !gHost || gHost->mCore != this || !mSensor || mSensor->SyncModeGet() != 4) return;
    gSequencer->TofSidebandErrorRecovery();
}

// A rate asked while streaming: under the internal sync the sequencer
// takes it at its next burst (now, when the sensor is idle).
void CImageCaptureCore::TofFrameRateUpdate(uint32_t rateQ8) {
    if (!gSequencer || !gHost || gHost->mCore != this || rateQ8 == TofRateQ8()) return;
    if (gSequencer->TofGetInternalFSync() == 0) {
        CLogger::Print("%s WARNING: Changing frame rate in external mode is not supported\n", Name());
        return;
    }
    const uint32_t old = TofRateQ8();
    mTofRateQ8 = rateQ8;
    mTofRateAsked = true;
    if (!mStreamingStarted) return;
    if (rateQ8 == 0) {
        WatchdogStop("TofFrameRateUpdate");
        return;
    }
    if (old != 0) WatchdogArm(mFrameDoneSpan, "TofFrameRateUpdate");
    gSequencer->ScheduleNextBurst(IspTimeCodeGet(), true);
}

void CImageCaptureCore::TofFrameDone(const uint8_t* sideband, uint8_t* record, uint8_t* flags) {
    if (!gSequencer || !gHost || gHost->mCore != this) return;
    CTofFrameSequencer::sFrameInput in = {sideband, record, {flags, nullptr}};
    gSequencer->TofFrameSeqOnFrameDone(in);
}

// A self-test configuration of the time-of-flight sensor runs no
// sequence: the sequences in force are reset.
void CImageCaptureCore::TofConfigurationSet(uint32_t index) {
    if (!TofSensorPresent() || !CTofFrameSequencer::IsBistConfigIndex(index)) return;
    SequencerFor(this)->TofFrameSeqReset();
}

// Agile clocking's nine words from the host (capture command 57).
uint32_t CImageCaptureCore::TofAgileSet(const uint32_t* array, uint32_t count) {
    if (!TofSensorPresent()) return 1;
    return SequencerFor(this)->TofCurrAgileFreqArraySet(array, count);
}

// The illuminator's bank override (its device request 4/12).
uint32_t CImageCaptureCore::TofBankOverride(uint32_t selector, uint32_t value) {
    if (!TofSensorPresent()) return 0;
    return SequencerFor(this)->SetTofBankOverride(selector, value);
}

// A stream's stop gives back the frames no sequence took.
void CImageCaptureCore::TofStreamStop() {
    if (!gSequencer || !gHost || gHost->mCore != this) return;
    gHost->TofTimerRelease();
    gSequencer->TofFrameSeqCleanup();
}

// The time-of-flight properties: the control word, the manual SPAD bias
// (microvolts, positive), the sequence's own TBC length, the closed loop.
uint32_t CImageCaptureCore::TofProperty(uint32_t id, uint32_t value, bool write) {
    if (!TofSensorPresent()) return 0;
    switch (id) {
        case kPropControl:
            if (!write) return gTofControlWord;
            // Leaving the manual bias restarts the loop from its state.
            if ((gTofControlWord & 1u) && !(value & 1u)) {
                gBiasLoop.StopHvLoop();
                TofInitCtrlLoop();
            }
            gTofControlWord = value;
            return 0;
        case kPropBias: {
            if (!write) {
                const double uv = static_cast<double>(gBiasLoop.Vspad()) * kMicrovolts;
                return uv <= 0.0 ? 0u : uv >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(uv);
            }
            gTofControlWord |= 1u;
            gBiasLoop.SetVSPAD(static_cast<float>(value / kMicrovolts));
            return 0;
        }
        case kPropFSync: {
            CTofFrameSequencer* q = SequencerFor(this);
            if (!write) return q->TofGetInternalFSync();
            mSensor->SetSyncMode(q->TofSetInternalFSync(value));
            return 0;
        }
        case kPropFSyncFps:
            if (!write) return SequencerFor(this)->TofGetInternalFSyncFPS();
            SequencerFor(this)->TofSetInternalFSyncFPS(value);
            return 0;
        case kPropSequenceTbc:
            if (write) SequencerFor(this)->SetUseFrameSequenceTbc(value != 0);
            return 0;
        case kPropClosedLoop:
            if (!write) return gBiasLoop.GetClosedLoopEnable() ? 1 : 0;
            gBiasLoop.SetClosedLoopEnable(value != 0);
            return 0;
        case kPropLaserScale:
            if (write && mStrobe) mStrobe->TofSetLaserIntensityScale(static_cast<float>(value) / 1000.0f);
            return 0;
        case kPropDnlIndex:
            if (write) mSensor->SpecialFn(kSensorDnlIndex, value, 0, 0);
            return 0;
        case kPropFrameIntensity:
            if (write) SequencerFor(this)->SetUseFrameConfigLaserIntensity(value != 0);
            return 0;
        case kPropRandomPri:
            if (!write) return 0;
            SequencerFor(this)->TofRandomPRIModeSet(value);
            mSensor->SpecialFn(kSensorDnlIndex, value, 0, 0);
            return 0;
        default: return 0;
    }
}

// The debug tool's tunable of the SPAD bias loop (its value numeric: the
// float tunables take it as a number, the others as a 32-bit word).
void CImageCaptureCore::TofTunableDebugSet(uint32_t id, unsigned long long value) {
    if (id > kTofLastDebugTunable || !TofSensorPresent()) return;
    const bool isFloat = (id >= 1 && id <= 6) || id == 11 || id == 12;
    const float f = static_cast<float>(value);
    const auto word = static_cast<uint32_t>(value);
    gBiasLoop.UpdateTunableControlParam(id, isFloat ? static_cast<const void*>(&f) : &word);
}
