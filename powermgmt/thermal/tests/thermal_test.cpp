// The thermal driver kinds, the heat map and the SoC-hot stop against the
// models.
#include "powermgmt/thermal/heat_map.h"
#include "powermgmt/thermal/sochot.h"
#include "powermgmt/thermal/thermal.h"
#include "powermgmt/thermal/thermal_power.h"
#include "ziv/power.h"
#include "thermal_fixture.h"
#include "ziv/thread.h"

namespace thermal_test {
namespace {

// Walks the edges of six bins: 600 is shared and goes up to bin 1, 1100 is the top edge and stays
// in bin 5, and one step beyond either end has no bin.
TEST(HeatMapBins, EdgesBelongToTheHigherBinAndOutsideHasNone) {
    const pm_vt_bins bins = {500, 100, 6};  // 500 .. 1100
    struct {
        int64_t value;
        uint32_t bin;
    } cases[] = {{499, kNoBin}, {500, 0}, {550, 0}, {600, 1}, {1099, 5}, {1100, 5}, {1101, kNoBin}, {-5, kNoBin}};
    for (auto& c : cases) EXPECT_EQ(pm_vt_bin(bins, c.value), c.bin) << c.value;
}

class Thermal : public Fixture {};

TEST_F(Thermal, TemperatureKindReadsValidSignedReadingsOnly) {
    static uint32_t st[4];
    static uint64_t v[4];
    run([this] {
        use_recorders();
        pm_perf_driver* d = &pm_chip_sensor_block()->base;
        // Without this the driver answers every derived read with status 3, and the valid readings
        // below would fail too.
        pm_perf_op(&d->dev, PM_OP_INIT, 0, nullptr);
        // -10 degrees, to show that the sign survives the widening to 64 bits.
        models_->sensors().set_reading(1, -640);
        models_->sensors().set_reading(2, 3000, false);
        models_->sensors().set_reading(3, 16320);
        st[0] = pm_perf_op(&d->dev, PM_OP_DERIVED, 1, &v[0]);
        st[1] = pm_perf_op(&d->dev, PM_OP_DERIVED, 2, &v[1]);
        st[2] = pm_perf_op(&d->dev, PM_OP_DERIVED, 3, &v[2]);
        // Index 8 is past the last sensor, so it is refused as a parameter and not reported as a
        // missing reading.
        st[3] = pm_perf_op(&d->dev, PM_OP_DERIVED, 8, &v[3]);
    });
    EXPECT_EQ(st[0], 0u);
    EXPECT_EQ(int64_t(v[0]), -640);
    EXPECT_EQ(st[1], 3u);  // valid bit clear
    EXPECT_EQ(st[2], 3u);  // 16320: no reading
    EXPECT_EQ(st[3], 0x80000001u);
}

TEST_F(Thermal, HeatMapCountsInsideBinsAndSkipsVoltagesOutside) {
    static size_t inside, outside;
    run([this] {
        use_recorders();
        models_->fast_die_alarms().set_reading(2, 45 * 64);
        models_->fast_die_alarms().set_reading(0, 45 * 64);
        models_->sensors().set_voltage(0, 1500);  // 750 mV
        models_->sensors().set_voltage(1, 400);   // 200 mV: below every bin
        pm_vt_init();
        // Long enough for the ticks at about 5000 and 10000 microseconds, hence at least two
        // samples below.
        ZIV_scheduler_pause(12000);
        inside = count_ktr(0x86400000);
        // The item number sits at bit 19 of the trace code, so this counts item 1, whose voltage
        // is below every bin. Such a sample is dropped before it is traced.
        outside = count_ktr(0x86480000);
    });
    EXPECT_EQ(count_ktr(0x86500000), 1u);
    EXPECT_GE(inside, 2u);
    EXPECT_EQ(outside, 0u);
    for (const ktr_entry& e : g_ktr)
        if (e.code == 0x86400000) {
            EXPECT_EQ(e.a, 750u);
            EXPECT_EQ(e.b, 45u);
            EXPECT_EQ(e.c, 2u);  // 700..800
            EXPECT_EQ(e.d, 2u);  // 40..50
        }
}

TEST_F(Thermal, SochotStopsWithEverySensorAndTheClockCuts) {
    // Calls the harness directly because run() would treat the expected halt as a failure.
    h.run_as_thread(
        [this] {
            use_recorders();
            // Half speed makes a cut of 50, while controller 0 keeps full speed and shows 0:
            // together "0/50".
            pm_config.fast_die->controllers[1].clock_enable = 0x800000;  // half speed
            pm_sochot_init();
            pm_alarm_driver* a = pm_config.sochot->sensors[0].device;
            // Fields 2 and 3 are the two limits printed after each temperature.
            for (uint32_t s = 0; s < 2; ++s) {
                pm_perf_op(&a->base.dev, PM_OP_PROGRAM, pm_alarm_write_arg(s, 2, 90), nullptr);
                pm_perf_op(&a->base.dev, PM_OP_PROGRAM, pm_alarm_write_arg(s, 3, 105), nullptr);
            }
            models_->sochot_alarms().set_reading(0, 25 * 64);
            // 110.5 degrees is above the 105 limit, so this sensor's critical alarm is pending and
            // it gets the [*] mark; the other one, at 25, doesn't.
            models_->sochot_alarms().set_reading(1, 110 * 64 + 32);
            // Stands in for the block's interrupt: it leads to the SoC-hot callback, which stops
            // the processor.
            pm_alarm_dispatch(a);
        },
        20000, 30);
    ASSERT_TRUE(h.halted());
    // The third sensor was given no reading, so it shows a dot, yet it is still listed with its
    // own limits.
    EXPECT_NE(h.halt_message().find(
                  "SOCHOT - Hot Hot Hot ( Th1i=25.00/90/105 Th2i[*]=110.50/90/105 Ts5i=./95/110 ) PERF 0/50"),
              std::string::npos)
        << h.halt_message();
}

TEST_F(Thermal, LowPowerStopsAllThreeAndTheReturnRestartsWhatTheHostLeftOn) {
    static uint32_t fd_down, sh_down, fd_up, sh_up, fd_idle, fd_after_host_stop;
    run([this] {
        use_recorders();
        pm_fast_die_init();
        pm_sochot_init();
        pm_vt_init();
        // Takes all three parts through the same power change, as one transition would.
        auto all = [](uint32_t from, uint32_t to) {
            pm_fast_die_power(nullptr, from, to);
            pm_vt_power(nullptr, from, to);
            pm_sochot_power(nullptr, from, to);
        };
        all(ZIV_POWER_ON, ZIV_POWER_NAP);
        fd_down = models_->fast_die_alarms().enabled();
        sh_down = models_->sochot_alarms().enabled();
        all(ZIV_POWER_NAP, ZIV_POWER_ON);
        fd_up = models_->fast_die_alarms().enabled();
        sh_up = models_->sochot_alarms().enabled();
        all(ZIV_POWER_ON, ZIV_POWER_SLEEP);  // the idle state keeps everything running
        fd_idle = models_->fast_die_alarms().enabled();
        all(ZIV_POWER_SLEEP, ZIV_POWER_ON);
        uint64_t answer;
        // A stop from the host has to outlast the next low-power trip, unlike the stop that the
        // trip itself causes.
        pm_fast_die_host_message(7ull << 52, &answer);  // the host stops fast-die
        all(ZIV_POWER_ON, 2);
        all(2, ZIV_POWER_ON);
        fd_after_host_stop = models_->fast_die_alarms().enabled();
    });
    EXPECT_EQ(fd_down, 0u);
    EXPECT_EQ(sh_down, 0u);
    EXPECT_EQ(fd_up, 0x55u);
    // 0x2A is bits 1, 3 and 5.
    EXPECT_EQ(sh_up, 0x2Au);  // level 1 of each SoC-hot sensor
    EXPECT_EQ(fd_idle, 0x55u);
    EXPECT_EQ(fd_after_host_stop, 0u);
    // The idle trip adds neither a start nor a stop; the two stops counted below come from the nap
    // and from state 2.
    EXPECT_EQ(count_ktr(0x86500000), 3u);  // started at init and after each return
    EXPECT_EQ(count_ktr(0x86510000), 2u);
}

}  // namespace
}  // namespace thermal_test
