// The power monitor on row 0: its throttle message only on a change of the
// larger output, the HID-report samples, and the "PMON" properties.
#include "powermgmt/props/props.h"
#include "telemetry_fixture.h"

namespace {

using namespace telemetry_test;

using Monitor = Fixture;

// Type 3 with bit 50: the HID-report samples (the stamp's top bits share
// the subtype field).
std::vector<uint64_t> reports_sent() {
    std::vector<uint64_t> out;
    for (uint64_t w : g_sent) {
        // Bits 50 and 51 are read as one field that must equal 1, so a word with bit 51 set as
        // well is left out.
        if (zura_type(w) == 3 && (w >> 50 & 3) == 1) out.push_back(w);
    }
    return out;
}

void soc_power(int32_t mv, int32_t ma) {
    // Channel 0 is the voltage and channel 1 the current; their product is the monitor's power, so
    // 800 mV and 25000 mA make 20000 mW.
    g_pmu->set_reading(0, 0, mv);
    g_pmu->set_reading(0, 1, ma);
}

TEST_F(Monitor, SendsTheThrottleOutputOnlyWhenTheLargerOutputChanges) {
    // The body given to run captures nothing, so what it measures leaves through statics.
    static size_t below_target, samples_below;
    soc_power(800, 1000);  // 0.8 W, below both targets
    run(
        [] {
            start({.pmon = 1});
            ZIV_scheduler_pause(50000);
            below_target = sent_of(3, 0).size();
            samples_below = ktr_of(0x86fc0000).size();
            soc_power(800, 25000);  // 20 W
            ZIV_scheduler_pause(300000);
        },
        360000);
    // Shows that the monitor was sampling during the first 50 ms; without this, no messages below
    // target would prove nothing.
    EXPECT_GT(samples_below, 40u);
    EXPECT_EQ(below_target, 0u);
    auto throttle = sent_of(3, 0);
    ASSERT_GE(throttle.size(), 2u);
    for (size_t i = 1; i < throttle.size(); ++i)
        EXPECT_NE(throttle[i] & 0xFFFFFFFFFFFFull, throttle[i - 1] & 0xFFFFFFFFFFFFull);
    // More samples than messages after the load step means that samples with an unchanged output
    // stayed silent.
    EXPECT_LT(throttle.size(), ktr_of(0x86fc0000).size() - samples_below);
    uint32_t largest = std::max(pm_pmon_controller_at(0)->output, pm_pmon_controller_at(1)->output);
    // The last message has to carry the output the controllers ended on, or the final change was
    // lost.
    EXPECT_EQ(throttle.back() & 0xFFFFFFFFFFFFull, largest);
    auto peak = ktr_of(0x86f80000);
    ASSERT_FALSE(peak.empty());
    EXPECT_EQ(peak.back().a, 20000u);  // P in mW, voltage x current
}

TEST_F(Monitor, HidReportSamplesOnlyOnceThePropertyIsSet) {
    static size_t before;
    soc_power(812, 1234);
    run(
        [] {
            start({.pmon = 1});
            ZIV_scheduler_pause(10000);
            // Counted while the property is still 0, to show that the samples are off by default.
            before = reports_sent().size();
            const pm_provider* p = pm_pmon_provider();
            EXPECT_EQ(p->get(0), 0u);
            EXPECT_EQ(p->set(0, 1), 1u);
            ZIV_scheduler_pause(10000);
        },
        25000);
    EXPECT_EQ(before, 0u);
    auto reports = reports_sent();
    ASSERT_GE(reports.size(), 5u);
    // The word packs millivolts in bits 16 to 31 and milliamperes in bits 0 to 15.
    EXPECT_EQ((reports.back() >> 16) & 0xFFFF, 812u);
    EXPECT_EQ(reports.back() & 0xFFFF, 1234u);
    // The stamp is cut to 18 bits, which keeps the marker at bit 50 out of the difference.
    uint64_t stamps[2] = {reports[reports.size() - 2] >> 32 & 0x3FFFF, reports.back() >> 32 & 0x3FFFF};
    EXPECT_NEAR(double(stamps[1] - stamps[0]), 1000.0, 5.0);  // microseconds, one sample apart
}

TEST_F(Monitor, KiAloneLeavesTheControllerUntilTauIsWritten) {
    static int64_t ki_t[3], divisor[2];
    static uint32_t answers[3];
    run(
        [] {
            start({.pmon = 1});
            const pm_provider* p = pm_pmon_provider();
            pm_pmon_controller* peak = pm_pmon_controller_at(0);
            ki_t[0] = peak->ki_t;
            divisor[0] = peak->divisor;
            // The write is answered with the new gain, yet ki_t, the product the controller works
            // with, stays as it was until tau is written.
            answers[0] = p->set(0x103, 8u << 16);
            ki_t[1] = peak->ki_t;
            answers[1] = p->set(0x100, 1u << 16);  // tau 1 s
            ki_t[2] = peak->ki_t;
            divisor[1] = peak->divisor;
            answers[2] = p->get(0x104);
        },
        5000);
    EXPECT_EQ(answers[0], 8u << 16);
    EXPECT_EQ(ki_t[1], ki_t[0]);
    // 0.001 x 65536 is 65.5, truncated to 65, so a ki of 8 gives ki_t = 520.
    EXPECT_EQ(ki_t[2], (int64_t(8) << 16) * 65 >> 16);  // T = 1 ms as 16.16 is 65
    // Tau 1 s is 65536, and shifted up 16 bits for the fixed-point division it becomes 2^32; with
    // T = 65 the divisor is 65536 + 66076419 = 66141955.
    EXPECT_EQ(divisor[1], 65536 + (int64_t(1) << 32) / 65);
    EXPECT_NE(divisor[1], divisor[0]);
    // The peak controller has four properties, 0x100 to 0x103, so 0x104 is unknown and reads as
    // all ones.
    EXPECT_EQ(answers[2], 0xFFFFFFFFu);
}

TEST_F(Monitor, PropertyIdsAndNames) {
    static std::vector<std::string> names;
    static uint32_t count;
    // Static storage outlives the test, so a repeated run would otherwise append to the old names.
    names.clear();
    run(
        [] {
            start({.pmon = 1});
            const pm_provider* p = pm_pmon_provider();
            count = p->count;
            for (uint32_t i = 0; i < p->count; ++i) {
                char text[64];
                p->name_of(p->ids[i], text, sizeof(text));
                names.push_back(text);
            }
        },
        2000);
    // One report property plus four for each of the two controllers.
    EXPECT_EQ(count, 9u);  // the chip's monitor has the report flag
    EXPECT_EQ(names, (std::vector<std::string>{"pmon-hid-report", "pmon-peak-tau", "pmon-peak-target", "pmon-peak-kp",
                                               "pmon-peak-ki", "pmon-sustained-tau", "pmon-sustained-target",
                                               "pmon-sustained-kp", "pmon-sustained-ki"}));
}

}  // namespace
