// The PDM stream over the capture path's components on registers in
// memory: the clock tree configured from the crystal or the PLL, the pads,
// the decimation path, and the order rules.
#include <gtest/gtest.h>

#include <vector>

#include "alwayson/audio/drivers/pdm_path_drivers.h"
#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/framework/tests/on_core.h"

using namespace af;

namespace {

// The pads, recorded: registered after the path's own, so the stream finds it.
struct Pads : GPIONVXZ5540 {
    ZIVMutex mutex;
    std::vector<std::pair<uint16_t, uint32_t>> modes;
    Pads() : GPIONVXZ5540(&mutex) {}
    uint32_t _doSetMode(uint16_t pin, uint32_t mode) override {
        modes.emplace_back(pin, mode);
        return kOk;
    }
};

struct Rig {
    FakeRegisters clocks, power, config, pdmc, dec[5];
    PdmPathDrivers drivers;
    Pads pads;
    Rig() : drivers(PdmPathBlocks{clocks, power, config, pdmc, {&dec[0], &dec[1], &dec[2], &dec[3], &dec[4]}}) {
        power.powerStates = true;
        power.settleMask = 0;
        config.settleMask = 0;
        pdmc.settleMask = 3;  // flush and reset complete at once
        pdmc.words[PDMCZ5540::kCapabilities] = 5u << 16;
        for (FakeRegisters& d : dec) d.settleMask = 0;
    }
};

struct PdmStreamTest : audio_test::OnCore {
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : h.console()) printf("%s\n", line.c_str());
    }
};

TEST_F(PdmStreamTest, GpioModesBecomeKernelFlags) {
    EXPECT_EQ(gpioFlagsForMode(8), 7u);
    EXPECT_EQ(gpioFlagsForMode(0xB), 0xBu);
    EXPECT_EQ(gpioFlagsForMode(12), 0xCu);
    EXPECT_EQ(gpioFlagsForMode(1), 0u);
    EXPECT_EQ(gpioFlagsForMode(2 | 2u << 8 | 2u << 10 | 3u << 13 | 5u << 15 | 2u << 19),
              1u | 0x100 | 0x600 | 0x3000 | 5u << 16 | 0x200000);
    // Each field alone, over a pad mode that adds no flag of its own.
    const struct {
        uint32_t mode, flags;
    } fields[] = {{1u << 8, 0},         {2u << 8, 0x100},     {3u << 8, 0},       {1u << 10, 0x200},
                  {2u << 10, 0x600},    {3u << 10, 0x400},    {4u << 10, 0},      {7u << 10, 0},
                  {1u << 13, 0x2000},   {2u << 13, 0x1000},   {3u << 13, 0x3000}, {0xFu << 15, 0xFu << 16},
                  {1u << 19, 0x100000}, {2u << 19, 0x200000}, {3u << 19, 0}};
    for (const auto& f : fields) EXPECT_EQ(gpioFlagsForMode(f.mode), f.flags) << std::hex << f.mode;
}

TEST_F(PdmStreamTest, ClockStagesMustMatchTheSource) {
    run([] {
        Rig rig;
        PDMStream& s = rig.drivers.stream();
        EXPECT_EQ(s.configClk({fourcc("xi0 "), 2, {24000000, 2400000}}), kBadArgument);
        EXPECT_EQ(s.configClk({fourcc("plla"), 1, {2400000, 0}}), kBadArgument);
        EXPECT_TRUE(rig.clocks.writes.empty());  // no clock touched
        EXPECT_EQ(s.enableClk(true), kNotPermitted);
    });
}

