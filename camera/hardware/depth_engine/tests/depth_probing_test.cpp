// The probing-pattern detector on a frame drawn by
// tools/camera/probing_spots.py: it finds the expected code, refuses the
// other word, answers the set-up errors with their codes, refuses a
// negative disparity base, and reads the disparity and vertical offset
// maps by their rules.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "camera/hardware/depth_engine/probing_pattern.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "probing_spots/probing_spots.inc"

using namespace ppd;

template <typename T>
std::vector<T> load(const char* name) {
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", kSpotsDir, name);
    std::vector<T> v;
    FILE* f = fopen(path, "rb");
    if (!f) return v;
    fseek(f, 0, SEEK_END);
    v.resize(static_cast<size_t>(ftell(f)) / sizeof(T));
    fseek(f, 0, SEEK_SET);
    if (fread(v.data(), sizeof(T), v.size(), f) != v.size()) v.clear();
    fclose(f);
    return v;
}

struct Frame {
    std::vector<uint8_t> db = load<uint8_t>("spot_db.bin"), calib = load<uint8_t>("calibration.bin");
    std::vector<uint16_t> expected = load<uint16_t>("ir_expected.u16"), other = load<uint16_t>("ir_other.u16");
    std::vector<uint16_t> disparity = load<uint16_t>("disparity.u16"), voffset = load<uint16_t>("voffset.u16");
    bool ok() const {
        return !db.empty() && calib.size() == 13128 && expected.size() == kIrWidth * kIrHeight && !disparity.empty();
    }
    Image ir(const std::vector<uint16_t>& p) const { return {p.data(), kIrWidth, kIrHeight, 2 * kIrWidth}; }
    Image map(const std::vector<uint16_t>& p) const { return {p.data(), kIrWidth / 2, kIrHeight / 2, kIrWidth}; }
};

const FaceRoi kWhole{0, 0, 0, 0, {}, 0};

TEST(DepthProbing, TheDetectorFindsTheDrawnCodeAndNoOther) {
    Frame f;
    ASSERT_TRUE(f.ok()) << kSpotsDir;
    Camera rig;
    rig.run([&] {
        EXPECT_EQ(CodeBookWord(0, 5), kExpected0);
        ProbingPatternDetection d;
        ASSERT_TRUE(d.setSpotDB(f.db.data(), f.db.size()));
        ASSERT_TRUE(d.setPceCalib(f.calib.data(), f.calib.size()));
        int result = 7;
        ASSERT_TRUE(
            d.detect(f.ir(f.expected), nullptr, 0, 0, 0, f.map(f.disparity), f.map(f.voffset), kWhole, &result));
        EXPECT_EQ(result, 0);
        for (unsigned k = 0; k < 10; ++k) {
            const bool lit = (kExpected0 >> (9 - k)) & 1;
            EXPECT_EQ(d.Scores()[k] > 0, lit) << "code position " << k << " score " << d.Scores()[k];
        }
        ASSERT_TRUE(d.detect(f.ir(f.other), nullptr, 0, 0, 0, f.map(f.disparity), f.map(f.voffset), kWhole, &result));
        EXPECT_EQ(result, 10);
        // A face box: at most ten spots of each code row are evaluated.
        const FaceRoi face{100, 100, 300, 200, {}, 1};
        ASSERT_TRUE(d.detect(f.ir(f.expected), nullptr, 0, 0, 0, f.map(f.disparity), f.map(f.voffset), face, &result));
        unsigned evaluated = 0, limited = 0;
        for (unsigned q = 0; q < 108; ++q) {
            const double e = d.Entry(0, q);
            const bool code = e == -2 || e == -4 || e == -5 || e == -6 || e == -7;
            evaluated += !code;
            limited += e == -7;
        }
        EXPECT_EQ(evaluated, 10u);
        EXPECT_GT(limited, 0u);
    });
}

