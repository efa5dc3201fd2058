// The transmitter core, wrap and PHY models on their own: AUX requests as
// the registers describe them, replies after the reply time, interrupt
// status and the line, hot plug, and the handshakes of the PHY.
#include <gtest/gtest.h>

#include "sim/core/bus.h"
#include "sim/devices/glazon_dptx_blocks.h"

namespace {

using sim::GlazonDPTXCore;

class DPTXCore : public ::testing::Test {
protected:
    DPTXCore() : core_(clock_, [this](bool level) { line_ = level; }) { core_.attach_sink(&sink_); }
    void reg(uint64_t offset, uint32_t value) { core_.write(offset, 4, value); }
    uint32_t reg(uint64_t offset) { return uint32_t(core_.read(offset, 4)); }
    // Loads and starts a request, then lets the reply time pass.
    void transact(uint32_t command, uint32_t address, uint32_t length) {
        reg(0x794, (length - 1) & 0xFF);
        reg(0x798, address & 0xFF);
        reg(0x79C, (address >> 8) & 0xFF);
        reg(0x7A0, command | (address >> 16));
        reg(0x7A4, length ? 1 : 3);
        EXPECT_EQ(reg(0x7A4) & 1, 1u);
        EXPECT_NE(reg(0x780) & 0x10, 0u);  // busy while it runs
        clock_.advance_to(clock_.now() + clock_.us_to_ticks(GlazonDPTXCore::kAuxReplyUs));
        clock_.fire_due();
    }
    sim::Clock clock_{24000000};
    sim::GlazonDPSink sink_;
    GlazonDPTXCore core_;
    bool line_ = false;
};

TEST_F(DPTXCore, ANativeReadFillsTheBufferAndRaisesTheReply) {
    sink_.set_dpcd(0x102, 0x5A);
    reg(0x3F8, 3);
    transact(0x90, 0x100, 4);
    EXPECT_EQ(reg(0x7A4) & 1, 0u);
    EXPECT_EQ(reg(0x790) & 0x1FF, 4u);
    EXPECT_EQ(reg(0xC08), 0x5Au);
    EXPECT_EQ(reg(0x3DC) & 3, 2u);
    EXPECT_EQ(reg(0x3C0) & 1, 1u);
    EXPECT_TRUE(line_);
    reg(0x3DC, 2);  // write one to clear
    EXPECT_EQ(reg(0x3DC), 0u);
    EXPECT_FALSE(line_);
}

TEST_F(DPTXCore, RepliesOtherThanAnAckAreErrorsWithTheirStatus) {
    struct Case {
        const char* name;
        uint32_t command, status, rx;
    };
    const Case cases[] = {{"native defer", 0x90, 4, 2}, {"native nack", 0x90, 1, 1}, {"i2c nack", 0x50, 8, 4}};
    for (const Case& c : cases) {
        if (c.status == 4) sink_.defer_next(1);
        else sink_.nak_next(1);
        reg(0x3DC, 3);
        transact(c.command, 0x50, 1);
        EXPECT_EQ(reg(0x3DC) & 3, 1u) << c.name;
        EXPECT_EQ(reg(0x780) & 0xF, c.status) << c.name;
        EXPECT_EQ(reg(0x78C), c.rx) << c.name;
    }
    core_.attach_sink(nullptr);
    reg(0x3DC, 3);
    transact(0x90, 0, 1);
    EXPECT_EQ(reg(0x780) & 0xF, 2u);  // nobody answers
}

TEST_F(DPTXCore, AShortReplyCarriesFewerBytes) {
    core_.short_replies(1, 8);
    transact(0x90, 0x200, 16);
    EXPECT_EQ(reg(0x790) & 0x1FF, 8u);
    EXPECT_EQ(reg(0x3DC) & 3, 2u);  // still an ACK
    transact(0x90, 0x200, 16);
    EXPECT_EQ(reg(0x790) & 0x1FF, 16u);
}

TEST_F(DPTXCore, WritesCarryTheBufferAndAddressOnlyRequestsCarryNothing) {
    reg(0xC00, 0x01);
    transact(0x80, 0x600, 1);
    transact(0x40, 0x50, 0);
    ASSERT_EQ(core_.aux_requests().size(), 2u);
    EXPECT_EQ(core_.aux_requests()[0].written, std::vector<uint8_t>{1});
    EXPECT_EQ(sink_.writes_to(0x600), std::vector<uint8_t>{1});
    EXPECT_EQ(core_.aux_requests()[1].length, 0u);
}

// A watcher of the sink hears each native write it took, after the DPCD
// holds it; a refused write and an I2C write are not told.
TEST_F(DPTXCore, TheSinksWatcherHearsEachWriteItTook) {
    std::vector<std::pair<uint32_t, uint8_t>> heard;
    sink_.on_write([&](uint32_t address, uint32_t length) {
        heard.push_back({address, sink_.dpcd(address + length - 1)});
    });
    const uint8_t two[2] = {0x14, 0x84};
    EXPECT_EQ(sink_.aux_write(0x100, two, 2), sim::GlazonDPSink::Reply::kAck);
    EXPECT_EQ(sink_.aux_write(0xFFFFF, two, 2), sim::GlazonDPSink::Reply::kNak);
    EXPECT_EQ(sink_.i2c_write(0x50, two, 1), sim::GlazonDPSink::Reply::kAck);
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, uint8_t>>{{0x100, 0x84}}));
}

