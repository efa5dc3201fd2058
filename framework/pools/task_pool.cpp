/*
 * Runs a fixed table of task slots that backs each spawned thread, from stack allocation to
 * reclaim. A spawn takes an index from the free queue, fills the slot, creates the thread at a low
 * priority and then releases it through the slot's start semaphore. When the thread ends, the
 * kernel's terminator calls back, and the slot is cleared and its index queued again. The table
 * lock covers spawn, reclaim and counting; the history ring has its own lock, taken inside the
 * table lock and never the other way round. Slot 0 belongs to the terminator.
 */
#include "framework/pools/task_pool.h"

#include <stdio.h>
#include <string.h>

#include "framework/config/build.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/config.h"
#include "ziv/trace.h"
#include "ziv/workloop.h"

CTaskPool* CTaskPool::instance;

namespace {

constexpr uint32_t kTerminatorPriority = 62;
// The bottom of the kernel's range: a new thread stays here until SpawnInSlot sets its base
// priority.
constexpr uint32_t kCreationPriority = 1;
constexpr uint32_t kStackAlignTerminator = 4096;
constexpr uint64_t kAllCpus = ~0ull;

struct sContextName {
    const char* name;
    uint32_t traceId;
};
// The order must match kContextIds in RTOSStats, because both tables are indexed by a context's
// position in mContexts.
constexpr sContextName kContexts[kTaskContexts] = {
    {"Total", ~0u}, {"SVC", 255},   {"IRQ", 254},         {"FIQ", 253},      {"IDLE", 252},
    {"power", 0},   {"pwr_slv", 1}, {"System Thread", 2}, {"Terminator", 3},
};

const char* stateName(uint8_t state) {
    static const char* const kNames[] = {"RUNNABLE", "SUSPENDED", "WAITING", "SEMWAIT", "BLOCKED"};
    return state < 5 ? kNames[state] : "UNKNOWN";
}

// Names stay terminated (at most 31 characters): the kernel reads the
// slot's name as the thread's name.
void copyName(char (&dst)[32], const char* src) {
    // A null source gives an empty name without handing null to memcpy; a 40-character name is cut
    // to 31, with the terminator in dst[31].
    size_t n = src ? strnlen(src, sizeof dst - 1) : 0;
    memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

}  // namespace

int CTaskPool::KernelPriority(unsigned long priority) {
    // The subtraction is unsigned, but the modulus brings a wrapped result into 0..255 for the
    // range check. In framework units 20 gives 63 - 10 = 53, 0 gives 63 and is refused, and 128
    // gives -1, which becomes 255 and is refused too.
    const unsigned long mapped = kRuzBuild.frameworkPriorities ? (63 - priority / 2) % 256 : priority % 256;
    if (mapped < ZIV_THREAD_PRIORITY_MIN || mapped > ZIV_THREAD_PRIORITY_MAX) return -1;
    return static_cast<int>(mapped);
}

size_t CTaskPool::StackBytes(unsigned long stack) { return kRuzBuild.frameworkPriorities ? stack * 4 : stack; }

// Framework units pass through where Spawn converts them itself; elsewhere they are converted
// here, so that Spawn receives 53 for priority 20 and 4096 bytes for 1024 words. The task ends up
// the same in either kind of build.
unsigned long CTaskPool::BuildPriority(unsigned long p) { return kRuzBuild.frameworkPriorities ? p : 63 - p / 2; }
unsigned long CTaskPool::BuildStack(unsigned long words) { return kRuzBuild.frameworkPriorities ? words : words * 4; }

CTaskPool::CTaskPool(const char* name, CObject* parent, int count)
    : CObject(name, parent),
      mHistoryWrite(0),
      mHistoryRead(0),
      mHistoryPending(0),
      mHistoryEnabled(0),
      mHistoryLock(nullptr),
      mHistoryText{},
      mHistory(nullptr),
      mTableLock(nullptr),
      mSortOrder(nullptr),
      mSlots(nullptr),
      mFreeSlots{},
      mCount(count),
      mExchanged(0),
      mWatermark(0),
      mRunTotals(nullptr),
      mContexts{},
      mTerminateRecord{&TerminateCallback, this},
      mCpuPinning(false),
      mSpawnSequence(0) {
    // The resource and semaphore pools have to exist before this one: otherwise the locks stay
    // null and tasks get no start semaphore to wait at.
    mTableLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    mHistoryLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    mSortOrder = static_cast<int*>(_ruzCalloc(static_cast<size_t>(count), sizeof(int)));
    // The zeroed memory matters: ClearSlot carries startSem over, so it must read as null before
    // the first Acquire.
    mSlots = static_cast<sTaskSlot*>(_ruzCalloc(static_cast<size_t>(count), sizeof(sTaskSlot)));
    mRunTotals = static_cast<uint64_t(*)[2]>(_ruzCalloc(static_cast<size_t>(count), sizeof(uint64_t[2])));
    ZIV_queue_init(&mFreeSlots, static_cast<uint32_t>(count), sizeof(uint64_t));
    for (int i = 0; i < kTaskContexts; ++i) copyName(mContexts[i].name, kContexts[i].name);
    for (int i = 0; i < count; ++i) {
        mSortOrder[i] = i;
        ClearSlot(mSlots[i]);
        // Every build holds a new task at its start semaphore until it has its
        // final priority and its slot: on two CPUs it would otherwise run at
        // once, at the creation priority, before the spawner has stored its thread.
        if (CSemaphorePool::instance) mSlots[i].startSem = CSemaphorePool::instance->Acquire();
    }
    // Index 0 is left out, so no spawn can be given the terminator's slot. An index is queued at
    // most once, so the queue's depth of count is enough for every later return.
    for (uint64_t i = 1; i < static_cast<uint64_t>(count); ++i) ZIV_queue_try_add(&mFreeSlots, &i);
    instance = this;

    // The terminator gets a table entry for the listing and the in-use count, but no thread
    // pointer or id is stored for it.
    sTaskSlot& t = mSlots[0];
    copyName(t.name, kTerminatorTaskName);
    t.inUse = 1;
    t.priority = kTerminatorPriority;
    t.stackSize = kRuzBuild.terminatorStackBytes;
    t.stack = _ruzAlignedAlloc(kStackAlignTerminator, t.stackSize);
    t.stackOwned = 1;
    ZIV_terminator_thread_init(t.stack, t.stackSize, kTerminatorPriority);
}

CTaskPool::~CTaskPool() {
    // A reclaim under way on another core has cleared its slot but not yet
    // given it back: it holds the table lock until it has.
    {
        CScopedLock lock(mTableLock);
        if (instance == this) instance = nullptr;
    }
    // Start semaphores stay with their slots across tasks, so they go back to their pool only
    // here, before the slots are freed.
    for (int i = 0; i < mCount; ++i)
        if (mSlots[i].startSem && CSemaphorePool::instance) CSemaphorePool::instance->Return(mSlots[i].startSem);
    if (CResourcePool::instance) {
        if (mTableLock) CResourcePool::instance->Return(mTableLock);
        if (mHistoryLock) CResourcePool::instance->Return(mHistoryLock);
    }
    ZIV_queue_destroy(&mFreeSlots);
    _ruzFree(mSortOrder);
    _ruzFree(mSlots);
    _ruzFree(mRunTotals);
    _ruzFree(mHistory);
}

void CTaskPool::ClearSlot(sTaskSlot& slot) {
    // The semaphore was acquired once for the slot's whole life; the memset would lose it, and the
    // next task in this slot would run without waiting for its priority.
    volatile unsigned long* sem = slot.startSem;
    memset(&slot, 0, sizeof slot);
    copyName(slot.name, kFreeSlotName);
    // Zero would mean CPU 0, so an unpinned slot needs -1.
    slot.cpu = -1;
    slot.startSem = sem;
}

// Under the table lock, so a caller that tears the pool down once its
// tasks are gone never does so in the middle of a reclaim.
int CTaskPool::InUse() const {
    CScopedLock lock(mTableLock);
    // Slot 0 is included, so the result is at least 1 once the pool is built.
    int n = 0;
    for (int i = 0; i < mCount; ++i) n += mSlots[i].inUse;
    return n;
}

_ziv_thread* CTaskPool::Spawn(const char* name, unsigned long priority, unsigned long stack, void (*entry)(), void* arg,
                              bool flag) {
    return SpawnInSlot(name, priority, stack, entry, arg, flag, -1);
}

_ziv_thread* CTaskPool::SpawnWithOpts(const char* name, unsigned long priority, unsigned long stack, void (*entry)(),
                                      void* arg, CPU_IDX cpu) {
    return SpawnInSlot(name, priority, stack, entry, arg, true, cpu);
}

_ziv_thread* CTaskPool::SpawnInSlot(const char* name, unsigned long priority, unsigned long stack, void (*entry)(),
                                    void* arg, bool flag, CPU_IDX cpu) {
    // The idle name is reserved, as AbsoluteLabelGet answers with it for a null thread.
    if (!name || strcmp(name, kIdleTaskName) == 0 || !entry) return nullptr;
    const int kernelPriority = KernelPriority(priority);
    if (kRuzBuild.frameworkPriorities) {
        const long computed = static_cast<long>((63 - priority / 2) % 256);
        // The message covers one step more at each end than the refusal below: priority 2 maps to
        // 62, is reported and still spawned, while 0 maps to 63, is reported and refused.
        if (computed < 2 || computed > 61)
            CLogger::Print("ERROR: Requested thread priority %d\n", static_cast<int>(computed));
    }
    if (kernelPriority < 0) return nullptr;

    // Held until the thread is released and its slot complete: a task that ends at once cannot be
    // reclaimed, or its Delete recorded, before its Create.
    CScopedLock lock(mTableLock);
    uint64_t index = 0;
    // From here on, each failing path has to queue the index again, or the slot would be lost to
    // later spawns.
    if (ZIV_queue_try_remove(&mFreeSlots, &index) != ZIV_ST_OK) return nullptr;
    sTaskSlot& slot = mSlots[index];
    const size_t bytes = StackBytes(stack);
    void* stackMemory = _ruzAlignedAlloc(kRuzBuild.taskStackAlignment, bytes);
    // A free slot has a null thread, since ClearSlot zeroes it before the index is queued; a slot
    // that still names one is not reused.
    if (!stackMemory || slot.thread) {
        _ruzFree(stackMemory);
        ZIV_queue_try_add(&mFreeSlots, &index);
        return nullptr;
    }
    // With 8 slots the queue starts with 7 indices; after this first removal 6 are left, so 8 - 6
    // = 2 are in use.
    const int inUse = mCount - static_cast<int>(ZIV_queue_count(&mFreeSlots));  // slot 0 counts as in use
    if (inUse > mWatermark) mWatermark = inUse;
    copyName(slot.name, name);
    slot.priority = static_cast<uint64_t>(kernelPriority);
    slot.stack = stackMemory;
    slot.stackOwned = 1;
    slot.stackSize = bytes;
    slot.inUse = 1;
    slot.run = 1;
    slot.entry = entry;
    slot.arg = arg;
    slot.spawnFlag = flag;
    slot.spawnSequence = ++mSpawnSequence;
    // A CPU outside the configured range is not an error: the task is simply left unpinned, as it
    // is while pinning is off.
    const bool pin = mCpuPinning && cpu >= 0 && cpu < ZIV_CONFIG_NUM_CPUS;
    slot.cpu = pin ? cpu : -1;
    // One bit per CPU: CPU 1 gives the mask 2.
    const uint64_t mask = pin ? (1ull << cpu) : kAllCpus;

    const uint32_t indices[] = {ZIV_THREAD_ATTR_EXIT_NOTIFY, ZIV_THREAD_ATTR_FPU, ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t values[] = {reinterpret_cast<uintptr_t>(&mTerminateRecord), flag ? 0u : 1u,
                                static_cast<uintptr_t>(mask)};
    // Only this many leading entries of the two parallel arrays are passed, so the exit
    // notification must stay first: reclaiming depends on it. Without thread history, TaskWrapper
    // sets the FPU attribute from inside the new thread.
    const uint32_t attributes = kRuzBuild.threadHistory ? 3 : 1;
    slot.thread = ZIV_thread_create_with_attributes(slot.name, &TaskWrapper, &slot, stackMemory, bytes,
                                                    kCreationPriority, attributes, indices, values);
    if (!slot.thread) {
        // The stack goes first, because ClearSlot wipes the only other record of it held in the
        // slot.
        _ruzFree(stackMemory);
        ClearSlot(slot);
        ZIV_queue_try_add(&mFreeSlots, &index);
        return nullptr;
    }
    // The terminator's callback receives just an id, so the slot must hold it for the match.
    slot.threadId = ZIV_thread_get_id_from_thread_pointer(slot.thread);
    RecordHistory(slot, 0);
    // The priority has to be in place before the signal, since the task's entry may run as soon as
    // the semaphore is signalled.
    ZIV_thread_set_attribute(slot.thread, ZIV_THREAD_ATTR_BASE_PRIORITY, slot.priority);
    if (slot.startSem) ZIV_semaphore_signal(ruzSemaphore(slot.startSem));
    return slot.thread;
}

// The first code of every task: it runs its entry only once it has its
// final priority (the start semaphore), with no parameters.
void CTaskPool::TaskWrapper(void* p) {
    auto* slot = static_cast<sTaskSlot*>(p);
    if (kRuzBuild.threadHistory) {
        // The id comes from the kernel, not from the slot, because the spawner may not have stored
        // it yet. This reading is the baseline that Terminate and RTOSStats subtract, so time
        // charged to the id earlier is left out.
        instance->ReadCounters(ZIV_thread_get_current_id(), slot->startCounters);
        memcpy(slot->intervalCounters, slot->startCounters, sizeof slot->intervalCounters);
    } else {
        ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_FPU, slot->spawnFlag ? 0 : 1);
    }
    if (slot->startSem) ZIV_semaphore_wait(ruzSemaphore(slot->startSem));
    // Entries take no argument and fetch theirs with InqTaskArg. Returning from here ends the
    // thread, which leads to TerminateCallback.
    slot->entry();
}

void CTaskPool::ReadCounters(uint64_t threadId, uint64_t* counters) const {
    static const uint32_t kHalves[] = {ZIV_TRACE_HALF_RUNNING, ZIV_TRACE_HALF_MASKED};
    for (int level = 0; level < 3; ++level) {
        uint64_t us = 0, count = 0;
        // Each level fills a pair, count then microseconds: level 1 writes counters[2] and
        // counters[3]. Level 2 has no trace half, and kHalves has just two entries, so it must not
        // be read.
        if (level < 2) ZIV_tracekit_read_context(static_cast<uint32_t>(threadId), kHalves[level], &us, &count);
        counters[2 * level] = count;  // no fast-interrupt accounting: level 8 stays 0
        counters[2 * level + 1] = us;
    }
}

// An ended task's slot lives on until the terminator's callback, and on
// another CPU a spawn may meanwhile get the very thread the kernel freed:
// of the slots naming it, the live task's is the one spawned last.
sTaskSlot* CTaskPool::FindByThread(_ziv_thread* thread) const {
    // Null stands for the calling thread. With two slots naming one thread, at sequences 4 and 7,
    // the slot with 7 is returned.
    if (!thread) thread = _ziv_thread_get_current_thread_pointer();
    sTaskSlot* found = nullptr;
    for (int i = 0; i < mCount; ++i) {
        sTaskSlot& slot = mSlots[i];
        if (slot.inUse && slot.thread == thread && (!found || slot.spawnSequence > found->spawnSequence)) found = &slot;
    }
    return found;
}

void* CTaskPool::InqTaskArg(_ziv_thread* thread) {
    sTaskSlot* slot = FindByThread(thread);
    return slot ? slot->arg : nullptr;
}

int CTaskPool::Terminate(_ziv_thread* thread) {
    sTaskSlot* slot = FindByThread(thread);
    if (!slot) return 0;
    // Stopping is cooperative: this clears the flag that the task's own runUntil loop tests, and
    // does not end the thread itself.
    if (!kRuzBuild.threadHistory) {
        slot->run = 0;
        return 0;
    }
    uint64_t now[6];
    ReadCounters(slot->threadId, now);
    const int index = static_cast<int>(slot - mSlots);
    // Adds what the task used since it started: 250 now against 100 at the start adds 150. Index 0
    // holds counts and index 1 microseconds, for the running half.
    mRunTotals[index][0] += now[0] - slot->startCounters[0];
    mRunTotals[index][1] += now[1] - slot->startCounters[1];
    return 0;
}

bool CTaskPool::runUntil() {
    sTaskSlot* slot = FindByThread(nullptr);
    // A thread that has no slot cannot be told to stop, so it is told to carry on.
    return !slot || slot->run;
}

ziv_status_t CTaskPool::WaitTillDie(_ziv_thread* thread) { return ZIV_thread_join(thread); }

uint64_t CTaskPool::PriorityGet(_ziv_thread* thread) {
    uint64_t priority = 0;
    // The result is on the kernel's scale: a task spawned at framework priority 20 reads back as
    // 53.
    ZIV_thread_get_attribute(thread, ZIV_THREAD_ATTR_BASE_PRIORITY, &priority);
    return priority;
}

_ziv_thread* CTaskPool::GetCurrentTaskID() {
    uintptr_t handle = 0;
    ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_HANDLE, &handle);
    return reinterpret_cast<_ziv_thread*>(handle);
}

