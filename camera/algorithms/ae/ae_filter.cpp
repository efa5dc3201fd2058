/*
 * Runs automatic exposure for several camera channels. Each served channel has a record, an
 * exposure core, a flicker detector and, where the registry exists, a state machine.
 * BufferProcessor sorts messages by pin, and Frame turns metadata into a machine event. Process
 * runs or skips the core on a pool buffer, and Finish stamps the update counter, records history
 * and posts the result. Commands arrive through Handle and change the same records and cores.
 * Comparing the update counter sent with the one a frame carries decides whether that frame shows
 * the channel's newest exposure. Grouped channels follow their master through slave entries in its
 * result.
 */
#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/ae_properties.h"

#include <string.h>

#include <new>

#include "camera/algorithms/ae/ae_detection_node.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/filters3a/heap_objects.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/stats/stats_message.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using filters3a::sMFRecord;

namespace aefilter {

// Both range checks stand before the table lookup, so a bad channel or use case gives false and
// reads nothing outside the table. The constructor asks this for each channel, and the answer
// decides which channels get a record and so are served at all.
bool SetupChannelUseCase(uint64_t channel, uint32_t useCase) {
    return channel < kChannels && useCase < kUseCases && kUseCaseChannels[useCase][channel];
}

// After the infrared camera's cycle pattern, which extends the record:
// every channel's result keeps the one layout.
unsigned long ResultTailOffset() { return (sizeof(::sAEMetaDataIR) + 7) / 8 * 8; }

// Turns the controller's sensor parameters into the timing record that the group and slave
// calculations read. The clock must not be zero, as the line times divide by it; EITCommand
// refuses such parameters before it calls this. The exposure line count comes from the minimum
// frame height, so exposureLineTime is the shortest frame's duration.
sSensorTiming TimingOf(uint64_t channel, const aecore::sEITParams& p) {
    sSensorTiming t{};
    t.master = channel == 0;
    t.lineLength = p.lineLength;
    t.exposureLines = p.minFrameHeight;
    t.clock = p.pixelClock;
    t.frameLengthGranularity = p.frameLengthGranularity;
    t.minReadout = p.minSifrOffset;
    t.readoutGranularity = p.sifrOffsetGranularity;
    t.fineIntegration = p.baseIntegration;
    t.integrationControl = p.exposureLineGranularity;
    t.citLoss = p.readoutOverhead;
    t.sifr = p.hdrReadoutMode;
    t.spd = p.splitReadoutAllowed;
    t.spdLineLength = p.splitLineLength;
    t.readoutPair[0] = p.frameRateMax;
    t.readoutPair[1] = p.frameRateMin;
    // Microseconds for one line: a line length of 4000 clocks at 400000000 Hz gives 10. With 3000
    // exposure lines the next statement then gives 30000 microseconds.
    t.lineTime = static_cast<float>(static_cast<double>(p.lineLength) * 1e6 / p.pixelClock);
    t.exposureLineTime = t.lineTime * static_cast<float>(t.exposureLines);
    t.lineTime4 = 4 * t.lineTime;
    // Without split readout these two stay at the zero they were initialised with, so ConfigOf
    // passes on a split line time of 0.
    if (t.spd) {
        t.spdLineTime = static_cast<float>(static_cast<double>(p.splitLineLength) * 1e6 / p.pixelClock);
        t.spdLineTime4 = 4 * t.spdLineTime;
    }
    return t;
}

// Reduces the row means in the statistics to kBins averages of n neighbouring rows each; rows left
// over from the division are not used. The outputs count only if it returns true. With fewer rows
// than bins n is 0, and it still succeeds with zero bins and zero lines. A sample count is at most
// 65535 and the shift at most 15, so the line count fits 32 bits; 512 samples with a shift of 1
// stand for 1024 lines.
bool FlickerBins(const uint8_t* stats, uint32_t bytes, uint32_t (&bins)[CFlickerDetection::kBins], uint32_t* samples,
                 uint32_t* lines) {
    constexpr uint32_t kPresent = 168, kRows = 170, kDecimationY = 183, kOffset = 16272, kShifts = 16;
    // kOffset is the highest fixed position read, so this one size check covers the three copies
    // below and the decimation byte as well.
    if (!stats || bytes < kOffset + 4) return false;
    uint16_t present, rows;
    uint32_t at;
    memcpy(&present, stats + kPresent, 2);
    memcpy(&rows, stats + kRows, 2);
    memcpy(&at, stats + kOffset, 4);
    if (!present) return false;
    // The misc area starts with the row sums: a byte a row, its mean.
    const uint32_t n = rows / CFlickerDetection::kBins;
    // The start comes out of the buffer itself, so the end is worked out in 64 bits: in 32 bits a
    // start near the top of the range could wrap to a small number and pass the check.
    const uint64_t end = at + uint64_t{CFlickerDetection::kBins} * n;
    if (end > bytes) return false;
    for (uint32_t i = 0; i < CFlickerDetection::kBins; ++i) {
        uint32_t sum = 0;
        for (uint32_t k = 0; k < n; ++k) sum += stats[at + i * n + k];
        bins[i] = n ? sum / n : 0;
    }
    *samples = n * CFlickerDetection::kBins;
    // A decimated row stands for 2^shift image lines; a shift no block
    // has gives no lines, and so no decision.
    const uint8_t dy = stats[kDecimationY];
    *lines = dy < kShifts ? *samples << dy : 0;
    return true;
}

int FocalFactor(float first, float efl, float pfl, float* second) {
    *second = first;
    // Written as a negated comparison so that NaN, for which every ordered comparison is false, is
    // refused too. The ratio test below uses the same form.
    if (!(efl > 0.0f) || !(pfl > 0.0f)) return -2;
    const float ratio = pfl / efl;
    if (!(ratio >= 0.9f && ratio <= 1.25f)) return -1;
    *second = first * ratio * ratio;
    return 0;
}

}  // namespace aefilter

namespace {

constexpr uint64_t kCodeAE = 1;
// Rounding the tail's start up to a multiple of 8 adds at most 7 bytes, so allowing 8 here proves
// that the largest record and the tail fit in a result.
static_assert(sizeof(::sAEMetaDataIR) + 8 + sizeof(aefilter::sAEResultTail) <= aefilter::kResultBytes);
// The descriptor that comes with pin 0's buffers: byte 37 the capture
// type, bit 6 of byte 38 a delivery of secondary (SIFR) statistics.
constexpr unsigned long kDescriptorBytes = 40, kCaptureTypeAt = 37, kSifrAt = 38;
constexpr uint8_t kSifrBit = 0x40;
constexpr unsigned long kInHDR = 1, kInFrameDoneTimeout = 4;
// The skip limit serves twice: CountSkip reports an error past it, and RunProcess uses it for an
// automatic suspension that lasts too long.
constexpr uint32_t kSkipsBeforeError = 100, kDumpEntries = 20;
constexpr const char* kSource = "filters/Algorithm/3A/CAECorvane";
constexpr uint8_t kStillCapture = 2;
constexpr uint32_t kLastBracketByte = 3;  // the frame's last-bracket mark
constexpr unsigned long kMachineQueue = 8;
constexpr int kAntiFlickeringMode = 1, kFlickerThreshold = 7;

// Gives back a message's buffers, passing over empty slots. BufferProcessor calls it last, so
// pointers into the buffers hold until the frame is done.
void ReleaseAll(unsigned long count, CBuffer** b) {
    for (unsigned long i = 0; i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

// Finds the tail behind the record in a result buffer. The first block must hold kResultBytes,
// which RequestOutputBuffer checks before it hands a buffer out.
aefilter::sAEResultTail* TailOf(CBuffer* out) {
    return reinterpret_cast<aefilter::sAEResultTail*>(static_cast<uint8_t*>(out->BlockAddress(0)) +
                                                      aefilter::ResultTailOffset());
}

// Maps a use case out of range, negative ones included, to 0. Being a free function it can be
// called in the initialiser list, before any member of the object exists.
uint32_t UseCaseOf(int u) {
    return u >= 0 && static_cast<uint32_t>(u) < aefilter::kUseCases ? static_cast<uint32_t>(u) : 0;
}

}  // namespace

// Builds everything through the other constructor first and spawns the task afterwards, so the
// task finds the records and cores in place. The constructor that takes an sOwnTask spawns
// nothing; SpawnTask has to be called separately for an object built with it.
CAECorvane::CAECorvane(const char* name, CObject* parent, int priority, int useCase)
    : CAECorvane(name, parent, priority, useCase, sOwnTask{}) {
    SpawnTask(kStackWords, nullptr);
}

// Spawns the task, then sets up and starts the filter, in that order. A signal is passed to the
// task as its one extra argument, and a null signal means no extra argument at all. The value
// returned is Spawn's.
int CAECorvane::SpawnTask(unsigned long stackWords, volatile unsigned long* signal) {
    volatile unsigned long* const extra[1] = {signal};
    const int rc = Spawn(stackWords, signal ? 1 : 0, signal ? extra : nullptr, true);
    Setup();
    Start();
    CispTracePoint(ktrace::kAeCreated);
    return rc;
}

CAECorvane::CAECorvane(const char* name, CObject* parent, int priority, int useCase, sOwnTask own)
    : CAEBase(name, parent, priority, aefilter::kUseCaseCount[UseCaseOf(useCase)]),
      mUseCase(UseCaseOf(useCase)),
      mInfraredChannel(own.infraredChannel) {
    // A replaced use case shows as a difference: -1 maps to 0 but reads as 4294967295 here, so the
    // message is printed.
    if (UseCaseOf(useCase) != static_cast<uint32_t>(useCase))
        CLogger::Print("%s: use case %u unknown, use case 0 served\n", Name(), static_cast<unsigned>(useCase));
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        if (!aefilter::SetupChannelUseCase(ch, mUseCase)) continue;
        // A non-null record is what makes a channel served. If its memory is not there the channel
        // is left out like one outside the use case, and the other channels go on.
        void* block = _ruzMalloc(sizeof(aefilter::sCAERec));
        if (!block) continue;
        auto* r = new (block) aefilter::sCAERec();
        r->focal[0] = r->focal[1] = ch == 1 ? 1.7535f : ch == 4 ? 2.611f : 1.0f;
        mRecs[ch] = r;
        // The machine below is given this entry's address, so the context is a member that lives
        // as long as the filter, and it is filled before the machine is created.
        mContexts[ch] = {this, ch};
        char label[kFSMNameBytes];
        mDetectors[ch] = new CFlickerDetection(NameAppend(label, "AntiFlicker", static_cast<int>(ch)), this,
                                               kAntiFlickeringMode, kFlickerThreshold);
        // Must follow the assignment of mRecs[ch], because Make refuses a channel without a
        // record. A failure here is not final: later commands and frames call Make again.
        Make(ch);
        if (CFSM::instance)
            mMachines[ch] = CFSM::instance->Create(aefsm::kTable, NameAppend(label, "FSM", static_cast<int>(ch)),
                                                   &mContexts[ch], aefsm::kStopped, kMachineQueue, 0, 0);
    }
    // Either allocation may fail without stopping the filter: ProcessFDInput tests mNode before it
    // asks for faces, and DetectionsToCore returns early without mDetections.
    mNode = static_cast<_sROIInfoNode*>(_ruzMalloc(sizeof(_sROIInfoNode)));
    mDetections = static_cast<aecore::sDetectionNode*>(_ruzMalloc(sizeof(aecore::sDetectionNode)));
    mScripted = new CAEScriptedDetections("AEDetect", this);
}

// The order matters. The filter is stopped and torn down before anything it works on is freed, and
// the machines go before the cores and records, since their contexts lead back into this object.
// Pointers deleted here are cleared as they go.
CAECorvane::~CAECorvane() {
    Stop();
    TearDown();
    for (void*& m : mMachines) {
        if (m && CFSM::instance) CFSM::instance->Delete(m);
        m = nullptr;
    }
    filters3a::DestroyEach(mChannels);
    for (CFlickerDetection*& d : mDetectors) {
        delete d;
        d = nullptr;
    }
    filters3a::DestroyEach(mRecs);
    _ruzFree(mNode);
    _ruzFree(mDetections);
    delete mScripted;
    mScripted = nullptr;
}

bool CAECorvane::ChannelInMF(unsigned long ch) const { return ch < kChannels && mRecs[ch]; }

void CAECorvane::Info() const {
    CAMFBase::Info();
    CLogger::Print("  use case %u\n", static_cast<unsigned>(mUseCase));
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        const aefilter::sCAERec* r = mRecs[ch];
        if (!r) continue;
        CLogger::Print("  ch %u: %s, frames %u, skipped %u, posted %u, dropped %u, history %u\n",
                       static_cast<unsigned>(ch), r->stopped ? "stopped" : "running", static_cast<unsigned>(r->frames),
                       static_cast<unsigned>(r->skipped), static_cast<unsigned>(mPosted[ch]),
                       static_cast<unsigned>(mDropped[ch]), static_cast<unsigned>(r->history.Count()));
        // This is the counter of the last update sent, while the incoming counter below is the one
        // the newest frame carried. A gap between them means updates that no frame has shown yet.
        CLogger::Print("  Update # sent out: %d\n", r->updateCounter);
        CLogger::Print("  sync group %u\n", static_cast<unsigned>(r->syncGroup));
        CLogger::Print("  incoming counter: %d, status %#x, request %#x\n", static_cast<int>(r->incoming),
                       static_cast<unsigned>(MachineState(ch)), static_cast<unsigned>(mLastRequest[ch]));
        if (mChannels[ch])
            CLogger::Print("  AE driver = %p [%s]\n", static_cast<void*>(&mChannels[ch]->core),
                           mChannels[ch]->core.Name());
        if (mDetectors[ch])
            CLogger::Print("  FlickerDetection driver = %p [%s]\n", static_cast<void*>(mDetectors[ch]),
                           mDetectors[ch]->Name());
        if (mMachines[ch] && CFSM::instance) CLogger::Print("  FSM %s\n", CFSM::instance->GetLabel(mMachines[ch]));
    }
}

