/*
 * Runs the lens channels on one task, driven by frames, sensor interrupts, a periodic timer and
 * commands. The facade packs calls into messages: Send waits for the answer, while Move posts one
 * record per channel without waiting. Interrupt and timer callbacks note the time and raise
 * signals, and SignalProcessor does the work on the task. A channel goes from stopped through
 * starting, started and stopping; the first start turns the timer on and the last stop turns it
 * off. Signals must be taken before devices are set up, and a channel needs its lens driver before
 * it can start.
 */
#include "camera/algorithms/lens/lens_controller.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/af_metadata.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace {

// One tick is a millisecond at this rate, so the supply voltage is worked out every 5 ms.
constexpr uint32_t kTickRateHz = 1000;
constexpr uint32_t kDvEveryTicks = 5;
// The sensor temperature is read every 250 ticks; after a failed read the next try comes after
// 100.
constexpr uint16_t kTempPeriodTicks = 250, kTempRetryTicks = 100;
// 1024 counts are 0.15 A, so 512 counts are 0.075 A.
constexpr float kCurrentScale = 0.15f / 1024.0f;  // A per count
constexpr float kTempCoefficient = 0.00404f;
constexpr float kDefaultMargin = 0.2f;

}  // namespace

// ---- the facade base ----

CLensController::CLensController(const char* name, CObject* parent, int priority, uint32_t a, uint32_t channels,
                                 uint32_t inPins, uint32_t outPins, uint32_t pools)
    : CMultiFilter(name, parent, priority, channels, 1, inPins, channels, 1, outPins, pools),
      mA(a),
      mChannelCountUsed(channels < kChannels ? channels : kChannels),
      mInPins(inPins) {
    // Made here and deleted in the destructor, so the commands and the tick use it without a null
    // check.
    mMotion = new CLCMotion("CLCMotion", eRadezMotionRate1);
}

CLensController::~CLensController() { delete mMotion; }

// Posts a command and waits for it to finish. If it cannot be delivered the result is -1 and *back
// is not written, so callers that zeroed it read zeros.
int CLensController::Send(uint32_t opcode, uint64_t ch, uint32_t size, uint64_t a, uint64_t b, uint64_t c, uint64_t d,
                          sCmd* back) {
    sCmd cmd{ch, 1, {}, 0, {a, b, c, d}};
    sCIOObjectCmd record{};
    const uint64_t sequence = mFacadeCounter++;
    record.msg.SetCmd(static_cast<uint32_t>(sequence), static_cast<int32_t>(opcode), sizeof cmd, &cmd);
    if (Cmd(&record, -1) != 0) return -1;
    // CmdProcessor wrote its answer into the message, so the words and the result are read back
    // from there.
    memcpy(&cmd, record.msg.CmdPayload(), sizeof cmd);
    if (back) *back = cmd;
    (void)size;  // the record's own size: the framework counts the whole record
    return cmd.result;
}

// The record is the channel's: the task reads it when it runs the move, so
// a move while the last one waits only rewrites what that one will read.
int CLensController::Move(uint64_t ch, uint16_t position, uint16_t step, bool stepped) {
    if (ch >= kChannels) return -1;
    sLCMoveRecord& m = mMoves[ch];
    bool post;
    {
        // The task copies the record under the same lock, so it cannot see the position of one
        // move with the step of another.
        CSpinSection lock;
        m.position = position;
        m.step = step;
        m.stepped = stepped;
        // A move to 100 followed by one to 120 before the task runs posts a single command, and
        // the task reads 120.
        post = !m.queued;
        m.queued = true;
    }
    if (!post) return 0;
    sCmd cmd{ch, 1, {}, 0, {reinterpret_cast<uintptr_t>(&m), 0, 0, 0}};
    sCIOObjectCmd record{};
    record.msg.SetCmd(static_cast<uint32_t>(mFacadeCounter++), 72, sizeof cmd, &cmd);
    if (Cmd(&record, 0) == 0) return 0;
    // The post failed, so the flag has to be cleared: left set, each later move would rewrite the
    // record and wait for a command that is not coming.
    CSpinSection lock;
    m.queued = false;
    return -1;
}

int CLensController::SetupLensDeviceByChannel(uint64_t ch, CAutoFocusDevice* focus, COisDevice* ois,
                                              CImageSensor* sensor, void* context) {
    return Send(1, ch, 0x1C, reinterpret_cast<uintptr_t>(focus), reinterpret_cast<uintptr_t>(ois),
                reinterpret_cast<uintptr_t>(sensor), reinterpret_cast<uintptr_t>(context));
}

int CLensController::PropertyWrite(uint64_t ch, uint32_t id, uint32_t value) { return Send(2, ch, 0x1C, id, value); }

int CLensController::PropertyRead(uint64_t ch, uint32_t id, uint32_t* value) {
    sCmd back{};
    // The caller's value travels along, so a property that cannot be read comes back as it was
    // given. If the send fails, the value becomes 0.
    const int r = Send(3, ch, 0x1C, id, value ? *value : 0, 0, 0, &back);
    if (value) *value = static_cast<uint32_t>(back.word[1]);
    return r;
}

int CLensController::Query(uint32_t opcode, uint64_t ch, uint64_t* a, uint64_t* b) {
    sCmd back{};
    // Both words go in and out, which lets a getter that finds no driver return them unchanged.
    const int r = Send(opcode, ch, 0x1C, a ? *a : 0, b ? *b : 0, 0, 0, &back);
    if (a) *a = back.word[0];
    if (b) *b = back.word[1];
    return r;
}

int CLensController::ApsRunModeGet(uint64_t ch, uint32_t* mode) {
    uint64_t a = 0;
    // Command 24 returns the mode that was requested, which can differ from the mode in use.
    const int r = Query(24, ch, &a);
    if (mode) *mode = static_cast<uint32_t>(a);
    return r;
}

