/*
 * Packs messages, carries them between tasks through a bounded pipe, and keeps a task's deferred
 * work in a private queue. A message is filled by a setter, copied into the pipe by Post and
 * copied out by Pend, which Drain and the destructor also go through. Buffer references travel
 * with it: reserved before the enqueue, claimed at the dequeue, released by whoever took the
 * message. Posters serialise on the pipe's mutex but the taking side does not lock it, so the
 * counters are updated atomically. CMsgQueue fills entries from a shared pool, and ProcessCmd runs
 * them and returns them to it.
 */
#include "framework/pipes/pipe.h"

#include <string.h>

#include "framework/buffers/buffer.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/abort.h"
#include "ziv/timer.h"

// ---- ruzMsg ----

bool ruzMsg::SetBuffers(uint32_t sequence, uint64_t count, CBuffer* const* buffers, size_t extraLength,
                        const void* extra) {
    // A refusal comes before the first write, so the message keeps its old contents. carried()
    // applies the same two limits when it reads the body back.
    if (extraLength > kRuzMsgMaxExtraBytes || count > (extraLength ? kRuzMsgExtraBuffers : kRuzMsgMaxBuffers))
        return false;
    sender = 0;
    memcpy(body, &count, sizeof count);
    // Only the pointers are copied; no reservation is taken until Post.
    for (uint64_t i = 0; i < count; ++i) Buffers()[i] = buffers[i];
    if (extraLength) memcpy(Extra(), extra, extraLength);
    // Without extra bytes the length is exactly kRuzMsgExtraOffset whatever the count, so a single
    // extra byte is enough for carried() to recognise the layout with the smaller buffer limit.
    const size_t length = extraLength ? kRuzMsgExtraOffset + extraLength : kRuzMsgExtraOffset;
    SetHeader(eRuzMsgBuffers, sequence, static_cast<uint32_t>(length));
    return true;
}

bool ruzMsg::SetCmd(uint32_t sequence, int32_t type, size_t length, const void* payload) {
    if (length > kRuzMsgCmdPayloadBytes) return false;
    sender = 0;
    memcpy(body, &type, sizeof type);
    // A zero length skips the copy, so the payload pointer may be null then.
    if (length) memcpy(CmdPayload(), payload, length);
    // The 4 is the type word in front of the payload: a 12-byte payload gives a length of 16.
    SetHeader(eRuzMsgCommand, sequence, static_cast<uint32_t>(4 + length));
    return true;
}

bool ruzMsg::SetData(uint32_t sequence, size_t length, const void* data) {
    if (length > kRuzMsgBodyBytes) return false;
    sender = 0;
    if (length) memcpy(body, data, length);
    SetHeader(eRuzMsgData, sequence, static_cast<uint32_t>(length));
    return true;
}

