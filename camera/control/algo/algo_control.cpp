/*
 * Builds the filter with its pools, queues and one record per channel, takes it down again, and
 * handles channel start, stop and command entry in between. Requests travel as messages to the
 * filter's task and end in ChannelStarted, ChannelStopped or CmdProcessor, which move the
 * channel's state machine by events or reach back here through the hooks. A command's sender can
 * be held, and a matching acknowledge method lets it go later. Sync marks, still counts and the
 * clock level are shared by the channels, so work on one can affect the others. The getters and
 * Info look straight into the channel records.
 */
#include "camera/control/algo/algo_control.h"

#include <string.h>

#include <initializer_list>

#include "camera/control/algo/algo_bracketing.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/frame/stats/lux_controller.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

using namespace algoctl;

namespace {

constexpr unsigned long kLtmAuxBytes = 15600, kWarperBytes = 1728, kWarperCount = 20;
constexpr unsigned long kAlign64 = 64, kAlign8 = 8, kNoStride = 0;

struct sChannelPayload {
    uint64_t channel, first, count;
};

}  // namespace

CAlgoControl::CAlgoControl(const char* name, CObject* parent, int priority, uint32_t depth, uint32_t channels)
    : CMultiFilter(name, parent, priority, channels, kGroups, kInputsPerGroup, channels, 1, kOutputs, kPoolPorts),
      mChannels(channels < kMaxChannels ? channels : kMaxChannels),
      mDepth(depth) {
    // One pool feeds all the queues, sized for three entries per channel and depth step: 2
    // channels with a depth of 8 give 48. Entries therefore have to go back through FreeEntry
    // before the pool is deleted.
    mEntries = new CPool(static_cast<int>(mChannels * mDepth * 3), sizeof(sEntry), 1);
    mHooks = new sHooks(this);
    // No constructor runs on the records: the zero fill is what makes each pointer null and each
    // flag false until ChannelCreate sets it. A failed allocation leaves mCh null, and Ch() then
    // answers null for any channel.
    mCh = static_cast<sChannelData*>(_ruzCalloc(mChannels ? mChannels : 1, sizeof(sChannelData)));
    mHoldPreview = new CMsgQueue(mEntries, this, mChannels);
    mHoldStill = new CMsgQueue(mEntries, this, mChannels);
    for (uint32_t c = 0; mCh && c < mChannels; ++c) ChannelCreate(c);
    char n[kObjectNameBytes];
    const unsigned long ltmCount = 2ul * mChannels, headerCount = mDepth * mChannels;
    mLtmAux = new CBufferPoolStatic(NameAppend(n, "LTMAux"), this, ltmCount, 1, &kLtmAuxBytes, &kAlign64, &kNoStride);
    const unsigned long headerBytes = kStatHeaderBytes;
    mStatHeaders =
        new CBufferPoolStatic(NameAppend(n, "StatHeader"), this, headerCount, 1, &headerBytes, &kAlign8, &kNoStride);
    mWarper = new CBufferPoolStatic(NameAppend(n, "WarperM3Buf"), this, kWarperCount, 1, &kWarperBytes, &kAlign64,
                                    &kNoStride);
    // The task's one extra semaphore with its signal: the task's end gives
    // both back to their pools.
    if (CSignalPool::instance && CSignalPool::instance->Acquire() && !(mWake = ruzPooledSemaphoreTake()))
        CSignalPool::instance->Return();
    volatile unsigned long* const sems[1] = {mWake};
    Spawn(kStackWords, mWake ? 1 : 0, sems, static_cast<CPU_IDX>(kCpu));
    mHandshake = ruzPooledSemaphoreTake();
    mSyncPreview = new CList(mChannels * mDepth);
    mSyncStill = new CList(mChannels * mDepth);
    SetMultiPassDataDependency(mPassRequired);
    Setup();
}

