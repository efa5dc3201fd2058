// An execution loop for the call-path tests: it keeps the requests its
// clients send (or refuses them), completes them when a test says so, and
// answers an abort by completing the process's kept requests as aborted.
#pragma once
#include <vector>

#include "neural/exeloop/exe_loop.h"
#include "neural/programs/program_manager.h"

namespace nvtest {

struct FakeLoop : CVektEngineExeLoop {
    struct Req {
        _sEngineRequest r;
        uint32_t jobId, priority;
        bool done;
    };
    FakeLoop() : CVektEngineExeLoop("FakeLoop", nullptr, 12, 8, 512, 2, 32, 512) { mInstance = this; }
    ~FakeLoop() override {
        if (mInstance == this) mInstance = nullptr;
    }
    int SendHWRequest(uint32_t userId, _sEngineRequest* r, uint32_t jobId, uint32_t priority) override {
        if (!accept) return -1;
        if (hold) hold(r);
        reqs.push_back({*r, jobId, priority, false});
        user = userId;
        if (completeAtOnce) {
            const size_t i = reqs.size() - 1;
            const bool callback = r->kind == kEngineRequestKindCallback;
            if (callback && callbackEnd == eVektRequestCallBackEvent_reset) reset(i);
            else complete(i, callback ? callbackEnd : eVektRequestCallBackEvent_done);
        }
        return 0;
    }
    int SendAbortRequest(uint32_t userId, uint32_t processId) override {
        for (size_t i = 0; i < reqs.size(); ++i)
            if (reqs[i].jobId == processId && !reqs[i].done) {
                reqs[i].done = true;
                GetCBFunc(userId)(&reqs[i].r, eVektRequestCallBackEvent_aborted, nullptr);
            }
        return 0;
    }
    int SendSecureModeRequest(uint32_t) override { return 0; }
    void updateDSID(uint32_t) override {}
    void setAbortMode(uint8_t) override {}
    void WaitAllIdle() override {}
    void setResetMode(uint8_t) override {}
    void setTaskSwitchEventDisp(uint8_t) override {}
    void Reset() override {}
    void complete(size_t i, eEngineRequestCallBackEvent e) {
        if (e != eVektRequestCallBackEvent_pushed) reqs[i].done = true;
        GetCBFunc(user)(&reqs[i].r, e, nullptr);
    }
    // An engine time-out naming request i as the first running one.
    void reset(size_t i) {
        void* running[1] = {&reqs[i].r};
        GetCBFunc(user)(&reqs[i].r, eVektRequestCallBackEvent_reset, running);
    }
    std::vector<Req> reqs;
    bool accept = true;
    bool completeAtOnce = false;
    eEngineRequestCallBackEvent callbackEnd = eVektRequestCallBackEvent_done;  // how callback requests end at once
    void (*hold)(_sEngineRequest*) = nullptr;
    uint32_t user = 0;
};

}  // namespace nvtest