TEST_F(DPTXCore, HotPlugSetsItsStatusAndLevel) {
    reg(0x3EC, 7);
    core_.set_hot_plug(true);
    EXPECT_EQ(reg(0x3D0), 5u);
    EXPECT_NE(reg(0x608) & 0x40, 0u);
    EXPECT_TRUE(line_);
    reg(0x3D0, 5);
    core_.set_hot_plug(false);
    EXPECT_EQ(reg(0x3D0), 6u);
    EXPECT_EQ(reg(0x608) & 0x40, 0u);
}

TEST(DPTXBlocks, ThePhyAnswersCalibrationAndPllCommands) {
    sim::Clock clock(24000000);
    sim::Bus bus;
    std::vector<std::pair<unsigned, bool>> lines;
    sim::GlazonDPTXBlocks blocks(clock, bus, [&](unsigned l, bool level) { lines.push_back({l, level}); });
    sim::GlazonLPDPPhy& phy = blocks.edp_phy();
    phy.write(0x4600, 4, 2);
    EXPECT_NE(phy.read(0x4600, 4) & 0x40, 0u);
    phy.write(0x100C, 4, 0xF);
    EXPECT_EQ(phy.read(0x1014, 4) & 1, 1u);
    EXPECT_TRUE(phy.pll_locked());
    phy.write(0x100C, 4, 0x7);
    EXPECT_EQ(phy.read(0x1014, 4) & 1, 0u);
    phy.write(0x100C, 4, 0x8);
    EXPECT_FALSE(phy.pll_locked());
    blocks.edp_wrap().write(0x44, 4, 2);
    EXPECT_EQ(blocks.edp_wrap().read(0x44, 4), 0u);  // taken at once
    // The external cores share line 9.
    blocks.external_core(1).write(0x3EC, 4, 7);
    blocks.external_core(1).set_hot_plug(true);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (std::pair<unsigned, bool>{9, true}));
}

