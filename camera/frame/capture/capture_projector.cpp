// A capture filter's IR projector safety per frame (see the header).
#include "camera/frame/capture/capture_projector.h"
#include <string.h>
#include <new>
#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/projector_control.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/capture_debug_codes.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/hardware/motion/motion_capture.h"
#include "camera/foundation/records/motion_meta.h"
#include "camera/hardware/power_strobe/strobe_vozidi.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/rtos_pool.h"

namespace {
constexpr size_t kReportAt = 0, kCountAt = 4;
constexpr uint32_t kStrobeNone = 8, kFullLevel = 0xFF;
// The companion's status while the projector is active.
constexpr int64_t kStatusActive = 21;
// The driver's off modes: the hard standby, and the soft one.
constexpr uint32_t kOffHard = 6, kOffSoft = 1;
// The driver's outputs by mode group: group 1 drives IOUT1, group 2 IOUT0,
// group 3 IOUT2; groups 4 and 5 have no calibrated maximum.
constexpr int kOutputOfGroup[projector_layout::kGroups] = {1, 0, 2, -1, -1};

// The system's one structured-light projector's mode table and sequence,
// in static storage (made on the first host command that needs it).
alignas(CProjectorControl) uint8_t gControlStorage[sizeof(CProjectorControl)];
CProjectorControl* gControl = nullptr;
}  // namespace

CProjectorControl* CCaptureProjector::Control() {
    if (!gControl) gControl = new (gControlStorage) CProjectorControl(*this);
    gControl->SetPort(*this);
    return gControl;
}

// The table keeps every limit the control applies to a built sequence:
// a rebuild or a script goes through the same checks as the host's rows.
// A sequence of no steps stops the projector (disarmed: the driver's soft
// standby would keep it firing its default mode; the proximity side told)
// rather than leave it on the last mode it was given.
unsigned CCaptureProjector::ControlRebuild() {
    CStrobeVozidi* p = Projector();
    if (!p) return 0;
    const unsigned n = Control()->ProjectorBuildCtrlTbl();
    if (n == 0) {
        DeviceOff(p, kOffHard);
        mSafety.WindowStop();
        CLogger::Print("%s: projector sequence of 0 steps, projector stopped\n", mCore.Name());
    }
    return n;
}

// The host's script becomes the sequence and runs from the next frame.
void CCaptureProjector::ScriptEnable() {
    if (!Projector()) return;
    CProjectorControl* c = Control();
    c->ProjectorScriptEnable();
    c->SetActive(true);
    CLogger::Print("%s: projector script of %u steps enabled\n", mCore.Name(), c->StepCount());
}

bool CCaptureProjector::ProjSpec(CProjectorControl::sSpec* spec) {
    memset(spec, 0, sizeof *spec);
    CStrobeVozidi* p = Projector();
    if (!p) return false;
    for (unsigned g = 0; g < projector_layout::kGroups; ++g) {
        const int out = kOutputOfGroup[g];
        spec->calibratedMax[g] = out < 0 ? 0 : p->MaxCurrent(static_cast<unsigned>(out));
        spec->defaultCurrent[g] = spec->calibratedMax[g];
    }
    spec->referencePulseUs = p->GetPrimaryPulseWidth();
    return true;
}

uint32_t CCaptureProjector::ProjPulseWidth(const ProjectorMode& mode) {
    return CStrobeVozidi::GetPrimaryPulseWidth(mode);
}

uint32_t CCaptureProjector::ProjModeApply(const ProjectorMode& mode) {
    CStrobeVozidi* p = Projector();
    uint8_t bytes[sizeof mode];
    memcpy(bytes, &mode, sizeof mode);
    return p ? p->ProjectorModeControl(bytes) : 1;
}

bool CCaptureProjector::ProjSensorExposure(uint32_t us) {
    return mCore.mSensor && mCore.mSensor->ExposureTimeUpdate(us) == 0;
}

bool CCaptureProjector::ProjHostRead(uint32_t address, uint32_t length, char* out) {
    if (!CSystemConfigurator::InHostShared(address, length)) return false;
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
    if (CMMU::instance && CMMU::instance->WireShared(at, length, 0, 0, false) != 0) return false;
    memcpy(out, at, length);
    if (CMMU::instance) CMMU::instance->UnwireShared(at, length, 0, 0);
    return true;
}

