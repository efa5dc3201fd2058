// The wrapper variants: Kvt connections of the CIO wrapper, the Z554X
// power sequences and the low-power wrapper's ALPM data.
#include "display/dp/tx/tests/dptx_fixture.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx_variants.h"
#include "display/runtime/object/qumb_values.h"

namespace {

using namespace dptx_test;

constexpr uint64_t connection(uint32_t role, bool hpd, uint32_t endpoint, uint32_t port) {
    return uint64_t(role) | uint64_t(hpd) << 8 | uint64_t(endpoint) << 32 | uint64_t(port) << 36 | 1ull << 40;
}

class Wrap : public DPTXTest {
protected:
    // Adds a second core beside the fixture's coreNub, so a test can give each its own connection.
    // The controller is powered first, because connectTo() refuses a core without a powered user.
    CorvaneLyxCIODPTX* buildCIO(uint32_t chip) {
        Options o;
        o.chip = chip;
        o.makeWrap = [] { return new CorvaneLyxCIODPTX(named("lyxav-dpext-root-service")); };
        build(o);
        controller->setPower(true);  // these chips leave power to the port's request
        core1 = new CorvaneLyxDPTXNub(named("core1"), {{kCoreBase, 0x100}, 1, kCorvaneDPTXKindController, 0, 0});
        EXPECT_TRUE(wrap->attachClient(core1, nullptr));
        return static_cast<CorvaneLyxCIODPTX*>(wrap);
    }
    CorvaneLyxDPTXNub* core1 = nullptr;
};

TEST_F(Wrap, ACoreConnectsToAKvtPortAsItsWordSays) {
    uint32_t refused = 0, accepted = 1, kvt = 0;
    uint32_t sel08 = 9, sel04 = 0;
    run([&] {
        // Lets the wrapper's message about the refused connection through, which is counted below.
        LyxAVLogSetLevel("VidraController", kLyxAVLogInfo);
        auto* cio = buildCIO(0x6001);  // two Kvt ports, four byte clocks
        kvt = cio->kvtPortCount();
        // With role 1, port 0 is refused; the next test connects the same core with port 1 and
        // succeeds.
        refused = cio->connectTo(core1, connection(1, false, 0, 0));
        // The refusal of core 1 must not stand in the way of another core's connection.
        accepted = cio->connectTo(coreNub, connection(0, true, 1, 2));
        sel08 = wrapRegs_.reg(0x08) & 7;
        sel04 = wrapRegs_.reg(0x04) & 0xF;
    });
    EXPECT_EQ(kvt, 2u);
    EXPECT_EQ(refused, 0xe00002c2u);
    EXPECT_EQ(qumb_test::lines_with("core1 dfp.address.port(0) not DPIN").size(), 1u);
    EXPECT_EQ(accepted, 0u);
    EXPECT_EQ(sel08, 0u);
    EXPECT_EQ(sel04, 5u);
}

TEST_F(Wrap, ABroughtUpConnectionSelectsItsByteClock) {
    uint32_t up = 1, clockSelect = 0, clocks = 0, core0 = 0, kept = 0, role = 1;
    run([&] {
        auto* cio = buildCIO(0x5541);  // two Kvt ports, two byte clocks
        // connectTo() comes first: the word given here decides which clock bringConnectionUp()
        // selects.
        EXPECT_EQ(cio->connectTo(coreNub, connection(0, true, 1, 2)), 0u);
        up = cio->bringConnectionUp(coreNub);
        clockSelect = wrapRegs_.reg(0x1C) & 7;
        clocks = wrapRegs_.reg(0x14) & 0xFF;
        core0 = wrapRegs_.reg(0x0C) & 2;
        role = wrapRegs_.reg(0x00) & 1;
        EXPECT_EQ(cio->connectTo(core1, connection(1, false, 0, 1)), 0u);
        EXPECT_EQ(cio->bringConnectionUp(core1), 0u);
        cio->takeConnectionDown(coreNub);
        // Read after only core 0 was taken down. The clocks in use by core 1 have to survive that.
        kept = wrapRegs_.reg(0x14) & 0xFF;
    });
    EXPECT_EQ(up, 0u);
    EXPECT_EQ(clockSelect, 3u);  // pclk2: endpoint 1 × 2 + 1
    // Bit 3, the clock selected above: 1 << 3. At this point core 0's is the only connection up.
    EXPECT_EQ(clocks, 0x08u);
    EXPECT_NE(core0, 0u);
    EXPECT_EQ(role, 0u);
    EXPECT_NE(kept, 0u);  // core 1 still up
}

TEST_F(Wrap, AConnectionNeedsAPoweredUser) {
    uint32_t status = 0;
    run([&] {
        // Built by hand, since buildCIO() would power the controller and the connection would then
        // have its user.
        Options o;
        o.chip = 0x6001;
        o.powerAtAttach = false;
        o.makeWrap = [] { return new CorvaneLyxCIODPTX(named("lyxav-dpext-root-service")); };
        build(o);
        status = wrap->connectTo(coreNub, connection(0, true, 1, 2));
    });
    EXPECT_EQ(status, 0xe00002e2u);
}

// On the coprocessor that drives the internal panel the CIO block's cores
// are still external ports: an audio delegate, no panel power controller,
// the external hot-plug delays.
TEST_F(Wrap, TheCIOCoresAreExternalUnderAnInternalPanelRole) {
    // Each value starts as the opposite of what is expected, so a body that did not run would fail
    // the test.
    bool audio = false, power = true, internal = true;
    uint64_t plug = 0, unplug = 0;
    run([&] {
        Options o;
        // Asks for the internal panel role, which the CIO wrapper's cores must not take on.
        o.internal = true;
        o.makeWrap = [] { return new CorvaneLyxCIODPTX(named("lyxav-dpext-root-service")); };
        build(o);
        internal = controller->isInternalPanel() != 0;
        audio = controller->audioLinkDelegate() != nullptr;
        power = controller->powerController() != nullptr;
        plug = controller->hotPlugDelayUs();
        unplug = controller->hotUnplugDelayUs();
    });
    EXPECT_FALSE(internal);
    EXPECT_TRUE(audio);
    EXPECT_FALSE(power);
    // In microseconds: half a second for a plug, a fifth of a second for an unplug.
    EXPECT_EQ(plug, 500000u);
    EXPECT_EQ(unplug, 200000u);
}

TEST_F(Wrap, ThePortsPowerRunsThePhySequencesAroundTheWrap) {
    std::vector<uint32_t> on, off;
    run([&] {
        Options o;
        // Keeps the wrapper unpowered during the build, so the power-on sequence happens only
        // after the writes have been cleared.
        o.powerAtAttach = false;
        o.makeWrap = [] { return new CorvaneLyxZ554XLPDPTX(named("lyxav-edp-root-service")); };
        build(o);
        wrapRegs_.clear_writes();
        portNub->setPowerGated(1);
        on = wrapRegs_.writes_to(0x48);
        wrapRegs_.clear_writes();
        portNub->setPowerGated(0);
        off = wrapRegs_.writes_to(0x48);
    });
    // Sequences A (bits 4-6), B (8-10), C (0-2): enable sets b, b+1 and clears b+2.
    EXPECT_EQ(on, (std::vector<uint32_t>{0x010, 0x030, 0x030, 0x130, 0x330, 0x330, 0x331, 0x333, 0x333}));
    ASSERT_EQ(off.size(), 9u);
    // Powered off, each sequence is left with only its third bit set: 6, 10 and 2.
    EXPECT_EQ(off.back(), 0x444u);
}

TEST_F(Wrap, ALPMDataNeedsEveryFieldNonZero) {
    bool full = false, partial = true;
    run([&] {
        Options o;
        o.makeWrap = [] { return new CorvaneLyxLPDPTX(named("lyxav-edp-root-service")); };
        build(o);
        auto* lp = static_cast<CorvaneLyxLPDPTX*>(wrap);
        QumbDictionary* d = QumbDictionary::create();
        // All four fields start at the same valid value, so the one set to zero below is the only
        // reason for the second parse to fail.
        for (const char* key : {"wakeupLines", "wakeupCRSymbols", "wakeEQPatternSymbols", "alpmDelayLinesAfterActive"})
            set_number(d, key, 3);
        CorvaneLyxDPTX::ALPMData data = {};
        full = lp->parseALPMData(d, &data);
        // Replaces the earlier 3 under the same key. The field is still present, so this covers a
        // zero value and not a missing key.
        set_number(d, "wakeupLines", 0);
        partial = lp->parseALPMData(d, &data);
        d->release();
    });
    EXPECT_TRUE(full);
    EXPECT_FALSE(partial);
}

}  // namespace
