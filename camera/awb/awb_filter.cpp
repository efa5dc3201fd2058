/*
 * Runs white balance for several channels as a filter task behind a facade. A statistics message
 * goes to its channel's core, and the result is copied into one pool buffer that is delivered to
 * both outputs. Cores are created on first use, either by a channel start or by the first
 * statistics, and live until the task is destroyed. The facade owns the task and passes bindings,
 * starts, stops and resets on to it; a reset travels as a command carrying the channel and a full
 * flag.
 */
#include "camera/awb/awb_filter.h"

#include <initializer_list>
#include <new>

#include "camera/capture/frame_meta.h"
#include "camera/stats/stats_message.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

constexpr uint64_t kCodeAWB = 1;
// The image flow's white-balance buffers ("AWBMETADATA1") are 1024 bytes.
static_assert(sizeof(sAWBMetaData) <= 1024);

void ReleaseAll(unsigned long count, CBuffer** b) {
    for (unsigned long i = 0; i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

}  // namespace

CAWBFilterTask::CAWBFilterTask(const char* name, CObject* parent, int priority)
    : CMultiFilter(name, parent, priority, kChannels, 1, kInputs, kChannels, 1, kOutputs, 1) {
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
    Start();
}

CAWBFilterTask::~CAWBFilterTask() {
    // The task is stopped and torn down before the cores are destroyed, because its processors use
    // them through mChannels.
    Stop();
    TearDown();
    for (CAWBChannel*& c : mChannels) {
        if (!c) continue;
        // The core was built by placement new in a block from _ruzMalloc, so it needs an explicit
        // destructor call and _ruzFree; `delete` would use the wrong allocator.
        c->~CAWBChannel();
        _ruzFree(c);
        c = nullptr;
    }
}

// Returns the existing core or builds one. Null means a channel out of range or no memory; in the
// latter case the slot stays empty, so the next call tries again.
CAWBChannel* CAWBFilterTask::Make(uint64_t ch) {
    if (ch >= kChannels) return nullptr;
    if (mChannels[ch]) return mChannels[ch];
    void* block = _ruzMalloc(sizeof(CAWBChannel));
    if (!block) {
        CLogger::Print("%s: no room for channel %u's white-balance core\n", Name(), static_cast<unsigned>(ch));
        return nullptr;
    }
    char name[64];
    return mChannels[ch] = new (block) CAWBChannel(NameAppend(name, "Dev", static_cast<int>(ch)), this);
}

void CAWBFilterTask::ChannelStarted(unsigned long ch) {
    if (CAWBChannel* c = Make(ch)) c->StreamStart();
}

int CAWBFilterTask::ResetChannel(uint64_t ch, bool full) {
    // Two 64-bit words, channel then flag, which CmdProcessor copies back in the same layout. Both
    // sides must change together.
    const uint64_t arg[2] = {ch, full};
    return Command(kCmdReset, arg, sizeof arg, -1);
}

int CAWBFilterTask::CmdProcessor(unsigned long cmd, unsigned long length, unsigned long, void* payload) {
    uint64_t arg[2];
    if (static_cast<int32_t>(cmd) != kCmdReset || length < sizeof arg || !payload) return -1;
    __builtin_memcpy(arg, payload, sizeof arg);
    CAWBChannel* c = Channel(arg[0]);
    // A channel without a core has nothing to reset, so this counts as success; -1 is kept for a
    // foreign command or a short payload.
    if (!c) return 0;
    if (arg[1]) {
        c->core.InitialReset(true);
        // A full reset is followed by the colour setup, as in the channel's constructor; a minimal
        // one does not repeat it.
        c->Configure();
    } else {
        c->core.MinimalReset();
    }
    return 0;
}

void CAWBFilterTask::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long, void*) {
    if (!b) return;
    const unsigned long ch = InputChannelGet(input);
    // Messages on other inputs create no core and fall through to the release at the end.
    CAWBChannel* c = input % kInputs == kInStats ? Make(ch) : nullptr;
    uint32_t bytes = 0;
    const uint8_t* stats = festat::StatsOfMessage(b, count, &bytes);
    // The second buffer must hold the frame's metadata, and its size is checked before it is read
    // as such.
    if (c && stats && count >= 2 && b[1] && b[1]->BlockCount() && b[1]->BlockSize(0) >= sizeof(sMetaData)) {
        sAWBMetaData r;
        if (c->Frame(stats, bytes, static_cast<const sMetaData*>(b[1]->BlockAddress(0)), &r)) Post(ch, r);
    }
    // Reached whether the frame was processed, refused or ignored, so the message's references are
    // given back in each case.
    ReleaseAll(count, b);
}

// One buffer for both consumers: each message carries its own reference
// (the pipe takes it), the filter gives back its own.
void CAWBFilterTask::Post(uint64_t ch, const sAWBMetaData& r) {
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 0));
    // Without a pool or a buffer from it, this frame's result is dropped; the core has already
    // processed the frame.
    if (!pool) return;
    CBuffer* out = pool->Get(0);
    if (!out) return;
    if (!out->BlockCount() || out->BlockSize(0) < sizeof r) {
        CLogger::Print("%s: AWB result buffers smaller than a result\n", Name());
        out->Release(false, false);
        return;
    }
    __builtin_memcpy(out->BlockAddress(0), &r, sizeof r);
    out->PayloadSet(sizeof r);
    for (unsigned long o : {kOutIC, kOutAlgo}) {
        const unsigned long at = OutputIndexGet(ch, 0, o);
        // An output with no pipe bound is skipped, so either consumer may be absent.
        if (!OutputPipe(at)) continue;
        CBuffer* entries[1] = {out};
        ruzMsg msg;
        // mPosted counts deliveries, not frames: a result that reaches both outputs adds 2.
        if (msg.SetBuffers(0, 1, entries, sizeof kCodeAWB, &kCodeAWB) && Deliver(at, &msg, 0) == 0) ++mPosted[ch];
    }
    out->Release(false, false);
}

CAWBCorvane::CAWBCorvane(const char* name, CObject* parent, int priority, int)
    : CAWBBase(name, parent, 64), mTask(new CAWBFilterTask(name, nullptr, priority)) {}

// The task is not this object's child: its teardown waits for its own
// task, which must not find the object tree's lock taken.
CAWBCorvane::~CAWBCorvane() { delete mTask; }

// As in the forwarders below, the base class is told first and its result ignored; the caller gets
// the task's answer, or -1 without a task.
int CAWBCorvane::BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    CAWBBase::BindInput(ch, port, index, pipe);
    return mTask ? mTask->BindInput(ch, port, index, pipe) : -1;
}
int CAWBCorvane::BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    CAWBBase::BindOutput(ch, port, index, pipe);
    return mTask ? mTask->BindOutput(ch, port, index, pipe) : -1;
}
int CAWBCorvane::BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) {
    CAWBBase::BindBufferPool(ch, port, index, pool);
    return mTask ? mTask->BindBufferPool(ch, port, index, pool) : -1;
}
int CAWBCorvane::ChannelStart(unsigned long ch) {
    CAWBBase::ChannelStart(ch);
    return mTask ? mTask->ChannelStart(ch) : -1;
}
int CAWBCorvane::Reset(uint64_t ch, bool full) {
    CAWBBase::Reset(ch, full);
    return mTask ? mTask->ResetChannel(ch, full) : -1;
}
int CAWBCorvane::ChannelStop(unsigned long ch, int timeout) {
    CAWBBase::ChannelStop(ch, timeout);
    return mTask ? mTask->ChannelStop(ch, timeout) : -1;
}
