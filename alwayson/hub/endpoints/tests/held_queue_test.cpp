// The held-report queue: oldest first, per endpoint, refused when full, and
// back at offset 0 once empty.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "alwayson/hub/endpoints/held_reports.h"

namespace {

// The number serves only as an identity: no HostEndpoint lives at that address, so these tests
// hold only while the queue compares and copies the pointer without following it.
HostEndpoint* endpoint(uintptr_t n) { return reinterpret_cast<HostEndpoint*>(n); }

TEST(HeldQueue, EntriesComeOutOldestFirstAndPerEndpoint) {
    auto q = std::make_unique<HistoricalQueue>();
    uint8_t a[5] = {1, 2, 3, 4, 5}, b[3] = {9, 9, 9};
    QelSegment sa = {a, 5}, sb = {b, 3};
    ASSERT_TRUE(q->store(endpoint(1), 0, 4, &sa, 1, 0x12, 7));
    ASSERT_TRUE(q->store(endpoint(2), 2, 5, &sb, 1, 0, 0));
    ASSERT_TRUE(q->store(endpoint(1), 1, 6, &sb, 1, 0, 0));
    uint8_t scratch[64];
    HistoricalQueue::Entry e;
    // Endpoint 2's entry was stored second, so this take skips the older one of endpoint 1 and
    // must leave it in place.
    ASSERT_TRUE(q->takeOldest(endpoint(2), &e, scratch, sizeof scratch));
    EXPECT_EQ(e.subChannel, 5u);
    EXPECT_EQ(e.mode, 2u);
    // A null endpoint matches whichever entry is oldest, here the first one stored.
    ASSERT_TRUE(q->takeOldest(nullptr, &e, scratch, sizeof scratch));
    EXPECT_EQ(e.endpoint, endpoint(1));
    EXPECT_EQ(e.length, 5u);
    EXPECT_EQ(e.reportFlags, 0x12u);
    EXPECT_EQ(e.wakeReason, 7u);
    EXPECT_EQ(std::vector<uint8_t>(e.payload, e.payload + 5), std::vector<uint8_t>(a, a + 5));
    ASSERT_TRUE(q->takeOldest(endpoint(1), &e, scratch, sizeof scratch));
    EXPECT_EQ(e.subChannel, 6u);
    EXPECT_TRUE(q->empty());
    EXPECT_FALSE(q->takeOldest(nullptr, &e, scratch, sizeof scratch));
}

TEST(HeldQueue, AFullQueueRefusesAndRestartsAtZeroWhenEmptied) {
    auto q = std::make_unique<HistoricalQueue>();
    std::vector<uint8_t> payload(1000, 0x33);
    QelSegment s = {payload.data(), payload.size()};
    // The loop ends only when a store is refused, and that refused store is not counted.
    unsigned stored = 0;
    while (q->store(endpoint(1), 0, 0, &s, 1, 0, 0)) ++stored;
    // The division rounds down: a remainder too small for a header plus 1000 bytes stays unused.
    EXPECT_EQ(stored, HistoricalQueue::kCapacity / (HistoricalQueue::kEntryHeaderBytes + 1000));
    std::vector<uint8_t> scratch(2000);
    HistoricalQueue::Entry e;
    while (q->takeOldest(nullptr, &e, scratch.data(), uint32_t(scratch.size()))) {}
    EXPECT_TRUE(q->empty());
    EXPECT_EQ(q->used(), 0u);
    EXPECT_TRUE(q->store(endpoint(1), 0, 0, &s, 1, 0, 0));
    // Exactly one entry's bytes are in use, so nothing of the earlier fill still counts.
    EXPECT_EQ(q->used(), HistoricalQueue::kEntryHeaderBytes + 1000);
}

}  // namespace
