// The host's reading of a delivered key job: it takes a list and record
// that agree and refuses no keys, a key in the unscored margin, a list
// written past its count, and region counts laid row by row instead of
// column by column.
#include "sim/host/zizazoz_key_job.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

constexpr uint8_t kFill = 0xEE;

struct Keys {
    std::vector<uint8_t> b = std::vector<uint8_t>(0x1000, kFill);
    void key(uint32_t k, uint32_t x, uint32_t y) {
        const uint32_t w = x | y << 11;
        memcpy(&b[4 * k], &w, 4);
    }
    void record(uint32_t count, const uint16_t regions[25]) {
        uint8_t* r = &b[sim::KeyJob::kRecordAt];
        const uint32_t score = 99;
        memcpy(r, &score, 4), memcpy(r + 4, &count, 4), memcpy(r + 8, regions, 50);
    }
};

// Keys at (14, 27) (region column 1, row 2) and (50, 40) (column 4, row 3).
Keys sound() {
    Keys k;
    k.key(0, 14, 27), k.key(1, 50, 40);
    uint16_t regions[25] = {};
    regions[5 * 1 + 2] = 1, regions[5 * 4 + 3] = 1;
    k.record(2, regions);
    return k;
}

TEST(ZizazozKeyJob, AgreeingListAndRecordPassAndEachFaultIsRefused) {
    std::string line;
    Keys k = sound();
    EXPECT_TRUE(sim::read_key_job(k.b.data(), static_cast<uint32_t>(k.b.size()), kFill, &line)) << line;
    EXPECT_EQ(line, "key job: 2 keys, best 99, regions tally; keys 14,27 50,40");

    struct Case {
        const char* what;
        void (*spoil)(Keys&);
    } cases[] = {
        {"no keys", [](Keys& k) { k.record(0, std::vector<uint16_t>(25, 0).data()); }},
        {"a key in the margin", [](Keys& k) { k.key(1, 61, 40); }},
        {"a word past the count", [](Keys& k) { k.key(2, 20, 20); }},
        {"regions row by row",
         [](Keys& k) {
             uint16_t regions[25] = {};
             regions[5 * 2 + 1] = 1, regions[5 * 3 + 4] = 1;
             k.record(2, regions);
         }},
    };
    for (const Case& c : cases) {
        Keys spoilt = sound();
        c.spoil(spoilt);
        EXPECT_FALSE(sim::read_key_job(spoilt.b.data(), static_cast<uint32_t>(spoilt.b.size()), kFill, &line))
            << c.what;
        EXPECT_NE(line.find("WRONG"), std::string::npos) << c.what;
    }
    EXPECT_FALSE(sim::read_key_job(k.b.data(), sim::KeyJob::kRecordAt, kFill, &line));
}

}  // namespace
