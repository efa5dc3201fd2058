/*
 * Runs one exposure core per channel on a single task and sends each frame's result to the output
 * pipe. A statistics message passes from BufferProcessor to the channel's Frame and then to Post,
 * which copies the result into a pool buffer and delivers it. Set-up and reset calls are packed as
 * commands that the task carries out in CmdProcessor while the caller waits. Accepted boundaries
 * and custom tables are also remembered in mGiven, from which a full reset sets the core up again.
 * CAECorvane is the outer object, which forwards the flow's calls to the task.
 */
#include "camera/ae/ae_filter.h"

#include <new>

#include "camera/capture/exposure_update.h"
#include "camera/capture/frame_meta.h"
#include "camera/stats/stats_message.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

constexpr uint64_t kCodeAE = 1;
// The image flow's AE result buffers ("AEFLASHDATA") are 8448 bytes.
static_assert(sizeof(::sAEMetaData) <= 8448);

// Null entries are skipped, so a message with gaps can be passed as it came.
void ReleaseAll(unsigned long count, CBuffer** b) {
    for (unsigned long i = 0; i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

}  // namespace

CAEFilterTask::CAEFilterTask(const char* name, CObject* parent, int priority)
    : CMultiFilter(name, parent, priority, kChannels, 1, kInputs, kChannels, 1, 1, 1) {
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
    Start();
}

CAEFilterTask::~CAEFilterTask() {
    // The task has to stop before the channels are freed, because its handlers reach the cores
    // through mChannels.
    Stop();
    TearDown();
    for (CAEChannel*& c : mChannels) {
        if (!c) continue;
        // Make builds the channel by placement new in a block of the ruz heap, so the destructor
        // is called by hand and the block goes back to that heap.
        c->~CAEChannel();
        _ruzFree(c);
        c = nullptr;
    }
}

// Returns the channel's core, building it on first use; later calls get the same one. Null means
// the channel number is out of range or the heap is full. In the latter case the slot stays null,
// so the next call tries again.
CAEChannel* CAEFilterTask::Make(uint64_t ch) {
    if (ch >= kChannels) return nullptr;
    if (mChannels[ch]) return mChannels[ch];
    void* block = _ruzMalloc(sizeof(CAEChannel));
    if (!block) {
        CLogger::Print("%s: no room for channel %u's exposure core\n", Name(), static_cast<unsigned>(ch));
        return nullptr;
    }
    char name[64];
    auto* c = new (block) CAEChannel(NameAppend(name, "Dev", static_cast<int>(ch)), this, static_cast<uint8_t>(ch));
    c->Setup(CAEChannel::SimulatedSensorMode(), CAEChannel::kHostTable, CAEChannel::kTableEntries);
    return mChannels[ch] = c;
}

void CAEFilterTask::ChannelStarted(unsigned long ch) {
    CAEChannel* c = Make(ch);
    if (!c) return;
    c->core.Reset();
    // Set after Reset, as in the per-stream reset command, so the pointer holds whatever Reset
    // does to the core's fields.
    c->core.sentExposure = &c->sent;
}

// The payload is two 64-bit words, the channel and then the flag as 0 or 1, which CmdProcessor
// reads back in that order. Unlike the set-up calls, this returns Command's own value and leaves
// mEitResult alone.
int CAEFilterTask::ResetChannel(uint64_t ch, bool full) {
    const uint64_t arg[2] = {ch, full};
    return Command(kCmdReset, arg, sizeof arg, -1);
}

namespace {
// An exposure-boundary command's payload: channel, context, then the record.
struct sEITArgs {
    uint64_t ch;
    // pad fills the 64-bit word that context begins. Set and update share this layout, so one
    // length check in SetupCommand serves both.
    uint32_t context, pad;
    aecore::sEITParams p;
};
}  // namespace

// The command waits until the task ran it: its outcome is then the task's.
int CAEFilterTask::EITBoundariesSet(uint64_t ch, uint32_t context, const aecore::sEITParams& p) {
    const sEITArgs a = {ch, context, 0, p};
    // Preset to failure; CmdProcessor stores the real outcome here before the wait ends.
    mEitResult = -1;
    return Command(kCmdEITSet, &a, sizeof a, -1) == 0 ? mEitResult.load() : -1;
}

int CAEFilterTask::EITBoundariesUpdate(uint64_t ch, uint32_t context) {
    // The record stays empty because the update branch reads only the channel and the context.
    const sEITArgs a = {ch, context, 0, {}};
    mEitResult = -1;
    return Command(kCmdEITUpdate, &a, sizeof a, -1) == 0 ? mEitResult.load() : -1;
}

namespace {
struct sTableArgs {
    uint64_t ch;
    uint32_t type, count;
    // Only the address travels, so the payload has the same size for any count.
    const aecore::sCAEExpGainEntry* entries;
    uint8_t selector;
};
}  // namespace

int CAEFilterTask::ExpGainTableSet(uint64_t ch, uint32_t type, uint16_t count, const aecore::sCAEExpGainEntry* entries,
                                   uint8_t selector) {
    const sTableArgs a = {ch, type, count, entries, selector};
    mEitResult = -1;
    return Command(kCmdTableSet, &a, sizeof a, -1) == 0 ? mEitResult.load() : -1;
}

namespace {
// The pointers are the caller's own storage, which the task writes directly. They must stay valid
// until the command is done, hence the wait without a timeout.
struct sTableQuery {
    uint64_t ch;
    uint32_t type;
    uint16_t* count;
    aecore::sCAEExpGainEntry* entries;
    uint8_t* kind;
};
}  // namespace

int CAEFilterTask::ExpGainTableGet(uint64_t ch, uint32_t type, uint16_t* count, aecore::sCAEExpGainEntry* entries,
                                   uint8_t* kind) {
    const sTableQuery q = {ch, type, count, entries, kind};
    mEitResult = -1;
    return Command(kCmdTableGet, &q, sizeof q, -1) == 0 ? mEitResult.load() : -1;
}

int CAEFilterTask::TableQuery(const uint8_t* payload, unsigned long length) {
    sTableQuery q;
    if (length < sizeof q) return -1;
    __builtin_memcpy(&q, payload, sizeof q);
    // A query may build the channel, so a table can be read before the channel has started.
    CAEChannel* c = q.ch < kChannels ? Make(q.ch) : nullptr;
    uint32_t n = 0;
    if (!c || !q.count || !q.kind || c->core.ExposureGainTableGet(q.type, &n, q.entries, q.kind) != 0) return -1;
    *q.count = static_cast<uint16_t>(n);
    return 0;
}

int CAEFilterTask::TableCommand(const uint8_t* payload, unsigned long length) {
    constexpr uint8_t kHostEntries = 1;
    sTableArgs t;
    if (length < sizeof t) return -1;
    __builtin_memcpy(&t, payload, sizeof t);
    CAEChannel* c = t.ch < kChannels ? Make(t.ch) : nullptr;
    if (!c) return -1;
    sGivenMode& g = mGiven[t.ch];
    // A custom request with another selector or no entries, say selector 0 with count 16, goes
    // back to the built-in table: the kept one is forgotten and the caller's entries are not read.
    // Other types skip this branch whatever their selector or count.
    if (t.type == aecore::kTypeCustomAE && (t.selector != kHostEntries || t.count == 0)) {
        g.tableCount = 0;
        return c->core.ExposureGainTableSet(static_cast<uint32_t>(t.ch), t.type, CAEChannel::kTableEntries,
                                            CAEChannel::kHostTable, kHostEntries);
    }
    const int r = c->core.ExposureGainTableSet(static_cast<uint32_t>(t.ch), t.type, t.count, t.entries, t.selector);
    // Kept only once the core has taken it, so a refused table leaves the earlier one in place for
    // the next full reset. Tables of other types are not remembered.
    if (r == 0 && t.type == aecore::kTypeCustomAE) {
        g.tableCount = t.count;
        __builtin_memcpy(g.table, t.entries, t.count * sizeof *t.entries);
    }
    return r;
}

// A full reset's set-up: the mode with the host's custom table where it
// gave one.
int CAEFilterTask::CustomTableSetup(uint64_t ch, const aecore::sEITParams& mode) {
    // Neither the index nor the channel pointer is checked here: the caller must have found the
    // channel built, as CmdProcessor does through Channel.
    const sGivenMode& g = mGiven[ch];
    CAEChannel* c = mChannels[ch];
    return g.tableCount ? c->Setup(mode, g.table, g.tableCount)
                        : c->Setup(mode, CAEChannel::kHostTable, CAEChannel::kTableEntries);
}

int CAEFilterTask::SetupCommand(int32_t cmd, const uint8_t* payload, unsigned long length) {
    // The table commands carry payloads of their own and must branch off before the bytes are read
    // as sEITArgs.
    if (cmd == kCmdTableSet) return TableCommand(payload, length);
    if (cmd == kCmdTableGet) return TableQuery(payload, length);
    sEITArgs a;
    if (length < sizeof a) return -1;
    __builtin_memcpy(&a, payload, sizeof a);
    // Both values index arrays below, and the context is also a shift count, so they are checked
    // before use.
    if (a.ch >= kChannels || a.context >= aecore::kConfigurations) return -1;
    CAEChannel* c = Make(a.ch);
    if (!c) return -1;
    sGivenMode& g = mGiven[a.ch];
    if (cmd == kCmdEITSet) {
        if (c->core.SetEITBoundaries(a.context, &a.p)) return -1;
        // Remembered only after the core accepted the record. Context 1, for example, adds 2 to
        // the given mask.
        g.context[a.context] = a.p;
        g.given |= 1u << a.context;
        return 0;
    }
    if (c->core.UpdateEITBoundaries(a.context)) return -1;
    // Moves only on success, so a full reset returns to the last context the core accepted.
    g.current = a.context;
    return 0;
}

int CAEFilterTask::CmdProcessor(unsigned long cmd, unsigned long length, unsigned long, void* payload) {
    if (!payload) return -1;
    const auto kind = static_cast<int32_t>(cmd);
    if (kind == kCmdEITSet || kind == kCmdEITUpdate || kind == kCmdTableSet || kind == kCmdTableGet)
        return mEitResult = SetupCommand(kind, static_cast<const uint8_t*>(payload), length);
    uint64_t arg[2];
    if (kind != kCmdReset || length < sizeof arg) return -1;
    __builtin_memcpy(arg, payload, sizeof arg);
    // Looks the channel up without building it: a channel that has no core has nothing to reset,
    // and that counts as success.
    CAEChannel* c = Channel(arg[0]);
    if (!c) return 0;
    if (!arg[1]) {
        c->core.Reset();
        c->core.sentExposure = &c->sent;
        return 0;
    }
    c->core.Initialize();
    // The controller's mode outlives a full reset; the simulated sensor's
    // stands in until it gives one.
    const sGivenMode& g = mGiven[arg[0]];
    // Bit 0 stands for context 0, whose record is the mode Setup starts from.
    if (!(g.given & 1)) return CustomTableSetup(arg[0], CAEChannel::SimulatedSensorMode());
    if (CustomTableSetup(arg[0], g.context[0])) return -1;
    // The remaining contexts follow once Setup has succeeded, and the current one is selected
    // last, after its record is in. With given 3 and current 1, Setup takes context 0, then
    // context 1 is set and made current. With current 0 no update call follows.
    for (uint32_t i = 1; i < aecore::kConfigurations; ++i)
        if (g.given & (1u << i)) c->core.SetEITBoundaries(i, &g.context[i]);
    return g.current && (g.given & (1u << g.current)) ? c->core.UpdateEITBoundaries(g.current) : 0;
}

void CAEFilterTask::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long, void*) {
    if (!b) return;
    const unsigned long ch = InputChannelGet(input);
    // Inputs are numbered in runs of kInputs per channel, so the remainder is the port: input 10
    // is port 0 and is processed, input 11 is port 1 and its buffers are only released.
    CAEChannel* c = input % kInputs == kInStats ? Make(ch) : nullptr;
    uint32_t bytes = 0;
    const uint8_t* stats = festat::StatsOfMessage(b, count, &bytes);
    // The second buffer is read as an sMetaData record, so its first block must be at least that
    // large.
    if (c && stats && count >= 2 && b[1] && b[1]->BlockCount() && b[1]->BlockSize(0) >= sizeof(sMetaData)) {
        ::sAEMetaData r;
        if (c->Frame(stats, bytes, static_cast<const sMetaData*>(b[1]->BlockAddress(0)), &r)) Post(ch, r);
    }
    // Comes last because Frame reads the metadata in place. It runs on every path past the null
    // check, so skipped messages give their buffers back too.
    ReleaseAll(count, b);
}

