// The aggregate dictionary's store and flush rules: occurrence counts per
// (key, value), sums, values and events per key, a full table that drops
// new keys, nothing sent or cleared before command 30 enables it, and the
// flush when due at eight entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alwayson/hub/service/aggregate_dictionary.h"
#include "testing/harness.h"

namespace {

uint32_t put(AggregateDictionary& d, uint32_t code, uint32_t key, uint32_t value) {
    const uint32_t in[2] = {key, value};
    QelAnswerLength length{0, 0};
    return d.command(code, in, sizeof in, nullptr, &length);
}

std::string dump(const AggregateDictionary& d) {
    std::string out;
    for (uint64_t i = 0; i < d.count(); ++i) {
        const AggregateEntry& e = d.entry(i);
        out += std::to_string(e.kind) + ":" + std::to_string(e.key) + "=" + std::to_string(e.value) + " ";
    }
    return out;
}

class Aggregate : public ::testing::Test {
protected:
    void run(std::function<void()> body) {
        h.run_as_thread(body, 10000);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

TEST_F(Aggregate, EntriesCountSumSetAndMarkUnderTheirKeys) {
    std::string before, after;
    run([&] {
        static AggregateDictionaryStorage d;
        for (int i = 0; i < 3; ++i) put(d, 24, 1, 7);  // one (1, 7) seen three times
        put(d, 24, 1, 8);                              // another value: its own count
        put(d, 23, 2, 10);
        put(d, 23, 2, 5);  // summed
        put(d, 22, 3, 4);
        put(d, 22, 3, 9);   // overwritten
        put(d, 21, 4, 99);  // an event keeps no value
        before = dump(d);
        QelAnswerLength length{5, 0};
        d.command(30, nullptr, 0, nullptr, &length);
        after = std::to_string(d.count()) + "/" + std::to_string(length.produced);
    });
    EXPECT_EQ(before, "8:1=7 6:1=8 3:2=15 2:3=9 1:4=0 ");
    EXPECT_EQ(after, "0/0");  // enabled and flushed
}

// No code answers data: whatever room the caller's answer has, none of it
// is claimed.
TEST_F(Aggregate, NoCodeClaimsAnyOfTheAnswersRoom) {
    std::string produced;
    run([&] {
        static AggregateDictionaryStorage d;
        for (uint32_t code : {5u, 8u, 19u, 20u, 21u, 22u, 23u, 24u, 9u, 30u}) {
            const uint32_t in[2] = {3, 4};
            uint8_t out[228];
            QelAnswerLength length{sizeof out, 0};
            d.command(code, in, sizeof in, out, &length);
            produced += std::to_string(length.produced) + " ";
        }
    });
    EXPECT_EQ(produced, "0 0 0 0 0 0 0 0 0 0 ");
}

TEST_F(Aggregate, AFullTableDropsNewKeysAndNothingLeavesBeforeItIsEnabled) {
    uint64_t full = 0, afterFlush = 0;
    uint32_t unsupported = 0, shortInput = 0;
    run([&] {
        static AggregateDictionaryStorage d;
        for (uint32_t k = 0; k < 17; ++k) put(d, 20, k, k);  // flush now, but not enabled
        full = d.count();
        QelAnswerLength length{0, 0};
        d.command(9, nullptr, 0, nullptr, &length);
        afterFlush = d.count();
        unsupported = put(d, 6, 0, 0);
        uint32_t one = 1;
        shortInput = d.command(5, &one, sizeof one, nullptr, &length);
    });
    EXPECT_EQ(full, 16u);
    EXPECT_EQ(afterFlush, 16u);
    EXPECT_EQ(unsupported, 0xE00002C7u);
    EXPECT_EQ(shortInput, 0xE00002C2u);
}

TEST_F(Aggregate, OnceEnabledItFlushesWhenEightEntriesAreDue) {
    std::vector<uint64_t> counts;
    run([&] {
        static AggregateDictionaryStorage d;
        QelAnswerLength length{0, 0};
        d.command(30, nullptr, 0, nullptr, &length);
        for (uint32_t k = 0; k < 8; ++k) {
            put(d, 22, k, k);
            counts.push_back(d.count());
        }
    });
    EXPECT_EQ(counts, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 0}));
}

}  // namespace
