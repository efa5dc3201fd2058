// The simulated sensor's scenes: the neutral patch's codes by the black-body
// law at the applied exposure and gain (values from an independent
// computation) with its shot and read noise, the GRBG pattern with black
// and clip, the gradients moving with the frame, the frame's number kept
// in the first pixel, and the scene's text form.
#include "sim/devices/sensor_scene.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include <set>

namespace sim {
namespace {

TEST(SensorScene, NeutralPatchFollowsTheBlackBodyLawTheExposureAndTheGain) {
    struct Case {
        double kelvin, ms, gain;
        std::array<uint16_t, 3> want;  // R, G, B
    };
    const Case cases[] = {
        {3000, 10, 1.0, {422, 564, 206}},
        {6500, 10, 1.0, {288, 564, 389}},
        {6500, 10, 2.0, {512, 1023, 714}},  // green clipped
        {6500, 0, 1.0, {64, 64, 64}},       // black without light
    };
    for (const Case& k : cases) {
        SensorScene s;
        ASSERT_TRUE(SensorScene::parse("50:" + std::to_string(k.kelvin), &s));
        EXPECT_EQ(s.neutral(k.ms, k.gain), k.want) << k.kelvin << " K " << k.gain;
    }
}

// Mean and variance of the pixels of one place of the GRBG quad (dx, dy),
// leaving out the first pixel (the frame's number).
struct Plane {
    double mean = 0, variance = 0;
};
Plane plane(const SensorFrame& f, uint32_t dx, uint32_t dy) {
    double sum = 0, squares = 0;
    size_t n = 0;
    for (uint32_t y = dy; y < f.height; y += 2)
        for (uint32_t x = dx; x < f.width; x += 2) {
            if (x == 0 && y == 0) continue;
            const double v = f.pixels[size_t{y} * f.width + x];
            sum += v, squares += v * v, ++n;
        }
    const double mean = sum / n;
    return {mean, squares / n - mean * mean};
}

SensorFrame blank(uint32_t number, uint32_t w, uint32_t h) {
    SensorFrame f;
    f.number = number, f.width = w, f.height = h;
    f.pixels.assign(size_t{w} * h, 0);
    return f;
}

TEST(SensorScene, NeutralPatchCarriesShotAndReadNoiseOnTheGrbgPattern) {
    SensorScene neutral;
    ASSERT_TRUE(SensorScene::parse("50:3000", &neutral));
    // Signals above black at 10 ms (independent computation): R 358.88,
    // G 500, B 142.71 codes. Variance: signal x gain / 4 + 0.5^2, and the
    // ADC's floor takes half a code off the mean.
    const struct { double gain, signal[3]; } cases[] = {{1.0, {358.88, 500.0, 142.71}}, {1.5, {538.32, 750.0, 214.07}}};
    for (const auto& k : cases) {
        SensorFrame f = blank(5, 256, 256);
        neutral.paint(f, 10, k.gain);
        EXPECT_EQ(f.pixels[0], 5);  // the frame's number first
        // GRBG: G at (0, 0) and (1, 1), R at (1, 0), B at (0, 1).
        const Plane planes[4] = {plane(f, 1, 0), plane(f, 0, 0), plane(f, 1, 1), plane(f, 0, 1)};
        const double* s = k.signal;
        const double want[4] = {s[0], s[1], s[1], s[2]};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(planes[i].mean, 64 + want[i] - 0.5, 0.3) << k.gain << " place " << i;
            const double variance = want[i] * k.gain / 4 + 0.25 + 1.0 / 12;
            EXPECT_NEAR(planes[i].variance, variance, 0.05 * variance) << k.gain << " place " << i;
        }
    }
    // Without light only the read-out's noise is left.
    SensorFrame dark = blank(5, 64, 64);
    neutral.paint(dark, 0, 1.0);
    EXPECT_NEAR(plane(dark, 1, 0).mean, 63.5, 0.1);
    EXPECT_LT(*std::max_element(dark.pixels.begin() + 1, dark.pixels.end()), 67);
}

TEST(SensorScene, NoiseReplaysByFrameAndClipsAtTheTop) {
    SensorScene neutral;
    ASSERT_TRUE(SensorScene::parse("50:6500", &neutral));
    SensorFrame a = blank(7, 64, 64), b = a, c = blank(8, 64, 64);
    neutral.paint(a, 10, 1.0);
    neutral.paint(b, 10, 1.0);
    neutral.paint(c, 10, 1.0);
    EXPECT_EQ(a.pixels, b.pixels);  // the same frame again: the same pixels
    size_t differ = 0;
    for (size_t i = 1; i < a.pixels.size(); ++i) differ += a.pixels[i] != c.pixels[i];
    EXPECT_GT(differ, a.pixels.size() / 2);  // the next frame: its own noise
    SensorFrame bright = blank(7, 64, 64);
    neutral.paint(bright, 10, 3.0);  // green 1564 codes, 34 of noise: clipped
    EXPECT_EQ(plane(bright, 0, 0).mean, 1023);
    EXPECT_LE(*std::max_element(bright.pixels.begin(), bright.pixels.end()), 1023);
}

TEST(SensorScene, GradientsMoveWithTheFrameAndTheRampStays) {
    SensorFrame f = blank(5, 8, 4);
    SensorScene gradients;
    ASSERT_TRUE(SensorScene::parse("gradients", &gradients));
    SensorFrame g = f;
    gradients.paint(g, 10, 1.0);
    // R at (1, 0): 64 + (1 + 4 x 5); G at (1, 1): 64 + (1 + 2 x 5); B at (0, 1): 64 + (0 + 5).
    EXPECT_EQ(g.pixels[1], 64 + 21);
    EXPECT_EQ(g.pixels[8 + 1], 64 + 11);
    EXPECT_EQ(g.pixels[8], 64 + 5);
    EXPECT_EQ(g.pixels[0], 5);
    g.number = 6;
    gradients.paint(g, 10, 1.0);
    EXPECT_EQ(g.pixels[1], 64 + 25);  // moved with the frame
    SensorFrame ramp = f;
    SensorScene().paint(ramp, 10, 1.0);
    EXPECT_EQ(ramp.pixels, f.pixels);  // the ramp leaves the sensor's own frame
}

// The texture moves by its step a frame: frame 6 shows at (x, y) what
// frame 5 showed at (x - DX, y - DY), on every colour alike.
TEST(SensorScene, TextureMovesByItsStepAFrame) {
    SensorScene t;
    ASSERT_TRUE(SensorScene::parse("texture:12,-8", &t));
    for (const char* bad : {"texture:", "texture:1", "texture:65,0", "texture:0,-65", "texture:1,2,3"})
        EXPECT_FALSE(SensorScene::parse(bad, &t)) << bad;
    ASSERT_TRUE(SensorScene::parse("texture:12,-8", &t));
    SensorFrame a = blank(5, 96, 64), b = blank(6, 96, 64);
    t.paint(a, 10, 1.0);
    t.paint(b, 10, 1.0);
    for (uint32_t y = 0; y + 8 < 64; ++y)
        for (uint32_t x = 12; x < 96; ++x)
            ASSERT_EQ(b.pixels[size_t{y} * 96 + x], a.pixels[size_t{y + 8} * 96 + x - 12]);
    std::set<uint16_t> codes(a.pixels.begin() + 1, a.pixels.end());
    EXPECT_GT(codes.size(), 10u);  // blocks of many levels
    EXPECT_EQ(t.describe(), "a texture moving by 12,-8 a frame");
    // Every pixel but the counter is its block's code, blocks cut by the
    // frame's edges and on either side of the texture's origin.
    SensorScene back;
    ASSERT_TRUE(SensorScene::parse("texture:-7,5", &back));
    for (const SensorScene* scene : {&t, &back})
        for (uint32_t n : {0u, 5u, 9u}) {
            SensorFrame c = blank(n, 90, 50);
            scene->paint(c, 10, 1.0);
            for (uint32_t y = 0; y < 50; ++y)
                for (uint32_t x = y ? 0 : 1; x < 90; ++x)
                    ASSERT_EQ(c.pixels[size_t{y} * 90 + x], scene->texture_at(x, y, n)) << n << ": " << x << ", " << y;
        }
}

// A shaking camera sees the texture through its attitude: a turn about
// the gyro's x axis moves the picture along the rows by f tan(angle), one
// about y down the columns; each row through the attitude of its own
// exposure (a turn under way skews the frame).
TEST(SensorScene, AShakingCameraMovesTheTextureByItsTurn) {
    SensorScene t;
    ASSERT_TRUE(SensorScene::parse("texture:0,0", &t));
    constexpr uint32_t kW = 320, kH = 240;
    constexpr double kFocal = 2742, kAngle = 0.5 * M_PI / 180;
    const double expected = kFocal * std::tan(kAngle);  // 23.9 px
    // The shift of b's row y against a's (the best whole pixel, then the
    // parabola through its neighbours), along the row or down the column.
    const auto offset = [&](const SensorFrame& a, const SensorFrame& b, bool along_rows, uint32_t at, int moved = 0) {
        double scores[81] = {};
        int arg = -40;
        for (int d = -40; d <= 40; ++d) {
            double sum = 0;
            for (int i = 60; i + 60 < static_cast<int>(along_rows ? kW : kH); ++i) {
                const size_t pa = along_rows ? size_t{at} * kW + i : size_t(i) * kW + at;
                const size_t pb = along_rows ? size_t(at + moved) * kW + i + d : size_t(i + d) * kW + at + moved;
                sum -= std::fabs(double(a.pixels[pa]) - b.pixels[pb]);
            }
            scores[d + 40] = sum;
            if (sum > scores[arg + 40]) arg = d;
        }
        if (arg == -40 || arg == 40) return double(arg);
        const double l = scores[arg + 39], c = scores[arg + 40], r = scores[arg + 41];
        return arg + 0.5 * (l - r) / (l - 2 * c + r);
    };
    SensorFrame rest = blank(3, kW, kH);
    CameraShake still{[](double) { return std::array<double, 2>{0, 0}; }, kFocal};
    t.paint(rest, 10, 1.0, -1, 0, 20, &still);
    // About x the picture moves to larger columns, about y to smaller rows;
    // a front module's picture the other way about x.
    const struct {
        std::array<double, 2> attitude;
        bool front, along_rows;
        double sign;
    } turns[] = {{{kAngle, 0}, false, true, 1},
                 {{0, kAngle}, false, false, -1},
                 {{kAngle, 0}, true, true, -1},
                 {{0, kAngle}, true, false, -1}};
    for (const auto& turn : turns) {
        SensorFrame f = blank(3, kW, kH);
        CameraShake shake{[&](double) { return turn.attitude; }, kFocal, turn.front};
        t.paint(f, 10, 1.0, -1, 0, 20, &shake);
        EXPECT_NEAR(offset(rest, f, turn.along_rows, turn.along_rows ? kH / 2 : kW / 2), turn.sign * expected, 0.3)
            << turn.along_rows;
        // The other way the picture stays: the line the turn brought there
        // matches along its length.
        const int moved = static_cast<int>(std::lround(turn.sign * expected));
        EXPECT_NEAR(offset(rest, f, !turn.along_rows, turn.along_rows ? kW / 2 : kH / 2, moved), 0, 0.3)
            << turn.along_rows;
    }
    // A turn about x at 30 degrees a second over rows 20 us apart and 10 ms
    // of exposure: each row's middle of exposure sets its shift.
    const double rate = 30 * M_PI / 180;
    SensorFrame turning = blank(3, kW, kH);
    CameraShake turn{[rate](double us) { return std::array<double, 2>{rate * us * 1e-6, 0}; }, kFocal};
    t.paint(turning, 10, 1.0, -1, 0, 20, &turn);
    for (const uint32_t y : {40u, 200u}) {
        const double mid = (y + 1) * 20.0 - 5000;
        EXPECT_NEAR(offset(rest, turning, true, y), kFocal * std::tan(rate * mid * 1e-6), 0.3) << y;
    }
    // Without a shake the texture is its blocks, as before.
    SensorFrame plain = blank(3, kW, kH);
    t.paint(plain, 10, 1.0);
    EXPECT_EQ(plain.pixels[size_t{100} * kW + 100], t.texture_at(100, 100, 3));
}

TEST(SensorScene, TextForms) {
    SensorScene s;
    for (const char* bad : {"", "50", "50:", ":6500", "0:6500", "50:-1", "x:y", "50:6500:1:2", "nan:6500"})
        EXPECT_FALSE(SensorScene::parse(bad, &s)) << bad;
    ASSERT_TRUE(SensorScene::parse("12.5:5000", &s));
    EXPECT_EQ(s.kind, SensorScene::Kind::Neutral);
    EXPECT_EQ(s.describe(), "a neutral patch of 12.5 codes/ms at 5000 K");
}

}  // namespace
// Behind a lens of 30 degrees to the corners the green of a corner patch
// is cos^4(30) = 0.5625 of the centre's (its own field angles, each
// patch's mean against the law), the centre keeps its signal, and angles
// of 0 or past 80 degrees are refused.
TEST(SensorScene, LensFallOffDarkensTheCornersByCosineToTheFourth) {
    SensorScene s;
    ASSERT_TRUE(SensorScene::parse("50:6500:30", &s));
    EXPECT_DOUBLE_EQ(s.corner_degrees, 30.0);
    SensorFrame f = blank(3, 640, 480);
    s.paint(f, 10, 1.0);
    // Mean green above black of a 32 x 32 patch at (x0, y0), and the law's.
    auto patch = [&](uint32_t x0, uint32_t y0, double* law) {
        double sum = 0, want = 0;
        int n = 0;
        for (uint32_t y = y0; y < y0 + 32; ++y)
            for (uint32_t x = x0; x < x0 + 32; ++x)
                if (((x ^ y) & 1) == 0 && (x | y)) {
                    sum += f.pixels[size_t{y} * 640 + x] - 63.5;
                    want += 500.0 * s.falloff(x, y, 640, 480);
                    ++n;
                }
        *law = want / n;
        return sum / n;
    };
    double law_centre, law_corner;
    const double centre = patch(304, 224, &law_centre), corner = patch(0, 0, &law_corner);
    EXPECT_NEAR(centre, 500.0, 500.0 * 0.01);
    EXPECT_NEAR(corner, law_corner, law_corner * 0.02);
    EXPECT_NEAR(s.falloff(0, 0, 640, 480), std::pow(std::cos(30 * M_PI / 180), 4), 0.01);
    EXPECT_NEAR(law_centre, 500.0, 1.0);
    for (const char* bad : {"50:6500:0", "50:6500:81", "50:6500:x", "50:6500:"})
        EXPECT_FALSE(SensorScene::parse(bad, &s)) << bad;
    ASSERT_TRUE(SensorScene::parse("50:6500", &s));
    EXPECT_EQ(s.falloff(0, 0, 640, 480), 1.0);
}

