// The statistics filter's commands under the fuzzing engine: an input is a
// channel byte, then a script of steps, each a number byte, a length byte
// (at most 64) and that many payload bytes. Numbers below 200 are
// commands, answered in place or posted to the filter's state machine as
// records (run at once while idle, queued by their apply flag while
// streaming); 200 and up drive the machine (reset, start, a frame, a
// collected statistic, a completion, a stop, the stop time-out, a frame's
// command run). Whatever arrives: each command answers 0 or -1, nothing is
// written past a payload's length, every record is back in its pool at
// the end, and the firmware never stops. Commands that read or write
// through a caller's pointer are skipped: only firmware callers send them.
#include <cstring>
#include <vector>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/stat_commands.h"
#include "camera/frame/stats/stat_fsm.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kMaxPayload = 64, kGuard = 32;
constexpr uint8_t kCanary = 0xA5;
constexpr int kRecords = 8;

struct Hooks : festat::IStatHooks {
    void Reset() override {}
    void HwReset() override {}
    void InterruptsStart() override {}
    bool TakeInput() override { return queued > 0 ? (--queued, true) : false; }
    void InputProcess() override { m->control = 0x23; }
    void InputProcessNext() override {
        if (queued) --queued;
    }
    void StatProcess(uint32_t) override {}
    void AllCollected() override {}
    void ProcessCompleted(bool) override {}
    void StopTimerArm() override {}
    void StopTimerCancel() override {}
    void StopFinish() override {}
    void InputsFlush() override { queued = 0; }
    festat::sStatMachine* m = nullptr;
    int queued = 0;
};

void step(festat::sStatMachine& m, Hooks& hooks, uint32_t what) {
    static const int kEvents[] = {festat::kEvReset,        festat::kEvStart,        festat::kEvAECollected,
                                  festat::kEvAWBCollected, festat::kEvAllCollected, festat::kEvCompleted,
                                  festat::kEvStop,         festat::kEvOffline};
    switch (what % 11) {
        case 8: ++hooks.queued, festat::StatPost(m, festat::kEvInput); break;
        case 9: festat::StatStopTimeout(m); break;
        case 10: festat::StatCommandsRun(*m.commands, m.bankOpMode1); break;
        default: festat::StatPost(m, kEvents[what % 11]); break;
    }
}

void run_one(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const uint8_t head = byte();
    const uint64_t channel = head % 6;
    auto* header = new _FE_3A_Stats_Ridez;
    std::memset(header, 0, sizeof *header);
    CFEStatsDrvRidez drv("FuzzStats", nullptr, channel & 1, 0);
    festat::sStatCmdState s;
    festat::StateInit(s, &drv, header, channel);
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    CPool pool(kRecords, sizeof(CMsgQueue::sEntry), 8);
    CMsgQueue immediate(&pool, &s, kRecords), deferred(&pool, &s, kRecords), replay(&pool, &s, kRecords);
    festat::sStatCommands commands = {&pool, &immediate, &deferred, &replay, &s, 0};
    Hooks hooks;
    festat::sStatMachine m = {&hooks, &commands, nullptr, 0, 0, (head & 0x80) != 0, nullptr, 0, 0, false};
    hooks.m = &m;
    festat::StatMachineCreate(m, "FuzzStatFSM");
    while (at < size) {
        const uint32_t cmd = byte();
        if (cmd >= 200) {
            step(m, hooks, cmd - 200);
            continue;
        }
        const size_t length = byte() % (kMaxPayload + 1);
        uint8_t payload[kMaxPayload + kGuard];
        std::memset(payload, kCanary, sizeof payload);
        for (size_t i = 0; i < length; ++i) payload[i] = byte();
        // Their pointers are their firmware callers' memory; no input reaches them.
        if (festat::CarriesPointer(cmd)) continue;
        const int r = festat::AnsweredInPlace(cmd) || !festat::Handled(cmd)
                          ? festat::Execute(s, cmd, length, payload)
                          : festat::StatCommandPost(m, cmd, static_cast<uint32_t>(length), payload);
        if (r != 0 && r != -1) ziv_fuzz::fail("a statistics command answered neither 0 nor -1");
        for (size_t i = length; i < sizeof payload; ++i)
            if (payload[i] != kCanary) ziv_fuzz::fail("a statistics command wrote past its payload");
    }
    festat::StatCommandsFlush(commands);
    if (pool.Balance() != 0) ziv_fuzz::fail("a command record never went back to its pool");
    festat::StatMachineDelete(m);
    delete registry;
    delete header;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's commands did not end within their time");
}
