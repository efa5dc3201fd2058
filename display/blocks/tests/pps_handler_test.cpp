// The compression encoder's parameter set: derived for a 1080-line RGB
// mode at 8 bits per pixel as the standard's rules give it, refused for a
// 1.1 YCbCr stream below 8 bits per pixel without touching the encoder,
// and packed big-endian for the sink. Expectations come from the rules
// and layouts, not the code.
#include <string.h>

#include <memory>
#include <vector>

#include "display/blocks/dsc/pps_handler.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using qumb_test::lines_with;
using PPS = GLB::PPSHandler;

// Checks the encoder's parameter set as derived fields, as packed bytes and as register words
// caught by a recording stream. Each test passes mode and settings through setup, builds inside
// run, and asserts on copied results or recorded writes afterwards. The fake target folds its
// reset and timing calls into one list of numbers, 1, 10 plus the argument and 1000 plus the
// total, so a single comparison checks both their arguments and their order.
struct Target : PPS::Target {
    void take_values(const PPS::PipeValues& v) override { values.push_back(v); }
    void reset_first() override { calls.push_back(1); }
    void reset_second(uint32_t a) override { calls.push_back(10 + a); }
    void set_vertical_total(uint32_t v) override { calls.push_back(1000 + v); }
    std::vector<PPS::PipeValues> values;
    std::vector<uint32_t> calls;
};

class PpsBuild : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// 1920 x 1080 with CEA-like porches, two slices per line.
void setup(PPS& b, uint32_t format, uint32_t bpp16, uint32_t minor) {
    b.set_bits_per_component(8);
    // Horizontal values first, then vertical, each as the active size and three blanking widths.
    // The vertical 4, 5 and 36 return in the total that the first test expects.
    b.capture_timing({1920, 88, 44, 148, 1080, 4, 5, 36});
    // Bits per pixel is passed in sixteenths, so 8 is 128 and 6 is 96. The 13 caps the line buffer
    // depth, and the last 2 splits 1920 into slices of 960.
    b.set_dsc_config({minor, 13, 1, 0, bpp16, 2});
    b.set_pps_format(format);
}

