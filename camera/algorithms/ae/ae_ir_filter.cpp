/*
 * Extends the plain exposure step of one channel with a flow state machine, mFlow. Commands, face
 * buffers and the timer signal turn into calls and events on mFlow, which answers through the host
 * overrides near the end: they set the core's mode, arm the timer or post words on output 0.
 * Frames pass a gate in RunProcess, and the hooks around the exposure step open and close the
 * session and report finished brackets to the flow. mStartPending carries a start over to the next
 * frame, and mSessionSent keeps the open and close messages from repeating. A bracketing request
 * the flow cannot take yet is kept in mDeferred until BracketingCaptureStart replays it.
 */
#include "camera/algorithms/ae/ae_ir_filter.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/hardware/motion/motion_capture.h"
#include "framework/buffers/buffer.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

using filters3a::sMFRecord;

namespace {

constexpr const char* kSource = "filters/Algorithm/3A/CAECorvaneIR";
constexpr uint8_t kStillCapture = 2;
constexpr uint32_t kModeRepeat = 5, kModeNoProjector = 2, kModeHold = 4;
// What the always-on processor is told of a flow's start and stop.
constexpr uint32_t kAlwaysOnStart = 2, kAlwaysOnStop = 3;
constexpr uint32_t kFlagSectionAt = 20, kFlagByteAt = 635;
// The proximity detection's state (its state byte, the one that also
// carries the pocket bit): 3 a face near; the capture then starts at
// 20 frames a second (8.8).
constexpr uint32_t kZovaroDetection = 1, kZovaroStateAt = 8, kZovaroNear = 3, kZovaroNearRate = 0x1400;

// The bytes are copied because a section may start at an offset that is not aligned for a direct
// 32-bit load.
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
float ReadFloat(const uint8_t* p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}
// Host floats into integers: NaN 0, the ends held.
int32_t ToSigned(float v) {
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31. Converting a float outside the integer's range
    // is undefined in C++, so both ends are caught before the cast.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
uint32_t ToUnsigned(float v) {
    // The negated comparison also catches NaN, which compares false with everything; zero and
    // negative values become 0 here too.
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967040.0f) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// Null entries are skipped, but the array itself must exist; BufferProcessor checks that before it
// gets here.
void ReleaseAll(unsigned long count, CBuffer** b) {
    for (unsigned long i = 0; i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

}  // namespace

// ---- the filter ----

CAECorvaneIR::CAECorvaneIR(const char* name, CObject* parent, int priority, uint64_t channel, int useCase)
    : CAECorvane(name, parent, priority, useCase, sOwnTask{channel < kChannels ? channel : 3}),
      mChannel(channel < kChannels ? channel : 3) {
    CAEChannel* c = Channel(mChannel);
    if (!c || !c->IR()) {
        // A use case without the channel: a core of its own, never run.
        char n[64];
        mSpare = new CAEAFEIR(NameAppend(n, "AEIR"), this, static_cast<uint8_t>(mChannel));
    }
    // mIR points either at the channel's own core or at the spare, and other methods use it
    // without a check. Only the spare belongs to this object, so the destructor deletes mSpare and
    // merely clears mIR.
    mIR = mSpare ? mSpare : c->IR();
    mIR->oneFrameAEEnable = false;
    mIR->ResetTAVIAEParams();
    mIR->SetMiscAEParams(0, static_cast<uint32_t>(aeir::kFlowNone), mFlow.parameter);
    if (!mFlow.Create(this)) RUZ_ERR(kSource, "%s: no flow state machine\n", Name());
    TimerAcquire(&mTimer);
    // The task gives its extra signal back to both pools when it ends.
    if (CSignalPool::instance && CSignalPool::instance->Acquire()) {
        // The signal takes a place in one pool and a semaphore from the other. When the semaphore
        // is not to be had the place goes back at once, so the filter holds both or neither.
        mSignal = CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
        if (!mSignal) CSignalPool::instance->Return();
    }
    if (!mSignal || !mTimer.call) RUZ_ERR(kSource, "%s: no flow timer: projector pauses do not end\n", Name());
    // A task that did not start cannot give the signal back, so that is done here. With mSignal
    // null afterwards, TimerStart does nothing.
    if (SpawnTask(kStackWords, mSignal) != 0 && mSignal) {
        CSemaphorePool::instance->Return(mSignal);
        if (CSignalPool::instance) CSignalPool::instance->Return();
        mSignal = nullptr;
    }
    ResetChannel(mChannel, true);
}

CAECorvaneIR::~CAECorvaneIR() {
    // Nothing of the flows runs on the task from here on.
    Stop();
    mFlow.Destroy();
    TimerReturn(&mTimer);
    mIR = nullptr;
    delete mSpare;
    mSpare = nullptr;
}

void CAECorvaneIR::Info() const {
    CAECorvane::Info();
    CLogger::Print("  TAVI flow %s, state %d, session %s, timer %s\n", aeir::FlowName(mFlow.flow), mFlow.State(),
                   mSessionSent ? "open" : "closed", mTimer.running ? "running" : "stopped");
    if (mFlow.machine && CFSM::instance) CLogger::Print("  FSM %s\n", CFSM::instance->GetLabel(mFlow.machine));
    CLogger::Print("  attention metadata received %u\n", mAttentionMeta);
}

// This reads the core's live mode. OperationModeOf answers with mChannelMode instead, which only
// ProcessRepeatSequence writes, so the two can differ after a bracket has set the hold mode.
uint32_t CAECorvaneIR::OperationModeNow() const {
    const CAEChannel* c = Channel(mChannel);
    return c ? c->core.aeMode : 0;
}

// Turns an ISP time code into seconds for the log lines: 48000000 ticks at 24000000 per second
// give 2.0. An unknown frequency gives 0 and avoids the division.
double CAECorvaneIR::Seconds(uint64_t code) const {
    const uint32_t f = IspTimestampFrequency();
    return f ? static_cast<double>(code) / f : 0.0;
}

// ---- commands ----

int CAECorvaneIR::ProjectorRepeatParamsSet(uint64_t ch, const sAEProjectorRepeatSequenceParams* p, bool) {
    // The argument block carries the pointer, not the 52 bytes behind it, hence the address of p.
    // The structure must stay valid until Ask returns; Handle reads the pointer back and copies
    // the contents.
    return Ask(kOpRepeatSequence, ch, &p, sizeof p);
}

bool CAECorvaneIR::Handles(unsigned long op) const {
    return op == kOpTAVIStart || op == kOpTAVIStop || op == kOpRepeatSequence || CAECorvane::Handles(op);
}

int CAECorvaneIR::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    if (op == filters3a::kOpReset) {
        // A full reset starts the core over: one-frame exposure stays off.
        const int rc = CAECorvane::Handle(op, length, record);
        if (CAEChannel* c = Channel(mChannel)) c->core.oneFrameAEEnable = false;
        return rc;
    }
    // Bracketing is a command the base also knows, but it is taken here because it may have to be
    // deferred. Everything else goes to the base unchanged.
    if (op != kOpTAVIStart && op != kOpTAVIStop && op != kOpRepeatSequence && op != kOpBracketingSet)
        return CAECorvane::Handle(op, length, record);
    auto* r = reinterpret_cast<sMFRecord*>(record);
    const uint64_t ch = r->channel;
    if (ch != mChannel || !Record(ch)) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: command (%zu) send to wrong channel %zu\n", Name(), static_cast<size_t>(op),
                    static_cast<size_t>(ch));
        // The failure goes both into the record and into the return value, as the normal result
        // does at the end.
        r->result = -1;
        return -1;
    }
    int rc = 0;
    switch (op) {
        case kOpTAVIStart: {
            uint32_t option, parameter;
            memcpy(&option, r->args + 8, 4);
            memcpy(&parameter, r->args + 12, 4);
            const uint8_t flow = r->args[0];
            // The state is read before TAVIStart can change it, so a start that arrives while a
            // flow is already running sends no second start command.
            if (mFlow.State() == aeir::kNonTAVI && CMotionCaptureRadez::instance)
                CMotionCaptureRadez::instance->SendZuririCmdToRadez(kAlwaysOnStart);
            // Only an accepted start forgets the earlier face and arms mStartPending. The next
            // RunProcess on this channel uses that up, because the frame's exposure time is needed
            // for CaptureStartInit.
            if (mFlow.TAVIStart(flow, option, parameter)) {
                mFaceSeen = 0;
                mStartPending = 1;
            }
            break;
        }
        case kOpTAVIStop:
            if (CMotionCaptureRadez::instance) CMotionCaptureRadez::instance->SendZuririCmdToRadez(kAlwaysOnStop);
            mFaceSeen = 0;
            mFlow.TAVIStop();
            break;
        case kOpRepeatSequence: {
            const sAEProjectorRepeatSequenceParams* p;
            memcpy(&p, r->args, sizeof p);
            if (!p) {
                RUZ_ERR(kSource, "%s: repeat sequence without parameters\n", Name());
                rc = -1;
                break;
            }
            memcpy(&mRepeat, p, sizeof mRepeat);
            // A step of 0 would hold the frame counter for ever.
            if (mRepeat.enable && !mRepeat.step) {
                CLogger::Print("%s: repeat sequence step 0 taken as 1\n", Name());
                mRepeat.step = 1;
            }
            // The command only stores the parameters and posts the event. The core's records are
            // made later, in ProcessRepeatSequence, when the frame counter is due.
            PostEvent(ch, aefsm::kEvRepeatBegin);
            break;
        }
        default: rc = BracketingParamsCommand(ch, r->args); break;
    }
    r->result = rc;
    return rc;
}

