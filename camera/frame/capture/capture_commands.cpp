// The capture commands: the rows served at once (capture start and stop,
// stream start, the waits, the information queries) and the queued
// commands, which run at once or, with the apply-at-next-trigger flag, at
// the next trigger (opcode 0). Payload: the 64-bit channel, the flag byte
// at 8, the arguments from 16; replies go back into it.
#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/records/frame_meta.h"

#include <string.h>

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;
using namespace cic;

constexpr uint32_t kStrobeTofIlluminator = 12;
constexpr size_t kInfoBytes = 20;
// sCICInfo: frame count, pixel clock, exposure (low 32 bits of the ticks),
// frame rate, analog gain.
constexpr size_t kInfoClockAt = 4, kInfoExposureAt = 8, kInfoRateAt = 12, kInfoGainAt = 16;
// The ToF illuminator's stop operation.
constexpr int kTofStopFn = 3, kTofStopArg = 1;
// The sensor's frame counter without a sensor.
constexpr uint32_t kNoSensorFrameCount = 0xFF;
// The configuration index the sensor's table takes (16-bit signed).
constexpr uint32_t kMaxConfigIndex = 0x7FFF;
// A queued command whose sender waits for its handler's acknowledgement.
bool AcknowledgedByHandler(unsigned long opcode) {
    return opcode == kCmdStreamingModeSet || opcode == kCmdCapturePrepare;
}

}  // namespace

bool CImageCaptureCore::sCmdQueue::Put(sCmdEntry* e) {
    if (count >= kCmdQueue) return false;
    entries[(head + count++) % kCmdQueue] = e;
    return true;
}

CImageCaptureCore::sCmdEntry* CImageCaptureCore::sCmdQueue::Last() const {
    return count ? entries[(head + count - 1) % kCmdQueue] : nullptr;
}

void CImageCaptureCore::sCmdQueue::TakeLast() {
    if (count) --count;
}

CImageCaptureCore::sCmdEntry* CImageCaptureCore::sCmdQueue::Get() {
    if (!count) return nullptr;
    sCmdEntry* e = entries[head];
    head = (head + 1) % kCmdQueue;
    --count;
    return e;
}

int CImageCaptureCore::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync, void* payload) {
    auto* p = static_cast<uint8_t*>(payload);
    if (!p) return -1;
    switch (opcode) {
        case kCmdCaptureStart: return CmdCaptureStart();
        case kCmdStreamingStart: return CmdStreamingStart(p);
        case kCmdCaptureStop:
        case kCmdCapturePrepareToStop:
            ShortStreamWarn();
            CmdCaptureStop();
            return 0;
        case kCmdWaitForFullStop: CmdWaitForFullStop(); return 0;
        case kCmdTestPatternConfig:
            CmdTestPatternConfig(this, opcode, length, p);
            return 0;  // not sequenced with the stream
        case kCmdWaitDeviceReady: CmdWaitDeviceReady(p); return 0;
        case kCmdSensorInstall:
            if (mDiscovered) {
                DeInitialization();
                mDiscovered = false;
            }
            // The controller records the sensor installed only on success.
            return InstallFakeSensor(Take<sSensorInstall>(p).value) ? 0 : -1;
        default: break;
    }
    bool served = false;
    int r = CmdInformation(opcode, p, &served);
    if (!served) r = CmdChannelSettings(opcode, p, &served);
    if (!served) r = CmdRows(opcode, p, &served);
    return served ? r : CmdProcessorCommon(opcode, length, sync, payload);
}

int CImageCaptureCore::CmdCaptureStart() {
    if (mSetupFailed) {
        CLogger::Print("%s: capture start refused, the set-up failed\n", Name());
        return -1;
    }
    if (mCaptureStartState)
        CLogger::Print("%s capture start task already %s!\n", Name(), mCaptureStartState == 1 ? "STARTED" : "DONE");
    mCaptureStartState = 1;
    mStreamStartPending = false;
    mStartRefusal = nullptr;
    mDeviceStartFailed = false;
    mMultiCamStarted = true;
    // The machine's start action starts the stream (a rig without one, here).
    if (mMachine.Created()) MachinePost(CCaptureMachine::evCaptureStart);
    else ProcessStart();
    return 0;
}

