// The generation's configuration driver on the ISP windows: made once by
// CConfigDrv::Instance, its reset sequence, the timer frequency, the
// sensor-clock and queue-chain words.
#include <vector>

#include "camera/device/camera_utils.h"
#include "camera/frontend/config_drv_ridez.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(ConfigDrvRidez, InstanceMakesTheDriverOnceAndResetsTheBlock) {
    Camera c;
    bool same = false;
    std::string name;
    uint32_t frequency = 0, chip = 0;
    uint64_t t0 = 0, t1 = 0;
    c.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        same = CConfigDrv::Instance(nullptr) == drv;
        name = drv->Name();
        frequency = IspTimestampFrequency();
        chip = ChipIDGet();
        t0 = IspTimeCodeGet();
        ZIV_scheduler_pause(1000);
        t1 = IspTimeCodeGet();
        delete drv;
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(name, "RidezConfigDrv");
    EXPECT_EQ(frequency, 24000000u);
    EXPECT_EQ(CConfigDrv::tick_per_sec, 24000000u);
    EXPECT_EQ(chip, 13u);
    EXPECT_GE(t1 - t0, 24000u);  // the processor's counter, 24 MHz
    // The reset pulse, then the mode bits; the enable and settings words.
    EXPECT_EQ(c.board.control().writes(0x41A0), (std::vector<uint32_t>{0x6FFFF000u, 0}));
    EXPECT_EQ(c.board.control().reg(0x41A8) & 3u, 2u);
    EXPECT_EQ(c.board.isp().reg(0x008) & 1u, 1u);
    EXPECT_EQ(c.board.isp().reg(0x10020), 0x1Fu);
    EXPECT_EQ(c.board.isp().reg(0x0F0) >> 31, 1u);
}

TEST(ConfigDrvRidez, SensorClocksAndQueueChainsLandInTheirWords) {
    Camera c;
    c.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        drv->SensorClockEnable(1, true, 24000000);
        drv->SensorClockEnable(2, false, 0);
        drv->SensorClockEnable(4, true, 0);  // past the last clock: refused
        drv->SensorInterfaceQChainSet(2, 1, 0x1122334455667788ull);
        drv->SidebandQChainSet(4, 0, 0xAABBCCDD00000001ull);
        delete drv;
    });
    EXPECT_EQ(c.board.control().writes(0x4194), (std::vector<uint32_t>{0}));
    EXPECT_EQ(c.board.control().writes(0x4198), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(c.board.control().writes(0x41A0 + 0x10).empty());
    EXPECT_EQ(c.board.control().writes(0x41A0).size(), 2u);  // the reset pulse only
    EXPECT_EQ(c.board.isp().reg(0x40000 + 0x20000 + 0x8000 + 0x0C), 0x55667788u);
    EXPECT_EQ(c.board.isp().reg(0x40000 + 0x20000 + 0x8000 + 0x10), 0x11223344u);
    EXPECT_EQ(c.board.isp().reg(0xD0000 + 0x40000 + 0x04), 0x00000001u);
    EXPECT_EQ(c.board.isp().reg(0xD0000 + 0x40000 + 0x08), 0xAABBCCDDu);
    EXPECT_NE(fwtest::gPrinted.find("no sensor clock 4"), std::string::npos);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(ConfigDrvRidez, RoutingWordsCollectDestinationsAndAGoProgramsTheSecondBankOnce) {
    Camera c;
    uint32_t pair = 0, cleared = 1, extendedAfterGo = 1, direct = 0, kept = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        drv->DataDestinationConfig(30, 4, 0);  // destinations 546 and 548 at once
        pair = drv->RoutingWord(30);
        drv->DataDestinationConfig(30, 570, 1);
        drv->DataDestinationConfig(30, 535, 1);
        direct = drv->RoutingWord(30);
        drv->SourceGo(30, 1, 255);
        extendedAfterGo = drv->ExtendedWord(30);  // consumed by the go
        kept = drv->RoutingWord(30);
        drv->DataDestinationConfig(30, 0, 0);
        cleared = drv->RoutingWord(30) | drv->ExtendedWord(30);
        drv->DataDestinationConfig(30, 9999, 0);  // no such destination: nothing
        delete drv;
    });
    EXPECT_EQ(pair, 0x2800u << 4);
    EXPECT_EQ(direct, (0x2800u << 4) | 1u << 4 | 2u);
    EXPECT_EQ(c.board.isp().reg(0x14C + 4 * 30), 1u << (570 - 560));
    EXPECT_EQ(c.board.isp().reg(0x1E0 + 4 * 30), 1u << (570 - 560));  // second bank 1
    EXPECT_EQ(c.board.isp().reg(0x274 + 4 * 30), (0x2800u | 1u));
    EXPECT_EQ(extendedAfterGo, 0u);
    EXPECT_EQ(kept, direct);
    EXPECT_EQ(cleared, 0u);
    EXPECT_EQ(Camera::count("DataDestinationConfig: no destination 9999"), 1u);
}

std::vector<std::pair<uint32_t, uint32_t>> g_dones;
void noteDone(void*, uint32_t status, uint32_t source) { g_dones.push_back({source, status}); }

// A go takes its bank from the go, not from the routing's last bank; the
// input selects of 560 and 561; line 82 stays open for front-end done
// while only back-end done is masked.
TEST(ConfigDrvRidez, GoBanksInputSelectsAndTheSharedDoneLine) {
    Camera c;
    g_dones.clear();
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        drv->DataDestinationConfig(24, 563, 1);
        drv->SourceGo(24, 0, 255);
        drv->DataDestinationConfig(7, 560, 0);
        drv->DataDestinationConfig(11, 561, 0);
        const uint32_t h61 = drv->InterruptRegister(61, &noteDone, nullptr);
        drv->Unmask(61);
        drv->Unmask(62);
        drv->Mask(62);
        c.board.sources().raise_front_end_done(1u << 3);
        ZIV_scheduler_pause(1000);
        drv->Mask(61);
        drv->InterruptUnregister(h61);
        delete drv;
    });
    EXPECT_EQ(c.board.sources().last_bank(24), 0u);
    EXPECT_EQ(c.board.isp().reg(0x6D4), 7u);
    EXPECT_EQ(c.board.isp().reg(0x6D8), 6u);
    EXPECT_EQ(g_dones, (std::vector<std::pair<uint32_t, uint32_t>>{{61, 1u << 3}}));
}

}  // namespace
}  // namespace camtest