// Makes a deferred request independent of its sender: the record is copied, each table is copied
// behind it, and the addresses in the copy are turned to those copies.
void CAECorvaneIR::StoreDeferred(const uint8_t* record) {
    memcpy(mDeferred, record, sizeof mDeferred);
    const void* tables[kBracketTables];
    memcpy(tables, record + kBracketTablesAt, sizeof tables);
    unsigned long at = 0;
    for (unsigned long i = 0; i < kBracketTables; ++i) {
        const void* copy = nullptr;
        if (tables[i]) {
            memcpy(mDeferredTables + at, tables[i], BracketTableBytes(record, i));
            copy = mDeferredTables + at;
        }
        memcpy(mDeferred + kBracketTablesAt + i * sizeof(void*), &copy, sizeof copy);
        // Each table has a slot of fixed size, and the position moves on even for a null table.
        // With the second table null, its address stays null and the third still starts after the
        // first two slots.
        at += kBracketTableBytes[i];
    }
}

int CAECorvaneIR::ApplyBracketing(uint64_t ch, const uint8_t* record, uint32_t type) {
    const int rc = BracketingCommand(ch, kOpBracketingSet, record);
    // Manual brackets leave the operation mode as it is. The other types put the core on hold, but
    // only once the base has accepted the record.
    if (rc == 0 && type != kBktManual) OperationMode(kModeHold);
    return rc;
}