void CAEFilterTask::Post(uint64_t ch, const ::sAEMetaData& r) {
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 0));
    // With no pipe or no pool bound the result is discarded without counting as a drop; an empty
    // pool below ends the same way.
    if (!OutputPipe(OutputIndexGet(ch, 0, kOutIC)) || !pool) return;
    CBuffer* out = pool->Get(0);
    if (!out) return;
    if (!out->BlockCount() || out->BlockSize(0) < sizeof r) {
        CLogger::Print("%s: AE result buffers smaller than a result\n", Name());
        out->Release(false, false);
        return;
    }
    __builtin_memcpy(out->BlockAddress(0), &r, sizeof r);
    out->PayloadSet(sizeof r);
    CBuffer* entries[1] = {out};
    ruzMsg msg;
    // A full pipe drops the result rather than stall the filter: the next
    // frame's result supersedes it.
    if (msg.SetBuffers(0, 1, entries, sizeof kCodeAE, &kCodeAE) &&
        Deliver(OutputIndexGet(ch, 0, kOutIC), &msg, static_cast<int>(kPostWaitUs / kRuzBuild.timeoutUnitUs)) == 0) {
        // The wait in Deliver is given in the build's time units: with a unit of 1000
        // microseconds, 10000 becomes 10.
        ++mPosted[ch];
    } else if (mDropped[ch]++ == 0) {
        // Printed for the channel's first drop only, since the test sees the count before the
        // increment; later drops are just counted.
        CLogger::Print("%s: channel %u's AE result dropped: \"AE2IC\" full\n", Name(), static_cast<unsigned>(ch));
    }
    // Gives up the reference Get returned, whether the result was delivered or dropped.
    out->Release(false, false);
}