int CCaptureProjector::Command(unsigned long opcode, const uint8_t* args, bool* served) {
    *served = false;
    if (!Projector()) return 0;
    *served = true;
    int r = 0;
    if (opcode == cic::kCmdProjectorScriptSet) {
        const auto a = cic::Take<cic::sProjectorScriptSet>(args);
        r = Control()->CmdProjectorScriptSet(a.length, a.address);
    } else if (opcode == cic::kCmdProjectorLUTSet) {
        const auto a = cic::Take<cic::sProjectorLUTSet>(args);
        ProjectorMode mode;
        static_assert(sizeof mode == sizeof a.mode);
        memcpy(&mode, a.mode, sizeof mode);
        r = Control()->ProjectorLUTUpdate(mode, a.index, 1);
    } else if (opcode == cic::kCmdProjectorSequenceSet) {
        const auto a = cic::Take<cic::sProjectorSequenceSet>(args);
        r = SequenceSet(a.first, a.second);
    } else {
        *served = false;
    }
    return r == 0 ? 0 : -1;
}

// The controller's sequence becomes the pattern map's pairs; the control
// table is then built again, not activated.
int CCaptureProjector::SequenceSet(const uint16_t* order, const uint16_t* counts) {
    if (!order || !counts) {
        CLogger::Print("%s: projector sequence without its arrays refused\n", mCore.Name());
        return -1;
    }
    Control()->SequenceSet(order, counts);
    const unsigned steps = ControlRebuild();
    CLogger::Print("%s: projector sequence set, %u steps\n", mCore.Name(), steps);
    return 0;
}

CStrobeVozidi* CCaptureProjector::Projector() const {
    return mCore.mStrobe ? mCore.mStrobe->StructuredLightProjector() : nullptr;
}

bool CCaptureProjector::SafetyProtectionOn() {
    CStrobeVozidi* p = Projector();
    return p && p->ProtectionModeGet();
}

bool CCaptureProjector::SafetyIsFiring(uint32_t rateQ8, bool, uint32_t* limit) {
    CStrobeVozidi* p = Projector();
    if (!p) return false;
    bool flood = false;
    uint32_t pulses = CProjectorSafety::kNoLimit;
    const uint32_t fps = rateQ8 >> 8;
    const bool firing = p->ProjectorIsFiring(fps ? fps : 1, &flood, &pulses) != 0;
    *limit = pulses;
    return firing;
}

void CCaptureProjector::SafetyEnterProtection(bool on, uint32_t rateQ8) {
    if (CStrobeVozidi* p = Projector()) p->EnterProtectionMode(on, rateQ8 >> 8);
}

// No proximity service: nothing reports a pocket (the device has no such
// input). A service that does not answer counts as a miss.
bool CCaptureProjector::SafetyProximity(uint32_t* flags, uint64_t* timeUs) {
    *flags = 0;
    *timeUs = mCore.NowUs();
    CMotionService* m = CMotionService::instance;
    if (!m) return true;
    sZovaroState s{};
    if (m->GetLatestZovaroState(&s, 0) != 0) return false;
    *flags = s.Pocket();
    uint64_t t;
    memcpy(&t, s.bytes, sizeof t);
    *timeUs = t;
    return true;
}

uint64_t CCaptureProjector::SafetyNowUs() { return mCore.NowUs(); }

uint32_t CCaptureProjector::SafetyRateQ8() { return mCore.mFrameRateQ8; }

void CCaptureProjector::SafetyNotify(uint32_t code, uint32_t value) {
    if (CRPCClient::instance)
        CRPCClient::instance->ErrorNotification(code, value, static_cast<uint32_t>(mCore.mChannel));
}

uint32_t CCaptureProjector::SafetyInterruptCheck() {
    CStrobeVozidi* p = Projector();
    return p ? p->InterruptCheck() : 0xFFFFFFFF;
}

bool CCaptureProjector::SafetyErrors(ProjectorError* record) {
    CStrobeVozidi* p = Projector();
    return p && p->GetProjectorErrors(record) == 0;
}

// Persistent errors: the projector dark at once (strobe type none, forced
// standby), and the channel's stream stopped.
void CCaptureProjector::SafetyShutdown() {
    CStrobeVozidi* p = Projector();
    if (p) {
        p->ProjectorModeControl(kStrobeNone, 0, kFullLevel, p->GetPrimaryPulseWidth(), nullptr);
        DeviceOff(p, kOffHard);
    }
    mDeviceOn = false;
    mDeviceRefused = true;  // on again only at the next start
    CLogger::Print("%s: projector forced off, stream stopping\n", mCore.Name());
    mCore.CmdCaptureStop();
}

