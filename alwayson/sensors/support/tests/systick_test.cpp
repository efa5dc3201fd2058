// "systick" with a sampler of the test's own: its timer paces a sensor
// with no batches, a sensor's batches re-arm it once its deadline passed,
// and its watchdog stops the core two seconds after the last re-arm unless
// a client bit (a held sensor) pauses it.
#include <vector>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/sensors/support/systick.h"
#include "ziv/thread.h"

namespace {

using namespace hub_test;

std::vector<uint64_t> g_rearms;
std::vector<uint8_t> g_states;

void onRearm(void*, uint64_t time) { g_rearms.push_back(time); }
void onState(void*, uint8_t state) { g_states.push_back(state); }

class Systick : public Hub {
protected:
    void SetUp() override {
        g_rearms.clear();
        g_states.clear();
        sampler_.rearm = onRearm;
        sampler_.stateChanged = onState;
        sampler_.interval = 100000;
        sampler_.flags = SystickSampler::kWatchdog;
        sampler_.sensor = &rows_[1];
    }
    // On the core: the boot clears the service's instance pointer.
    void build() {
        auto* systick = new SystickService;
        systick->addSampler(&sampler_);
        rows_[0] = qel_row("systick", 0, systick);
        rows_[1] = qel_row("sensor", 0, new Recording);
    }
    // A sensor's new period, as its status broadcast brings it.
    void period(uint32_t p, QelServiceTableEntry* from = nullptr) {
        Qel_service_command(&rows_[0], kQelCmdBroadcast, 1, 64, p, 4, qel_arg(from ? from : &rows_[1]));
    }
    void batch(uint64_t time, QelServiceTableEntry* from = nullptr) {
        Qel_service_command(&rows_[0], kQelCmdBroadcast, 2, time, 0, 0, qel_arg(from ? from : &rows_[1]));
    }
    void boot() {
        build();
        RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
        RunLoop::setMain(main);
        Qel_set_tables({rows_, 2, nullptr});
        Qel_init(main);
    }
    SystickSampler sampler_;
    QelServiceTableEntry rows_[2];
};

TEST_F(Systick, ASensorWithoutBatchesIsPacedEveryIntervalAndItsWatchdogStaysQuiet) {
    sampler_.kind = 2;
    size_t rearms = 0;
    run(
        rows_, 2,
        [this, &rearms] {
            period(0);  // no period of its own: systick paces it
            ZIV_scheduler_pause(2500000);
            rearms = g_rearms.size();
        },
        3000000, [this] { build(); });
    EXPECT_EQ(g_states, std::vector<uint8_t>{SystickSampler::kPaced});
    EXPECT_GE(rearms, 24u);
    EXPECT_LE(rearms, 26u);
    for (size_t i = 1; i < g_rearms.size(); ++i) EXPECT_EQ(g_rearms[i] - g_rearms[i - 1], 100000u);
}

TEST_F(Systick, BatchesRearmTheSamplerOnceItsDeadlineHasPassed) {
    sampler_.kind = 1;
    uint8_t state = 0;
    run(
        rows_, 2,
        [this, &state] {
            period(50000);  // batches every 50 ms pace a 100-ms sampler
            state = sampler_.state;
            batch(50000, &rows_[0]);  // not the sampler's sensor
            for (uint64_t t = 50000; t <= 400000; t += 50000) batch(t);
        },
        20000, [this] { build(); });
    EXPECT_EQ(state, SystickSampler::kBatches);
    // Due 100 ms after each re-arm, with half the sensor's period early.
    EXPECT_EQ(g_rearms, (std::vector<uint64_t>{50000, 150000, 250000, 350000}));
    EXPECT_EQ(sampler_.deadline, 350000u + 100000u - 25000u);
}

TEST_F(Systick, TheWatchdogStopsTheCoreTwoSecondsAfterTheLastRearmUnlessAClientBitIsSet) {
    static bool held = false, clearedAWhile = false;
    held = clearedAWhile = false;
    sampler_.kind = 1;
    h.run_as_thread(
        [this] {
            boot();
            period(50000);
            batch(Qel_get_current_timestamp());
            Qel_systick_set_client(false, 0);  // a sensor held: no watchdog however long
            ZIV_scheduler_pause(3000000);
            held = true;
            Qel_systick_set_client(true, 0);  // resumed: armed again
            ZIV_scheduler_pause(1900000);
            clearedAWhile = true;
            ZIV_scheduler_pause(200000);
        },
        6000000);
    EXPECT_TRUE(held);
    EXPECT_TRUE(clearedAWhile);
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("Systick Watchog"), std::string::npos) << h.halt_message();
}

}  // namespace