// Drops, applies or defers one bracketing request, tested in that order. A dropped or deferred
// request also returns 0, so a nonzero result can come only from the base's bracketing command.
int CAECorvaneIR::BracketingParamsCommand(uint64_t ch, const uint8_t* record) {
    uint32_t type;
    memcpy(&type, record, 4);
    const uint8_t count = record[kBracketCountAt];
    const double prev = Seconds(mBioRequestTime), cur = Seconds(IspTimeCodeGet());
    const char* label = CFSM::instance && mFlow.machine ? CFSM::instance->GetLabel(mFlow.machine) : "?";
    // Manual and biometric requests share bioPending. It is cleared when a frame reports either
    // type done, in PostExposureControlProcess.
    if ((type == kBktManual || type == kBktBio) && mFlow.bioPending) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: VerAzeture in progress (prev %f cur %f). Ignored! TAVI %s, # %u", Name(), prev, cur,
                           label, static_cast<unsigned>(count));
        return 0;
    }
    if (type == kBktSecret && mFlow.secretPending) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: SecretCapture in progress (prev %f, cur %f). Ignored! TAVI %s, # %u", Name(), prev, cur,
                           label, static_cast<unsigned>(count));
        return 0;
    }
    const bool bracketing = MachineState(ch) == aefsm::kBracketing;
    if (type == kBktManual && bracketing) {
        CLogger::Print("%s: Bracketing capture in progress. AE_BRACKETING_PRJ_TAVI_MANUAL Ignored!\n", Name());
        return 0;
    }
    // A manual request does not ask the flow's state, and one that meets a running bracket has
    // already returned above. Other types need both a flow state that allows them and a channel
    // that is not bracketing.
    const bool now = type == kBktManual || (BioMetricAllowed(mFlow.State()) && !bracketing);
    if (!count) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: BracketingParamsSet ignored in %s, bkt count %u\n", Name(), MachineLabel(ch),
                           static_cast<unsigned>(count));
        return 0;
    }
    // The time is taken after the checks, so a dropped request does not disturb the time that the
    // log lines show as prev.
    mBioRequestTime = IspTimeCodeGet();
    if (now) {
        mFlow.deferredPending = 0;
        return ApplyBracketing(ch, record, type);
    }
    // The copy is complete before an event is posted, since the flow's answer,
    // BracketingCaptureStart, reads mDeferred. A type that is neither secret nor biometric is
    // stored and marked without an event.
    StoreDeferred(record);
    mFlow.deferredPending = 1;
    mFlow.deferredType = type;
    if (type == kBktSecret) {
        mFlow.secretPending = 1;
        mFlow.Post(aeir::kEvSecretRequested);
    } else if (type == kBktBio) {
        mFlow.bioPending = 1;
        mFlow.Post(aeir::kEvBioRequested);
    }
    return 0;
}