TEST_F(PdmStreamTest, CrystalClockPathConfiguresTheTreeAndLeavesItOff) {
    run([] {
        Rig rig;
        PDMStream& s = rig.drivers.stream();
        ASSERT_EQ(s.configClk({fourcc("xi0 "), 1, {2400000, 0}}), kOk);
        // The pre-divider takes the crystal (selector 0); the N divider
        // makes 2.4 MHz of 24 MHz x 2: 20.
        EXPECT_EQ((rig.clocks.words[0x40314] >> 24) & 1, 0u);
        EXPECT_EQ(rig.clocks.words[0x40310] & 0x2FF, 20u);
        EXPECT_EQ(rig.clocks.words[0x40040], 0u);  // the reference clock is not configured
        // The reference clock's power state was switched on and off again.
        EXPECT_EQ(rig.power.words[0x40E0] & 0xF, 0u);
        bool powered = false;
        for (auto [offset, value] : rig.power.writes) powered |= offset == 0x40E0 && (value & 0xF) == 15;
        EXPECT_TRUE(powered);
        ASSERT_EQ(s.enableClk(true), kOk);
        EXPECT_NE(rig.clocks.words[0x40334] & (1u << 31), 0u);  // 'in0 ' enabled
        ASSERT_EQ(rig.pads.modes.size(), 10u);
        EXPECT_EQ(rig.pads.modes.front(), (std::pair<uint16_t, uint32_t>(0x1C, 8)));
        EXPECT_EQ(rig.pads.modes.back(), (std::pair<uint16_t, uint32_t>(0x25, 8)));
        size_t writes = rig.clocks.writes.size();
        ASSERT_EQ(s.enableClk(true), kOk);  // no change asked
        EXPECT_EQ(rig.clocks.writes.size(), writes);
        ASSERT_EQ(s.enableClk(false), kOk);
        EXPECT_EQ(rig.pads.modes.back(), (std::pair<uint16_t, uint32_t>(0x25, 0xB)));
        EXPECT_EQ(rig.clocks.words[0x40334] & (1u << 31), 0u);
    });
}

TEST_F(PdmStreamTest, DataPathConfiguresControllerMuxesAndDecimators) {
    run([] {
        Rig rig;
        PDMStream& s = rig.drivers.stream();
        ASSERT_EQ(s.configClk({fourcc("xi0 "), 1, {1024000, 0}}), kOk);
        struct {
            DecimatorFilterConfig header;
            uint32_t coefficients[2];
        } filter{{{}, {4, 4, 4}, 0, {8, 8, 8}, 0, 2}, {5, 6}};
        PdmDataConfig data{0x5, 16, 4, &filter.header, {{1, 0}, {}, {0, 1}, {}, {}}, {2, 2, 3, 3, 4}};
        EXPECT_EQ(s.enableData(true), kNotPermitted);  // not configured
        ASSERT_EQ(s.configData(data), kOk);
        uint64_t ratio = 0;
        ASSERT_EQ(s.getDecimatorRatio(ratio), kOk);
        EXPECT_EQ(ratio, 64u);  // 1024000 / 64 = 16000
        EXPECT_EQ(rig.dec[0].words[DecimatorZ5540::kRate], 0x0104103Fu);
        EXPECT_EQ(rig.dec[2].words[DecimatorZ5540::kPolarityPhase], 0x10u);
        EXPECT_TRUE(rig.dec[1].writes.empty());
        EXPECT_EQ(rig.config.words[DecimatorMuxZ5540::kInputControl], 2u | 3u << 8);
        EXPECT_EQ(rig.pdmc.words[PDMCZ5540::kFifoShift], 16u << 8);
        rig.pdmc.words[PDMCZ5540::kStatus] = PDMCZ5540::kRxRunning;
        ASSERT_EQ(s.enableData(true), kOk);
        EXPECT_EQ(s.configData(data), kNotPermitted);  // while running
        ASSERT_EQ(s.enableData(false), kTimeout);      // RX_RUNNING stays set
        rig.pdmc.words[PDMCZ5540::kStatus] = 0;
        ASSERT_EQ(s.enableData(false), kOk);
        EXPECT_EQ(s.enableData(true), kNotPermitted);  // a new start configures again
    });
}

TEST_F(PdmStreamTest, PllClockPathConfiguresTheReferenceClock) {
    run([] {
        Rig rig;
        PDMStream& s = rig.drivers.stream();
        // 24 MHz from the PLL's 48 MHz (selector 1, divisor 2), then 2.4 MHz.
        ASSERT_EQ(s.configClk({fourcc("plla"), 2, {24000000, 2400000}}), kOk);
        EXPECT_EQ((rig.clocks.words[0x40040] >> 24) & 0xF, 1u);
        EXPECT_EQ((rig.clocks.words[0x40314] >> 24) & 1, 1u);
        EXPECT_EQ(rig.clocks.words[0x40310] & 0x2FF, 20u);
    });
}

}  // namespace