namespace {

// The buffers a message carries, or -1 for a message that is not one of
// the three kinds or claims more buffers than its body holds.
int64_t carried(const ruzMsg* msg) {
    switch (msg->Kind()) {
        case eRuzMsgData:
        case eRuzMsgCommand: return 0;
        case eRuzMsgBuffers: {
            const uint64_t n = msg->BufferCount();
            const bool extra = msg->Length() > kRuzMsgExtraOffset;
            // The count is compared while still unsigned, so a huge value gives -1 and cannot turn
            // into a loop bound.
            return n <= (extra ? kRuzMsgExtraBuffers : kRuzMsgMaxBuffers) ? static_cast<int64_t>(n) : -1;
        }
        default: return -1;
    }
}

uint64_t nowUs() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// Null slots are allowed in a message and are not counted: three slots with an empty middle one
// give 2.
uint64_t nonNull(ruzMsg* msg, int64_t n) {
    uint64_t k = 0;
    for (int64_t i = 0; i < n; ++i) k += msg->Buffers()[i] != nullptr;
    return k;
}

// A negative v wraps when made unsigned, so adding -1 takes one away. The new value is returned
// for raise() to compare.
uint64_t add(uint64_t* counter, int64_t v) {
    return __atomic_add_fetch(counter, static_cast<uint64_t>(v), __ATOMIC_RELAXED);
}

void raise(uint64_t* watermark, uint64_t v) {
    uint64_t w = __atomic_load_n(watermark, __ATOMIC_RELAXED);
    // A failed exchange reloads w, so the loop ends once another task has stored at least v: with
    // v = 7 and a rival's 8 it stops and leaves 8.
    while (v > w && !__atomic_compare_exchange_n(watermark, &w, v, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {}
}

}  // namespace

// ---- CPipe ----

CPipe::CPipe(const char* name, CObject* parent, int depth)
    : CObject(name, parent),
      mStorage(nullptr),
      mLock(nullptr),
      mQueue(nullptr),
      mDepth(depth > 0 ? depth : 1),
      mConsumer(nullptr),
      mSem(nullptr),
      mPosted(0),
      mExchanged(0),
      mInPipe(0),
      mWatermark(0),
      mBufPosted(0),
      mBufExchanged(0),
      mBufInPipe(0),
      mBufWatermark(0) {
    mStorage = static_cast<ruzMsg*>(_ruzCalloc(static_cast<size_t>(mDepth), sizeof(ruzMsg)));
    mLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    mQueue = CQueuePool::instance ? CQueuePool::instance->Acquire() : nullptr;
    // Stopping here lets the other methods use the storage, the mutex and the queue without
    // checking them.
    if (!mStorage || !mLock || !mQueue) ZIV_abort("CPipe %s: no storage, mutex or queue", name);
    ruzQueueInit(mQueue, sizeof(ruzMsg), static_cast<uint32_t>(mDepth), mStorage, 0);
}

// Messages still in the pipe give their buffers back: nobody else will.
CPipe::~CPipe() {
    // Has to come first: draining still dequeues from mQueue, whose slots lie in mStorage.
    Drain(nullptr, nullptr);
    CQueuePool::instance->Return(mQueue);
    CResourcePool::instance->Return(mLock);
    _ruzFree(mStorage);
}

void CPipe::AttachFilter(CObject* consumer) {
    CScopedLock lock(mLock);
    mConsumer = consumer;
    // Posters waiting for room look again: without a consumer they drop.
    if (!consumer) ZIV_semaphore_signal(&mQueue->space);
}

void CPipe::AttachSemaphore(volatile unsigned long* sem) {
    // The mutex keeps the queue's registration and mSem in step when two callers attach at once.
    CScopedLock lock(mLock);
    ruzQueueRegisterSema(mQueue, sem ? ruzSemaphore(sem) : nullptr, eRuzQueueNotEmpty);
    mSem = sem;
}

// The mutex keeps a message's reservations and its queueing together, but
// a poster waits for room outside it: a consumer unbinding itself (which
// takes the mutex) must not wait behind a poster that only it can unblock.
// A poster that finds the consumer gone drops its message as posted.
int CPipe::Post(const ruzMsg* msg, int timeout) {
    if (!msg) return -1;
    const int64_t n = carried(msg);
    if (n < 0) return -1;
    // The reservation, the enqueue and the roll-back all work from this copy, so they see the same
    // pointers.
    ruzMsg copy = *msg;
    const uint64_t refs = nonNull(&copy, n);
    // Widened before the multiplication, so a large timeout does not overflow an int.
    const int64_t timeoutUs = int64_t{timeout} * kRuzBuild.timeoutUnitUs;
    const uint64_t start = nowUs();
    for (;;) {
        {
            CScopedLock lock(mLock);
            // Leaves with nothing reserved or queued, yet the posted counters below still go up
            // and 0 is returned. Posted may therefore exceed exchanged plus in-use.
            if (!mConsumer) break;
            // Posters hold the mutex and the consumer only takes: room seen
            // here is still there for the enqueue.
            if (ruzQueueCount(mQueue) < static_cast<uint32_t>(mDepth)) {
                // Reserved before the enqueue, because the consumer takes no mutex and may claim
                // the buffers as soon as the message is in the queue. The in-pipe buffer count
                // goes up early for the same reason.
                for (int64_t i = 0; i < n; ++i)
                    if (CBuffer* b = copy.Buffers()[i]) b->Reserve(false, 1);
                raise(&mBufWatermark, add(&mBufInPipe, static_cast<int64_t>(refs)));
                if (ruzQueueEnqueue(mQueue, &copy) == ZIV_ST_OK) {
                    raise(&mWatermark, add(&mInPipe, 1));
                    break;
                }
                // A refused enqueue undoes the reservations and the count, then is treated like a
                // full pipe.
                for (int64_t i = 0; i < n; ++i)
                    if (CBuffer* b = copy.Buffers()[i]) b->Unreserve(false, 1);
                add(&mBufInPipe, -static_cast<int64_t>(refs));
            }
        }
        if (timeout == 0) return -1;
        if (timeout < 0) {
            // Waking only means looking again: another poster may have taken the room first, or
            // the consumer may be gone.
            ZIV_semaphore_wait(&mQueue->space);
            continue;
        }
        // Each round waits only for what is left: of 5000 us with 2000 already spent, 3000 remain.
        // The wait's own result is not needed, since the loop checks the room and the clock again.
        const int64_t spent = static_cast<int64_t>(nowUs() - start);
        if (spent >= timeoutUs) return -1;
        ZIV_semaphore_wait_timeout(&mQueue->space, timeoutUs - spent);
    }
    add(&mPosted, 1);
    add(&mBufPosted, static_cast<int64_t>(refs));
    return 0;
}

// Zero polls, a negative timeout waits without limit, a positive one waits that long. On success
// the caller holds a claim on each non-null buffer and has to release it, as Drain does.
int CPipe::Pend(ruzMsg* msg, int timeout) {
    if (!msg) return -1;
    const ziv_status_t st = timeout == 0  ? ruzQueueDequeue(mQueue, msg)
                            : timeout < 0 ? ruzQueueDequeuew(mQueue, msg)
                                          : ruzQueueDequeuet(mQueue, msg, timeout);
    if (st != ZIV_ST_OK) return -1;
    if (msg->Kind() == eRuzMsgBuffers) {
        const int64_t n = carried(msg);
        for (int64_t i = 0; i < n; ++i) {
            CBuffer* b = msg->Buffers()[i];
            if (!b) continue;
            b->Claim(false);
            add(&mBufExchanged, 1);
            add(&mBufInPipe, -1);
        }
    }
    add(&mExchanged, 1);
    add(&mInPipe, -1);
    return 0;
}

// The counters are added to, not reset, so the caller sets their starting values; either may be
// null. Polling with timeout 0 ends the loop at the first empty look.
void CPipe::Drain(uint64_t* messages, uint64_t* buffers) {
    ruzMsg msg;
    while (Pend(&msg, 0) == 0) {
        if (messages) ++*messages;
        if (msg.Kind() != eRuzMsgBuffers) continue;
        const int64_t n = carried(&msg);
        for (int64_t i = 0; i < n; ++i) {
            CBuffer* b = msg.Buffers()[i];
            if (!b) continue;
            // Gives up the claim that Pend has just made.
            b->Release(false, false);
            if (buffers) ++*buffers;
        }
    }
}

void CPipe::Info() const {
    // The counters are read one by one without the mutex, so a listing made while messages move
    // may show figures that do not add up.
    CObject::Info();
    RuzOutputter out = Out();
    out("  pool messages = %d\n", mDepth);
    out("  downstream filter = %p [%s]\n", static_cast<const void*>(mConsumer),
        mConsumer ? mConsumer->Name() : "<NONE>");
    out("  Semaphores %#04x [%s]\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mSem)),
        mSem && CSemaphorePool::SemaStatus(mSem) ? CSemaphorePool::SemaStatus(mSem) : "<NONE>");
    out("  messages:\n");
    out("    posted = %zu\n", static_cast<size_t>(mPosted));
    out("    exchanged = %zu\n", static_cast<size_t>(mExchanged));
    out("    in-use = %zu, watermark = %zu\n", static_cast<size_t>(mInPipe), static_cast<size_t>(mWatermark));
    out("    free = %zu\n", static_cast<size_t>(static_cast<uint64_t>(mDepth) - mInPipe));
    out("  buffer ref messages:\n");
    out("    posted = %zu\n", static_cast<size_t>(mBufPosted));
    out("    exchanged = %zu\n", static_cast<size_t>(mBufExchanged));
    out("    in-use = %zu, watermark = %zu\n", static_cast<size_t>(mBufInPipe), static_cast<size_t>(mBufWatermark));
}

// ---- CMsgQueue ----

CMsgQueue::CMsgQueue(CPool* entries, void* context, unsigned long capacity)
    : CFifo(capacity), mEntries(entries), mContext(context) {}

// An entry the queue has no room for goes back to the pool: the caller
// sees -1 and still holds what it wanted to queue.
int CMsgQueue::Put(unsigned long channel, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                   const void* extra) {
    if (count > kBuffers || extraLength > kExtraBytes) return -1;
    auto* e = static_cast<sEntry*>(mEntries ? mEntries->Get() : nullptr);
    if (!e) return -1;
    // Clears what an earlier use left in the entry, so slots beyond count read as null.
    memset(e, 0, sizeof *e);
    e->kind = eCListMsgBuffRef;
    e->id = channel;
    e->count = count;
    // A null array is accepted and queues count null references.
    for (unsigned long i = 0; i < count; ++i) e->ref.buffers[i] = buffers ? buffers[i] : nullptr;
    e->ref.extraLength = extraLength;
    if (extraLength) memcpy(e->ref.extra, extra, extraLength);
    if (CFifo::Put(e) == 0) return 0;
    mEntries->Return(e);
    return -1;
}

int CMsgQueue::Put(unsigned long command, unsigned long length, const void* payload, CMsgQueueHandler handler) {
    if (length > kPayloadBytes) return -1;
    auto* e = static_cast<sEntry*>(mEntries ? mEntries->Get() : nullptr);
    if (!e) return -1;
    e->kind = eCListMsgCmd;
    e->id = command;
    e->count = length;
    // Only the first length bytes are written and the entry is not cleared, so a handler must go
    // by the length it is given.
    if (length) memcpy(e->cmd.payload, payload, length);
    e->cmd.handler = handler;
    if (CFifo::Put(e) == 0) return 0;
    mEntries->Return(e);
    return -1;
}

// Queues the caller's own entry; if refused, it stays with the caller. ProcessCmd returns what it
// takes to mEntries, so the entry should come from that pool.
int CMsgQueue::Put(const sEntry* entry) { return entry ? CFifo::Put(entry) : -1; }

CMsgQueue::sEntry* CMsgQueue::PeekByIndex(unsigned long i) const {
    return i < Count() ? static_cast<sEntry*>(CFifo::PeekByIndex(i)) : nullptr;
}

// On an empty queue kind is left untouched. The caller has to return the entry to Entries() when
// done.
CMsgQueue::sEntry* CMsgQueue::Get(eCListMsgCmdType* kind) {
    auto* e = static_cast<sEntry*>(CFifo::Get());
    if (e && kind) *kind = e->kind;
    return e;
}

// Looks at the head only, which keeps the order: with a buffer reference in front of a command,
// GetCmd gives null until the reference is taken.
CMsgQueue::sEntry* CMsgQueue::Take(eCListMsgCmdType wanted) {
    sEntry* e = PeekByIndex(0);
    return e && e->kind == wanted ? Get(nullptr) : nullptr;
}

CMsgQueue::sEntry* CMsgQueue::GetCmd() { return Take(eCListMsgCmd); }
CMsgQueue::sEntry* CMsgQueue::GetBuffRef() { return Take(eCListMsgBuffRef); }

// Buffer-reference entries have no handler: they are given back uncalled.
void CMsgQueue::ProcessCmd() {
    while (sEntry* e = Get(nullptr)) {
        // The payload lies inside the entry, so the handler runs before the entry is returned and
        // must not keep the pointer. Work that a handler queues here is processed in the same
        // loop.
        if (e->kind == eCListMsgCmd && e->cmd.handler) e->cmd.handler(mContext, e->id, e->count, e->cmd.payload);
        mEntries->Return(e);
    }
}