// Before the start work finished the stream waits for it: the sender stays
// blocked until sigStreamStart. Without a sensor no start work runs, and
// nothing streams: refused at once rather than left waiting for good.
int CImageCaptureCore::CmdStreamingStart(uint8_t* payload) {
    mStreamingStartUs = NowUs();
    if (mStreamingMode == kStreamReplay || mStreamingMode == kStreamReplay2) return 0;
    if (!mSensor) {
        CLogger::Print("%s: streaming start refused, no sensor\n", Name());
        return -1;
    }
    if (mCaptureStartState == 2) return StreamingStartOrRefuse();
    mStreamStartPending = true;
    mPendingStartPayload = payload;
    CmdDeferringRequest();
    return 0;
}

// A start whose work left nothing to stream answers the streaming start
// refused, with the reason, rather than a stream that never sends a frame.
int CImageCaptureCore::StreamingStartOrRefuse() {
    if (mStartRefusal) {
        CLogger::Print("%s: streaming start refused: %s\n", Name(), mStartRefusal);
        return -1;
    }
    StartStreaming();
    if (mDeviceStartFailed) {
        mStartRefusal = "the sensor did not start";
        CLogger::Print("%s: streaming start refused: %s\n", Name(), mStartRefusal);
        return -1;
    }
    return 0;
}

