// The serial-link receiver against the simulated receiver: PHY use counts
// and power-up, lane configuration, equalisation, link training with the
// crossbar and controller words, the training waits and the side bands.
// Channels get their links by rewriting the board's connectivity entries.
#include <string.h>

#include <vector>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/frontend/lpdp_ridez.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "ziv/device.h"

namespace camtest {
namespace {

struct Link {
    int controller, backEnd, aux;
    std::vector<int> lanes;
    uint64_t rate = 1500000000;
};

// A configurator on the K71x board whose channel entries the test rewrites.
struct Receiver {
    Receiver() {
        env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        FW_platformID = 0xE4;
        sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        lpdp = static_cast<CLPDPRidez*>(sc->LPDPInstanceGet());
    }
    ~Receiver() {
        delete sc;
        delete env;
    }
    sConnectivity& entry(uint32_t ch) { return *const_cast<sConnectivity*>(sc->ConnectivitiesGet(ch)); }
    void set(uint32_t ch, const Link& l) {
        sConnectivity& e = entry(ch);
        e.lpdpRx = l.controller;
        e.lpdpBackEnd = l.backEnd;
        e.AUX = l.aux;
        for (int& n : e.lanes) n = -1;
        for (size_t k = 0; k < l.lanes.size(); ++k) e.lanes[k] = l.lanes[k];
        e.linkRate = l.rate;
        e.phyTuning[0] = 3;  // default equalisation
        e.sideBandIn = 1;
        e.sideBand = 2;
        e.sideBandAlt = 3;
    }
    CEnvironment* env;
    CSystemConfiguratorRidez* sc;
    CLPDPRidez* lpdp;
};

uint32_t Reg(uint64_t a) { return ZIV_reg_read32(a); }

TEST(Lpdp, PowerUpCountsPhyUsersAndPowersEachPhyOnce) {
    Camera c;
    int use0 = 0, use1 = 9, useAfter = 9;
    uint32_t r2014 = 0, aux5010 = 0, first = 9, second = 9, trim = 0;
    c.run([&] {
        Receiver r;
        r.set(0, {0, 0, CLPDPRidez::kNoAux, {0, 1, 2, 3}});
        r.set(1, {1, 1, CLPDPRidez::kNoAux, {4, 5, 12}});  // 12 is no lane
        first = r.lpdp->PowerOnOff(true, 0);
        second = r.lpdp->PowerOnOff(true, 1);
        use0 = r.lpdp->PhyUseCount(0);
        use1 = r.lpdp->PhyUseCount(1);
        r2014 = Reg(CLPDPRidez::Lane(2) + 0x2014);
        trim = Reg(0x22C351204ull);
        aux5010 = Reg(CLPDPRidez::Lane(0) + 0x5014);
        r.lpdp->PowerOnOff(false, 1);
        r.lpdp->PowerOnOff(false, 0);
        useAfter = r.lpdp->PhyUseCount(0);
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(use0, 2);
    EXPECT_EQ(use1, 0);
    EXPECT_EQ(useAfter, 0);
    EXPECT_EQ(c.board.serial_link().phy_power_ups(0), 1u);
    EXPECT_EQ(c.board.serial_link().phy_power_ups(1), 0u);
    EXPECT_EQ(r2014 >> 18 & 3u, 2u);        // bit 19 set, bit 18 untouched
    EXPECT_EQ(trim & 0x7Du, 8u << 2 | 1u);  // RX0's current trim, 8
    EXPECT_EQ(aux5010 & 0xFu, 10u);         // the PHY's AUX functions off
    EXPECT_EQ(Camera::count("PowerOnOff Unexpected lane index 2!!!"), 1u);
    EXPECT_EQ(c.board.serial_link().reg(0x22C344000ull + 0x28) & 0x101u, 0u);  // asleep again
}

// A PHY sleeps only once its last channel has powered down; a link trained
// beside another leaves the other's controller lanes alone.
TEST(Lpdp, APhyStaysUpWhileAChannelUsesItAndTrainingSparesOtherLinks) {
    Camera c;
    uint32_t afterOne = 0, afterBoth = 1, otherLanes = 0;
    c.run([&] {
        Receiver r;
        r.set(0, {0, 0, CLPDPRidez::kNoAux, {6, 7}});
        r.set(1, {1, 1, CLPDPRidez::kNoAux, {8, 9}});
        r.set(2, {2, 2, CLPDPRidez::kNoAux, {0, 1}});
        r.lpdp->LinkTraining(2, 1);
        r.lpdp->LinkTraining(0, 1);
        otherLanes = Reg(CLPDPRidez::Controller(2) + 0x10024);
        r.lpdp->PowerOnOff(true, 1);
        r.lpdp->PowerOnOff(false, 0);
        afterOne = Reg(CLPDPRidez::kPower + 0xBC);
        r.lpdp->PowerOnOff(false, 1);
        afterBoth = Reg(CLPDPRidez::kPower + 0xBC);
    });
    EXPECT_EQ(otherLanes, 0xCu);  // lanes 2 and 3 of link 2 off, 0 and 1 on
    EXPECT_EQ(afterOne & 0x101u, 0x101u);
    EXPECT_EQ(afterBoth & 0x101u, 0u);
}

// A PHY that stays in reset fails the power-up with 2 and leaves no count
// behind: once it comes out of reset the next power-up powers it.
TEST(Lpdp, AFailedPowerUpGivesItsCountsBack) {
    Camera c;
    uint32_t failed = 0, retried = 9;
    int useAfterFail = 9;
    c.run([&] {
        Receiver r;
        r.set(0, {0, 0, CLPDPRidez::kNoAux, {6, 7}});
        c.board.serial_link().hold_reset(1, true);
        failed = r.lpdp->PowerOnOff(true, 0);
        useAfterFail = r.lpdp->PhyUseCount(1);
        c.board.serial_link().hold_reset(1, false);
        retried = r.lpdp->PowerOnOff(true, 0);
    });
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(useAfterFail, 0);
    EXPECT_EQ(retried, 0u);
    EXPECT_EQ(c.board.serial_link().phy_power_ups(1), 2u);
    EXPECT_EQ(Camera::count("LPDPRX1 PowerCtrl APB_RESET_N_STS not triggered on time"), 1u);
}

// Two capture tasks power channels on one PHY at once: the second waits
// until the first has the PHY out of reset and configured.
TEST(Lpdp, PowerUpsOfTwoTasksAreSerialised) {
    Camera c;
    static CLPDPRidez* lpdp;
    static uint64_t firstDone, secondDone;
    static uint32_t configuredAtSecond;
    c.run([&] {
        Receiver r;
        r.set(0, {0, 0, CLPDPRidez::kNoAux, {0, 1}});
        r.set(1, {1, 1, CLPDPRidez::kNoAux, {2, 3}});
        lpdp = r.lpdp;
        firstDone = secondDone = 0;
        ZIV_thread_create(
            "first",
            [](void*) {
                lpdp->PowerOnOff(true, 0);
                firstDone = IspTimeCodeGet();
            },
            nullptr, nullptr, 8192, 40);
        ZIV_thread_create(
            "second",
            [](void*) {
                lpdp->PowerOnOff(true, 1);
                secondDone = IspTimeCodeGet();
                configuredAtSecond = ZIV_reg_read32(0x22C344000ull + 0x28) & 0x100;
            },
            nullptr, nullptr, 8192, 40);
        ZIV_scheduler_pause(50000);
    });
    EXPECT_NE(firstDone, 0u);
    EXPECT_GE(secondDone, firstDone);
    EXPECT_EQ(configuredAtSecond, 0x100u);
    EXPECT_EQ(c.board.serial_link().phy_power_ups(0), 1u);
}

TEST(Lpdp, LinkTrainingSetsRateLanesAndRoutes) {
    struct Case {
        uint64_t rate;
        int aux;
        std::vector<int> lanes;
        uint32_t linkRate, laneWord, disable;
        bool laneWordWritten;
    };
    const Case cases[] = {
        {1500000000, CLPDPRidez::kNoAux, {0, 1, 2, 3}, 6, 0x84, 0, true},
        {1080000000, CLPDPRidez::kNoAux, {4, 5}, 4, 0x82, 0xC, true},
        {1500000000, 7, {8, 9, 10}, 6, 0, 0x8, false},
        {1500000000, CLPDPRidez::kNoAux, {6, 7, 11}, 6, 0x83, 0x8, true},
    };
    for (const Case& k : cases) {
        Camera c;
        uint32_t result = 9, rate = 0, laneWord = 0, disable = 0, route = 0, beSource = 0, laneMap = 0, alpm = 0;
        c.run([&] {
            Receiver r;
            r.set(4, {3, 2, k.aux, k.lanes, k.rate});
            const uint64_t C = CLPDPRidez::Controller(3);
            ZIV_reg_write32(CLPDPRidez::Dpcd(3, 0x101), 0);
            result = r.lpdp->LinkTraining(4, 1);
            rate = Reg(CLPDPRidez::Dpcd(3, 0x100));
            laneWord = Reg(CLPDPRidez::Dpcd(3, 0x101));
            disable = Reg(C + 0x10024);
            route = Reg(C + 0x10180);
            beSource = (Reg(CLPDPRidez::kCrossbar + 0x20) >> 8) & 7;
            laneMap = Reg(CLPDPRidez::kCrossbar + 4 * 3);
            alpm = Reg(CLPDPRidez::Dpcd(3, 0x116));
        });
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(rate, k.linkRate) << k.rate;
        EXPECT_EQ(laneWord, k.laneWordWritten ? k.laneWord : 0u);
        EXPECT_EQ(disable, k.disable);
        EXPECT_EQ(route, 1u << 2);
        EXPECT_EQ(beSource, 3u);
        EXPECT_EQ(laneMap & 0xFu, static_cast<uint32_t>(k.lanes[0]));
        EXPECT_EQ(alpm, 1u);
        for (int lane : k.lanes) {  // each lane configured, its error counter on
            EXPECT_EQ(c.board.serial_link().reg(sim::SerialLinkReceiver::lane_config(lane)) & 0x3Cu, 0x3Cu) << lane;
            EXPECT_EQ(c.board.serial_link().reg(sim::SerialLinkReceiver::lane_block(lane) + 0x3040), 3u) << lane;
        }
    }
}

TEST(Lpdp, TrainingWaitsLookAtTheLanesTheyAreGiven) {
    Camera c;
    uint32_t one = 9, four = 0, align = 9, status = 0;
    c.run([&] {
        Receiver r;
        r.set(0, {1, 1, CLPDPRidez::kNoAux, {0}});
        ZIV_reg_write32(CLPDPRidez::Dpcd(1, 0x202), 0x07);
        ZIV_reg_write32(CLPDPRidez::Dpcd(1, 0x203), 0x00);
        one = r.lpdp->DPRXCLaneLinkTrainDonePoll(0, 1, 2);
        four = r.lpdp->DPRXCLaneLinkTrainDonePoll(0, 4, 2);
        ZIV_reg_write32(CLPDPRidez::Dpcd(1, 0x204), 1);
        align = r.lpdp->DPRXCInterLaneAlignDonePoll(0, 2);
        ZIV_reg_write32(CLPDPRidez::Dpcd(1, 0x203), 0x11);
        status = r.lpdp->LinkTrainingStatusGet(1);
        r.lpdp->DPRXCSetupTrainingPattern(0, 0);
    });
    EXPECT_EQ(one, 0u);
    EXPECT_EQ(four, 2u);
    EXPECT_EQ(align, 0u);
    EXPECT_EQ(status, 0x1107u);
    EXPECT_EQ(Camera::count("timeout after 2 ms LANE0_1_STATUS"), 1u);  // 0x77 of lanes 0-1
    EXPECT_EQ(Camera::count("timeout after 2 ms LANE2_3_STATUS"), 1u);
    EXPECT_EQ(c.board.serial_link().reg(CLPDPRidez::Dpcd(1, 0x102)), 0u);
    EXPECT_EQ(c.board.serial_link().reg(CLPDPRidez::Dpcd(1, 0x105)), 3u);
}

TEST(Lpdp, EqualisationWritesGrayCodesAndRefusesUnknownPresets) {
    Camera c;
    uint32_t ctle = 0, vm = 0, vm5 = 9, errors = 9, enabled = 0, disabled = 9, bypass = 0;
    std::vector<uint32_t> preset;
    c.run([&] {
        Receiver r;
        r.lpdp->config_ctle_rc_override(3);  // codes 10 and 15 after reset
        ctle = Reg(CLPDPRidez::Lane(3) + 0x4008);
        const int32_t lanes[12] = {3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        vm = r.lpdp->lpdpphy_lane_eq_vm(0, lanes);
        vm5 = r.lpdp->lpdpphy_lane_eq_vm(5, lanes);
        const uint64_t L = CLPDPRidez::Lane(3);
        preset = {Reg(L + 0x2000) >> 25 & 0x3F, Reg(L + 0x3048) & 0xFFF, Reg(L + 0x3050),
                  Reg(L + 0x3094) & 0x3FFF,     Reg(L + 0x4024) >> 30,   Reg(L + 0x3098) & 0x33F};
        r.set(2, {2, 2, CLPDPRidez::kNoAux, {}});
        errors = r.lpdp->ErrorCheck(2);
        r.set(3, {1, 1, CLPDPRidez::kNoAux, {9, 10}});
        r.lpdp->PHYCheckEqualizationBypass(3);
        bypass = Reg(CLPDPRidez::Lane(9)) & Reg(CLPDPRidez::Lane(10));
        r.lpdp->InterruptEnable(0);
        enabled = Reg(CLPDPRidez::kWindow + 0x10);
        r.lpdp->InterruptDisable(0);
        disabled = Reg(CLPDPRidez::kWindow + 0x10);
    });
    EXPECT_EQ(ctle & 0xFu, 0xFu);
    EXPECT_EQ(ctle >> 14 & 0xFu, 0x8u);
    EXPECT_EQ(ctle & 0x40010u, 0x40010u);
    EXPECT_EQ(vm, 0xFFFFFFFFu);
    EXPECT_EQ(vm5, 0u);
    EXPECT_EQ(preset, (std::vector<uint32_t>{0x01, 0x124, 0x403F, 0x30DD, 2, 0x33F}));
    EXPECT_EQ(Camera::count("ispdev: lpdp: unsupported EQ VM mode 0"), 1u);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(bypass, 1u << 29);
    EXPECT_EQ(enabled, 0xFFFFFFFFu);
    EXPECT_EQ(disabled, 0u);
}

// Adaptive settings make the next power-down latch and read each lane's
// converged coefficients (CTLE codes in Gray code, the DFE taps packed).
TEST(Lpdp, PowerDownAfterAdaptationReadsTheCoefficients) {
    Camera c;
    uint32_t out[8][12] = {};
    c.run([&] {
        Receiver r;
        r.set(0, {0, 0, CLPDPRidez::kNoAux, {3}});
        r.lpdp->PHYAdaptiveEqualization(3, 10, 15, 1, 2, 3, 4, 5, 0, 0);
        r.lpdp->PowerOnOff(true, 0);
        const uint64_t L = CLPDPRidez::Lane(3);
        // R 5 (Gray 7), C 9 (Gray 0xD); h0 33, h1 17, h2 9, h3 5, h4 3, h5 7
        ZIV_reg_write32(L + 0x2198, 0xD7);
        ZIV_reg_write32(L + 0x11A0, 33u | 17u << 6 | 9u << 11 | 5u << 15 | 3u << 19 | 7u << 23);
        r.lpdp->PowerOnOff(false, 0);
        r.lpdp->GetAdaptiveEqualizationCoefficients(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]);
    });
    const uint32_t want[8] = {5, 9, 33, 17, 9, 5, 3, 7};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k][3], want[k]) << k;
    EXPECT_EQ(out[0][2], 0u);
    EXPECT_EQ(c.board.serial_link().reg(sim::SerialLinkReceiver::lane_control(3)) & (1u << 6), 1u << 6);
    EXPECT_EQ(Camera::count("LPDP: Set up eye scan for VM0"), 1u);
}

TEST(Lpdp, SideBandsRouteTheChannelsEngines) {
    Camera c;
    int32_t engine = -1, badType = 0, badEngine = 0;
    uint32_t select = 0, bandwidth = 0, go = 0;
    c.run([&] {
        Receiver r;
        r.set(0, {0, 0, CLPDPRidez::kNoAux, {0, 1}});
        sStreamIDSel sel[2] = {{0, 0x12, 0}, {1, 0x34, 0}};
        r.lpdp->SidebandDataConfigure(0, true, eSideBandAlternate, sel, 2);
        select = Reg(0x22B8D4000ull + 0x10000 + 0x08);
        bandwidth = Reg(0x22B8D0000ull + 0x30000 + 0x28);
        engine = r.lpdp->SidebandDMAConfig(0, eSideBandAlternate, 256, reinterpret_cast<void*>(0x0D000000));
        r.lpdp->SidebandDataGo(0);
        go = Reg(0x22B800690ull + 4);
        badType = r.lpdp->SidebandDMAConfig(0, static_cast<eImageSensorSideBandDataType>(2), 256, nullptr);
        r.entry(0).sideBand = 5;  // no such engine
        badEngine = r.lpdp->SidebandDMAConfig(0, eSideBandPrimary, 256, nullptr);
    });
    EXPECT_EQ(badType, -1);
    EXPECT_EQ(badEngine, -1);
    EXPECT_EQ(select & 0x3Fu, 0x38u | 1u << 2);  // no destination: bit 0 clear
    EXPECT_EQ(select >> 6 & 0xFFu, 0x34u);
    EXPECT_EQ(bandwidth, 127u << 8);  // limit 0 reaches the engine as 127
    EXPECT_EQ(engine, 3);
    EXPECT_EQ(go & 1u, 1u);
    EXPECT_EQ(go >> 4 & 0x1Fu, 1u << 3);
    EXPECT_EQ(Camera::count("SideBandIn: en 0 inx 1 id 34, dst ffff"), 1u);
}

}  // namespace
}  // namespace camtest
