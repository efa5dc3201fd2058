// The host's reading of the position sensor's intrinsic calibration: a
// good record gives its line; a short answer, an x coefficient out of
// range, another term too large or a flag the record does not define is
// WRONG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/host/zizazoz_lens_factory.h"

namespace {

struct Answer {
    std::vector<uint8_t> b = std::vector<uint8_t>(96 - 8);  // from byte 8
    Answer() {
        for (size_t at : {size_t{4}, size_t{24}}) putf(at, 2.0f);
        putf(44, 30 * 256.0f), putf(48, 120 * 256.0f);
        std::memcpy(&b[4 + 60], "SN-1", 5);
    }
    void putf(size_t at, float v) { std::memcpy(&b[4 + at], &v, 4); }
    void put32(size_t at, uint32_t v) { std::memcpy(&b[4 + at], &v, 4); }
    bool decode(std::string* line, uint32_t length = 96) const {
        std::vector<uint32_t> w(b.size() / 4);
        std::memcpy(w.data(), b.data(), b.size());
        return sim::decode_aps_intr_answer(length, w, 1.9, 2.1, line);
    }
};

TEST(LensFactory, TheIntrinsicRecordGivesItsLineAndRefusesItsFaults) {
    std::string line;
    ASSERT_TRUE(Answer().decode(&line)) << line;
    EXPECT_EQ(line,
              "APS intrinsic: x 2.000 2.000, x2 0.0000 y 0.0000 xy 0.0000 y2 0.0000, reached 30.0 120.0 um, "
              "spread 0.00 0.00 um, serial \"SN-1\", flags 0x0");
    EXPECT_FALSE(Answer().decode(&line, 95));
    const struct {
        size_t at;
        float value;
        bool flag;
    } faults[] = {{4, 2.5f, false}, {24, 1.5f, false}, {12, 0.3f, false}, {40, -0.3f, false}, {80, 0, true}};
    for (const auto& f : faults) {
        Answer a;
        if (f.flag) {
            a.put32(f.at, 0x200);
        } else {
            a.putf(f.at, f.value);
        }
        EXPECT_FALSE(a.decode(&line)) << f.at;
        EXPECT_NE(line.find("WRONG"), std::string::npos) << line;
    }
}

}  // namespace