int CAECorvane::DbgLevelSet(int level) {
    for (CAEChannel* c : mChannels)
        if (c) c->core.DbgLevelSet(level);
    return CAEBase::DbgLevelSet(level);
}

// Returns the channel's core, building it on first use; calling it again is harmless. Null means
// that the channel has no record or that memory ran out, so callers must test the result. A
// non-null result also guarantees that mRecs[ch] exists.
CAEChannel* CAECorvane::Make(uint64_t ch) {
    if (!ChannelInMF(ch)) return nullptr;
    if (mChannels[ch]) return mChannels[ch];
    void* block = _ruzMalloc(sizeof(CAEChannel));
    if (!block) {
        CLogger::Print("%s: no room for channel %u's exposure core\n", Name(), static_cast<unsigned>(ch));
        return nullptr;
    }
    char name[64];
    const bool ir = ch == mInfraredChannel;
    auto* c = new (block) CAEChannel(ir ? NameAppend(name, "AEIR") : NameAppend(name, "Dev", static_cast<int>(ch)),
                                     this, static_cast<uint8_t>(ch), ir);
    // The core gets the simulated sensor's mode and the built-in table at once, so it has
    // boundaries to work with before the controller sends the real ones. The pointer is published
    // only after this set-up.
    c->Setup(CAEChannel::SimulatedSensorMode(), CAEChannel::kHostTable, CAEChannel::kTableEntries);
    return mChannels[ch] = c;
}

// Brings a stopped channel back to a fresh state and passes the start on to the base class. The
// record's fields are reset before the machine hears of the start, so its first action sees none
// of the earlier stream's waits.
void CAECorvane::ChannelStarted(unsigned long ch) {
    CAEChannel* c = Make(ch);
    aefilter::sCAERec* r = ch < kChannels ? mRecs[ch] : nullptr;
    // A channel that runs already keeps its state.
    if (c && r && r->stopped) {
        // The newest sync tag is shared by all channels, so it is forgotten only if no other
        // channel runs. Kept from an earlier stream it would block the new one: with 5000 stored,
        // a first tag of 10 counts as 16772226 ahead, which RunProcess takes for an older frame.
        bool others = false;
        for (const aefilter::sCAERec* o : mRecs) others = others || (o && o != r && !o->stopped);
        if (!others) mSyncTagSeen = false;
        c->core.Reset();
        c->core.sentExposure = nullptr;  // nothing sent yet
        r->stopped = 0;
        // Lets the first frame run whatever waits are set or counter it carries; Process clears it
        // once the core has made a result.
        r->firstFrame = 1;
        CounterReset(*r);
        r->holdOff = 0;
        r->prevRate = 0;
        r->ackPending = aefilter::kAckNone;
        r->prevMaster = 0;
        r->fsm = {};
        PostEvent(ch, aefsm::kEvStarted);
    }
    CAEBase::ChannelStarted(ch);
}

// Ends a channel's activity, for a single stop as well as for the whole filter. It marks the
// record stopped, empties the history, gives back a held result and takes the channel out of the
// automatic-suspend wait. A channel without a record is ignored, so Stopped can call it for every
// index.
void CAECorvane::ChannelCleanUp(uint64_t ch) {
    aefilter::sCAERec* r = ch < kChannels ? mRecs[ch] : nullptr;
    if (!r) return;
    r->stopped = 1;
    r->skipped = 0;
    r->seen = 0;
    // The framework answered a deferred reply when the command that runs
    // this clean-up arrived: owed no more, it must not release a later one.
    r->ackPending = aefilter::kAckNone;
    r->history.Clear();
    r->sifrPending = r->sifrEnabled = 0;
    // A result held for secondary statistics will not be finished any more, so its buffer goes
    // back here; clearing the slot without this release would lose a buffer of the pool.
    if (mHeld[ch].buf) mHeld[ch].buf->Release(false, false);
    mHeld[ch] = {};
    mStartPendingMask = static_cast<uint8_t>(mStartPendingMask & ~(1u << ch));
    // A stopped channel sends no frame to end the wait, so without this call the channel suspended
    // on its behalf would stay suspended.
    AutoSuspendRelease(static_cast<uint8_t>(1u << ch));
    PostEvent(ch, aefsm::kEvCleanedUp);
    if (CAEChannel* c = mChannels[ch]) {
        c->core.Reset();
        c->core.sentExposure = nullptr;                      // nothing sent yet
        c->core.PropertyWrite(aecore::kPropSifrControl, 0);  // SIFR allowed again
    }
}

void CAECorvane::ChannelStopped(unsigned long ch) {
    ChannelCleanUp(ch);
    CAMFBase::ChannelStopped(ch);
}

void CAECorvane::Stopped() {
    for (uint32_t ch = 0; ch < kChannels; ++ch) ChannelCleanUp(ch);
    CAMFBase::Stopped();
}

// ---- commands ----

namespace {
// Carries pointers and not the faces themselves. The frame and the face array must therefore stay
// valid until Handle has run the command and SetFaceData has read them.
struct sFacesArgs {
    const aefilter::sFaceFrame* frame;
    const aefilter::sFaceNode* faces;
    uint32_t count;
};
}  // namespace

// Gives the parameters the controller set for one context, or all zeros if it set none. The given
// field has one bit per context: a value of 5 means that contexts 0 and 2 are present. Users must
// allow for the zeros, as FrameDoneTimeout does before it divides.
aecore::sEITParams CAECorvane::GivenEIT(uint64_t ch, uint32_t context) const {
    if (ch >= kChannels || context >= aecore::kConfigurations || !(mGiven[ch].given & (1u << context))) return {};
    return mGiven[ch].context[context];
}

// Posts the request as a command instead of touching the core here. A full reset and a plain one
// differ in the command number, which Handle turns into ResetHandler's second argument.
int CAECorvane::ResetChannel(uint64_t ch, bool full) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = 1;
    return PostMF(full ? filters3a::kOpReset : kOpCleanUp, &r, 0);
}

int CAECorvane::FacesSet(uint64_t ch, const aefilter::sFaceFrame& frame, const aefilter::sFaceNode* faces,
                         uint32_t count) {
    const sFacesArgs a = {&frame, faces, count};
    return Ask(kOpFaces, ch, &a, sizeof a);
}

// Keep this list in step with Handle. A number accepted here but without a case there falls
// through to SetupCommand, whose last resort is EITCommand, and that would read the arguments as
// sensor parameters.
bool CAECorvane::Handles(unsigned long op) const {
    return op <= filters3a::kOpProcessFreq || op == kOpEITSet || op == kOpEITUpdate || op == kOpTableSet ||
           op == kOpTableGet || op == kOpContextSwitch || op == kOpEVMinusSet || op == kOpEVMinusGet ||
           op == kOpMainFlashSet || op == kOpMainFlashGet || op == kOpCleanUp || op == kOpFaces ||
           op == kOpFlashExposureSet || op == kOpConverge || op == kOpUnifiedBracketing || op == kOpMultiChBracketing ||
           op == kOpBracketingSet || op == kOpManualExposureSet || op == kOpSuspendAutoResume || IsWordCommand(op) ||
           IsRecordCommand(op);
}