int CLensController::AfAssistPFLCalibrationGet(uint64_t ch, void* blob, uint32_t room, uint32_t* size, uint16_t* crc,
                                               uint64_t* recordTime, uint8_t* flags) {
    sCmd back{};
    const int r = Send(48, ch, 0x1C, reinterpret_cast<uintptr_t>(blob), room, 0, 0, &back);
    // The second word is split as AssistCalibration packed it, with the size in the low half and
    // the check word above it. The outputs are written on failure too.
    if (size) *size = static_cast<uint32_t>(back.word[1]);
    if (crc) *crc = static_cast<uint16_t>(back.word[1] >> 32);
    if (recordTime) *recordTime = back.word[2];
    if (flags) *flags = static_cast<uint8_t>(back.word[3]);
    return r;
}

unsigned long long CLensController::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                              unsigned long long n) {
    static constexpr uint32_t kOps[] = {81, 80, 82};
    // The first three arguments must be zero and n must be 1 to 3; anything else returns 0 without
    // sending.
    if (a || b || c || n < 1 || n > 3) return 0;
    // n = 3 sends command 82, which checks the motion data. The result is sign-extended, so -1
    // comes back with all 64 bits set.
    return static_cast<unsigned long long>(static_cast<int64_t>(Send(kOps[n - 1], 0, 0x14)));
}

int CLensController::LensTemperatureGet(uint64_t ch, int32_t* hundredths) {
    sCmd back{};
    // When the channel has no lens or focus device the command returns 1 and the temperature reads
    // 0, so the result has to be checked first.
    const int r = Send(22, ch, 0x1C, 0, 0, 0, 0, &back);
    if (hundredths) *hundredths = static_cast<int32_t>(back.word[0]);
    return r;
}

// ---- the previous generation's filter, which holds the behaviour ----

CLensControllerPemba::CLensControllerPemba(const char* name, CObject* parent, int priority, uint32_t a,
                                           uint32_t channels, uint32_t inPins, uint32_t outPins, uint32_t pools)
    : CLensController(name, parent, priority, a, channels, inPins, outPins, pools) {}

// The task is stopped first, so nothing is running in the drivers when TearDown deletes them. The
// timer and interrupt callbacks use the channel table and the signals, not the drivers, and can be
// taken down afterwards.
CLensControllerPemba::~CLensControllerPemba() {
    Stop();
    TearDown();
    LensCtrlStop();
    for (uint64_t ch = 0; ch < kChannels; ++ch) InterruptsUnregister(ch);
    if (mTimer && CSystemConfigurator::instance) CSystemConfigurator::instance->ISPTimerReturn(mTimer);
    // The signals stay with the task's wait list, which ends only after this.
}

// Takes the signals, puts them in the task's wait list and starts the task. It has to run before
// SetupDevices, which hands some of these signals to the drivers.
int CLensControllerPemba::Initialization(volatile unsigned long* const* extra, uint32_t count, uint32_t) {
    DbgLevelSet(0);
    mTicks = 0;
    mTimer = CSystemConfigurator::instance ? CSystemConfigurator::instance->ISPTimerGet() : nullptr;
    static constexpr uint32_t kMaxExtra = 8;
    // Room for up to 8 signals from the caller, each channel's own set and the one for the timer.
    volatile unsigned long* sems[kMaxExtra + kChannels * kSignalsPerChannel + 1] = {};
    uint32_t n = 0;
    for (uint32_t i = 0; extra && i < count && i < kMaxExtra; ++i) sems[n++] = extra[i];
    for (sChannel& c : mCh) {
        c = {};
        // A fresh channel counts as asked to stop, so a stray start/stop signal does not start it.
        c.requested = kStopping;
        // Each signal goes both into the channel, where it is raised and recognised, and into the
        // list the task waits on.
        for (auto& s : c.sig) sems[n++] = s = ruzPooledSemaphoreTake();
    }
    sems[n++] = mTimerSig = ruzPooledSemaphoreTake();
    // The list has to be complete here, since the task is given it as it stands.
    Spawn(kStackWords, n, sems, CPU_IDX{1});
    return CommonInit();
}

int CLensControllerPemba::TearDown() {
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
        sChannel& c = mCh[ch];
        c.followers = 0;
        c.priorities = 0;
        // The AF driver was built with a pointer to the lens driver, so it goes first.
        delete c.af;
        delete c.lens;
        // With the pointers cleared, SetupDevices accepts the channel again and a second TearDown
        // deletes nothing twice.
        c.af = nullptr;
        c.lens = nullptr;
    }
    return 0;
}

void CLensControllerPemba::PortsEnable(uint64_t ch, bool on) {
    MarkChannels(InputIndexGet(ch, 0, 0), mInPins, on);
    // The activity flags are optional and may cover fewer channels than the lens table, so both
    // are checked.
    if (mChannelActive && ch < mChannelCount) mChannelActive[ch] = on;
}

// Brings the channel up; the caller has already set it to kStarting. A driver that fails to start
// is logged, and the channel still becomes started.
void CLensControllerPemba::StartChannel(uint64_t ch) {
    sChannel& c = mCh[ch];
    if (c.lens && c.lens->Start(false) != 0) CLogger::Print("%s: %s: %s start failed\n", Name(), __func__, "lens");
    if (c.af && c.af->Start() != 0) CLogger::Print("%s: %s: %s start failed\n", Name(), __func__, "AF");
    // Tested before the count goes up: the first running channel clears the old motion state and
    // starts the tick for all.
    if (mRunning == 0) {
        mMotion->ResetMotion();
        LensCtrlStart(kTickRateHz);
    }
    InterruptsRegister(ch);
    c.lastBlankEnd = 0;
    ++mRunning;
    c.state = kStarted;
    c.tempCountdown = 0;
    // Holds back the temperature reads until the sensor has sent a blank end. With the countdown
    // at 0 the first read then comes on the next tick.
    c.blankSeen = false;
    // A stop that arrived during the start is carried out now, and StopComplete acknowledges it.
    // Otherwise the waiting start command is answered here.
    if (c.requested == kStopping) StopInitiate(ch);
    else CmdAcknowledge();
}

