// The 3A filters' command path under the fuzzing engine: an input is a
// script of steps (zeros past its end), each either a facade record of any
// common or by-value opcode, length and content posted to the exposure filter ("AE0",
// use case 5) or the white-balance filter ("AWBBRGB0", use case 4), or a
// data message of any length and content on one of their inputs.
// Whatever arrives: every post is taken, the handlers see only served
// channels, and after a final trigger no command waits and each pool is
// whole.
#include <cstring>

#include "camera/ae/ae_filter.h"
#include "camera/awb/awb_filter.h"
#include "camera/tests/camera_fuzz.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t u8() { return at < size ? data[at++] : 0; }
};

// Opcodes whose records carry no pointer: the common ones and the
// boundaries' update.
// The opcodes whose records carry values only (no caller's address).
constexpr uint32_t kOps[] = {0, 1, 2, 3, 4, 5, CAEBase::kOpEITUpdate, 6, 99, CAEBase::kOpBiasSet,
                             CAEBase::kOpBiasGet, CAEBase::kOpTargetSet, CAEBase::kOpStableGet,
                             CAEBase::kOpOperationModeSet, CAEBase::kOpFlashExposureSet, CAEBase::kOpMainFlashSet,
                             CAEBase::kOpToUnstableSet, CAEBase::kOpGainCapSet, CAEBase::kOpGainCapMinSet,
                             CAEBase::kOpMaxIntegrationSet, CAEBase::kOpVirtualFrameSize, CAEBase::kOpFlickerData,
                             CAEBase::kOpConfigure, CAEBase::kOpLuxCalcSet, CAEBase::kOpMultiCamSession,
                             CAEBase::kOpFlickerFreqSet, CAEBase::kOpPseudoYSet, CAEBase::kOpConvergenceSpeedSet,
                             CAEBase::kOpManualExposureSet, CAEBase::kOpSuspendAutoResume};
constexpr uint32_t kWbOps[] = {0,  1,  2,  3,  4,  5,  CAWBCorvane::kOpEvent, CAWBCorvane::kOpCleanUp, 6,  99, 7,
                               8,  9,  10, 11, 12, 13, 16, 17, 18, 21, 27, 28, 30, 34, 37, 42, 46, 49, 54, 56, 57, 15, 48,
                               41, 61};

template <typename F>
bool Whole(const F& f) {
    return f.Queues().Pending() == 0 && f.Queues().PoolBalance() == 0;
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    CPipe stats("Stat2AE", nullptr, 8), wbStats("Stat2AWB", nullptr, 8);
    CAECorvane t("AE0", nullptr, 40, 5);
    CAWBCorvane wb("AWBBRGB0", nullptr, 40, 4);
    t.BindInput(0, 0, 0, &stats);
    t.ChannelStart(0);
    wb.BindInput(0, 0, 0, &wbStats);
    wb.ChannelStart(0);
    while (in.more()) {
        const uint8_t step = in.u8();
        uint8_t bytes[filters3a::kRecordArgBytes] = {};
        const size_t n = in.u8() % (sizeof bytes + 1);
        for (size_t i = 0; i < n; ++i) bytes[i] = in.u8();
        const bool white = step & 2;
        if (step & 1) {
            ruzMsg m;
            if (m.SetData(0, n % 32, bytes)) (white ? wbStats : stats).Post(&m, -1);
            continue;
        }
        const uint32_t op = white ? kWbOps[(step >> 2) % (sizeof kWbOps / sizeof *kWbOps)]
                                  : kOps[(step >> 2) % (sizeof kOps / sizeof *kOps)];
        CIOObject& to = white ? static_cast<CIOObject&>(wb) : t;
        if (filters3a::PostRecord(to, op, bytes, n) != 0) ziv_fuzz::fail("a command record was not taken");
    }
    uint8_t trigger[16] = {0xFC, 0xFF, 0xFF, 0xFF};
    for (CPipe* p : {&stats, &wbStats}) {
        ruzMsg m;
        m.SetData(0, sizeof trigger, trigger);
        p->Post(&m, -1);
    }
    // Once the task took the trigger, the command behind it runs after it.
    for (int i = 0; i < 10000 && (stats.InPipe() || wbStats.InPipe()); ++i) ZIV_scheduler_pause(100);
    t.ChannelStop(0, -1);
    wb.ChannelStop(0, -1);
    if (!Whole(t) || !Whole(wb)) ziv_fuzz::fail("commands still wait after a trigger, or a pool lost entries");
    for (uint64_t ch : {2u, 3u})
        if (t.Channel(ch) || wb.Channel(ch)) ziv_fuzz::fail("a command reached a channel the filter does not serve");
    if (wb.Channel(5)) ziv_fuzz::fail("a command reached a channel the filter does not serve");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's commands did not end within its time");
}