// Carries out one command on the record's channel. The result is returned and also stored in the
// record, and queries write their answer over the arguments they came with.
int CAECorvane::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    auto* r = reinterpret_cast<sMFRecord*>(record);
    const uint64_t ch = r->channel;
    int rc = 0;
    switch (op) {
        case filters3a::kOpReset: rc = ResetHandler(ch, true); break;
        case kOpCleanUp: rc = ResetHandler(ch, false); break;
        // The record's immediate field reaches SuspendCommand as its waits argument: a non-zero
        // value allows the reply to be deferred until a frame shows the last update.
        case filters3a::kOpSuspend: rc = SuspendCommand(ch, r->immediate != 0); break;
        case filters3a::kOpResume:
            if (CAEChannel* c = Make(ch)) c->core.SetAESuspendState(false);
            break;
        case filters3a::kOpPropertyWrite:
        case filters3a::kOpPropertyRead: {
            // The arguments are plain bytes, so they are copied out and not read through a cast
            // pointer. The id takes the first four and the value the next four. The copy back runs
            // for a write too, where it returns the value unchanged.
            uint32_t id, value;
            memcpy(&id, r->args, 4);
            memcpy(&value, r->args + 4, 4);
            rc = op == filters3a::kOpPropertyWrite ? PropertyCommand(ch, id, value) : PropertyQuery(ch, id, &value);
            memcpy(r->args + 4, &value, 4);
            break;
        }
        case filters3a::kOpProcessFreq: rc = CAMFBase::Handle(op, length, record); break;
        case kOpContextSwitch: CLogger::Print("%s: %s ignored.\n", Name(), "CmdContextSwitchConfig"); break;
        case kOpMainFlashSet:
        case kOpMainFlashGet: rc = MainFlashCommand(op == kOpMainFlashSet, ch, r->args); break;
        case kOpEVMinusSet:
        case kOpEVMinusGet:
            if (CAEChannel* c = Make(ch)) {
                // The two limits lie at bytes 0 and 2 of the arguments, two bytes each, and one
                // loop serves both directions.
                uint16_t* ends[2] = {&c->core.evMinusMin, &c->core.evMinusMax};
                for (int i = 0; i < 2; ++i)
                    if (op == kOpEVMinusSet) memcpy(ends[i], r->args + 2 * i, 2);
                    else memcpy(r->args + 2 * i, ends[i], 2);
            } else {
                rc = -1;
            }
            break;
        case kOpConverge: rc = ch < kChannels ? ConvergeCommand(ch, r->args[0] != 0, r->immediate != 0) : -1; break;
        case kOpFlashExposureSet: rc = FlashExposureCommand(ch, r->args); break;
        case kOpManualExposureSet: rc = ManualExposureCommand(ch, r->args); break;
        case kOpSuspendAutoResume: rc = AutoSuspendCommand(r->args, r->immediate != 0); break;
        case kOpBracketingSet: rc = ch < kChannels ? BracketingCommand(ch, kOpBracketingSet, r->args) : -1; break;
        case kOpUnifiedBracketing:
        case kOpMultiChBracketing: {
            // Unlike kOpBracketingSet, whose parameters lie in the record, these two commands
            // carry a pointer to them, so the pointed-to data must still be valid when the command
            // is handled.
            const uint8_t* params;
            memcpy(&params, r->args, sizeof params);
            rc = ch < kChannels ? BracketingCommand(ch, static_cast<uint32_t>(op), params) : -1;
            break;
        }
        case kOpFaces: {
            sFacesArgs a;
            memcpy(&a, r->args, sizeof a);
            if (!a.frame || !mRecs[ch]) rc = -1;
            else rc = static_cast<int>(aefilter::SetFaceData(*a.frame, a.faces, a.count, &mRecs[ch]->faces));
            break;
        }
        default: rc = SetupCommand(static_cast<uint32_t>(op), ch, r->args); break;
    }
    r->result = rc;
    return rc;
}

// 270: the channel's flag; 271: the focal-length ratio (8.8), which a
// value other than 1.0 on channel 0 moves to channel 1; 283: the dynamic
// readout offset, for every channel of the group with timing.
int CAECorvane::PropertyCommand(uint64_t ch, uint32_t id, uint32_t value) {
    CAEChannel* c = Make(ch);
    aefilter::sCAERec* r = mRecs[ch];
    if (!c || !r) return -1;
    // The ratio has eight fraction bits: 256 stands for 1.0 and 384 for 1.5. On channel 0 the
    // value 384 leaves channel 0 at 1.0 and gives channel 1 the 1.5, while 256 leaves channel 1 as
    // it was. Both factors are set because FocalRatio derives the second from the first again on
    // each processed frame.
    constexpr uint32_t kUnit = 256;
    if (id == aecore::kPropChannelFlag) {
        r->property270 = value != 0;
    } else if (id == aecore::kPropFocalRatio) {
        const float ratio = static_cast<float>(value) / kUnit;
        aefilter::sCAERec* target = ch == 0 ? mRecs[1] : r;
        if (ch == 0) r->focal[0] = r->focal[1] = 1.0f;
        if (target && (ch != 0 || value != kUnit)) target->focal[0] = target->focal[1] = ratio;
    } else if (id == aecore::kPropDynamicSifrOffset) {
        for (uint32_t k = 0; k < kChannels; ++k) {
            aefilter::sCAERec* o = mRecs[k];
            // The addressed channel belongs even without a sync group; others must share a real
            // one. Channel 5 and channels without a clock are passed over, so before the sensor
            // parameters are set the value reaches no core.
            const bool group = k == ch || (r->syncGroup != aefilter::kNoSyncGroup && o && o->syncGroup == r->syncGroup);
            if (!o || k == 5 || !group || !o->timing.clock || !Make(k)) continue;
            mChannels[k]->core.PropertyWrite(id, value);
            CLogger::Print("ch %u, set dynamic RD offset %d\n", static_cast<unsigned>(k), static_cast<int>(value));
        }
    } else {
        c->core.PropertyWrite(id, value);
    }
    return 0;
}

int CAECorvane::PropertyQuery(uint64_t ch, uint32_t id, uint32_t* value) {
    CAEChannel* c = Make(ch);
    if (!c) return -1;
    // The channel flag lives in the record, where PropertyCommand put it, and other ids are read
    // from the core. The record needs no test of its own, since Make gives a core only to a
    // channel that has one.
    if (id == aecore::kPropChannelFlag) *value = mRecs[ch]->property270;
    else c->core.PropertyRead(id, value);
    return 0;
}

// A read gives the stored parameters with the four values the flash steps
// use in their first bytes.
int CAECorvane::MainFlashCommand(bool set, uint64_t ch, uint8_t* args) {
    aefilter::sCAERec* r = ch < kChannels ? mRecs[ch] : nullptr;
    if (!r) return -1;
    // Its words past the first are the core's, whose target the flash's
    // prediction may change.
    uint32_t words[aecore::CAEAFE::kMainFlashWords];
    static_assert(sizeof words == sizeof(sAEMainFlashParams));
    CAEChannel* c = Make(ch);
    if (set) {
        // The first four bytes are kept a second time as separate words, and a later read takes
        // them from there. The whole block then goes to the core as words.
        memcpy(&r->mainFlash, args, sizeof r->mainFlash);
        for (int i = 0; i < 4; ++i) r->mainFlashBytes[i] = r->mainFlash.bytes[i];
        memcpy(words, &r->mainFlash, sizeof words);
        if (c) c->core.SetMainFlashParamsSet(words);
        return 0;
    }
    // A read works on a copy, so the stored parameters do not change. The core may overwrite the
    // words, and the four separate values are put in after that, so they win in the first four
    // bytes.
    sAEMainFlashParams p = r->mainFlash;
    memcpy(words, &p, sizeof words);
    if (c) c->core.GetMainFlashParams(words);
    memcpy(&p, words, sizeof p);
    for (int i = 0; i < 4; ++i) p.bytes[i] = static_cast<uint8_t>(r->mainFlashBytes[i]);
    memcpy(args, &p, sizeof p);
    return 0;
}

// Only a running channel whose AE is suspended takes the host's exposure.
int CAECorvane::ManualExposureCommand(uint64_t ch, const uint8_t* args) {
    CAEChannel* c = Make(ch);
    if (!c) return -1;
    // A request in any other state is dropped and still answered with 0, so success does not tell
    // the host that the exposure was taken.
    if (MachineState(ch) != aefsm::kRunning || !c->core.aeSuspended) return 0;
    aecore::CAEAFE::ManualAESetting s;
    memcpy(&s, args, sizeof s);
    c->core.SetManualAERequest(s);
    return 0;
}

// The suspended channel's AE waits for the other: both must be channels
// of this filter's range.
int CAECorvane::AutoSuspendCommand(const uint8_t* args, bool waits) {
    uint64_t s, w;
    memcpy(&s, args, 8);
    memcpy(&w, args + 8, 8);
    if (s >= kChannels || w >= kChannels) {
        CLogger::Print("%s: auto-suspend of ch %llu for ch %llu refused\n", Name(), static_cast<unsigned long long>(s),
                       static_cast<unsigned long long>(w));
        return -1;
    }
    if (s == w) return 0;
    if (!Make(s)) return -1;
    mAutoSuspendMask = static_cast<uint8_t>(mAutoSuspendMask | 1u << w);
    mStartPendingMask = static_cast<uint8_t>(mStartPendingMask | 1u << w);
    mAutoSuspendMaster = static_cast<uint8_t>(s);
    return SuspendCommand(s, waits);
}

// Suspends the core at once in every case; only the reply may wait. It waits if the caller allows
// it, the channel runs and has seen a frame, that frame did not forbid deferring, and the last
// update has not shown up yet. SuspendReached then gives the reply.
int CAECorvane::SuspendCommand(uint64_t ch, bool waits) {
    CAEChannel* c = Make(ch);
    aefilter::sCAERec* r = c ? mRecs[ch] : nullptr;
    if (!r) return -1;
    // The counters are compared as 16-bit numbers that wrap. With incoming 65534 and update
    // counter 1 the difference is 65533, which reads as -3: three updates are still on their way.
    const bool behind = static_cast<int16_t>(static_cast<uint16_t>(r->incoming - r->updateCounter)) < 0;
    if (waits && !r->stopped && r->seen && behind && !r->noDefer) {
        r->ackPending = aefilter::kAckSuspend;
        r->ackWait = 0;
        CmdDeferringRequest();
    }
    c->core.SetAESuspendState(true);
    return 0;
}

// Gives the deferred suspend reply, once, when the frames have caught up with the last update
// sent. Process calls it for every frame that gets a result buffer, run or skipped. The count
// rises only while the frames are behind, and at kSuspendWaitFrames the reply goes out with a
// message, so a lost update cannot hold the caller for ever.
void CAECorvane::SuspendReached(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    if (r.ackPending != aefilter::kAckSuspend) return;
    const bool behind = static_cast<int16_t>(static_cast<uint16_t>(r.incoming - r.updateCounter)) < 0;
    if (behind && ++r.ackWait < kSuspendWaitFrames) return;
    if (behind)
        CLogger::Print("%s: ch %zu suspend answered without update %u (frames carry %u)\n", Name(),
                       static_cast<size_t>(ch), static_cast<unsigned>(r.updateCounter),
                       static_cast<unsigned>(r.incoming));
    // Cleared before the reply, so that the next frame finds nothing owed.
    r.ackPending = aefilter::kAckNone;
    CmdAcknowledge();
}

// Channels that stream or stopped leave the wait; the last resumes the
// suspended channel's AE.
void CAECorvane::AutoSuspendRelease(uint8_t channels) {
    // Going on without a common bit would be wrong: the resume below may follow only from a wait
    // that this call ended. With mask 6 and channels 2 the mask becomes 4 and the suspension
    // lasts; a later call with 4 empties it and resumes the master.
    if (!mAutoSuspendMask || !(mAutoSuspendMask & channels)) return;
    mAutoSuspendMask = static_cast<uint8_t>(mAutoSuspendMask & ~channels);
    if (mAutoSuspendMask) return;
    mAutoSuspendFrames = 0;
    if (CAEChannel* m = Channel(mAutoSuspendMaster)) m->core.SetAESuspendState(false);
}