void CAECorvaneIR::BracketingCaptureStart(uint64_t ch, uint32_t mode) {
    uint8_t record[kBracketRecordBytes];
    // The type is changed in a local copy, so the stored request keeps its own. The table
    // addresses in the copy still point into mDeferredTables, which live as long as the filter.
    memcpy(record, mDeferred, sizeof record);
    if (mode == aeir::kBracketingBioGMC) memcpy(record, &mode, 4);
    SessionOpen();
    // Enrollment brackets run at the higher rate. PostExposureControlProcess sets the lower one
    // when a frame with bracketStep arrives.
    if (mFlow.flow == aeir::kEnrollment) SetFramerate(aeir::kRate30);
    BracketingCommand(ch, kOpBracketingSet, record);
}

void CAECorvaneIR::GMCCapture() {
    uint8_t record[kBracketRecordBytes] = {};
    const uint32_t type = kBktGMC;
    memcpy(record, &type, 4);
    record[kBracketCountAt] = 1;
    // The first two tables point at a zeroed member and not at a local, so the addresses stay good
    // after this call. The third is null.
    const void* tables[kBracketTables] = {mNoTables, mNoTables, nullptr};
    memcpy(record + kBracketTablesAt, tables, sizeof tables);
    SessionOpen();
    BracketingCommand(mChannel, kOpBracketingSet, record);
}

// ---- inputs and signals ----

void CAECorvaneIR::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long extraLength,
                                   void* extra) {
    if (!b) return;
    const unsigned long pin = input % kInputs;
    const unsigned long ch = InputChannelGet(input);
    if (pin == kInFD) {
        // Only the first buffer is read, and the count goes up even if it holds no face. The
        // buffers are released right after, so ProcessFDInput must not keep pointers into them.
        if (ch == mChannel && count && b[0]) ++mAttentionMeta, ProcessFDInput(ch, b[0]);
        ReleaseAll(count, b);
    } else if (pin == kInGMC) {
        if (ch == mChannel) mFlow.GMCDoneNotification();
        ReleaseAll(count, b);
    } else {
        // Buffers of the other pins are handed to the base together with the duty to release them.
        CAECorvane::BufferProcessor(input, count, b, extraLength, extra);
    }
}

