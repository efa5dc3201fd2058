// The display scan-out model: frames paced by the programmed timings and
// pixel clock, the frame interrupt, and pictures composed from the layer
// and blender registers and the surfaces in DRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/devices/glazon_display_regs.h"
#include "sim/devices/glazon_pmgr.h"

namespace {

using sim::GlazonDisplayRegisters;

constexpr uint64_t kBase = 0x230000000ull;
constexpr uint64_t kSurface = 0x100000;

class Scanout : public ::testing::Test {
protected:
    Scanout() : regs_(clock_, dram_, kBase, nullptr, [this](bool level) { line_ = level; }) {}
    void reg(uint64_t offset, uint32_t value) { regs_.write(offset, 4, value); }
    uint32_t reg(uint64_t offset) { return uint32_t(regs_.read(offset, 4)); }
    // The K45 panel's timings at 266.63 MHz.
    void timings(uint32_t w = 2560, uint32_t h = 1600) {
        reg(0x4802C, w | h << 16);
        reg(0x48038, 42u | 42u << 16);
        reg(0x48030, 8u | 32u << 16);
        reg(0x48034, (2642 - w - 50) | (1682 - h - 74) << 16);
    }
    // A BGRA surface of w x h whose pixel (x, y) is (x, y, x + y).
    void surface(uint32_t w, uint32_t h) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = dram_.host(kSurface + (uint64_t(y) * w + x) * 4, 4);
                p[0] = uint8_t(x + y), p[1] = uint8_t(y), p[2] = uint8_t(x), p[3] = 0xFF;
            }
    }
    void layer(uint32_t w, uint32_t h, uint32_t dx, uint32_t dy, uint32_t dw, uint32_t dh, uint32_t flips = 0) {
        reg(0x50004, 0x80040000);
        reg(0x50030, 1u << 14 | flips);
        reg(0x50054, uint32_t(kSurface));
        reg(0x500A8, w * 4);
        reg(0x500B4, 0);
        reg(0x500C0, h | w << 16);
        reg(0x500CC, dy | dx << 16);
        reg(0x500D0, dh | dw << 16);
        reg(0x50150, uint32_t((uint64_t(w) << 20) / dw));
        reg(0x50170, uint32_t((uint64_t(h) << 20) / dh));
        reg(0x60014, 0x3FFFFC10);
    }
    void run_to(uint64_t when) {
        while (clock_.next_event_time() <= when) {
            clock_.advance_to(clock_.next_event_time());
            clock_.fire_due();
        }
    }
    sim::Clock clock_{24000000};
    sim::Dram dram_{16 << 20};
    bool line_ = false;
    GlazonDisplayRegisters regs_;
};

TEST_F(Scanout, FramesLastTheirTimingsAndRaiseTheFrameInterrupt) {
    timings();
    reg(0x45864, 1u << 20);
    EXPECT_EQ(reg(0x48024) >> 30 & 1, 0u);
    reg(0x48024, 0x80000000);
    EXPECT_EQ(reg(0x48024) >> 30 & 1, 1u);
    run_to(clock_.us_to_ticks(51000));
    const auto& ends = regs_.scanout().frame_ends();
    ASSERT_EQ(ends.size(), 3u);
    // 2642 x 1682 at 266.63 MHz: 16.667 ms.
    EXPECT_NEAR(double(ends[1] - ends[0]) / 24000.0, 16.667, 0.001);
    EXPECT_EQ(reg(0x45860) & (1u << 10 | 1u << 20), 1u << 10 | 1u << 20);
    EXPECT_TRUE(line_);
    reg(0x45860, 1u << 20 | 1u << 10);
    EXPECT_FALSE(line_);
    reg(0x48024, 0);
    run_to(clock_.us_to_ticks(200000));
    EXPECT_EQ(ends.size(), 3u);
}

