// The random pool's draws: bytes per draw by limit, refills exactly when
// the pool runs short, and values below the limit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "alwayson/hub/service/hub_log.h"

// Ends the test process, so a failed assertion shows as a crash and not as a failed EXPECT.
[[noreturn]] void Qel_assert_fail_text(const char*, uint32_t, const char*) { std::abort(); }

namespace {

// The counter lives in the caller and wraps from 255 to 0, so a refill goes on where the last one
// ended.
size_t counting(void* context, uint8_t* out, size_t bytes) {
    auto* next = static_cast<uint8_t*>(context);
    for (size_t i = 0; i < bytes; ++i) out[i] = (*next)++;
    return bytes;
}

TEST(RandomPool, DrawSizesFollowTheLimitAndRefillsComeWhenThePoolRunsShort) {
    struct Case {
        uint32_t limit;
        unsigned draws_per_refill;
    };
    // The counts fit a pool of 128 bytes with 1, 2, 3, 4 and 4 bytes per draw: 128 / 3 gives 42
    // draws, and the 2 bytes left over are too few for another.
    const Case cases[] = {{2, 128}, {256, 64}, {0x10000, 42}, {0x1000000, 32}, {0, 32}};
    for (const Case& c : cases) {
        uint8_t next = 0;
        QelRandomPool pool(counting, &next);
        for (unsigned i = 0; i < c.draws_per_refill; ++i) pool.below(c.limit);
        EXPECT_EQ(pool.refills(), 1u) << c.limit;
        pool.below(c.limit);
        EXPECT_EQ(pool.refills(), 2u) << c.limit;
    }
}

TEST(RandomPool, ValuesStayBelowTheLimit) {
    uint8_t next = 0;
    QelRandomPool pool(counting, &next);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(pool.below(1), 0u);
    for (int i = 0; i < 500; ++i) EXPECT_LT(pool.below(7), 7u);
    for (int i = 0; i < 500; ++i) EXPECT_LT(pool.below(1000), 1000u);
}

}  // namespace