// The AE section of the same host metadata, when it lies whole inside it.
uint8_t* CAECorvaneIR::SharedAE(uint8_t* host, uint32_t bytes) {
    if (bytes < aecore::kAEOffsetAt + 4) return nullptr;
    const uint32_t at = Read32(host + aecore::kAEOffsetAt);
    // The offset is compared with the size before the subtraction, because unsigned arithmetic
    // would wrap: 1000 - 1200 becomes a huge number and would pass the last test. An offset of 0
    // means no section.
    if (!at || at >= bytes || bytes - at < aecore::irhost::kBytes) return nullptr;
    return host + at;
}

void CAECorvaneIR::ProcessFDInput(uint64_t, const CBuffer* buffer) {
    if (!buffer->BlockCount() || !buffer->BlockAddress(0)) return;
    const auto* p = static_cast<const uint8_t*>(buffer->BlockAddress(0));
    const uint32_t n = buffer->BlockSize(0);
    if (n < aecore::kFDOffsetAt + 4) return;
    const uint32_t at = Read32(p + aecore::kFDOffsetAt);
    if (!at || at >= n || n - at < 8) return;
    uint16_t entries;
    memcpy(&entries, p + at + 4, 2);
    if (entries > kFDEntries) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: face section of %u entries, the first %u read\n", Name(),
                           static_cast<unsigned>(entries), static_cast<unsigned>(kFDEntries));
        entries = kFDEntries;
    }
    // Only whole entries inside the block are read. With n = 500 and at = 100, 392 bytes remain
    // after the 8-byte header, so 392 / 44 cuts a count of 16 down to 8.
    const uint32_t fit = (n - at - 8) / kFDEntryBytes;
    if (entries > fit) entries = static_cast<uint16_t>(fit);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = p + at + 8 + i * kFDEntryBytes;
        // Bit 0 of an entry's first byte marks it usable. The first such entry is passed on and
        // ends the search; later ones are ignored.
        if (!(e[0] & 1)) continue;
        CAEAFE::sCIspFDProcDescr d{};
        d.w[6] = 1;
        d.w[12] = ToUnsigned(ReadFloat(e + 16));
        CAEAFE::sCIspFDProcFaceDescr f{};
        // Position may be negative, so it is converted as signed and stored as its bit pattern:
        // -5.0 becomes 0xFFFFFFFB. Width and height go through ToUnsigned, where a negative value
        // becomes 0.
        f.x = static_cast<uint32_t>(ToSigned(ReadFloat(e + 20)));
        f.y = static_cast<uint32_t>(ToSigned(ReadFloat(e + 24)));
        f.w = ToUnsigned(ReadFloat(e + 28));
        f.h = ToUnsigned(ReadFloat(e + 32));
        mIR->SetFaceData(&d, &f, SharedAE(const_cast<uint8_t*>(p), n));
        mFaceSeen = 1;
        mFlow.FaceFound();
        return;
    }
}

int CAECorvaneIR::SignalProcessor(volatile unsigned long* signal) {
    if (!signal || signal != mSignal) return 0;
    // Cleared before the flow hears of the expiry, since the flow is able to start the timer again
    // through TimerStart.
    mTimer.running = false;  // a one-shot that fired
    mFlow.TimerExpired();
    StreamingControl(true);
    return 0;
}

void CAECorvaneIR::Stopped() {
    if (mFlow.deferredPending && DbgLevel() >= kDbgLevelWarning) {
        CLogger::Print("%s: Pending bio capture not finished (prev %f, cur %f) ", Name(), Seconds(mBioRequestTime),
                       Seconds(IspTimeCodeGet()));
        if (mFlow.machine && CFSM::instance) CLogger::Print("%s\n", CFSM::instance->GetLabel(mFlow.machine));
    }
    ::TimerStop(&mTimer);
    if (mSessionSent) {
        UpdateZuririSessionState(mChannel, 0, 0);
        mSessionSent = 0;
    }
    CAECorvane::Stopped();
}