// A stream stopped this soon after its start is told, unless its start
// exposure came with index 2.
void CImageCaptureCore::ShortStreamWarn() {
    constexpr uint64_t kShortStreamUs = 300000;
    constexpr int32_t kQuietStartIndex = 2;
    const uint64_t start = mStreamingStartUs, now = NowUs();
    mStreamingStartUs = 0;
    if (!start || now - start >= kShortStreamUs || mStartExposureIndex == kQuietStartIndex) return;
    if (mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("%s: very short start-stop duraton  (%f seconds, fc %d)!\n", Name(),
                       static_cast<double>(now - start) / 1e6, static_cast<int>(mFrameCount.load()));
}

void CImageCaptureCore::CmdCaptureStop() {
    // A stream stopped already (its channel put in standby, then stopped)
    // has no frame end left to wait for: it stays stopped.
    if (mFrameState.load() == kFrameStopped) return;
    mFrameState.store(kFrameStopRequested);
    mProjector.StopAsk();
    if (mStrobe && mStrobe->GetLEDType() == kStrobeTofIlluminator) mStrobe->SpecialFn(kTofStopFn, kTofStopArg, 0, 0);
    if (mCaptureStartState == 1 && mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s CAPTURE_STOP: ic prep task still running! %d @ %llu\n", Name(), mCaptureStartState,
                       static_cast<unsigned long long>(NowUs()));
    // No frame ever came: nothing will end one, stop at once. The machine
    // hears of the stop after it, so that its idle road finds the sensor
    // stopped and ends in idle rather than wait for a frame end. Else its
    // stopping action begins the stop (a rig without one, here).
    // A replay whose pass is over has no frame in flight either.
    const bool tof = mStrobe && mStrobe->GetLEDType() == kStrobeTofIlluminator;
    const bool replayOver = Replaying() && !ReplayActive() && !mReplayPassEnded;
    const bool noFrame = (mFrameCount.load() < 0 && mTRVSync == 0 && !tof) || replayOver || mDeviceStartFailed;
    sStopAnswerHold hold(*this);
    if (!mMachine.Created() || noFrame) ProcessStopping();
    if (noFrame) {
        ProcessStoppedOTF();
        StopStreaming();
        ProcessStopped();
        mMultiCamStarted = true;
    }
    MachinePost(CCaptureMachine::evStop);
    // A stream started with no frame yet has its first frame armed: the
    // machine's stop waits for its end, which will not come now.
    if (noFrame) MachinePost(CCaptureMachine::evFrameEnd);
}

void CImageCaptureCore::CmdWaitForFullStop() {
    if (mFrameState.load() == kFrameStopRequested) CmdDeferringRequest();
}

void CImageCaptureCore::CmdWaitDeviceReady(const uint8_t* p) {
    const uint32_t device = Take<sWaitDeviceReady>(p).value;
    if (device == kDeviceSensor && mSensor && (mSensorBootState == 1 || mCaptureStartState == 1)) CmdDeferringRequest();
}

// The queries the stream controller makes while it sets a channel up.
int CImageCaptureCore::CmdInformation(unsigned long opcode, uint8_t* p, bool* served) {
    *served = true;
    switch (opcode) {
        case kCmdConfigurationCurrentGet: Reply(Take<sConfigurationCurrentGet>(p).out, mConfigIndex); return 0;
        case kCmdStreamingModeGet: Reply(Take<sStreamingModeGet>(p).out, uint32_t{mStreamingMode}); return 0;
        case kCmdMetaDataSizeGet: Reply(Take<sMetaDataSizeGet>(p).out, mHostMetaSize); return 0;
        case kCmdRegisterBankOpModeSet: return 0;
        case kCmdConfigurationGet: {
            const auto a = Take<sConfigurationGet>(p);
            return ConfigurationRecordWrite(a.index, a.context, static_cast<uint8_t*>(a.record));
        }
        case kCmdPDAFInfoGet: {  // the phase-detection description, in place after the index
            sSensorPDAFInfo info{};
            if (mSensor) mSensor->PDAFInfoGet(&info);
            auto a = Take<sPDAFInfoGet>(p);
            static_assert(sizeof info <= sizeof a.sensor);
            memcpy(a.sensor, &info, sizeof info);
            Give(p, a);
            return 0;
        }
        case kCmdHwInfoGet: return HwInfoRecordWrite(static_cast<uint8_t*>(Take<sHwInfoGet>(p).info));
        case kCmdSensorInfoGet: return SensorInfoWrite(Take<sSensorInfoGet>(p).out);
        case kCmdInfoGet: {  // sCICInfo: frame count, pixel clock, then the current record's exposure, rate, analog gain
            auto* info = static_cast<uint8_t*>(Take<sInfoGet>(p).out);
            if (!info) return 0;
            memset(info, 0, kInfoBytes);
            const int32_t fc = mFrameCount.load();
            sCImageSensorConfig c{};
            const uint32_t clock =
                mSensor && mSensor->ConfigGet(static_cast<int16_t>(mConfigIndex), &c) == 0 ? c.pixelClock : 0;
            memcpy(info, &fc, sizeof fc);
            memcpy(info + kInfoClockAt, &clock, sizeof clock);
            if (const sMetaData* m = mCurrentMeta) {
                const uint64_t ticks = mSensor ? uint64_t{m->exposureLines} * mSensor->TotalHSizeGet() : 0;
                const uint32_t low = static_cast<uint32_t>(ticks);
                memcpy(info + kInfoExposureAt, &low, sizeof low);
                memcpy(info + kInfoRateAt, &m->frameRateQ8, sizeof m->frameRateQ8);
                memcpy(info + kInfoGainAt, &m->analogGain, sizeof m->analogGain);
            }
            return 0;
        }
        case kCmdSensorFrameCntGet: {  // the sensor's frame counter, 0xFF without a sensor
            const uint32_t count = mSensor ? mSensor->GetFrameCount() : kNoSensorFrameCount;
            Reply(Take<sSensorFrameCntGet>(p).out, count);
            return 0;
        }
        case kCmdSensorPowerOffCmd: SensorPowerOff(); return 0;
        case kCmdSensorPowerOnCmd: SensorPowerOn(); return 0;
        default: *served = false; return 0;
    }
}

// The sensor information: present, its id, then what the module tells
// of itself (two flags, the sensor's kind, a flag) where the flow reads
// them. Without a sensor the record stays zero and the query refuses.
int CImageCaptureCore::SensorInfoWrite(uint8_t* record) const {
    constexpr size_t kBytes = 20, kIdAt = 4, kFirstFlagAt = 8, kSecondFlagAt = 9, kKindAt = 12, kLastFlagAt = 16;
    if (record) memset(record, 0, kBytes);
    if (!mSensor) return -1;
    if (!record) return 0;
    uint32_t first = 0, second = 0, kind = 0, last = 0;
    mSensor->GetBasicModuleInfo(&first, &second, &kind, &last);
    const uint32_t id = static_cast<uint32_t>(mSensor->IDGet());
    record[0] = 1;
    memcpy(record + kIdAt, &id, sizeof id);
    record[kFirstFlagAt] = first != 0;
    record[kSecondFlagAt] = second != 0;
    memcpy(record + kKindAt, &kind, sizeof kind);
    record[kLastFlagAt] = last != 0;
    return 0;
}

int CImageCaptureCore::Unknown(unsigned long opcode) {
    if (mDbgLevel >= kDbgLevelError)
        RUZ_ERR("CImageCaptureCoreCmd", "Unknown command - ch %zu id %zu", static_cast<size_t>(mChannel),
                static_cast<size_t>(opcode));
    return -1;
}

CImageCaptureCore::CmdHandler CImageCaptureCore::HandlerOf(unsigned long opcode) {
    switch (opcode) {
        case kCmdTrigger: return &CmdTrigger;
        case kCmdReset: return &CmdReset;
        case kCmdConfigurationSet: return &CmdConfigurationSet;
        case kCmdFocusPositionSet: return &CmdFocusPositionSet;
        case kCmdCaptureConfigReserved:
        case kCmdReserved102:
        case kCmdReserved103:
        case kCmdReserved120: return &CmdNothing;
        case kCmdCaptureConfig: return &CmdCaptureConfig;
        case kCmdStreamingModeSet: return &CmdStreamingModeSet;
        case kCmdExposureTimeSet: return &CmdExposureTimeSet;
        case kCmdInitExposureTimeSet: return &CmdInitExposureTimeSet;
        case kCmdManualAnalogGainSet: return &CmdAGCSet;
        case kCmdManualSensorDigitalGainSet: return &CmdSDGCSet;
        case kCmdManualDigitalGainSet: return &CmdDGCSet;
        case kCmdManualFrameRateSet: return &CmdFrameRateSet;
        case kCmdManualExposureGainSet:
        case kCmdManualExposureGainProjectorSet: return &CmdExposureGainSet;
        case kCmdCapturePrepare: return &CmdCapturePrepare;
        case kCmdWarmStartupSet: return &CmdWarmStartupSet;
        case kCmdSensorInterfaceConfig: return &CmdSifConfig;
        case kCmdSetfileInfoSet: return &CmdSetfileInfoSet;
        case kCmdInitFrameRateSet: return &CmdInitFrameRateSet;
        case kCmdLSCTableSourceSet:
        case kCmdSetImageOrientation:
        case kCmdPreviewStreamSet:
        case kCmdQudraFullResCaptureEnable:
        case kCmdStatsUseSlinForBLC:
        case kCmdQuadraFullResCaptureConfig:
        case kCmdAFStatConfig: return &CmdStoreWord;
        default: return nullptr;
    }
}

int CImageCaptureCore::CmdProcessorCommon(unsigned long opcode, unsigned long length, unsigned long, void* payload) {
    sCmdEntry* e = nullptr;
    for (sCmdEntry& c : mCmdPool)
        if (!c.used) {
            e = &c;
            break;
        }
    if (!e) {
        CLogger::Print("Error, no messages, dropping this command id=%zd \n", static_cast<ssize_t>(opcode));
        return -1;
    }
    if (length <= kCmdPayloadBytes && CmdIntakeCheck(opcode, length, static_cast<const uint8_t*>(payload)) != 0)
        return -1;
    const CmdHandler handler = HandlerOf(opcode);
    if (!handler) return Unknown(opcode);
    // A longer payload than an entry holds is no command of this filter.
    if (length > kCmdPayloadBytes) {
        CLogger::Print("%s: command %zu of %zu bytes refused\n", Name(), static_cast<size_t>(opcode),
                       static_cast<size_t>(length));
        return -1;
    }
    *e = {};
    e->used = true;
    e->opcode = opcode;
    e->length = length;
    e->handler = handler;
    memcpy(e->payload, payload, length);
    if (opcode == kCmdManualExposureGainProjectorSet) ProjectorModeTake(e->payload, length);
    if (opcode == kCmdTrigger && HeldToReady() != 0) {
        e->used = false;
        ReadyRunAtRest();  // what moved still runs
        return -1;
    }
    if (mMachine.Created()) return CmdPost(e);
    // A bare rig without a machine queues and runs the command at once.
    const bool atTrigger = mTriggerSource && opcode != kCmdTrigger && length > kFlagAt && e->payload[kFlagAt];
    sCmdQueue& q = atTrigger ? mDeferredQueue : mExeQueue;
    // A command that finds its queue full is refused, not dropped in
    // silence: its sender learns it, and one that would wait for its
    // handler's acknowledgement (16, 167) is not left waiting for good.
    if (!q.Put(e)) {
        e->used = false;
        EventExeCmd();                        // what is queued still runs
        if (opcode == kCmdTrigger) return 0;  // a trigger's own handler does nothing: its released entries ran
        return QueueFull(opcode);
    }
    if (AcknowledgedByHandler(opcode)) CmdDeferringRequest();
    EventExeCmd();
    return 0;
}

int CImageCaptureCore::QueueFull(unsigned long opcode) {
    if (mDbgLevel >= kDbgLevelError)
        RUZ_ERR("CImageCaptureCoreCmd", "%s: command %zu: its queue is full, refused", Name(),
                static_cast<size_t>(opcode));
    return -1;
}

// The machine sequences the command: it waits on its queue until the
// machine's next frame boundary, runs at once where the machine rests, or
// is dropped where the machine's state takes none (before the set-up).
int CImageCaptureCore::CmdPost(sCmdEntry* e) {
    const unsigned long opcode = e->opcode;
    e->serial = ++mCmdSerial;
    const uint32_t serial = e->serial;
    if (!mPostedQueue.Put(e) || MachinePost(CCaptureMachine::evCommand) != 0) {
        // Refused before its post ran, the entry is still the newest posted;
        // one the machine dropped or could not queue went back already.
        if (mPostedQueue.Last() == e) mPostedQueue.TakeLast();
        e->used = false;
        CLogger::Print("%s: command %zu not taken by the machine, dropped\n", Name(), static_cast<size_t>(opcode));
        return -1;
    }
    // Still waiting for its turn: its sender waits for its handler's
    // acknowledgement (16, 167); one that ran acknowledged already.
    if (AcknowledgedByHandler(opcode) && e->used && e->serial == serial) CmdDeferringRequest();
    return 0;
}

void CImageCaptureCore::CommandsToMachine() {
    CCaptureMachine::sCommands c;
    c.queue = [](void* ic) { return static_cast<CImageCaptureCore*>(ic)->CmdQueue(); };
    c.run = [](void* ic, bool one) { static_cast<CImageCaptureCore*>(ic)->EventExeCmd(one); };
    c.rejected = [](void* ic) { static_cast<CImageCaptureCore*>(ic)->CmdDropped(); };
    c.context = this;
    mMachine.CommandsSet(c);
}

int CImageCaptureCore::CmdQueue() {
    sCmdEntry* e = mPostedQueue.Get();
    if (!e) return -1;
    const bool atTrigger = mTriggerSource && e->opcode != kCmdTrigger && e->length > kFlagAt && e->payload[kFlagAt];
    sCmdQueue& q = atTrigger ? mDeferredQueue : mExeQueue;
    if (q.Put(e)) return 0;
    e->used = false;
    // A trigger's own handler only tells the machine: what it released runs.
    return e->opcode == kCmdTrigger ? 0 : QueueFull(e->opcode);
}

void CImageCaptureCore::CmdDropped() {
    sCmdEntry* e = mPostedQueue.Get();
    if (!e) return;
    e->used = false;
    if (mDbgLevel >= kDbgLevelWarning)
        CLogger::Error("WRN: ", "CImageCaptureCoreCmd", __LINE__, "%s: command %zu dropped in machine state %d", Name(),
                       static_cast<size_t>(e->opcode), mMachine.State());
}

// Where the machine would run its ready commands now (or without one).
void CImageCaptureCore::ReadyRunAtRest() {
    const int state = mMachine.State();
    if (!mMachine.Created() || state == CCaptureMachine::kStateIdle || state == CCaptureMachine::kStateStarted ||
        state == CCaptureMachine::kStateContextSwitch)
        EventExeCmd();
}

// The trigger moves the held commands, in order, to the ready queue; one
// the ready queue refuses goes back to the pool, dropped with its line.
int CImageCaptureCore::HeldToReady() {
    int dropped = 0;
    while (sCmdEntry* d = mDeferredQueue.Get()) {
        if (mExeQueue.Put(d)) continue;
        CLogger::Print("%s: held command %zu dropped, ready queue full\n", Name(), static_cast<size_t>(d->opcode));
        d->used = false;
        ++dropped;
    }
    return dropped ? -1 : 0;
}

// Host values a handler would divide by or index with.
int CImageCaptureCore::CmdIntakeCheck(unsigned long opcode, unsigned long length, const uint8_t* p) {
    const bool divides = opcode == kCmdConfigurationSet || opcode == kCmdManualFrameRateSet;
    if (length < kArgsAt + sizeof(uint32_t) && divides) return Refused("payload of bytes", opcode, length);
    if (opcode == kCmdManualFrameRateSet && Take<sManualFrameRateSet>(p).frameRateQ8 == 0)
        return Refused("frame rate", opcode, 0);
    if (opcode == kCmdConfigurationSet && mSensor) {
        sCImageSensorConfig c{};
        const uint32_t index = Take<sConfigurationSet>(p).value;
        // Only the sensor's own table bounds it: the filter's 13 sensor-mode
        // records are indexed by a configuration's binning and HDR mode.
        if (index > kMaxConfigIndex || mSensor->ConfigGet(static_cast<int16_t>(index), &c) != 0)
            return Refused("configuration", opcode, index);
    }
    return 0;
}

void CImageCaptureCore::EventExeCmd(bool one) {
    while (sCmdEntry* e = mExeQueue.Get()) {
        e->handler(this, e->opcode, e->length, e->payload);
        e->used = false;
        if (one) return;
    }
}

void CImageCaptureCore::CmdTrigger(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t*) {
    ic->MachinePost(CCaptureMachine::evTrigger);
}

void CImageCaptureCore::CmdReset(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t*) { ic->ProcessReset(); }

void CImageCaptureCore::CmdConfigurationSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    ic->mConfigIndex = Take<sConfigurationSet>(p).value;
    if (!ic->mSensor) return;
    ic->TofConfigurationSet(ic->mConfigIndex);
    sCImageSensorConfig c{};
    ic->mSensor->ConfigUpdate();
    if (ic->mSensor->ConfigGet(static_cast<int16_t>(ic->mConfigIndex), &c) != 0) return;
    ic->mInputWidth = c.width;
    ic->mInputHeight = c.height;
    ic->mPixelFormat = c.pixelFormat;
    ic->InitProcWindow(c.width, c.height);
    ic->ComputeCameraCalData();
    const uint64_t div = uint64_t{ic->mSensor->TotalHSizeGet()} * c.frameLength;
    ic->mFrameRateQ8 = div ? static_cast<uint32_t>(uint64_t{c.pixelClock} * 256 / div) : 0;
}

