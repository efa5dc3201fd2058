/*
 * Collects kernel trace words and hands them to a registered file writer. In file mode the kit
 * calls Flush() with its small buffer, FlushInto() copies that into one of two halves and swaps
 * them when one is full, and the file task looks once per period whether a half was completed. The
 * two sides meet in mHalvesFilled, mHalvesWritten and mLastFullHalf. Internal mode has one large
 * buffer for the kit and neither halves nor task. The destructor ends the task before any memory
 * goes.
 */
#include "framework/trace/trace_event_buffer.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/thread.h"
#include "ziv/trace.h"

CTraceEventBuffer* CTraceEventBuffer::instance = nullptr;
// Static, like fileIndex, so a registered writer stays in place when a buffer is destroyed and
// another made.
RuzFileWriter CTraceEventBuffer::fileWriter = nullptr;
uint32_t CTraceEventBuffer::fileIndex = 0;

namespace {

constexpr unsigned long kFileTaskPriority = 30;
constexpr unsigned long kFileTaskStackWords = 2048;

constexpr uint32_t kMiscTag = 0x4D495343u;  // 'MISC'

void* zeroed(size_t bytes) {
    void* p = _ruzAlignedAlloc(64, bytes);
    if (p) memset(p, 0, bytes);
    return p;
}

// The trace memory is host-shared; a rig without the allocator keeps it in
// the framework heap.
void* sharedZeroed(size_t bytes, bool shared) {
    // With shared set, CSharedMemory::instance must exist; TraceBufferInit() derives the flag from
    // that very pointer.
    if (!shared) return zeroed(bytes);
    void* p = CSharedMemory::instance->Malloc(bytes, kMiscTag, nullptr, nullptr, 0, __FILE__, __LINE__);
    if (p) memset(p, 0, bytes);
    return p;
}

// The flag must be the one the block was allocated with, as it selects the allocator that takes it
// back.
void sharedFree(void* p, bool shared) {
    if (!shared) {
        _ruzFree(p);
    } else if (p && CSharedMemory::instance) {
        CSharedMemory::instance->Free(p);
    }
}

}  // namespace

CTraceEventBuffer::CTraceEventBuffer() {
    instance = this;
    if (CResourcePool::instance) mLock = CResourcePool::instance->Acquire();
    ZIV_semaphore_init(&mTaskEnded);
}

CTraceEventBuffer::~CTraceEventBuffer() {
    // The task uses the halves and the history, so it has to end before Reset() frees them. The
    // wait can last for the rest of its pause.
    if (mTaskRunning) {
        mTaskStop = true;
        ZIV_semaphore_wait(&mTaskEnded);
    }
    Reset();
    ZIV_semaphore_uninit(&mTaskEnded);
    // Freed only after Reset() has paused and disabled the kit, which writes into this buffer. It
    // has its own flag because in file mode it lies in the framework heap even when the halves are
    // shared.
    sharedFree(mKernelBuffer, mKernelShared);
    mKernelBuffer = nullptr;
    if (instance == this) instance = nullptr;
}

int CTraceEventBuffer::TraceBufferInit() {
    mShared = CSharedMemory::instance != nullptr;
    if (mInternal) {
        mKernelShared = mShared;
        mKernelBuffer = static_cast<uint32_t*>(sharedZeroed(kTraceInternalBytes, mShared));
        if (!mKernelBuffer) return -1;
        ZIV_tracekit_trace_buffer_init(mKernelBuffer, kTraceInternalBytes / 4, nullptr);
    } else {
        mHalfA = static_cast<uint8_t*>(sharedZeroed(kTraceHalfBytes, mShared));
        mHalfB = static_cast<uint8_t*>(sharedZeroed(kTraceHalfBytes, mShared));
        mHistory = static_cast<char*>(sharedZeroed(kTraceHistoryBytes, mShared));
        mKernelBuffer = static_cast<uint32_t*>(zeroed(kTraceKernelBytes));
        // Whatever was obtained stays in the members and is released by the destructor. Neither
        // the task nor the kit has been started yet.
        if (!mHalfA || !mHalfB || !mHistory || !mKernelBuffer) {
            RUZ_ERR(__FILE__, "trace buffers: out of memory");
            return -1;
        }
        mCursorA = mHalfA;
        mCursorB = mHalfB;
        mCurrentHalf = mHalfA;
        if (CTaskPool::instance) {
            // Set before the spawn, so that a task which ends early cannot have its own clearing
            // of the flag overwritten.
            mTaskRunning = true;
            if (!CTaskPool::instance->Spawn("FileTask", CTaskPool::BuildPriority(kFileTaskPriority),
                                            CTaskPool::BuildStack(kFileTaskStackWords), &FileTaskEntry, this, true))
                mTaskRunning = false;
        }
        ZIV_tracekit_trace_buffer_init(mKernelBuffer, kTraceKernelBytes / 4, &Flush);
        Activate(true);
    }
    return static_cast<int>(ZIV_tracekit_trace_buffer_enable(1));
}

