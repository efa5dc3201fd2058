// The software engine: tensor operations run on the firmware's own cores.
// CVektSwEngineMaster owns a pool of 128 jobs and up to eight workers;
// a requester takes a job from the pool, fills its configuration and
// posts it to a worker; the worker runs it and the completion returns the
// job to the pool before the requester's callback is called.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "neural/swengine/job.h"
#include "neural/swengine/tensor.h"

class CProfileUtility;

inline constexpr uint32_t kSweMaxWorkers = 8;
inline constexpr uint32_t kSweJobs = 128;

enum eVektSweOp : uint32_t { eVektSweOpReduce = 1 };

struct sVektSweReduceParams {
    uint32_t numAxes;
    uint32_t axis;
};

// Called with 0, the job's area and the requester's two arguments; a job
// that did not run is logged by the completion.
using CVektSweUserCallback = void (*)(int zero, void* area, void* userData, void* userArg);

class CVektSwEngineJob : public CJob {
public:
    struct Config {
        const char* name;
        uint32_t id;
        void* area;
        CVektSweUserCallback callback;
        void* userData;
        void* userArg;
        uint32_t opType;
        const sVektSweReduceParams* params;
        uint32_t numTensors;
        CTrevTensor tensors[2];  // input, output
    };

    CVektSwEngineJob(const char* name, CObject* parent, CJobCallback callback, void* data, unsigned long value);
    int Processor() override;
    Config& Cfg() { return mConfig; }

private:
    Config mConfig;
};

struct sSweProfileNodeDesc {
    static constexpr uint32_t count = 3;
    static const char* const names[count];
};

class CVektSwEngineMaster : public CObject {
public:
    struct Config {
        uint32_t numWorkers;
        uint32_t workerPipeDepth;
        uint32_t jobSlotsPerWorker;
    };

    explicit CVektSwEngineMaster(const Config& cfg);
    ~CVektSwEngineMaster() override;

    // A job of the pool with its configuration cleared, or null when all
    // 128 are out.
    CVektSwEngineJob* AcquireJob();
    // Posts a filled job to worker `worker`; 0 when queued. A job that is
    // not queued stays the caller's: give it back with ReleaseJob.
    int Submit(CVektSwEngineJob* job, uint32_t worker, int timeout);
    void ReleaseJob(CVektSwEngineJob* job);

    uint32_t Workers() const { return mConfig.numWorkers; }
    CJobTask* Worker(uint32_t i) const { return i < mConfig.numWorkers ? mWorkers[i] : nullptr; }
    unsigned long JobsOut() const;
    static CProfileUtility* Profiler();
    static CVektSwEngineMaster* pInstance_;

private:
    static void JobDone(void* master, CJob* job, unsigned long value, int result);
    int ReturnId(uint32_t id);

    Config mConfig;
    CVektSwEngineJob* pNodes_[kSweJobs];
    CIndexPool* pIndex_;
    _ruz_mutex* mutex_;
    CJobTask* mWorkers[kSweMaxWorkers];
    CProfileUtility* pProfiler_;
};

namespace swe {

class OpReduce {
public:
    // 0 when the argmax ran; -1 for a request it cannot run (logged).
    static int Compute(CVektSwEngineJob::Config* req);
};

// Reduces `in` along `axis` to the position of each line's maximum.
template <typename T, typename U>
int ArgmaxOp(const CTrevTensor& in, CTrevTensor& out, unsigned axis);

}  // namespace swe