TEST(DepthProbing, SetUpErrorsAnswerWithTheirCodesAndUnsafeInputsAreRefused) {
    Frame f;
    ASSERT_TRUE(f.ok());
    Camera rig;
    rig.run([&] {
        const Image ir = f.ir(f.expected), disp = f.map(f.disparity), vo = f.map(f.voffset);
        ProbingPatternDetection d;
        int result = 7;
        ASSERT_TRUE(d.detect(ir, nullptr, 0, 0, 0, disp, vo, kWhole, &result));
        EXPECT_EQ(result, -1);  // not loaded
        ASSERT_TRUE(d.setSpotDB(f.db.data(), f.db.size()));
        result = 7;
        EXPECT_FALSE(d.detect(ir, nullptr, 0, 0, 0, disp, vo, kWhole, &result));  // no calibration yet
        EXPECT_EQ(result, 7);
        EXPECT_FALSE(d.setPceCalib(f.calib.data(), f.calib.size() - 1));
        ASSERT_TRUE(d.setPceCalib(f.calib.data(), f.calib.size()));
        struct Case {
            unsigned pattern, table, probing;
            int result;
        };
        for (const Case& c : {Case{0, 1, 0, -1}, Case{4, 0, 0, -1}, Case{1, 0, 0, -1}, Case{0, 0, 2, 999}}) {
            ASSERT_TRUE(d.detect(ir, nullptr, c.pattern, c.table, c.probing, disp, vo, kWhole, &result));
            EXPECT_EQ(result, c.result) << c.pattern << " " << c.table << " " << c.probing;
        }
        // A negative disparity base: no result rather than one computed with it.
        std::vector<uint8_t> negative = f.calib;
        const int16_t b0 = -3;
        memcpy(&negative[0x2200], &b0, 2);
        ASSERT_TRUE(d.setPceCalib(negative.data(), negative.size()));
        result = 7;
        EXPECT_FALSE(d.detect(ir, nullptr, 0, 0, 0, disp, vo, kWhole, &result));
        EXPECT_EQ(result, 7);
        ASSERT_TRUE(d.setPceCalib(f.calib.data(), f.calib.size()));
        const Image narrow{ir.pixels, kIrWidth, kIrHeight, kIrWidth};  // a stride that cannot hold a row
        EXPECT_FALSE(d.detect(narrow, nullptr, 0, 0, 0, disp, vo, kWhole, &result));
    });
}

TEST(DepthProbing, MapsAreReadByTheirRules) {
    Frame f;
    ASSERT_TRUE(f.ok());
    Camera rig;
    rig.run([&] {
        EXPECT_EQ(DecodeVerticalOffset(4096), 4096);  // +128 pixels
        EXPECT_EQ(DecodeVerticalOffset(4097), -4095);
        EXPECT_EQ(DecodeVerticalOffset(0xE000 | 4096), 4096);  // the high bits are not read
        ProbingPatternDetection d;
        ASSERT_TRUE(d.setSpotDB(f.db.data(), f.db.size()));
        ASSERT_TRUE(d.setPceCalib(f.calib.data(), f.calib.size()));
        const Image ir = f.ir(f.expected), vo = f.map(f.voffset);
        // 16351 is a disparity (far too near: the depth test drops the spot),
        // 16352 none (the spot has no disparity).
        for (uint16_t v : {uint16_t(16351), uint16_t(16352)}) {
            std::vector<uint16_t> disp(f.disparity.size(), v);
            int result = 7;
            ASSERT_TRUE(d.detect(ir, nullptr, 0, 0, 0, f.map(disp), vo, kWhole, &result));
            EXPECT_EQ(result, 10);
            EXPECT_EQ(d.Entry(3, 50), v == 16351 ? -6 : -4) << v;
        }
        // A vertical offset of +128 pixels moves every spot out of the frame's
        // lit places: the lit positions score no better than the dark ones.
        std::vector<uint16_t> down(f.voffset.size(), 4096);
        int result = 7;
        ASSERT_TRUE(d.detect(ir, nullptr, 0, 0, 0, f.map(f.disparity), f.map(down), kWhole, &result));
        EXPECT_NE(result, 0);
    });
}

TEST(DepthProbing, SpotDatabasesOutsideTheLayoutAreRefused) {
    Frame f;
    ASSERT_TRUE(f.ok());
    Camera rig;
    rig.run([&] {
        ProbingPatternDetection d;
        std::vector<uint8_t> db = f.db;
        db[0] = 3;  // version
        EXPECT_FALSE(d.setSpotDB(db.data(), db.size()));
        db = f.db;
        db[9 + 4] = 28;  // tables
        EXPECT_FALSE(d.setSpotDB(db.data(), db.size()));
        db = f.db;
        db[8] = 2;  // a second section that is not there
        EXPECT_FALSE(d.setSpotDB(db.data(), db.size()));
        EXPECT_FALSE(d.setSpotDB(f.db.data(), f.db.size() - 1));  // the table runs past the end
        // The section's pattern names one of the four probing patterns.
        for (const auto& [pattern, taken] : {std::pair<uint32_t, bool>{3, true}, {4, false}, {0xFFFFFFFFu, false}}) {
            db = f.db;
            memcpy(&db[9], &pattern, sizeof pattern);
            EXPECT_EQ(d.setSpotDB(db.data(), db.size()), taken) << pattern;
        }
        db = f.db;
        db[4] ^= 1;  // an expected code not in the book
        EXPECT_FALSE(d.setSpotDB(db.data(), db.size()));
        EXPECT_TRUE(d.setSpotDB(f.db.data(), f.db.size()));
        const double v[6] = {5, 1, 4, 2, 6, 3};
        EXPECT_EQ(ComputeMedian(v, 6, -1), 3.5);
        EXPECT_EQ(ComputeMedian(v, 5, -1), 4);
        EXPECT_EQ(ComputeMedian(v, 6, 0), 1);
        EXPECT_EQ(ComputeMedian(v, 6, 2), 2.5);
    });
}

}  // namespace
}  // namespace camtest