// The finger darkens its share of columns (1/16 of the light), top to
// bottom, and nothing else; the frame's number stays in the first pixel.
TEST(SensorScene, AFingerDarkensItsShareOfColumnsAndNothingElse) {
    struct Case {
        uint32_t width;
        unsigned percent, covered;
    };
    // Past 100 % the whole width and no more (the last row's end is the frame's).
    for (const Case k : {Case{40, 0, 0}, Case{40, 25, 10}, Case{40, 99, 39}, Case{40, 100, 40}, Case{100, 250, 100},
                         Case{100, 101, 100}}) {
        SensorFrame f;
        f.width = k.width;
        f.height = 3;
        f.pixels.assign(3 * k.width + 1, 800);  // one pixel past the frame, which stays
        f.pixels[0] = 7;
        cover_with_finger(f, k.percent);
        EXPECT_EQ(f.pixels[0], 7) << k.percent;
        EXPECT_EQ(f.pixels[3 * k.width], 800) << k.percent;
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = y == 0 ? 1 : 0; x < k.width; ++x)
                EXPECT_EQ(f.pixels[y * k.width + x], x < k.covered ? 50 : 800) << k.percent << "% at " << x << "," << y;
    }
    SensorFrame short_frame;  // fewer pixels than its size: left alone
    short_frame.width = 4;
    short_frame.height = 4;
    short_frame.pixels.assign(8, 800);
    cover_with_finger(short_frame, 50);
    EXPECT_EQ(short_frame.pixels, std::vector<uint16_t>(8, 800));
}