TEST_F(PpsBuild, RgbAtEightBitsPerPixelTakesTheWholePictureAsOneSlice) {
    Stream s;
    // Starts as a failure, so a run that ends at the ASSERT inside it is caught by the status
    // check.
    uint32_t status = 1;
    PPS::Pps p = {};
    // Not cleared, so the zero tail checked below has to be written by pack_pps itself.
    uint8_t packed[128];
    std::vector<uint8_t> image;
    std::vector<uint32_t> calls;
    run([&] {
        Target t;
        PPS b;
        ASSERT_TRUE(b.init(nullptr));
        b.set_target(&t);
        b.did_boot(&s.stream);
        setup(b, 0, 8 * 16, 2);
        status = b.build_pps(&s.stream);
        p = b.pps();
        b.pack_pps(packed);
        // The image is copied because the block is gone by the time the checks run.
        image.assign(b.register_image(), b.register_image() + GLB::dsc::kImageBytes);
        b.reset_link(&t);
        b.configure_timing(&t, &s.stream);
        calls = t.calls;
    });
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(p.sliceHeight, 1080u) << "the first candidate passes";
    EXPECT_EQ(p.sliceWidth, 960u);
    EXPECT_EQ(p.initialOffset, 6144u);
    EXPECT_EQ(p.rcQuantIncrLimit0, 11u);
    EXPECT_EQ(p.rcQuantIncrLimit1, 11u);
    EXPECT_EQ(p.flatnessMinQp, 3u);
    EXPECT_EQ(p.flatnessMaxQp, 12u);
    const int32_t ofs[15] = {2, 0, 0, -2, -4, -6, -8, -8, -8, -10, -10, -10, -12, -12, -12};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(p.ranges[i].bpgOffset, ofs[i]) << i;
    EXPECT_EQ(p.initialXmitDelay, 512u) << "4096 / 8";
    EXPECT_EQ(p.chunkSize, 960u) << "8 x 960 / 8";
    EXPECT_EQ(p.linebufDepth, 9u) << "8 + 1 for RGB, under the limit of 13";
    EXPECT_EQ(p.bitsPerPixel, 128u);
    EXPECT_EQ(p.convertRgb, 1u);
    EXPECT_EQ(p.firstLineBpgOfs, 15u) << "12 + floor(0.09 x 34)";
    EXPECT_EQ(p.initialScaleValue, 32u) << "65536 / (8192 - 6144)";
    // Packed: the version byte, big-endian sizes, the tail zero.
    EXPECT_EQ(packed[0], 0x12);
    // Bits per component sits in the upper four bits and line buffer depth in the lower four:
    // 0x89.
    EXPECT_EQ(packed[3], 8 << 4 | 9);
    EXPECT_EQ(packed[5], 128);
    EXPECT_EQ(packed[6], 1080 >> 8);
    EXPECT_EQ(packed[7], 1080 & 0xFF);
    EXPECT_EQ(packed[8], 1920 >> 8);
    EXPECT_EQ(packed[9], 1920 & 0xFF);
    EXPECT_EQ(packed[12], 960 >> 8);
    EXPECT_EQ(packed[13], 960 & 0xFF);
    EXPECT_EQ(packed[16] << 8 | packed[17], 512);
    EXPECT_EQ(packed[32] << 8 | packed[33], 6144);
    // The threshold is packed in units of 64, so 896 becomes 14.
    EXPECT_EQ(packed[44], 896 >> 6);
    EXPECT_EQ(packed[58] >> 3, int(p.ranges[0].minQp));
    for (int i = 94; i < 128; ++i) EXPECT_EQ(packed[i], 0) << i;
    // The encoder's words: the register image from 0x40 at 0x4C100.
    block_test::Recorder& r = s.recorder;
    uint32_t word44;
    memcpy(&word44, image.data() + 0x44, 4);
    // Bits per pixel is a ten-bit field from bit 8 of this word, still in sixteenths: 128 << 8 is
    // 0x8000.
    EXPECT_EQ(word44 & 0x3FF00, 128u << 8);
    EXPECT_EQ(r.last(GLB::dsc::kImage + 4), word44);
    // Word 42 lies at image byte 0x40 + 4 x 42 = 0xE8. The register words are put together low
    // byte first, unlike the packed set for the sink.
    EXPECT_EQ(r.last(GLB::dsc::kImage + 4 * 42),
              uint32_t(image[0xE8] | image[0xE9] << 8 | image[0xEA] << 16 | image[0xEB] << 24));
    EXPECT_EQ(r.last(GLB::dsc::kControl0), 3u) << "two slices";
    EXPECT_EQ(r.last(GLB::dsc::kControl5), 3u * (48 + 32) + 512 + 62);
    EXPECT_EQ(r.last(GLB::dsc::kTimingMode), GLB::dsc::kTimingModeValue);
    EXPECT_EQ(r.last(GLB::dsc::kTiming + 12), 1920u | 1080u << 16);
    // First reset, second reset with argument 0, then a vertical total of 44: the blanking lines
    // less one, without the 1080 active ones.
    EXPECT_EQ(calls, (std::vector<uint32_t>{1, 10, 1000 + 4 + 5 + 36 - 1}));
    EXPECT_EQ(lines_with("DSC Picture Parameter Set").size(), 1u);
    EXPECT_EQ(lines_with("              slice_height    1080").size(), 1u);
}

TEST_F(PpsBuild, AVersionOneYCbCrStreamBelowEightBitsPerPixelIsRefusedAndNothingWritten) {
    Stream s;
    uint32_t status = 0;
    run([&] {
        PPS b;
        ASSERT_TRUE(b.init(nullptr));
        // 96 sixteenths is 6 bits per pixel. Format 3 with minor version 1 is what brings in the
        // limit of 8; the other tests use format 0 and minor 2.
        setup(b, 3, 6 * 16, 1);
        status = b.build_pps(&s.stream);
    });
    EXPECT_EQ(status, 0x8000000Au);
    // The refusal has to come before the first register write, or the encoder would be left with
    // part of a new set.
    EXPECT_TRUE(s.recorder.writes.empty());
    EXPECT_EQ(
        lines_with("ERROR: DSC 1.1 YCbCr mode bitsPerPixel is less than the  minimum supported value of 8.0").size(),
        1u);
}

// 8000 lines in one slice, or two, leave a scale increment interval above
// 65535; three do not divide the picture; four slices of 2000 lines pass.
TEST_F(PpsBuild, SliceHeightsTryEachDivisorUntilOnePassesItsChecks) {
    Stream s;
    uint32_t status = 1, height = 0, interval = 0;
    run([&] {
        PPS b;
        ASSERT_TRUE(b.init(nullptr));
        setup(b, 0, 8 * 16, 2);
        // Replaces the 1080-line timing from setup, so it must stand between setup and the build.
        b.capture_timing({1920, 88, 44, 148, 8000, 4, 5, 36});
        status = b.build_pps(&s.stream);
        height = b.pps().sliceHeight;
        interval = b.pps().scaleIncrementInterval;
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(height, 2000u);
    EXPECT_LE(interval, 65535u);
    // One line each for 8000 and 4000. The divisor 3 is passed over before its interval is
    // checked, so it adds none.
    EXPECT_EQ(lines_with("required scale increment interval is too high").size(), 2u);
}

}  // namespace
