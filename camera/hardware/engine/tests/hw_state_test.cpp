// The hardware state: one bank for all of a request's sections, holds
// given back only by their owner, and the gated domain's power.
#include <vector>

#include "camera/hardware/engine/hw_state.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

std::vector<std::pair<uint32_t, bool>> g_switches;
void recordSwitch(uint32_t domain, bool on) { g_switches.push_back({domain, on}); }

TEST(HwState, ARequestsSectionsShareOneBankAndOnlyTheirOwnerGivesThemBack) {
    Camera c;
    bool first = false, second = false, full = true, again = true;
    uint8_t banks[2] = {9, 9};
    uint32_t stranger = 1, owner = 0, sectionsTwice = 1;
    c.run([&] {
        CIspHWStateRidez st("RidezAisp", nullptr, true);
        const uint8_t s33[] = {33}, s20[] = {20}, both[] = {20, 33};
        uint8_t b[2] = {};
        st.TakeBanks(s33, 1, b, 1);               // bank 0 of section 33 taken
        first = st.TakeBanks(both, 2, banks, 2);  // so both get bank 1
        st.ReleaseBanks(s33, 1, b, 1);
        st.TakeBanks(s33, 1, b, 1);          // bank 0 of 33 again
        st.TakeBanks(s20, 1, b, 3);          // bank 0 of 20
        full = st.TakeBanks(both, 2, b, 4);  // bank 1 of both still held by user 2
        stranger = st.ReleaseBanks(both, 2, banks, 7);
        owner = st.ReleaseBanks(both, 2, banks, 2);
        second = st.TakeSections(both, 2, 5);
        again = st.TakeSections(s20, 1, 6);
        sectionsTwice = st.ReleaseSections(both, 2, 5) + st.ReleaseSections(both, 2, 5);
    });
    EXPECT_TRUE(first);
    EXPECT_EQ(banks[0], 1);
    EXPECT_EQ(banks[1], 1);
    EXPECT_FALSE(full);
    EXPECT_EQ(stranger, 0u);
    EXPECT_EQ(owner, 2u);
    EXPECT_TRUE(second);
    EXPECT_FALSE(again);
    EXPECT_EQ(sectionsTwice, 2u);  // the second release finds nothing held
}

TEST(HwState, TheGatedDomainSwitchesOnOnceAndOffOnlyWhenIdle) {
    Camera c;
    uint32_t countBusy = 99, countIdle = 0, countOther = 77;
    bool allOn = false, allOff = false;
    const uint8_t* list = nullptr;
    g_switches.clear();
    c.run([&] {
        CIspHWStateRidez::powerSwitch = &recordSwitch;
        CIspHWStateRidez st("RidezAisp", nullptr, true);
        const uint8_t s30[] = {30}, s11[] = {11};
        uint8_t b[1] = {};
        st.TakeBanks(s30, 1, b, 1);
        // Nothing off yet: the domain starts on, so power it off first.
        st.ReleaseBanks(s30, 1, b, 1);
        st.PowerOffOneDomain(1, countIdle);
        st.TakeBanks(s30, 1, b, 1);  // switches domain 9 on
        st.TakeBanks(s11, 1, b, 1);  // domain 2: nothing
        allOn = !st.SectionOff(18) && !st.SectionOff(52);
        list = st.PowerOffOneDomain(1, countBusy);  // section 30 holds a bank
        st.ReleaseBanks(s30, 1, b, 1);
        list = st.PowerOffOneDomain(1, countIdle);
        allOff = st.SectionOff(18) && st.SectionOff(41);
        st.PowerOffOneDomain(2, countOther);
        CIspHWStateRidez::powerSwitch = nullptr;
    });
    EXPECT_EQ(countBusy, 0u);
    EXPECT_EQ(countIdle, 20u);
    EXPECT_EQ(countOther, 77u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 18);
    EXPECT_EQ(list[19], 52);
    EXPECT_TRUE(allOn);
    EXPECT_TRUE(allOff);
    // off (idle at start), on at the bank, off again
    EXPECT_EQ(g_switches, (std::vector<std::pair<uint32_t, bool>>{{9, false}, {9, true}, {9, false}}));
}

}  // namespace
}  // namespace camtest