void CTraceEventBuffer::Activate(bool on) {
    if (mInternal) return;
    {
        CScopedLock lock(mLock);
        // Only a real change resets the counters and opens a new session; a second Activate(true)
        // keeps the running one. mSkipCount is not touched here, so later sessions do not renew
        // the skipping.
        if (on != mActive) {
            if (on) {
                if (mKernelBuffer) memset(mKernelBuffer, 0, kTraceKernelBytes);
                mCursorA = mHalfA;
                mCursorB = mHalfB;
                mCurrentHalf = mHalfA;
                mHalvesFilled = mHalvesWritten = 0;
                mFillCount = 0;
                mSession++;
            }
            mActive = on;
        }
    }
    ZIV_tracekit_trace_buffer_pause(on ? 0 : 1);
}

void CTraceEventBuffer::Reset() {
    // The kit is stopped first, so that no new flush is asked for while the halves are being
    // freed.
    ZIV_tracekit_trace_buffer_pause(1);
    ZIV_tracekit_trace_buffer_enable(0);
    mActive = false;  // the file task has nothing left to write
    sharedFree(mHalfA, mShared);
    sharedFree(mHalfB, mShared);
    mHalfA = mHalfB = nullptr;
    sharedFree(mHistory, mShared);
    mHistory = nullptr;
    mCurrentHalf = mLastFullHalf = mCursorA = mCursorB = nullptr;
    if (mLock && CResourcePool::instance) CResourcePool::instance->Return(mLock);
    mLock = nullptr;
}

void CTraceEventBuffer::Flush(uint32_t* words, uint32_t count) {
    if (instance) instance->FlushInto(words, count);
}

void CTraceEventBuffer::FlushInto(const uint32_t* words, uint32_t count) {
    // Null before TraceBufferInit() and after Reset(), when there is nowhere to copy to.
    if (!mCurrentHalf) return;
    // A reference to the member, so advancing it here and rewinding it below both last beyond this
    // call.
    uint8_t*& cursor = mCurrentHalf == mHalfA ? mCursorA : mCursorB;
    // The kit hands at most its 4 KiB buffer; never write past the half.
    size_t bytes = size_t{count} * 4;
    size_t room = static_cast<size_t>(mCurrentHalf + kTraceHalfBytes - cursor);
    if (bytes > room) bytes = room;
    memcpy(cursor, words, bytes);
    cursor += bytes;
    if (++mFillCount < kTraceFlushesPerHalf) return;
    // Set before mHalvesFilled rises, because the file task takes the higher count as its sign to
    // read this pointer.
    mLastFullHalf = mCurrentHalf;
    cursor = mCurrentHalf;
    mCurrentHalf = mCurrentHalf == mHalfA ? mHalfB : mHalfA;
    mHalvesFilled = mHalvesFilled + 1;
    mFillCount = 0;
}

void CTraceEventBuffer::FileTaskEntry() {
    auto* self = static_cast<CTraceEventBuffer*>(CTaskPool::instance->InqTaskArg(nullptr));
    self->FileTask();
}

void CTraceEventBuffer::FileTask() {
    bool seenActive = false;
    while (!mTaskStop) {
        ZIV_scheduler_pause(kTraceFileTaskPeriodUs);
        // Tested again after the pause, so no further turn begins once the destructor is waiting.
        if (mTaskStop) break;
        FileTaskTurn(seenActive);
    }
    mTaskRunning = false;
    // The last use of the object by the task; the destructor may continue from here.
    ZIV_semaphore_signal(&mTaskEnded);
}

void CTraceEventBuffer::FileTaskTurn(bool& seenActive) {
    const bool active = mActive;
    if (active && !seenActive) fileIndex = 0;
    seenActive = active;
    // Read once, so both tests below use the same number even if a half is completed meanwhile.
    const uint64_t filled = mHalvesFilled;
    if (!active || mHalvesWritten >= filled) return;
    // Halves the kit overwrote before this turn are gone.
    if (mHalvesWritten + 1 < filled) CLogger::Print("Trace data loss\n");
    if (mSkipCount > 0) {
        // A skipped half does not advance fileIndex, so the first file written has index 0.
        mSkipCount--;
    } else {
        size_t history =
            CTaskPool::instance && mHistory ? CTaskPool::instance->GetThreadHistory(mHistory, kTraceHistoryBytes) : 0;
        if (history && fileWriter) {
            fileWriter(mHistory, history, "./taskHistory%d.txt", fileIndex);
            memset(mHistory, 0, kTraceHistoryBytes);
        }
        if (fileWriter && mLastFullHalf)
            fileWriter(mLastFullHalf, kTraceHalfBytes, "./tracefile_%d_%d.bin", mSession, fileIndex);
        fileIndex++;
    }
    // Raised once for a skipped, a written and an unwritten half alike, so the count means
    // handled.
    mHalvesWritten++;
}