CAECorvane::CAECorvane(const char* name, CObject* parent, int priority, int)
    : CAEBase(name, parent, 96), mTask(new CAEFilterTask(name, nullptr, priority)) {}

// The task is not this object's child: its teardown waits for its own
// task, which must not find the object tree's lock taken.
CAECorvane::~CAECorvane() { delete mTask; }

// As in the other forwarding calls, the base notes the request first and its result is ignored;
// the caller gets the task's answer, or -1 without a task.
int CAECorvane::BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    CAEBase::BindInput(ch, port, index, pipe);
    return mTask ? mTask->BindInput(ch, port, index, pipe) : -1;
}
int CAECorvane::BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    CAEBase::BindOutput(ch, port, index, pipe);
    return mTask ? mTask->BindOutput(ch, port, index, pipe) : -1;
}
int CAECorvane::BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) {
    CAEBase::BindBufferPool(ch, port, index, pool);
    return mTask ? mTask->BindBufferPool(ch, port, index, pool) : -1;
}
int CAECorvane::ChannelStart(unsigned long ch) {
    CAEBase::ChannelStart(ch);
    return mTask ? mTask->ChannelStart(ch) : -1;
}
int CAECorvane::Reset(uint64_t ch, bool full) {
    CAEBase::Reset(ch, full);
    return mTask ? mTask->ResetChannel(ch, full) : -1;
}
int CAECorvane::EITBoundariesSet(uint64_t ch, uint32_t context, const aecore::sEITParams* p, bool wait) {
    CAEBase::EITBoundariesSet(ch, context, p, wait);
    // A null record is still noted by the base but gets -1 here, as the task takes it by
    // reference. The wait flag reaches the base only: the task's call waits either way.
    return mTask && p ? mTask->EITBoundariesSet(ch, context, *p) : -1;
}
int CAECorvane::EITBoundariesUpdate(uint64_t ch, uint32_t context, bool wait) {
    CAEBase::EITBoundariesUpdate(ch, context, wait);
    return mTask ? mTask->EITBoundariesUpdate(ch, context) : -1;
}
int CAECorvane::ExpGainTableSet(uint64_t ch, uint32_t type, uint16_t count, const aecore::sCAEExpGainEntry* entries,
                                uint8_t selector, bool wait) {
    CAEBase::ExpGainTableSet(ch, type, count, entries, selector, wait);
    return mTask ? mTask->ExpGainTableSet(ch, type, count, entries, selector) : -1;
}
int CAECorvane::ChannelStop(unsigned long ch, int timeout) {
    CAEBase::ChannelStop(ch, timeout);
    return mTask ? mTask->ChannelStop(ch, timeout) : -1;
}
int CAECorvane::ExpGainTableGet(uint64_t ch, uint32_t type, uint16_t* count, aecore::sCAEExpGainEntry* entries,
                                uint8_t* kind) {
    // A query changes no set-up, so the base is not told.
    return mTask ? mTask->ExpGainTableGet(ch, type, count, entries, kind) : -1;
}