int CAECorvane::FlashExposureCommand(uint64_t ch, const uint8_t* args) {
    aefilter::sCAERec* r = ch < kChannels ? mRecs[ch] : nullptr;
    if (!r) return -1;
    // The values are kept twice, in the channel's machine state and in the core. The size check
    // ties the two layouts together, and the record is filled even if no core can be made.
    memcpy(r->fsm.manualFlash, args, sizeof r->fsm.manualFlash);
    aecore::CAEAFE::sAEFlashManualExposure m;
    static_assert(sizeof m == sizeof r->fsm.manualFlash);
    memcpy(&m, args, sizeof m);
    if (CAEChannel* c = Make(ch)) c->core.SetManualFlashExposure(&m);
    return 0;
}

// The plain form resets just the core. The full form initialises the core and clears the record's
// flash, burst, sync and timing state, then gives back the sensor modes and the table the host had
// set. A channel without a core has nothing to reset and counts as success.
int CAECorvane::ResetHandler(uint64_t ch, bool full) {
    CAEChannel* c = Channel(ch);
    if (!c) return 0;
    if (!full) {
        c->core.Reset();
        c->core.sentExposure = nullptr;  // nothing sent yet
        return 0;
    }
    c->core.Initialize();
    aefilter::sCAERec& r = *mRecs[ch];
    // The machine keeps its state; the burst's cursor, wait and the
    // convergence counters start over.
    r.fsm.next = r.fsm.end = r.fsm.waitFlag = 0;
    r.fsm.waitCounter = r.fsm.minFrames = r.fsm.maxFrames = 0;
    r.ackPending = aefilter::kAckNone;
    r.syncGroup = aefilter::kNoSyncGroup;
    // The group calculations ask for a non-zero clock, so from here they pass this channel over;
    // EITCommand fills the timing again with the next parameters.
    r.timing = {};
    r.seen = 0;
    r.mainFlash = {};
    const uint32_t flash[4] = {2, 6, 2, 6};
    memcpy(r.mainFlashBytes, flash, sizeof flash);
    // The controller's mode outlives a full reset; until it gives one the
    // simulated sensor's mode is used.
    const sGivenMode& g = mGiven[ch];
    if (!(g.given & 1)) return CustomTableSetup(ch, CAEChannel::SimulatedSensorMode());
    // Context 0 goes in through the full set-up together with the table, which is why the loop
    // starts at 1. The context in use is applied last, after its boundaries are back; context 0
    // needs no such step.
    if (CustomTableSetup(ch, g.context[0])) return -1;
    for (uint32_t i = 1; i < aecore::kConfigurations; ++i)
        if (g.given & (1u << i)) c->core.SetEITBoundaries(i, &g.context[i]);
    return g.current && (g.given & (1u << g.current)) ? c->core.UpdateEITBoundaries(g.current) : 0;
}

// The count and kind go back in the record.
int CAECorvane::TableQuery(uint64_t ch, uint8_t* args) {
    aebase::sTableQuery q;
    memcpy(&q, args, sizeof q);
    CAEChannel* c = Make(ch);
    uint32_t n = 0;
    if (!c || c->core.ExposureGainTableGet(q.type, &n, q.entries, &q.kind) != 0) return -1;
    q.count = static_cast<uint16_t>(n);
    memcpy(args, &q, sizeof q);
    return 0;
}

// Sets an exposure table, or goes back to the built-in one when a custom table comes without host
// entries or with a count of 0. A host table is remembered as well as passed on, so that a full
// reset can restore it.
int CAECorvane::TableCommand(uint64_t ch, const uint8_t* args) {
    constexpr uint8_t kHostEntries = 1;
    aebase::sTableArgs t;
    memcpy(&t, args, sizeof t);
    CAEChannel* c = Make(ch);
    if (!c) return -1;
    sGivenMode& g = mGiven[ch];
    if (t.type == aecore::kTypeCustomAE && (t.selector != kHostEntries || t.count == 0)) {
        g.tableCount = 0;
        return c->core.ExposureGainTableSet(static_cast<uint32_t>(ch), t.type, CAEChannel::kTableEntries,
                                            CAEChannel::kHostTable, kHostEntries);
    }
    const int r = c->core.ExposureGainTableSet(static_cast<uint32_t>(ch), t.type, t.count, t.entries, t.selector);
    // Kept only after the core accepted it, so a refused table does not come back at the next full
    // reset.
    if (r == 0 && t.type == aecore::kTypeCustomAE) {
        g.tableCount = t.count;
        memcpy(g.table, t.entries, t.count * sizeof *t.entries);
    }
    return r;
}

// A full reset's set-up: the mode with the host's custom table where it
// gave one.
int CAECorvane::CustomTableSetup(uint64_t ch, const aecore::sEITParams& mode) {
    const sGivenMode& g = mGiven[ch];
    CAEChannel* c = mChannels[ch];
    return g.tableCount ? c->Setup(mode, g.table, g.tableCount)
                        : c->Setup(mode, CAEChannel::kHostTable, CAEChannel::kTableEntries);
}

// Sorts out the commands Handle has no case for. Whatever matches none of the tests is taken as
// one of the sensor parameter commands.
int CAECorvane::SetupCommand(uint32_t op, uint64_t ch, uint8_t* args) {
    if (op == kOpTableSet) return TableCommand(ch, args);
    if (op == kOpTableGet) return TableQuery(ch, args);
    if (IsWordCommand(op)) return WordCommand(op, ch, args);
    if (IsRecordCommand(op)) return RecordCommand(op, ch, args);
    return EITCommand(op, ch, args);
}

// The line times divide by the clock and the readout offset rounds to
// the readout granularity: a record with either 0 (the granularity where
// SIFR is on) is refused whole.
int CAECorvane::EITCommand(uint32_t op, uint64_t ch, const uint8_t* args) {
    aebase::sEITArgs a;
    memcpy(&a, args, sizeof a);
    // The context indexes the stored modes and is a shift count too, so it is checked before
    // either use.
    if (a.context >= aecore::kConfigurations) return -1;
    CAEChannel* c = Make(ch);
    if (!c) return -1;
    sGivenMode& g = mGiven[ch];
    if (op == kOpEITSet) {
        const aecore::sEITParams& p = a.p;
        if (!p.pixelClock || !p.lineLength || (p.hdrReadoutMode && !p.sifrOffsetGranularity)) {
            CLogger::Print("%s: ch %zu EIT boundaries refused: clock %u, line length %u, readout granularity %u\n",
                           Name(), static_cast<size_t>(ch), p.pixelClock, p.lineLength, p.sifrOffsetGranularity);
            return -1;
        }
        // The core has the last word: timing, stored mode and given bit change only after it has
        // taken the boundaries. SifrGroup runs at the end because it reads this channel's new
        // timing.
        if (c->core.SetEITBoundaries(a.context, &p)) return -1;
        mRecs[ch]->timing = aefilter::TimingOf(ch, p);
        g.context[a.context] = p;
        g.given |= 1u << a.context;
        SifrGroup(ch);
        return 0;
    }
    // The detector gets the clock and line length of the context about to be used; without
    // boundaries it keeps its settings. The context becomes the current one only when the core has
    // switched, since a reset and the timeout dump rely on it.
    const aecore::sEITParams* b = c->core.GetEITBoundaries(a.context);
    if (b && mDetectors[ch]) mDetectors[ch]->Config(b->pixelClock, b->lineLength);
    if (c->core.UpdateEITBoundaries(a.context)) return -1;
    g.current = a.context;
    return 0;
}

// Tells from the newest history entry of the first group member that has one whether SIFR was on,
// as 1 or 0. The answer is -1 without a group or without any such entry. Frame passes it on when
// it seeds an empty history.
int CAECorvane::GroupSifr(uint64_t ch) const {
    const aefilter::sCAERec* r = mRecs[ch];
    if (!r || r->syncGroup == aefilter::kNoSyncGroup) return -1;
    for (uint64_t k = 0; k < kChannels; ++k) {
        const aefilter::sCAERec* o = mRecs[k];
        if (k == ch || !o || !mChannels[k] || !o->timing.clock || o->syncGroup != r->syncGroup) continue;
        if (const aefilter::sAEHistoryEntry* e = o->history.Newest()) return e->sifr ? 1 : 0;
    }
    return -1;
}

// Brings a sync group to one readout offset after a member's timing changed. The first pass finds
// the slowest maximum frame rate and switches SIFR off on the side that has it where two members
// differ. The second pass gives every member the same duration, counted in its own lines.
void CAECorvane::SifrGroup(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    const auto grouped = [&](uint64_t k) {
        const aefilter::sCAERec* o = mRecs[k];
        return k != ch && o && mChannels[k] && o->timing.clock && r.syncGroup != aefilter::kNoSyncGroup &&
               o->syncGroup == r.syncGroup;
    };
    uint32_t slowest = r.timing.readoutPair[0];
    for (uint64_t k = 0; k < kChannels; ++k) {
        if (!grouped(k)) continue;
        aefilter::sCAERec& o = *mRecs[k];
        if (o.timing.sifr != r.timing.sifr) {
            const uint64_t off = o.timing.sifr ? k : ch, other = o.timing.sifr ? ch : k;
            mChannels[off]->core.PropertyWrite(aecore::kPropSifrControl, 1);
            CLogger::Print("%s: Disable ch %zu sifr due to ch %zu is non-sifr config.\n", Name(),
                           static_cast<size_t>(off), static_cast<size_t>(other));
        }
        if (o.timing.readoutPair[0] < slowest) slowest = o.timing.readoutPair[0];
    }
    // The readout takes 7.8 ms past 30 frames a second, else 16.086 ms.
    constexpr uint32_t kFastRate = 30, kUnit = 256;
    // Read after the first pass, which may just have written this channel's SIFR control. Rates
    // have eight fraction bits and the division drops them: 7936 is 31 and takes the short time,
    // while 7808, which is 30.5, becomes 30 and takes the long one.
    const bool sifr = r.timing.sifr && !mChannels[ch]->core.sifrSwitchedOff;
    const double factor = !sifr ? 0.0 : slowest / kUnit > kFastRate ? 0.0078 : 0.016086;
    for (uint64_t k = 0; k < kChannels; ++k) {
        if (k != ch && !grouped(k)) continue;
        aefilter::sSensorTiming& t = mRecs[k]->timing;
        // The duration in this sensor's lines, cut to a whole number and then rounded up to the
        // granularity. With 0.016086 s, a 400000000 Hz clock and 4000 clocks a line it is 1608
        // lines, and a step of 16 makes that 1616. Without SIFR the factor is 0 and so is the
        // offset.
        uint64_t lines = static_cast<uint64_t>(factor * t.clock / t.lineLength);
        const uint32_t step = t.readoutGranularity;
        if (step) lines = (lines + step - 1) / step * step;
        t.fixedSifrOffset = static_cast<uint32_t>(lines);
        mChannels[k]->core.SetFixedSifrRDOffset(t.fixedSifrOffset);
    }
}

// ---- frames ----