// The record arrives zeroed and leaves with its machine, queues and defaults in place. mHooks has
// to exist already, because the machine's callbacks go through it.
void CAlgoControl::ChannelCreate(uint32_t i) {
    sChannelData& c = mCh[i];
    c.owner = this;
    c.m.hooks = mHooks;
    char n[kObjectNameBytes];
    ChannelMachineCreate(c.m, NameAppend(n, "FSMCh", static_cast<int>(i)));
    c.preview = new CMsgQueue(mEntries, this, mDepth);
    c.still = new CMsgQueue(mEntries, this, mDepth);
    c.sent = new CMsgQueue(mEntries, this, mDepth + 1);
    // The callback captures nothing, so it converts to a plain function pointer, and the filter
    // has to travel beside it as the last member.
    c.sentQueue = {c.sent,
                   mEntries,
                   mDepth,
                   0,
                   [](void* self, uint64_t ch, int32_t request) {
                       static_cast<CAlgoControl*>(self)->ReturnIspClientReq(ch, request);
                   },
                   this};
    c.lux = new CLuxAdaptiveController(NameAppend(n, "LUX_CTRL", static_cast<int>(i)), this);
    for (uint8_t*& h : c.statHeader) h = static_cast<uint8_t*>(_ruzCalloc(1, kStatHeaderBytes));
    ParamReset(c.m.d, i);
    for (sAlgoControlStatUnit& u : c.statUnit) StatUnitDefaults(u);
    BayerDefaults(c.bayer);
    FaceDetectionDefaults(c.faceDetection);
    HostMetaDefaults(c, i);
}

CBufferPool* CAlgoControl::WarperPool() const { return mWarper; }

// The task is stopped before its data goes. Channels and hold queues then give up their entries
// while mEntries and the buffer pools still exist, so those pools are deleted after them.
CAlgoControl::~CAlgoControl() {
    Stop();
    TearDown();
    for (uint32_t i = 0; mCh && i < mChannels; ++i) ChannelDestroy(mCh[i]);
    for (CMsgQueue* q : {mHoldPreview, mHoldStill}) {
        while (sEntry* e = q->Get(nullptr)) FreeEntry(e);
        delete q;
    }
    delete mSyncPreview;
    delete mSyncStill;
    _ruzFree(mCh);
    delete mHooks;
    delete mLtmAux;
    delete mStatHeaders;
    delete mWarper;
    delete mEntries;
    ruzPooledSemaphoreGive(mHandshake);
}

void CAlgoControl::ChannelDestroy(sChannelData& c) {
    ChannelMachineDelete(c.m);
    // current can point at the same entry as heldStill or heldPreview. It is cleared here so that
    // the loop below does not free that entry twice.
    if (c.current == c.heldStill || c.current == c.heldPreview) c.current = nullptr;
    for (sEntry** e : {&c.current, &c.heldStill, &c.heldPreview}) FreeEntry(*e);
    for (CMsgQueue* q : {c.preview, c.still, c.sent}) {
        while (sEntry* e = q ? q->Get(nullptr) : nullptr) FreeEntry(e);
        delete q;
    }
    for (CBuffer** b : {&c.dpc, &c.kept9, &c.ltm, &c.ltmPrev, &c.ltmMp, &c.toneCurve}) Drop(*b);
    delete c.lux;
    for (uint8_t*& h : c.statHeader) _ruzFree(h), h = nullptr;
    GeneralRelease(c.general);
}

// The range check that the per-channel methods lean on: an index past the last channel, or the all
// ones left by a short payload, gives null, and the caller has to test for it.
CAlgoControl::sChannelData* CAlgoControl::Ch(uint64_t channel) const {
    return mCh && channel < mChannels ? &mCh[channel] : nullptr;
}

unsigned long CAlgoControl::InputIndexGet(unsigned long channel, unsigned long group, unsigned long input) const {
    return InputIndex(static_cast<uint32_t>(channel), static_cast<uint32_t>(group), static_cast<uint32_t>(input),
                      mChannels);
}
unsigned long CAlgoControl::InputChannelGet(unsigned long index) const {
    return InputChannel(static_cast<uint32_t>(index), mChannels);
}
unsigned long CAlgoControl::InputPortGet(unsigned long index) const {
    return InputGroup(static_cast<uint32_t>(index), mChannels);
}

int CAlgoControl::ChannelCommand(int32_t type, unsigned long channel, int timeout) {
    const sChannelInputs in = ChannelStartInputs(static_cast<uint32_t>(channel), mChannels, kGroups);
    const sChannelPayload p = {channel, in.lastGroupFirst, kInputsPerGroup};
    // For a start the inputs are marked before the command is sent; for a stop ChannelStopped
    // clears the marks at its end, once the channel has been reset. The payload names only the
    // inputs of the last group, while the marks cover the whole range from ChannelStartInputs.
    if (type == eCIOCmdChannelStart && in.count) MarkChannels(in.first, in.count, true);
    return Command(type, &p, sizeof p, timeout);
}