// A channel whose lens has no AF driver never gets a stop report: its stop
// completes at once rather than holding the command.
void CLensControllerPemba::StopInitiate(uint64_t ch) {
    sChannel& c = mCh[ch];
    // Without a lens driver there is nothing to stop; this closes the ports that a start request
    // had opened.
    if (!c.lens) {
        PortsEnable(ch, false);
        c.state = kStopped;
        return;
    }
    if (c.state != kStarted) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: %s: Unexpected state %u\n", Name(), __func__, c.state);
        return;
    }
    // Set before StopAsync, because the AF stop signal completes the stop for a channel in this
    // state.
    c.state = kStopping;
    if (!c.af) {
        StopComplete(ch);
        return;
    }
    // The stop is now in the AF driver's hands and ends in SignalProcessor, once that driver has
    // stopped running and is idle.
    if (c.af->StopAsync() != 0 && DbgLevel() >= kDbgLevelError)
        CLogger::Print("%s: %s: %s failed\n", Name(), __func__, "StopAsync");
}

void CLensControllerPemba::StopComplete(uint64_t ch) {
    sChannel& c = mCh[ch];
    if (mRunning) --mRunning;
    // The interrupts go before the drivers are stopped, and the tick goes with the last running
    // channel.
    InterruptsUnregister(ch);
    if (mRunning == 0) LensCtrlStop();
    // The AF driver moves the focus through the lens driver, so it is stopped while that one still
    // works.
    if (c.af && c.af->Stop() != 0) CLogger::Print("%s: %s: %s stop failed\n", Name(), __func__, "AF");
    if (c.lens && c.lens->Stop() != 0) CLogger::Print("%s: %s: %s stop failed\n", Name(), __func__, "lens");
    // Marks the block that followers point to as no longer valid.
    c.shared.valid = 0;
    c.state = kStopped;
    // A start requested during the stop begins at once. The ports stay open and StartChannel gives
    // the acknowledgement.
    if (c.requested == kStarting) {
        c.state = kStarting;
        StartChannel(ch);
        return;
    }
    PortsEnable(ch, false);
    CmdAcknowledge();
}

// Starts a stopped channel directly. In the two transitional states the acknowledgement is put off
// until the change has finished.
void CLensControllerPemba::ChannelStarted(unsigned long ch) {
    if (ch >= kChannels || !mCh[ch].lens) return;
    sChannel& c = mCh[ch];
    switch (c.state) {
        case kStopped:
            c.requested = kStarting;
            c.state = kStarting;
            StartChannel(ch);
            break;
        case kStarted: break;
        case kStopping:
            // StopComplete reads this request and restarts the channel.
            c.requested = kStarting;
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("%s: %s: Skipped WaitForChannelStopDone, request restart!\n", Name(), __func__);
            CmdDeferringRequest();
            break;
        default:
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("%s: ch%zu start unexpected, use WaitForChannelStartDone\n", Name(),
                               static_cast<size_t>(ch));
            CmdDeferringRequest();
            break;
    }
}

void CLensControllerPemba::ChannelStopped(unsigned long ch) {
    if (ch >= kChannels || !mCh[ch].lens) return;
    sChannel& c = mCh[ch];
    switch (c.state) {
        case kStarted:
            c.requested = kStopping;
            // The deferral has to come first: without an AF driver StopInitiate runs right through
            // StopComplete, which acknowledges at once.
            CmdDeferringRequest();
            StopInitiate(ch);
            break;
        case kStarting:
            // StartChannel finds this request when it finishes and begins the stop.
            c.requested = kStopping;
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("%s: %s: Skipped WaitForChannelStartDone, request delayed stop!\n", Name(), __func__);
            CmdDeferringRequest();
            break;
        case kStopping:
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("%s: ch%zu stop unexpected, use WaitForChannelStopDone\n", Name(),
                               static_cast<size_t>(ch));
            CmdDeferringRequest();
            break;
        default: break;  // nothing in flight: acknowledged at once
    }
}

// ---- sensor-interface interrupts ----

int CLensControllerPemba::InterruptsRegister(uint64_t ch) {
    CConfigDrv* cfg = CConfigDrv::Instance(nullptr);
    // A handle other than 0 means the channel is registered already, so a repeated call does not
    // add a second handler.
    if (!cfg || ch >= kChannels || mCh[ch].isrHandle) return 0;
    mCh[ch].isrHandle = cfg->InterruptRegister(InterruptSource(ch), &SensorInterfaceIsr, this);
    return 0;
}

int CLensControllerPemba::InterruptsUnregister(uint64_t ch) {
    CConfigDrv* cfg = CConfigDrv::Instance(nullptr);
    if (!cfg || ch >= kChannels || !mCh[ch].isrHandle) return 0;
    cfg->InterruptUnregister(mCh[ch].isrHandle);
    mCh[ch].isrHandle = 0;
    return 0;
}

uint64_t CLensControllerPemba::SourceChannel(uint32_t source) const {
    // The first source number plus 1 to 3 gives channels 1 to 3; every other source counts as
    // channel 0.
    return source >= kPembaSource0 + 1 && source <= kPembaSource0 + 3 ? source - kPembaSource0 : 0;
}

uint64_t CLensControllerRidez::SourceChannel(uint32_t source) const {
    // The same mapping, counted from this generation's own first source number.
    return source >= kRidezSource0 + 1 && source <= kRidezSource0 + 3 ? source - kRidezSource0 : 0;
}

// Only records the time and raises the channel's signals.
void CLensControllerPemba::SensorInterfaceIsr(void* self, uint32_t status, uint32_t source) {
    auto* lc = static_cast<CLensControllerPemba*>(self);
    sChannel& c = lc->mCh[lc->SourceChannel(source)];
    if (status & kBlankEndBit) {
        // The time is stored before the signal is raised, so the task finds it when it wakes. One
        // status can carry both the end and the start bit.
        c.lastBlankEnd = IspTimeCodeGet();
        ruzPooledSemaphoreSignal(c.sig[kSigBlankEnd]);
    }
    if (status & kBlankStartBit) ruzPooledSemaphoreSignal(c.sig[kSigBlankStart]);
}

// ---- signals, the tick and motion ----

