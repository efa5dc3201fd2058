#include "alwayson/sensors/reports/component_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ComponentCheck gTestCheck("test-sensor");

TEST(ComponentCheck, AGapRecordsOneLockupAndTheNextSampleARecovery) {
    ComponentCheck c("gap");
    const uint32_t period = 10000;
    const ComponentCheckCounters k{5, 1, 2};
    c.checkpoint(1000000, true, period, k);
    c.checkpoint(1000000 + 250000 + 2 * period, true, period, k);  // exactly at the bound: fine
    EXPECT_FALSE(c.stalled());
    uint64_t late = 1000000 + 250000 + 2 * period + 250000 + 2 * period + 1;
    c.checkpoint(late, true, period, k);
    EXPECT_TRUE(c.stalled());
    EXPECT_EQ(c.time(kCheckLockup), late);
    c.checkpoint(late + period, true, period, k);
    EXPECT_FALSE(c.stalled());
    EXPECT_EQ(c.time(kCheckRecover), late + period);
    c.checkpoint(late + 10 * 250000, false, period, k);  // not streaming: no lockup
    EXPECT_FALSE(c.stalled());
}

TEST(ComponentCheck, ACheckThatGoesLeavesTheList) {
    {
        ComponentCheck brief("brief");
        EXPECT_EQ(ComponentCheck::find("brief"), &brief);
    }
    EXPECT_EQ(ComponentCheck::find("brief"), nullptr);
    EXPECT_EQ(ComponentCheck::find("test-sensor"), &gTestCheck);
}

TEST(ComponentCheck, TextReportsPrintTheirChecksWithinTheBuffer) {
    ComponentCheck* c = ComponentCheck::find("test-sensor");
    ASSERT_EQ(c, &gTestCheck);
    EXPECT_EQ(ComponentCheck::find("absent"), nullptr);
    c->record(kCheckEnable, 1234, {7, 8, 9});
    EXPECT_FALSE(c->record(kCheckCount, 1, {}));
    char out[256];
    size_t n = c->writeTextReport(0, 0, {}, 0, out, sizeof out);
    std::string text(out, n);
    EXPECT_EQ(text.rfind("enable: ts=1234 samples=8/9 last=7\n", 0), 0u) << text;
    EXPECT_NE(text.find("disabl: ts=0"), std::string::npos);
    n = c->writeTextReport(3, 5000, {1, 2, 3}, 1, out, sizeof out);
    text.assign(out, n);
    EXPECT_EQ(text, "now   : ts=5000 samples=2/3 last=1\npower=[1]");
    char tiny[10];
    n = c->writeTextReport(0, 0, {}, 0, tiny, sizeof tiny);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(tiny[9], 0);
    n = component_check_power_text(0, out, sizeof out);
    EXPECT_EQ(std::string(out, n), "power=[0]");
}

}  // namespace