void CImageCaptureCore::CmdCaptureConfig(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    const auto a = Take<sCaptureConfig>(p);
    ic->mRequestedWidth = a.width;
    ic->mRequestedHeight = a.height;
}

void CImageCaptureCore::CmdStreamingModeSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    if (ic->CheckBusySource()) CLogger::Print("SIF for %s still busy!", ic->Name());
    ic->mStreamingMode = static_cast<uint8_t>(Take<sStreamingModeSet>(p).value);
    ic->CmdAcknowledge();
}

void CImageCaptureCore::CmdInitExposureTimeSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    ic->mInitialExposureUs = static_cast<int32_t>(Take<sInitExposureTimeSet>(p).value);
}

// A full-resolution capture to come goes back to the settings now applied
// afterwards. No flash sequence runs here, so the reply is never held for
// one.
void CImageCaptureCore::CmdCapturePrepare(CImageCaptureCore* ic, unsigned long, unsigned long length, uint8_t* p) {
    constexpr uint32_t kFullResCapture = 1, kPrepareStill = 0;
    if (length >= kArgsAt + sizeof(uint32_t) && Take<sCapturePrepare>(p).value == kPrepareStill &&
        ic->mFullResMode == kFullResCapture)
        ic->mExposure.RestoreRebuild();
    ic->CmdAcknowledge();
}

