#include "alwayson/hub/service/power_log.h"

#include <gtest/gtest.h>

TEST(PowerLogState, AccumulatesTimeAndEntriesPerState) {
    PowerLogState log(2);
    log.reset(1000);
    log.set(1, 1500);  // 500 in state 0
    log.set(1, 1600);  // same state: time only
    log.set(0, 2000);  // 500 in state 1
    uint32_t entries = 0;
    EXPECT_EQ(log.read(0, &entries, 2300), 800u);  // the current state brought up to now
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(log.read(1, &entries, 2300), 500u);
    EXPECT_EQ(entries, 1u);
}

TEST(PowerLogState, AStateThatNeverOccurredReadsZero) {
    PowerLogState log(3);
    log.reset(0);
    uint32_t entries = 99;
    EXPECT_EQ(log.read(2, &entries, 100), 0u);
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(log.read(7, &entries, 100), 0u);  // out of range
    log.set(7, 200);                            // ignored
    EXPECT_EQ(log.current(), 0u);
}