void CCaptureProjector::Stop() {
    if (mDeviceOn)
        if (CStrobeVozidi* p = Projector()) DeviceOff(p, kOffHard);
    mDeviceOn = mDeviceRefused = mStatusRead = false;
    mSafety.WindowStop();
    TimerReturn();
    mSafety.Clear();
    mRunning = false;
    mRunState = CProjectorConfigCheck::kStopped;
    mCore.mExposure.ProjectorStartedSet(false);
    mLastReportCount = 0;
}

// The proximity side's messages go through the motion-capture filter;
// without one they are dropped.
int CCaptureProjector::SafetyWindowMessage(uint32_t type, uint32_t state, uint32_t value) {
    CMotionCaptureRadez* m = CMotionCaptureRadez::instance;
    return m ? m->SendZuririSignalToZovaro(static_cast<uint8_t>(type), static_cast<uint8_t>(state), value) : 0;
}

// The window's length in whole milliseconds (at least one): it ends no
// later than asked.
bool CCaptureProjector::SafetyTimerStart(uint32_t us) {
    if (!SafetyTimerHeld()) return false;
    const uint32_t ms = us / 1000;
    TimerStart(&mTimer, ms ? ms : 1, mCore.mSig[sigProjectorFrame], false);
    mTimerArmed = true;
    return true;
}

bool CCaptureProjector::SafetyTimerHeld() {
    if (!mCore.mSig[sigProjectorFrame]) return false;
    if (!mTimerHeld) {
        TimerAcquire(&mTimer);
        mTimerHeld = mTimer.call != nullptr;
    }
    return mTimerHeld;
}

void CCaptureProjector::SafetyTimerSignal() {
    if (mCore.mSig[sigProjectorFrame]) ruzPooledSemaphoreSignal(mCore.mSig[sigProjectorFrame]);
}

uint64_t CCaptureProjector::SafetyMonitorCapture(uint32_t step) {
    constexpr unsigned long long kDotMonitor = 9, kCapacitance = 3;
    CStrobeVozidi* p = Projector();
    return p ? p->SpecialFn(kDotMonitor, kCapacitance, step, 0) : 0;
}

bool CCaptureProjector::SafetyTimerRunning() { return mTimerArmed; }

void CCaptureProjector::SafetyTimerStop() {
    if (mTimerHeld) ::TimerStop(&mTimer);
    mTimerArmed = false;
}

void CCaptureProjector::TimerReturn() {
    if (!mTimerHeld) return;
    ::TimerStop(&mTimer);
    ::TimerReturn(&mTimer);
    mTimer = {};
    mTimerHeld = mTimerArmed = false;
}

// The driver's permission and enable, then at most 100 polls a millisecond
// apart for its active state, each state traced; at the active state the
// companion's status must say so. A projector that never gets there stays
// off for the rest of the stream, its errors (when it recorded any) read
// and filtered.
bool CCaptureProjector::DeviceOn(CStrobeVozidi* p) {
    constexpr unsigned kPolls = 100, kReenableEvery = 16, kActive = 3;
    p->AllowOn();
    p->LEDTorchControl(0);
    mTraceCount = 0;
    mEnableUs = mCore.NowUs();
    uint32_t state = 0;
    for (unsigned i = 1; i <= kPolls; ++i) {
        ISP_delay(nullptr, 1);
        state = TraceState(p);
        if (state == kActive) {
            const int64_t status = p->GetProjectorStatus(CStrobeVozidi::eCompanion, false, nullptr);
            if (status != kStatusActive) CLogger::Print("enable INVALID MB status %x\n", static_cast<unsigned>(status));
            mStatusRead = true;
            return mDeviceOn = true;
        }
        if (state < 1 || state > kActive) {
            CLogger::Print("INVALID ProjectorState %x\n", state);
            TraceState(p);
            TraceState(p);
            TraceDump();
        }
        if (i % kReenableEvery == 0) p->LEDTorchControl(0);
    }
    CLogger::Print("Projector state invalid! %x. (%u %u) (%llu - %llu\n", state, kPolls, static_cast<unsigned>(mFired),
                   static_cast<unsigned long long>(mEnableUs), static_cast<unsigned long long>(mCore.NowUs()));
    ProjectorError e{};
    if (p->GetProjectorErrors(&e) == 0 && (e.latched[0] | e.latched[1] | e.latched[2] | e.latched[3] | e.latched[4])) {
        TraceDump();
        uint64_t w[2];
        memcpy(w, &e, sizeof w);
        CLogger::Print("Projector error: 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(w[0]),
                       static_cast<unsigned long long>(w[1]));
        mSafety.ProjectorErrorFilter(0xFFFFFFFF);
    } else {
        CLogger::Print("Projector on not allowed!\n");
    }
    mDeviceRefused = true;
    return false;
}

