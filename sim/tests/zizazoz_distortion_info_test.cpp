// The host's reading of the distortion information reply: a camera's
// record with its pair's [R | t], a camera without a record, and the
// answers it must flag.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/host/zizazoz_distortion_info.h"

namespace {

// The words from byte 8: channel, type, then the 51 words.
std::vector<uint32_t> answer_of(uint32_t ch, uint32_t type, std::vector<double> values) {
    std::vector<uint32_t> w(53, 0);
    w[0] = ch, w[1] = type;
    for (size_t i = 0; i < values.size(); ++i)
        w[2 + i] = static_cast<uint32_t>(static_cast<int32_t>(std::lround(values[i] * 1e6)));
    return w;
}

std::vector<double> record_values(bool matrix) {
    std::vector<double> v(51, 0.0);
    v[0] = 4.2, v[1] = 3.0, v[2] = 0.01, v[6] = 25.0;
    if (matrix) v[39] = 1.0, v[44] = 1.0, v[49] = 1.0, v[42] = 12.5;
    return v;
}

TEST(ZizazozDistortionInfo, ReadsARecordAndFlagsWhatItsLayoutForbids) {
    struct Case {
        const char* what;
        uint32_t length;
        std::vector<uint32_t> words;
        sim::DistortionInfoExpect want;
        bool ok;
        const char* says;
    };
    std::vector<double> skew = record_values(true);
    skew[40] = 0.5;  // row 0 no longer of unit length
    const Case cases[] = {
        {"record and matrix", 220, answer_of(1, 0, record_values(true)), {1, 0, false}, true, "efl 4.200000 mm"},
        {"record alone", 220, answer_of(0, 1, record_values(false)), {0, 1, false}, true, "[R | t] none"},
        {"no record", 220, answer_of(0, 0, {}), {0, 0, true}, true, "no record"},
        {"short", 16, answer_of(0, 0, {}), {0, 0, true}, false, "answer of 16 bytes"},
        {"other channel", 220, answer_of(4, 0, {}), {0, 0, true}, false, "channel 4 type 0 where 0 0 were sent"},
        {"words where none", 220, answer_of(0, 0, record_values(false)), {0, 0, true}, false, "no record: WRONG"},
        {"no focal length", 220, answer_of(0, 0, {}), {0, 0, false}, false, "no focal length"},
        {"skewed rotation", 220, answer_of(0, 0, skew), {0, 0, false}, false, "rotation row 0"},
    };
    for (const Case& c : cases) {
        std::string line;
        EXPECT_EQ(sim::decode_distortion_info_answer(c.length, c.words, c.want, &line), c.ok) << c.what << ": " << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << c.what << ": " << line;
    }
}

}  // namespace