int CLensControllerPemba::SignalProcessor(volatile unsigned long* sem) {
    // Start and stop requests are handled before the running check, since a first start arrives
    // while no channel runs.
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
        sChannel& c = mCh[ch];
        if (sem != c.sig[kSigStartStop]) continue;
        if (c.requested == kStopping && c.state == kStarted) StopInitiate(ch);
        if (c.requested == kStarting && c.state == kStopped) {
            if (c.lens) {
                c.state = kStarting;
                StartChannel(ch);
            } else {
                // A start was asked for on a channel without a lens driver, so its ports are
                // closed again.
                StopInitiate(ch);
            }
        }
        return 0;
    }
    // The other signals are dropped while no channel runs. A stopping channel still counts as
    // running until StopComplete, so its AF stop signal gets through.
    if (mRunning == 0) return 0;
    if (sem == mTimerSig) {
        TimerTick();
        return 0;
    }
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
        sChannel& c = mCh[ch];
        if (sem == c.sig[kSigBlankEnd]) {
            // From here on TimerTick counts down to the temperature reads.
            c.blankSeen = true;
            if (c.af) c.af->VBlankProcessingSet(false, c.lastBlankEnd);
        } else if (sem == c.sig[kSigBlankStart]) {
            if (c.af) c.af->VBlankProcessingSet(true, 0);
        } else if (sem == c.sig[kSigShort]) {
            // A short signal from a channel that is not started is used up without action.
            if (c.state == kStarted && c.lens) c.lens->I2CEvent(nullptr, 0), c.lens->AssessShortError();
        } else if (sem == c.sig[kSigOisClear]) {
            if (c.lens) c.lens->OisClear();
        } else if (sem == c.sig[kSigAfStop]) {
            // The step timer expired, or a park ended the focus run; the
            // stop waits for the park also when no focus run had begun.
            if (c.af) c.af->StepTimerExpired();
            // The stop completes once the AF driver has both stopped running and gone idle. An
            // expired step timer alone does not end it.
            if (c.state == kStopping && c.af && !c.af->Running() && c.af->FocusState() == CLensCtrlAfDrv::kFocusIdle)
                StopComplete(ch);
        } else if (sem == c.sig[kSigTemp]) {
            if (c.state == kStarted && c.lens && c.lens->SensorTemperatureGet() != 0) {
                if (DbgLevel() >= kDbgLevelWarning)
                    CLogger::Print("%s: %s: Sensor temp. read fail; just started?\n", Name(), __func__);
                // Replaces the 250 ticks that TimerTick set when it raised this signal.
                c.tempCountdown = kTempRetryTicks;
            }
        } else {
            continue;
        }
        return 0;
    }
    return 0;
}

void CLensControllerPemba::TimerCallback(uint64_t, void* self) {
    auto* lc = static_cast<CLensControllerPemba*>(self);
    // The first kTimerLog expiry times are kept and later ones are not. The tick's work itself is
    // left to the task.
    if (lc->mTimerLogged < kTimerLog) lc->mTimerLog[lc->mTimerLogged++] = IspTimeCodeGet();
    ruzPooledSemaphoreSignal(lc->mTimerSig);
}

int CLensControllerPemba::LensCtrlStart(uint32_t rateHz) {
    // A tick at another rate is stopped before the new one starts; the same rate again changes
    // nothing.
    if (mTimerRate && mTimerRate != rateHz) LensCtrlStop();
    if (!rateHz || mTimerRate == rateHz) return 0;
    if (!mTimer) {
        CLogger::Print("ERR: %s: no ISP timer: no control tick\n", Name());
        return -1;
    }
    // The period is in nanoseconds: 1000 Hz gives 1000000, which is one millisecond.
    if (mTimer->Start(1000000000u / rateHz, -1, &TimerCallback, this) != 0) return -1;
    // Recorded once the timer has started, so a failed start can be tried again.
    mTimerRate = rateHz;
    return 0;
}

int CLensControllerPemba::LensCtrlStop() {
    if (mTimer && mTimer->Running()) mTimer->Stop();
    // Without this the next LensCtrlStart at the same rate would take the tick as already running.
    mTimerRate = 0;
    return 0;
}

void CLensControllerPemba::Info() const {
    CObject::Info();
    const CLCMotionDataRing& r = mMotion->Ring();
    // Before the first sample there is no latest one, and its count is printed as 0.
    const sLCMotionSample* last = r.Latest();
    Out()("  motion samples stored %u (ring %u) regular %u bad %u missed %u jitter %u no sync %u\n", r.Count(),
          r.Size(), last ? last->regularCount : 0u, mMotion->BadPackets(), mMotion->Missed(), mMotion->Jitters(),
          mMotion->MissingSyncs());
}

void CLensControllerPemba::PollMotion() {
    // The drivers work on the stored sample: the stabiliser writes its
    // cut-offs back into it.
    sLCMotionSample copy;
    // Takes every waiting sample and gives each to all channels. The tick, the frames and the
    // motion pin all call this, so the drivers work on data that is up to date.
    while (mMotion->PollForMotionData(&copy)) {
        sLCMotionSample* s = mMotion->Ring().LatestMutable();
        // If the ring has no stored sample, the drivers work on the local copy, and what they
        // write back is dropped with it.
        if (!s) s = &copy;
        for (sChannel& c : mCh) {
            if (c.af) c.af->MotionDataProcess(s);
            if (c.lens) c.lens->MotionDataProcess(s);
        }
    }
}