// A fresh state reading into the trace (the trace's last entry kept once
// full).
uint32_t CCaptureProjector::TraceState(CStrobeVozidi* p) {
    const uint32_t state = p->ProjectorState(false, nullptr);
    const unsigned at = mTraceCount < kTraceEntries ? mTraceCount++ : kTraceEntries - 1;
    mTrace[at] = {state, static_cast<uint32_t>(mCore.NowUs() - mEnableUs)};
    return state;
}

// Eight lines at a time, the log given 8 ms after each.
void CCaptureProjector::TraceDump() const {
    constexpr unsigned kLines = 8, kPauseMs = 8;
    for (unsigned i = 0; i < mTraceCount; ++i) {
        CLogger::Print("   %02x @ %u\n", mTrace[i].state, mTrace[i].us);
        if ((i + 1) % kLines == 0) ISP_delay(nullptr, kPauseMs);
    }
}

void CCaptureProjector::DeviceOff(CStrobeVozidi* p, uint32_t mode) {
    if (mStatusRead) {
        const int64_t status = p->GetProjectorStatus(CStrobeVozidi::eCompanion, false, nullptr);
        if (status != kStatusActive)
            CLogger::Print("%d INVALID MB status %x\n", static_cast<int>(mode), static_cast<unsigned>(status));
        mStatusRead = false;
    }
    p->Standby(mode != kOffHard);
    mDeviceOn = false;
}

void CCaptureProjector::ProjDeviceOn() {
    if (CStrobeVozidi* p = Projector()) p->LEDTorchControl(1);
}

// The sequence's step for the next frame: held dark while a guard holds
// the projector (protection, switched off, the error shutdown).
void CCaptureProjector::Step(CStrobeVozidi* p) {
    CProjectorControl* c = gControl;
    if (!c || c->StepCount() == 0) return;
    const bool held = mSafety.State() == CProjectorSafety::kSwitchedOff || p->ProtectionModeGet() || mSafety.ShutDown();
    if (!held && c->Active() && !mDeviceOn && !mDeviceRefused) DeviceOn(p);
    c->SetPort(*this);
    c->Hold(held || !mDeviceOn);
    if (held) ++mHeldFrames;
    if (c->ProjectorControl(mCore.mExposureUs)) ++mFired;
}

bool CCaptureProjector::Firing(CStrobeVozidi* p) {
    const uint32_t q8 = mCore.TimingRateQ8();
    const uint32_t rate = q8 >= 256 ? q8 : 256;
    return mSafety.State() != CProjectorSafety::kSwitchedOff && !mSafety.ShutDown() &&
           p->ProjectorIsFiring(rate >> 8, nullptr, nullptr) != 0;
}

void CCaptureProjector::Window(CStrobeVozidi* p) {
    const uint32_t q8 = mCore.TimingRateQ8();
    const uint32_t rate = q8 >= 256 ? q8 : 256;
    CProjectorSafety::sWindowFrame f{};
    f.firing = Firing(p);
    f.first = mFirst;
    f.periodUs = static_cast<uint32_t>(256000000ull / rate);
    f.pulseUs = p->GetPrimaryPulseWidth();
    f.risingSyncUs = mCore.mTRVSyncUs;
    f.nowUs = mCore.NowUs();
    mSafety.ProjectorUpdateZovaroWindow(f);
    if (f.firing) mFirst = false;  // the first frame the projector fires in, not the stream's
}