bool CAECorvane::RunProcess(uint64_t ch, const sMetaData& meta, bool forceSkip, uint8_t captureType) {
    mStartPendingMask = static_cast<uint8_t>(mStartPendingMask & ~(1u << ch));
    AutoSuspendRelease(static_cast<uint8_t>(meta.streamingChannels | 1u << ch));
    aefilter::sCAERec& r = *mRecs[ch];
    aefsm::sChannelState& s = r.fsm;
    // After a burst, a flash restore or during a forced convergence AE
    // waits for a frame taken with the exposure it sent last.
    const bool waiting = s.waitFlag || s.restoreWait || s.forcing;
    // Worked out before the waits below are cleared, so the frame that ends a burst's wait is
    // itself still held to the counter test. The restore wait ends on the very frame whose counter
    // matches, which may therefore run.
    const bool mayRun = r.firstFrame || !waiting || meta.aeCounter == r.updateCounter;
    // The burst's last capture ends the wait; a burst whose last capture
    // never comes runs the wait out on its count.
    if (s.waitFlag && meta.bracketBytes[kLastBracketByte]) {
        s.waitFlag = 0;
    } else if (s.waitFlag && s.waitCounter && --s.waitCounter == 0) {
        s.waitFlag = 0;
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("ch %zu Waited but bracketingCaptureLast still not seen! fc %d\n", static_cast<size_t>(ch),
                           static_cast<int>(meta.frameNumber));
    }
    if (meta.aeCounter == r.updateCounter) s.restoreWait = 0;
    // A synchronised group's master frames keep the newest tag (24 bits,
    // compared modulo their range): a frame older than it does not run.
    bool tagOk = true;
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (sc && sc->MSSyncGet(static_cast<uint32_t>(ch)) && meta.aeMaster) {
        constexpr uint32_t kTag = 0xFFFFFF, kHalf = 0x800000;
        // The distance is taken modulo 24 bits. From 0xFFFFFE to 0x000003 it is 5, which is newer,
        // and an equal tag gives 0 and also runs. From 12 back to 10 it is 0xFFFFFE, more than
        // half the range, so the frame is older and skipped.
        const uint32_t ahead = (meta.syncTag - mSyncTag) & kTag;
        if (!mSyncTagSeen || ahead < kHalf) mSyncTag = (mSyncTag & ~kTag) | (meta.syncTag & kTag);
        else tagOk = false;
        mSyncTagSeen = true;
    }
    // With a frequency of 3 the frames 0, 3 and 6 qualify; with 0 only frame number 0 does.
    const bool onFrequency = mProcessFreq ? meta.frameNumber % mProcessFreq == 0 : meta.frameNumber == 0;
    // A wait that outlasts its expected few frames says so every frame.
    if (mAutoSuspendMask && r.prevMaster && ++mAutoSuspendFrames > kSkipsBeforeError)
        CLogger::Print("AE ch %zu, autoSuspended cnt %d fcnt %d mask 0x%x\n", static_cast<size_t>(ch),
                       static_cast<int>(mAutoSuspendFrames), static_cast<int>(meta.frameNumber),
                       static_cast<unsigned>(mAutoSuspendMask));
    return mayRun && tagOk && !forceSkip && onFrequency && captureType != kStillCapture;
}

// A zeroed result buffer of the channel's pool, without waiting.
CBuffer* CAECorvane::RequestOutputBuffer(uint64_t ch) {
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 0));
    CBuffer* out = pool ? pool->Get(0) : nullptr;
    if (!out) return nullptr;
    // Both the clearing below and the tail reach up to kResultBytes, so a smaller block must not
    // get further. The buffer is given back before the refusal.
    if (!out->BlockCount() || out->BlockSize(0) < aefilter::kResultBytes) {
        CLogger::Print("%s: AE result buffers smaller than a result\n", Name());
        out->Release(false, false);
        return nullptr;
    }
    // Pool buffers come round again, so clearing keeps an earlier frame's slaves or update flags
    // out of a record that sets only some fields.
    memset(out->BlockAddress(0), 0, aefilter::kResultBytes);
    out->PayloadSet(aefilter::kResultBytes);
    return out;
}

// Takes each message from the input pipes. The input number holds both channel and pin, the pin
// being its remainder by kInputs. Whichever branch runs, and also if none does, the buffers are
// released at the end, so nothing taken from them may be kept beyond this call.
void CAECorvane::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long extraLength,
                                 void* extra) {
    if (!b) return;
    const unsigned long ch = InputChannelGet(input);
    uint32_t bytes = 0;
    const uint8_t* stats = festat::StatsOfMessage(b, count, &bytes);
    const unsigned long pin = input % kInputs;
    const bool served = ChannelInMF(ch) && Make(ch);
    // A descriptor shorter than 40 bytes is treated as absent, so bytes 37 and 38 can be read
    // without further checks. The frame then counts as plain statistics with capture type 0.
    const auto* descriptor = extra && extraLength >= kDescriptorBytes ? static_cast<const uint8_t*>(extra) : nullptr;
    // Secondary statistics (the statistics filter's second-image message,
    // behind the frame's AE message) make no result of their own.
    const bool sifr = descriptor && (descriptor[kSifrAt] & kSifrBit);
    if (pin == kInHDR) {
        RUZ_ERR(kSource, "%s: HDR Input not supported!\n", Name());
    } else if (pin == kInFrameDoneTimeout && served) {
        FrameDoneTimeout(ch);
    } else if (pin == kInStats && served && sifr) {
        // Secondary statistics: the held result goes; without one only the
        // flags clear.
        mChannels[ch]->Sifr(stats, bytes);
        FinishHeld(ch);
        mRecs[ch]->sifrEnabled = 0;
    } else if (pin == kInStats && served && !sifr && stats && count >= 2 && b[1] && b[1]->BlockCount() &&
               b[1]->BlockSize(0) >= sizeof(sMetaData)) {
        aefilter::sFrameInputs in{{stats, bytes, static_cast<const sMetaData*>(b[1]->BlockAddress(0)),
                                   descriptor ? descriptor[kCaptureTypeAt] : uint8_t{0}},
                                  HostOutputsOf(count, b)};
        Frame(ch, in);
    }
    ReleaseAll(count, b);
}

// Slots 2 and 4 of the message hold the host's two outputs. Either may be missing, and then its
// pointer is null and its size 0, which SectionOf turns into no section.
aefilter::sFrameHostOutputs CAECorvane::HostOutputsOf(unsigned long count, CBuffer** b) {
    aefilter::sFrameHostOutputs h;
    h.first = count >= 3 && b[2] && b[2]->BlockCount() ? static_cast<uint8_t*>(b[2]->BlockAddress(0)) : nullptr;
    h.firstBytes = h.first ? static_cast<uint32_t>(b[2]->BlockSize(0)) : 0;
    h.second = count >= 5 && b[4] && b[4]->BlockCount() ? static_cast<uint8_t*>(b[4]->BlockAddress(0)) : nullptr;
    h.secondBytes = h.second ? static_cast<uint32_t>(b[4]->BlockSize(0)) : 0;
    return h;
}

// Handles one frame's statistics: notes what the frame carries, seeds an empty history, sends off
// a result still held, and chooses the event that drives the channel's machine. Without an output
// pipe the frame is not counted or processed at all.
void CAECorvane::Frame(uint64_t ch, aefilter::sFrameInputs& in) {
    aefilter::sCAERec& r = *mRecs[ch];
    const sMetaData& meta = *in.stats.meta;
    if (!OutputPipe(OutputIndexGet(ch, 0, kOutIC))) return;
    ++r.frames;
    r.seen = 1;
    r.frameRateQ8 = meta.frameRateQ8;
    r.incoming = meta.aeCounter;
    r.noDefer = meta.noDefer;
    // An empty history starts from the exposure the sensor reports as applied. Lines become clocks
    // through the core's frame width: 1000 lines of 4000 clocks give 4000000. The product is taken
    // in 64 bits.
    if (!r.history.Count()) {
        ::sAEMetaData applied{};
        applied.exposure = static_cast<uint64_t>(meta.exposureLines) * mChannels[ch]->core.virtFrmWidth;
        applied.analogGain = static_cast<uint16_t>(meta.analogGain);
        applied.ispGain = static_cast<uint16_t>(meta.ispGain);
        r.history.Seed(applied, r.updateCounter, GroupSifr(ch), r.timing.fixedSifrOffset);
    }
    // The earlier frame's result must leave before this frame makes its own, or the results would
    // go out of order and the single held slot would be overwritten.
    if (mHeld[ch].buf) {
        CLogger::Print("%s: ch %zu secondary statistics never came: result sent without them\n", Name(),
                       static_cast<size_t>(ch));
        FinishHeld(ch);
    }
    r.sifrPending = 0;
    r.sifrEnabled = meta.sifrAvailable && meta.sifrEnable;
    // Set just for the length of this call. The steps that read mFrame must run within
    // PostCallback or MachineAction, because the pointer is cleared at the end and its buffers are
    // released soon after.
    mFrame = &in;
    // A camera that does not drive its group follows its master: every
    // frame of it is a plain one.
    const int event =
        meta.aeMaster ? FlashFrameGate(ch, meta, aefsm::FrameEvent(meta.aeFrameType)) : int{aefsm::kEvFrame};
    // Without the machines' registry every normal frame runs as in the
    // running state.
    if (event == aefsm::kEvFrame && r.sifrEnabled && meta.aeMaster && MachineState(ch) == aefsm::kRunning)
        r.sifrPending = 1;
    // A negative event comes from FlashFrameGate and means that the frame goes no further. Without
    // a machine only normal frames are processed, straight through MachineAction.
    if (mMachines[ch] && CFSM::instance) {
        if (event >= 0) CFSM::instance->PostCallback(mMachines[ch], event, nullptr);
    } else if (event == aefsm::kEvFrame) {
        MachineAction(ch, aefsm::kProcess);
    }
    // Reached when no step of the event filled the host's section, for instance in a stopped
    // state, so the host still gets the core's last values.
    if (!in.host.written && mChannels[ch]) {
        HostSectionWrite(ch);
        SecondOutputCopy();
    }
    mFrame = nullptr;
}

// A flash-sequence frame runs its event only with the exposure the
// channel sent last (a main-flash frame marked with its history always
// does): out of step, the core only estimates the frame's brightness and
// nothing leaves. Nor does one whose group has a running member without
// history yet.
int CAECorvane::FlashFrameGate(uint64_t ch, const sMetaData& meta, int event) {
    const aefilter::sCAERec& r = *mRecs[ch];
    // Normal frames and frames without an event pass unchanged; the tests below concern flash
    // events alone. A return of -1 keeps Frame from posting anything to the machine.
    if (event < 0 || event == aefsm::kEvFrame) return event;
    if (meta.aeFrameType == aefsm::kFrameMainFlash && meta.aeMainFlashHistory == 1) return event;
    if (meta.aeCounter != r.updateCounter) {
        mChannels[ch]->Estimate(mFrame->stats.record, mFrame->stats.bytes, &meta);
        return -1;
    }
    if (r.syncGroup == aefilter::kNoSyncGroup) return event;
    for (uint64_t k = 0; k < kChannels; ++k) {
        const aefilter::sCAERec* o = mRecs[k];
        if (k == ch || !o || !o->timing.clock || o->syncGroup != r.syncGroup || o->stopped || o->history.Count())
            continue;
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: no AE history for ch %zu at fcnt %d of ch %zu!\n", Name(), static_cast<size_t>(k),
                           static_cast<int>(meta.frameNumber), static_cast<size_t>(ch));
        return -1;
    }
    return event;
}