const char* CTaskPool::AbsoluteLabelGet(_ziv_thread* thread) {
    // Must come before the lookup, where null would mean the calling thread instead of the idle
    // task.
    if (!thread) return kIdleTaskName;
    sTaskSlot* slot = FindByThread(thread);
    // This points into the slot, so the text changes to the free-slot name on reclaim; copy it to
    // keep it.
    return slot ? slot->name : nullptr;
}

// Runs on the kernel's terminator once a thread has ended. The kernel has
// freed the thread's id by then, and on two CPUs a spawn on the other CPU
// may already have given it to a new task: of the slots with that id, the
// ended task's is the one spawned first.
void CTaskPool::TerminateCallback(uint32_t threadId, void* record) {
    auto* pool = static_cast<CTaskPool*>(record);
    CScopedLock lock(pool->mTableLock);
    sTaskSlot* ended = nullptr;
    // Starts past the terminator's slot, whose unset id of 0 could otherwise match a real thread.
    for (int i = 1; i < pool->mCount; ++i) {
        sTaskSlot& slot = pool->mSlots[i];
        if (!slot.inUse || slot.threadId != threadId) continue;
        if (!ended || slot.spawnSequence < ended->spawnSequence) ended = &slot;
    }
    // Threads that match no slot are not the pool's to reclaim.
    if (!ended) return;
    if (ended->stackOwned) _ruzFree(ended->stack);
    // The record copies the name and id from the slot, so it must be made before the slot is
    // cleared.
    pool->RecordHistory(*ended, 1);
    pool->ClearSlot(*ended);
    uint64_t index = static_cast<uint64_t>(ended - pool->mSlots);
    // Queued last, so that a spawn which takes this index finds an empty slot.
    ZIV_queue_try_add(&pool->mFreeSlots, &index);
    ++pool->mExchanged;
}

