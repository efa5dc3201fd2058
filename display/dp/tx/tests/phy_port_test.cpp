// The low-power PHY's port: bring-up, PLL, lanes and rate as the PHY model
// sees them, under the controller of the internal panel.
#include "display/dp/tx/tests/dptx_fixture.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx_variants.h"

namespace {

using namespace dptx_test;

class PhyPort : public DPTXTest {
protected:
    // With powerAtAttach false the controller does not power the port on attaching, so a test can
    // call the port's methods itself from a known state.
    void buildPanel(bool powerAtAttach = true) {
        Options o;
        o.internal = true;
        o.lowPowerPort = true;
        o.powerAtAttach = powerAtAttach;
        o.makeWrap = [] { return new CorvaneLyxZ554XLPDPTX(named("lyxav-edp-root-service")); };
        build(o);
    }
};

TEST_F(PhyPort, PowerOnCalibratesThePhyAndLeavesThePllOff) {
    bool bound = false, powered = false, locked = true;
    std::vector<uint32_t> laneOrder;
    run([&] {
        buildPanel();
        // Confirms that the controller chose the low-power port, as the other tests act on lpPort
        // directly.
        bound = controller->port() == lpPort;
        powered = controller->powered();
        locked = phy_.pll_locked();
        bool activating = false;  // lane enables follow the PHY's first bring-up writes
        // A write at 0x4404 opens the window and one at 0x4200 closes it. Inside it, offsets from
        // 0x5000 that are multiples of 0x1000 are the first registers of the lanes: lane n is at
        // 0x5000 + n x 0x1000, so 0x8000 is lane 3.
        for (const auto& [offset, value] : phy_.writes()) {
            if (offset == 0x4404) activating = true;
            if (offset == 0x4200) activating = false;
            if (activating && offset >= 0x5000 && (offset & 0xFFF) == 0) laneOrder.push_back(uint32_t(offset));
        }
    });
    EXPECT_TRUE(bound);
    EXPECT_TRUE(powered);
    EXPECT_FALSE(locked);
    // This has to stop the test on failure, since the next check takes four elements from the
    // list. Later writes to the lanes are allowed and not compared.
    ASSERT_GE(laneOrder.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(laneOrder.begin(), laneOrder.begin() + 4),
              (std::vector<uint32_t>{0x8000, 0x7000, 0x6000, 0x5000}));  // lane 3 first
    // An absence check passes for any text that is not logged, so the wording must match the
    // port's message; the next test shows that it is logged on failure.
    EXPECT_TRUE(qumb_test::lines_with("impediance calibration failed").empty());
}

TEST_F(PhyPort, AFailedCalibrationIsLoggedAndTheBringUpGoesOn) {
    bool powered = false;
    run([&] {
        // The model must be set to fail before the build, because calibration runs during
        // power-on.
        phy_.fail_calibration(true);
        buildPanel();
        powered = controller->powered();
    });
    EXPECT_TRUE(powered);
    EXPECT_EQ(qumb_test::lines_with("PHY impediance calibration failed!").size(), 1u);
}

TEST_F(PhyPort, TheLinkRateRunsThePllAndTheSameRateWritesNothing) {
    bool locked = false, off = true;
    size_t again = 1;
    uint32_t code = 0;
    run([&] {
        buildPanel();
        EXPECT_EQ(lpPort->setLinkRate(0x14), 0u);
        locked = phy_.pll_locked();
        lpPort->getLinkRate(&code);
        // Emptied between the two calls, so the count that follows belongs to the repeated rate
        // alone.
        phy_.clear_writes();
        lpPort->setLinkRate(0x14);
        again = phy_.writes().size();
        // Rate 0 is the way to stop the PLL, and the lock must be gone afterwards.
        lpPort->setLinkRate(0);
        off = phy_.pll_locked();
    });
    EXPECT_TRUE(locked);
    EXPECT_EQ(code, 0x14u);
    EXPECT_EQ(again, 0u);
    EXPECT_FALSE(off);
    EXPECT_TRUE(qumb_test::lines_with("PLL not locked").empty());
}

TEST_F(PhyPort, APllThatNeverAnswersIsReported) {
    run([&] {
        buildPanel();
        // Commands are ignored only once the bring-up is over, so both messages come from the rate
        // change. Each must appear exactly once.
        phy_.ignore_pll_commands(true);
        lpPort->setLinkRate(0x0A);
    });
    EXPECT_EQ(qumb_test::lines_with("no ACK to POWER UP command after 17us").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("PLL not locked!").size(), 1u);
}

TEST_F(PhyPort, TwoPllRatesShareOneSettingAndHighRateStartsAbove2Gbps) {
    std::vector<uint32_t> a, b;
    // Takes a snapshot of the four PLL registers that the two shared rates are compared by.
    auto pll = [&] {
        std::vector<uint32_t> v;
        for (uint64_t o : {0x2220, 0x20B0, 0x20B4, 0x20B8}) v.push_back(phy_.reg(o));
        return v;
    };
    bool low = true, high = false, unknown = true;
    run([&] {
        buildPanel(false);
        lpPort->pllConfigureFrequency(5670000000ull, &high, false);
        a = pll();
        // A different rate in between changes the setting. Without it, equal snapshots could
        // merely mean that the second rate wrote nothing.
        lpPort->pllConfigureFrequency(8100000000ull, &high, false);
        lpPort->pllConfigureFrequency(5688000000ull, &high, false);
        b = pll();
        // The flag starts true and must be cleared at 1.62 GHz, then set at 2.16 GHz, which places
        // the threshold between the two.
        lpPort->pllConfigureFrequency(1620000000ull, &low, false);
        lpPort->pllConfigureFrequency(2160000000ull, &high, false);
        phy_.clear_writes();
        bool h = false;
        // This ends up false only if the unknown rate is refused and no register was touched on
        // the way.
        unknown = lpPort->pllConfigureFrequency(1234567890ull, &h, false) || !phy_.writes().empty();
    });
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 4u);
    // The low eleven bits hold 474 with bit 10 set as well, 474 + 1024 = 1498.
    EXPECT_EQ(a[1] & 0x7FF, 474u | 1u << 10);
    EXPECT_FALSE(low);
    EXPECT_TRUE(high);
    EXPECT_FALSE(unknown);
}

