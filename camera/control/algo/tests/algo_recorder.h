// An algorithm control that keeps every command posted to it (its number
// and payload) and answers without a task: the far side of the
// logical-channel processors in their callers' tests.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/control/algo/algo_control.h"

namespace camtest {

struct AlgoRecorder : CAlgoControl {
    explicit AlgoRecorder(const char* name, int r = 0) : CAlgoControl(name, nullptr, 40, 16, 6), result(r) {}
    void GetResource(uint64_t) override {}
    void ChannelProcess(uint64_t, sEntry*) override {}
    void ReturnIspClientReq(uint64_t, int32_t) override {}
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint8_t* p = cmd->msg.CmdPayload();
        posted.push_back(std::to_string(cmd->msg.CmdType()) + ":" + std::string(p, p + kKept));
        if (answerAt) memcpy(p + answerAt, &answerValue, sizeof answerValue);
        return result;
    }
    using CIOObject::Cmd;
    static constexpr size_t kKept = 48;
    int result;
    size_t answerAt = 0;  // where a query's answer is written (0: none)
    uint32_t answerValue = 0;
    std::vector<std::string> posted;
};

// An algorithm control on its own task with no channel work: its commands
// run as the filter runs them.
struct RunningAlgo : CAlgoControl {
    explicit RunningAlgo(const char* name = "AlgoCtrl") : CAlgoControl(name, nullptr, 40, 16, 6) { Start(); }
    ~RunningAlgo() override { Stop(); }
    void GetResource(uint64_t) override {}
    void ChannelProcess(uint64_t, sEntry*) override {}
    void ReturnIspClientReq(uint64_t, int32_t) override {}
};

// What the facades themselves post for the calls f makes.
template <typename F>
std::vector<std::string> FacadePosts(F f) {
    AlgoRecorder r("Direct");
    f(r);
    return r.posted;
}

}  // namespace camtest
