// The statistics unit's phase-pixel processing: the generator's input from
// the frame (readout and crop in the description's scale, the binned axes
// by the pre-scale, the stabiliser at 1/128 pixel, held to 16 bits), and
// the block's PDP in the bank the driver selected.
#include <math.h>

#include <string>
#include <vector>

#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/fe_stat_ridez.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/fe_stats_block.h"

namespace camtest {
namespace {

// The using-declarations make these members public here, so the tests can call PdpInput without
// building a CFEStatRidez.
struct Probe : CFEStatRidez {
    using CFEStatRidez::PdpInput;
    using CFEStatRidez::sPdpInputs;
};

TEST(FEStatPdp, InputFromTheFrameInTheDescriptionsScale) {
    // Lends its address as a non-null description. It holds no SensorDescr, so this works only
    // while PdpInput does not read through the pointer.
    static const int descr = 0;
    PDAF::Sensor sensor{};
    sensor.descr = reinterpret_cast<const PDAF::SensorDescr*>(&descr);
    sensor.window = {100, 50, 4000, 3000};
    sensor.binX = 2, sensor.binY = 2;
    Probe::sPdpInputs f{{8, 4}, {16, 6}, 640, 480, {0x10000, 0x10000}, 64, {1.5f, -2.0f}};
    PDAF::ISP::PDP::Input in;
    ASSERT_TRUE(Probe::PdpInput(sensor, f, in));
    // The two offsets are added before the sensor's binning of 2 scales them: 8 + 16 = 24 gives x
    // 148, and 4 + 6 = 10 gives y 70. The size scales alike, 640 to 1280.
    EXPECT_EQ(in.rect.x, 100 + 2 * 24);
    EXPECT_EQ(in.rect.y, 50 + 2 * 10);
    EXPECT_EQ(in.rect.w, 1280);
    EXPECT_EQ(in.rect.h, 960);
    EXPECT_EQ(in.binX, 1);
    EXPECT_EQ(in.binY, 1);
    EXPECT_EQ(in.mixing, 0);
    EXPECT_EQ(in.black, 64);
    // The lens shift in 1/128 pixel: 1.5 * 128 = 192 and -2 * 128 = -256.
    EXPECT_EQ(in.oisX, 192);
    EXPECT_EQ(in.oisY, -256);
    EXPECT_EQ(in.focusDistance, 0);
    EXPECT_EQ(in.enable, 1);
    EXPECT_EQ(in.tuning, 0);
    EXPECT_EQ(in.focusDistanceCorrection, 0);
    EXPECT_EQ(in.stabiliserCorrection, 1);

    // A pre-scale of 0x8000 sets that axis's binning to 2, and either axis binned sets mixing. A
    // shift of 300 would be 38400 in 1/128 pixel, so it stops at the 16-bit limits, while NaN
    // becomes 0 and 0.25 becomes 32.
    struct Case {
        uint32_t preScale[2];
        float lens[2];
        int32_t binX, binY, mixing;
        int16_t oisX, oisY;
    } cases[] = {
        {{0x8000, 0x10000}, {0, 0}, 2, 1, 1, 0, 0},
        {{0x10000, 0x8000}, {0, 0}, 1, 2, 1, 0, 0},
        {{0x4000, 0x8000}, {0, 0}, 1, 2, 1, 0, 0},  // only a half bins
        {{0x10000, 0x10000}, {300.0f, -300.0f}, 1, 1, 0, 32767, -32768},
        {{0x10000, 0x10000}, {NAN, 0.25f}, 1, 1, 0, 0, 32},
    };
    for (const Case& c : cases) {
        Probe::sPdpInputs g = f;
        g.preScale[0] = c.preScale[0], g.preScale[1] = c.preScale[1];
        g.lens[0] = c.lens[0], g.lens[1] = c.lens[1];
        ASSERT_TRUE(Probe::PdpInput(sensor, g, in));
        EXPECT_EQ(in.binX, c.binX);
        EXPECT_EQ(in.binY, c.binY);
        EXPECT_EQ(in.mixing, c.mixing);
        EXPECT_EQ(in.oisX, c.oisX);
        EXPECT_EQ(in.oisY, c.oisY);
    }

    // No description, or a frame of no size: bypassed.
    Probe::sPdpInputs empty = f;
    // Tested while the description is still set, and the null description is then tested with the
    // valid f, so each refusal has a single cause.
    empty.height = 0;
    EXPECT_FALSE(Probe::PdpInput(sensor, empty, in));
    sensor.descr = nullptr;
    EXPECT_FALSE(Probe::PdpInput(sensor, f, in));
}

TEST(FEStatPdp, TheBlocksPdpFollowsTheSelectedBank) {
    constexpr uint64_t kPdp1 = 0x130000 + 0x94, kBank1 = 0x8000;
    Camera c;
    uint32_t bank0 = 0, bank1 = 0, black0 = 0, black1 = 0, before0 = 0;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 1, 0);
        auto& isp = c.board.isp();
        // Both banks start with the bypass bit set, so a cleared bit afterwards shows which bank
        // the driver wrote.
        isp.poke(kPdp1, 1), isp.poke(kPdp1 + kBank1, 1);
        before0 = isp.reg(kPdp1 + 4);
        drv.RegisterBankSelect(1);
        drv.PDPGet()->PDPBypass(false);
        drv.PDPGet()->PDPSetBlackLevel(64);
        bank0 = isp.reg(kPdp1), bank1 = isp.reg(kPdp1 + kBank1);
        black0 = isp.reg(kPdp1 + 4), black1 = isp.reg(kPdp1 + kBank1 + 4);
    });
    EXPECT_EQ(bank0 & 1, 1u);
    // Only bank 1 lost its bypass bit, and bank 0's black level still equals the value read before
    // the driver wrote.
    EXPECT_EQ(bank1 & 1, 0u);
    EXPECT_EQ(black0, before0);
    // The level is stored negated in 17 bits: 0x20000 - 64 = 0x1FFC0.
    EXPECT_EQ(black1 & 0x1FFFF, 0x1FFC0u);
}

// The engine model reads the stage back on its own: the state at the first
// frame and at each change, not every frame.
TEST(FEStatPdp, TheStatisticsBlockSaysTheStagesStateWhenItChanges) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    sim::SensorFrame f;
    f.width = 64, f.height = 48;
    f.pixels.assign(64 * 48, 100);
    std::vector<std::string> lines;
    block.set_note([&](const std::string& l) { lines.push_back(l); });
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 1, 0);
        static PDAF::ISP::PDP p;
        // p is static, so this clears the words an earlier run of the test in the same process
        // would leave.
        p = {};
        p.w[PDAF::ISP::PDP::kRegionA + 0] = 1, p.w[PDAF::ISP::PDP::kRegionA + 3] = 1;
        drv.PDPGet()->PDPSetParams(p, 0, 0);
        // The first frame notes the stage on and the second, unchanged, adds nothing; after the
        // bypass the third notes it off and the fourth is silent again.
        block.frame(1, 0, f);
        block.frame(1, 0, f);
        drv.PDPGet()->PDPBypass(true);
        block.frame(1, 0, f);
        block.frame(1, 0, f);
    });
    // Comparing the whole list also catches a repeated note, as four frames must give exactly two
    // lines.
    EXPECT_EQ(lines, (std::vector<std::string>{"stats block 1: PDP on regions 2", "stats block 1: PDP off"}));
}

}  // namespace
}  // namespace camtest
