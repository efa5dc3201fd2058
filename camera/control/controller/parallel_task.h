// CParallelTaskProc "<controller>ParallelTask<nn>": one worker task per
// camera channel. Command 0 carries a function and its two arguments; the
// worker marks the job's start and end in the trace and runs it on its
// own task. Any other command is ignored.
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/core/ruz_lock.h"

class CParallelTaskProc : public CFilter {
public:
    using Job = void (*)(void* a, void* b);
    static constexpr int kPriority = 110;
    static constexpr unsigned long kStackWords = 1024;
    enum eCmd : int32_t { eCmdRun = 0 };

    CParallelTaskProc(const char* name, CObject* parent);
    ~CParallelTaskProc() override;
    int CmdProcessor(unsigned long type, unsigned long length, unsigned long room, void* payload) override;
    // Queues the job; -1 when the worker has no task.
    int Run(Job job, void* a, void* b);
    bool Ready() const { return mReady; }

private:
    struct sJob {
        Job job;
        void* a;
        void* b;
    };
    _ruz_mutex mLock;
    bool mReady = false;
};