// The result buffer of the frame: the core's record when it ran, else a
// skipped one, still posted so capture sees the frame was seen.
bool CAECorvane::Process(uint64_t ch, bool forceSkip, sOut& o) {
    aefilter::sCAERec& r = *mRecs[ch];
    const aefilter::sFrameStats& in = mFrame->stats;
    const sMetaData& meta = *in.meta;
    o.buf = RequestOutputBuffer(ch);
    if (!o.buf) return false;
    o.rec = static_cast<::sAEMetaData*>(o.buf->BlockAddress(0));
    o.tail = TailOf(o.buf);
    // Every channel's factor travels with each result; 0 marks a channel without a record or
    // without sensor timing. FocalRatio runs further down, so these are the factors of the step
    // before.
    for (uint32_t i = 0; i < kChannels; ++i)
        o.tail->focalFactor[i] = mRecs[i] && mRecs[i]->timing.clock ? mRecs[i]->focal[1] : 0.0f;
    ProcessFDInput(ch, meta);
    const bool master = meta.aeMaster != 0;
    // A channel that has just become master takes over the counter its frames carry. With its old
    // counter it could wait for an update that no frame will ever show.
    if (master && !r.prevMaster) {
        r.firstFrame = 1;
        r.updateCounter = meta.aeCounter;
    }
    r.prevMaster = master;
    const bool run = RunProcess(ch, meta, forceSkip, in.captureType);
    if (run) FlickerStep(ch);
    // Also on skipped frames: at processing frequency 0 none runs after
    // the first, and the reply must still come.
    SuspendReached(ch);
    // Handed over after FlickerStep and before the core runs, so a frequency detected on this
    // frame already applies to it.
    mChannels[ch]->flickerIn = mFlicker.current;
    CountSkip(ch, run, meta, forceSkip, in.captureType);
    if (run) {
        CispTracePoint(ktrace::kBAe);
        PreExposureControlProcess(ch, meta);
    }
    o.made = run && mChannels[ch]->Frame(in.record, in.bytes, in.meta, o.rec);
    if (run) CispTracePoint(ktrace::kEAe);
    HostSectionWrite(ch);
    // The core may have started on the record before it gave up, so it is cleared before the few
    // fields of a skipped result go in. The frame number is the next one in 16 bits: after 65535
    // comes 0.
    if (o.made) {
        r.firstFrame = 0;
    } else {
        *o.rec = {};
        o.rec->frameNumber = static_cast<uint16_t>(meta.frameNumber + 1);
        o.rec->aeStable = mChannels[ch]->core.isStable;
        o.tail->skip = aefilter::kSkipWord;
    }
    o.tail->flicker = mFlicker.current;
    // A follower takes its stability from the master here, before the second output is copied,
    // since this step may also write into the host's first section.
    if (!master) CrossChannel(ch, o);
    SecondOutputCopy();
    FocalRatio(ch);
    if (!o.made) r.sifrPending = 0;
    // With secondary statistics still to come the slaves are left to FinishHeld, which matches
    // them when the result is final. A skipped frame has given up that wait one line earlier.
    if (!r.sifrPending) ProcessMatchingSlave(ch, o, master);
    PostExposureControlProcess(ch, meta, !o.made);
    return true;
}

// The lens's newest sample: its physical focal length against the
// effective one scales the channel's factor.
void CAECorvane::FocalRatio(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    // Starts again from the unscaled factor, so a missing service or lens sample gives the plain
    // value and not one scaled by an old sample.
    r.focal[1] = r.focal[0];
    CLensService* ls = CLensService::instance;
    _sLenPositionAPS s{};
    if (!ls || ls->GetLatestApsPos(static_cast<uint32_t>(ch), &s) != 0) return;
    const int rc = aefilter::FocalFactor(r.focal[0], s.efl, s.pfl, &r.focal[1]);
    if (rc == -1 && DbgLevel() >= kDbgLevelError)
        RUZ_ERR("CAECorvane", "%s: ch %zu, Bad PFLRatio %.2f (efl %.2f, pfl %.2f)\n", Name(), static_cast<size_t>(ch),
                static_cast<double>(s.pfl / s.efl), static_cast<double>(s.efl), static_cast<double>(s.pfl));
    if (rc == -2 && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", "CAECorvane", __LINE__, "%s: ch %zu invalid efl (%.2f) or pfl (%.2f)!\n", Name(),
                       static_cast<size_t>(ch), static_cast<double>(s.efl), static_cast<double>(s.pfl));
}

// The infrared core's cycle with its pattern, at the channel's counter.
void CAECorvane::PostRepeatRecord(uint64_t ch, const aecore::sAEMetaDataExt& ext) {
    sOut o;
    // The assignment inside the condition is deliberate: the buffer is requested only if both
    // record and core exist.
    if (!mRecs[ch] || !mChannels[ch] || !(o.buf = RequestOutputBuffer(ch))) return;
    ::sAEMetaDataIR* rec = static_cast<::sAEMetaDataIR*>(o.buf->BlockAddress(0));
    o.rec = rec;
    o.tail = TailOf(o.buf);
    mChannels[ch]->WriteResult(ext, rec, FrameMeta() ? FrameMeta()->frameNumber : 0);
    mChannels[ch]->WritePattern(ext, rec);
    o.tail->skip = 0;
    o.tail->flicker = mFlicker.current;
    // Finish is told not to count this record, so the counter is filled in here and stays where it
    // is.
    o.tail->counter = mRecs[ch]->updateCounter;
    Finish(ch, o, false);
}

// Sends a skipped result without running the core. It goes to Finish as counted, yet the cleared
// record has no update flags, so the counter is copied into it and does not advance.
void CAECorvane::PostNeutral(uint64_t ch) {
    sOut o;
    if (!mRecs[ch] || !mChannels[ch] || !(o.buf = RequestOutputBuffer(ch))) return;
    o.rec = static_cast<::sAEMetaData*>(o.buf->BlockAddress(0));
    o.tail = TailOf(o.buf);
    o.rec->frameNumber = static_cast<uint16_t>(FrameMeta() ? FrameMeta()->frameNumber + 1 : 0);
    o.rec->aeStable = mChannels[ch]->core.isStable;
    o.tail->skip = aefilter::kSkipWord;
    o.tail->flicker = mFlicker.current;
    Finish(ch, o, true);
}

// Completes a result kept back for secondary statistics, whether they came or not. The slot is
// emptied before the result is sent. With nothing held only the pending flag clears, so callers
// need not test first.
void CAECorvane::FinishHeld(uint64_t ch) {
    sOut o = mHeld[ch];
    mHeld[ch] = {};
    mRecs[ch]->sifrPending = 0;
    if (!o.buf) return;
    // This generation's SIFR step changes nothing in the result.
    ProcessMatchingSlave(ch, o, true);
    Finish(ch, o, true);
}

// The frame history marks every frame's section filled: one the core
// skips, or that reaches no processing (a stopped loop, a flash frame out
// of step), carries the core's last values.
void CAECorvane::HostSectionWrite(uint64_t ch) {
    constexpr uint32_t kLeast = 12;
    uint32_t room = 0;
    // Set even if the host gave no section, so that Frame does not try a second time.
    mFrame->host.written = true;
    uint8_t* hostAE = HostSection(aecore::kAEOffsetAt, kLeast, &room);
    if (!hostAE) return;
    mChannels[ch]->core.GetHostMetaData(hostAE, room);
    // The core has just rewritten the whole section, which would bring back a suspended word
    // cleared earlier in this frame, so it is cleared again.
    if (mFrame->host.suspendedCleared) ClearSuspendedWord();
}

void CAECorvane::ClearSuspendedWord() {
    constexpr uint32_t kSuspendedAt = 0x690, kWord = 4;
    uint32_t room = 0;
    // Remembered so that a later HostSectionWrite of the same frame repeats the clearing.
    mFrame->host.suspendedCleared = true;
    if (uint8_t* hostAE = HostSection(aecore::kAEOffsetAt, kSuspendedAt + kWord, &room))
        memset(hostAE + kSuspendedAt, 0, kWord);
}

uint8_t* CAECorvane::HostSection(uint32_t offsetAt, uint32_t bytes, uint32_t* room) const {
    if (!mFrame) return *room = 0, nullptr;
    return SectionOf(mFrame->host.first, mFrame->host.firstBytes, offsetAt, bytes, room);
}

// Finds a section through the offset stored at offsetAt in the host's buffer, and reports the
// bytes from there to the buffer's end. An offset of 0 means no section. With 4096 bytes and an
// offset of 1024 the room is 3072, so a request for 1700 bytes succeeds. Room is 0 whenever the
// result is null.
uint8_t* CAECorvane::SectionOf(uint8_t* host, uint32_t hostBytes, uint32_t offsetAt, uint32_t bytes, uint32_t* room) {
    *room = 0;
    if (!host || hostBytes < offsetAt + 4) return nullptr;
    uint32_t at;
    memcpy(&at, host + offsetAt, 4);
    // The offset is compared with the size first, so the subtraction after it cannot wrap below
    // zero.
    if (!at || at >= hostBytes || hostBytes - at < bytes) return nullptr;
    *room = hostBytes - at;
    return host + at;
}

// Both sections must hold the copied words (the last at 0x6A0).
void CAECorvane::SecondOutputCopy() {
    constexpr uint32_t kCopied = 0x6A4;
    uint32_t room = 0;
    const uint8_t* first = HostSection(aecore::kAEOffsetAt, kCopied, &room);
    uint8_t* second = SectionOf(mFrame->host.second, mFrame->host.secondBytes, aecore::kAEOffsetAt, kCopied, &room);
    // Nothing is copied if both outputs lead to the same section, or if either is missing or too
    // short.
    if (first && second && first != second) CAEAFE::CopyHostMetaData(second, first);
}

// A camera off its group's AE loop takes the loop's stability (and its
// flash state) from the group's master core.
void CAECorvane::CrossChannel(uint64_t ch, sOut& o) {
    const aefilter::sCAERec& r = *mRecs[ch];
    if (r.syncGroup == aefilter::kNoSyncGroup) return;
    for (uint64_t k = 0; k < kChannels; ++k) {
        const aefilter::sCAERec* m = mRecs[k];
        // Takes the first group member whose last frame was a master frame, in channel order, and
        // looks no further. Without one the record keeps its own stability.
        if (k == ch || !m || !mChannels[k] || !m->timing.clock || !m->prevMaster || m->syncGroup != r.syncGroup)
            continue;
        uint32_t room = 0;
        uint8_t* hostAE = HostSection(aecore::kAEOffsetAt, 1, &room);
        aecore::sAEMetaData x{};
        mChannels[k]->core.GetCrossChannelMetaData(&x, hostAE, room);
        o.rec->aeStable = x.isStable;
        return;
    }
}