void CAECorvaneIR::ChannelStarted(unsigned long ch) {
    CAECorvane::ChannelStarted(ch);
    if (ch != mChannel) return;
    mStartPending = 1;
}

// The counter is what RunProcess compares with the frame's aeCounter, so while coaching the
// matching starts at 1 instead of 0.
void CAECorvaneIR::CounterReset(aefilter::sCAERec& r) { r.updateCounter = mFlow.coaching ? 1 : 0; }

// ---- frames ----

bool CAECorvaneIR::RunProcess(uint64_t ch, const sMetaData& meta, bool forceSkip, uint8_t captureType) {
    // The base runs for every frame, but its answer counts only for another channel or a missing
    // one. On this channel the tests below decide.
    const bool plain = CAECorvane::RunProcess(ch, meta, forceSkip, captureType);
    const CAEChannel* c = Channel(ch);
    if (ch != mChannel || !c) return plain;
    CAEAFEIR::sApplied a{};
    a.strobeType = meta.strobeType;
    a.patternExposureUs[0] = kPatternUs[0];
    a.patternExposureUs[1] = kPatternUs[1];
    a.projectorMaxExposureUs = kProjectorMaxExposureUs;
    a.bracketing = meta.aeBracketing & 3;
    // The core is told how the frame was really taken even if the step is then refused.
    mIR->SetApplied(a);
    if (mStartPending) {
        mStartPending = 0;
        CaptureStartInit(ch, meta.exposureUs);
    }
    const aefilter::sCAERec& r = *Record(ch);
    const bool considered = r.firstFrame || meta.aeCounter == r.updateCounter;
    if (!considered) return false;
    const bool ok = captureType != kStillCapture && !forceSkip;
    // In repeat mode only the projector strobe matters. Otherwise the frame must be the master,
    // have strobe 0 or the projector's, and have the two low bracketing bits clear: a value of 4
    // passes, 2 does not.
    if (c->core.aeMode == kModeRepeat) return ok && meta.strobeType == aeir::kStrobeProjector;
    return ok && meta.aeMaster && !(meta.aeBracketing & 3) &&
           (meta.strobeType == aeir::kStrobeProjector || meta.strobeType == 0);
}

// The frame's record carries no projector field: the session opens with the
// first projector frame the step runs on.
void CAECorvaneIR::PreExposureControlProcess(uint64_t ch, const sMetaData& meta) {
    if (ch != mChannel || meta.strobeType != aeir::kStrobeProjector || mSessionSent) return;
    UpdateZuririSessionState(ch, 0, 1);
    mSessionSent = 1;
}

