// CVektCallManagerKusk "VektCallManager": the queue between the host's
// procedure calls and the engine. The controller queues each call with
// SendCall and answers the host at once; the manager's task takes the calls
// in order and runs them through the program manager, once, or a repeat
// count of times in batches reported to the host as one call. A flush
// returns once every call queued before it has been dispatched.
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "framework/pipes/pipe.h"
#include "neural/programs/program_manager.h"

inline constexpr uint32_t kCallManagerDepth = 120;
inline constexpr uint32_t kCallManagerBatch = 8;

class CVektCallManagerKusk : public CFilter {
public:
    CVektCallManagerKusk(const char* name, CObject* parent, int priority, uint32_t depth,
                         CVektProgramManagerKusk* programManager);
    ~CVektCallManagerKusk() override;

    // 0 when the call is queued; -1 when the pool is full or the manager is
    // not up (the caller refuses the call).
    int SendCall(const sCTrevCmdProcedureCall* call, VektCallCallback callback = nullptr, void* context = nullptr,
                 unsigned long arg = 0);
    int flushRequest();
    int propertyWrite(uint32_t id, uint32_t value);

    using CObject::Info;
    void Info() const override;
    void DataProcessor(unsigned long input, unsigned long size, void* message) override;

    static void myRuncProc2_Callback(uint32_t programId, uint32_t processId, uint32_t procedureId, uint64_t uuid,
                                     uint32_t event, void* context, unsigned long last);

    uint32_t RepeatCount() const { return mRepeat; }
    unsigned long Queued() const { return mQueued; }
    bool Ready() const { return mReady; }

    static CVektCallManagerKusk* instance;

private:
    struct sItem {
        sCTrevCmdProcedureCall call;
        VektCallCallback callback;
        void* context;
        unsigned long arg;
    };
    struct sPipeCmd {
        uint32_t kind;  // 1 call, 2 flush
        uint32_t pad;
        sItem* item;
    };
    static_assert(sizeof(sPipeCmd) == 16);
    int post(uint32_t kind, sItem* item);
    void run(sItem& item);
    void repeat(sItem& item, uint32_t n);

    _ruz_mutex mMutex;
    CVektProgramManagerKusk* mProgramManager;
    CPipe* mPipe;
    volatile unsigned long* mRepeatSem;
    volatile unsigned long* mFlushSem;
    CPool* mPool;
    uint32_t mDepth;
    unsigned long mQueued;
    uint16_t mSequence;
    bool mFirstBatch;
    uint32_t mBatch;
    uint32_t mRepeat;
    bool mReady;
};