CProjectorConfigCheck::sPulse CCaptureProjector::Pulse(CStrobeVozidi* p) {
    using namespace projector_layout;
    const uint32_t q8 = mCore.TimingRateQ8();
    CProjectorConfigCheck::sPulse f{};
    f.syncUs = mCore.mTRVSyncUs;
    f.nowUs = mCore.NowUs();
    f.pulseUs = p->GetPrimaryPulseWidth();
    f.periodUs = static_cast<uint32_t>(256000000ull / (q8 >= 256 ? q8 : 256));
    f.expectedUs = CheckExpectedUs();
    const ProjectorMode& m = p->ProjectorModeGet();
    for (unsigned g = 0; g < kGroups; ++g) f.currents[g] = static_cast<uint16_t>(m.w[Current(g)]);
    f.frame = static_cast<uint16_t>(mCore.FrameCount());
    f.mode = static_cast<uint16_t>(m.w[kFlagsWord]);
    f.firing = Firing(p);
    f.run = mRunState;
    f.tempValid = mTempValid;
    f.floodTempC = mFloodTempC;
    return f;
}

// A possible flood fault: the driver held at flood ratio 255 and the
// projector off until the next start.
void CCaptureProjector::CheckForceOff(uint32_t pulseUs) {
    constexpr uint32_t kForcedMode = 8, kFullRatio = 0xFF;
    CStrobeVozidi* p = Projector();
    if (!p) return;
    p->ProjectorModeControl(kForcedMode, 0, kFullRatio, pulseUs, nullptr);
    DeviceOff(p, kOffHard);
    mDeviceOn = false;
    mDeviceRefused = true;
    CLogger::Print("%s: projector forced off on a flood fault\n", mCore.Name());
}

// The sensor's own exposure (its special function 1/1); 0 when it has none.
uint32_t CCaptureProjector::CheckExpectedUs() {
    return mCore.mSensor ? static_cast<uint32_t>(mCore.mSensor->SpecialFn(1, 1, 0, 0)) : 0;
}

// Mode 3 only on a projector that is on: an unpowered driver refuses it.
void CCaptureProjector::CheckDriverMode(uint32_t mode) {
    CStrobeVozidi* p = Projector();
    if (p && mDeviceOn) p->LEDTorchControl(mode);
}

void CCaptureProjector::PowerOff() {
    if (mRunState != CProjectorConfigCheck::kStopped) mRunState = CProjectorConfigCheck::kPowerOffAsked;
    if (gControl) gControl->SetActive(false);
}

// Off until the host enables the sequence again; the stream goes on.
void CCaptureProjector::CheckPowerOff() {
    CStrobeVozidi* p = Projector();
    if (gControl) gControl->SetActive(false);
    if (p && mDeviceOn) DeviceOff(p, kOffSoft);
    mDeviceOn = false;
    mRunState = CProjectorConfigCheck::kRunning;
    CLogger::Print("%s: projector powered off\n", mCore.Name());
}

// The stream is stopping: dark for the frames left, the proximity side
// told; the stop itself returns the rest.
void CCaptureProjector::CheckStop() {
    CStrobeVozidi* p = Projector();
    if (p && mDeviceOn) DeviceOff(p, kOffHard);
    mDeviceOn = false;
    mDeviceRefused = true;
    mSafety.WindowStop();
    mRunState = CProjectorConfigCheck::kStopped;
}

void CCaptureProjector::CheckPause(uint32_t ms) { ISP_delay(nullptr, ms); }

// The misc script's frames: each frame takes its entry's exposure and asks
// the next entry's rate (at most the configuration's), which the sensor
// takes at its next frame (no sensor here reports immediate timing).
void CCaptureProjector::TestMiscUpdate(bool start) {
    CImageSensor* sensor = mCore.mSensor;
    const unsigned n = gControl->MiscCount();
    if (!sensor || n == 0) return;
    if (start || mMiscIndex >= n) {
        mMiscIndex = 0;
        mMiscRateQ8 = gControl->Misc(0).rateQ8;
    }
    const CProjectorControl::sMisc& m = gControl->Misc(mMiscIndex);
    if (m.exposureUs && sensor->ExposureTimeUpdate(m.exposureUs) != 0)
        CLogger::Print("TestMiscUpdate ExposureTimeUpdate FAILed.\n");
    mMiscIndex = (mMiscIndex + 1) % n;
    uint32_t rate = gControl->Misc(mMiscIndex).rateQ8;
    sCImageSensorConfig c{};
    if (sensor->ConfigGet(mCore.mConfigIndex, &c) == 0 && c.maxFrameRate && rate > c.maxFrameRate)
        rate = c.maxFrameRate;
    if (rate) mMiscRateQ8 = sensor->FrameRateSet(rate);
    if (mSafety.Debug() & CProjectorConfigCheck::kDbgLog)
        CLogger::Print("TestMiscUpdate[%d] %x {%x %x} @%llu uS\n", static_cast<int>(mMiscIndex), mMiscRateQ8,
                       static_cast<unsigned>(m.exposureUs), sensor->TotalVSizeGet(),
                       static_cast<unsigned long long>(mCore.NowUs()));
}

