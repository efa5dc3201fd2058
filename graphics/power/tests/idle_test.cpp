// The idle and sleep side: the power requests of bits 26-29, a nap vetoed
// while work is in flight, the direct nap-sleep transitions that stop.
#include <vector>

#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/power/idle.h"
#include "graphics/power/power.h"
#include "graphics/power/power_state.h"
#include "ziv/power.h"

namespace {

using namespace grafel_test;
namespace vl = vrez_layout;

class Idle : public PartFixture {};

TEST_F(Idle, PowerRequestsMoveTheStateAndPostTheirWork) {
    struct Case {
        const char* what;
        uint32_t request, state, in_flight;
        uint32_t state_after, background, power;
    };
    const Case cases[] = {
        {"left sleep: off, every data master kicked", 27, kGpuPowerRestart, 0, kGpuPowerOff, 7, 0},
        {"down finished for sleep: off for sleep", 29, kGpuDownRequested | kGpuSleepRequested, 0, kGpuPowerRestart, 0,
         1u << 16},
        {"down finished, nothing left: the power thread hears idle", 29, kGpuDownRequested, 0, kGpuPowerOff, 0,
         1u << 2},
        {"down finished with work in flight: kicked again", 29, kGpuDownRequested, 1, kGpuPowerOff, 7, 0},
        {"sleep asked while off: off for sleep", 26, kGpuPowerOff, 0, kGpuPowerRestart, 0, 1u << 16},
        {"sleep asked while powering down: noted", 26, kGpuDownRequested, 0, kGpuDownRequested | kGpuSleepRequested, 0,
         0},
    };
    struct Seen {
        uint32_t state, background, power;
    };
    std::vector<Seen> seen;
    run_fw([&] {
        for (const Case& c : cases) {
            gh::write32(dram(), gh::kRuntime + vl::kInFlight, c.in_flight);
            vrez.gpu_power_state = c.state;
            vrezBackgroundEvents = 0;
            vrezPowerEvents = 0;
            vrezPowerRequest(c.request, nullptr);
            seen.push_back({vrez.gpu_power_state, vrezBackgroundEvents, vrezPowerEvents});
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].state, cases[i].state_after) << cases[i].what;
        EXPECT_EQ(seen[i].background, cases[i].background) << cases[i].what;
        EXPECT_EQ(seen[i].power, cases[i].power) << cases[i].what;
    }
}

TEST_F(Idle, ANapWithWorkInFlightIsVetoedAndTheVetoClearsOnWaking) {
    uint32_t veto = 0, refs = 0, prevented = 0, veto_after = 1, awake = 0, records = 0;
    std::vector<uint32_t> states;
    run_fw([&] {
        gh::write32(dram(), gh::kRuntime + vl::kInFlight + 8, 1);
        records = word(gh::kStatsControl + 16);
        uint32_t before = _ziv_power_state.nap_prevent_count;
        VrezHALHolvoSleep(nullptr, ZIV_POWER_ON, ZIV_POWER_NAP);
        veto = vrez_idle_state.nap_veto;
        refs = vrez_idle_state.busy_refs;
        prevented = _ziv_power_state.nap_prevent_count - before;
        VrezHALHolvoSleep(nullptr, ZIV_POWER_NAP, ZIV_POWER_ON);
        veto_after = vrez_idle_state.nap_veto;
        awake = word(gh::kSecond + vl::kProcessorAwake);
        for (uint32_t i = records; i != word(gh::kStatsControl + 16); i = (i + 1) & 0xff) {
            uint64_t e = gh::kStatsEntries + 48ull * i;
            if (word(e) == 12) states.push_back(word(e + 12));
        }
    });
    // Statistics record 12 for each transition: the kernel state entered.
    EXPECT_EQ(states, (std::vector<uint32_t>{ZIV_POWER_NAP, ZIV_POWER_ON}));
    EXPECT_EQ(veto, 1u);
    EXPECT_EQ(refs, 1u);
    EXPECT_EQ(prevented, 1u) << "the kernel's power-busy count keeps the core out of nap";
    EXPECT_EQ(veto_after, 0u);
    EXPECT_EQ(awake, 1u);
}

// Leaving sleep restores the power block (its configured register value,
// the sleep entry's control bits cleared, the low-power byte) and kicks the
// data masters again; leaving nap leaves the power block alone.
TEST_F(Idle, LeavingSleepRestoresThePowerBlock) {
    struct Seen {
        uint32_t restore, control, low_power, awake, background;
    };
    Seen nap{}, sleep{};
    run_fw([&] {
        gh::write32(dram(), gh::kHwConfig + kHwHolvoRestoreValue, 0x1234);
        gh::write32(dram(), gh::kHwConfig + kHwHolvoLowPower, 0x1a5);
        auto wake_from = [&](uint32_t old_state) {
            board.holvo().set32(kHolvoRestoreRegister, 0);
            board.holvo().set32(kHolvoControl, 0xf);
            board.holvo().set32(kHolvoLowPowerByte, 0);
            vrez_idle_state.holvo_awake = 0;
            vrez_idle_state.nap_veto = 1;  // a vetoed nap: nothing else to do
            vrezBackgroundEvents = 0;
            VrezHALHolvoSleep(nullptr, old_state, ZIV_POWER_ON);
            return Seen{board.holvo().get32(kHolvoRestoreRegister), board.holvo().get32(kHolvoControl),
                        board.holvo().get32(kHolvoLowPowerByte), vrez_idle_state.holvo_awake, vrezBackgroundEvents};
        };
        nap = wake_from(ZIV_POWER_NAP);
        sleep = wake_from(ZIV_POWER_SLEEP);
    });
    EXPECT_EQ(nap.restore, 0u);
    EXPECT_EQ(nap.control, 0xfu);
    EXPECT_EQ(nap.low_power, 0u);
    EXPECT_EQ(sleep.restore, 0x1234u);
    EXPECT_EQ(sleep.control, 0x9u);
    EXPECT_EQ(sleep.low_power, 0xa5u);
    EXPECT_EQ(sleep.awake, 1u);
    EXPECT_EQ(sleep.background, 1u << 27);
}

// The power thread's sleep power-down by the power record's state: down
// or idle go down for sleep (5); down for sleep already goes idle (4).
TEST_F(Idle, SleepPowerDownMovesThePowerRecordsState) {
    const uint32_t from[] = {kPowerRecordDown, 4, 5}, to[] = {5, 5, 4};
    uint32_t seen[3] = {};
    run_fw([&] {
        gh::write32(dram(), gh::kHwConfig + kHwPowerManaged, 1);
        ZIV_semaphore_init(&vrezSleepReadySemaphore);
        for (uint32_t i = 0; i < 3; ++i) {
            vrezPsSet<uint32_t>(vrez_ps::kMachineState, from[i]);
            vrezPowerCommand(16, nullptr);
            seen[i] = vrezPs<uint32_t>(vrez_ps::kMachineState);
        }
    });
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i], to[i]) << "from " << from[i];
}

