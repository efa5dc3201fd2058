// Power control of the engine's five PMU domains against the PMU model:
// the chip's choice of object, the order of the switches and the engine
// power registers, the guards, and a domain that never settles.
#include "neural/drivers/tests/engine_fixture.h"
#include "neural/drivers/vekt_trace.h"
#include "neural/power/power_control.h"

namespace neuvar_test {
namespace {

using Write = sim::NeuralPowerDomains::Write;

// Differs from the chip's fixed address on purpose: the traces show this value being received and
// the fixed one being used.
void* pmuGiven() { return reinterpret_cast<void*>(0x12345000ull); }

// The generation object with the PMU address set, tracing.
CPowerControlServiceVektRidez* ridez() {
    // The cast holds because chip 13 gets the generation object at any revision. The PMU address
    // is left to each test, which calls SetPMUBaseAddress where it needs one.
    auto* p = static_cast<CPowerControlServiceVektRidez*>(CPowerControlService::Create(13, 0, nullptr));
    p->DbgLevelSet(kVektTraceBit | 20);
    return p;
}

TEST(PowerControl, TheChipChoosesTheGenerationObjectOrTheDummy) {
    struct Case {
        uint32_t chip, revision;
        bool created;
    };
    // Chip 10 appears with both revisions because only there does the revision decide; chip 9 with
    // revision 3 shows that a non-zero revision is not enough by itself.
    const Case cases[] = {{12, 0, true}, {13, 0, true}, {10, 1, true}, {10, 0, false}, {9, 3, false}, {14, 0, false}};
    Engine e;
    std::vector<bool> created;
    bool secondStops = false;
    uint32_t dummyUp = 0, dummyDown = 0;
    e.run([&] {
        for (const Case& c : cases) {
            CPowerControlService* p = CPowerControlService::Create(c.chip, c.revision, nullptr);
            created.push_back(p->Created());
            if (!p->Created()) {
                p->SetPMUBaseAddress(pmuGiven());
                dummyUp = p->PowerUp();
                dummyDown = p->PowerDown();
                p->Reset();
            }
            // Deleting clears the instance, without which the next Create would stop.
            delete p;
        }
        // This object is left alive so that the Create after it meets an existing instance.
        CPowerControlService::Create(13, 0, nullptr);
        secondStops = e.stops([] { CPowerControlService::Create(13, 0, nullptr); });
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(created[i], cases[i].created) << i;
    EXPECT_EQ(dummyUp, 1u);
    EXPECT_EQ(dummyDown, 1u);
    // The generation objects in the loop are only made and deleted and the dummies ignore the
    // address, so no domain register may have been written.
    EXPECT_TRUE(e.board.pmu().writes().empty());
    EXPECT_TRUE(secondStops);
}

TEST(PowerControl, WithoutAnAddressNothingSwitchesAndPowerUpBeforeAnyDownStops) {
    Engine e;
    // Both start at 9, a value neither call returns, so the zeros checked below must come from the
    // calls.
    uint32_t up = 9, down = 9;
    bool upStops = false;
    e.run([&] {
        VektTraceSinkSet(&captureTrace);
        CPowerControlServiceVektRidez* p = ridez();
        up = p->PowerUp();
        down = p->PowerDown();
        p->SetPMUBaseAddress(pmuGiven());
        upStops = e.stops([p] { p->PowerUp(); });  // every domain is cached as on
        VektTraceSinkSet(nullptr);
    });
    EXPECT_EQ(up, 0u);
    EXPECT_EQ(down, 0u);
    EXPECT_TRUE(traced("PMU address is not set"));
    EXPECT_TRUE(upStops);
    // The two traces together show the address that was passed in and the one that was stored.
    EXPECT_TRUE(traced("PowerControlSet: pAddr=0x12345000"));
    EXPECT_TRUE(traced("PowerControlSet: Delay 1ms, pPMUAddress 0x23b70c008"));
}

TEST(PowerControl, ResetPowersDownInReverseThenUpInOrderWithTheEngineRegisters) {
    Engine e;
    uint32_t reset = 0, up = 0;
    bool onAfterReset = true, onAfterUp = false;
    uint32_t ons = 0, offs = 0;
    e.run([&] {
        VektTraceSinkSet(&captureTrace);
        CPowerControlServiceVektRidez* p = ridez();
        p->SetPMUBaseAddress(pmuGiven());
        reset = p->Reset();
        // Domain 4 is the first to be switched off and domain 0 the last, so these two cover both
        // ends of the sequence.
        onAfterReset = e.board.pmu().on(0) || e.board.pmu().on(4);
        up = p->PowerUp();
        onAfterUp = true;
        // The model and the cache must agree for every domain, not just one of them.
        for (unsigned d = 0; d < 5; ++d) onAfterUp = onAfterUp && e.board.pmu().on(d) && p->DomainCached(d);
        ons = p->SwitchOns();
        offs = p->SwitchOffs();
        VektTraceSinkSet(nullptr);
    });
    // The count in the trace runs over all domains. Domain 4 goes off first, hence 1, and comes on
    // last, hence 5.
    EXPECT_TRUE(traced("PowerControlSet: Domain: 4 Off 1 times, Used 0"));
    EXPECT_TRUE(traced("PowerControlSet: Domain: 4 On 5 times, Used 1"));
    EXPECT_TRUE(traced("PowerControlSet: Base 0x23b70c008 index 0 : 0x3ff using 0 ms"));
    EXPECT_EQ(reset, 1u);
    EXPECT_FALSE(onAfterReset);
    EXPECT_EQ(up, 1u);
    EXPECT_TRUE(onAfterUp);
    EXPECT_EQ(ons, 5u);
    EXPECT_EQ(offs, 5u);
    // Compares the whole list, so an extra write, a missing one or a changed order fails.
    const std::vector<Write> expected = {{4, 0x3F0}, {3, 0x3F0}, {2, 0x3F0}, {1, 0x3F0}, {0, 0x3F0},
                                         {0, 0x3FF}, {1, 0x3FF}, {2, 0x3FF}, {3, 0x3FF}, {4, 0x3FF}};
    EXPECT_EQ(e.board.pmu().writes(), expected);
    auto& tables = e.board.power_tables();
    // One write each, all from the PowerDown inside Reset. PowerUp adds none: turning the engine
    // registers on is left to TurnOnDPE.
    EXPECT_EQ(tables.writes(0x4000), std::vector<uint32_t>{16});  // DPE
    EXPECT_EQ(tables.writes(0x4004), std::vector<uint32_t>{0});   // PPT
    EXPECT_EQ(tables.writes(0x8000), std::vector<uint32_t>{0});   // LeeControl
}

TEST(PowerControl, GatingOffKeepsDomainsOnAndASwitchToTheSameStateWritesNothing) {
    Engine e;
    uint32_t down = 9, same = 0;
    e.run([&] {
        VektTraceSinkSet(&captureTrace);
        CPowerControlServiceVektRidez* p = ridez();
        p->SetPMUBaseAddress(pmuGiven());
        p->SwitchDynamicPowerGate(false);
        // Stops at the gating test, ahead of the domain checks and the engine registers, which is
        // why both write logs stay empty.
        down = p->PowerDown();
        // The cache already has domain 2 on, so the call succeeds without a write and the trace
        // reports 0 switches.
        same = p->PowerControl(PowerDomain_Id_Ridez_VEKT_SET2, true);
        VektTraceSinkSet(nullptr);
    });
    EXPECT_EQ(down, 0u);
    EXPECT_EQ(same, 1u);
    EXPECT_TRUE(e.board.pmu().writes().empty());
    for (unsigned d = 0; d < 5; ++d) EXPECT_TRUE(e.board.pmu().on(d));
    EXPECT_TRUE(traced("Disabling the Dymanic PowerGating..."));
    EXPECT_TRUE(traced("Dymanic PowerGating is disabled"));
    EXPECT_TRUE(traced("PowerControlSet: Domain: 2 On 0 times, Used 1"));
    EXPECT_TRUE(e.board.power_tables().log().empty());
}

TEST(PowerControl, ADomainThatNeverSettlesIsAHangAndADisagreeingRegisterStops) {
    Engine e;
    // With domain 3 stuck, the reverse order gives 4 off and then the hang at 3; domains 2, 1 and
    // 0 are not tried. That is why 4 is cached as off and 3 still as on.
    e.board.pmu().set_stuck(3, true);
    uint32_t down = 9;
    bool cached3 = false, cached4 = true, disagreeStops = false;
    e.run([&] {
        CPowerControlServiceVektRidez* p = ridez();
        p->SetPMUBaseAddress(pmuGiven());
        down = p->PowerDown();
        cached3 = p->DomainCached(3);
        cached4 = p->DomainCached(4);
        // Domain 1 was never reached, so its cache is still on. The forced value has low byte
        // 0x00, which reads as off.
        e.board.pmu().force(1, 0x300);  // the hardware says off, the cache on
        disagreeStops = e.stops([p] { p->GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET1); });
    });
    EXPECT_EQ(down, 0u);
    EXPECT_TRUE(cached3);
    EXPECT_FALSE(cached4);
    // The hang is looked for in the printed log, not in the captured trace, since it is reported
    // as an error.
    EXPECT_NE(fwtest::gPrinted.find("PMU domain 3 hang"), std::string::npos);
    EXPECT_TRUE(disagreeStops);
}

TEST(PowerControl, TurnOnDpeWritesTheEngineRegistersAndTracesTheirValues) {
    Engine e;
    // A bit other than bit 0 is set beforehand, to show that TurnOnDPE keeps it: 0x40 must end as
    // 0x41.
    e.board.power_tables().poke(0x8000, 0x40);
    e.run([&] {
        VektTraceSinkSet(&captureTrace);
        CPowerControlServiceVektRidez* p = ridez();
        // Works without a PMU address, as it touches only the engine's own registers.
        p->TurnOnDPE();
        VektTraceSinkSet(nullptr);
    });
    auto& tables = e.board.power_tables();
    EXPECT_EQ(tables.reg(0x4000), 17u);
    EXPECT_EQ(tables.reg(0x4004), 1u);
    EXPECT_EQ(tables.reg(0x8000), 0x41u);
    // The two power words are written after the trace lines and do not appear in them, so the
    // register values are the only evidence.
    EXPECT_EQ(tables.reg(0x42C), 0x3FFFu);
    EXPECT_EQ(tables.reg(0x5DC), 15u);
    EXPECT_TRUE(traced("[DPE enabled] DPE (0x26b8f0000) 0x11"));
    EXPECT_TRUE(traced("[DPE enabled] LeeControl (0x26b8f4000) 0x41"));
}

}  // namespace
}  // namespace neuvar_test