// One control tick: motion data first, then the total coil currents, then each started channel's
// driver, and the supply voltage every fifth time.
void CLensControllerPemba::TimerTick() {
    PollMotion();
    // Summed over all started channels before any driver runs, because each one is given the
    // complete total; one loop would hand the early channels a partial sum.
    float af = 0, ois = 0;
    for (sChannel& c : mCh) {
        if (c.state != kStarted || !c.lens) continue;
        if (CAutoFocusDevice* f = c.lens->Focus()) af += fabsf(f->GetAFCurrent());
        if (COisDevice* o = c.lens->Ois()) ois += o->OisGetCurrentValue();
    }
    for (sChannel& c : mCh) {
        if (c.state != kStarted || !c.lens) continue;
        c.lens->SetLastTotalCurrent(af, ois);
        c.lens->TimerEvent(nullptr, 0);
        if (!c.blankSeen) continue;
        // The countdown starts at 0, so the first tick after a blank end reads at once. It is then
        // set to 250 and reaches 0 again 250 ticks later.
        if (c.tempCountdown) --c.tempCountdown;
        if (c.tempCountdown == 0) {
            c.tempCountdown = kTempPeriodTicks;
            // The read, then its signal: the sensor's driver reads at once.
            if (CImageSensor* sensor = c.lens->Sensor()) {
                sensor->SensorTemperatureReadTrigger();
                ruzPooledSemaphoreSignal(c.sig[kSigTemp]);
            }
        }
    }
    if (mTicks % kDvEveryTicks == 0 && mDvEnable) DynamicVoltage(IspTimeCodeGet());
    ++mTicks;
}

// ---- dynamic voltage ----

bool CLensControllerPemba::DvModelGet(uint32_t platform, bool ridez, sDvModel* out) {
    // One platform's electrical model. In the paired entries index 0 is channel 0 and index 1 is
    // channel 1; zeros mean the column adds nothing.
    struct sRow {
        uint32_t id;
        sDvModel m;
    };
    static constexpr sRow kPemba[] = {
        {0xA0,
         {{{14, 14, 16}, {0, 0, 0}},
          {{0.113f, 0.117f, 0.0653f, 0.1362f}, {}},
          0.097f,
          {0.002f, 0},
          {1.8f, 1.7f},
          {3.0f, 3.6f},
          {0.1f, 0.2f}}},
        {0xA1,
         {{{14, 14, 16}, {0, 0, 0}},
          {{0.085f, 0.122f, 0.1136f, 0.103f}, {}},
          0.08f,
          {0.005f, 0},
          {1.8f, 1.7f},
          {3.0f, 3.6f},
          {0.1f, 0.2f}}},
        {0xA2,
         {{{14, 14, 16}, {13.131f, 13.988f, 13.338f}},
          {{0.119f, 0.1f, 0.0613f, 0.0749f}, {0.097f, 0.111f, 0.0537f, 0.0784f}},
          0.072f,
          {0.03f, 0.002f},
          {1.8f, 1.7f},
          {3.0f, 3.6f},
          {0.1f, 0.2f}}},
    };
    static constexpr sRow kRidez[] = {
        {0xE0,
         {{{16, 16, 16.5f}, {0, 0, 0}},
          {{0.156f, 0.159f, 0.295f, 0.064f}, {}},
          0.011f,
          {0.053f, 0},
          {1.5f, 1.5f},
          {3.285f, 3.6f},
          {0.15f, 0.3f}}},
        {0xE1,
         {{{16, 16, 16.5f}, {0, 0, 0}},
          {{0.197f, 0.198f, 0.295f, 0.064f}, {}},
          0,
          {0.053f, 0},
          {1.5f, 1.5f},
          {3.285f, 3.6f},
          {0.15f, 0.3f}}},
        {0xE2,
         {{{16, 16, 16.5f}, {16, 16, 16.5f}},
          {{0.247f, 0.253f, 0.295f, 0.064f}, {0.201f, 0.2f, 0.224f, 0.064f}},
          0,
          {0.053f, 0.053f},
          {1.5f, 1.7f},
          {3.285f, 3.6f},
          {0.15f, 0.3f}}},
        {0xE3,
         {{{16, 16, 16.5f}, {16, 16, 16.5f}},
          {{0.156f, 0.149f, 0.492f, 0.27f}, {0.398f, 0.429f, 0.346f, 0}},
          0,
          {0.02f, 0.02f},
          {1.24f, 1.5f},
          {3.44f, 3.6f},
          {0.15f, 0.3f}}},
    };
    // Platform 0xA4 uses the row of 0xA2, in the older generation's table only.
    const uint32_t id = !ridez && platform == 0xA4 ? 0xA2 : platform;
    const sRow* first = ridez ? kRidez : kPemba;
    const size_t n = ridez ? sizeof kRidez / sizeof kRidez[0] : sizeof kPemba / sizeof kPemba[0];
    for (size_t i = 0; i < n; ++i)
        if (first[i].id == id) return *out = first[i].m, true;
    // An unknown platform leaves *out as it was, and CommonInit turns the voltage control off.
    return false;
}

int CLensControllerPemba::CommonInit() {
    const uint32_t platform = FW_platformID;
    // Picks the table by mRidez, so that flag has to be set before this runs.
    mDvEnable = DvModelGet(platform, mRidez, &mDv);
    if (!mDvEnable)
        CLogger::Print(
            mRidez ? "%s: platform ID 0x%zx is not support DVC feature\n" : "%s: platform ID 0x%zx is not support\n",
            Name(), static_cast<size_t>(platform));
    // A margin already set by command 53 is kept.
    if (!mMarginSet) mMargin = kDefaultMargin;
    return 0;
}

