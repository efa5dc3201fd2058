// The vision statistics block and its resize units on the ISP window's
// storage: the float resize set-up's rounding, the input's DMA format by
// the configuration's index, the global table's port, the bank the
// sub-drivers follow and the key-point operations that change nothing.
#include <gtest/gtest.h>

#include "camera/hardware/frontend/fe_dma.h"
#include "camera/hardware/frontend/vision_stats_drv.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

constexpr uint64_t kIsp = sim::ZizazozBoard::kIspBase;
constexpr uint64_t kV = 0x100000, kV1 = 0x200000;  // the block's two banks, offsets in the ISP window
constexpr uint64_t kPipeRes = 0x47C, kOther = 0x300000;

TEST(VisionResize, TheFloatSetUpRoundsOffsetsStepsAndInverses) {
    Camera c;
    c.run([&] {
        CVisionStatsDrvRidez v("Vision", nullptr, kIsp + kV, kIsp + kV1);
        v.PipeResize()->SetupRes(0.5f, 0.25f, 1920.0f, 1080.0f, 640, 360);
        v.PipeResize()->SetupRes(0.0f, 0.0f, 1920.0f, 1080.0f, 0, 0);  // no output: no step, no division
        v.RegisterBankSelect(1);
        v.PipeResize()->SetupRes(1.0f, 1.0f, 1920.0f, 1080.0f, 1920, 1080);
    });
    const uint64_t r = kV + kPipeRes, r1 = kV1 + kPipeRes;
    EXPECT_EQ(c.board.isp().reg(r + 0x14), 0u);
    EXPECT_EQ(c.board.isp().reg(r + 0x1C), 0u);
    EXPECT_EQ(c.board.isp().reg(r1 + 0x08), 1920u | 1080u << 16);
    EXPECT_EQ(c.board.isp().reg(r1 + 0x0C), 8u);
    EXPECT_EQ(c.board.isp().reg(r1 + 0x14), 0x10000u);
    EXPECT_EQ(c.board.isp().reg(r1 + 0x1C), 0x10000u);
}

TEST(VisionResize, SixFortyByThreeSixtyFromFullHd) {
    Camera c;
    c.run([&] {
        CVisionStatsDrvRidez v("Vision", nullptr, kIsp + kV, kIsp + kV1);
        v.PipeResize()->SetupRes(0.5f, 0.25f, 1920.0f, 1080.0f, 640, 360);
    });
    const uint64_t r = kV + kPipeRes;
    EXPECT_EQ(c.board.isp().reg(r + 0x08), 640u | 360u << 16);
    EXPECT_EQ(c.board.isp().reg(r + 0x0C), 4u);
    EXPECT_EQ(c.board.isp().reg(r + 0x10), 2u);
    EXPECT_EQ(c.board.isp().reg(r + 0x14), 0x30000u);
    EXPECT_EQ(c.board.isp().reg(r + 0x18), 0x30000u);
    EXPECT_EQ(c.board.isp().reg(r + 0x1C), 0x5555u);
    EXPECT_EQ(c.board.isp().reg(r + 0x20), 0x5555u);
}

TEST(VisionStats, InputFormatsFollowTheTableAndUnlistedOnesAreNone) {
    const int32_t expect[17] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4, -1};
    for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(CVisionStatsDrvRidez::InputFormat(i), expect[i]) << i;
    EXPECT_EQ(CVisionStatsDrvRidez::InputFormat(0xFFFFFFFFu), -1);
}

TEST(VisionStats, InputConfigSizesTheBlockAndSelectsItsPipe) {
    Camera c;
    c.run([&] {
        CVisionStatsDrvRidez v("Vision", nullptr, kIsp + kV, kIsp + kV1);
        const sVisionDrvIOConfig in = {1280, 720, 5, 1, 3};
        v.InputConfig(&in, 0x2A, 1);
        v.InputConfig(&in, 0x15, 0);
        // A read DMA configured with no format directly reads alike.
        CDMADrvRidezSrc other("Other", nullptr, reinterpret_cast<void*>(kIsp + kOther),
                              reinterpret_cast<void*>(kIsp + kOther + 0x8000));
        other.Config(1280, 720, 0xFFFFFFFFu, 1, 0);
    });
    EXPECT_EQ(c.board.isp().reg(kV + 0x000), 1280u | 720u << 16);
    EXPECT_EQ(c.board.isp().reg(kV + 0x004) & 3u, 3u);
    EXPECT_EQ(c.board.isp().reg(0x6F4) & 0x3Fu, 0x2Au);
    EXPECT_EQ(c.board.isp().reg(0x6F0) & 0x3Fu, 0x15u);
    for (uint64_t at = 0; at < 0x40; at += 4)
        EXPECT_EQ(c.board.isp().reg(kV + 0x804A8 + at), c.board.isp().reg(kOther + at)) << "input DMA word " << at;
}

TEST(VisionStats, TheGlobalTableIsWrittenThroughItsPortFromItsIndex) {
    Camera c;
    uint16_t back[3] = {};
    c.run([&] {
        CVisionStatsDrvRidez v("Vision", nullptr, kIsp + kV, kIsp + kV1);
        uint16_t entries[3] = {0x111, 0x222, 0xF333};
        v.GlobalLutMemAccess(entries, 10, 3, true);
        v.GlobalLutConfig(true);
        v.GlobalLutMemAccess(back, 126, 3, false);  // two entries are left from 126
    });
    EXPECT_EQ(c.board.isp().reg(kV + 0x2D8), 126u);
    EXPECT_EQ(c.board.isp().reg(kV + 0x2DC), 0x333u) << "12-bit entries";
    EXPECT_EQ(c.board.isp().reg(kV + 0x2D4) & 0xFu, 0u);
    EXPECT_EQ(back[0], 0x333u);
    EXPECT_EQ(back[2], 0u) << "no read past the table";
}

// Bits 0..3 take the one bit !enable: a table switched off sets its
// bypass bit alone.
TEST(VisionStats, TheGlobalTableSwitchedOffSetsOnlyItsBypassBit) {
    Camera c;
    uint32_t off = 0, on = 0;
    c.run([&] {
        CVisionStatsDrvRidez v("Vision", nullptr, kIsp + kV, kIsp + kV1);
        v.GlobalLutConfig(false);
        off = c.board.isp().reg(kV + 0x2D4) & 0xFu;
        v.GlobalLutConfig(true);
        on = c.board.isp().reg(kV + 0x2D4) & 0xFu;
    });
    EXPECT_EQ(off, 1u);
    EXPECT_EQ(on, 0u);
}

TEST(VisionStats, KeyPointOperationsChangeNoRegister) {
    Camera c;
    std::vector<uint32_t> before, after;
    auto snapshot = [&](std::vector<uint32_t>& out) {
        for (uint64_t at = 0; at < 0x500; at += 4) out.push_back(c.board.isp().reg(kV + at));
    };
    c.run([&] {
        CVisionStatsDrvRidez v("Vision", nullptr, kIsp + kV, kIsp + kV1);
        v.HATEnable(true, false, true, false);
        snapshot(before);
        v.KeyDetectionEnable(true);
        v.KeyDetectionConfig(nullptr);
        v.DecimationConfig(nullptr);
        snapshot(after);
    });
    EXPECT_EQ(before, after);
    EXPECT_EQ(c.board.isp().reg(kV + 0x244) & 1u, 1u);
    EXPECT_EQ(c.board.isp().reg(kV + 0x248) & 1u, 0u);
}

}  // namespace
}  // namespace camtest