// The panel is out of reach until its logic supply has been on for its HPD
// delay: then its core sees the plug and AUX reaches it; the supply going
// off unplugs it at once, and a supply that comes and goes within the
// delay plugs nothing.
TEST(DPTXBlocks, ThePanelIsPluggedOnlyWhileItsLogicSupplyIsUp) {
    using Supply = sim::GlazonEdpPanel::Supply;
    sim::Clock clock(24000000);
    sim::Bus bus;
    sim::GlazonDPTXBlocks blocks(clock, bus, [](unsigned, bool) {});
    auto run_us = [&](uint64_t us) {
        clock.advance_to(clock.now() + clock.us_to_ticks(us));
        clock.fire_due();
    };
    sim::GlazonDPTXCore& core = blocks.edp_core();
    auto plugged = [&] { return (core.read(0x608, 4) & 0x40) != 0; };
    EXPECT_FALSE(plugged());
    blocks.set_panel_supply(Supply::kLcd, true);
    run_us(sim::GlazonEdpPanel::kHpdDelayUs - 1);
    EXPECT_FALSE(plugged());
    run_us(1);
    EXPECT_TRUE(plugged());
    blocks.set_panel_supply(Supply::kLcd, false);
    EXPECT_FALSE(plugged());
    run_us(200000);
    blocks.set_panel_supply(Supply::kLcd, true);
    run_us(1000);
    blocks.set_panel_supply(Supply::kLcd, false);
    run_us(sim::GlazonEdpPanel::kHpdDelayUs);
    EXPECT_FALSE(plugged());
    EXPECT_TRUE(blocks.panel().faults().empty());
}

// The panel's supplies up and its link trained at `rate` over its AUX
// channel, as the transmitter's bring-up does.
void power_and_train(sim::GlazonDPTXBlocks& blocks, uint8_t rate) {
    using Supply = sim::GlazonEdpPanel::Supply;
    blocks.set_panel_supply(Supply::kLcd, true);
    blocks.set_panel_supply(Supply::kBacklight, true);
    const uint8_t link[2] = {rate, 0x84}, tps1[5] = {0x21, 0, 0, 0, 0}, tps2 = 0x22;
    blocks.panel().aux_write(0x100, link, 2);
    blocks.panel().aux_write(0x102, tps1, 5);
    blocks.panel().aux_write(0x102, &tps2, 1);
}

// The panel shows frames only with its supplies up, its link trained and
// the core's stream on.
TEST(DPTXBlocks, ThePanelShowsTheStreamOfItsCore) {
    using Supply = sim::GlazonEdpPanel::Supply;
    sim::Clock clock(24000000);
    sim::Bus bus;
    sim::GlazonDPTXBlocks blocks(clock, bus, [](unsigned, bool) {});
    power_and_train(blocks, 0x14);
    ASSERT_TRUE(blocks.panel().link_trained());
    EXPECT_FALSE(blocks.panel_showing());
    blocks.edp_core().write(0x20, 4, 0x180);
    EXPECT_TRUE(blocks.panel_showing());
    blocks.set_panel_supply(Supply::kBacklight, false);
    EXPECT_FALSE(blocks.panel_showing());
    blocks.set_panel_supply(Supply::kBacklight, true);
    blocks.edp_core().write(0x20, 4, 0x100);
    EXPECT_FALSE(blocks.panel_showing());
}

// With a timing generator the stream must carry its totals.
TEST(DPTXBlocks, ThePanelShowsOnlyAStreamWithTheTimingGeneratorsTotals) {
    sim::Clock clock(24000000);
    sim::Bus bus;
    sim::GlazonDPTXBlocks blocks(clock, bus, [](unsigned, bool) {});
    blocks.set_timing_generator([] { return std::make_pair(2642u, 1682u); });
    power_and_train(blocks, 0x09);
    blocks.edp_core().write(0x20, 4, 0x180);
    blocks.edp_core().write(0x5C, 4, 2642);
    blocks.edp_core().write(0x48, 4, 1682);
    EXPECT_TRUE(blocks.panel_showing());
    blocks.edp_core().write(0x5C, 4, 2200);
    EXPECT_FALSE(blocks.panel_showing());
    blocks.edp_core().write(0x5C, 4, 2642);
    blocks.edp_core().write(0x48, 4, 1125);
    EXPECT_FALSE(blocks.panel_showing());
}