void CImageCaptureCore::CmdTestPatternConfig(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    if (!ic->mSensor) return;
    // The enable word first, the pattern after it (the host's u16 at 12
    // and 14); an off names the pattern it undoes.
    const auto a = Take<sTestPatternConfig>(p);
    const uint16_t enable = a.enable, pattern = a.pattern;
    ic->mTestPattern = enable ? pattern : -1;
    if (ic->mSensor->TestPatternCountGet()) ic->mSensor->TestPatternSet(pattern, enable != 0);
}

void CImageCaptureCore::CmdWarmStartupSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    ic->mWarmStartup = Take<sWarmStartupSet>(p).value;
}

// The raw output's format (bits 16-23 of the interface word), pack type
// (32-35) and the two flags (36-39, 48); then the memory bandwidth the
// interface's lines and the link's side band take, reserved with the
// system configurator at the sensor's line time.
void CImageCaptureCore::CmdSifConfig(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    const auto a = Take<sSensorInterfaceConfig>(p);
    ic->mRawFormatCode = a.pixelFormat & 0xFF;
    ic->mPackType = a.packType & 0xF;
    ic->mDmaParam = a.dmaMode & 0xF;
    ic->mCompressed = a.compressed;
    ic->BandwidthReserve();
}

void CImageCaptureCore::BandwidthReserve() {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!mSensor || !sc) return;
    uint32_t bits = 14;
    switch (mRawFormatCode) {
        case 0: bits = 8; break;
        case 1: bits = 10; break;
        case 2: bits = 12; break;
        case 15: bits = 16; break;
        default: break;
    }
    if (mPackType == 1 && mRawFormatCode != 0) bits = 16;
    const sConnectivity* c = Connectivity();
    const auto ch = static_cast<uint32_t>(mChannel);
    const float line = mSensor->LineTimeGet();
    if (mSif && c && c->sif >= 0) sc->RTDmaConfig(ch, static_cast<uint32_t>(c->sif), mInputWidth, bits, line);
    const sSensorStreamInfo* info = mSensor->StreamInfoGet();
    const int band = info ? SideBandStream(*info) : -1;
    if (!mLpdp || !c || c->lpdpRx < 0 || band < 0) return;
    const uint64_t bytes = uint64_t{info->type[band].width} * bits / 8;
    sc->ExtraRTDmaConfig(ch, static_cast<uint32_t>(c->lpdpRx),
                         bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes), line);
}