void CTaskPool::RecordHistory(const sTaskSlot& slot, uint8_t event) {
    if (!mHistoryEnabled || !mHistory) return;
    CScopedLock lock(mHistoryLock);
    sTaskHistoryRecord& r = mHistory[mHistoryWrite];
    mHistoryWrite = (mHistoryWrite + 1) % kTaskHistoryRecords;
    // Read and write positions are equal both when the ring is empty and when it is full, so the
    // pending count tells the two apart. At 512 pending it stops growing and the reader is moved
    // past the lost record.
    if (mHistoryPending < kTaskHistoryRecords) ++mHistoryPending;
    else mHistoryRead = mHistoryWrite;  // the oldest record was overwritten
    r.threadId = slot.threadId;
    memcpy(r.name, slot.name, sizeof r.name);
    r.ticks = ZIV_tracekit_get_ticks();
    r.event = event;
    r.priority = static_cast<uint32_t>(slot.priority);
    // The text buffer is shared by all callers, which is one more reason for the history lock. A
    // line looks like "Create,12,worker".
    snprintf(mHistoryText, sizeof mHistoryText, "%s,%lu,%.32s", event ? "Delete" : "Create",
             static_cast<unsigned long>(slot.threadId), slot.name);
    ZIV_tracekit_trace_buffer_add_user_string(mHistoryText);
}