// Works out the voltage that the most demanding coil of channels 0 and 1 needs, from the measured
// currents, the model's resistances and the lens temperature. The model has two columns, so
// channels 2 to 5 are left out.
int CLensControllerPemba::DynamicVoltage(uint64_t) {
    // A channel without a driver counts as zero current at 25 degrees, so it adds no drop and no
    // heating.
    float current[2][3] = {}, temperature[2] = {25.0f, 25.0f};
    for (uint32_t ch = 0; ch < 2; ++ch) {
        CLensCtrlDrv* d = mCh[ch].lens;
        if (!d) continue;
        const uint32_t packed = d->getCurret();
        int32_t afRaw = 0;
        if (d->Focus()) d->Focus()->APSGetRawActuatorValue(&afRaw);
        // Each half of the packed word is a signed 16-bit count: 0xFFFF is -1 and not 65535. The
        // third current is the focus actuator's raw value.
        current[ch][0] = static_cast<int16_t>(packed & 0xFFFF) * kCurrentScale;
        current[ch][1] = static_cast<int16_t>(packed >> 16) * kCurrentScale;
        current[ch][2] = static_cast<int16_t>(afRaw) * kCurrentScale;
        temperature[ch] = d->LensTemperature();
    }
    // The resistances are scaled for the hotter lens: at 50 degrees the factor is 1 + 25 * 0.00404
    // = 1.101. Below 25 degrees it falls under 1.
    const float k =
        ((temperature[0] > temperature[1] ? temperature[0] : temperature[1]) - 25.0f) * kTempCoefficient + 1;
    float sum[2];
    for (int ch = 0; ch < 2; ++ch) sum[ch] = fabsf(current[ch][0]) + fabsf(current[ch][1]) + fabsf(current[ch][2]);
    // The part of the supply path that carries both channels' current, so its drop counts for each
    // of them.
    const float shared = k * mDv.shared * (sum[0] + sum[1]);
    float need = 0;
    for (int ch = 0; ch < 2; ++ch) {
        // The rest of the path carries this channel's own current, so its resistances are added up
        // before the drop is taken.
        float path = mDv.extra[ch];
        for (float p : mDv.path[ch]) path += p;
        const float drop = shared + sum[ch] * k * path;
        for (int coil = 0; coil < 3; ++coil) {
            // Every coil pays the offsets and the drop, plus its own current times its resistance:
            // 0.075 A through a 14 ohm coil adds 1.05 V at 25 degrees. The highest result is kept.
            const float v = mDv.offset[0] + mDv.offset[1] + drop + fabsf(current[ch][coil]) * mDv.coil[ch][coil] * k;
            if (v > need) need = v;
        }
    }
    need += mMargin;
    // The range is the one both channels accept: the higher of the lower limits and the lower of
    // the upper limits.
    const float lo = mDv.lower[0] > mDv.lower[1] ? mDv.lower[0] : mDv.lower[1];
    const float hi = mDv.upper[0] < mDv.upper[1] ? mDv.upper[0] : mDv.upper[1];
    // Clamped after the margin is added, so the margin cannot push the output over the upper
    // limit.
    DvOutput(need < lo ? lo : need > hi ? hi : need);
    return 0;
}

void CLensControllerPemba::DvOutput(float volts) {
    const float q = (volts - 1.8f) / 0.00625f;
    // The level is a code in steps of 6.25 mV from 1.8 V, cut down and held to 0 to 255: 2.503 V
    // gives 112, and 255 stands for about 3.39 V.
    const uint32_t code = q <= 0 ? 0 : q >= 255 ? 255 : static_cast<uint32_t>(q);
    if (CPowerSupply::instance && mDvEnable && code != mLastOutput)
        CPowerSupply::instance->MiscOutputSet(static_cast<ePowerOutputSrc>(0), 0.0f, static_cast<int>(code), ~0ul);
    mLastOutput = code;
}

// ---- buffers and data ----

namespace {

// A buffer's first block, when it holds at least `bytes`.
void* BlockOf(CBuffer* b, size_t bytes) {
    // Returns null for a missing buffer, no blocks, a null address or a block that is too short,
    // so one null test covers all of these.
    return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= bytes ? b->BlockAddress(0) : nullptr;
}

constexpr uint16_t kAfMoveBits = 0x7;  // the AF driver's pending-move bits

uint8_t* HostOf(CBuffer* b) { return static_cast<uint8_t*>(BlockOf(b, 1)); }
// The size is 0 whenever HostOf gives null, so the pair can be passed on together.
size_t HostBytes(CBuffer* b) { return HostOf(b) ? b->BlockSize(0) : 0; }
// The block is taken as frame metadata by its size alone; its contents are not examined.
sMetaData* MetaOf(CBuffer* b) { return static_cast<sMetaData*>(BlockOf(b, sizeof(sMetaData))); }

}  // namespace

