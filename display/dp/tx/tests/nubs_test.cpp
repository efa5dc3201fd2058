// The root nub's block facts, the wrap's power and boot arguments, the
// controller's diagnostics and the shared interrupt.
#include "display/backlight/panel_power/panel_power_controller.h"
#include "display/dp/tx/tests/dptx_fixture.h"
#include "display/runtime/object/qumb_values.h"

namespace {

using namespace dptx_test;

// Checks how the nubs share one block: which facts the root gathers, who keeps the block powered,
// which port the controller binds and what it publishes. Options describe the hardware before
// build brings up root, wrap, core and port; each test then acts on one layer and watches the
// effect on another. Power is the shared state, held as a mask in the wrap with a bit for each nub
// that needs the block.
class Nubs : public DPTXTest {
protected:
    // The wrap's power mask and the block's state once built over a block
    // the boot loader left on.
    void bootLoaderLeftOn(bool internal, uint32_t& mask, uint32_t& state) {
        run([&] {
            Options o;
            o.internal = internal;
            // Without power at attach, the mask read below reflects only what was made of the boot
            // loader's state.
            o.powerAtAttach = false;
            // Gate 125 is the one the root nub reports for this block, so this switches on the
            // same block the wrap manages.
            o.bootLoader = [](PMGRService* p) { p->pmgrSetPowerState(125, 0xF); };
            build(o);
            mask = wrap->powerMask();
            pmgr->pmgrGetPowerState(125, &state);
        });
    }
};

TEST_F(Nubs, TheRootNubRefusesACoprocessorOfAnotherInstance) {
    bool started = true;
    run([&] {
        Options o;
        o.instance = 1;
        build(o);
        // Reads the start result itself, since build returns even when the root has refused.
        started = rootStarted;
    });
    EXPECT_FALSE(started);
}

TEST_F(Nubs, TheRootNubGathersTheBlockFacts) {
    struct Seen {
        bool dsc, early;
        uint32_t ports, clocks, gate, reset;
    } seen = {};
    run([&] {
        Options o;
        o.chip = kCorvaneChipZ5540;
        o.rootProperties = {{"supports-dsc", word(1)}};
        build(o);
        seen = {root->supportsDSC(),      root->earlyRevision(), root->kvtPortCount(),
                root->byteClocksPerKvt(), root->powerGate(),     root->deviceResetId()};
    });
    EXPECT_TRUE(seen.dsc);
    EXPECT_FALSE(seen.early);  // revision 0x11
    EXPECT_EQ(seen.ports, 1u);
    EXPECT_EQ(seen.clocks, 2u);
    EXPECT_EQ(seen.gate, 125u);
    EXPECT_EQ(seen.reset, 5u);
}

TEST_F(Nubs, TheBlockStaysPoweredWhileAnyNubHoldsIt) {
    uint32_t both = 0, one = 0, none = 1;
    bool suspendedWithOne = true, suspendedWithNone = false;
    auto suspended = [&] {
        // The copied property is a reference the caller must release. It is compared by identity
        // with the shared true object, so a missing property counts as not suspended.
        QumbObject* v = wrap->copyProperty("Suspended");
        bool on = v == QumbTrueValue();
        qumb_release(v);
        return on;
    };
    run([&] {
        Options o;
        o.powerAtAttach = false;
        build(o);
        coreNub->setPowerGated(1);
        portNub->setPowerGated(1);
        // The core nub holds bit 0 and the port nub bit 16, so both together read 0x10001.
        // Dropping the core leaves 0x10000, and the block may be suspended only at 0.
        both = wrap->powerMask();
        coreNub->setPowerGated(0);
        one = wrap->powerMask();
        suspendedWithOne = suspended();
        portNub->setPowerGated(0);
        none = wrap->powerMask();
        suspendedWithNone = suspended();
    });
    EXPECT_EQ(both, 1u | 1u << 16);
    EXPECT_EQ(one, 1u << 16);
    EXPECT_FALSE(suspendedWithOne);
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(suspendedWithNone);
}

TEST_F(Nubs, BootArgumentsAreNamedUnderTheWrapPrefix) {
    uint32_t limit = 0;
    uint8_t flag = 0;
    bool found = false, truncated = true;
    run([&] {
        // The prefix goes after a leading dash: a lookup of -flag finds -corvanedptx-flag.
        const char* args = "corvanedptx-max-pixel-clock=1000 -corvanedptx-flag";
        boot_args_set(args, strlen(args) + 1);
        build();
        limit = wrap->getPixelClockLimit();
        found = wrap->parse_boot_argn("-flag", &flag, 1);
        LyxAVLogSetLevel("VidraController", kLyxAVLogError);
        // A name this long must be refused, not cut short and looked up. The call is given the
        // limit as its output, so the check for 1000 also shows that a failed lookup leaves the
        // value alone.
        std::string longName(130, 'x');
        truncated = wrap->parse_boot_argn(longName.c_str(), &limit, 4);
    });
    EXPECT_EQ(limit, 1000u);
    EXPECT_TRUE(found);
    EXPECT_FALSE(truncated);
}

TEST_F(Nubs, ThePixelClockLimitIsInclusive) {
    uint32_t at = 1, above = 0;
    run([&] {
        Options o;
        o.internal = true;
        build(o);
        wrap->setPixelClockLimit(148500000);
        LyxAVVideoLinkData d = {};
        // Exactly the limit is accepted and one more is refused. Only the clock is filled in, as
        // the rest of the timing plays no part in this check.
        d.timing.pixelClock = 148500000;
        at = wrap->validateVideoClock(coreNub, &d, 0);
        d.timing.pixelClock = 148500001;
        above = wrap->validateVideoClock(coreNub, &d, 0);
    });
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(above, 0xe00002c7u);
}

TEST_F(Nubs, TheControllerPublishesItsRegisterSets) {
    uint32_t sets = 0;
    run([&] {
        build();
        QumbObject* v = controller->copyProperty("RegisterSets");
        // If the property is missing or not an array, the count stays 0 and the check fails.
        if (auto* a = qumb_cast<QumbArray>(v)) sets = a->getCount();
        qumb_release(v);
    });
    EXPECT_EQ(sets, 15u);  // core, two AUX buffers, twelve SDP slots
}

TEST_F(Nubs, TheComputedPropertiesFollowThePort) {
    struct Seen {
        bool alpm, assr, fec, lanes, audio;
    };
    // Tests whether each key is present and ignores its value: a feature the port does not have
    // shows as an absent property, not as a false one.
    auto look = [](CorvaneLyxDPTXController* c) {
        auto has = [c](const char* key) {
            QumbObject* v = c->copyProperty(key);
            bool found = v != nullptr;
            qumb_release(v);
            return found;
        };
        return Seen{has("ALPMEnabled"), has("ASSREnabled"), has("FECEnabled"), has("LaneCount"),
                    c->audioLinkDelegate() != nullptr};
    };
    Seen external = {};
    run([&] {
        build();
        external = look(controller);
    });
    EXPECT_FALSE(external.alpm);
    EXPECT_FALSE(external.assr);
    EXPECT_TRUE(external.fec);
    EXPECT_TRUE(external.lanes);
    EXPECT_TRUE(external.audio);
}

TEST_F(Nubs, TheInternalPanelPublishesASSRAndHasNoAudio) {
    bool assr = false, audio = true, fec = true;
    run([&] {
        Options o;
        o.internal = true;
        build(o);
        QumbObject* v = controller->copyProperty("ASSREnabled");
        assr = v != nullptr;
        qumb_release(v);
        v = controller->copyProperty("FECEnabled");
        fec = v != nullptr;
        qumb_release(v);
        audio = controller->audioLinkDelegate() != nullptr;
    });
    EXPECT_TRUE(assr);
    EXPECT_TRUE(fec);  // the "fec" key is absent: FEC is not disabled
    EXPECT_FALSE(audio);
}

// The panel's supplies: only the internal panel's controller has a power
// controller, and it is that controller's client, switching its power.
TEST_F(Nubs, OnlyTheInternalPanelGetsAPowerControllerThatSwitchesIt) {
    bool internalHas = false, client = false, off = true, on = false;
    run([&] {
        Options o;
        o.internal = true;
        QumbDictionary* timing = QumbDictionary::create();
        QumbDictionary* lcd = QumbDictionary::create();
        lcd->setObject("key", QumbString::withCString("gP0a"));
        set_number(lcd, "on", 1);
        set_number(lcd, "off", 0);
        timing->setObject("lcd-enable", lcd);
        lcd->release();
        o.timing = timing;
        build(o);
        auto* power = qumb_cast<CorvaneLyxDPTXPowerController>(controller->powerController());
        internalHas = power != nullptr;
        // Leaves only the lambda. The locals still hold their starting values, so all four checks
        // fail without a null pointer being used.
        if (!power) return;
        client = power->getProvider() == controller;
        // Power is switched through the power controller and observed on the display controller,
        // which proves that the two are connected and not merely both present.
        power->setPower(false);
        off = controller->powered();
        power->setPower(true);
        on = controller->powered();
    });
    EXPECT_TRUE(internalHas);
    EXPECT_TRUE(client);
    EXPECT_FALSE(off);
    EXPECT_TRUE(on);
}

TEST_F(Nubs, AnExternalPortHasNoPowerController) {
    bool has = true;
    run([&] {
        build();
        has = controller->powerController() != nullptr;
    });
    EXPECT_FALSE(has);
}

TEST_F(Nubs, ASharedInterruptIsDispatchedByTheWrap) {
    uint32_t clients = 0, status = 1, afterOff = 1;
    run([&] {
        Options o;
        o.sharedInterrupt = true;
        build(o);
        // Counted before the plug: the controller registers with the wrap while it is powered, and
        // its entry has to be gone after the power-off.
        clients = wrap->sharedClientCount();
        plug(true, 600000);
        uint8_t b[2] = {};
        // The status starts at 1, so a device that never appeared fails the test just as a failed
        // read does.
        if (controller->device()) status = controller->readDPCD(controller->device(), 0, b, 2, 500);
        controller->setPower(false);
        afterOff = wrap->sharedClientCount();
    });
    EXPECT_EQ(clients, 1u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(afterOff, 0u);
}

TEST_F(Nubs, APanelBlockTheBootLoaderLeftOnStaysOn) {
    // The state starts at 9, which neither outcome produces, so a query that wrote nothing is
    // noticed.
    uint32_t mask = 0, state = 9;
    bootLoaderLeftOn(true, mask, state);
    EXPECT_EQ(mask, 1u);  // preconfigured
    EXPECT_EQ(state, 0xFu);
}

TEST_F(Nubs, AnExternalBlockTheBootLoaderLeftOnIsResetAndPoweredOff) {
    uint32_t mask = 1, state = 9;
    // The same starting state as the panel test with only the internal flag changed, so the
    // different result depends on that flag alone.
    bootLoaderLeftOn(false, mask, state);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(state, 0u);
}

TEST_F(Nubs, OnlyThePortOfTheCoresIndexIsBound) {
    bool boundToOther = true, boundToOwn = false, keptAfterOtherEnds = false, goneWithOwn = false;
    run([&] {
        Options o;
        o.remotePort = true;  // no port of unit 0 yet
        build(o);
        auto* otherNub =
            new CorvaneLyxDPTXNub(named("port1"), {{kPhyBase, 0x100}, 1, kCorvaneDPTXKindLowPowerPort, 0, 0});
        ASSERT_TRUE(wrap->attachClient(otherNub, nullptr));
        auto* other = new TestPort(named("other"));
        ASSERT_TRUE(otherNub->attachClient(other, nullptr));
        boundToOther = controller->port() != nullptr;
        auto* own = new TestPort(named("own"));
        ASSERT_TRUE(portNub->attachClient(own, nullptr));
        boundToOwn = controller->port() == own;
        // The foreign port ends first, while the right one is bound, to show that the controller
        // drops its port only when that very port goes away. The sleeps give each termination time
        // to take effect.
        other->terminate();
        QumbSleepMilliseconds(10);
        keptAfterOtherEnds = controller->port() == own;
        own->terminate();
        QumbSleepMilliseconds(10);
        goneWithOwn = controller->port() == nullptr;
    });
    EXPECT_FALSE(boundToOther);
    EXPECT_TRUE(boundToOwn);
    EXPECT_TRUE(keptAfterOtherEnds);
    EXPECT_TRUE(goneWithOwn);
}

// A power-on asked before the port matched (then an off, or not).
class EarlyPower : public Nubs, public ::testing::WithParamInterface<bool> {};

TEST_P(EarlyPower, AppliesWhenThePortMatchesUnlessTurnedOffFirst) {
    const bool offAgain = GetParam();
    uint32_t status = 1;
    bool poweredEarly = true, poweredLater = !offAgain;
    run([&] {
        Options o;
        o.chip = 0x02200000;  // the core is not powered at attach
        o.remotePort = true;  // the port comes later
        build(o);
        // The request reports success although the power stays off: it is remembered until a port
        // arrives, and a later off cancels it.
        status = controller->setPower(true);
        if (offAgain) controller->setPower(false);
        poweredEarly = controller->powered();
        auto* own = new TestPort(named("own"));
        // Attaching the port is the only trigger. No further setPower follows, so power that comes
        // on now is the earlier request being applied.
        ASSERT_TRUE(portNub->attachClient(own, nullptr));
        QumbSleepMilliseconds(10);
        poweredLater = controller->powered();
    });
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(poweredEarly);
    EXPECT_EQ(poweredLater, !offAgain);
}

// Runs the test twice: with false the block powers up once the port matches, with true it stays
// off.
INSTANTIATE_TEST_SUITE_P(OffAgain, EarlyPower, ::testing::Bool());

}  // namespace
