// Register actions applied to a bank view: pairs and packets, compander
// contexts alternating by group, stream ids by the configurator's table,
// tile modes, and appends that do not fit.
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/engine/reg_action.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/environment/environment.h"

namespace camtest {
namespace {

TEST(RegAction, PairsAndPacketsReachTheBankAndAFullActionRefusesAWholeGroup) {
    Engine e;
    bool added = true, packed = false;
    e.run([&] {
        auto* packets = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(64, 0));
        CISPRegAction a("act", nullptr, 4, 0, packets, 64, false);
        const uint32_t words[3] = {7, 8, 9};
        a.AddRegisters(0x2E0100, words, 3);
        added = a.AddRegisters(0x2E0200, words, 2);  // 3 + 2 > 4: nothing of it
        packed = a.AddContentsUisngPio(0x100, words, 2);
        a.ApplyTo(*Engine::bank(1));
    });
    ASSERT_TRUE(e.ready);
    EXPECT_FALSE(added);
    EXPECT_TRUE(packed);
    EXPECT_EQ(e.board.isp().reg(0x8000 + 0x2E0108), 9u);
    EXPECT_EQ(e.board.isp().reg(0x8000 + 0x2E0200), 0u);
    EXPECT_EQ(e.board.isp().reg(0x8000 + 0x104), 8u);
    EXPECT_EQ(Camera::count("act: no room for 2 register pairs"), 1u);
}

TEST(RegAction, CompanderContextsAlternateAndFollowTheirGroupLeader) {
    Engine e;
    std::vector<uint32_t> written, states;
    uint32_t count = 0, index = 0;
    bool foreign = true;
    e.run([&] {
        CISPRegActionRidez a("act", nullptr, 8, 0, nullptr, 0, false);
        _sRegActionPair pairs[CISPRegActionRidez::kCompanders];
        CISPRegActionRidez::InitCmpnPairs(pairs);
        foreign = a.AddCmpn(0x2E0000, 1);
        for (int request = 0; request < 3; ++request) {
            a.AddCmpn(0x340134, 0xF1);  // compander 4
            a.TakeCmpnAction(*Engine::bank(0), pairs, &index, count);
            written.push_back(e.board.isp().reg(0x340134));
            states.push_back(pairs[10].value);
        }
    });
    ASSERT_TRUE(e.ready);
    EXPECT_FALSE(foreign);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(written, (std::vector<uint32_t>{0xF1, 0xF5, 0xF1}));  // bit 2: the old state each time
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 0, 1}));            // compander 10 follows 4
}

TEST(RegAction, StreamIdsComeFromTheConfiguratorsTableAndTileModesWriteOnce) {
    Engine e;
    int32_t rotating = 0, fixed = 0, beyond = 0, ic = 1;
    uint32_t wRot = 0, wFixed = 0, wBeyond = 0, wIc = 0;
    size_t tileWrites = 0;
    e.run([&] {
        CEnvironment env("env", 64, true);
        env.BootArgsCopied(64);
        CSystemConfiguratorRidez sc("MSCSysConfigurator", nullptr, false);
        for (uint32_t stream = 0; stream < CSystemConfiguratorRidez::kMCacheStreams; ++stream)
            sc.MCacheStreamReset(stream);
        CISPRegActionRidez a("act", nullptr, 8, 0, nullptr, 0, false);
        CIspHWRegConfig& bank = *Engine::bank(0);
        CISPRegActionRidez::rotation = 0;
        a.AddStreamId(0x2E0100, 0xFFFFFFFF, 1);
        rotating = a.TakeCmpnConfigAction(bank);
        wRot = e.board.isp().reg(0x2E0100);
        a.AddIcStreamId(0x2E0104, 0xFFFFFFFF, 2);
        ic = a.TakeIcCompConfigAction(bank);  // uses the request's chosen id
        wIc = e.board.isp().reg(0x2E0104);
        a.AddStreamId(0x2E0100, 0, 2);
        fixed = a.TakeCmpnConfigAction(bank);
        wFixed = e.board.isp().reg(0x2E0100);
        a.AddStreamId(0x2E0100, 0, 7);
        beyond = a.TakeCmpnConfigAction(bank);
        wBeyond = e.board.isp().reg(0x2E0100);
        a.SetTakeTileModeConfig(2, 1);  // no such request
        const size_t before = e.board.isp().writes(0x3402EC).size() + e.board.isp().writes(0x3503F0).size();
        a.TakeTileModeConfigAction(bank);
        a.SetTakeTileModeConfig(0, 2);
        a.SetTakeTileModeConfig(1, 1);
        a.TakeTileModeConfigAction(bank);
        a.TakeTileModeConfigAction(bank);  // back to none: writes nothing
        tileWrites = e.board.isp().writes(0x3402EC).size() + e.board.isp().writes(0x3503F0).size() - before;
    });
    ASSERT_TRUE(e.ready);
    // Stream 1's list is {10, 11, 12}; the first choice takes the first id.
    EXPECT_EQ(rotating, 10);
    EXPECT_EQ(wRot, (0xFFFFFFFFu & ~0xFF00u) | 10u << 8);
    EXPECT_EQ(ic, 0);
    EXPECT_EQ(wIc, (0xFFFFFFFFu & 0xFF807FFFu) | 10u << 15);
    EXPECT_EQ(fixed, -1);
    EXPECT_EQ(wFixed, 4u << 8);  // stream 2's fixed id
    EXPECT_EQ(beyond, -1);
    EXPECT_EQ(wBeyond, 0u);
    EXPECT_EQ(tileWrites, 2u);
    EXPECT_EQ(e.board.isp().reg(0x3402EC), 1u);
    EXPECT_EQ(e.board.isp().reg(0x3503F0), 0u);
}

}  // namespace
}  // namespace camtest