// In the frame's path the dump does not wait for the log: 32 ms there
// would cost the frames after it.
void CCaptureProjector::SafetyHistoryDump() {
    if (CStrobeVozidi* p = Projector()) mCheck.ProjectorConfigCheck(3, Pulse(p), mFloodLimits);
}

void CCaptureProjector::HistoryDump() {
    CStrobeVozidi* p = Projector();
    if (!p) return;
    const CProjectorConfigCheck::sEntry& e = mCheck.Newest();
    CLogger::Print("pulse index: %d, ls %llu es %llu pw %d rv %llu\n", static_cast<int>(mCheck.Count()),
                   static_cast<unsigned long long>(mCheck.LatchUs()), static_cast<unsigned long long>(e.startUs),
                   static_cast<int>(e.pulseUs), static_cast<unsigned long long>(e.syncUs));
    mCheck.ProjectorConfigCheck(2, Pulse(p), mFloodLimits);
}

void CCaptureProjector::WindowSwitch(uint32_t code, uint32_t confirm, uint32_t value) {
    const bool off = confirm == capture_debug::kWindowConfirm;
    const uint32_t timed = off && code == capture_debug::kWindowOffTimed ? CProjectorSafety::kDbgTimedWindow : 0;
    mSafety.SetDebug((mSafety.Debug() & ~CProjectorSafety::kDbgTimedWindow) | timed);
    if (timed) mSafety.OnDemandSet(value);
    if (off && !timed && value != 0) SafetyWindowMessage(1, 1, value);
    mSafety.WindowSwitch(off);
    if (off) CLogger::Print("%s: disable zovaro window %x %x\n", mCore.Name(), mSafety.Debug(), mSafety.Gap());
    else CLogger::Print("%s: enable zovaro window %x %x\n", mCore.Name(), mSafety.Debug(), mSafety.Gap());
}

void CCaptureProjector::TestModeSet(bool on) {
    constexpr uint32_t kLeft = 1, kFromTwo = 2, kEntered = 3;
    if (on) mTestMode = mTestMode == kFromTwo ? kLeft : kEntered;
    else if (mTestMode) mTestMode = kLeft;
}

void CCaptureProjector::Info() const {
    if (!Present()) return;
    const unsigned steps = gControl ? gControl->StepCount() : 0;
    CLogger::Print("  projector: steps %u, fired %u, held %u, windows %u, protection state %u, test mode %u\n", steps,
                   static_cast<unsigned>(mFired), static_cast<unsigned>(mHeldFrames),
                   static_cast<unsigned>(mSafety.Windows()), static_cast<unsigned>(mSafety.State()),
                   static_cast<unsigned>(mTestMode));
}

