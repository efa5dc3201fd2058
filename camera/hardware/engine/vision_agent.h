// The vision agent ("VisionUserAgent"): general-processing vision jobs.
// A job is one buffer whose record names an operation list (key-detector
// configurations), an action list (which operation runs over which of the
// job's buffers) and up to 16 buffers. Global operations live in 256
// numbered slots from job to job, local ones are configured anew in each
// job; the actions run one after another through the agent's own engine
// client (two banks, each with its own channel manager and semaphore),
// then the job's buffers leave on the channel's frame output: one message
// of the three list buffers, then messages of up to five job buffers.
//
// Host lists are checked whole before anything runs: a list entry outside
// its buffer, a global slot past 255, a local index past the list or 255,
// a global slot that holds no operation, a buffer selector of 16 or more
// or more than seven descriptors refuses the job (a line, its buffers
// released, nothing forwarded). A block that does not report done within
// the operation time-out ends the job's run (a line) and the job is
// forwarded as it stands.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/engine_operations.h"
#include "framework/active/io_object.h"

class CBuffer;
class CIspEngineClientRidez;

class CIspEngineAgentVisionRidez : public CMultiFilter {
public:
    static constexpr uint32_t kSlots = 256, kMaxBuffers = 16, kMaxDescriptors = 7, kKindKey = 12;
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu, kLocalBit = 0x80000000u, kWholeBuffer = 0x80000000u;
    // The job record (buffer 0's first block).
    struct sJob {
        uint32_t reserved, count;
        CBuffer *operations, *actions, *third;
        uint8_t unread[16];
        CBuffer* buffers[kMaxBuffers];
    };
    // Byte layout of the lists.
    static constexpr uint32_t kEntryConfigAt = 16, kEntryBytes = kEntryConfigAt + 256;
    static constexpr uint32_t kActionRefAt = 4, kActionCountAt = 144, kActionDescAt = 152, kDescBytes = 84;
    static constexpr uint32_t kActionBytes = kActionDescAt + kMaxDescriptors * kDescBytes;

    CIspEngineAgentVisionRidez(const char* name, CObject* parent, int priority, unsigned long records,
                               unsigned long channels);
    ~CIspEngineAgentVisionRidez() override;

    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    void SetDualBank(bool on);
    bool DualBank() const { return mDualBank; }

    static int ISRVisProcDoneFe(void* user, unsigned status, uint32_t source, unsigned requestIndex,
                                unsigned long cookie);
    static int ISRVisProcDoneBe(void* user, unsigned status, uint32_t source, unsigned requestIndex,
                                unsigned long cookie);

    CIspOperationResKeyRidez* GlobalOp(uint32_t slot) const { return slot < kSlots ? mGlobal[slot] : nullptr; }
    uint32_t Sets() const { return mSets; }
    uint32_t Refused() const { return mRefused; }
    uint32_t ActionsRun() const { return mActionsRun; }
    uint32_t Misses() const { return mMisses; }

private:
    struct sList {
        const uint8_t* bytes;
        uint32_t size, count;
    };
    static bool listOf(CBuffer* b, sList& l);
    // The entry's or action's start; false when it does not lie whole in the list.
    static bool itemAt(const sList& l, uint32_t i, uint32_t bytes, const uint8_t*& at);
    bool checkJob(const sJob& job, const sList& ops, const sList& actions) const;
    bool engine();
    bool allocatePool();
    void updateGlobals(const sList& ops);
    CIspOperationResKeyRidez* updateLocal(const sList& ops, uint32_t index);
    CIspOperationResKeyRidez* make(const sList& ops, uint32_t index, CIspOperationResKeyRidez*& slot, uint32_t* pio);
    // Runs the job's actions; false when a block missed its done.
    bool runActions(const sJob& job, const sList& ops, const sList& actions);
    void forward(unsigned long ch, const sJob& job);
    static void release(CBuffer*& b);

    CIspEngineClientRidez* mClient = nullptr;
    uint32_t mKeys[2] = {};
    uint32_t mPioSize = CIspOperationResKeyRidez::kTotalBytes;
    uint32_t* mPioPool = nullptr;
    CIspOperationResKeyRidez* mGlobal[kSlots] = {};
    CIspOperationResKeyRidez* mLocal[kSlots] = {};
    uint8_t mLocalDone[kSlots] = {};
    CIspHWRegConfigRidez* mRequest = nullptr;
    uint32_t mRequestIndex = 0xFFFFFFFFu;
    CISPLogicalDMAManagerRidez* mManagers[3] = {};
    uint32_t mManagerIndex[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    volatile unsigned long* mDone[2] = {};
    bool mSignals[2] = {};
    sCIspBuffer mContext[2] = {};
    bool mDualBank = false;
    uint32_t mSets = 0, mRefused = 0, mActionsRun = 0, mMisses = 0;
    bool mBuilt = false, mSpawned = false;
};
