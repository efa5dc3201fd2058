/*
 * Keeps a fixed set of preallocated jobs and the workers that run them. A requester takes a job
 * with AcquireJob, fills in its configuration and passes it to Submit; the worker runs Processor,
 * and JobDone returns the job's id to the pool before calling the requester back. A job that is
 * never queued goes back through ReleaseJob. The index pool is shared between tasks, so it is used
 * under mutex_ once the master is up.
 */
#include "neural/swengine/sw_engine.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/device_assert.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "neural/controller/trace_buffer.h"
#include "neural/swengine/step_down.h"

CVektSwEngineMaster* CVektSwEngineMaster::pInstance_ = nullptr;
// The position of a name is the node number ArgmaxOp starts and stops, so the order must match.
const char* const sSweProfileNodeDesc::names[sSweProfileNodeDesc::count] = {"amaxStart", "amaxOutloop",
                                                                            "amaxInnerloop"};

CVektSwEngineJob::CVektSwEngineJob(const char* name, CObject* parent, CJobCallback callback, void* data,
                                   unsigned long value)
    : CJob(name, parent, callback, data, value), mConfig{} {
    mConfig.name = Name();
}

int CVektSwEngineJob::Processor() {
    if (mConfig.opType == eVektSweOpReduce) return swe::OpReduce::Compute(&mConfig);
    return 0;
}

CVektSwEngineMaster::CVektSwEngineMaster(const Config& cfg)
    : CObject("VektSwEngineMaster", nullptr),
      mConfig(cfg),
      pNodes_{},
      pIndex_(nullptr),
      mutex_(nullptr),
      mWorkers{},
      pProfiler_(nullptr) {
    DEVICE_ASSERT_TEXT(cfg.numWorkers <= kSweMaxWorkers, "cfg.numWorkers <= (8)");
    char name[32];
    for (uint32_t i = 0; i < cfg.numWorkers; ++i) {
        snprintf(name, sizeof name, "worker%u", i);
        // Worker 2 gets priority 68. The destructor repeats this formula for its step-down, so the
        // two must change together.
        mWorkers[i] = new CJobTask(name, this, static_cast<int>(60 + 4 * i), static_cast<int>(cfg.workerPipeDepth),
                                   cfg.jobSlotsPerWorker, 0x4000);
    }
    for (uint32_t i = 0; i < kSweJobs; ++i) {
        snprintf(name, sizeof name, "job%u", i);
        pNodes_[i] = new CVektSwEngineJob(name, this, &JobDone, this, i);
        DEVICE_ASSERT_TEXT(pNodes_[i] != nullptr, "pNodes_[i]");
        // A job's id is both its place in pNodes_ and its number in the index pool; AcquireJob and
        // ReturnId rely on the two agreeing.
        pNodes_[i]->Cfg().id = i;
    }
    pIndex_ = new CIndexPool(kSweJobs);
    mutex_ = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    DEVICE_ASSERT_TEXT(mutex_ != nullptr, "mutex_ != (OVKMUTEX) 0");
    pProfiler_ = new CProfileUtility(sSweProfileNodeDesc::names, sSweProfileNodeDesc::count);
    DEVICE_ASSERT_TEXT(!pInstance_, "!pInstance_");
    // Published last, so Profiler() gives null until the profiler exists. The assertion above
    // holds the program to one master at a time.
    pInstance_ = this;
}

CVektSwEngineMaster::~CVektSwEngineMaster() {
    // Workers first: no job may complete into a pool that is going.
    for (uint32_t i = 0; i < kSweMaxWorkers; ++i) {
        // Covers the delete below, which stops the worker's task. Entries past numWorkers are
        // null, and deleting them does nothing.
        CPriorityStepDown down(static_cast<int>(60 + 4 * i));
        delete mWorkers[i];
        mWorkers[i] = nullptr;
    }
    delete pProfiler_;
    pProfiler_ = nullptr;
    for (CVektSwEngineJob*& job : pNodes_) {
        delete job;
        job = nullptr;
    }
    DEVICE_ASSERT_TEXT(pIndex_, "pIndex_");
    if (mutex_ && CResourcePool::instance) CResourcePool::instance->Return(mutex_);
    delete pIndex_;
    pInstance_ = nullptr;
}

CProfileUtility* CVektSwEngineMaster::Profiler() { return pInstance_ ? pInstance_->pProfiler_ : nullptr; }

unsigned long CVektSwEngineMaster::JobsOut() const {
    CScopedLock lock(mutex_);
    return pIndex_->InUse();
}

CVektSwEngineJob* CVektSwEngineMaster::AcquireJob() {
    unsigned long id;
    {
        CScopedLock lock(mutex_);
        id = pIndex_->Get();
    }
    // An index outside the table means no job is free, and the caller gets null.
    if (id >= kSweJobs) return nullptr;
    CVektSwEngineJob* job = pNodes_[id];
    CVektSwEngineJob::Config& c = job->Cfg();
    // The reset clears the whole configuration, so the name set by the constructor is carried
    // across it and the id written again. JobDone returns the job by that id.
    const char* name = c.name;
    c = {};
    c.name = name;
    c.id = static_cast<uint32_t>(id);
    return job;
}

int CVektSwEngineMaster::Submit(CVektSwEngineJob* job, uint32_t worker, int timeout) {
    // After this -1 no completion follows, and the job stays out of the pool until the caller
    // releases it.
    if (!job || worker >= mConfig.numWorkers) return -1;
    return mWorkers[worker]->Post(job, timeout);
}

void CVektSwEngineMaster::ReleaseJob(CVektSwEngineJob* job) {
    if (job) ReturnId(job->Cfg().id);
}

int CVektSwEngineMaster::ReturnId(uint32_t id) {
    DEVICE_ASSERT_TEXT(id < kSweJobs, "id < count_");
    CScopedLock lock(mutex_);
    const int rc = pIndex_->Return(id);
    DEVICE_ASSERT_TEXT(rc == 0, "rc == 0");
    return rc;
}

void CVektSwEngineMaster::JobDone(void* data, CJob* raw, unsigned long, int result) {
    DEVICE_ASSERT_TEXT(raw, "pRawJob");
    auto* master = static_cast<CVektSwEngineMaster*>(data);
    DEVICE_ASSERT_TEXT(master, "pMaster");
    auto* job = static_cast<CVektSwEngineJob*>(raw);
    // The requester's part is read before the job can be taken again.
    const CVektSwEngineJob::Config c = job->Cfg();
    master->ReturnId(c.id);
    if (result != 0) RUZ_ERR(__FILE_NAME__, "%s: not run (%d)\n", c.name, result);
    // ReturnId has dropped the lock by now, so the callback may call AcquireJob, and may even be
    // given this same job. That is why only the copy is used here.
    if (c.callback) c.callback(0, c.area, c.userData, c.userArg);
}