// The processor's sleep request lands while the power thread powers the
// GPU down: the background thread keeps the sleep bit (the power thread
// never writes the power state), hears the power-down finish, goes down for
// sleep, and the kernel's sleep callback completes.
namespace race {
volatile uint32_t done;
void sleeper(void*) {
    VrezHALHolvoSleep(nullptr, ZIV_POWER_ON, ZIV_POWER_SLEEP);
    done = 1;
    for (;;) ZIV_scheduler_pause(1000000);
}
// The background and power threads' dispatch of the power bits, in table
// order, until nothing is pending.
void serve() {
    for (uint32_t round = 0; round < 8; ++round) {
        uint32_t bg = __atomic_exchange_n(&vrezBackgroundEvents, 0u, __ATOMIC_SEQ_CST);
        for (uint32_t b : {29u, 28u, 27u, 26u})
            if (bg & (1u << b)) vrezPowerRequest(b, nullptr);
        uint32_t power = __atomic_exchange_n(&vrezPowerEvents, 0u, __ATOMIC_SEQ_CST);
        for (uint32_t b : {16u, 3u, 2u})
            if (power & (1u << b)) vrezPowerCommand(b, nullptr);
        ZIV_scheduler_pause(10);  // the sleeper's turn
    }
}
}  // namespace race

TEST_F(Idle, ASleepRequestDuringAPowerDownIsKeptAndTheSleepCompletes) {
    uint32_t during = 0, after = 0, record = 0;
    run_fw([&] {
        gh::write32(dram(), gh::kHwConfig + kHwPowerManaged, 1);
        ZIV_semaphore_init(&vrezSleepReadySemaphore);
        race::done = 0;
        vrezPsSet<uint32_t>(vrez_ps::kMachineState, kPowerRecordOn);
        vrez.gpu_power_state = kGpuDownRequested;  // the power thread is asked to power down
        vrezBackgroundEvents = 0;
        vrezPowerEvents = 0;
        ZIV_thread_create("sleeper", race::sleeper, nullptr, nullptr, 4096, 20);
        ZIV_scheduler_pause(10);  // the kernel's sleep callback asks (bit 26) and waits
        race::serve();            // the background thread notes it: 0x48
        during = vrez.gpu_power_state;
        vrezPowerCommand(3, nullptr);  // the power-down the power thread was asked for
        race::serve();
        after = vrez.gpu_power_state;
        record = vrezPs<uint32_t>(vrez_ps::kMachineState);
    });
    EXPECT_EQ(during, kGpuDownRequested | kGpuSleepRequested);
    EXPECT_EQ(after, kGpuPowerRestart) << "down for sleep";
    EXPECT_EQ(record, 5u);
    EXPECT_EQ(race::done, 1u) << "the kernel's sleep callback returned";
}

// A power-up for work that leaves the power record's performance state at
// 0 (the GPU is not on) stops the firmware.
TEST_F(Idle, APowerUpThatLeavesTheGpuOffStops) {
    std::string halt = run_fw_halting([] {
        vrez.gpu_power_state = kGpuPowerOff;
        vrezPsSet<uint32_t>(vrez_ps::kActiveState, 0);
        ZIV_semaphore_signal(&vrezPowerOnSemaphore);  // a power thread that did nothing
        vrezPowerOnForWork();
    });
    EXPECT_NE(halt.find("GPU is not powered on after power kick!"), std::string::npos) << halt;
}

TEST_F(Idle, NapStraightToSleepStops) {
    std::string halt = run_fw_halting([] { VrezHALHolvoSleep(nullptr, ZIV_POWER_NAP, ZIV_POWER_SLEEP); });
    EXPECT_NE(halt.find("Transitioning from ZIV_POWER_NAP to ZIV_POWER_SLEEP directly"), std::string::npos) << halt;
}

}  // namespace
