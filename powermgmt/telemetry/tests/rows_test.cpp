// Rows against the PMU model: the host's subscription, the conversions and
// groups that reach ktr and the EHUB, what drives a row, the subscriber
// table's errors, and the rows across power states.
#include "telemetry_fixture.h"

namespace {

using namespace telemetry_test;

// Runs the telemetry against a PMU model, from a host message or a direct subscription through to
// the ktr records, the EHUB accounts and the host buffer. A case gives run a body that starts the
// telemetry and pauses while samples happen; most assertions then read the recorded traces after
// run returns. The body captures nothing, so results and subscriber records are static. That also
// keeps a record alive for the row, which holds only a pointer to it.
constexpr uint64_t kSubscribe = uint64_t(1) << 51;
constexpr uint64_t kRow1 = uint64_t(1) << 50;
// The 42 mask bits sit in bits 8 to 49, directly below the row bit at 50.
constexpr uint64_t kAllChannels = ((uint64_t(1) << 42) - 1) << 8;

void set_row0_readings() {
    const int32_t readings[] = {800, 1000, 5, 300, 400, 600, 2000, 5000, 1000, 42, 500};
    // The position in the array is the channel number, so the order of the readings matters.
    for (unsigned c = 0; c < 11; ++c) g_pmu->set_reading(0, c, readings[c]);
    g_pmu->set_rail_code(4, 80);  // 600 + 80 x 3.125 = 850 mV
}

using Rows = Fixture;

TEST_F(Rows, HostSubscriptionReadsItsIntervalsAndFeedsKtrAndEhubByGroup) {
    set_row0_readings();
    static uint64_t answer;
    run(
        [] {
            start({.pmut = 1});
            // Both intervals have to be in the buffer before the message, which carries only the
            // mask.
            put32(0x6690, 2000);  // row 0 sampling
            put32(0x6698, 6000);  // row 0 reporting
            pm_telemetry_host_message(zura_word(4, 0, 0) | kSubscribe | kAllChannels, &answer);
            ZIV_scheduler_pause(40000);
        },
        45000);
    // The answer returns the mask as accepted: of the 42 channels asked for, the row's own 11
    // remain.
    EXPECT_EQ(answer, zura_word(4, 0, 0) | kSubscribe | (uint64_t(0x7FF) << 8));  // 11 channels kept
    EXPECT_EQ(g_pmu->period_us(0), 2000u);
    // Sampling at 2000 and reporting at 6000 differ, so a timer reads the row and the device
    // raises no interrupt.
    EXPECT_FALSE(g_pmu->interrupting(0));

    auto soc = ktr_of(0x86d00000);
    ASSERT_GE(soc.size(), 5u);
    EXPECT_EQ(soc.back().a, 800u);  // 1000 mA x 800 mV
    EXPECT_EQ(soc.back().b, 800u);
    EXPECT_EQ(soc.back().c, 1000u);
    EXPECT_EQ(soc.back().d, 5u);  // energy channel of the group

    // Each node's one instance, whatever the channel's sub-index (its rail).
    struct {
        // Power is in mW: the GPU's 2000 mA at the 850 mV of rail 4 make 1700, and the BUCK's 500
        // mA at 1100 mV make 550.
        uint32_t node, instance, power;
    } const expected[] = {
        {4, 0, 800},    // SOC: current by the group's voltage
        {5, 0, 300},    // DRAM: power channel
        {12, 0, 1700},  // GPU: current by rail 4
        {1, 0, 5000},   // SYS: current by the microvolt channel / 10^6
        {2, 0, 550},    // BUCK: current by the rail's nominal 1100 mV
    };
    for (const auto& e : expected) {
        const ehub_record* last = nullptr;
        for (const auto& r : g_ehub) {
            // The records of the whole run are searched and the last match wins, so the check is
            // on a settled interval.
            if (r.node == e.node) last = &r;
        }
        ASSERT_NE(last, nullptr) << "node " << e.node;
        EXPECT_EQ(last->instance, e.instance) << "node " << e.node;
        EXPECT_EQ(last->power, e.power) << "node " << e.node;
        EXPECT_EQ(last->count, 3u) << "node " << e.node;  // 6000 us at 2000 us a sample
        // Power in mW times microseconds, over 1000, is microjoules: SOC gives 6000 x 800 / 1000 =
        // 4800. The tolerance of power / 100 equals 10 us of that power.
        EXPECT_NEAR(double(last->energy), 6000.0 * e.power / 1000, e.power / 100.0) << "node " << e.node;
    }
}

TEST_F(Rows, ThePmuReadOverSpmiGivesTheSameGroups) {
    set_row0_readings();
    run(
        [] {
            start({.pmut = 1, .spmi = true});
            static pm_telemetry_subscriber s{};
            // 0x7 takes the SOC group's voltage, current and energy channels, so all four fields
            // of its ktr record can be compared.
            s = subscriber(0x7, 1000, 3000);
            EXPECT_EQ(pm_row_subscribe(0, &s), 0u);
            ZIV_scheduler_pause(20000);
        },
        25000);
    EXPECT_TRUE(g_pmu->running(0));
    EXPECT_EQ(g_pmu->period_us(0), 1000u);
    // Without this the test would also pass if the readings had come through the register window.
    EXPECT_FALSE(spmi_->requests(1).empty());
    auto soc = ktr_of(0x86d00000);
    ASSERT_GE(soc.size(), 4u);
    EXPECT_EQ(soc.back().a, 800u);
    EXPECT_EQ(soc.back().b, 800u);
    EXPECT_EQ(soc.back().c, 1000u);
    EXPECT_EQ(soc.back().d, 5u);
}

TEST_F(Rows, ARowReadWithAParityErrorIsNoSample) {
    static size_t before;
    set_row0_readings();
    run(
        [] {
            start({.pmut = 1, .spmi = true});
            static pm_telemetry_subscriber s{};
            s = subscriber(0x3, 1000, 3000);
            pm_row_subscribe(0, &s);
            ZIV_scheduler_pause(10000);
            // Taken just before the error is injected, so any sample that still got through would
            // raise the later count.
            before = ktr_of(0x86d00000).size();
            // Every read of the row's sample count fails its parity.
            g_spmi_model->inject_parity_error(pmu_chip::kSlaveId, pmu_chip::row_register(0, pmu_chip::kRowCount));
            ZIV_scheduler_pause(10000);
        },
        25000);
    // At 3000 us a report, 10 ms hold about three; needing two keeps the equality below from
    // passing on a row that never ran.
    EXPECT_GE(before, 2u);
    EXPECT_EQ(ktr_of(0x86d00000).size(), before);
}

TEST_F(Rows, TwoSubscribersRunTheRowByTimerAtTheSmallestReportingInterval) {
    static std::vector<uint32_t> intervals;
    intervals.clear();
    set_row0_readings();
    run(
        [] {
            start({.pmut = 1});
            static pm_telemetry_subscriber a{}, b{};
            // This subscriber asks for a report every 5000 us but is called every 3000, because
            // the row has one period for all its subscribers.
            a = subscriber(0x1, 1000, 5000, [](pm_telemetry_subscriber* s, uint32_t interval) {
                EXPECT_EQ(s->count, 1u);
                // Values are packed by the subscriber's own channels, so index 0 is the first
                // channel of its mask and not slot 0 of the row.
                EXPECT_EQ(s->values[0], 800);  // only its own channel
                intervals.push_back(interval);
            });
            b = subscriber(0x2, 2000, 3000);
            EXPECT_EQ(pm_row_subscribe(0, &a), 0u);
            EXPECT_EQ(pm_row_subscribe(0, &b), 0u);
            ZIV_scheduler_pause(31000);
        },
        35000);
    EXPECT_EQ(g_pmu->period_us(0), 1000u);  // the device samples at the fastest sampling interval
    EXPECT_FALSE(g_pmu->interrupting(0));
    // 31 ms hold ten periods of 3000 us and the first sample reports no interval; asking for eight
    // leaves slack.
    ASSERT_GE(intervals.size(), 8u);
    for (uint32_t i : intervals) EXPECT_NEAR(double(i), 3000.0, 5.0);
}

TEST_F(Rows, DeviceDrivenRowSamplesOnTheDevicesInterrupt) {
    static uint32_t calls;
    calls = 0;
    set_row0_readings();
    run(
        [] {
            start({.pmut = 1});
            static pm_telemetry_subscriber s{};
            // One subscriber with equal intervals is the case in which the device drives the row.
            s = subscriber(0x3, 2000, 2000, [](pm_telemetry_subscriber*, uint32_t interval) {
                EXPECT_NEAR(double(interval), 2000.0, 5.0);
                ++calls;
            });
            pm_row_subscribe(0, &s);
            ZIV_scheduler_pause(21000);
        },
        25000);
    EXPECT_TRUE(g_pmu->interrupting(0));
    EXPECT_EQ(g_pmu->period_us(0), 2000u);
    EXPECT_EQ(calls, 11u);  // 12 ticks in 25 ms; the first only starts the clock
}

TEST_F(Rows, ADispatcherThatReadTheStatusSignalsTheRowsItNames) {
    static uint32_t calls;
    calls = 0;
    set_row0_readings();
    run(
        [] {
            start({.pmut = 1});
            // As the SPMI controller's action would: status read, acknowledged, handed on.
            ZIV_interrupt_attach(
                kPmuLine,
                [](void*) {
                    pm_telemetry_device_event(pm_pmu_irq_status(pm_config.telemetry->rows[0].driver));
                    // The line is enabled again last, after pm_pmu_irq_status has acknowledged the
                    // status that raised it.
                    ZIV_interrupt_enable(kPmuLine);
                },
                nullptr);
            static pm_telemetry_subscriber s{};
            s = subscriber(0x3, 2000, 2000, [](pm_telemetry_subscriber*, uint32_t) { ++calls; });
            pm_row_subscribe(0, &s);
            pm_telemetry_device_event(0x2);  // row 1 is not running: nothing
            ZIV_scheduler_pause(21000);
        },
        25000);
    // The same count as with the telemetry's own handler: each tick gives one sample, none lost or
    // doubled.
    EXPECT_EQ(calls, 11u);
}

TEST_F(Rows, SubscriberErrorsAndTheLastUnsubscribeStopsTheDevice) {
    static uint32_t statuses[4];
    static uint64_t empty_answer;
    run(
        [] {
            start({.pmut = 1});
            static pm_telemetry_subscriber s[5];
            for (auto& one : s) one = subscriber(1, 1000, 1000);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(pm_row_subscribe(0, &s[i]), 0u);
            // The mask is valid, so the refusal comes from the four table entries being taken.
            statuses[0] = pm_row_subscribe(0, &s[4]);
            static pm_telemetry_subscriber outside{};
            outside = subscriber(uint64_t(1) << 11, 1000, 1000);
            // Row 1 has six channels, so bit 11 trims to an empty mask.
            statuses[1] = pm_row_subscribe(1, &outside);
            statuses[2] = pm_row_unsubscribe(0, &s[4]);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(pm_row_unsubscribe(0, &s[i]), 0u);
            // A subscriber that has already left gets the same code as one that never joined.
            statuses[3] = pm_row_unsubscribe(0, &s[0]);
            // Row 1 has six channels: a mask of channel 6 up is empty.
            pm_telemetry_host_message(zura_word(4, 0, 0) | kSubscribe | kRow1 | (uint64_t(0xC0) << 8), &empty_answer);
        },
        5000);
    EXPECT_EQ(statuses[0], 0x80000005u);
    EXPECT_EQ(statuses[1], 0x80000001u);
    EXPECT_EQ(statuses[2], 0x8000000cu);
    EXPECT_EQ(statuses[3], 0x8000000cu);
    // The last unsubscribe programs period 0, which is what stops the device.
    EXPECT_FALSE(g_pmu->running(0));
    EXPECT_FALSE(g_pmu->running(1));
    EXPECT_EQ(empty_answer, zura_word(4, 0, 0) | kSubscribe | kRow1);  // no mask
}

TEST_F(Rows, HostIntervalsAreClampedToTheRowsRange) {
    static uint32_t got[5];
    run(
        [] {
            start({.pmut = 1});
            const uint32_t given[] = {0, 10, 5000, kPmMaxIntervalUs + 1, 0xFFFFFFFF};
            // The two values above the maximum cover the first one past it and the largest a host
            // can write.
            for (int i = 0; i < 5; ++i) got[i] = pm_host_interval(0, given[i]);
        },
        2000);
    EXPECT_EQ(got[0], 1000u);  // the row minimum
    EXPECT_EQ(got[1], 1000u);
    EXPECT_EQ(got[2], 5000u);
    EXPECT_EQ(got[3], kPmMaxIntervalUs);
    EXPECT_EQ(got[4], kPmMaxIntervalUs);
}

TEST_F(Rows, RowsStopWhenTheCoreGoesDownAndRestartOnReturnWithTheirSubscribers) {
    static bool running[4];
    static uint64_t samples_while_stopped[2];
    set_row0_readings();
    run(
        [] {
            start({.pmut = 1});
            static pm_telemetry_subscriber s{};
            s = subscriber(1, 1000, 2000);
            pm_row_subscribe(0, &s);
            ZIV_scheduler_pause(5000);
            // The core idles in 16 and 32 with its timers running: the rows go on.
            pm_telemetry_power(nullptr, 33, 16);
            pm_telemetry_power(nullptr, 16, 33);
            pm_telemetry_power(nullptr, 33, 32);
            pm_telemetry_power(nullptr, 32, 33);
            running[0] = g_pmu->running(0);
            pm_telemetry_power(nullptr, 33, 8);
            running[1] = g_pmu->running(0);
            // The device's own count is compared 10 ms later; a row with only its timer cancelled
            // would keep counting.
            samples_while_stopped[0] = g_pmu->samples(0);
            ZIV_scheduler_pause(10000);
            samples_while_stopped[1] = g_pmu->samples(0);
            pm_telemetry_power(nullptr, 8, 33);
            running[2] = g_pmu->running(0);
            // The row came back without a new subscription, from the table and plan it kept.
            EXPECT_EQ(pm_row(0)->subscriber_count, 1u);
            // State 1 has to stop the row just as state 8 did.
            pm_telemetry_power(nullptr, 33, 1);
            running[3] = g_pmu->running(0);
        },
        20000);
    EXPECT_TRUE(running[0]);
    EXPECT_FALSE(running[1]);
    EXPECT_EQ(samples_while_stopped[0], samples_while_stopped[1]);
    EXPECT_TRUE(running[2]);
    EXPECT_FALSE(running[3]);
}

TEST_F(Rows, ChannelNamesAndKtrCodesReachTheHostBuffer) {
    run([] { start({.pmut = 1}); }, 2000);
    EXPECT_STREQ(reinterpret_cast<const char*>(&g_buffer[0x6000]), "SOC_V");
    EXPECT_STREQ(reinterpret_cast<const char*>(&g_buffer[0x6000 + 16 * 10]), "BUCK_I");
    // Names take 16 bytes each in a fixed block of 42 per row, so row 1 starts at 42 x 16 = 672
    // however few channels row 0 has.
    EXPECT_STREQ(reinterpret_cast<const char*>(&g_buffer[0x6000 + 672 + 16 * 5]), "ADP_P");
    EXPECT_EQ(g_buffer[0x6000 + 16 * 11], 0);  // past the row's channels
    // The codes follow the two name blocks: 0x6000 + 2 x 672 = 0x6540.
    EXPECT_EQ(get32(0x6540), 0x86d00000u);
    EXPECT_EQ(get32(0x6540 + 4 * 10), 0x86e10000u);
    // Codes take 4 bytes each, so row 1's begin at 42 x 4 = 168.
    EXPECT_EQ(get32(0x6540 + 168 + 4 * 3), 0x86c60000u);
}

}  // namespace
