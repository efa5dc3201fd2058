// The lens-shading and local tone-mapping filters' commands under the
// fuzzing engine: an input is a script of steps (camera_fuzz::Play3AScript),
// each a record of any of their opcodes (and past them), of any length and
// content, or a data message on an input. The lens shading holds a
// calibration, so cropped parameters of any content regenerate its grids.
// Whatever arrives: every post is taken, after a final trigger no command
// waits, and each pool is whole. The records that carry the flow's own
// pointers (the full-image configuration 6, raw reprocessing 26 and the
// ALS2 profiles 34) are not a host's and are left out.
#include <math.h>

#include "camera/frame/lsc/lsc_filter.h"
#include "camera/algorithms/ltm/ltm_filter.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/fuzz_3a_script.h"

namespace {

constexpr uint32_t kLscOps[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32, 33, 35, 99};
constexpr uint32_t kLtmOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 99};

struct Rig {
    CPipe capture{"ICLSCOut", nullptr, 8}, request{"AlgoOutLTM", nullptr, 8};
    lscf::CLSC2 lsc{"LSC200", nullptr, 40, 0};
    ltm::CLTMRidez ltm{"LTM", nullptr};
    lsc::sCIspCmdCorvaneChLSCConfigure* cal = new lsc::sCIspCmdCorvaneChLSCConfigure{};
    Rig() {
        cal->calibWidth = 4080, cal->calibHeight = 3120;
        for (uint32_t k = 0; k < lsc::kPlanes; ++k) {
            cal->channel[k] = {9000, 255, 260, static_cast<uint16_t>(k * 1024), 34, 0, 0, 17, 13};
            for (uint32_t i = 0; i < 17 * 13; ++i) cal->table[k * 1024 + i] = static_cast<uint16_t>(8192 + i * 3);
        }
        lsc.BindInput(lscf::CLSC::kInCapture, &capture);
        ltm.BindInput(0, 0, ltm::CLTM::kInRequest, &request);
        lsc.Start();
        ltm.Start();
        lsc.LSParamsFullImageSet(cal);
    }
    ~Rig() {
        lsc.Stop();
        ltm.Stop();
        delete cal;
    }

    void run_one(const uint8_t* data, size_t size) {
        camera_fuzz::Reader in{data, size};
        camera_fuzz::Play3AScript(in, {lsc, capture, kLscOps, sizeof kLscOps / sizeof *kLscOps},
                                  {ltm, request, kLtmOps, sizeof kLtmOps / sizeof *kLtmOps});
        // A command may have lowered the lens shading's priority (opcode 28).
        for (int i = 0; i < 10000 && !(camera_fuzz::Whole(lsc) && camera_fuzz::Whole(ltm)); ++i)
            ZIV_scheduler_pause(100);
        // A deferred mode command is held until its channel's next request,
        // a reset or a stop: the stop acknowledges it, as the image's does.
        if (!camera_fuzz::Whole(ltm)) {
            ltm.Stop();
            ltm.Start();
            for (int i = 0; i < 10000 && !camera_fuzz::Whole(ltm); ++i) ZIV_scheduler_pause(100);
        }
        if (!camera_fuzz::Whole(lsc) || !camera_fuzz::Whole(ltm))
            ziv_fuzz::fail("commands still wait after a trigger, or a pool lost entries");
    }
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzRigInOneRun<Rig>(inputs, 200000000, "an input's commands did not end within its time");
}