void CImageCaptureCore::CmdSetfileInfoSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    const auto a = Take<sSetfileInfoSet>(p);
    ic->mSetfileVersion[0] = a.address;
    ic->mSetfileVersion[1] = a.size;
}

void CImageCaptureCore::CmdInitFrameRateSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    const uint32_t rate = Take<sInitFrameRateSet>(p).value;
    // The time-of-flight rate is held to the one in force before the
    // current rate takes the new one: else a rate asked before the start
    // would read as the one in force and be lost.
    if (ic->TofSensorPresent()) ic->TofFrameRateUpdate(rate);
    ic->mDefaultRate = rate;
    ic->mFrameRateQ8 = rate;
}

// Selectors kept for the parts that read them (LSC table source,
// orientation, preview stream, full-resolution mode, SLIN for BLC).
void CImageCaptureCore::CmdStoreWord(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* p) {
    // Each a word at the arguments' start (a byte or flag widened).
    const uint32_t v = Take<sOne<kCmdLSCTableSourceSet, uint32_t>>(p).value;
    switch (opcode) {
        case kCmdLSCTableSourceSet: ic->mLscTableSource = static_cast<uint8_t>(v); break;
        case kCmdSetImageOrientation: ic->mOrientation = v; break;
        case kCmdPreviewStreamSet: ic->mPreviewStream = v; break;
        case kCmdQudraFullResCaptureEnable: ic->mFullResMode = v; break;
        case kCmdStatsUseSlinForBLC: ic->mStatsUseSlin = static_cast<uint8_t>(v); break;
        case kCmdQuadraFullResCaptureConfig: ic->mFullResConfig = v; break;
        case kCmdAFStatConfig: ic->mAfStatConfig = static_cast<uint8_t>(v); break;
        default: break;
    }
}

// A channel whose actuator the lens controller drives takes its moves
// there, not here.
void CImageCaptureCore::CmdFocusPositionSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* p) {
    const auto a = Take<sFocusPositionSet>(p);
    const uint32_t request = a.request;
    const uint16_t position = a.position;
    if (!ic->FocusMoveOwned()) {
        if (ic->mDbgLevel >= kDbgLevelError) {
            if (ic->mFocus) CLogger::Print("%s: focus moves go through the lens controller\n", ic->Name());
            else CLogger::Print("%s: There is no AF driver!\n", ic->Name());
        }
        return;
    }
    ic->mFocusMove->FocusPositionSet(request, position);
}
