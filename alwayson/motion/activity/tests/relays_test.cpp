// The activity change filter's comparison, and both relays passing every
// record on while the host is on.
#include <gtest/gtest.h>

#include "alwayson/motion/activity/relays.h"
#include "alwayson/motion/service/tests/motion_fixture.h"

namespace {

using namespace motion_test;

// Checks which bytes of a summary make two of them differ, then that the relays do not drop
// repeats while the host is on. The first test flips one byte at a time in an otherwise equal
// pair, so each row stands for its own offset. The second publishes nearly identical records on
// both channels and counts what comes out.
TEST(MotionRelays, TheSummaryFieldsThatCount) {
    const struct {
        size_t at;
        bool counts;
    } cases[] = {{0, true},   {3, true},   {4, true},  {5, true},   {6, false},  {7, true},  {8, true},
                 {9, true},   {10, false}, {11, true}, {16, false}, {24, false}, {30, true}, {31, true},
                 {32, false}, {44, true},  {51, true}, {52, false}, {56, true},  {71, true}};
    for (const auto& c : cases) {
        uint8_t a[72] = {}, b[72] = {};
        b[c.at] = 1;
        EXPECT_EQ(!mtq_same_summary(a, b), c.counts) << "byte " << c.at;
    }
}

TEST_F(MotionZma, WithTheHostOnEveryRecordIsPassedOn) {
    // Both relays are created in this hook, ahead of the records published below.
    prepare_ = [] {
        new MtqActivityChangeFilter;
        new MtqStepRelay;
    };
    start(60000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{1, 1}, {2, 1}}));
        wait_us(10000);
        std::vector<uint8_t> a(120, 0), s(64, 0);
        for (int i = 0; i < 3; ++i) {
            const uint64_t t = 1000 + uint64_t(i);
            memcpy(&a[0], &t, 8);  // only the timestamp differs
            memcpy(&s[48], &t, 8);
            mtq_channels::activity.publish(a.data());
            mtq_channels::stepCount.publish(s.data());
            wait_us(5000);
        }
    });
    // The three activity records differ in time alone, so a filter still comparing them would have
    // passed fewer than three.
    EXPECT_EQ(of_kind(3).size(), 3u);
    EXPECT_EQ(of_kind(4).size(), 3u);
}

}  // namespace
