// The MTR alarm handler's choice (critical, ordinary, spurious, unhandled),
// the re-arming of saved alarms on leaving sleep, and the power commands
// the alarms and the host's command handler post.
#include <string>
#include <vector>

#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/limiter/limiter.h"
#include "graphics/limiter/thermal.h"
#include "graphics/power/mtr.h"
#include "graphics/power/power_state.h"

namespace {

using namespace grafel_test;
namespace m = vrez_mtr;

// The thermal window placed in a quiet corner of the GPU block's file.
constexpr uint64_t kThermalAt = 0x7000000;

class Mtr : public PartFixture {
protected:
    void thermal_window() {
        vrezRegisterWindowTable[kWindowThermal] = {sim::GrafelBoard::kGpuBase + kThermalAt, 0x10000, 0};
    }
    uint64_t unit(uint32_t u, uint32_t reg) { return kThermalAt + u * m::kUnitStride + reg; }
    void ps(uint32_t offset, uint32_t v) { vrezPsSet<uint32_t>(offset, v); }
};

TEST_F(Mtr, TheHandlerPostsTheCriticalOrTheOrdinaryAlarmAndLogsASpuriousOne) {
    struct Case {
        const char* what;
        uint8_t units;
        uint32_t unit, alarms, events;
    };
    const Case cases[] = {
        {"no unit in the mask", 0, 0, 1u << 2, 0},
        {"a unit of the mask without a fired alarm", 3, 0, 0, 0},
        {"the critical alarm on a critical unit", 3, 1, 1u << 2, 1u << 17},
        {"alarm 0 on a unit of the second mask", 3, 0, 1u << 0, 1u << 11},
    };
    std::vector<uint32_t> events, fired_after, status_after;
    run_fw([&] {
        thermal_window();
        for (const Case& c : cases) {
            for (uint32_t o = 1000; o < 1300; o += 4) ps(o, 0);
            vrezPsSet<uint8_t>(m::kUnitMask, c.units);
            ps(m::kCriticalUnits, 2);
            ps(m::kCriticalAlarm, 2);
            ps(m::kSecondUnits, 1);
            for (uint32_t u = 0; u < 2; ++u) board.gpu().set32(unit(u, m::kStatus), 0);
            board.gpu().set32(unit(c.unit, m::kStatus), c.alarms << 24);
            vrezPowerEvents = 0;
            vrezMTRAlarmHandler(nullptr);
            events.push_back(vrezPowerEvents & (bit(11) | bit(17)));
            fired_after.push_back(vrezPs<uint32_t>(m::kFired + 4 * c.unit));
            status_after.push_back(board.gpu().get32(unit(c.unit, m::kEnable)));
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(events[i], cases[i].events) << cases[i].what;
    EXPECT_EQ(fired_after[2], 1u << 2) << "the critical alarm stays recorded for the fatal handler";
    EXPECT_EQ(fired_after[3], 0u) << "an ordinary alarm's fired masks are cleared";
    EXPECT_EQ(status_after[3], 1u << 24) << "the fired alarm disabled";
    uint32_t spurious = 0;
    for (const std::string& l : log()) spurious += l.find("no match found in MTR hardware") != std::string::npos;
    EXPECT_EQ(spurious, 2u);
}

TEST_F(Mtr, AnAlarmNoMaskExpectsStops) {
    std::string halt = run_fw_halting([&] {
        thermal_window();
        vrezPsSet<uint8_t>(m::kUnitMask, 1);
        ps(m::kCriticalUnits, 0);
        ps(m::kSecondUnits, 0);
        board.gpu().set32(unit(0, m::kStatus), 1u << 25);
        vrezMTRAlarmHandler(nullptr);
    });
    EXPECT_NE(halt.find("vrezMTRAlarmHandler: !!! Fatal Error: MTR Alarm interrupts not handled!"), std::string::npos)
        << halt;
}

TEST_F(Mtr, TheCriticalCommandStopsWithTheAlarmsThreshold) {
    std::string halt = run_fw_halting([&] {
        thermal_window();
        ps(m::kCriticalUnits, 2);
        ps(m::kCriticalAlarm, 3);
        ps(m::kFired + 4, 1u << 3);
        ps(m::kSavedThresholds + 4 * (m::kAlarms * 1 + 3), 97);
        vrezPowerCommandThermal(17);
    });
    EXPECT_NE(halt.find("Enabled sensor mask = 0x2. Alarm3 Threshold = 97 celcius"), std::string::npos) << halt;
}

TEST_F(Mtr, RestoreRearmsTheSavedAlarmsAndRestartsTheLimiter) {
    std::vector<sim::RegisterFile::Write> writes;
    float integral = 1;
    run_fw([&] {
        thermal_window();
        vrezPsSet<uint8_t>(m::kUnitMask, 2);
        ps(m::kSavedEnables + 4, 0b101);
        ps(m::kSavedThresholds + 4 * (m::kAlarms + 0), 80);
        ps(m::kSavedThresholds + 4 * (m::kAlarms + 2), 90);
        auto* l = reinterpret_cast<vrez_limiter*>(vrezPowerStateObject() + vrez_ps::kPowerLimiter);
        l->integral = 5;
        board.gpu().log_writes(true);
        vrezMTRRestore();
        writes = board.gpu().write_log();
        integral = l->integral;
    });
    const uint64_t b = kThermalAt + m::kUnitStride;
    std::vector<sim::RegisterFile::Write> expected = {
        {b + m::kEnable, 4, 1u << 24},  {b + m::kThreshold, 4, 80}, {b + m::kEnable, 4, 1u << 26},
        {b + m::kThreshold + 8, 4, 90}, {b + m::kRearm, 4, 8},
    };
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(integral, 0.0f);
    EXPECT_EQ(vrezPs<uint32_t>(m::kSavedEnables + 4), 0u);
}

TEST_F(Mtr, TheHostsTuningIsCopiedOnlyWhenOnAndTheTimebaseStateIsAValidOne) {
    uint32_t copied_off = 1, copied_on = 0, state = 0;
    run_fw([&] {
        for (uint32_t i = 0; i < m::kTuningCount; ++i)
            gh::write32(dram(), gh::kSecond + m::kTuningWords + 4 * i, 100 + i);
        vrezPsSet<uint32_t>(vrez_ps::kTuningWords, 0);
        vrezPowerCommandThermal(12);
        copied_off = vrezPs<uint32_t>(vrez_ps::kTuningWords);
        gh::write32(dram(), gh::kSecond + m::kTuningOn, 1);
        vrezPowerCommandThermal(12);
        copied_on = vrezPs<uint32_t>(vrez_ps::kTuningWords + 60);
        vrezPowerTables.states = 4;
        vrezPowerCommandThermal(14);
        state = vrezPs<uint32_t>(vrez_ps::kCurrentState);
    });
    EXPECT_EQ(copied_off, 0u);
    EXPECT_EQ(copied_on, 115u);
    EXPECT_GE(state, 1u);
    EXPECT_LE(state, 4u);
}

}  // namespace
