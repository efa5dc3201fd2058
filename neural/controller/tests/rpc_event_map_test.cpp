// The back channel's map of outstanding messages: keys, their sequence,
// and returns the host cannot be trusted with.
#include <gtest/gtest.h>

#include <memory>

#include "neural/controller/rpc_event_map.h"

namespace {

TEST(RpcEventMap, KeysCarryTheSequenceAndTheEntry) {
    auto map = std::make_unique<CRpcEventMap>();
    map->Reset();
    volatile unsigned long sem = 0;
    uint32_t result = 0;
    const uint32_t a = map->Take(0x300, &sem, &result, 1);
    const uint32_t b = map->Take(0x103, nullptr, nullptr, 2);
    EXPECT_EQ(a, 0x00000000u);
    EXPECT_EQ(b, 0x00010001u);
    EXPECT_EQ(map->Outstanding(), 2u);
    volatile unsigned long* waiter = nullptr;
    uint32_t* res = nullptr;
    ASSERT_TRUE(map->Match(a, 0x300, &waiter, &res));
    EXPECT_EQ(waiter, &sem);
    EXPECT_EQ(res, &result);
    // Free entries go round first in, first out: the next never-used one
    // comes before the one just freed.
    EXPECT_EQ(map->Take(0x302, nullptr, nullptr, 3), 0x00020002u);
}

// Freed entries are taken again in the order they were freed, each only
// after every entry free before it.
TEST(RpcEventMap, FreedEntriesAreReusedInTheOrderFreed) {
    auto map = std::make_unique<CRpcEventMap>();
    map->Reset();
    uint32_t keys[kRpcMapSize];
    for (uint32_t i = 0; i < kRpcMapSize; ++i) ASSERT_EQ((keys[i] = map->Take(0x300, nullptr, nullptr, 0)) & 0xFFFF, i);
    for (uint32_t i : {7u, 3u, 500u, 0u}) ASSERT_TRUE(map->Match(keys[i], 0x300, nullptr, nullptr));
    for (uint32_t i : {7u, 3u, 500u, 0u}) EXPECT_EQ(map->Take(0x300, nullptr, nullptr, 0) & 0xFFFF, i);
    EXPECT_EQ(map->Take(0x300, nullptr, nullptr, 0), 0xFFFFFFFFu);
}

// A return naming no outstanding message changes nothing: a stale key of a
// reused entry, a wrong id, an entry never taken, an index past the map.
TEST(RpcEventMap, ReturnsNamingNoOutstandingMessageAreRefused) {
    auto map = std::make_unique<CRpcEventMap>();
    map->Reset();
    const uint32_t first = map->Take(0x300, nullptr, nullptr, 0);
    ASSERT_TRUE(map->Match(first, 0x300, nullptr, nullptr));
    uint32_t reused = 0;
    for (uint32_t i = 0; i < kRpcMapSize; ++i) reused = map->Take(0x300, nullptr, nullptr, 0);
    ASSERT_EQ(reused & 0xFFFF, first & 0xFFFF);  // the last free entry
    const struct {
        uint32_t key;
        uint16_t id;
    } bad[] = {{first, 0x300}, {reused, 0x302}, {0x00000005, 0x300}, {0x0000FFFF, 0x300}, {kRpcMapSize, 0x300}};
    for (const auto& b : bad) EXPECT_FALSE(map->Match(b.key, b.id, nullptr, nullptr)) << std::hex << b.key;
    EXPECT_EQ(map->Outstanding(), kRpcMapSize);
    EXPECT_TRUE(map->Match(reused, 0x300, nullptr, nullptr));
    EXPECT_FALSE(map->Match(reused, 0x300, nullptr, nullptr));  // a second return of the same message
}

TEST(RpcEventMap, SequenceRunsToFFFEAndRestartsAtZero) {
    auto map = std::make_unique<CRpcEventMap>();
    map->Reset();
    uint32_t key = 0;
    for (uint32_t i = 0; i <= 0xFFFE; ++i) {
        key = map->Take(0x300, nullptr, nullptr, 0);
        ASSERT_TRUE(map->Match(key, 0x300, nullptr, nullptr));
    }
    EXPECT_EQ(key >> 16, 0xFFFEu);
    EXPECT_EQ(map->Take(0x300, nullptr, nullptr, 0) >> 16, 0u);
}

TEST(RpcEventMap, FullMapTakesNoMore) {
    auto map = std::make_unique<CRpcEventMap>();
    map->Reset();
    for (uint32_t i = 0; i < kRpcMapSize; ++i) ASSERT_NE(map->Take(0x300, nullptr, nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(map->Take(0x300, nullptr, nullptr, 0), 0xFFFFFFFFu);
}

}  // namespace
