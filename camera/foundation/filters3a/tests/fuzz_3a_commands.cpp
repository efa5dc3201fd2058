// The 3A filters' command path under the fuzzing engine: an input is a
// script of steps (zeros past its end), each either a facade record of any
// opcode, length and content posted to the exposure filter ("AE0", use
// case 5) or the white-balance filter ("AWBBRGB0", use case 4), addresses
// into the caller's memory (camera_fuzz::Play3AScript), or a data message
// of any length and content on one of their inputs.
// Whatever arrives: every post is taken, the handlers see only served
// channels, and after a final trigger no command waits and each pool is
// whole.
#include <cstring>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/awb/awb_filter.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/fuzz_3a_script.h"

namespace {

// The opcodes whose records carry values only (no caller's address).
constexpr uint32_t kOps[] = {
    0, 1, 2, 3, 4, 5, CAEBase::kOpEITUpdate, 6, 99, CAEBase::kOpBiasSet, CAEBase::kOpBiasGet, CAEBase::kOpTargetSet,
    CAEBase::kOpStableGet, CAEBase::kOpOperationModeSet, CAEBase::kOpFlashExposureSet, CAEBase::kOpMainFlashSet,
    CAEBase::kOpToUnstableSet, CAEBase::kOpGainCapSet, CAEBase::kOpGainCapMinSet, CAEBase::kOpMaxIntegrationSet,
    CAEBase::kOpVirtualFrameSize, CAEBase::kOpFlickerData, CAEBase::kOpConfigure, CAEBase::kOpLuxCalcSet,
    CAEBase::kOpMultiCamSession, CAEBase::kOpFlickerFreqSet, CAEBase::kOpPseudoYSet, CAEBase::kOpConvergenceSpeedSet,
    CAEBase::kOpManualExposureSet, CAEBase::kOpSuspendAutoResume,
    // The rest of the opcodes 0-102 whose records carry values only (the
    // forced convergence, 45, waits for a frame the script never sends).
    CAEBase::kOpEITSet, 7, 8, 9, 11, 13, 15, 17, 18, 19, 21, 23, 24, 25, 26, 28, 30, 31, 32, 34, 41, 42, 43, 44, 46, 47,
    48, 50, 51, 52, 53, 54, 56, 57, 58, 59, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 74, 78, 80, 81, 82, 83, 85, 86, 87,
    88, 89, 90, 91, 93, 95, 96, 97, 98, 100, 101, 102, 103};
constexpr uint32_t kWbOps[] = {0,
                               1,
                               2,
                               3,
                               4,
                               5,
                               CAWBCorvane::kOpEvent,
                               CAWBCorvane::kOpCleanUp,
                               6,
                               99,
                               7,
                               8,
                               9,
                               10,
                               11,
                               12,
                               13,
                               16,
                               17,
                               18,
                               21,
                               27,
                               28,
                               30,
                               34,
                               37,
                               42,
                               46,
                               49,
                               54,
                               56,
                               57,
                               15,
                               48,
                               41,
                               61,
                               14,
                               20,
                               22,
                               31,
                               32,
                               33,
                               35,
                               38,
                               39,
                               43,
                               45,
                               50,
                               51,
                               53,
                               55,
                               58,
                               59,
                               60,
                               63};

// The opcodes whose records carry the caller's addresses.
constexpr camera_fuzz::sAddressOp kAddressOps[] = {
    {CAEBase::kOpControlParamGet, {16}, 1},
    {CAEBase::kOpBracketingSet, {40, 48, 56}, 3},
    {CAEBase::kOpTableSet, {24}, 1},
    {CAEBase::kOpTableGet, {24}, 1},
    {72, {16}, 1},
    {CAEBase::kOpUnifiedBracketing, {16}, 1},
    {CAEBase::kOpMultiChBracketing, {16}, 1},
    {CAEBase::kOpTileWeightsSet, {24}, 1, {16, 20}},
    {CAEBase::kOpFDMeteringGet, {16}, 1},
};
constexpr camera_fuzz::sAddressOp kWbAddressOps[] = {
    {19, {24}, 1}, {23, {24}, 1}, {24, {24}, 1}, {25, {24}, 1}, {26, {16, 24, 32, 40, 48, 56}, 6},
    {29, {24}, 1}, {36, {16}, 1}, {40, {24}, 1}, {44, {16}, 1}, {47, {24}, 1},
    {52, {24}, 1}, {62, {24}, 1},
};

void run_one(const uint8_t* data, size_t size) {
    camera_fuzz::Reader in{data, size};
    CPipe stats("Stat2AE", nullptr, 8), wbStats("Stat2AWB", nullptr, 8);
    CAECorvane t("AE0", nullptr, 40, 5);
    CAWBCorvane wb("AWBBRGB0", nullptr, 40, 4);
    t.BindInput(0, 0, 0, &stats);
    t.ChannelStart(0);
    wb.BindInput(0, 0, 0, &wbStats);
    wb.ChannelStart(0);
    camera_fuzz::Play3AScript(
        in, {t, stats, kOps, sizeof kOps / sizeof *kOps, kAddressOps, sizeof kAddressOps / sizeof *kAddressOps},
        {wb, wbStats, kWbOps, sizeof kWbOps / sizeof *kWbOps, kWbAddressOps,
         sizeof kWbAddressOps / sizeof *kWbAddressOps});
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
