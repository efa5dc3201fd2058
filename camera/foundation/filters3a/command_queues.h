// The command path every 3A filter shares: a command either runs at once
// on the filter's task or waits in the pending queue for the next frame
// trigger, which moves the waiting commands to the run queue and runs them
// in the order they were posted. One pool of 16 entries of 200 bytes feeds
// both queues; a command that finds all 16 taken is refused with a line
// and counted, never dropped silently.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/containers/fifo.h"
#include "framework/pipes/pipe.h"

namespace filters3a {

inline constexpr int kPoolEntries = 16;
inline constexpr unsigned long kEntryBytes = 200;
inline constexpr unsigned long kQueuedArgBytes = CMsgQueue::kPayloadBytes;  // 160
inline constexpr unsigned long kReplyRoom = 156;
// The facade record's arguments after the 4-byte opcode: bytes 28-183.
inline constexpr unsigned long kRecordArgBytes = 156;
static_assert(sizeof(CMsgQueue::sEntry) == kEntryBytes);

// The common opcodes of every 3A filter.
enum eCommonOp : uint32_t {
    kOpReset = 0,
    kOpSuspend = 1,
    kOpResume = 2,
    kOpPropertyWrite = 3,
    kOpPropertyRead = 4,
    kOpProcessFreq = 5,
};

// The trigger: a 16-byte data message whose first word is 0xFFFFFFFC.
struct sTrigger {
    uint64_t word0;
    uint32_t magic;  // written by the filter that recognised it
    uint32_t pad;
};
static_assert(sizeof(sTrigger) == 16);
inline constexpr uint64_t kTriggerWord = 0xFFFFFFFCull;
inline constexpr uint32_t kTriggerMagic = 0x08042006u;

// Runs a command's handler: (filter, opcode, length, argument record).
using HandlerFn = int (*)(void* filter, unsigned long op, unsigned long length, uint8_t* record);

class CCommandQueues {
public:
    CCommandQueues(void* owner, HandlerFn handler);
    ~CCommandQueues();
    CCommandQueues(const CCommandQueues&) = delete;
    CCommandQueues& operator=(const CCommandQueues&) = delete;

    // Copies `length` bytes of the record into a pool entry; false (and
    // nothing queued) when the pool is exhausted or the record too long.
    bool Queue(unsigned long op, unsigned long length, const uint8_t* record);
    // The frame trigger: the leading commands of the pending queue join
    // the run queue, which then runs to empty. The number run.
    unsigned long Trigger();
    unsigned long Pending() const { return mPending->Count(); }
    uint32_t Refused() const { return mRefused; }
    uint32_t Ran() const { return mRan; }
    int PoolBalance() const { return mPool->Balance(); }

private:
    static void Run(void* context, unsigned long op, unsigned long length, const void* payload);
    void* mOwner;
    HandlerFn mHandler;
    CPool* mPool;
    CMsgQueue* mRun;
    CMsgQueue* mPending;
    uint32_t mRefused = 0, mRan = 0;
};

}  // namespace filters3a
