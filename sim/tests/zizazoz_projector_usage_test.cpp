// The host's check of the projector usage answer: it takes a sound one and
// refuses a short answer, a wrong marker, too little on-time, a mean pulse
// past its sum and a temperature no sensor reads.
#include "sim/host/zizazoz_projector_usage.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

uint32_t bits(float f) {
    uint32_t w;
    memcpy(&w, &f, sizeof w);
    return w;
}

// Words from byte 8: the channel, the marker at 12, the counters from 16.
std::vector<uint32_t> answer() {
    std::vector<uint32_t> w(17, 0);
    w[1] = 1;
    uint32_t* c = &w[2];
    c[2] = 3000;  // channel 0's long pulses
    c[4] = 2000;  // channel 2
    c[8] = 1000;  // its mean pulse
    c[9] = bits(30.0f);
    c[10] = bits(35.0f);
    return w;
}

TEST(ZizazozProjectorUsage, SoundAnswersPassAndEachFaultIsRefused) {
    std::string line;
    EXPECT_TRUE(sim::decode_projector_usage_answer(76, answer(), {5000}, &line)) << line;
    EXPECT_EQ(line.find("WRONG"), std::string::npos);
    std::vector<uint32_t> none = answer();
    none[2 + 9] = bits(-1.0f);
    none[2 + 10] = 0;
    EXPECT_TRUE(sim::decode_projector_usage_answer(76, none, {0}, &line)) << line;  // no reading yet
    struct Case {
        const char* name;
        unsigned word;
        uint32_t value;
        uint32_t length;
        uint64_t least;
    };
    const Case cases[] = {
        {"short", 0, 0, 72, 0},
        {"marker", 1, 2, 76, 0},
        {"too little on-time", 0, 0, 76, 5001},
        {"mean past its sum", 2 + 8, 2001, 76, 0},
        {"too hot", 2 + 10, bits(86.0f), 76, 0},
        {"lowest above the mean", 2 + 9, bits(36.0f), 76, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> w = answer();
        if (c.word) w[c.word] = c.value;
        EXPECT_FALSE(sim::decode_projector_usage_answer(c.length, w, {c.least}, &line)) << c.name;
        EXPECT_NE(line.find("WRONG"), std::string::npos) << c.name;
    }
}

}  // namespace