// A display's video clock from its PLL and select, as the clock block's
// registers hold them: rows of the built-in PLL table and the K45 boot
// clock; a PLL or divider not set gives no clock.
TEST(ClockBlock, TheVideoClockIsThePllOverItsDividers) {
    using Setting = sim::GlazonClockBlock::PllSetting;
    struct Case {
        Setting pll;
        uint64_t hz;
    };
    const Case cases[] = {
        {{55, 263, 480, 1, 9, 1, 8}, 133315000},  // the K45 panel's, two pixels a clock
        {{74, 1, 4, 1, 2, 1, 8}, 594000000},
        {{53, 691, 1200, 1, 1, 1, 8}, 642910000},
        {{63, 1, 3, 1, 31, 4, 8}, 11875000},
        {{72, 0, 1, 1, 31, 4, 8}, 13500000},
        {{0, 0, 1, 1, 9, 1, 8}, 0},
        {{55, 263, 480, 1, 9, 0, 8}, 0},
    };
    for (const Case& c : cases) {
        sim::GlazonClockBlock block;
        block.set_video_clock(1, c.pll);
        EXPECT_EQ(block.video_clock_hz(1), c.hz) << c.pll.feedback;
        EXPECT_EQ(block.video_clock_hz(0), 0u);
    }
    // A numerator written 0 clears the denominator and leaves the stale
    // numerator bits: the feedback is then whole.
    sim::GlazonClockBlock block;
    block.set_video_clock(0, {55, 263, 480, 1, 9, 1, 8});
    block.write(0x8000 + 0x0C, 4, block.reg(0x8000 + 0x0C) & 0x3FFFF);
    EXPECT_EQ(block.video_clock_hz(0), 132000000u);
}

// Frames take their time from the clock the clock block gives at each
// frame's start: the K45 boot clock's 16.667 ms, then twice that once the
// select's divider is doubled.
TEST_F(Scanout, FramesFollowTheClockBlocksVideoClock) {
    sim::GlazonClockBlock block;
    block.set_video_clock(0, {55, 263, 480, 1, 9, 1, 8});
    regs_.scanout().set_pixel_clock_source([&block] { return block.video_clock_hz(0) * 2; });
    timings();
    reg(0x48024, 0x80000000);
    run_to(clock_.us_to_ticks(34000));
    block.write(0x4008C, 4, 4u | 1u << 29 | 1u << 31);
    run_to(clock_.us_to_ticks(120000));
    const auto& ends = regs_.scanout().frame_ends();
    ASSERT_EQ(ends.size(), 5u);
    EXPECT_NEAR(double(ends[2] - ends[1]) / 24000.0, 16.667, 0.001);  // begun before the change
    EXPECT_NEAR(double(ends[3] - ends[2]) / 24000.0, 33.333, 0.001);
}

// Each frame goes to the display's output and into the dump's record,
// dump directory or not: its count, the frame id it latched, its size and
// the CRC of its pixels; a frame with nothing changed is the same picture.
TEST_F(Scanout, EveryFrameReachesTheOutputAndTheDumpsRecord) {
    std::vector<std::pair<uint64_t, uint64_t>> out;  // (count, composition)
    regs_.scanout().set_output([&out](const sim::GlazonScanout::Picture& p, uint64_t count) {
        out.push_back({count, p.composition});
    });
    timings(64, 32);
    surface(16, 8);
    layer(16, 8, 10, 20, 16, 8);
    reg(0x4602C, 5u << 8);
    reg(0x48024, 0x80000000);
    const auto first = regs_.scanout().compose();
    // 32 active lines of 1682: a frame starts some 16.3 ms after the one
    // before ended. Past the second frame's start (33.0 ms) and end (33.3):
    run_to(clock_.us_to_ticks(34000));
    reg(0x60008, 0x00FF0000);  // a red background from the third frame
    reg(0x4602C, 6u << 8);
    run_to(clock_.us_to_ticks(51000));
    const auto third = regs_.scanout().compose();
    const auto& dumped = regs_.scanout().dumped();
    ASSERT_EQ(dumped.size(), 3u);
    const uint32_t ids[3] = {5, 5, 6};
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dumped[i].count, i + 1);
        EXPECT_EQ(dumped[i].frame_id, ids[i]);
        EXPECT_EQ(dumped[i].width, 64u);
        EXPECT_EQ(dumped[i].height, 32u);
    }
    EXPECT_EQ(dumped[0].crc, sim::GlazonScanout::digest(first.rgb));
    EXPECT_EQ(dumped[1].crc, dumped[0].crc);
    EXPECT_EQ(dumped[2].crc, sim::GlazonScanout::digest(third.rgb));
    EXPECT_NE(dumped[2].crc, dumped[0].crc);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, 1u);
    EXPECT_EQ(out[2].first, 3u);
    EXPECT_EQ(out[1].second, out[0].second) << "nothing changed: the same composition";
    EXPECT_NE(out[2].second, out[0].second);
    EXPECT_EQ(regs_.scanout().last().rgb, third.rgb);
}

