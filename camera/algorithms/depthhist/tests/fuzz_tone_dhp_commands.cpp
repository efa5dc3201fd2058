// The tone-curve and depth-histogram filters' commands under the fuzzing
// engine: an input is a script of steps (camera_fuzz::Play3AScript), each
// a record of any of their opcodes (and past them), of any length and
// content, or a data message of any length on the filter's input.
// Whatever arrives: every post is taken, after a final trigger no command
// waits and each pool is whole, and the tone curve's lux tables stay
// within their one to eight points. The two filters live through the
// whole run, as the image's do; the depth filter's device set-up (opcode
// 10) carries the flow's addresses and is not a host's.
#include "camera/algorithms/depthhist/depth_hist_proc.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/fuzz_3a_script.h"
#include "camera/algorithms/tone/tone_curve_filter.h"

namespace {

constexpr uint32_t kToneOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99};
constexpr uint32_t kDepthOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 99};

struct Rig {
    CPipe hist{"AlgoOutRGBHist", nullptr, 8}, dhp{"ICDHPOut", nullptr, 8};
    tonecurve::CToneCurve tone{"ToneCurve00", nullptr};
    CDepthHistProc depth{"DepthHist05", nullptr, 40};
    Rig() {
        tone.BindInput(0, &hist);
        depth.BindInput(0, &dhp);
        tone.Start();
        depth.Start();
    }
    ~Rig() {
        tone.Stop();
        depth.Stop();
    }

    void run_one(const uint8_t* data, size_t size) {
        camera_fuzz::Reader in{data, size};
        camera_fuzz::Play3AScript(in, {tone, hist, kToneOps, sizeof kToneOps / sizeof *kToneOps},
                                  {depth, dhp, kDepthOps, sizeof kDepthOps / sizeof *kDepthOps});
        // A command may have lowered a task's priority (opcode 8) below this
        // thread's: its queued commands then run when it gets the processor.
        for (int i = 0; i < 10000 && !(camera_fuzz::Whole(tone) && camera_fuzz::Whole(depth)); ++i)
            ZIV_scheduler_pause(100);
        if (!camera_fuzz::Whole(tone) || !camera_fuzz::Whole(depth))
            ziv_fuzz::fail("commands still wait after a trigger, or a pool lost entries");
        for (uint32_t p = 0; p < tonecurve::kParams; ++p) {
            tonecurve::sToneCurveLuxAdapationTable t{};
            tone.Driver().GetLuxAdaptationTable(p, &t, nullptr);
            if (t.count < 1 || t.count > 8) ziv_fuzz::fail("a lux table of a point count the driver refuses was kept");
        }
    }
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzRigInOneRun<Rig>(inputs, 200000000, "an input's commands did not end within its time");
}
