// The power-control service on the ISP's power manager model: the base it
// takes, what each switch writes, the back end's group with the warp
// cores, client counts, and the refusals (no base, a foreign base, domain
// 9 disabled, domains past 12, a release below zero, a stuck domain).
#include "camera/hardware/engine/warp_loaders.h"
#include "camera/hardware/engine/power_control.h"
#include "camera/tests/camera_rig.h"
#include "ziv/device.h"

namespace camtest {
namespace {

using Writes = std::vector<sim::PmuDomains::Write>;
constexpr uint32_t kOn = 0x3FF, kOff = 0x3F0;
constexpr uint64_t kWarpControl = 0x10008;  // the warp core's control, in the warp storage

struct Power {
    CPowerControlServiceRidez service{"MSCServicesProcPower", nullptr};
    bool based = false;
    void base() {
        service.SetPMUBaseAddress(CPowerControlService::kIspPmuBlock);
        based = true;
    }
};

TEST(PowerControl, TheBaseIsOnlyThePowerManagersAndSwitchesDomain8Off) {
    Camera c;
    bool before = true, foreign = true, valid = false;
    Writes writes;
    uint32_t word8 = 9;
    c.run([&] {
        Power p;
        before = p.service.PowerControl(3, false);
        p.service.SetPMUBaseAddress(0x1000);
        foreign = p.service.IsPMUValid();
        p.base();
        valid = p.service.IsPMUValid();
        writes = c.board.pmu().writes();
        word8 = ZIV_reg_read32(sim::ZizazozBoard::kDomain8Word);
        p.service.SetPMUBaseAddress(CPowerControlService::kIspPmuBlock);
    });
    EXPECT_FALSE(before);
    EXPECT_FALSE(foreign);
    EXPECT_TRUE(valid);
    EXPECT_EQ(writes, (Writes{{8, kOff}}));
    EXPECT_EQ(word8, 0u);  // only a power-on sets it
    EXPECT_EQ(Camera::count("PMU base 0x1000 refused"), 1u);
    EXPECT_EQ(Camera::count("PowerControlSet: Delay 1ms"), 2u);
    EXPECT_EQ(Camera::count("PMU address already set"), 1u);
}

TEST(PowerControl, ASwitchWritesOnlyAChangeAndTheBackEndSwitchesAsAGroup) {
    Camera c;
    Writes first, group;
    uint32_t ispWord = 0, word8 = 0, loadedOn = 0, loadedOff = 9, warpControl = 0;
    c.run([&] {
        Power p;
        p.base();
        c.board.pmu().clear_writes();
        p.service.PowerControl(3, true);  // recorded on: nothing written
        p.service.PowerControl(3, false);
        p.service.PowerControl(8, true);
        first = c.board.pmu().writes();
        ispWord = ZIV_reg_read32(0x22B800008ull);
        word8 = ZIV_reg_read32(sim::ZizazozBoard::kDomain8Word);
        c.board.pmu().clear_writes();
        p.service.PowerControl(9, false);
        loadedOff = CISPBESProcDrvRidez::staticWarpM3Loaded;
        p.service.PowerControl(9, true);
        loadedOn = CISPBESProcDrvRidez::staticWarpM3Loaded + CISPMSProcDrvRidez::staticFWarpM3Loaded;
        group = c.board.pmu().writes();
        const auto control = c.board.warp().writes(kWarpControl);
        warpControl = control.empty() ? 0 : control.back();
        p.service.PowerControl(12, false);
    });
    EXPECT_EQ(first, (Writes{{3, kOff}, {8, kOn}}));
    EXPECT_EQ(ispWord & 1, 1u);
    EXPECT_EQ(word8, 1u);
    EXPECT_EQ(group, (Writes{{12, kOff}, {11, kOff}, {9, kOff}, {9, kOn}, {11, kOn}, {12, kOn}}));
    EXPECT_EQ(loadedOff, 0u);
    EXPECT_EQ(loadedOn, 2u);
    EXPECT_EQ(warpControl, 1u);  // loaded and running after domain 12 came on
}

TEST(PowerControl, ClientsCountAndEveryRefusalLeavesThePowerManagerAlone) {
    Camera c;
    struct Case {
        const char* what;
        bool result;
    };
    std::vector<Case> got;
    bool stillOn = false, stuckStatus = false;
    Writes writes;
    c.run(
        [&] {
            Power p;
            p.base();
            p.service.PowerControl(4, false);
            c.board.pmu().clear_writes();
            got.push_back({"register 4", p.service.RegisterDomainClientPriv(4, true)});
            got.push_back({"register 4 again", p.service.RegisterDomainClientPriv(4, true)});
            got.push_back({"release 4", p.service.RegisterDomainClientPriv(4, false)});
            stillOn = p.service.GetPowerStatus(4);
            got.push_back({"release 4 again", p.service.RegisterDomainClientPriv(4, false)});
            got.push_back({"release 4 below zero", p.service.RegisterDomainClientPriv(4, false)});
            got.push_back({"domain 13", p.service.PowerControl(13, false)});
            got.push_back({"status of 200", p.service.GetPowerStatus(200)});
            p.service.PowerServiceEnable(0);
            got.push_back({"domain 9 disabled", p.service.PowerControl(9, false)});
            got.push_back({"register 9 disabled", p.service.RegisterDomainClientPriv(9, true)});
            p.service.PowerServiceEnable(1);
            c.board.pmu().set_stuck(5, true);
            got.push_back({"stuck domain 5", p.service.PowerControl(5, false)});
            stuckStatus = p.service.GetPowerStatus(5);
            writes = c.board.pmu().writes();
        },
        2000000);
    const std::vector<bool> want = {true, true, true, true, false, false, false, false, false, false};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i].result, want[i]) << got[i].what;
    EXPECT_TRUE(stillOn);      // two registrations, one release: still on
    EXPECT_TRUE(stuckStatus);  // a domain that never settled keeps its recorded state
    EXPECT_EQ(writes, (Writes{{4, kOn}, {4, kOff}, {5, kOff}}));
    EXPECT_EQ(Camera::count("PMU domain 5 hang"), 1u);
}

}  // namespace
}  // namespace camtest