void CLensControllerPemba::BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long,
                                           void*) {
    // A port number is the channel's first input plus the pin, and the tests below work with the
    // pin.
    const unsigned long ch = InputChannelGet(port);
    const unsigned long pin = port - InputIndexGet(ch, 0, 0);
    // Gives null past the end of the set, so the pins can test an entry without checking the
    // count.
    auto at = [&](unsigned long i) { return buffers && i < count ? buffers[i] : nullptr; };
    CispTracePoint(ktrace::kCbesbufferin);
    if (ch < kChannels && mCh[ch].state != kStopped) {
        sChannel& c = mCh[ch];
        if (pin == 1 && at(0)) PollMotion();
        if (pin == 3 && c.state == kStarted && c.af && !mAfFilterRequests[ch] && at(0)) {
            if (at(0)->BlockCount() && at(0)->BlockSize(0) >= sizeof(af::sAFMetaData)) {
                // A move done at once is told at once: the AF filter measures
                // the next frame only when it heard before that frame began.
                const uint16_t tag = c.af->Block().requestTag;
                c.af->AfControl(at(0)->BlockPayload(0), at(0)->BlockAddress(0));
                // If none of the move bits is pending, that request is finished already, and the
                // status goes out without waiting for a frame.
                if (c.af->Block().requestTag != tag && !(c.af->Block().pendingBits & kAfMoveBits)) AfStatusPost(ch);
            } else if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("%s: %s: ch %zu AF record short\n", Name(), __func__, static_cast<size_t>(ch));
        }
        // On a channel whose filter asks for moves directly, pin 3 carries that request and the AF
        // driver's control is skipped.
        if (pin == 3 && c.state == kStarted && mAfFilterRequests[ch] && at(0)) AfRequest(ch, at(0));
        // Frames are also processed while the channel is starting or stopping; a new focus run
        // begins only in the started state.
        if (pin == 0) FrameProcess(ch, buffers, count);
    } else if (DbgLevel() >= kDbgLevelWarning) {
        CLogger::Print("%s: %s: ch %zu stopped\n", Name(), __func__, static_cast<size_t>(ch));
    }
    // All buffers are released here, also those for a stopped channel, so nothing called above may
    // go on using one afterwards.
    for (unsigned long i = 0; buffers && i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// One frame's buffer set: [0] the frame, [1] the frame when it takes part
// in focusing, [2] its host metadata, [3] and [4] its AF records, [5] a
// second host metadata that gets a copy of the lens data.
void CLensControllerPemba::FrameProcess(uint64_t ch, CBuffer* const* b, unsigned long count) {
    static constexpr unsigned long kSet = 6;
    // Entries that are missing from a shorter set stay null, and each use below tests for that.
    CBuffer* at[kSet] = {};
    for (unsigned long i = 0; b && i < count && i < kSet; ++i) at[i] = b[i];
    sChannel& c = mCh[ch];
    PollMotion();
    // The focus run starts with the first frame that finds the AF driver idle. If it fails, the
    // next frame tries again.
    if (c.af && at[0] && c.state == kStarted && !c.af->Running() && c.af->FocusStart(at[0]) != 0 &&
        DbgLevel() >= kDbgLevelError)
        CLogger::Print("%s: %s: focus start failed\n", Name(), __func__);
    sMetaData* focusMeta = MetaOf(at[1]);
    if (c.lens) {
        if (focusMeta) c.lens->UpdateInternalMetaData(focusMeta);
        if (HostOf(at[2])) {
            if (const sMetaData* m = MetaOf(at[0])) {
                // The host metadata needs the frame's number and exposure times, so without the
                // frame's own record it is left unfilled.
                const sLCFrameInfo info = {m->frameNumber, m->exposureStart, m->exposureEnd};
                c.lens->UpdateHostMetaData(&info, &mMotion->Ring(), HostOf(at[2]), HostBytes(at[2]));
                // The copy is taken after the first host record has been filled, or it would carry
                // old lens data.
                if (HostOf(at[5]))
                    c.lens->CopyHostMetaData(HostOf(at[5]), HostBytes(at[5]), HostOf(at[2]), HostBytes(at[2]));
            } else if (DbgLevel() >= kDbgLevelWarning) {
                CLogger::Print("%s: Received buffer ch%zu missing an internal meta buffer\n", Name(),
                               static_cast<size_t>(ch));
            }
        }
        // Called for every frame while a lens driver exists, with null when the frame takes no
        // part in focusing.
        c.lens->NewFrame(focusMeta);
    }
    // Without a next frame's record the current one carries the AF block.
    if (c.af && c.af->Running() && at[3])
        AfFrame(ch, at[3], at[4] ? at[4] : at[3], at[2], at[5], MetaOf(at[0]) ? MetaOf(at[0])->exposureEnd : 0);
    else if (at[3]) ShareFocus(ch);
    // A set without a fifth buffer is passed on as null and skipped there.
    DistancesFill(ch, at[4]);
}

void CLensControllerPemba::AfFrame(uint64_t ch, CBuffer* afA, CBuffer* afB, CBuffer* host, CBuffer* copy,
                                   uint64_t frameEnd) {
    CLensCtrlAfDrv* af = mCh[ch].af;
    // The two records can be the same buffer when no next frame's record came. The caller has made
    // sure that the AF driver exists.
    af->UpdateInternalMetaData(afA, afB);
    if (HostOf(host)) af->UpdateHostMetaData(HostOf(host), HostBytes(host), frameEnd);
    if (HostOf(host) && HostOf(copy))
        af->CopyHostMetaData(HostOf(copy), HostBytes(copy), HostOf(host), HostBytes(host));
    // The frame's lens status, from the AF driver's block: the requests
    // still pending among those seen, the tag of the last one answered, the
    // position the frame was measured at and the one it reports, moving.
    AfStatusPost(ch);
    ShareFocus(ch);
}

void CLensControllerPemba::AfStatusPost(uint64_t ch) {
    const unsigned long out = OutputIndexGet(ch, 0, 0);
    const sLCAfBlock& k = mCh[ch].af->Block();
    const sAfFrameMessage status = {
        k.pendingBits, k.requestBits, k.requestTag, {0, 0}, {k.measuredLensPosition, k.lensPosition}, 0, k.lensMoving};
    // Without a connected output there is nobody to tell, and this is not logged as a failure.
    if (!OutputPipe(out)) return;
    ruzMsg m{};
    if (!m.SetData(0, sizeof status, &status) || Deliver(out, &m, 0) != 0) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: %s: ch %zu post to CAF failed\n", Name(), __func__, static_cast<size_t>(ch));
    }
}

void CLensControllerPemba::AfRequest(uint64_t ch, CBuffer* record) {
    static constexpr size_t kCounterAt = 6, kPositionAt = 8;
    // The record must hold at least 10 bytes: the counter sits at offset 6 and the position at 8,
    // two bytes each. A shorter one is ignored.
    const auto* r = static_cast<const uint8_t*>(BlockOf(record, kPositionAt + 2));
    if (!r || !mCh[ch].lens) return;
    uint16_t counter, position;
    memcpy(&counter, r + kCounterAt, sizeof counter);
    memcpy(&position, r + kPositionAt, sizeof position);
    mAfCounter[ch] = counter;
    const uint16_t at = mCh[ch].lens->LastMove();
    // The lens is already there and no earlier request is open, so no move would run to send the
    // echo; it goes out now. With an echo still owed, an earlier move may be waiting, so a new one
    // is asked for even to the same position.
    if (position == at && !mAfEchoOwed[ch]) return AfEcho(ch, at, at);
    // Set before the move is posted, because the command that runs it checks this flag. A failed
    // post takes it back.
    mAfEchoOwed[ch] = true;
    if (MoveToPosition(ch, position) != 0) mAfEchoOwed[ch] = false;
}

void CLensControllerPemba::AfEcho(uint64_t ch, uint16_t from, uint16_t to) {
    // Seven 16-bit values and two bytes make the 16 bytes that the assertion below checks. The
    // zero request and moving fields tell the filter that nothing is outstanding.
    struct {
        uint16_t status, request, counter, words[2], position[2];
        uint8_t spare, moving;
    } echo = {0, 0, mAfCounter[ch], {0, 0}, {from, to}, 0, 0};
    static_assert(sizeof echo == 16, "the status the focus filter reads");
    // The debt ends here even if no output is connected.
    mAfEchoOwed[ch] = false;
    const unsigned long out = OutputIndexGet(ch, 0, 0);
    ruzMsg m{};
    if (OutputPipe(out) && m.SetData(0, sizeof echo, &echo)) Deliver(out, &m, 0);
}

// The object distance of the channel's lens and, for every channel, the
// logical focus position for it in that channel's APS mode.
void CLensControllerPemba::DistancesFill(uint64_t ch, CBuffer* afB) {
    auto* r = static_cast<sAfDistanceRecord*>(BlockOf(afB, sizeof(sAfDistanceRecord)));
    if (!r) return;
    // Set to 0 first, so the record holds a defined distance when the channel has no lens driver.
    r->distance = 0;
    if (mCh[ch].lens) mCh[ch].lens->ApsDistanceGet(&r->distance);
    for (uint64_t s = 0; s < kChannels; ++s) {
        CLensCtrlDrv* d = mCh[s].lens;
        r->position[s] = 0;
        // Each channel converts the same distance by its own driver and mode; a channel without a
        // driver keeps the 0 set above.
        if (d) d->APSGetZLogicalFocusPosFromObjectDist(r->distance, d->ApsModeGet(), &r->position[s]);
    }
}

// Pin 0: a stabiliser mode switch {u32 mode, u8 enter}; pin 4: the
// phase-detection spot data {u8 status, f32 median, then the defocus}.
void CLensControllerPemba::DataProcessor(unsigned long port, unsigned long length, void* data) {
    const unsigned long ch = InputChannelGet(port);
    const unsigned long pin = port - InputIndexGet(ch, 0, 0);
    if (ch >= kChannels || !data) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Five bytes are needed: the mode in the first four and the enter flag in the fifth. On
    // leaving, the mode is not used.
    if (pin == 0 && length >= 5 && mCh[ch].lens) {
        uint32_t mode;
        memcpy(&mode, bytes, sizeof mode);
        if (bytes[4]) mCh[ch].lens->OisModeSwitchEnter(mode);
        else mCh[ch].lens->OisModeSwitchExit();
    } else if (pin == 4 && length >= 5 && mCh[ch].af && mCh[ch].af->Assist()) {
        float median;
        // The value starts at offset 1 and is not aligned for a float, so it is copied out byte by
        // byte.
        memcpy(&median, bytes + 1, sizeof median);
        // What follows the first five bytes is passed on as defocus data; its length can be 0.
        mCh[ch].af->Assist()->PDAFSpotRoiDataSet(bytes[0], median, bytes + 5, length - 5);
    }
}

int CLensControllerPemba::SetAdjacentLensPosition(uint64_t ch, const sLCOISPosition& p) {
    if (ch >= kChannels || !mCh[ch].lens) return -1;
    mCh[ch].lens->AdjacentLensPositionSet(p);
    return 0;
}

// Reads the stabiliser's position by restarting it, so it interrupts normal stabilisation and
// blocks the caller during the pause.
uint64_t CLensControllerPemba::GetLensPosition(uint64_t ch) {
    COisDevice* o = ch < kChannels && mCh[ch].lens ? mCh[ch].lens->Ois() : nullptr;
    // A missing device also gives 0, which cannot be told apart from a position of x = 0 and y =
    // 0.
    if (!o) return 0;
    static constexpr uint32_t kSettleUs = 5000;
    o->Reset();
    // The bias is switched on for the measurement and off again after the final reset.
    o->SetOISBias(1);
    o->Start();
    ZIV_scheduler_pause(kSettleUs);
    o->OisTriggerPositionRead();
    int32_t x = 0, y = 0, lx = 0, ly = 0;
    o->OisGetPosition(&x, &y);
    o->OisGetLastPositionWoFudge(&lx, &ly);
    o->Reset();
    o->SetOISBias(0);
    // x is in the low half and y in the high half, each as 32-bit two's complement: x = -1 and y =
    // 2 give 0x00000002FFFFFFFF.
    return static_cast<uint32_t>(x) | uint64_t{static_cast<uint32_t>(y)} << 32;
}

void CLensControllerPemba::ShareFocus(uint64_t ch) {
    sChannel& c = mCh[ch];
    if (!c.followers || c.state != kStarted || !c.af) return;
    // Refreshed before the followers are called, because they were given this block's address when
    // they subscribed.
    c.af->UpdateSharedData(&c.shared);
    for (uint64_t s = 0; s < kChannels; ++s) {
        // Skips the source itself, channels that do not follow it, and followers that are not
        // started or have no AF driver.
        if (s == ch || !(c.followers & (1u << s)) || mCh[s].state != kStarted || !mCh[s].af) continue;
        // The level comes from the follower's two bits: for channel 3, bits 6 and 7.
        mCh[s].af->HandleNewSharedData(static_cast<eLCSharedPrioLevel>((c.priorities >> (2 * s)) & 3));
    }
}

// ---- this generation ----

CLensControllerRidez::CLensControllerRidez(const char* name, CObject* parent, int priority, uint32_t a,
                                           uint32_t channels)
    : CLensControllerPemba(name, parent, priority, a, channels, 5, 1, 1) {
    // Set before Initialization, whose CommonInit picks the voltage table by it. The base class
    // constructor does not initialise, so it has to be called here.
    mRidez = true;
    Initialization(nullptr, 0, 0);
    CispTracePoint(ktrace::kLcCreated);
}

int CLensControllerRidez::CommonInit() { return CLensControllerPemba::CommonInit(); }

// The supply here takes its level in millivolts; nothing goes out without
// a supply, and a level equal to the last is not sent again.
void CLensControllerRidez::DvOutput(float volts) {
    if (!CPowerSupply::instance || !mDvEnable) return;
    // Cut down to whole millivolts: 2.8504 V becomes 2850. DynamicVoltage has already limited the
    // value to the model's range.
    const uint32_t mV = static_cast<uint32_t>(volts * 1000.0f);
    if (mV == mLastOutput) return;
    CPowerSupply::instance->MiscOutputSet(ePowerOutputActuator, static_cast<float>(mV), -1, ~0ul);
    // Holds millivolts here, where the base class keeps a step code, and changes only when a level
    // has been sent.
    mLastOutput = mV;
}
