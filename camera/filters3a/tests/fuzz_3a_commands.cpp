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
#include "camera/tests/fuzz_3a_script.h"

namespace {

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

void run_one(const uint8_t* data, size_t size) {
    camera_fuzz::Reader in{data, size};
    CPipe stats("Stat2AE", nullptr, 8), wbStats("Stat2AWB", nullptr, 8);
    CAECorvane t("AE0", nullptr, 40, 5);
    CAWBCorvane wb("AWBBRGB0", nullptr, 40, 4);
    t.BindInput(0, 0, 0, &stats);
    t.ChannelStart(0);
    wb.BindInput(0, 0, 0, &wbStats);
    wb.ChannelStart(0);
    camera_fuzz::Play3AScript(in, {t, stats, kOps, sizeof kOps / sizeof *kOps},
                              {wb, wbStats, kWbOps, sizeof kWbOps / sizeof *kWbOps});
    t.ChannelStop(0, -1);
    wb.ChannelStop(0, -1);
    if (!camera_fuzz::Whole(t) || !camera_fuzz::Whole(wb))
        ziv_fuzz::fail("commands still wait after a trigger, or a pool lost entries");
    for (uint64_t ch : {2u, 3u})
        if (t.Channel(ch) || wb.Channel(ch)) ziv_fuzz::fail("a command reached a channel the filter does not serve");
    if (wb.Channel(5)) ziv_fuzz::fail("a command reached a channel the filter does not serve");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's commands did not end within its time");
}