int CAlgoControl::ChannelStart(unsigned long channel) {
    if (channel >= mChannels) return -1;
    return ChannelCommand(eCIOCmdChannelStart, channel, -1);
}

int CAlgoControl::ChannelStop(unsigned long channel, int timeout) {
    if (channel >= mChannels) return -1;
    const int result = ChannelCommand(eCIOCmdChannelStop, channel, timeout);
    // Any non-zero result is reported as a timeout and followed by a dump of the filter's state.
    // Nothing is undone: the channel counts as started until ChannelStopped runs.
    if (result != 0) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CAlgoControl", __LINE__, "%s [ch %zu]: ChannelStop timed out!", Name(),
                           static_cast<size_t>(channel));
        Info(&CLogger::Log);
    }
    return result;
}

bool CAlgoControl::IsChannelStarted(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c && c->started;
}

void CAlgoControl::ChannelStarted(unsigned long channel) {
    sChannelData* c = Ch(channel);
    if (!c) return;
    c->sentVideo = c->sentStill = 0;
    algoctl::Post(c->m, kEvStart);
    c->started = true;
}

void CAlgoControl::ChannelStopped(unsigned long channel) {
    sChannelData* c = Ch(channel);
    if (!c) return;
    sAlgoControlChDescr& d = c->m.d;
    // Outputs and pending changes are switched off before kEvStop is posted, so whatever the
    // machine does on that event already finds them off. The check for a channel waiting on a
    // resource also has to precede the event, which may change the state.
    for (bool& on : d.outEnable) on = false;
    d.bothOn = d.clrEnable = d.clrPending = false;
    d.outPending[0] = d.outPending[1] = false;
    if (State(c->m) == kChWaitResource)
        CLogger::Print("ch %zu Unexpected stop invoked while waiting for resource\n", static_cast<size_t>(channel));
    algoctl::Post(c->m, kEvStop);
    StreamStopParamReset(channel);
    GoAcknowledge();
    if (mColorHistHeld.on && mColorHistHeld.channel == channel) ColorHistDrop();
    // Its frames in flight will not all come back: the wait's sender goes.
    if (static_cast<int64_t>(channel) == mOutputWaitChannel) OutputWaitAcknowledge();
    c->started = false;
    const sChannelInputs in = ChannelStartInputs(static_cast<uint32_t>(channel), mChannels, kGroups);
    if (in.count) MarkChannels(in.first, in.count, false);
}

// Takes the stream's settings back to a neutral start, beyond what StreamStopReset does for the
// descriptor. The host's c->properties are not among them, so they hold for the next stream.
void CAlgoControl::StreamStopParamReset(uint64_t channel) {
    constexpr uint16_t kStopWidth = 640, kStopHeight = 480;
    constexpr uint8_t kNeutral = 128;
    sChannelData* c = Ch(channel);
    if (!c) return;
    StreamStopReset(c->m.d);
    sBackEndOutputState& b = c->backEnd;
    for (sBesOutputSettings& o : b.out) o.width = kStopWidth, o.height = kStopHeight;
    b.virtualCrop = {};
    b.virtualCropEnable = false;
    b.tileGdc[0] = false;
    b.auxCascade = kCascadeWithTileGdc;
    c->yuvReplay = c->yuvReplayChanged = false;
    sBayerSettings& y = c->bayer;
    y.fsclSizeSet = false;
    y.dualRscl[0] = y.dualRscl[1] = false;
    for (uint32_t u = 0; u < sBayerSettings::kUseCases; ++u) {
        y.mbnr[u] = {};
        // The record is cleared first and the pairs filled in after; the other way round the clear
        // would wipe the 128s back to 0.
        memset(y.mbnr[u].pair, kNeutral, sizeof y.mbnr[u].pair);
        y.rnfStrength[u] = kNeutral;
    }
    algoctl::BracketingNeutral(c->general.bracketing);
    c->fodPending = false;
    c->lastStillTag = 0, c->stillTagSent = false, c->lastPreviewTag = 0;
    // These marks are the filter's, not the channel's, so stopping one channel restarts the sync
    // bookkeeping for all of them.
    mLastSynced[0] = mLastSynced[1] = kNoSyncChannel;
    mStillDone = 0;
    mPrimaryPreviewFrames = 0;
    ResetDMAEnableState(channel, 0);
    ResetDMAEnableState(channel, 1);
    // The order lists are shared, so the first synchronised channel to stop flushes both, preview
    // and still, and turns ordered delivery off on every channel. Channels stopped after it find
    // the flag false and skip this. The flag has to be set again, as a kPde write does, before
    // delivery is ordered again.
    if (c->syncDelivery) {
        for (bool still : {false, true}) {
            algoctl::sSyncOrder o = SyncOrder(still);
            algoctl::SyncTagsFlush(o);
        }
        for (uint32_t i = 0; i < mChannels; ++i) mCh[i].syncDelivery = false;
    }
}

