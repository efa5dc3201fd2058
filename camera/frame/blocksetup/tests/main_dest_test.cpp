// A frame's main-pipe destinations and the path word the flow takes.
#include "camera/frame/blocksetup/main_dest.h"

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ridez;

TEST(MainDest, SinglePassDestinationsByProcessingMode) {
    struct Case {
        const char* what;
        sDestFrame f;
        uint32_t current, expect;
    };
    auto frame = [](uint32_t mode) {
        sDestFrame f{};
        f.cameraMode = mode;
        return f;
    };
    sDestFrame dual = frame(0), replay = frame(0), fixed = frame(0), vision = frame(0), pipe1 = frame(0);
    dual.dualRawScaler = true, replay.yuvReplay = true, fixed.fixedOutputOnly = true;
    vision.vision = true, pipe1.visionPipe1 = true;
    sDestFrame still = frame(0), stillNoFlow = frame(0);
    still.still = still.hasStillFlow = true, still.unitActive[1] = true;
    stillNoFlow.still = true, stillNoFlow.unitActive[0] = true;
    sDestFrame tf = frame(0), tfNone = frame(2), tfReplay = replay, out = frame(1);
    tf.tfThisStep = tfNone.tfThisStep = tfReplay.tfThisStep = tfReplay.temporalOutput = true;
    out.temporalOutput = true;
    const Case cases[] = {
        {"full", frame(0), 7, 0x98FD},
        {"both raw scalers", dual, 0, 0x98FF},
        {"raw only", frame(1), 0x98FD, 1},
        {"none", frame(2), 0x98FD, 0},
        {"other modes keep the word", frame(5), 0x1234, 0x1234},
        {"YUV replay", replay, 0, 0x80},
        {"fixed output alone", fixed, 0, 0x987D},
        {"vision", vision, 0, 0x99FD},
        {"vision pipe 1", pipe1, 0, 0x9BFD},
        {"still with its flow: active units", still, 0, 0x98FD | kDestStats1},
        {"still without a still flow", stillNoFlow, 0, 0x98FD},
        // The temporal bits as the flow's stages read them: the tiles at
        // 18, the output at 17.
        {"temporal filter: its tiles", tf, 0, 0x498FD},
        {"temporal tiles whatever the mode", tfNone, 0x98FD, 0x40000},
        {"temporal output", out, 0, 0x20001},
        {"no temporal destination on a YUV replay", tfReplay, 0, 0x80},
    };
    for (const Case& c : cases) EXPECT_EQ(SinglePassDestinations(c.f, c.current), c.expect) << c.what;
}

TEST(MainDest, MultiPassDestinationsByModeAndPass) {
    struct Case {
        const char* what;
        uint32_t mode, pass;
        sDestFrame f;
        uint32_t current, expect;
    };
    sDestFrame plain{}, vision{}, units{}, still{}, temporal{};
    vision.vision = true;
    units.unitActive[0] = units.unitActive[1] = true;
    still.still = still.hasStillFlow = true, still.unitActive[0] = true;
    temporal.temporalOutput = true;
    const Case cases[] = {
        {"two-pass: the picture's pass", 1, 1, vision, 0, 0x99FD},
        {"two-pass: the still's last pass runs its units", 1, 1, still, 0, 0x98FD | 1u << 13},
        {"a first pass the modes name nothing for keeps the word", 1, 0, plain, 0x1234, 0x1234},
        {"flash: raw and both units", 2, 1, plain, 0, 0x6001},
        {"flash: the passes before the picture write no back-end output", 2, 2, vision, 0, 0x987D},
        {"flash: pass 3 as pass 2", 2, 3, plain, 7, 0x987D},
        {"flash: the picture's pass", 2, 4, vision, 0, 0x99FD},
        {"flash: the last pass of a still runs no unit", 2, 4, still, 0, 0x98FD},
        {"flash: a pass past the table keeps the word", 2, 5, plain, 0x55, 0x55},
        {"short exposure: the picture's pass with its units", 3, 1, units, 0, 0x98FD | 3u << 13},
        {"short exposure: the last pass runs nothing", 3, 2, still, 0x98FD, 0},
        {"bracket: raw and both units", 4, 1, plain, 0, 0x6001},
        {"bracket: pass 2", 4, 2, plain, 0, 0x987D},
        {"bracket: the still's last pass", 4, 3, still, 0, 0x98FD | 1u << 13},
        {"the temporal output on any pass", 2, 2, temporal, 0, 0x2987D},
    };
    for (const Case& c : cases) EXPECT_EQ(MultiPassDestinations(c.f, c.mode, c.pass, c.current), c.expect) << c.what;
}

TEST(MainDest, PathWordTakesEachStageFromItsDestinationBit) {
    // The full pipe: raw scaler 0, Bayer, demosaic (15), raw noise (3),
    // colour front and back (5, 6), back-end scaler (7), 11 and 12.
    const uint32_t full = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 19 | 1u << 20;
    EXPECT_EQ(ProcessingPathWord(kDestMain, false, false), full);
    EXPECT_EQ(ProcessingPathWord(1u << 17 | 1u << 18 | 1u << 8 | 1u << 9 | 1u << 10, false, false),
              1u << 5 | 1u << 6 | 1u << 14 | 1u << 16 | 1u << 18);
    // Destination bits without a stage (13, 14: the still's units) and the
    // units' own bits.
    EXPECT_EQ(ProcessingPathWord(kDestStats0 | kDestStats1, true, false), 1u << 11);
    EXPECT_EQ(ProcessingPathWord(0, false, true), 1u << 12);
}

}  // namespace
}  // namespace camtest