void CTaskPool::ThreadHistoryLogInit() {
    if (!kRuzBuild.threadHistory) return;
    if (!mHistory)
        mHistory = static_cast<sTaskHistoryRecord*>(_ruzCalloc(kTaskHistoryRecords, sizeof(sTaskHistoryRecord)));
    if (!mHistory) return;
    // Enabled only once the ring exists. The loop then enters threads that are already running as
    // created, so that their later deletion has a counterpart.
    mHistoryEnabled = 1;
    for (uint32_t id = 0; id < 256; ++id) {
        _ziv_thread* t = _ziv_thread_from_id(id);
        if (!t) continue;
        // A temporary slot is enough, as RecordHistory reads just the id, name and priority.
        sTaskSlot known{};
        known.threadId = id;
        copyName(known.name, t->name);
        known.priority = t->rt_base_priority;
        RecordHistory(known, 0);
    }
}

size_t CTaskPool::GetThreadHistory(void* buf, size_t len) {
    if (!mHistoryEnabled || !buf) return 0;
    CScopedLock lock(mHistoryLock);
    char* out = static_cast<char*>(buf);
    size_t used = 0;
    while (mHistoryPending) {
        const sTaskHistoryRecord& r = mHistory[mHistoryRead];
        // The longest line fits: 20 digits of id, 32 of name, 20 of ticks, 3 of event, 11 of
        // priority and 5 separators make 91 characters.
        char line[96];
        int n = snprintf(line, sizeof line, "%lu,%.32s,%llu,%d,%d\n", static_cast<unsigned long>(r.threadId), r.name,
                         static_cast<unsigned long long>(r.ticks), r.event, static_cast<int>(r.priority));
        // Only whole lines are handed out, with no terminator. With 80 bytes used of 100, a
        // 30-byte line stays in the ring for the next call.
        if (n <= 0 || used + static_cast<size_t>(n) > len) break;
        memcpy(out + used, line, static_cast<size_t>(n));
        used += static_cast<size_t>(n);
        mHistoryRead = (mHistoryRead + 1) % kTaskHistoryRecords;
        --mHistoryPending;
    }
    return used;
}