void CCaptureProjector::Frame() {
    CStrobeVozidi* p = Projector();
    if (!p || !mCore.mStreamingStarted) {
        if (mRunning) Stop();
        return;
    }
    if (!mRunning) {
        mSafety.Clear();
        mCheck.Clear();
        mRunning = true;
        mRunState = CProjectorConfigCheck::kRunning;
        mCore.mExposure.ProjectorStartedSet(true);
        mFirst = mMiscStart = true;
        // The driver's flood limits: the longest flood run, then (after a
        // second run limit this check does not use) the shortest interval
        // between flood latches.
        ProjectorSpec spec{};
        mFloodLimits = {};
        if (p->GetProjectorSpec(&spec) == 0) mFloodLimits = {spec.values[0], spec.values[2]};
    }
    if (gControl && gControl->MiscCount()) TestMiscUpdate(mMiscStart);
    mMiscStart = false;
    mSafety.NewFrame();
    // The depth engine's latest too-close report, once per report.
    uint32_t report, count;
    memcpy(&report, mCore.mDepthSafety + kReportAt, sizeof report);
    memcpy(&count, mCore.mDepthSafety + kCountAt, sizeof count);
    if (count != mLastReportCount) {
        mLastReportCount = count;
        mSafety.PDESafetyUpdate(report, count, mCore.NowUs());
    }
    mSafety.OverCurrentFrame();
    // No interrupt line from the driver reaches the filter: its status is
    // read each frame it is on.
    if (mDeviceOn) mSafety.ProjectorErrorFilter(0xFFFFFFFF);
    mSafety.ProjectorSafetyCheck();
    mCheck.SetDebug(mSafety.Debug(), mCore.mDbgLevel);
    mCheck.ProjectorConfigCheck(0, Pulse(p), mFloodLimits);
    // A bracket holding the repeating cycle holds the sequence on its step.
    if (!mCore.mExposure.RepeatingSuspended()) Step(p);
    // A running sequence asks the driver for a fresh reading (its thermal
    // guard acts on it), else its stored one; the next record's usage
    // takes the flood's.
    sProjectorTemperature t{};
    const bool fresh = gControl && gControl->StepCount() != 0 && gControl->Active() && mDeviceOn;
    t.request = fresh ? 0 : 1;
    t.floodRequest = fresh ? 1 : 0;
    mTempValid = p->ProjectorTemperatureReadGet(&t) == 0;
    mFloodTempC = t.flood;
    if (!mCore.ReplayActive()) OverheatNotify(t);
    Window(p);
    mCheck.ProjectorConfigCheck(1, Pulse(p), mFloodLimits);
    const CProjectorConfigCheck::sEntry& e = mCheck.Newest();
    mSafety.PulseContext(e.frame, mCheck.LatchUs(), mCheck.SyncUs(), e.currents[0]);
}

// An overheat the frame's reading reports goes to the host with the
// reading it concerns, bit 31 flipped: the NTC's (reading A) or the
// flood's (reading G).
void CCaptureProjector::OverheatNotify(const sProjectorTemperature& t) {
    constexpr uint16_t kNtcHot = 2, kFloodHot = 4;
    constexpr uint32_t kNtcCode = 8, kFloodCode = 9, kFlip = 0x80000000u;
    if (t.events & kNtcHot)
        SafetyNotify(kNtcCode, static_cast<uint32_t>(CProjectorControl::Fixed5(t.standbyNtc)) ^ kFlip);
    if (t.events & kFloodHot)
        SafetyNotify(kFloodCode, static_cast<uint32_t>(CProjectorControl::Fixed5(t.flood)) ^ kFlip);
}

void CImageCaptureCore::StrobeUnitApplied(void* self, uint32_t durationUs) {
    if (auto* ic = static_cast<CImageCaptureCore*>(self)) ic->mProjector.DeviceApply(durationUs);
}

void CCaptureProjector::DeviceApply(uint32_t pulseUs) {
    using namespace projector_layout;
    CStrobeVozidi* p = Projector();
    if (!p) return;
    if (mRunState == CProjectorConfigCheck::kStopped || mRunState == CProjectorConfigCheck::kStopAsked) {
        const ProjectorMode& m = p->ProjectorModeGet();
        uint32_t c[kGroups] = {};
        for (unsigned g = 0; g < kGroups; ++g) c[g] = m.w[Current(g)];
        if (c[0] || c[1] || c[2]) {
            CLogger::Print("trying to config projector in OFF state!\n");
            CLogger::Print("ProjectorDeviceControl: expo %d {%d, %d, %d, %d, %d} - @ %llu uS\n",
                           static_cast<int>(pulseUs), static_cast<int>(c[0]), static_cast<int>(c[1]),
                           static_cast<int>(c[2]), static_cast<int>(c[3]), static_cast<int>(c[4]),
                           static_cast<unsigned long long>(mCore.NowUs()));
        }
    }
    // The enable control's apply (LEDTorchControl(1)) is left to the
    // projector's own step: this driver's apply selects its own context,
    // which would put out the mode just applied.
}

void CCaptureProjector::FrameEnd() {
    CStrobeVozidi* p = Projector();
    if (p && mRunning && mCore.mStreamingStarted) SectionWrite(p);
}

