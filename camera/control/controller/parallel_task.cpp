#include "camera/control/controller/parallel_task.h"

#include <string.h>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/ktrace_event_ids.h"

namespace {}  // namespace

CParallelTaskProc::CParallelTaskProc(const char* name, CObject* parent) : CFilter(name, parent, kPriority, 0, 0, 0) {
    ruzMutexInit(&mLock);
    if (Spawn(kStackWords, 0, nullptr, true) != 0) return;
    Setup();
    Start();
    mReady = true;
}

CParallelTaskProc::~CParallelTaskProc() {
    if (!mReady) return;
    Stop();
    TearDown();
}

int CParallelTaskProc::Run(Job job, void* a, void* b) {
    if (!mReady || !job) return -1;
    const sJob j{job, a, b};
    CScopedLock lock(&mLock);
    return Command(eCmdRun, &j, sizeof j, 0);
}

int CParallelTaskProc::CmdProcessor(unsigned long type, unsigned long length, unsigned long, void* payload) {
    if (type != eCmdRun || length < sizeof(sJob)) return 0;
    sJob j;
    memcpy(&j, payload, sizeof j);
    CispTracePoint(ktrace::kParalleltaskJobStarted);
    j.job(j.a, j.b);
    CispTracePoint(ktrace::kParalleltaskJobDone);
    return 0;
}
