// The RT4541 board ("DispTargetK47"): the level on registers 0x71/0x70
// over SPI, the power-on sequence with its 50 ms settle, the chip version
// 0 workarounds and the bus configured again after a turn-off.
#include "display/backlight/tests/backlight_fixture.h"
#include "display/runtime/startup/boot_args.h"

namespace {

using namespace backlight_test;

constexpr uint32_t kOnKey = fourcc("gP12");

class Rt4541 : public BacklightTest {
protected:
    // The argument's size includes its terminating NUL, so 20 bytes are handed over for the 19
    // characters.
    void make() {
        const char args[] = "brq_lyx_log_level=3";
        boot_args_set(args, sizeof args);
        build("DispTargetK47");
        g_tree.brightness->getController();  // binds the SPI transport to the controller
    }
};

TEST_F(Rt4541, OnlyTheSpiPartsStartOnTheirBoard) {
    // Each flag starts at the opposite of the value expected below, so a body that never ran would
    // fail the test.
    bool spi = false, rt = false, i2c = true, lp = true;
    run_long([&] {
        make();
        spi = g_tree.spi, rt = g_tree.rt4541, i2c = g_tree.transport, lp = g_tree.controller;
    });
    EXPECT_TRUE(spi);
    EXPECT_TRUE(rt);
    EXPECT_FALSE(i2c);
    EXPECT_FALSE(lp);
}

TEST_F(Rt4541, TurningOnPowersTheBoardWaits50msThenSwitchesAndTheLevelFollows) {
    // Both calls return 0 on success, hence the starting values of 1.
    uint32_t on = 1, set = 1, code = 0;
    run_long([&] {
        make();
        on = g_tree.brightness->setBacklightEnabled(true);
        // The expected code comes from the model's own conversion, so the check doesn't depend on
        // one brightness curve.
        code = g_tree.brightness->nitsToDBV(300.0f);
        set = g_tree.brightness->setNits(300.0f);
    });
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(board_regs_->word(0x28) & 1, 1u);
    ASSERT_EQ(smc_->key_writes().size(), 1u);
    EXPECT_EQ(smc_->key_writes()[0].key, kOnKey);
    EXPECT_GE(smc_->key_writes()[0].time_us - board_regs_->written_us(0x28), 50000u);
    EXPECT_EQ(rt4541_->level(), uint16_t(code));
    const auto& w = rt4541_->writes();
    // Other writes may come before the level, so the pair is looked up from the end of the log.
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[w.size() - 2].reg, 0x71);  // low byte first
    EXPECT_EQ(w.back().reg, 0x70);
    EXPECT_EQ(rt4541_->reads(), 1u);  // the chip version, once
}

TEST_F(Rt4541, ChipVersionZeroGetsBothWorkarounds) {
    rt4541_->set_version(0);
    uint8_t version = 1;
    run_long([&] {
        make();
        ASSERT_TRUE(g_tree.rt4541->setBacklightEnabled(true));
        version = g_tree.rt4541->chipVersion();
    });
    EXPECT_EQ(version, 0);
    std::vector<uint16_t> levels;
    const auto& w = rt4541_->writes();
    // Rebuilds levels from pairs of byte writes, low byte first: 0xBC then 0x25 gives 0x25BC,
    // which is 9660. Testing i + 1 against the size leaves out an odd last write and makes an
    // empty log give no levels.
    for (size_t i = 0; i + 1 < w.size(); i += 2) levels.push_back(uint16_t(w[i].value | w[i + 1].value << 8));
    EXPECT_EQ(levels, (std::vector<uint16_t>{9660, 16383}));
}

TEST_F(Rt4541, AChipVersionReadFailureSkipsBothWorkarounds) {
    // Version 0 would bring both workarounds if it could be read, so the empty write log below
    // shows that the failed read is what skips them.
    rt4541_->set_version(0);
    // The bus faults during the version read (the chip's first read).
    spi_bus_->set_peer([this](uint32_t word) {
        unsigned before = rt4541_->reads();
        uint32_t answer = rt4541_->word(word);
        // The read count changes only on the word that completes a read, and a count of 0 before
        // it picks the first one. Later reads go through without an error.
        if (rt4541_->reads() != before && before == 0) spi_bus_->raise_error(1u << 2);
        return answer;
    });
    bool on = false;
    uint8_t version = 0;
    run_long([&] {
        make();
        on = g_tree.rt4541->setBacklightEnabled(true);
        version = g_tree.rt4541->chipVersion();
    });
    EXPECT_TRUE(on);  // the SMC still switches it
    EXPECT_EQ(version, ControllerRT4541::kVersionUnknown);
    EXPECT_TRUE(rt4541_->writes().empty());
    EXPECT_FALSE(qumb_test::lines_with("Unable to read chip version. Using chip version 1").empty());
    ASSERT_EQ(smc_->key_writes().size(), 1u);
}

// The bus driver's configuration writes the controller's configuration
// word (offset 4) once per configuration.
size_t configurations(const sim::SpiController& bus) {
    size_t n = 0;
    // The condition adds 0 or 1 per log entry, and reads of the same offset don't count.
    for (const auto& a : bus.log()) n += a.write && a.offset == 0x04;
    return n;
}

TEST_F(Rt4541, AfterATurnOffTheNextAccessConfiguresTheBusAgain) {
    size_t configured_before = 0, configured_after = 0;
    run_long([&] {
        make();
        ASSERT_TRUE(g_tree.rt4541->setBacklightEnabled(true));
        // Turning on configures the bus too, so the baseline is taken after it and only the
        // difference is tested.
        configured_before = configurations(*spi_bus_);
        ASSERT_TRUE(g_tree.rt4541->setBacklightEnabled(false));
        EXPECT_EQ(g_tree.rt4541->setLevel(100), 0u);
        configured_after = configurations(*spi_bus_);
    });
    EXPECT_GE(configured_before, 1u);
    EXPECT_EQ(configured_after, configured_before + 1);
    EXPECT_EQ(rt4541_->level(), 100);
}

}  // namespace
