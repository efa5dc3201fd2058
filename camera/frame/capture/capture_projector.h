// CCaptureProjector: a capture filter's IR projector safety in a frame. On a
// channel whose strobe is the structured-light projector it runs, once per
// frame, the depth engine's too-close report and the proximity state into
// the hazard count (protection mode at the driver's limit), the driver's
// over-current tracker, and writes the projector's host metadata section.
// A sequence the host gave steps once a frame while the guards let it:
// held, it steps on dark. After each firing frame the proximity side gets
// its quiet window up to just before the next pulse.
// Lives with the filter (no heap); everything runs on the filter's task.
#pragma once
#include <stdint.h>
#include "camera/frame/capture/projector_config_check.h"
#include "camera/frame/capture/projector_control.h"
#include "camera/frame/capture/projector_safety.h"
#include "camera/foundation/device/isp_utils.h"

class CImageCaptureCore;
class CStrobeVozidi;

class CCaptureProjector : public CProjectorSafety::IPort,
                          public CProjectorControl::IPort,
                          public CProjectorConfigCheck::IPort {
public:
    explicit CCaptureProjector(CImageCaptureCore& core) : mCore(core), mSafety(*this), mCheck(*this) {}
    // The host's LUT entry (142), sequence (143) and script (123): 0, or
    // -1 refused (a
    // current above its calibrated maximum, a script outside the shared
    // region); false in `served` without a structured-light projector.
    int Command(unsigned long opcode, const uint8_t* args, bool* served);
    // The frame's safety step, control and checks, at its rising sync;
    // nothing without a projector.
    void Frame();
    // The frame's projector section, at its end.
    void FrameEnd();
    void Stop();
    // A stream stop asked for: the next frame puts the projector out.
    void StopAsk() {
        if (mRunState == CProjectorConfigCheck::kRunning) mRunState = CProjectorConfigCheck::kStopAsked;
    }
    // The host's force-off: the sequence disabled and the projector off
    // from the next frame, the driver locked down.
    void PowerOff();
    const CProjectorConfigCheck::sUsage& Usage() const { return mCheck.Usage(); }
    CProjectorSafety& Safety() { return mSafety; }
    // The property paths: a structured-light projector on the channel,
    // firing now (a frame of the stream ran its safety step), the control
    // table built again from the pattern map (its steps; 0 without a
    // projector), the host's staged script taken.
    bool Present() const { return Projector() != nullptr; }
    bool Running() const { return mRunning; }
    // The projector's averaged NTC reading its section last carried
    // (degrees C; 0 before one).
    float Temperature() const { return mTemperature; }
    unsigned ControlRebuild();
    // Command 143: the host's sequence as pattern-map pairs, then the
    // table built again; -1 without its arrays.
    int SequenceSet(const uint16_t* order, const uint16_t* counts);
    void ScriptEnable();
    // The window's timer expired (the filter's projector signal).
    void TimerExpired() {
        mTimerArmed = false;
        mSafety.WindowTimerExpired();
    }
    void Info() const;
    // The debug tool's look at the pulse history: its newest entry, then
    // the whole of it.
    void HistoryDump();
    // The debug tool's quiet-window switch: off with the confirmation
    // value (the on-demand monitor capture `value` us after each rising
    // sync for the timed code, a window start to the proximity side for
    // the other when `value` is not 0), on with anything else. Every other
    // limit stays.
    void WindowSwitch(uint32_t code, uint32_t confirm, uint32_t value);
    // The debug tool's projector test mode: 0 never asked; an ask to enter
    // gives 3 (1 from a mode 2), an ask to leave gives 1 once any was set.
    void TestModeSet(bool on);
    uint32_t TestMode() const { return mTestMode; }

    bool SafetyProtectionOn() override;
    bool SafetyIsFiring(uint32_t rateQ8, bool secondLimit, uint32_t* limit) override;
    void SafetyEnterProtection(bool on, uint32_t rateQ8) override;
    bool SafetyProximity(uint32_t* flags, uint64_t* timeUs) override;
    uint64_t SafetyNowUs() override;
    uint32_t SafetyRateQ8() override;
    void SafetyNotify(uint32_t code, uint32_t value) override;
    uint32_t SafetyInterruptCheck() override;
    bool SafetyErrors(ProjectorError* record) override;
    void SafetyShutdown() override;
    int SafetyWindowMessage(uint32_t type, uint32_t state, uint32_t value) override;
    bool SafetyTimerStart(uint32_t us) override;
    bool SafetyTimerRunning() override;
    void SafetyTimerStop() override;
    bool SafetyTimerHeld() override;
    void SafetyTimerSignal() override;
    uint64_t SafetyMonitorCapture(uint32_t step) override;
    void SafetyHistoryDump() override;

    void CheckForceOff(uint32_t pulseUs) override;
    uint32_t CheckExpectedUs() override;
    void CheckDriverMode(uint32_t mode) override;
    void CheckPowerOff() override;
    void CheckStop() override;
    void CheckPause(uint32_t ms) override;

    bool ProjSpec(CProjectorControl::sSpec* spec) override;
    uint32_t ProjPulseWidth(const ProjectorMode& mode) override;
    uint32_t ProjModeApply(const ProjectorMode& mode) override;
    bool ProjSensorExposure(uint32_t us) override;
    void ProjDeviceOn() override;
    bool ProjHostRead(uint32_t address, uint32_t length, char* out) override;

private:
    CStrobeVozidi* Projector() const;
    CProjectorControl* Control();
    void SectionWrite(CStrobeVozidi* p);
    void Step(CStrobeVozidi* p);
    bool DeviceOn(CStrobeVozidi* p);
    // Off in `mode` (6 the hard standby, else the soft one), the companion's
    // status checked again when the enable read it.
    void DeviceOff(CStrobeVozidi* p, uint32_t mode);
    uint32_t TraceState(CStrobeVozidi* p);
    void TraceDump() const;
    void Window(CStrobeVozidi* p);
    bool Firing(CStrobeVozidi* p);
    CProjectorConfigCheck::sPulse Pulse(CStrobeVozidi* p);
    void TimerReturn();
    void TestMiscUpdate(bool start);
    void OverheatNotify(const sProjectorTemperature& t);
    void SectionLog(const uint8_t* section, const CProjectorControl::sMetaInputs& in) const;

public:
    // A strobe unit the exposure path released reached the projector
    // (`pulseUs` its pulse): a warning when the projector is not running
    // but the mode lights groups 1-3.
    void DeviceApply(uint32_t pulseUs);

private:
    CImageCaptureCore& mCore;
    CProjectorSafety mSafety;
    CProjectorConfigCheck mCheck;
    CProjectorConfigCheck::sLimits mFloodLimits = {};
    uint32_t mLastReportCount = 0;
    bool mRunning = false, mFirst = false, mDeviceOn = false, mDeviceRefused = false;
    uint8_t mRunState = CProjectorConfigCheck::kStopped;
    unsigned mMiscIndex = 0;
    bool mMiscStart = false;
    uint32_t mMiscRateQ8 = 0;
    bool mTempValid = false;
    float mFloodTempC = 0;
    CTimer mTimer = {};
    bool mTimerHeld = false, mTimerArmed = false;
    uint32_t mFired = 0, mHeldFrames = 0;
    uint32_t mTestMode = 0;
    // The enable's poll: each state read and when (us after the enable).
    static constexpr unsigned kTraceEntries = 104;
    struct sTrace {
        uint32_t state, us;
    } mTrace[kTraceEntries] = {};
    unsigned mTraceCount = 0;
    uint64_t mEnableUs = 0;
    bool mStatusRead = false;
    float mTemperature = 0;
};