int CAlgoControl::ResetDMAEnableState(uint64_t channel, uint32_t flow) {
    constexpr uint32_t kFlows = 3;
    if (flow < kFlows) return 0;
    CLogger::Print("ALGO ERR: ch %llu: no DMA enables of flow %u\n", static_cast<unsigned long long>(channel), flow);
    return -1;
}

// Leaves the clock and mClockLevel as they are when there is no configurator, the boot argument is
// non-zero, a unit test is running or clock control is off. Otherwise the stills in flight and the
// primary preview count decide between a request for the nominal level and the default.
void CAlgoControl::ISPPowerControl() {
    constexpr uint32_t kNoClockControlArg = 5;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!sc || CSystemConfigurator::BootArgGet(kNoClockControlArg) != 0 || sc->IsUnitTestMode() ||
        !sc->ZuraControlEnabled())
        return;
    const bool nominal = NominalClockWanted(mStillsInFlight, mPrimaryPreviewFrames);
    mClockLevel = nominal ? eISPClockVnom : eISPClockVmin;
    if (nominal) sc->ZuraFrequencyRequest(eISPClockVnom);
    else sc->ZuraFrequencyRequestDefault();
}

void CAlgoControl::sHooks::ChannelInit(algoctl::sChannel& ch) {
    sChannelData& c = Of(ch);
    c.syncDelivery = false;
    self->ChannelInit(ch.d.channel);
}

// The channel's flows and engine client: three pointers after the head.
void CAlgoControl::sHooks::DownstreamInit(algoctl::sChannel& ch, size_t length, const uint8_t* payload) {
    // Counterpart of the DownstreamInit facade below: three 64-bit words, copied out with memcpy
    // because the payload need not be aligned. The record keeps plain pointers and ChannelDestroy
    // does not delete them, so their owner has to keep the objects alive while the channel uses
    // them.
    uint64_t p[3];
    if (length < sizeof p) {
        CLogger::Print("ALGO ERR: downstream init of ch %llu: %zu bytes\n",
                       static_cast<unsigned long long>(ch.d.channel), length);
        return;
    }
    memcpy(p, payload, sizeof p);
    sChannelData& c = Of(ch);
    c.video = reinterpret_cast<CFlowBase*>(static_cast<uintptr_t>(p[0]));
    c.stillFlow = reinterpret_cast<CFlowBase*>(static_cast<uintptr_t>(p[1]));
    c.client = reinterpret_cast<void*>(static_cast<uintptr_t>(p[2]));
    // The drivers exist from here on, so the statistics configuration a
    // stream controller sends before the stream starts reaches them.
    self->CreateHWDriver(ch.d.channel);
    CispTracePoint(ktrace::kHWDriverCreated);
    self->ProcessingPipeInit(ch.d.channel);
}