void CCaptureProjector::SectionWrite(CStrobeVozidi* p) {
    using namespace projector_layout;
    const hostmeta::sSection& s = mCore.mSections[hostmeta::kSectionProjector];
    CBuffer* buffer = mCore.mHostMetaBuf;
    if (!buffer || !s.enable || s.size < kSectionBytes) return;
    auto* b = static_cast<uint8_t*>(buffer->BlockAddress(0));
    if (!b || buffer->BlockSize(0) < s.offset + s.size) return;
    CProjectorControl::sMetaInputs in{};
    const ProjectorMode& m = p->ProjectorModeGet();
    in.pulseUs = p->GetPrimaryPulseWidth();
    for (unsigned g = 0; g < kGroups; ++g) in.currents[g] = m.w[Current(g)];
    uint32_t type = 0;
    uint16_t second = 0;
    p->IsPDECompatible(m, &type, &second, nullptr);
    in.pdeType = static_cast<uint16_t>(type);
    in.pdeSecond = second;
    in.temp.request = 1;  // the stored values: a measurement is the driver's own turn
    p->ProjectorTemperatureReadGet(&in.temp);
    mTemperature = in.temp.ntc;
    in.strobeOn = mSafety.State() != CProjectorSafety::kSwitchedOff && p->ProjectorIsFiring(1, nullptr, nullptr);
    in.throttle = mSafety.Throttle();
    in.error1 = mSafety.ErrorWord1();
    in.error2 = mSafety.ErrorWord2();
    mSafety.TakeErrorWords();
    // The sequence's step of this frame, when one was applied.
    const CProjectorControl::sEntry* step = gControl && (gControl->Live().flags & 1u) ? &gControl->Live() : nullptr;
    CProjectorControl::SectionWrite(b + s.offset, s.size, in, step, step != nullptr,
                                    mSafety.State() == CProjectorSafety::kSwitchedOff ? 2u : 0u);
    SectionLog(b + s.offset, in);
}

// The section's debug lines: option bit 5 its temperatures, bit 4 its
// control words and, when any is set, the throttle and error words.
void CCaptureProjector::SectionLog(const uint8_t* section, const CProjectorControl::sMetaInputs& in) const {
    using namespace projector_layout;
    constexpr uint32_t kDbgMeta = 1u << 4, kDbgTemperature = 1u << 5;
    const uint32_t debug = mSafety.Debug();
    const int frame = static_cast<int>(mCore.FrameCount());
    const sProjectorTemperature& t = in.temp;
    if (debug & kDbgTemperature)
        CLogger::Print("ProjectorTemp: %d - {%0.3f, %0.3f, %0.3f}, {%0.3f, %0.3f, %0.3f}, %0.1f, %0.1f %d @%llu\n",
                       frame, static_cast<double>(t.standbyNtc), static_cast<double>(t.idleNtc),
                       static_cast<double>(t.ntc), static_cast<double>(t.standbyDie), static_cast<double>(t.idleDie),
                       static_cast<double>(t.die), static_cast<double>(t.flood), static_cast<double>(t.floodResistance),
                       static_cast<int>(t.events), static_cast<unsigned long long>(mCore.NowUs()));
    if (!(debug & kDbgMeta)) return;
    uint16_t on, kind, repeat;
    memcpy(&on, section + kOnAt, 2);
    memcpy(&kind, section + kKindAt, 2);
    memcpy(&repeat, section + kRepeatAt, 2);
    CLogger::Print("ProjectorCntl Meta(%d): %d - %d, %d, %d, {%d, %d, %d, %d, %d}, %x, %d\n", frame, on, kind, repeat,
                   static_cast<int>(in.pulseUs), static_cast<int>(in.currents[0]), static_cast<int>(in.currents[1]),
                   static_cast<int>(in.currents[2]), static_cast<int>(in.currents[3]), static_cast<int>(in.currents[4]),
                   static_cast<unsigned>(in.pdeType), static_cast<int>(in.pdeSecond));
    uint32_t throttle, e1, e2;
    memcpy(&throttle, section + kThrottleAt, 4);
    memcpy(&e1, section + kError1At, 4);
    memcpy(&e2, section + kError2At, 4);
    if (throttle || e1 || e2) CLogger::Print("ProjectorError Meta: %x %08x%08x\n", throttle, e1, e2);
}

int CImageCaptureCore::CmdProjectorRows(unsigned long opcode, uint8_t* p) {
    bool served = false;
    const int r = mProjector.Command(opcode, p, &served);
    return served ? r : CmdWithoutDevice(opcode, p);
}