// A frame the pipe ends reaches the panel as the stream describes it: its
// active size (what lies beyond the source black), its depth (6 bits cut
// each channel), RGB only; nothing is kept while the stream is off.
TEST(DPTXBlocks, ThePanelKeepsWhatTheStreamCarries) {
    struct Case {
        const char* name;
        uint32_t control1, control2, width, height;
        std::vector<uint32_t> picture;  // empty: nothing kept
        bool fault;
    };
    // A 3 x 2 source.
    const std::vector<uint32_t> source = {0x010203, 0xFFFFFF, 0x808080, 0x7F7F7F, 0x000000, 0xA5C3E1};
    const Case cases[] = {
        {"8 bits, one column more",
         0x180,
         0x10,
         4,
         2,
         {0x010203, 0xFFFFFF, 0x808080, 0, 0x7F7F7F, 0x000000, 0xA5C3E1, 0},
         false},
        {"6 bits, one row", 0x180, 0x00, 3, 1, {0x000000, 0xFCFCFC, 0x808080}, false},
        {"YCbCr on an RGB panel", 0x180, 0x12, 3, 2, {0, 0, 0, 0, 0, 0}, true},
        {"stream off", 0x100, 0x10, 3, 2, {}, false},
        {"an active width no panel has", 0x180, 0x10, 0xFFFFFFFF, 2, {}, true},
    };
    for (const Case& c : cases) {
        sim::Clock clock(24000000);
        sim::Bus bus;
        sim::GlazonDPTXBlocks blocks(clock, bus, [](unsigned, bool) {});
        power_and_train(blocks, 0x09);
        blocks.edp_core().write(0x20, 4, c.control1);
        blocks.edp_core().write(0x24, 4, c.control2);
        blocks.edp_core().write(0x60, 4, c.width);
        blocks.edp_core().write(0x4C, 4, c.height);
        sim::GlazonScanout::Picture p;
        p.width = 3, p.height = 2, p.frame_id = 7, p.rgb = source, p.composition = 1;
        blocks.carry_frame(p, 41);
        blocks.carry_frame(p, 42);
        const auto& shown = blocks.panel().shown();
        if (c.picture.empty()) {
            EXPECT_TRUE(shown.empty()) << c.name;
            EXPECT_EQ(blocks.panel().faults().size(), c.fault ? 2u : 0u) << c.name;  // once a frame
            continue;
        }
        ASSERT_EQ(shown.size(), 2u) << c.name;
        EXPECT_EQ(shown[1].sequence, 42u) << c.name;
        EXPECT_EQ(shown[1].frame_id, 7u) << c.name;
        EXPECT_EQ(shown[1].width, c.width) << c.name;
        EXPECT_EQ(shown[1].height, c.height) << c.name;
        EXPECT_EQ(blocks.panel().picture(), c.picture) << c.name;
        EXPECT_EQ(shown[1].crc, sim::GlazonScanout::digest(c.picture)) << c.name;
        EXPECT_EQ(blocks.panel().faults().size(), c.fault ? 1u : 0u) << c.name;
    }
}

// A TCON interrupt: its status at 420h, SINK_SPECIFIC_IRQ in the vector
// and IRQ_HPD (0x3DC bit 6) at the eDP core.
TEST(DPTXBlocks, ThePanelsTconInterruptReachesTheCoreAsIrqHpd) {
    sim::Clock clock(24000000);
    sim::Bus bus;
    sim::GlazonDPTXBlocks blocks(clock, bus, [](unsigned, bool) {});
    blocks.panel().raise_tcon_interrupt(0x5a);
    EXPECT_EQ(blocks.panel().dpcd(0x420), 0x5a);
    EXPECT_EQ(blocks.panel().dpcd(0x201) & 0x40, 0x40);
    EXPECT_EQ(blocks.edp_core().reg(0x3DC) & (1u << 6), 1u << 6);
}

}  // namespace