void CTaskPool::List(RuzOutputter out, const char* title, bool withDelimiters) const {
    if (!out) return;
    if (withDelimiters) StringDelimiter(out, title);
    if (kRuzBuild.threadHistory)
        out("        Task       Pri   Pin     State         Stack Base        Size          Name\n");
    else
        out("    %-15s _ %-3s _ %-6s _ %-10s %-6s %-6s _ %-s\n", "Task", "Pri", "State", "Stack Base", "Size", "Max",
            "Name");
    for (int i = 0; i < mCount; ++i) {
        const sTaskSlot& s = mSlots[i];
        if (!s.inUse) continue;
        // The terminator's slot has no thread to ask, so it is listed with state 0.
        const uint8_t state = s.thread ? s.thread->rt_state : 0;
        const unsigned handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(s.thread));
        if (kRuzBuild.threadHistory)
            out(" %2s | 0x%08x | %3d | %3d | %9s | %p %#08x | %.32s\n", "  ", handle, static_cast<int>(s.priority),
                s.cpu, stateName(state), s.stack, static_cast<unsigned>(s.stackSize), s.name);
        else
            out(" %2s | 0x%08x | %3d | 0x%08x | %p %#08x | %.32s\n", "  ", handle, static_cast<int>(s.priority),
                static_cast<unsigned>(state), s.stack, static_cast<unsigned>(s.stackSize), s.name);
    }
    if (withDelimiters) StringDelimiter(out, title);
}

void CTaskPool::Info() const {
    CObject::Info();
    // Counted once, so that the in-use and free figures add up to the pool size even while tasks
    // come and go.
    const int inUse = InUse();
    Out()("  pool = %d\n", mCount);
    Out()("  in-use = %d, watermark = %d\n", inUse, mWatermark);
    Out()("  free = %d\n", mCount - inUse);
    Out()("  exchanged = %d\n", static_cast<int>(mExchanged));
    List(Out(), nullptr, false);
}
