// The tunables on the camera board's blocks: every static table and mode 0
// of both cores at creation (each core's first load recorded), mode
// changes and the shadow image, the restore after a power loss, and the
// real-time DMA bandwidth rows.
#include "camera/hardware/engine/isp_reg_config.h"
#include "camera/hardware/engine/power_control.h"
#include "camera/foundation/device/tunables.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"

namespace camtest {
namespace {

// Offsets the model is checked at, from the register layouts.
constexpr uint64_t kCore1 = 0x8000;          // core 1's base from core 0's
constexpr uint32_t kDmaRow1 = 0x340028;      // the mode table's second DMA row
constexpr uint64_t kModeRow1 = 0x2E0044;     // {0x2E0044, 0x7FF07FF, 0x8}
constexpr uint64_t kFabricCsi2 = 0x2118050;  // CSI-2 word 0x50 := 2
constexpr uint64_t kFabricCac = 0x250C004;   // CPU cache word 4
constexpr uint64_t kFabricDpe0 = 0x2504000, kFabricDpe1 = 0x2508000, kFabricDpe2 = 0x250C000;

TEST(Tunables, CreationAppliesEveryStaticTableAndModeZeroOnBothCores) {
    Camera c;
    std::string name;
    bool again = false, otherChip = true;
    uint32_t used[2] = {}, complete[2] = {};
    c.run([&] {
        TunableManager* m = TunableManager::Create(13, 2, nullptr);
        name = m->Name();
        again = TunableManager::Create(13, 2, nullptr) == m;
        for (uint32_t core = 0; core < 2; ++core) {
            used[core] = m->Record(core).used;
            complete[core] = m->Record(core).complete;
        }
        delete m;
        otherChip = TunableManager::Create(5, 2, nullptr) != nullptr;
    });
    EXPECT_EQ(name, "RidezTunableMgr");
    EXPECT_TRUE(again);
    EXPECT_FALSE(otherChip);
    EXPECT_EQ(used[0], 526u);
    EXPECT_EQ(used[1], 526u);
    EXPECT_EQ(complete[0] + complete[1], 2u);
    for (uint64_t core : {uint64_t{0}, kCore1}) EXPECT_EQ(c.board.isp().reg(core + kModeRow1) & 0x7FF07FF, 0x8u);
    for (unsigned n = 0; n < 4; ++n) EXPECT_EQ(c.board.smbus(n).plain(0x38) & 0xFA0, 0x3A0u) << n;
    EXPECT_EQ(c.board.fabric().reg(kFabricCsi2), 0x2u);
    EXPECT_EQ(c.board.fabric().reg(kFabricCac) & 0xFFFFFFF9, 0x1401401u & 0xFFFFFFF9);
    EXPECT_EQ(c.board.fabric().reg(kFabricDpe0) & 1, 1u);
    EXPECT_EQ(c.board.fabric().reg(kFabricDpe1) & 1, 1u);
    EXPECT_EQ(c.board.fabric().reg(kFabricDpe2) & 3, 3u);
    // Every block got its table: none is left untouched.
    size_t wrapper = 0, zuriri = 0, pio = 0, axi = 0;
    for (const auto& a : c.board.fabric().log()) {
        if (!a.write) continue;
        if (a.offset < 0x10000) ++axi;
        else if (a.offset >= 0x1000000 && a.offset < 0x1010000) ++wrapper;
    }
    zuriri = c.board.depth_window().writes();
    pio = c.board.piodma(0).writes() + c.board.piodma(1).writes();
    EXPECT_EQ(axi, 10u);
    EXPECT_EQ(wrapper, 2u + 24u * 2);  // a 64-bit write covers two words
    EXPECT_EQ(zuriri, 202u + 78u);
    EXPECT_EQ(pio, 12u);
}

TEST(Tunables, ModeChangeRewritesBothCoresAndTheShadowImageOnce) {
    Camera c;
    size_t writesAfterRepeat = 0, writesBefore = 0;
    uint32_t shadowAfterFirst = 0, shadowAfterSecond = 0, mode = 0, shadowRowsWrong = 0;
    bool loaded0 = true;
    c.run([&] {
        camtest::mapEngineRegion();
        CIspHWRegConfigRidez::Init(2, 1);
        TunableManager* m = TunableManager::Create(13, 2, nullptr);
        auto* r = static_cast<RidezTunableManager*>(m);
        writesBefore = c.board.isp().log().size();
        m->LoadTunables(0, 0);  // already loaded: nothing
        writesAfterRepeat = c.board.isp().log().size();
        m->LoadTunables(0, eTunableModeTAVI);
        loaded0 = r->Loaded(1);  // the change cleared core 1's flag
        uint32_t v = 0;
        shadowAfterFirst = CIspHWRegConfig::pDefaultHWRegValue->ReadRegValue(kDmaRow1, v);
        // Every row of the mode's table reached the image.
        const uint32_t* t = RidezTunableManager::mTunableTableTAVI;
        for (uint32_t i = 0; i + 2 < RidezTunableManager::mTunableTableTAVISize / 4; i += 3) {
            uint32_t img = 0;
            CIspHWRegConfig::pDefaultHWRegValue->ReadRegValue(t[i], img);
            if ((img & t[i + 1]) != (t[i + 2] & t[i + 1])) ++shadowRowsWrong;
        }
        CIspHWRegConfig::pDefaultHWRegValue->WriteRegValue(kDmaRow1, 0x12345678);
        m->LoadTunables(1, eTunableModeTAVI);  // same mode: the image is not patched again
        shadowAfterSecond = CIspHWRegConfig::pDefaultHWRegValue->ReadRegValue(kDmaRow1, v);
        mode = m->TunableMode();
        delete m;
        CIspHWRegConfigRidez::Destroy();
    });
    EXPECT_EQ(writesAfterRepeat, writesBefore);
    EXPECT_FALSE(loaded0);
    EXPECT_NE(shadowAfterFirst & 0x0F0000F0, 0u);
    EXPECT_EQ(shadowAfterSecond, 0x12345678u);
    EXPECT_EQ(shadowRowsWrong, 0u);
    EXPECT_EQ(mode, 6u);
    EXPECT_EQ(c.board.isp().reg(kDmaRow1) & 0x0F0000F0, shadowAfterFirst & 0x0F0000F0);
    EXPECT_EQ(c.board.isp().reg(kCore1 + kDmaRow1) & 0x0F0000F0, shadowAfterFirst & 0x0F0000F0);
}

// The mode's DMA rows lie in the back end's gated sections: a load while
// their domain (9) is off powers it for the load and off again after, so
// the rows are written; a load with the domain on leaves it alone.
TEST(Tunables, ALoadWhileTheBackEndIsOffPowersItForThatLoad) {
    Camera c;
    size_t rowWrites = 0;
    bool onAfter = true;
    std::vector<sim::PmuDomains::Write> backEnd, whileOn;
    auto domain9 = [&c] {
        std::vector<sim::PmuDomains::Write> w;
        for (const auto& x : c.board.pmu().writes())
            if (x.domain == CPowerControlServiceRidez::kBackEnd) w.push_back(x);
        return w;
    };
    c.run([&] {
        CPowerControlServiceRidez power{"MSCServicesProcPower", nullptr};
        power.SetPMUBaseAddress(CPowerControlService::kIspPmuBlock);
        TunableManager* m = TunableManager::Create(13, 2, nullptr);
        power.PowerControl(CPowerControlServiceRidez::kBackEnd, false);
        c.board.pmu().clear_writes();
        const size_t from = c.board.isp().log().size();
        m->LoadTunables(0, eTunableModeTAVI);
        const auto& log = c.board.isp().log();
        for (size_t i = from; i < log.size(); ++i) rowWrites += log[i].write && log[i].offset == kDmaRow1;
        backEnd = domain9();
        onAfter = power.GetPowerStatus(CPowerControlServiceRidez::kBackEnd);
        power.PowerControl(CPowerControlServiceRidez::kBackEnd, true);
        c.board.pmu().clear_writes();
        m->LoadTunables(1, eTunableModeTAVI);
        whileOn = domain9();
        delete m;
    });
    EXPECT_EQ(rowWrites, 1u);
    EXPECT_EQ(backEnd, (std::vector<sim::PmuDomains::Write>{{9, 0x3FF}, {9, 0x3F0}}));
    EXPECT_FALSE(onAfter);
    EXPECT_TRUE(whileOn.empty());
}

TEST(Tunables, RestoreReappliesModeZeroAfterAPowerLossAndUnsupportedModesApplyNothing) {
    Camera c;
    uint32_t restored = 0, mode = 0, restored8 = 0;
    size_t before = 0, after = 0;
    c.run([&] {
        TunableManager* m = TunableManager::Create(13, 2, nullptr);
        c.board.isp().poke(kModeRow1, 0);  // the block lost power
        m->RestoreTunables(0);
        restored = c.board.isp().reg(kModeRow1);
        c.board.isp().poke(kModeRow1, 0);
        m->LoadTunables(0, 8);  // mode 8 runs on the default table
        restored8 = c.board.isp().reg(kModeRow1);
        before = c.board.isp().log().size();
        m->LoadTunables(0, 4);
        after = c.board.isp().log().size();
        mode = m->TunableMode();
        delete m;
    });
    EXPECT_EQ(restored & 0x7FF07FF, 0x8u);
    EXPECT_EQ(restored8 & 0x7FF07FF, 0x8u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(mode, 4u);
    EXPECT_EQ(Camera::count("unsupported tunableMode=4"), 1u);
}

TEST(Tunables, RealTimeDmaRows) {
    Camera c;
    std::vector<uint32_t> enabled;
    uint32_t row9 = 1, taken = 0, kept = 0, replaced = 0, total = 0, read = 0, write = 0, extra = 0;
    c.run([&] {
        auto* m = static_cast<RidezTunableManager*>(TunableManager::Create(13, 2, nullptr));
        m->InitRTDmaConfig(0, false);
        for (uint32_t row = 0; row < RidezTunableManager::kRTDmaRows; ++row)
            if (m->RTDma(row).enabled) enabled.push_back(row);
        row9 = m->RTDma(9).enabled;
        total = m->GetRTBWR(0, read, write);
        m->ConfigRTDma(2, true, 7, 0);  // BWR 0 on an empty row: the default
        taken = m->RTDma(7).BWR;
        m->ConfigRTDma(2, true, 7, 0);  // unchanged row, BWR 0: kept
        kept = m->RTDma(7).BWR;
        m->ConfigRTDma(2, true, 7, 77);  // unchanged row, a new BWR: replaced
        replaced = m->RTDma(7).BWR;
        m->ConfigExtraRTDma(3, true, 1, 500);
        uint32_t r = 0, w = 0;
        extra = m->GetExtraRTBWR(1, r, w);
        m->InitRTDmaConfig(0, true);
        for (uint32_t row : {0u, 5u, 15u}) enabled.push_back(m->RTDma(row).enabled);
        delete m;
    });
    EXPECT_EQ(enabled, (std::vector<uint32_t>{0, 5, 15, 0, 0, 0}));
    EXPECT_EQ(row9, 0u);
    EXPECT_EQ(total, 2981u + 33u + 595u);
    EXPECT_EQ(write, total);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(taken, 10u);
    EXPECT_EQ(kept, 10u);
    EXPECT_EQ(replaced, 77u);
    EXPECT_EQ(extra, 500u);
}

TEST(Tunables, ASecondMonitorIsRefused) {
    Camera c;
    bool running = false;
    c.run([&] {
        TunableManager* m = TunableManager::Create(13, 2, nullptr);
        m->Spawn(10u << 16 | 3);
        m->Spawn(10u << 16 | 4);
        running = m->MonitorRunning();
        m->Abort();
        ZIV_scheduler_pause(30000);
        running = running && !m->MonitorRunning();
        delete m;
    });
    EXPECT_TRUE(running);
    EXPECT_EQ(Camera::count("trying to spawn a perf monitor task where there is one alrea!!."), 1u);
}

}  // namespace
}  // namespace camtest