// The dump's record: a line for each new picture at the first frame that
// shows it, its source as the pipe fetched it; a frame whose registers were
// written again to the same values adds none.
TEST_F(Scanout, TheDumpRecordsEachNewPictureOnce) {
    const std::string dir = ::testing::TempDir() + "/scanout_record";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    regs_.scanout().set_dump_dir(dir);
    timings(64, 32);
    surface(16, 8);
    layer(16, 8, 10, 20, 16, 8, 1u << 3);
    reg(0x48024, 0x80000000);
    run_to(clock_.us_to_ticks(34000));  // two frames
    layer(16, 8, 10, 20, 16, 8, 1u << 3);
    run_to(clock_.us_to_ticks(51000));  // the same picture again
    reg(0x60008, 0x00FFFFFF);
    reg(0x60014, 0x3FFFFC20);  // blended by its alpha, on red
    run_to(clock_.us_to_ticks(68000));
    // The white point's matrix on: its signed fields as the registers hold them.
    reg(0x100004, 3);
    reg(0x10001C, 0xF5C);
    reg(0x100020, 0xFFFF);
    reg(0x100010, 0xFFFFFF);
    reg(0x100040, 0x400000);
    run_to(clock_.us_to_ticks(85000));
    std::ifstream in(dir + "/swaps.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>(
                         {"1 0 1 src 0 0 16 8 dst 10 20 16 8 transform 4 background 000000 format BGRA alpha 0",
                          "2 0 4 src 0 0 16 8 dst 10 20 16 8 transform 4 background ff0000 format BGRA alpha 1",
                          "3 0 5 src 0 0 16 8 dst 10 20 16 8 transform 4 background ff0000 format BGRA alpha 1 "
                          "white 3932,-1,0,0,0,0,0,0,0 pre -1,0,0 post 4194304,0,0"}));
    // The source as R, G, B, A: pixel (x, y) of the surface is (x, y, x + y).
    std::ifstream png(dir + "/swap-1-layer-0.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(uint8_t(bytes[16 + 3]), 16u);  // width
    EXPECT_EQ(uint8_t(bytes[20 + 3]), 8u);   // height
    EXPECT_EQ(uint8_t(bytes[25]), 6u);       // RGBA
    EXPECT_TRUE(std::filesystem::exists(dir + "/swap-2-layer-0.png"));
}

// Registers written again with what they held show the kept picture; new
// source bytes or a new word behind the same registers compose anew.
TEST_F(Scanout, APictureIsComposedAgainOnlyWhenWhatItReadChanged) {
    std::vector<std::pair<uint64_t, uint32_t>> out;  // (composition, CRC)
    regs_.scanout().set_output([&out](const sim::GlazonScanout::Picture& p, uint64_t) {
        out.push_back({p.composition, sim::GlazonScanout::digest(p.rgb)});
    });
    timings(64, 32);
    surface(16, 8);
    layer(16, 8, 10, 20, 16, 8);
    reg(0x48024, 0x80000000);
    run_to(clock_.us_to_ticks(17000));
    layer(16, 8, 10, 20, 16, 8);  // the same words
    run_to(clock_.us_to_ticks(34000));
    dram_.host(kSurface, 4)[2] ^= 0x80;  // the first pixel's red
    layer(16, 8, 10, 20, 16, 8);
    run_to(clock_.us_to_ticks(51000));
    reg(0x60008 + 8, 0x00800000);  // the background's blue
    run_to(clock_.us_to_ticks(68000));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1], out[0]);
    EXPECT_GT(out[2].first, out[1].first);
    EXPECT_NE(out[2].second, out[1].second);
    EXPECT_EQ(regs_.scanout().last().rgb[20 * 64 + 10] >> 16, 0x80u) << "the new byte is shown";
    EXPECT_GT(out[3].first, out[2].first);
    EXPECT_NE(out[3].second, out[2].second);
}

TEST_F(Scanout, ALayerIsComposedOverTheBackgroundWithItsFlips) {
    struct Case {
        uint32_t flips;
        bool hflip, vflip;
    };
    for (Case c : {Case{0, false, false}, Case{1u << 3, false, true}, Case{1u << 4, true, false}}) {
        timings(64, 32);
        surface(16, 8);
        layer(16, 8, 10, 20, 16, 8, c.flips);
        reg(0x60008, 0x000000), reg(0x6000C, 0x808080), reg(0x60010, 0xFFFFFF);
        const auto p = regs_.scanout().compose();
        ASSERT_EQ(p.width, 64u);
        EXPECT_EQ(p.rgb[0], 0x0080FFu) << "the background";
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint32_t sx = c.hflip ? 15 - x : x, sy = c.vflip ? 7 - y : y;
                ASSERT_EQ(p.rgb[(20 + y) * 64 + 10 + x], sx << 16 | sy << 8 | (sx + sy))
                    << x << "," << y << " " << c.flips;
            }
        EXPECT_EQ(p.rgb[28 * 64 + 10], 0x0080FFu) << "below the layer";
    }
}