// Gathers what the master and slave calculations need to know about one sensor. The record must
// exist, while a missing core just gives a margin of 0. A focal factor that is not positive is
// replaced by 1.0, so the ratio stays positive.
aecore::SensorConfigParams CAECorvane::ConfigOf(uint64_t ch) const {
    const aefilter::sSensorTiming& t = mRecs[ch]->timing;
    aecore::SensorConfigParams c{};
    // The sensitivity is the channel's second focal-length factor (the
    // host's master/slave ratio, property 271, as the lens scales it).
    c.aeRatio = mRecs[ch]->focal[1] > 0 ? mRecs[ch]->focal[1] : 1.0f;
    c.splitCapable = t.spd;
    c.sensorClock = t.clock;
    c.frameGranularity = static_cast<uint8_t>(t.frameLengthGranularity);
    c.leastSifrOffset = static_cast<uint16_t>(t.minReadout);
    c.sifrOffsetGranularity = t.readoutGranularity;
    c.marginLines = static_cast<uint16_t>(mChannels[ch] ? mChannels[ch]->core.exposureMarginLines : 0);
    c.splitExtraTicks = t.citLoss;
    c.lineTime = t.lineTime;
    c.minFrameTime = t.exposureLineTime;
    c.splitLineTime = t.spdLineTime;
    c.splitMinFrameTime = t.spdLineTime * static_cast<float>(t.exposureLines);
    c.fixedSifrOffset = t.fixedSifrOffset;
    return c;
}

// A master's result gives each running slave of its group (channel 5
// never; three at most) its exposure; a slave without history yet holds
// the whole group's update back.
void CAECorvane::ProcessMatchingSlave(uint64_t ch, sOut& o, bool master) {
    const aefilter::sCAERec& r = *mRecs[ch];
    // Set to 0 before the early return, so a follower, an ungrouped channel or one without timing
    // sends no slave entries.
    o.rec->slaveCount = 0;
    if (!master || r.syncGroup == aefilter::kNoSyncGroup || !r.timing.clock) return;
    constexpr uint64_t kNeverSlave = 5;
    const auto grouped = [&](uint64_t k) {
        const aefilter::sCAERec* s = mRecs[k];
        return k != ch && k != kNeverSlave && s && mChannels[k] && s->timing.clock && s->syncGroup == r.syncGroup;
    };
    const aecore::SensorConfigParams M = ConfigOf(ch);
    CAEAFE& core = mChannels[ch]->core;
    // Each member may change the master's frame length, and each answer is the input for the next.
    // This pass must finish before any slave is computed, because the slaves work from the final
    // length.
    if (o.rec->updateFlags)
        for (uint64_t k = 0; k < kChannels; ++k)
            if (grouped(k))
                o.rec->frameLength = core.AdjuastMasterFrameTime(o.rec->frameLength, o.rec->splitPD, M, ConfigOf(k));
    // A copy of the core's last result, given the adjusted frame length; the core's own values
    // stay as they are.
    aecore::sAEMetaData x = mChannels[ch]->last;
    x.vFrameSize = o.rec->frameLength;
    uint32_t n = 0;
    for (uint64_t k = 0; k < kChannels && n < aefilter::kSlaves; ++k) {
        // A member whose own frames drive it (an unsynchronised camera) is
        // no slave.
        if (!grouped(k) || mRecs[k]->stopped || mRecs[k]->prevMaster) continue;
        aefilter::sAESlaveEntry& e = o.rec->slaves[n++];
        e = {};
        e.channel = k;
        // Clearing the flags stops the update for the master as well, so the group does not drift
        // apart. The entry stays in the list with its channel and zero exposure, and the slaves
        // after it are not listed.
        if (!mRecs[k]->history.Count()) {
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("ch %zu, match slave_ch %zu without previous history!\n", static_cast<size_t>(ch),
                               static_cast<size_t>(k));
            o.rec->updateFlags = 0;
            break;
        }
        // Without an update the slave is still named, but its exposure stays 0, which Finish takes
        // as nothing to record.
        if (!o.rec->updateFlags) continue;
        aecore::SlaveUpdateParams p{};
        p.channel = k;
        if (mChannels[k]->core.SetSlaveExposure(x, &p, M, ConfigOf(k))) o.rec->updateFlags |= 2;
        e.frameLength = p.frameLength;
        e.exposure = p.exposure;
        e.analogGain = p.analogGain;
        e.digitalGain = p.digitalGain;
        e.residualGain = p.residualGain;
        e.eitFactor = p.eitFactor;
        e.sifrExposure = p.sifrExposure;
        e.sifrAnalogGain = p.sifrAnalogGain;
        e.sifrDigitalGain = p.sifrDigitalGain;
        // The weight arrives as the bit pattern of a float, so the bits are copied; an assignment
        // would convert the number instead.
        memcpy(&e.sifrWeight, &p.sifrWeightBits, sizeof e.sifrWeight);
        e.readoutOffset = p.sifrRdOffset;
        e.sifr = p.sifrEnable;
        e.splitPD = p.splitPdReadout;
    }
    o.rec->slaveCount = n;
}

// The node's faces (the service's reading of an entry: the normalised
// rectangle first, the score at 52) over the processing window's output
// and crops where the service has them, else the frame's own size. The node
// says how many it lists; more than 16 are not trusted (SetFaceData).
void CAECorvane::ProcessFDInput(uint64_t ch, const sMetaData& meta) {
    // The face entry as its writer keeps it: the box at 0, the score at
    // 52, the identity at 72 and the frontal (tracker) flag at 76.
    constexpr uint32_t kScoreAt = 52, kIdAt = 72, kFrontalAt = 76;
    CROIService* roi = CROIService::instance;
    aefilter::sCAERec& r = *mRecs[ch];
    aefilter::sFaceNode faces[aefilter::sAEFaceData::kNodeFaces] = {};
    uint32_t count = 0;
    const bool got = roi && mNode &&
                     roi->GetROIInfoNode(mNode, static_cast<int32_t>(ch), static_cast<int32_t>(meta.frameNumber), -1,
                                         meta.crop[0], meta.crop[1], meta.crop[2], meta.crop[3]) == 0;
    if (got) {
        memcpy(&count, mNode->bytes + _sROIInfoNode::kList1CountAt, sizeof count);
        // The stated count is limited for reading the list, but SetFaceData later receives it as
        // the node gave it, so that it can judge the claim itself.
        const uint32_t n = count < _sROIInfoNode::kList1Max ? count : _sROIInfoNode::kList1Max;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = mNode->bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i;
            float* rect[4] = {&faces[i].x, &faces[i].y, &faces[i].w, &faces[i].h};
            for (uint32_t k = 0; k < 4; ++k) memcpy(rect[k], e + 4 * k, sizeof(float));
            memcpy(&faces[i].confidence, e + kScoreAt, sizeof(float));
            memcpy(&faces[i].id, e + kIdAt, sizeof faces[i].id);
            faces[i].kind = e[kFrontalAt];
        }
    }
    aefilter::sFaceFrame f{};
    f.frame = meta.frameNumber;
    f.stamp = meta.timeStamp;
    f.outWidth = meta.width;
    f.outHeight = meta.height;
    // The processing window's output and crops, where it has them.
    if (const CProcWindowService* w = CProcWindowService::instance) {
        // Limits a window value to 65535 before it becomes signed: 70000 turns into 65535, and no
        // large value turns negative.
        const auto held = [](uint32_t v) { return static_cast<int32_t>(v < 0xFFFF ? v : 0xFFFF); };
        const auto src = static_cast<uint32_t>(ch);
        CProcWindowService::sSize size{};
        CProcWindowService::sRect a{}, b{};
        if (w->ProcWindowOutputSizeGet(src, 0, &size, meta.frameNumber) == 0 && size.width && size.height)
            f.outWidth = static_cast<uint32_t>(held(size.width)),
            f.outHeight = static_cast<uint32_t>(held(size.height));
        // The two crops are used only as a pair. If either is missing both stay zero, and the
        // frame still goes on with its size.
        if (w->ProcWindowAbsoluteCropGet(src, 0, &a, meta.frameNumber) == 0 &&
            w->ProcWindowAbsoluteCropGet(src, 1, &b, meta.frameNumber) == 0) {
            f.crop[0] = {held(a.x), held(a.y), held(a.width), held(a.height)};
            f.crop[1] = {held(b.x), held(b.y), held(b.width), held(b.height)};
        }
    }
    aefilter::SetFaceData(f, faces, count, &r.faces);
    DetectionsToCore(ch, meta, got ? mNode : nullptr);
}

// The core's faces and bodies: the host's script where one is laid for
// the channel, else the service's node (the detection filter's faces and
// bodies with its identities). The frame's time in microseconds from the
// ISP ticks.
void CAECorvane::DetectionsToCore(uint64_t ch, const sMetaData& meta, const _sROIInfoNode* node) {
    CAEChannel* c = Channel(ch);
    if (!c) return;
    c->detections = mDetections;
    if (!mDetections) return;
    const auto ticks = static_cast<uint32_t>(meta.timeStamp);
    // Adds the time since the channel's previous frame; a stored 0 means there was none, so the
    // first frame adds nothing. The tick difference is unsigned and survives a wrap: from
    // 0xFFFFFFF0 to 0x10 it is 32 ticks.
    mMicros[ch] += mLastTicks[ch] ? ClockToMicroSecondConvert(ticks - mLastTicks[ch]) : 0;
    mLastTicks[ch] = ticks;
    aecore::sDetectionNode& n = *mDetections;
    // A frame without faces is still a node: the tracker ages what it holds.
    if (mScripted && mScripted->Frame(static_cast<uint32_t>(ch), meta.frameNumber, mMicros[ch], &n)) {
        CAEScriptedDetections::Publish(static_cast<uint32_t>(ch), meta.frameNumber, meta.timeStamp, n);
    } else {
        n = {};
        n.selected = 0xFFFFFFFF;
        if (node) {
            const aefilter::sNodeTaken t = aefilter::ReadDetections(*node, &n);
            // The faces' count was named already with the frame's face record.
            if (t.extraObjects)
                CLogger::Print(
                    "WARNING!! AEFilter/ZERX[%d]:%s:%d: Invalid ZERX input for objects: %u=0x%x => force 0\n", 0,
                    "ProcessFDInput", __LINE__, static_cast<unsigned>(t.extraObjects),
                    static_cast<unsigned>(t.extraObjects));
            if (t.badBoxes)
                CLogger::Print("%s: ch %u frame %u: %u bad boxes left out\n", Name(), static_cast<unsigned>(ch),
                               static_cast<unsigned>(meta.frameNumber), static_cast<unsigned>(t.badBoxes));
        }
        n.timestamp = mMicros[ch];
        n.zerxID = meta.frameNumber;
    }
    CAEAFE::sCIspFDProcDescr d{};
    CAEAFE::sCIspFDProcFaceDescr rects[aecore::sDetectionNode::kFaces] = {};
    d.w[6] = n.faceCount;
    for (uint32_t i = 0; i < n.faceCount; ++i) {
        const aecore::_sWindowtem& w = n.faces[i].window;
        // The service's boxes are not checked: outside 0..1 (or NaN) they end at the frame.
        const auto px = [](float v, uint32_t size) {
            // In a frame 1920 wide, 0.5 becomes 960 and 1.3 becomes 1920. A negative value or NaN
            // fails the first comparison and becomes 0, so the conversion to an integer is always
            // defined.
            return v > 0 ? static_cast<uint32_t>((v < 1 ? v : 1.0f) * static_cast<float>(size)) : 0u;
        };
        rects[i] = {px(w.x, meta.width), px(w.y, meta.height), px(w.w, meta.width), px(w.h, meta.height), 0};
    }
    c->core.SetFaceData(&d, rects, &n);
}

