// The test-values file's face and the engagement status texts.
#include <gtest/gtest.h>

#include <string>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_test_values.h"

namespace {

TEST(FdTestValues, TheFirstFaceLineAfterAnFdHeader) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"CR LF lines", "// FD\r\n10 20 30 40 0.875\r\n", true},
        {"a bare line feed loses the D", "// FD\n10 20 30 40 0.875\r\n", false},
        {"a value line before the header is ignored", "5 5 5 5 0.1\r\n// FD\r\n10 20 30 40 0.875\r\n", true},
        {"empty lines skipped", "// FDFACE\r\n\r\n\r\n10 20 30 40 0.875\r\n", true},
        {"another section's lines are not the face", "// ANGLE\r\n1 2 3 4\r\n// FD\r\n10 20 30 40 0.875\r\n", true},
        {"a second header first", "// FD\r\n// ANGLE\r\n10 20 30 40 0.875\r\n", false},
        {"a missing value", "// FD\r\n10 20 30 0.875\r\n", false},
        {"two blanks", "// FD\r\n10  20 30 40 0.875\r\n", false},
        {"no face line", "// FD\r\n", false},
        {"a line of 256 characters", "// FD\r\n" + std::string(256, '1') + "\r\n", false},
    };
    for (const Case& c : cases) {
        sCIspFwDetectorFace f{};
        EXPECT_EQ(FdTestValuesFace(c.text.data(), static_cast<uint32_t>(c.text.size()), f), c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(f.selected, 1) << c.what;
        EXPECT_FLOAT_EQ(f.x, 10.0f) << c.what;
        EXPECT_FLOAT_EQ(f.height, 40.0f) << c.what;
        EXPECT_FLOAT_EQ(f.score, 0.875f) << c.what;
        EXPECT_EQ(f.orientation, 1u) << c.what;
    }
}

// The whole file into an attention result.
TEST(FdTestValues, TheAttentionSectionsFillTheirFields) {
    std::string landmarks;
    for (int i = 0; i < 7; ++i) landmarks += std::to_string(i) + " " + std::to_string(10 + i) + " 1\r\n";
    const std::string full =
        "// FD\r\n10 20 30 40 0.875\r\n// ATTENTION\r\n0.75\r\n// GLASS\r\n0.5\r\n"
        "// ANGLE\r\n1 2 3 4\r\n// LANDMARK\r\n" +
        landmarks + "// NOTES\r\nanything\r\n// OCCLUSION\r\n0.1 0.2 0.3 0.4\r\n";
    sCIspFwDetectorADResults ad{};
    ASSERT_TRUE(FdTestValuesAttention(full.data(), static_cast<uint32_t>(full.size()), ad));
    EXPECT_EQ(ad.attentionPresent, 1);
    EXPECT_FLOAT_EQ(ad.attentionScore, 0.75f);
    EXPECT_EQ(ad.glasses, 1);
    EXPECT_FLOAT_EQ(ad.angles[3], 4.0f);
    EXPECT_FLOAT_EQ(ad.landmarks.point[6][1], 16.0f);
    EXPECT_EQ(ad.faceOccluded, 1);
    EXPECT_FLOAT_EQ(ad.regionScores[2], 0.3f);
    EXPECT_EQ(ad.faceIndex, 0u);  // the FD section fills nothing
    const struct {
        const char* what;
        std::string text;
    } bad[] = {
        {"a value line before any header", "0.5\r\n// ATTENTION\r\n0.75\r\n"},
        {"six landmarks", "// LANDMARK\r\n" + landmarks.substr(0, landmarks.rfind("6 16"))},
        {"a missing angle", "// ANGLE\r\n1 2 3\r\n"},
        {"sixteen value lines", "// NOTES\r\n" +
                                    [] {
                                        std::string t;
                                        for (int i = 0; i < 16; ++i) t += "x\r\n";
                                        return t;
                                    }()},
    };
    for (const auto& b : bad) {
        sCIspFwDetectorADResults r{};
        EXPECT_FALSE(FdTestValuesAttention(b.text.data(), static_cast<uint32_t>(b.text.size()), r)) << b.what;
    }
}

TEST(FdTestValues, TheLowestEngagementFlagNamesTheStatus) {
    EXPECT_STREQ(taviEngagementStatusStrRepFirstMatch(0), "Success");
    EXPECT_STREQ(taviEngagementStatusStrRepFirstMatch(0x30), "NoAttn");
    EXPECT_STREQ(taviEngagementStatusStrRepFirstMatch(0x200), "N/A");
    EXPECT_STREQ(taviEngagementStatusStrRepFirstMatch(0x101), "NoFace");
    EXPECT_STREQ(taviEngagementStatusStrRepFirstMatch(0x400), "N/A");
}

}  // namespace