int CAlgoControl::CmdProcessor(unsigned long cmd, unsigned long length, unsigned long, void* payload) {
    // A colour histogram hold does not outlast the next command: whatever arrives, a capture still
    // waiting is dropped before any handler runs.
    ColorHistDrop();
    if (CmdOwn(static_cast<uint32_t>(cmd), length, static_cast<uint8_t*>(payload))) return 0;
    // An opcode outside the table is reported only to a filter asking for errors.
    if ((cmd > kOpLast || cmd == kOpUnassigned) && DbgLevel() < kDbgLevelError) return 0;
    // The machines sit inside the larger channel records, so the dispatcher gets the first machine
    // and sizeof(sChannelData) as the step: machine i lies i times that many bytes further on.
    // With no records it gets null and a count of 0.
    return CommandDispatch(mCh ? &mCh[0].m : nullptr, mCh ? mChannels : 0, *mHooks, static_cast<uint32_t>(cmd), length,
                           static_cast<const uint8_t*>(payload), sizeof(sChannelData));
}

// The held go's sender, released once the reprocessed still is out or the
// channel stops.
void CAlgoControl::GoAcknowledge() {
    if (!mGoDeferred) return;
    mGoDeferred = false;
    CmdAcknowledge();
}

// There is one hold slot. ColorHistRelease answers the sender, while ColorHistDrop withdraws the
// capture request from the unit and sends no acknowledgement.
void CAlgoControl::ColorHistHold(uint64_t channel, uint8_t unit) {
    mColorHistHeld = {true, channel, unit};
    CmdDeferringRequest();
}

void CAlgoControl::ColorHistRelease() {
    if (!mColorHistHeld.on) return;
    mColorHistHeld = {};
    CmdAcknowledge();
}

void CAlgoControl::ColorHistDrop() {
    if (!mColorHistHeld.on) return;
    if (sAlgoControlStatUnit* u = StatUnitState(mColorHistHeld.channel, mColorHistHeld.unit)) u->colorHistCapture = 0;
    CLogger::Print("ALGO WRN: ch %llu unit %u: colour histogram capture dropped before a frame held it\n",
                   static_cast<unsigned long long>(mColorHistHeld.channel), mColorHistHeld.unit);
    mColorHistHeld = {};
}

void CAlgoControl::OutputWaitAcknowledge() {
    // -1 means no wait, which is why the channel is kept as a signed number.
    if (mOutputWaitChannel < 0) return;
    mOutputWaitChannel = -1;
    mOutputWaitFrames = 0;
    CmdAcknowledge();
}

// Only addresses are sent, widened to 64 bits to match what the hook reads: 3 words of 8 bytes
// make the 24 after the head.
int CAlgoControl::DownstreamInit(uint64_t channel, CFlowBase* video, CFlowBase* still, void* engineClient) {
    uint8_t p[kChannelHead + 24] = {};
    const uint64_t words[3] = {reinterpret_cast<uintptr_t>(video), reinterpret_cast<uintptr_t>(still),
                               reinterpret_cast<uintptr_t>(engineClient)};
    memcpy(p, &channel, 8);
    memcpy(p + kChannelHead, words, sizeof words);
    return Request(kOpDownstreamInit, p, sizeof p);
}

// The sender may be held until GoAcknowledge, but the wait in Request is limited, so a call can
// also return because the time ran out.
int CAlgoControl::ReProcessingGo(uint64_t channel) {
    uint8_t p[kChannelHead] = {};
    memcpy(p, &channel, 8);
    return Request(kOpReProcessingGo, p, sizeof p);
}

CPipe* CAlgoControl::Output(uint64_t channel, uint32_t output) const {
    return channel < mChannels ? OutputPipe(OutputIndexGet(channel, 0, output)) : nullptr;
}