TEST_F(PhyPort, TheLaneCountPowersDownTheLanesAboveIt) {
    uint32_t lanes[4] = {}, top = 0, topAtZero = 0;
    run([&] {
        buildPanel(false);
        lpPort->setLaneCount(2);
        // Bit 8 of a lane's first register reads 1 when that lane is powered down: a count of 2
        // leaves it clear for lanes 0 and 1 and sets it for 2 and 3.
        for (uint32_t l = 0; l < 4; ++l) lanes[l] = (phy_.reg(0x5000 + 0x1000 * l) >> 8) & 1;
        top = (phy_.reg(0x4000) >> 26) & 1;
        lpPort->setLaneCount(0);
        // Bit 26 of the shared register is set only when no lane remains; with two lanes in use it
        // must be clear.
        topAtZero = (phy_.reg(0x4000) >> 26) & 1;
    });
    EXPECT_EQ(lanes[0], 0u);
    EXPECT_EQ(lanes[1], 0u);
    EXPECT_EQ(lanes[2], 1u);
    EXPECT_EQ(lanes[3], 1u);
    EXPECT_EQ(top, 0u);
    EXPECT_EQ(topAtZero, 1u);
}

TEST_F(PhyPort, ABootLinkWithoutItsRateInThePlatformIsRefused) {
    uint32_t status = 0;
    run([&] {
        buildPanel(false);
        // The argument asks to take over a link already running from boot. The fixture's platform
        // gives no rate for it, so the port must refuse instead of assuming one.
        status = lpPort->activate(true);
    });
    EXPECT_EQ(status, 0xe00002ecu);
}

}  // namespace
