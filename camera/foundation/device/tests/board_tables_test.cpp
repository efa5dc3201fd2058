// The boards' connectivity tables: which board each platform id gets, the
// records and system values each board loads, the development and
// production variants, the fourteen-record boards, the optical card
// identification, the board answers and the GPIO maps with their drivers.
#include <iterator>
#include <string>

#include "camera/foundation/device/board_gpio_drivers.h"
#include "camera/foundation/device/board_tables.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/hardware/sensors/imx314_364/image_sensor_imx314.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx356.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx372.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"

namespace camtest {
namespace {

// A table for `id` under an environment whose boot argument 12 is `rev`;
// `body` runs with it, then both are deleted.
void withBoard(Camera& c, uint32_t id, uint32_t rev, const std::function<void(CConnectivityTable*)>& body) {
    c.run([&] {
        CEnvironment env("env", 16, false);
        env.BootArgs()[12] = rev;
        env.BootArgsCopied(13);
        CConnectivityTable* t = BoardConnectivityTableCreate(id, nullptr);
        body(t);
        delete t;
        delete CGPIODriverISP::Instance();
    });
}

// The same on a camera of its own (one camera runs at a time).
void onBoard(uint32_t id, uint32_t rev, const std::function<void(CConnectivityTable*)>& body) {
    Camera c;
    withBoard(c, id, rev, body);
}

struct sBoardCase {
    uint32_t id;
    uint64_t channels;  // records kept
    const char* ch0;
    uint32_t pmuType, zuririType, checkIR, cameraBits;  // cameraBits as loaded, before the recount
    uint32_t recounted;
};

TEST(BoardTables, EachPlatformIdLoadsItsBoard) {
    const sBoardCase cases[] = {
        {1, 1, "FrontRGB", 4, 0, 0, 63, 0x01},   {2, 1, "FrontRGB", 4, 0, 0, 63, 0x01},
        {11, 6, "BackWide", 4, 0, 0, 63, 0x05},  {12, 6, "BackWide", 4, 0, 0, 63, 0x05},
        {32, 6, "MCAML", 0, 2, 0, 63, 0x00},     {84, 6, "BackWide", 2, 2, 0, 63, 0x3D},
        {87, 6, "BackWide", 2, 2, 0, 63, 0x3D},  {98, 6, "MCAML", 0, 2, 0, 63, 0x00},
        {224, 6, "BackWide", 2, 2, 1, 63, 0x1D}, {225, 6, "BackWide", 2, 2, 1, 63, 0x1D},
        {226, 6, "BackWide", 2, 2, 1, 63, 0x3F}, {227, 6, "BackWide", 2, 2, 1, 63, 0x3F},
        {228, 6, "BackWide", 4, 0, 0, 63, 0x05}, {229, 6, "BackWide", 4, 0, 0, 63, 0x05},
        {245, 1, "FrontRGB", 4, 0, 0, 63, 0x01}, {65761, 6, "", 2, 0, 0, 63, 0x00},
        {65762, 6, "", 2, 0, 0, 63, 0x03},       {65763, 6, "", 2, 0, 0, 15, 0x3F},
        {65764, 6, "", 2, 0, 0, 63, 0x00},
    };
    for (const sBoardCase& k : cases) {
        Camera c;
        withBoard(c, k.id, 0, [&](CConnectivityTable* t) {
            ASSERT_NE(t, nullptr) << k.id;
            EXPECT_EQ(t->vcCount, k.channels) << k.id;
            EXPECT_STREQ(t->vcList[0].connectivity.name, k.ch0) << k.id;
            EXPECT_EQ(t->sysConfig.pmuType, k.pmuType) << k.id;
            EXPECT_EQ(t->sysConfig.zuririInterruptType, k.zuririType) << k.id;
            EXPECT_EQ(t->sysConfig.checkIRStrobeTestMode, k.checkIR) << k.id;
            EXPECT_EQ(t->sysConfig.cameraEnableBits, k.cameraBits) << k.id;
            EXPECT_EQ(t->GetCameraEnableBits(), k.recounted) << k.id;
            for (uint64_t i = 0; i < t->vcCount; ++i) EXPECT_EQ(t->vcList[i].channel, static_cast<int32_t>(i)) << k.id;
        });
    }
}

TEST(BoardTables, UnlistedIdsMakeNoTableAndTheRetiredBringUpSaysSo) {
    for (uint32_t id : {0u, 3u, 65765u, 0xE6u}) {
        Camera c;
        withBoard(c, id, 0, [&](CConnectivityTable* t) { EXPECT_EQ(t, nullptr) << id; });
        EXPECT_EQ(Camera::count("[Pellix-Bringup]: should not be here: fn="), id == 65765u ? 1u : 0u);
    }
}

TEST(BoardTables, K71xInfoShowsItsWiring) {
    Camera c;
    withBoard(c, 0xE4, 0, [&](CConnectivityTable* t) {
        t->GetCameraEnableBits();
        t->AssignMultiChannelToVC();
        t->Info();
    });
    const std::string& out = fwtest::gPrinted;
    for (const char* line :
         {"   VC (0) BackWide    I2C(sensor  1 focus  1 strobeA -1 strobeB -1), MultiC  0, SIF  0, MIPI -1\n",
          "   VC (2) FrontRGB    I2C(sensor  0 focus -1 strobeA -1 strobeB -1), MultiC  0, SIF  2, MIPI -1\n",
          "   MultiC (#0): tot 2, Master -1 Master3A -1 ( 0, 2, )\n", "    cameraEnableBits:       5\n",
          "    pmuType:                4\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

// Kaltro's channels all probe one list: its parts in their order (the
// IMX503 after the simulated sensor's row), the placeholder last.
TEST(BoardTables, KaltroProbesItsPartsInListOrder) {
    const SensorAttachProbe parts[] = {&CImageSensorIMX356::Probe,    &CImageSensorIMX314::Probe,
                                       &CImageSensorIMX514::Probe,    &CImageSensorIMX503::Probe,
                                       &CImageSensorVD56G0::Probe,    &CImageSensorIMX372::Probe,
                                       &CImageSensorDummy::IsAttached};
    onBoard(65763, 0, [&](CConnectivityTable* t) {
        ASSERT_NE(t, nullptr);
        for (uint64_t ch = 0; ch < t->vcCount; ++ch) {
            const sSensorProbe* row = t->vcList[ch].connectivity.sensorList;
            ASSERT_NE(row, nullptr) << ch;
            size_t next = 0, rows = 0;
            for (; row->attach; ++row, ++rows)
                if (next < std::size(parts) && row->attach == parts[next]) ++next;
            EXPECT_EQ(next, std::size(parts)) << "channel " << ch << ": part " << next << " out of order";
            EXPECT_EQ(t->vcList[ch].connectivity.sensorList[rows - 1].attach, &CImageSensorDummy::IsAttached);
        }
    });
}

TEST(BoardTables, RevisionsPickTheDevelopmentOrProductionVariant) {
    struct {
        uint32_t id, rev;
        const char* line;
        uint32_t phy1, phy2;  // channel 0
    } const cases[] = {
        {224, 0x11, "CConnectivityTableY61A: Using Y61A DEV", 3, 15},
        {224, 0x31, "CConnectivityTableY61A: Using Y61A DEV", 3, 15},
        {224, 0x41, "CConnectivityTableY61A: Using Y61A DEV", 3, 15},
        {224, 0x10, "CConnectivityTableY61A: Using Y61A MLB POR FF", 15, 9},
        {224, 0x51, "CConnectivityTableY61A: Using Y61A MLB POR FF", 15, 9},
        {227, 0x21, "CConnectivityTableY63B: Using Y63B DEV", 3, 15},
        {227, 0, "CConnectivityTableY63B: Using Y63B MLB POR FF", 15, 14},
        {84, 0x21, "CConnectivityTableK9x: Using K9xx DEV", 15, 12},
        {86, 0x22, "CConnectivityTableK9x: Using K9xx MLB POR FF", 15, 14},
    };
    for (const auto& k : cases) {
        Camera c;
        uint32_t w1 = 0, w2 = 0, y62aSwap = 9;
        withBoard(c, k.id, k.rev, [&](CConnectivityTable* t) {
            w1 = t->vcList[0].connectivity.phyTuning[1];
            w2 = t->vcList[0].connectivity.phyTuning[2];
        });
        EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        EXPECT_EQ(w1, k.phy1) << k.line;
        EXPECT_EQ(w2, k.phy2) << k.line;
        (void)y62aSwap;
    }
    // Y62A's production table also swaps channel 5's polarity.
    for (uint32_t rev : {0x11u, 0x10u}) {
        Camera c;
        uint32_t swap = 9;
        withBoard(c, 225, rev, [&](CConnectivityTable* t) { swap = t->vcList[5].connectivity.laneSwapPolarity; });
        EXPECT_EQ(swap, rev == 0x11u ? 0u : 1u);
    }
}

TEST(BoardTables, FourteenRecordBoardsKeepTheSixThatFitAndSwapLaneSets) {
    int32_t dummyLane = 0, lanesAll[3] = {}, lanesSel1 = 0, r500Sel0 = 0;
    onBoard(98, 0, [&](CConnectivityTable* t) {
        EXPECT_EQ(t->vcCount, 6u);
        EXPECT_STREQ(t->vcList[5].connectivity.name, "dummy");
        dummyLane = t->vcList[5].connectivity.lanes[0];
        t->OverwriteVirtualChannelParameters(eConnTblOverwriteAll);  // changes nothing
        for (int i = 0; i < 3; ++i) lanesAll[i] = t->vcList[2].connectivity.lanes[i];
        t->OverwriteVirtualChannelParameters(static_cast<eConnTblVirtualChannelOverwriteSelect>(1));
        lanesSel1 = t->vcList[2].connectivity.lanes[1];
    });
    onBoard(32, 0, [&](CConnectivityTable* t) {
        t->OverwriteVirtualChannelParameters(static_cast<eConnTblVirtualChannelOverwriteSelect>(0));
        r500Sel0 = t->vcList[4].connectivity.lanes[1];
    });
    EXPECT_EQ(dummyLane, 11);
    EXPECT_EQ(lanesAll[0], 10);
    EXPECT_EQ(lanesAll[1], -1);
    EXPECT_EQ(lanesSel1, 11);
    EXPECT_EQ(r500Sel0, 9);
}

// The optical card's two lines are ISP lines 14 (ID1) and 15 (ID2), map
// entries 3-4 on Y61A and Y62A, 5-6 on Y62B, 4-5 on Y63B.
TEST(BoardTables, OpticalCardPicksTheVersionOneWiring) {
    struct {
        uint32_t id, rev;
        bool id1, id2;  // levels of the ID1 and ID2 lines
        uint32_t revAfter;
        int32_t ch3Lane0;
        uint32_t ch2Swap;
        const char* line;
    } const cases[] = {
        {225, 0x21, true, true, 0x11, -1, 0, "OverwriteVirtualChannelParameters: Optical Board ID: 0x3 - Use V1"},
        {225, 0x21, true, false, 0x21, -1, 3, nullptr},
        {225, 0x21, false, true, 0x21, -1, 3, "OverwriteVirtualChannelParameters Unsupported opticalBdId 0x1"},
        {225, 0x31, true, true, 0x31, -1, 3, nullptr},  // identification runs for 0x11 and 0x21 only
        {224, 0x21, false, true, 0x11, -1, 0, "Optical Board ID: 0x1 - Use V1"},
        {224, 0x11, false, false, 0x21, -1, 2, nullptr},
        {226, 0x11, true, true, 0x11, -1, 0, "Optical Board ID: 0x3"},
        {227, 0x21, true, false, 0x21, -1, 3, nullptr},
        {227, 0x21, true, true, 0x11, -1, 0, "Optical Board ID: 0x3"},
    };
    for (const auto& k : cases) {
        Camera c;
        c.board.isp_gpio().set_input(14, k.id1);
        c.board.isp_gpio().set_input(15, k.id2);
        uint32_t rev = 0, swap = 9;
        int32_t lane = 0, ch0Lane = 0;
        withBoard(c, k.id, k.rev, [&](CConnectivityTable* t) {
            t->GpioMapInit(nullptr);
            t->OverwriteVirtualChannelParameters(eConnTblOverwriteAll);
            rev = t->boardRevision;
            lane = t->vcList[3].connectivity.lanes[0];
            swap = t->vcList[2].connectivity.laneSwapPolarity;
            ch0Lane = t->vcList[0].connectivity.lanes[0];
            // The rewrite stays inside the six channel records.
            EXPECT_EQ(t->vcCount, 6u);
            EXPECT_EQ(t->mcCount, 2u);
            EXPECT_EQ(t->mcList[1].total, 2u);
            EXPECT_EQ(t->mcList[1].members[1], 3u);
        });
        EXPECT_EQ(rev, k.revAfter) << k.id << " " << k.rev;
        EXPECT_EQ(lane, k.ch3Lane0);
        EXPECT_EQ(swap, k.ch2Swap) << k.id << " " << k.rev;
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u) << k.line << fwtest::gPrinted;
        }
        if (k.id != 224 && k.revAfter == 0x11) {
            EXPECT_EQ(ch0Lane, 2);  // the version-1 lane set
        }
    }
}

TEST(BoardTables, BoardAnswers) {
    struct {
        uint32_t id, rev;
        uint32_t spmi;  // bit n: SpmiBusUsed(n), n = 0..2
        uint32_t smb;   // bits SmbDeviceAppend adds
        int vavevo;     // -1 none
        bool skip;
        uint32_t smbSetup0;
    } const cases[] = {
        {65763, 0, 3, 0, -1, false, 0x313333A9},     {1, 0, 0, 0, -1, true, 0x313333A9},
        {2, 0, 0, 0, -1, true, 0x313333A9},          {245, 0, 0, 0, -1, false, 0x313333A9},
        {224, 0, 1, 0x80, -1, false, 0x313333A9},    {225, 0x10, 3, 0x80, -1, false, 0x313333A9},
        {225, 0x11, 1, 0x80, -1, false, 0x313333A9}, {226, 0, 3, 0x80, 40, false, 0x313333A9},
        {227, 0, 3, 0x80, 39, false, 0x313333A9},    {228, 0, 0, 0, -1, false, 0x433343A9},
        {11, 0, 0, 0, -1, false, 0x433343A9},        {84, 0, 3, 0x400, -1, false, 0x313333A9},
        {98, 0, 3, 0x400, -1, false, 0x313333A9},    {32, 0, 3, 0x400, -1, false, 0x313333A9},
    };
    for (const auto& k : cases) {
        Camera c;
        withBoard(c, k.id, k.rev, [&](CConnectivityTable* t) {
            uint32_t spmi = 0;
            for (uint32_t bus = 0; bus < 3; ++bus) spmi |= t->SpmiBusUsed(bus) ? 1u << bus : 0u;
            EXPECT_EQ(spmi, k.spmi) << k.id;
            uint32_t mask = 0x3;
            t->SmbDeviceAppend(mask);
            EXPECT_EQ(mask, 0x3 | k.smb) << k.id;
            uint32_t index = 77;
            const uint32_t has = t->GetVavevoIntIndex(index);
            EXPECT_EQ(has ? static_cast<int>(index) : -1, k.vavevo) << k.id;
            EXPECT_EQ(t->SkipDeviceDiscovery() != 0, k.skip) << k.id;
            sSMBSetupRegs regs{};
            t->GetSMBPhysChannelSettings(3, regs);
            EXPECT_EQ(regs.speed, 1000000u);
            EXPECT_EQ(regs.setup[0], k.smbSetup0) << k.id;
        });
    }
}

TEST(BoardTables, StrobeSettingsAndK81xTuning) {
    sFlashStrobeSetting y6x = {1, 2, 3, 4}, k9x = {1, 2, 3, 4}, other = {1, 2, 3, 4};
    uint32_t devWord = 0, ffWord = 0;
    onBoard(226, 0, [&](CConnectivityTable* t) { t->GetFStrobeSettings(&y6x); });
    onBoard(85, 0, [&](CConnectivityTable* t) { t->GetFStrobeSettings(&k9x); });
    onBoard(228, 0, [&](CConnectivityTable* t) { t->GetFStrobeSettings(&other); });
    onBoard(12, 0x41, [&](CConnectivityTable* t) {
        t->OverwriteVirtualChannelParameters(eConnTblOverwriteAll);
        devWord = t->vcList[2].connectivity.phyTuning[1];
    });
    onBoard(12, 0x40, [&](CConnectivityTable* t) {
        t->OverwriteVirtualChannelParameters(eConnTblOverwriteAll);
        ffWord = t->vcList[2].connectivity.phyTuning[1];
    });
    EXPECT_EQ(y6x.ntcVoltageMv, 350);
    EXPECT_EQ(y6x.monitorVoltageMv, 2800);
    EXPECT_EQ(y6x.byte4, 161);
    EXPECT_EQ(y6x.byte5, 0);
    EXPECT_EQ(k9x.ntcVoltageMv, 500);
    EXPECT_EQ(k9x.monitorVoltageMv, 2600);
    EXPECT_EQ(k9x.byte4, 3);  // unchanged
    EXPECT_EQ(k9x.byte5, 0);
    EXPECT_EQ(other.ntcVoltageMv, 1);
    EXPECT_EQ(devWord, 14u);
    EXPECT_EQ(ffWord, 14u);  // K81x's front camera already tunes word 1 to 14
}

TEST(BoardGpioMaps, EachBoardsMapSharedLinesAndStrobeLine) {
    struct {
        uint32_t id;
        uint16_t count, shared;
        int strobe;       // the reported rear-camera strobe entry, -1 none
        const char* net;  // entry `at`'s name
        uint16_t at;
    } const cases[] = {
        {65763, 50, 7, 0, "Kaltro_PP1V8_CAM_PMU2_IO_SW", 49},
        {1, 14, 0, -1, "K704_PMU_EXTCLK", 13},
        {2, 12, 0, -1, "K86x_PMU_EXTCLK", 11},
        {245, 13, 0, -1, "U6642_PMU_PP2V8_IA_AVDD", 12},
        {224, 33, 4, 2, "Y61A_PP_CAM_VCM_PVDD_WIDE", 32},
        {225, 34, 4, 2, "Y62A_GPIO_CAM_PMU2_TO_SWIDE_LDO_EN", 33},
        {226, 52, 6, 4, "Y62B_PP_CAM_VCM_PVDD_WIDE_TELE", 51},
        {227, 53, 5, 3, "Y63B_PP_CAM_VCM_PVDD_WIDE_TELE", 52},
        {228, 4, 0, -1, "K71x_GPIO_SOC_TO_RCAM_SHTDWN", 3},
        {11, 4, 0, -1, "K81x_GPIO_SOC_TO_RCAM_SHTDWN", 3},
        {84, 50, 4, -1, "K9x_PP1V8_CAM_PMU2_IO_SW", 49},
        {98, 0, 0, -1, nullptr, 0},
        {32, 0, 0, -1, nullptr, 0},
    };
    for (const auto& k : cases) {
        Camera c;
        withBoard(c, k.id, 0, [&](CConnectivityTable* t) {
            EXPECT_EQ(t->GpioMapInit(nullptr), 1u);
            EXPECT_EQ(t->gpioCount, k.count) << k.id;
            EXPECT_EQ(t->sharedGpioCount, k.shared) << k.id;
            const int strobe = t->rcamStrobeGpio < t->gpioCount ? t->rcamStrobeGpio : -1;
            if (k.id != 1 && k.id != 2 && k.id != 245) {
                EXPECT_EQ(strobe, k.strobe) << k.id;
            }
            EXPECT_EQ(t->gpioDrivers[0], CGPIODriverISP::Instance());
            if (k.net) {
                EXPECT_STREQ(t->GpioEntryGet(k.at)->net, k.net) << k.id;
            }
            EXPECT_EQ(t->refCounts != nullptr, k.count > 0) << k.id;
            // Every net has a line of its own.
            for (uint16_t i = 0; i < t->gpioCount; ++i)
                for (uint16_t j = 0; j < i; ++j)
                    EXPECT_FALSE(t->gpioMap[i].driver == t->gpioMap[j].driver &&
                                 t->gpioMap[i].line == t->gpioMap[j].line)
                        << k.id << ": entries " << j << " and " << i;
        });
    }
}

TEST(BoardGpioMaps, SingleCameraBoardsPutTheirExpanderInSlotOne) {
    Camera c;
    sim::LdoExpanderChip chip(0x01, 0x69, 0x00);
    c.board.smbus(2).add_target(0x10, &chip);
    CGPIODriver* slot1 = nullptr;
    uint16_t first = 0, total = 0;
    bool line13 = false;
    withBoard(c, 1, 0, [&](CConnectivityTable* t) {
        CSMBusController* smb = Camera::bus(2);
        SMBusInstanceSet(2, smb);
        t->GpioMapInit(nullptr);
        slot1 = t->gpioDrivers[1];
        first = t->driverFirstLine[1];
        total = t->totalLines;
        const sGpioMapEntry* e = t->GpioEntryGet(13);
        line13 = e->driver() == CGPIODriverK704::Instance() && e->line == 6;
        delete CGPIODriverK704::Instance();
        delete smb;
    });
    EXPECT_NE(slot1, nullptr);
    EXPECT_EQ(first, 20);
    EXPECT_EQ(total, 27);
    EXPECT_TRUE(line13);
    EXPECT_EQ(Camera::count("GPIODrvPMU 7"), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("CConnectivityTableK704: Using K704 P0 DEV OC"), 1u);
}

TEST(BoardGpioMaps, TheBusSevenExpanderIsProbedAndMayBeAbsent) {
    struct {
        uint32_t id;
        bool controller, chip;
        uint32_t result;
        const char* driver;
    } const cases[] = {
        {224, true, true, 0, "GPIODrvQuav"},
        {226, true, false, 0, nullptr},
        {227, true, true, 0, "GPIODrvBrannik"},
        {225, false, false, 1, nullptr},
    };
    for (const auto& k : cases) {
        Camera c;
        sim::QuavChip quav;
        sim::BrannikChip brannik;
        if (k.chip)
            c.board.smbus(3).add_target(k.id == 227 ? 0x76 : 0x75,
                                        k.id == 227 ? static_cast<sim::SmbusTarget*>(&brannik) : &quav);
        uint32_t result = 9;
        std::string name;
        withBoard(c, k.id, 0, [&](CConnectivityTable* t) {
            CSMBusController* smb = k.controller ? Camera::bus(3) : nullptr;
            SMBusInstanceSet(7, smb);
            t->GpioMapInit(nullptr);
            result = t->GpioMapAppend(nullptr);
            if (t->gpioDrivers[1]) name = t->gpioDrivers[1]->Name();
            delete t->gpioDrivers[1];
            delete smb;
        });
        EXPECT_EQ(result, k.result) << k.id;
        EXPECT_EQ(name, k.driver ? k.driver : "") << k.id;
        if (!k.controller) {
            EXPECT_EQ(Camera::count("I2C bus 7 missing, QUAV init failed"), 1u);
        }
    }
}

}  // namespace
}  // namespace camtest
