// The tone-curve and depth-histogram filters' commands under the fuzzing
// engine: an input is a script of steps (zeros past its end), each either
// a record of any of their opcodes (and past them), of any length and
// content, or a data message of any length on the filter's input.
// Whatever arrives: every post is taken, after a final trigger no command
// waits and each pool is whole, and the tone curve's lux tables stay
// within their one to eight points. The depth filter's device set-up
// (opcode 10) carries the flow's addresses and is not a host's.
#include <cstring>

#include "camera/depthhist/depth_hist_proc.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tone/tone_curve_filter.h"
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

constexpr uint32_t kToneOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99};
constexpr uint32_t kDepthOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 99};

template <typename F>
bool Whole(const F& f) {
    return f.Queues().Pending() == 0 && f.Queues().PoolBalance() == 0;
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    CPipe hist("AlgoOutRGBHist", nullptr, 8), dhp("ICDHPOut", nullptr, 8);
    tonecurve::CToneCurve tone("ToneCurve00", nullptr);
    CDepthHistProc depth("DepthHist05", nullptr, 40);
    tone.BindInput(0, &hist);
    depth.BindInput(0, &dhp);
    tone.Start();
    depth.Start();
    while (in.more()) {
        const uint8_t step = in.u8();
        uint8_t bytes[filters3a::kRecordArgBytes] = {};
        const size_t n = in.u8() % (sizeof bytes + 1);
        for (size_t i = 0; i < n; ++i) bytes[i] = in.u8();
        const bool toDepth = step & 2;
        if (step & 1) {
            ruzMsg m;
            if (m.SetData(0, n % 32, bytes)) (toDepth ? dhp : hist).Post(&m, -1);
            continue;
        }
        const uint32_t op = toDepth ? kDepthOps[(step >> 2) % (sizeof kDepthOps / sizeof *kDepthOps)]
                                    : kToneOps[(step >> 2) % (sizeof kToneOps / sizeof *kToneOps)];
        CIOObject& to = toDepth ? static_cast<CIOObject&>(depth) : tone;
        if (filters3a::PostRecord(to, op, bytes, n) != 0) ziv_fuzz::fail("a command record was not taken");
    }
    uint8_t trigger[16] = {0xFC, 0xFF, 0xFF, 0xFF};
    for (CPipe* p : {&hist, &dhp}) {
        ruzMsg m;
        m.SetData(0, sizeof trigger, trigger);
        p->Post(&m, -1);
    }
    for (int i = 0; i < 10000 && (hist.InPipe() || dhp.InPipe()); ++i) ZIV_scheduler_pause(100);
    if (!Whole(tone) || !Whole(depth)) ziv_fuzz::fail("commands still wait after a trigger, or a pool lost entries");
    for (uint32_t p = 0; p < tonecurve::kParams; ++p) {
        tonecurve::sToneCurveLuxAdapationTable t{};
        tone.Driver().GetLuxAdaptationTable(p, &t, nullptr);
        if (t.count < 1 || t.count > 8) ziv_fuzz::fail("a lux table of a point count the driver refuses was kept");
    }
    tone.Stop();
    depth.Stop();
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's commands did not end within its time");
}