TEST_F(Scanout, TheLoadedCoefficientsScale) {
    timings(64, 32);
    surface(16, 8);
    layer(16, 8, 0, 0, 32, 16);
    // A coefficient RAM of one tap at the centre: every phase takes the nearest-left pixel.
    for (uint32_t d = 0; d < 2; ++d)
        for (uint32_t p = 0; p < 32; ++p) reg((d ? 0x57B80 : 0x57700) + 4 * (4 * 32 + p), 0x40004000);
    const auto p = regs_.scanout().compose();
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const uint32_t sx = x / 2, sy = y / 2;
            ASSERT_EQ(p.rgb[y * 64 + x], sx << 16 | sy << 8 | (sx + sy)) << x << "," << y;
        }
}

// The colour stages as programmed, each alone on a grey layer of code 100
// (0.392): a table's value is read between its entries, matrices act per
// channel, and dither keeps a fraction in the frame's mean.
TEST_F(Scanout, TheColourStagesApplyWhatTheyHold) {
    constexpr uint32_t kGrey = 100;
    auto grey = [&] {
        for (uint32_t i = 0; i < 16 * 8; ++i) {
            uint8_t* p = dram_.host(kSurface + uint64_t(i) * 4, 4);
            p[0] = p[1] = p[2] = uint8_t(kGrey), p[3] = 0xFF;
        }
    };
    // Bank c of a table: entry i = f(c, position of entry i), in units of `one`.
    auto table = [&](uint64_t bank, uint32_t entries, double one, double (*input)(uint32_t),
                     double (*f)(unsigned, double)) {
        const uint64_t banks[3] = {bank, bank + 4 * entries, bank + 8 * entries};
        for (unsigned c = 0; c < 3; ++c)
            for (uint32_t i = 0; i < entries; ++i) reg(banks[c] + 4 * i, uint32_t(f(c, input(i)) * one + 0.5));
    };
    auto degamma_at = [](uint32_t i) { return i / 512.0; };
    auto gamma_at = [](uint32_t i) {
        if (i <= 256) return i / 4096.0;
        const uint32_t octave = (i - 256) / 128, step = (i - 256) % 128;
        const double low = std::ldexp(1.0, int(octave) - 4);
        return low + low * step / 128;
    };
    const double v = kGrey / 255.0;
    struct Case {
        const char* what;
        uint32_t mode;
        uint32_t red, green, blue;
    };
    const Case cases[] = {
        {"off", 0, kGrey, kGrey, kGrey},
        {"degamma: red squared, green halved, blue kept", 0x2001, uint32_t(v * v * 255 + 0.5),
         uint32_t(v / 2 * 255 + 0.5), kGrey},
        {"gamma: the square root", 0x0801, uint32_t(std::sqrt(v) * 255 + 0.5), uint32_t(std::sqrt(v) * 255 + 0.5),
         uint32_t(std::sqrt(v) * 255 + 0.5)},
        {"pre-matrix: red and blue from green's half", 0x0081, uint32_t(v / 2 * 255 + 0.5), kGrey,
         uint32_t(v / 2 * 255 + 0.5)},
    };
    for (const Case& c : cases) {
        timings(64, 32);
        grey();
        layer(16, 8, 0, 0, 16, 8);
        table(0x7240C, 513, 0x3FFFFF, degamma_at, [](unsigned ch, double x) {
            return ch == 0 ? x * x : ch == 1 ? x / 2 : x;
        });
        table(0x70000, 769, 0x800000, gamma_at, [](unsigned, double x) { return std::sqrt(x); });
        // Signed 4.12: rows (0, 0.5, 0), (0, 1, 0), (0, 0.5, 0).
        const uint32_t half = 0x800, one = 0x1000;
        const uint32_t m[9] = {0, half, 0, 0, one, 0, 0, half, 0};
        for (uint32_t k = 0; k < 9; ++k) reg(0x653F0 + 4 * k, m[k]);
        reg(0x64004, c.mode);
        const auto p = regs_.scanout().compose();
        EXPECT_EQ(p.rgb[3 * 64 + 5], c.red << 16 | c.green << 8 | c.blue) << c.what;
    }
    // Dither: 0.375 x 255 = 95.625 shows as 95 and 96 in the mean's
    // proportion; rounded, 96 everywhere.
    for (bool dither : {false, true}) {
        timings(64, 32);
        layer(16, 8, 0, 0, 16, 8);
        table(0x70000, 769, 0x800000, gamma_at, [](unsigned, double) { return 0.375; });
        reg(0x64004, 0x0801);
        reg(0x80004, dither ? 1 : 0);
        const auto p = regs_.scanout().compose();
        double sum = 0;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x) sum += double(p.rgb[y * 64 + x] & 0xFF);
        EXPECT_DOUBLE_EQ(sum / 128, dither ? 95.625 : 96.0) << "dither " << dither;
    }
}