void CAECorvaneIR::PostExposureControlProcess(uint64_t ch, const sMetaData& meta, bool skip) {
    if (ch != mChannel) return;
    const uint32_t s = meta.strobeType;
    // A face may have been seen before the request was deferred, so the flow is told again on each
    // frame while the request waits.
    if (mFlow.deferredPending && mFaceSeen) mFlow.FaceFound();
    uint32_t hostBytes = 0;
    const uint8_t* host = FrameHost(&hostBytes);
    if (host && hostBytes >= kFlagSectionAt + 4) {
        const uint32_t at = Read32(host + kFlagSectionAt);
        // The flag byte itself must lie inside the block: with the section at 100, at least 736
        // bytes are needed.
        if (at && at < hostBytes && hostBytes - at > kFlagByteAt && (host[at + kFlagByteAt] & 1))
            mIR->SetMiscAEParams(2, 1);
    }
    if (DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("AEIR-PE:# %u, fps %f (%u, %u) tavi %s, expT %d (%llu), pat %d(%d), prb %d, skip %d\n",
                       static_cast<unsigned>(meta.frameNumber), meta.frameRateQ8 / 256.0,
                       static_cast<unsigned>(mFlow.projectorFrames), static_cast<unsigned>(mFlow.nonProjectorFrames),
                       CFSM::instance && mFlow.machine ? CFSM::instance->GetLabel(mFlow.machine) : "?",
                       static_cast<int>(meta.exposureUs), static_cast<unsigned long long>(meta.exposureLines),
                       static_cast<int>(s), static_cast<int>(OperationModeNow()), static_cast<int>(meta.aeBracketing),
                       static_cast<int>(skip));
    switch (meta.bracketDone) {
        case kBktManual:
        case kBktBio:
            mFlow.bioPending = 0;
            mFlow.Post(aeir::kEvVerAzetured);
            break;
        case kBktSecret:
            mFlow.secretPending = 0;
            mFlow.Post(aeir::kEvSecretCaptured);
            break;
        case kBktGMC:
            mFlow.Post(aeir::kEvGMCCaptureDone);
            OperationMode(kModeHold);
            break;
        default: break;
    }
    // A frame without strobe closes the session only if its exposure step ran; a skipped frame
    // leaves it open.
    if (s == 0 && !skip && mSessionSent) {
        UpdateZuririSessionState(ch, 0, 0);
        mSessionSent = 0;
    }
    if (mFlow.flow == aeir::kEnrollment && meta.bracketStep) SetFramerate(aeir::kRate20);
    mFlow.AfterExposure(s, skip, meta.exposureUs, meta.frameRateQ8);
}

void CAECorvaneIR::ProcessRepeatSequence(uint64_t ch) {
    const sMetaData* meta = FrameMeta();
    aefilter::sCAERec* r = MutableRecord(ch);
    CAEChannel* c = Channel(ch);
    if (!meta || !r || !c) return;
    // The hook is called with skip set, so a frame without strobe does not close the session
    // during a sequence.
    PostExposureControlProcess(ch, *meta, true);
    const bool due = r->updateCounter == meta->aeCounter;
    bool made = false;
    if (mRepeat.enable) {
        if (due) {
            RepeatSequence(*c);
            OperationMode(kModeRepeat);
            mChannelMode = kModeRepeat;
            // The next result is due step frames later: 7 with a step of 3 gives 10. The cast
            // wraps at 16 bits, so 65534 becomes 1.
            r->updateCounter = static_cast<uint16_t>(r->updateCounter + mRepeat.step);
            made = true;
            PostEvent(ch, aefsm::kEvRepeatEnd);
        }
    } else if (c->core.aeMode == kModeRepeat) {
        if (due) {
            RepeatSequence(*c);
            OperationMode(kModeNoProjector);
            mChannelMode = kModeNoProjector;
            made = true;
            PostEvent(ch, aefsm::kEvRepeatEnd);
        }
    } else {
        PostEvent(ch, aefsm::kEvRepeatEnd);
    }
    // The cycle (or its end) goes to image capture with its pattern; a
    // frame that waits for the counter changes nothing.
    if (made) PostRepeatRecord(ch, c->flashExt);
    else PostNeutral(ch);
}

// The core's records of the sequence (a count of 0 ends it).
void CAECorvaneIR::RepeatSequence(CAEChannel& c) {
    aecore::sAEProjectorRepeatSequenceParams req;
    memcpy(&req, &mRepeat, sizeof req);
    if (!mRepeat.enable) req.count = 0;
    // Cleared first, so nothing of the previous cycle's pattern remains in the record that is
    // posted.
    c.flashExt = {};
    mIR->SetProjectorRepeatSequence(&req, &c.flashExt, nullptr);
}

// A face close to the camera (the proximity detection's state 3) starts
// the capture at 20 frames a second.
void CAECorvaneIR::CaptureStartInit(uint64_t ch, uint32_t exposure) {
    const CAEChannel* c = Channel(ch);
    if (ch != mChannel || !c || mFlow.State() == aeir::kNonTAVI) return;
    uint32_t rate = mIR->VsizeToFrameRate(c->core.virtFrmHeight);
    sZovaroState z;
    // z is not initialised, so its state byte may be read only after the call returned 0; the
    // order of the tests ensures that. Without the service or a near face, the rate worked out
    // from the present frame height stands and the frame size is not touched.
    if (CMotionService::instance && CMotionService::instance->GetLatestZovaroState(&z, kZovaroDetection) == 0 &&
        z.bytes[kZovaroStateAt] == kZovaroNear) {
        rate = kZovaroNearRate;
        SetFramerate(rate);
    }
    mFlow.CaptureStartInit(exposure, rate);
}

// ---- what the flows ask ----

void CAECorvaneIR::OperationMode(uint32_t mode) {
    if (CAEChannel* c = Channel(mChannel)) {
        c->core.aeMode = mode;
        // Asks the core to compute again under the new mode.
        c->core.recomputeRequest = true;
    }
}

int CAECorvaneIR::PostWords(uint64_t ch, const uint32_t* words, size_t count) {
    ruzMsg msg;
    // The order of the tests matters for numbering: without a pipe on the output, mSequence does
    // not advance.
    if (!OutputPipe(OutputIndexGet(ch, 0, kOutIC)) || !msg.SetData(mSequence++, count * 4, words)) return -1;
    return Deliver(OutputIndexGet(ch, 0, kOutIC), &msg, static_cast<int>(kPostWaitUs / kRuzBuild.timeoutUnitUs)) == 0
               ? 0
               : -1;
}

int CAECorvaneIR::UpdateZuririSessionState(uint64_t ch, uint32_t state, uint32_t value) {
    const uint32_t w[2] = {kSessionState | state, value};
    return PostWords(ch, w, 2);
}

void CAECorvaneIR::StreamingControl(bool on) {
    const uint32_t w[1] = {kStreaming | (on ? 1u : 0u)};
    PostWords(mChannel, w, 1);
}

void CAECorvaneIR::CaptureStart(uint32_t code, uint32_t word1, int32_t flow, uint32_t coaching) {
    // The signed flow travels as its bit pattern, so -1 arrives as 0xFFFFFFFF.
    const uint32_t w[4] = {code, word1, static_cast<uint32_t>(flow), coaching};
    PostWords(mChannel, w, 4);
}

void CAECorvaneIR::TimerStart(uint32_t ms) {
    // The last argument asks for a single shot, which is why SignalProcessor marks the timer as
    // stopped.
    if (mSignal) ::TimerStart(&mTimer, ms, mSignal, false);
}

void CAECorvaneIR::TimerStop() { ::TimerStop(&mTimer); }

void CAECorvaneIR::SessionOpen() {
    if (mSessionSent) return;
    UpdateZuririSessionState(mChannel, 0, 1);
    mSessionSent = 1;
}

void CAECorvaneIR::FDStatus(uint32_t status) { mIR->SetMiscAEParams(1, status); }
void CAECorvaneIR::ResetTAVIAEParams() { mIR->ResetTAVIAEParams(); }
void CAECorvaneIR::StoreTAVIAEParams(bool captureStarted) { mIR->StoreTAVIAEParams(captureStarted); }
void CAECorvaneIR::InitTAVIAEParams(uint32_t exposure) {
    mIR->initTAVIAEParams(exposure, 0x100, aeir::kStrobeProjector);
}
void CAECorvaneIR::MiscFlow(int32_t flow, uint32_t parameter) {
    mIR->SetMiscAEParams(0, static_cast<uint32_t>(flow), parameter);
}

void CAECorvaneIR::SetFramerate(uint32_t rateQ8) {
    CAEChannel* c = Channel(mChannel);
    const uint32_t lines = mIR->FrameRateToVsize(rateQ8);
    // The rate is in 8.8 form, so 20 frames a second is 5120. It is turned into a line count, and
    // a result of 0 leaves the present frame size in place.
    if (c && lines) c->core.SetVirtualFrameSize(lines, lines, 0);
}
