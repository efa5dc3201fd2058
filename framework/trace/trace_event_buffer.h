// CTraceEventBuffer: collects the kernel trace kit's words, either into one
// 1 MiB buffer (internal mode) or, through two 512 KiB halves filled by the
// kit's flush callback, into trace files that the file task writes every
// 100 ms with the environment's writer, together with the task history.
// One instance, reachable as CTraceEventBuffer::instance.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "ziv/semaphore.h"

using RuzFileWriter = int (*)(void* data, unsigned long length, const char* name, ...);

inline constexpr uint32_t kTraceInternalBytes = 0x100000;
inline constexpr uint32_t kTraceHalfBytes = 0x80000;
inline constexpr uint32_t kTraceKernelBytes = 0x1000;
inline constexpr uint32_t kTraceHistoryBytes = 0x4000;
inline constexpr uint32_t kTraceFlushesPerHalf = kTraceHalfBytes / kTraceKernelBytes;  // 128
inline constexpr int64_t kTraceFileTaskPeriodUs = 100000;

class CTraceEventBuffer {
public:
    CTraceEventBuffer();
    ~CTraceEventBuffer();
    CTraceEventBuffer(const CTraceEventBuffer&) = delete;
    CTraceEventBuffer& operator=(const CTraceEventBuffer&) = delete;

    void EnableInternalTraceBuffer(bool internal) { mInternal = internal; }
    static void FileWriteRegister(RuzFileWriter writer) { fileWriter = writer; }
    int TraceBufferInit();
    void Activate(bool on);
    void Reset();
    // Body of "FileTask": one turn every 100 ms until the instance goes away.
    void FileTask();
    // The trace kit's flush callback (normally 1024 words, 4 KiB).
    static void Flush(uint32_t* words, uint32_t count);

    bool Active() const { return mActive; }
    uint16_t Session() const { return mSession; }
    uint64_t HalvesFilled() const { return mHalvesFilled; }
    uint64_t HalvesWritten() const { return mHalvesWritten; }

    static CTraceEventBuffer* instance;
    static RuzFileWriter fileWriter;
    static uint32_t fileIndex;

private:
    static void FileTaskEntry();
    void FileTaskTurn(bool& seenActive);
    void FlushInto(const uint32_t* words, uint32_t count);

    uint32_t* mKernelBuffer = nullptr;
    uint8_t* mCursorA = nullptr;
    uint8_t* mCursorB = nullptr;
    uint8_t* mHalfA = nullptr;
    uint8_t* mHalfB = nullptr;
    char* mHistory = nullptr;
    uint8_t* mCurrentHalf = nullptr;
    uint32_t mFillCount = 0;
    uint8_t* mLastFullHalf = nullptr;
    uint32_t mSkipCount = 2;
    volatile uint64_t mHalvesFilled = 0;
    uint64_t mHalvesWritten = 0;
    volatile bool mActive = false;
    uint16_t mSession = 0xFFFF;
    _ruz_mutex* mLock = nullptr;
    bool mInternal = false;
    bool mShared = false;        // the halves and history came from the host allocator
    bool mKernelShared = false;  // so did the kernel buffer (the internal one)
    // The file task's life: asked to end by the destructor, which waits for
    // its last signal before the memory goes.
    volatile bool mTaskRunning = false;
    volatile bool mTaskStop = false;
    _ziv_semaphore mTaskEnded;
};