// Takes the pointer by reference and nulls it, so a second call on the same one does nothing and
// the buffer loses just one reference.
void CAlgoControl::Drop(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

void CAlgoControl::ReleaseAll(unsigned long count, CBuffer** buffers) {
    for (unsigned long i = 0; buffers && i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

void CAlgoControl::FreeEntry(sEntry*& e) {
    if (e) BuffRefFree(*mEntries, e);
    e = nullptr;
}

int CAlgoControl::ChannelState(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? State(c->m) : -1;
}

const sAlgoControlChDescr* CAlgoControl::Descriptor(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? &c->m.d : nullptr;
}

sAlgoControlChDescr* CAlgoControl::Desc(uint64_t channel) {
    sChannelData* c = Ch(channel);
    return c ? &c->m.d : nullptr;
}

void* CAlgoControl::EngineClient(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? c->client : nullptr;
}

CFlowBase* CAlgoControl::VideoFlow(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? c->video : nullptr;
}

CFlowBase* CAlgoControl::StillFlow(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? c->stillFlow : nullptr;
}

CAlgoControl::sQueueSizes CAlgoControl::QueueSizes(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    if (!c) return {};
    return {static_cast<uint32_t>(c->preview->Count()), static_cast<uint32_t>(c->still->Count()),
            static_cast<uint32_t>(c->sent->Count())};
}

CAlgoControl::sCounts CAlgoControl::Counts(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    if (!c) return {};
    // Filled by position, so the order here has to follow the fields of sCounts.
    return {c->framesIn,  c->refused,   c->statsIn,        c->unmatched,
            c->sentVideo, c->sentStill, c->sentQueue.lost, c->errors};
}

uint64_t CAlgoControl::MetaDataRequired(uint64_t channel, uint32_t useCase) const {
    const sChannelData* c = Ch(channel);
    return c && useCase < 2 ? c->metaRequired[useCase] : 0;
}

bool CAlgoControl::YuvReplay(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c && c->yuvReplay;
}

bool CAlgoControl::StatUnitEnabled(uint64_t channel, uint32_t unit) const {
    const sChannelData* c = Ch(channel);
    return c && unit < kStatUnits && c->statEnabled[unit];
}

// The buffer belongs to the channel record and is freed in ChannelDestroy, so callers must not
// free it or keep it past the filter's life.
uint8_t* CAlgoControl::StatHeader(uint64_t channel, uint32_t unit) const {
    const sChannelData* c = Ch(channel);
    return c && unit < kStatUnits ? c->statHeader[unit] : nullptr;
}

const sAlgoControlStatUnit* CAlgoControl::StatUnit(uint64_t channel, uint32_t unit) const {
    const sChannelData* c = Ch(channel);
    return c && unit < kStatUnits ? &c->statUnit[unit] : nullptr;
}

sAlgoControlStatUnit* CAlgoControl::StatUnitState(uint64_t channel, uint32_t unit) {
    sChannelData* c = Ch(channel);
    return c && unit < kStatUnits ? &c->statUnit[unit] : nullptr;
}

int CAlgoControl::EntriesHeld() const { return mEntries ? mEntries->Balance() : 0; }

// Pauses 2 ms after the base part and once for each channel, so a dump of four channels takes at
// least 10 ms. Without an outputter only the base part is printed.
void CAlgoControl::Info() const {
    constexpr uint32_t kPauseUs = 2000;
    CMultiFilter::Info();
    ZIV_scheduler_pause(kPauseUs);
    RuzOutputter out = Out();
    if (!out) return;
    out("Vnom=%d, stillInQ=%d,outGoingQ=%d,%d\n", mClockLevel == eISPClockVnom ? 1 : 0,
        static_cast<int>(mStillsInFlight), static_cast<int>(mHoldPreview->Count()),
        static_cast<int>(mHoldStill->Count()));
    for (uint32_t i = 0; i < mChannels; ++i) {
        const sChannelData& c = mCh[i];
        out("\n");
        out("  CH %d\n", static_cast<int>(i));
        if (c.m.fsm && CFSM::instance) CFSM::instance->Log(c.m.fsm, out);
        ZIV_scheduler_pause(kPauseUs);
        // Some labels differ from the fields: stillReq is the count of stills sent, frameDropped
        // the frames refused and orderSync the syncDelivery flag.
        out("  bufRecvd=%ld, stillReq=%d, frameDropped=%d, orderSync=%d\n", static_cast<long>(c.framesIn),
            static_cast<int>(c.sentStill), static_cast<int>(c.refused), c.syncDelivery ? 1 : 0);
        out("  QueueSize:IN=%d,STILL=%d,SENT=%d\n", static_cast<int>(c.preview->Count()),
            static_cast<int>(c.still->Count()), static_cast<int>(c.sent->Count()));
        out("  SBS=%d,fscl=%d,stats0En=%d,stats1En=%d,camProcMode=%d\n", c.bayer.sbsEnable ? 1 : 0,
            c.bayer.fsclSizeSet ? 1 : 0, c.statEnabled[0] ? 1 : 0, c.statEnabled[1] ? 1 : 0,
            static_cast<int>(c.general.camMode));
        algoctl::PassStepInfoPrint(out, c.m.d);
        ChannelBlocksInfo(out, c);
        out("\n");
    }
}

// The channel's block settings as its commands left them.
void CAlgoControl::ChannelBlocksInfo(RuzOutputter out, const sChannelData& c) {
    constexpr uint32_t kManualLtmGtc = 4, kPreview = 0, kStill = 1;
    const sBayerSettings& b = c.bayer;
    const sNoiseColour& n = c.noiseColour;
    const sBackEndOutputState& be = c.backEnd;
    const sGeneral& g = c.general;
    const algoctl::sAlgoControlChDescr& d = c.m.d;
    // The arguments go through a variadic print, where nothing converts them to match the format;
    // both helpers turn them into the int that %d expects.
    auto on = [](bool v) { return v ? 1 : 0; };
    auto i = [](uint32_t v) { return static_cast<int>(v); };
    out("  DPCEn=%d,MBNR HW En=%d,%d DualRscl=%d, CAREn=%d\n", on(b.dpcEnable), on(b.mbnrActive[kPreview]),
        on(b.mbnrActive[kStill]), on(b.dualRscl[0]), on(b.carEnable));
    out("  Noi: MSTFEn=%d,%d\n", on(n.mstfActive[0]), on(n.mstfActive[1]));
    out(" ClrProc: format=%d, bCmp=%d, bUseLtmRgbGTC=%d, YCCEn=%d\n", i(n.clrFormat), on(n.clrFormatFlag),
        on(g.manualMode[kManualLtmGtc] != 0), on(d.clrEnable));
    // Bit v stands for vision output v, so outputs 0 and 2 on give 0x5. visEff beside it is the
    // word the host wrote, not derived from these enables.
    uint32_t visionOn = 0;
    for (uint32_t v = 0; v < sGeneral::kVisionOutputs; ++v) visionOn |= (g.vision[v].enable ? 1u : 0u) << v;
    out("  BES[0]:outW=%d,outH=%d,outFormat=%d,En=%d,visOn=%#x,visEff=%#x\n", i(be.out[0].width), i(be.out[0].height),
        i(be.out[0].format), on(d.outEnable[0]), visionOn, c.properties.visionFlags);
    out("  BES[1]:outW=%d,outH=%d,outFormat=%d,En=%d,AuxPYR=%d,%d,tileGDC=%d,%d,%d,%d,bVIOReplay=%d\n",
        i(be.out[1].width), i(be.out[1].height), i(be.out[1].format), on(d.outEnable[1]), on(be.pyrA), on(be.pyrB),
        on(be.tileGdc[0]), on(be.tileGdc[1]), on(be.tileGdc[2]), on(be.tileGdc[3]), on(c.yuvReplay));
    out("  GDCStrength=%.2f, %.2f\n", static_cast<double>(be.gdcStrength[0]), static_cast<double>(be.gdcStrength[1]));
    out("  BES[2]:outW=%d,outH=%d,outFormat=%d,En=%d\n", i(be.out[2].width), i(be.out[2].height), i(be.out[2].format),
        on(d.outEnable[2]));
    out("  dpmEn=%d,pdeEnPreview=%d,pdeEnStill=%d,GDR=%d,FD=%d, Key=%d,rawResize=%d\n", on(c.properties.dpmRequest),
        on(g.pdeEnable), on(g.pdeSecond), on(g.gdrEnable), i(c.faceDetection.enable), on(g.keyPointEnable),
        on(c.properties.visionRawResize));
    if (c.properties.vision)
        out("  OutVisPipe0:w=%d,h=%d, OutVisSDet:w=%d,h=%d, DPM:w=%d,h=%d\n", i(g.vision[0].width),
            i(g.vision[0].height), i(g.vision[1].width), i(g.vision[1].height), i(g.vision[2].width),
            i(g.vision[2].height));
    const char* kUse[2] = {"preview", "still"};
    // u picks the label and the settings alike, so preview has to stay 0 and still 1.
    for (uint32_t u : {kPreview, kStill})
        out("  MBNR(%s):mbnrMode=%d, chEn=%d, lumaStrength[0]=%d, rnfStrength=%d\n", kUse[u], i(b.mbnr[u].mode),
            i(b.mbnr[u].enable), i(b.mbnr[u].pair[0][0]), i(b.rnfStrength[u]));
}