// A forced frequency wins; else a master frame's flicker section goes to
// the detector, whose answer (50 or 60 Hz) the cores run at.
void CAECorvane::FlickerStep(uint64_t ch) {
    const aefilter::sFrameStats& in = mFrame->stats;
    uint32_t bins[CFlickerDetection::kBins], samples = 0, lines = 0;
    // 0xFFFFFFFF: the host took its forced frequency back.
    const bool forced = mFlicker.forced && mFlicker.forced != 0xFFFFFFFFu;
    if (forced) mFlicker.current = mFlicker.forced;
    else if (in.meta->aeMaster && mDetectors[ch] && aefilter::FlickerBins(in.record, in.bytes, bins, &samples, &lines))
        Detect(ch, bins, lines);
    // The host's flicker mode 2 asks for the frequency capture measured.
    constexpr uint32_t kFlickerModeAt = 648, kCaptureMeasured = 2;
    uint32_t room = 0, mode = 0;
    // Comes last, so in this mode a measured frequency replaces a forced or detected one. If
    // capture measured none, the value from above stays.
    if (const uint8_t* control = HostSection(aecore::kControlOffsetAt, kFlickerModeAt + 4, &room)) {
        memcpy(&mode, control + kFlickerModeAt, 4);
        if (mode == kCaptureMeasured && in.meta->flickerFrequency) mFlicker.current = in.meta->flickerFrequency;
    }
}

// Runs the detector on one frame's bins. It works on a copy, so the caller's bins keep their
// values. The photometer reading is used for this one call and then cleared, so an old reading
// cannot influence a later frame.
void CAECorvane::Detect(uint64_t ch, const uint32_t* bins, uint32_t lines) {
    CispTracePoint(ktrace::kBLrs);
    uint32_t profile[CFlickerDetection::kBins];
    memcpy(profile, bins, sizeof profile);
    const uint32_t hz = mDetectors[ch]->Process(profile, CFlickerDetection::kBins, lines,
                                                mFrame->stats.meta->exposureUs, mFlicker.photometer >> 16);
    CispTracePoint(ktrace::kELrs);
    mFlicker.photometer = 0;
    // The frequency is kept in the upper 16 bits: 60 becomes 3932160. An answer of 0 leaves the
    // last one in force, and anything above 65535 would not fit and is ignored.
    if (hz && hz <= 0xFFFFu) mFlicker.current = hz << 16;
}

// Stamps a result with its counter and flags, writes it into the histories, posts it and gives up
// the buffer. If it is not counted, the caller must have set the tail's counter already, because
// that value is copied into the record.
void CAECorvane::Finish(uint64_t ch, sOut& o, bool counted) {
    aefilter::sCAERec& r = *mRecs[ch];
    o.tail->request = o.rec->updateFlags;
    mLastRequest[ch] = o.rec->updateFlags;
    o.tail->aeDone = o.doneCleared ? 0 : r.fsm.aeDone;
    if (counted) {
        // Only a result that asks for an update moves the counter: from 41 to 42, and frames taken
        // with it are expected to carry 42. If skipped results moved it too, the waits in
        // RunProcess would look for an update that was not sent.
        if (o.rec->updateFlags) ++r.updateCounter;
        o.tail->counter = r.updateCounter;
    }
    o.rec->aeCounter = o.tail->counter;
    if (o.rec->bracketActive) BracketHistory(ch, *o.rec);
    else r.history.Update(*o.rec, r.updateCounter);
    // A slave's history gets the exposure computed for it, filed under the master's counter.
    // Brackets are left out, and so are entries without exposure or with a channel that has no
    // record here.
    for (uint32_t i = 0; i < o.rec->slaveCount && i < aefilter::kSlaves && !o.rec->bracketActive; ++i) {
        const aefilter::sAESlaveEntry& e = o.rec->slaves[i];
        if (e.channel >= kChannels || !mRecs[e.channel] || !e.exposure) continue;
        ::sAEMetaData s{};
        s.updateFlags = o.rec->updateFlags;
        s.exposure = e.exposure;
        s.analogGain = e.analogGain;
        s.digitalGain = s.ispGain = e.digitalGain;
        s.frameLength = e.frameLength;
        s.sifrExposure = e.sifrExposure;
        s.sifrReadoutOffset = e.readoutOffset;
        s.splitPD = e.splitPD;
        mRecs[e.channel]->history.Update(s, r.updateCounter);
    }
    // The release follows whether or not the post succeeded, so a dropped result does not cost the
    // pool a buffer.
    Post(ch, o.buf);
    o.buf->Release(false, false);
}

// A run clears the count of frames skipped in a row; past 100 every
// further skip is an error, with what held the channel back.
void CAECorvane::CountSkip(uint64_t ch, bool run, const sMetaData& meta, bool forceSkip, uint8_t captureType) {
    aefilter::sCAERec& r = *mRecs[ch];
    if (run) {
        r.skipped = 0;
        return;
    }
    // The count is of skips in a row: the 100th is still silent, and from the 101st on each one is
    // reported until a frame runs.
    if (++r.skipped <= kSkipsBeforeError) return;
    RUZ_ERR(kSource, "%s: too many frames (%u) skipped for ch %zu!\n", Name(), static_cast<unsigned>(r.skipped),
            static_cast<size_t>(ch));
    CLogger::Print("AE ch %zu m %d sbFirst %d Wait %d %d FSM %d cntrs %d %d\n", static_cast<size_t>(ch), r.prevMaster,
                   r.firstFrame, r.fsm.waitFlag, r.fsm.restoreWait, static_cast<int>(MachineState(ch)),
                   static_cast<int>(r.incoming), static_cast<int>(r.updateCounter));
    constexpr uint32_t kTag = 0xFFFFFF;
    CLogger::Print("forceSkip %d SyncTags %d %d fcnt %d procFreq %d StillCapTp %d\n", forceSkip ? 1 : 0,
                   static_cast<int>(mSyncTag & kTag), static_cast<int>(meta.syncTag & kTag),
                   static_cast<int>(meta.frameNumber), static_cast<int>(mProcessFreq), static_cast<int>(captureType));
}

// A frame that never completed: the channel's sensor timing as the
// controller gave it and its newest history entries, which the dump uses
// up (at most 20). A channel of no sync group dumps alone.
void CAECorvane::FrameDoneTimeout(uint64_t ch) {
    aefilter::sCAERec& r = *mRecs[ch];
    RUZ_ERR(kSource, "%s: Received FDTO at ch %zu, syncGroup 0x%x\n", Name(), static_cast<size_t>(ch),
            static_cast<unsigned>(r.syncGroup));
    for (uint32_t k = 0; k < kChannels; ++k) {
        aefilter::sCAERec* o = mRecs[k];
        if (!o || (k != ch && (r.syncGroup == aefilter::kNoSyncGroup || o->syncGroup != r.syncGroup))) continue;
        // All zeros if the controller never set this context, which is why each division below
        // tests its divisor first.
        const aecore::sEITParams t = GivenEIT(k, mGiven[k].current);
        CLogger::Print("ch %u: ll %u fineInt %u clk %u linesMaxExp %u inteC %u fllC %u\n", static_cast<unsigned>(k),
                       t.lineLength, t.baseIntegration, t.pixelClock, t.maxFrameHeight, t.exposureLineGranularity,
                       static_cast<unsigned>(t.frameLengthGranularity));
        if (t.hdrReadoutMode)
            CLogger::Print("ch %u: SIFR minRD %u fixed_rdo %u rdoC %u\n", static_cast<unsigned>(k), t.minSifrOffset,
                           mChannels[k] ? mChannels[k]->core.fixedSifrRdOffset : 0u, t.sifrOffsetGranularity);
        if (t.splitReadoutAllowed)
            CLogger::Print("ch %u: SPD llspd %u citloss %u\n", static_cast<unsigned>(k), t.splitLineLength,
                           t.readoutOverhead);
        for (uint32_t i = 0; i < kDumpEntries; ++i) {
            // Take removes the entry it returns, so a second timeout soon after finds fewer
            // entries, or none.
            const aefilter::sAEHistoryEntry* e = o->history.Take();
            if (!e) break;
            // Turns an exposure in clocks back into lines: 4000800 less a fine integration of 800,
            // over 4000 clocks a line, is 1000. The difference is signed, so an exposure shorter
            // than the fine part does not wrap to a huge number.
            const long long lines =
                t.lineLength ? (static_cast<long long>(e->exposure) - t.baseIntegration) / t.lineLength : 0;
            CLogger::Print("FDTO ch %u: cntr %u bkt %u histCnt %u m exp %llu (%lld) v %u gA %u gO %u ev0 %u\n",
                           static_cast<unsigned>(k), e->counter, e->bracket, o->history.Count(),
                           static_cast<unsigned long long>(e->exposure), lines, e->frameLength, e->analogGain, e->gO,
                           e->ev0);
            const long long sifrLines =
                t.lineLength ? (static_cast<long long>(e->sifrExposure) - t.baseIntegration) / t.lineLength : 0;
            const uint32_t ll = e->spd ? t.splitLineLength : t.lineLength;
            // Frame length times the line length in use, over the clock: 3000 lines of 4000 clocks
            // at 400000000 Hz take 30 ms. Frames read out split use the split line length chosen
            // above.
            const double frameMs =
                t.pixelClock ? static_cast<double>(e->frameLength) * ll * 1000.0 / t.pixelClock : 0.0;
            CLogger::Print(
                "FDTO ch %u: sifr %u exp %llu (%lld) gA %u rdo %u hr %.2f spd %u vhdr %u "
                "frameTime %.3f ms\n",
                static_cast<unsigned>(k), e->sifr, static_cast<unsigned long long>(e->sifrExposure), sifrLines,
                e->sifrGains[0], e->readoutOffset, static_cast<double>(e->hdrRatio), e->spd, e->vhdr, frameMs);
        }
    }
}

// Sends a result to the capture side with a bounded wait, converted from microseconds into the
// build's time-out units. It does not give up the caller's buffer; Finish does that. Only a
// channel's first drop prints a message, and the running total appears in Info.
void CAECorvane::Post(uint64_t ch, CBuffer* out) {
    CBuffer* entries[1] = {out};
    ruzMsg msg;
    // A full pipe drops the result rather than stall the filter: the next
    // frame's result supersedes it.
    if (msg.SetBuffers(0, 1, entries, sizeof kCodeAE, &kCodeAE) &&
        Deliver(OutputIndexGet(ch, 0, kOutIC), &msg, static_cast<int>(kPostWaitUs / kRuzBuild.timeoutUnitUs)) == 0) {
        ++mPosted[ch];
    } else if (mDropped[ch]++ == 0) {
        CLogger::Print("%s: channel %u's AE result dropped: \"AE2IC\" full\n", Name(), static_cast<unsigned>(ch));
    }
}