// The pair's scene is one picture at any frame size: the same code at the
// same share of each frame (quads alike), from 200 at the top left to
// below 950 at the bottom right.
TEST(SensorScene, ThePairSceneShowsOnePictureAtAnySize) {
    SensorFrame big, small;
    big.width = 4224, big.height = 3024;
    small.width = 2112, small.height = 1512;
    paint_pair_scene(big);
    paint_pair_scene(small);
    ASSERT_EQ(big.pixels.size(), size_t{4224} * 3024);
    EXPECT_EQ(small.pixels[0], 200);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {1056u, 378u}, {2000u, 1500u}, {2110u, 1510u}}) {
        const uint16_t code = small.pixels[size_t{y} * 2112 + x];
        EXPECT_EQ(big.pixels[size_t{2 * y} * 4224 + 2 * x], code) << x << "," << y;
        EXPECT_EQ(small.pixels[size_t{y | 1} * 2112 + (x | 1)], code) << x << "," << y;  // the quad's other codes
        EXPECT_LT(code, 950);
    }
    EXPECT_GT(small.pixels[size_t{1510} * 2112 + 2110], 900);
}

// The pair's texture at two offsets is one scene moved: pixel (x, y) of the
// moved frame is the plain frame's (x + dx, y + dy), blocks of kPairBlock
// pixels and quads alike, codes 200 to 699 that differ between blocks.
TEST(SensorScene, ThePairTextureMovedShowsTheSameBlocks) {
    SensorFrame plain, moved;
    plain.width = moved.width = 256, plain.height = moved.height = 128;
    paint_pair_texture(plain, 0, 0);
    paint_pair_texture(moved, -36, 14);
    ASSERT_EQ(moved.pixels.size(), size_t{256} * 128);
    auto at = [](const SensorFrame& f, uint32_t x, uint32_t y) { return f.pixels[size_t{y} * f.width + x]; };
    for (uint32_t y = 0; y + 14 < 128; y += 2)
        for (uint32_t x = 36; x < 256; x += 2) {
            ASSERT_EQ(at(moved, x, y), at(plain, x - 36, y + 14)) << x << "," << y;
            ASSERT_EQ(at(moved, x | 1, y | 1), at(moved, x, y)) << "the quad at " << x << "," << y;
        }
    bool differ = false;
    for (uint32_t x = 0; x < 256; ++x) {
        EXPECT_GE(at(plain, x, 0), 200);
        EXPECT_LT(at(plain, x, 0), 700);
        EXPECT_EQ(at(plain, x, 0), at(plain, x / kPairBlock * kPairBlock, kPairBlock - 1)) << "one block at " << x;
        differ = differ || at(plain, x, 0) != at(plain, 0, 0);
    }
    EXPECT_TRUE(differ) << "the blocks differ";
    // A frame moved left of the scene's origin reads the blocks there.
    EXPECT_EQ(at(moved, 0, 0), at(moved, 3, 1));
}

}  // namespace sim