// Two layers through the blender's tables: decoded, blended by alpha and
// taken back. With a table that squares, half of white over black is
// sqrt(0.5) of white; without the tables, half.
TEST_F(Scanout, TheBlenderBlendsThroughItsTables) {
    for (bool tables : {false, true}) {
        timings(64, 32);
        for (uint32_t i = 0; i < 16 * 8; ++i) {
            uint8_t* p = dram_.host(kSurface + uint64_t(i) * 4, 4);
            p[0] = p[1] = p[2] = 0xFF, p[3] = 0x80;
        }
        layer(16, 8, 0, 0, 16, 8);
        reg(0x60014, 0x3FFFFC20);  // input 0 blends by its alpha
        const uint64_t banks[3] = {0x6001C, 0x61420, 0x62824};
        for (uint64_t b : banks)
            for (uint32_t i = 0; i < 1281; ++i) {
                const double x = std::min(i / 1024.0, 1.0);
                reg(b + 4 * i, tables ? uint32_t(x * x * 0xFFFFFF + 0.5) : 0);
            }
        reg(0x60004, tables ? 0x10 : 0);
        const auto p = regs_.scanout().compose();
        const double a = 128 / 255.0;
        const uint32_t want = uint32_t((tables ? std::sqrt(a) : a) * 255 + 0.5);
        EXPECT_NEAR(double(p.rgb[3 * 64 + 5] & 0xFF), double(want), tables ? 1.0 : 0.0) << "tables " << tables;
        EXPECT_EQ(p.rgb[3 * 64 + 40], 0u) << "the black background stays";
    }
}

// The output conversion's matrix (control bits 0 and 2): here red and blue
// exchanged, offsets in units of 1/4095 (2048 lifts green by half).
TEST_F(Scanout, TheOutputConversionAppliesItsMatrix) {
    timings(64, 32);
    surface(16, 8);
    layer(16, 8, 0, 0, 16, 8);
    const uint32_t one = 0x1000, m[9] = {0, 0, one, 0, one, 0, one, 0, 0};
    for (uint32_t k = 0; k < 9; ++k) reg(0xA8020 + 4 * k, m[k]);
    reg(0xA8048, 2048);
    reg(0xA8004, 0x5);
    const auto p = regs_.scanout().compose();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const uint32_t green = uint32_t(std::min((y / 255.0 + 2048 / 4095.0) * 255 + 0.5, 255.0));
            ASSERT_EQ(p.rgb[y * 64 + x], (x + y) << 16 | green << 8 | x) << x << "," << y;
        }
}

}  // namespace

// A frame starts, and latches, the blanking lines after the one before
// ended (K45: 82 lines of 2642 pixels, some 0.81 ms): what is written in
// the blanking is shown by the next frame, and frame ends keep their period.
TEST_F(Scanout, AFrameStartsAfterTheBlankingAndShowsWhatWasWrittenInIt) {
    timings();
    reg(0x4602C, 5u << 8);
    reg(0x48024, 0x80000000);
    run_to(clock_.us_to_ticks(17000));  // after the first frame's end, in the blanking
    reg(0x4602C, 6u << 8);
    run_to(clock_.us_to_ticks(51000));
    const auto& scanout = regs_.scanout();
    const auto& ends = scanout.frame_ends();
    const auto& starts = scanout.frame_starts();
    ASSERT_EQ(ends.size(), 3u);
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(ends[1] - ends[0], scanout.frame_ticks());
    EXPECT_EQ(ends[2] - ends[1], scanout.frame_ticks());
    const uint64_t blank = (2642ull * 82 * 24000000 + 266630000 / 2) / 266630000;
    EXPECT_EQ(scanout.blank_ticks(scanout.frame_ticks()), blank);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - ends[i - 1], blank) << i;
    ASSERT_EQ(scanout.dumped().size(), 3u);
    EXPECT_EQ(scanout.dumped()[0].frame_id, 5u);
    EXPECT_EQ(scanout.dumped()[1].frame_id, 6u) << "written in the blanking: the next frame's";
}