// A colour temperature outside the rendered range is refused; at both ends
// every colour comes out a number, red and blue above black.
TEST(SensorSceneTest, RefusesColourTemperaturesItCannotRender) {
    sim::SensorScene s;
    for (const char* text : {"10:1", "10:37", "10:999", "10:40001"})
        EXPECT_FALSE(sim::SensorScene::parse(text, &s)) << text;
    for (const char* text : {"10:1000", "10:40000"}) {
        ASSERT_TRUE(sim::SensorScene::parse(text, &s)) << text;
        const std::array<double, 3> signal = s.neutral_signal(10, 1.0);
        for (double c : signal) EXPECT_TRUE(std::isfinite(c) && c > 0) << text;
    }
}

namespace sim {
namespace {

// A face patch multiplies its box's light (here a third) and nothing
// outside it; bad boxes and factors are refused.
TEST(SensorScene, FacePatchScalesItsBoxAlone) {
    SensorScene s;
    ASSERT_TRUE(SensorScene::parse("50:6500:p0.25,0.25,0.5,0.5,0.3333", &s));
    EXPECT_TRUE(s.patch);
    SensorFrame f = blank(3, 640, 480);
    s.paint(f, 10, 1.0);
    auto green = [&](uint32_t x0, uint32_t y0) {
        double sum = 0;
        int n = 0;
        for (uint32_t y = y0; y < y0 + 32; ++y)
            for (uint32_t x = x0; x < x0 + 32; ++x)
                if (((x ^ y) & 1) == 0 && (x | y)) {
                    sum += f.pixels[size_t{y} * 640 + x] - 63.5;
                    ++n;
                }
        return sum / n;
    };
    EXPECT_NEAR(green(304, 224), 500.0 / 3, 500.0 / 3 * 0.02);
    EXPECT_NEAR(green(16, 16), 500.0, 5.0);
    EXPECT_NEAR(green(600, 440), 500.0, 5.0);
    ASSERT_TRUE(SensorScene::parse("50:6500:30:p0.1,0.1,0.2,0.2,2", &s));
    EXPECT_DOUBLE_EQ(s.corner_degrees, 30.0);
    EXPECT_DOUBLE_EQ(s.patch_gain, 2.0);
    for (const char* bad : {"50:6500:p0.5,0.5,0.6,0.1,1", "50:6500:p0.1,0.1,0,0.1,1", "50:6500:p0.1,0.1,0.1,0.1,0",
                            "50:6500:p0.1,0.1,0.1,0.1,17", "50:6500:p0.1,0.1,0.1", "50:6500:p0.1,0.1,0.1,0.1,1x"})
        EXPECT_FALSE(SensorScene::parse(bad, &s)) << bad;
}

}  // namespace
// A flicker source: whole half periods of its mains cancel it in every
// row; anything else leaves bands that a later frame moves.
TEST(SensorScene, FlickerCancelsOverWholeHalfPeriodsAndBandsOtherwise) {
    SensorScene s;
    ASSERT_TRUE(SensorScene::parse("50:6500:m50,0.4", &s));
    EXPECT_EQ(s.flicker_hz, 50);
    EXPECT_EQ(s.flicker_depth, 0.4);
    EXPECT_NE(s.describe().find("under 50 Hz flicker of depth 0.4"), std::string::npos);
    EXPECT_EQ(s.describe().find(" Hz from "), std::string::npos);  // mains that never change
    constexpr double kLineUs = 20;
    double lo = 2, hi = 0, lo2 = 2, hi2 = 0;
    for (uint32_t y = 0; y < 1500; ++y) {
        EXPECT_NEAR(s.flicker_at(y, 10, 1234, kLineUs), 1.0, 1e-9) << y;  // one half period
        EXPECT_NEAR(s.flicker_at(y, 30, 1234, kLineUs), 1.0, 1e-9) << y;
        const double a = s.flicker_at(y, 25, 1234, kLineUs), b = s.flicker_at(y, 25, 1234 + 33333, kLineUs);
        lo = std::min(lo, a), hi = std::max(hi, a);
        lo2 = std::min(lo2, b), hi2 = std::max(hi2, b);
        if (y == 100) {
            EXPECT_GT(std::fabs(a - b), 0.01);  // the bands move
        }
    }
    // Half a half period left over: bands of +-0.4 / (2.5 pi).
    EXPECT_NEAR(hi - lo, 2 * 0.4 / (2.5 * M_PI), 1e-3);
    EXPECT_NEAR(hi2 - lo2, hi - lo, 1e-3);
    // A frame of 10 ms under 60 Hz mains bands.
    ASSERT_TRUE(SensorScene::parse("50:6500:p0.1,0.1,0.2,0.2,2:m60,1", &s));
    EXPECT_TRUE(s.patch);
    EXPECT_NE(s.flicker_at(0, 10, 0, kLineUs), s.flicker_at(200, 10, 0, kLineUs));
    EXPECT_EQ(SensorScene().flicker_at(5, 10, 0, kLineUs), 1.0);
    for (const char* bad :
         {"50:6500:m55,0.3", "50:6500:m50,0", "50:6500:m50,1.5", "50:6500:m50", "50:6500:m50,0.3x",
          "50:6500:m50,1,50@1000", "50:6500:m50,1,55@1000", "50:6500:m50,1,60@0", "50:6500:m50,1,60@-5",
          "50:6500:m50,1,60@1e12", "50:6500:m50,1,60@nan", "50:6500:m50,1,60", "50:6500:m50,1,60@1000x"})
        EXPECT_FALSE(SensorScene::parse(bad, &s)) << bad;
    // The mains change at a virtual time: a row's window that ends before
    // it cancels over whole 10 ms, one that ends after it over 1/120 s.
    ASSERT_TRUE(SensorScene::parse("50:6500:m50,1,60@2000000", &s));
    EXPECT_NE(s.describe().find("under 50 Hz flicker of depth 1, 60 Hz from 2000000 us on"), std::string::npos);
    const double before = 2000000 - 600 * kLineUs;
    double spread[2][2] = {{0, 0}, {0, 0}};  // [before, after][10 ms, 1/120 s]
    for (uint32_t y = 0; y < 1080; ++y) {
        const bool after = before + (y + 1.0) * kLineUs >= 2000000;
        const double a = s.flicker_at(y, 10, before, kLineUs), b = s.flicker_at(y, 25.0 / 3, before, kLineUs);
        EXPECT_NEAR(after ? b : a, 1.0, 1e-9) << y;
        spread[after][0] = std::max(spread[after][0], std::fabs(a - 1));
        spread[after][1] = std::max(spread[after][1], std::fabs(b - 1));
    }
    EXPECT_GT(spread[0][1], 0.1);
    EXPECT_GT(spread[1][0], 0.1);
    // Painted: a whole-half-period frame is flat down its rows, another is
    // not.
    SensorScene flat;
    ASSERT_TRUE(SensorScene::parse("50:6500:m50,0.5", &flat));
    auto row_mean = [&](double ms, uint32_t y) {
        SensorFrame f;
        f.width = 64;
        f.height = 600;
        f.pixels.assign(size_t{f.width} * f.height, 0);
        flat.paint(f, ms, 0.5, -1, 0, kLineUs);
        double sum = 0;
        for (uint32_t x = 0; x < f.width; ++x) sum += f.pixels[size_t{y} * f.width + x];
        return sum / f.width;
    };
    EXPECT_NEAR(row_mean(10, 100), row_mean(10, 350), 3);
    EXPECT_GT(std::fabs(row_mean(15, 100) - row_mean(15, 350)), 20);
}

}  // namespace sim
