// The statistics commands on the block's driver: the window and region
// rules into the statistics domain, the header they keep, the sizes the
// configuration query answers, and the refusal of payloads and indices
// that do not fit.
#include "camera/frame/stats/stat_commands.h"

#include <vector>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace festat;

// A command's payload, from its apply flag.
struct Payload {
    // The apply flag is byte 0 and starts as 1, with the remaining bytes zero, so a test sets just
    // the fields it needs. Writing at offset 0 replaces the flag.
    uint8_t bytes[64] = {1};
    // The setters copy bytes because a field may sit at an unaligned offset, and return the
    // payload so calls chain. Nothing checks the offset: the field must end within the 64 bytes.
    Payload& u16(size_t at, uint16_t v) { return memcpy(bytes + at, &v, 2), *this; }
    Payload& u32(size_t at, uint32_t v) { return memcpy(bytes + at, &v, 4), *this; }
    Payload& rect(size_t at, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return u32(at, x).u32(at + 4, y).u32(at + 8, w).u32(at + 12, h);
    }
    uint32_t word(size_t at) const {
        uint32_t v;
        memcpy(&v, bytes + at, 4);
        return v;
    }
    uint64_t dword(size_t at) const {
        uint64_t v;
        memcpy(&v, bytes + at, 8);
        return v;
    }
};

// The fields end at byte 24: the index at 4, then four words from 8. A length of 23 therefore cuts
// into the height, which the refusal test uses.
Payload window(uint32_t index, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return Payload().u32(4, index).rect(8, x, y, w, h);
}
Payload pair(uint32_t a, uint32_t b) { return Payload().u32(4, a).u32(8, b); }

// The driver, a header and the command state of channel `ch`.
struct Stat {
    // The header is cleared first because `new Stat` leaves it indeterminate, and tests compare it
    // with an all-zero record. The state goes on using both addresses in later commands, so a Stat
    // must stay where it was built.
    explicit Stat(uint64_t ch) : drv("Stats", nullptr, 0, 0) {
        memset(&header, 0, sizeof header);
        StateInit(s, &drv, &header, ch);
    }
    // The command runs on the stored copy, so an answer it writes into its payload can be read
    // from `last` afterwards. `length` is what the command is told, not the buffer's real size,
    // which lets a test claim a short payload.
    int run(uint32_t cmd, Payload p, size_t length = 64) { return last = p, Execute(s, cmd, length, last.bytes); }
    CFEStatsDrvRidez drv;
    _FE_3A_Stats_Ridez header;
    sStatCmdState s;
    Payload last;
};

// Values are collected while the commands run and compared in one list at the end, so the order of
// the pushes must match the expected list.
TEST(StatCommands, WindowsMapIntoTheStatisticsDomain) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        auto* t = new Stat(0);
        t->run(39, pair(640, 480));
        t->run(11, window(2, 8, 4, 256, 128));
        t->run(13, pair(2, 1));
        got.push_back(t->header.u32(stathdr::kAWBWindowSize + 8));
        // Static storage starts zeroed, so the size found here must have come through StatsHdrGet:
        // 256 << 16 | 128 is 0x01000080, the same word the state's own header holds.
        static _FE_3A_Stats_Ridez fromBlock;
        t->drv.StatsHdrGet(&fromBlock);
        got.push_back(fromBlock.u32(stathdr::kAWBWindowSize + 8));
        // From 600, 400 there are 640 - 600 = 40 columns and 480 - 400 = 80 lines left, so 100 x
        // 100 becomes 40 x 80. Sizes are one word per window, hence + 20 for window 5.
        t->run(2, window(5, 600, 400, 100, 100));  // AE: limited to the frame
        got.push_back(t->header.u32(stathdr::kAEWindowSize + 20));
        sBTRect r{};
        t->drv.AWBAEWindowGet(5, &r);
        got.insert(got.end(), {r.x, r.y, r.width, r.height});
        // Scales are fixed point with 0x10000 as one. The windows placed earlier have been checked
        // by now, so this affects just the steps below.
        t->run(78, Payload().u32(4, 0x8000).u32(8, 0x8000));  // half size
        t->run(11, window(1, 100, 50, 200, 100));
        // The header takes the halved size before the block's rounding: 200 x 100 gives 100 x 50,
        // although the block itself holds 100 x 48.
        got.push_back(t->header.u32(stathdr::kAWBWindowSize + 4));
        t->run(12, Payload().u32(4, 1));  // read back in sensor coordinates
        // The answer starts from the block's rounded corners and undoes the half scale: 48, 24 and
        // 100 x 48 double to 96, 48 and 200 x 96, not the 100, 50 and 200 x 100 that were sent.
        got.insert(got.end(), {t->last.word(8), t->last.word(12), t->last.word(16), t->last.word(20)});
        t->run(13, pair(2, 0));  // disabling clears the size
        got.push_back(t->header.u32(stathdr::kAWBWindowSize + 8));
        got.push_back(t->drv.IsAWBAEWindowEnable(2));
        delete t;
    });
    // The block keeps corners on multiples of 4: (50, 25)-(150, 75) reads back as (48, 24)-(148, 72).
    EXPECT_EQ(got, (std::vector<uint32_t>{0x01000080, 0x01000080, 40u << 16 | 80, 600, 400, 40, 80, 100u << 16 | 50, 96,
                                          48, 200, 96, 0, 0}));
}

TEST(StatCommands, RegionsFollowTheCropAndTheMaximumInput) {
    struct Case {
        const char* what;
        // An all-zero crop and a `maxW` of 0 set no limit: the first case keeps its end at 336,
        // 248, and the last is cut in width alone.
        sBTRect crop;
        uint16_t maxW;
        sBTRect region;
        sStatRegion want;
    };
    // Regions come out as corners relative to the crop's start. In the second case the region ends
    // at 80, 40, before 108, 58, and collapses to 0..8. In the third, 120 - 100 = 20 and 220 - 100
    // = 120. In the fourth, 1120 - 100 = 1020 is cut to the crop's width of 400.
    const Case cases[] = {
        {"inside the frame", {0, 0, 0, 0}, 0, {16, 8, 320, 240}, {16, 8, 336, 248}},
        {"ends before crop + 8: from 0 to 8", {100, 50, 400, 300}, 0, {20, 10, 60, 30}, {0, 0, 8, 8}},
        {"inside the crop keeps its start", {100, 50, 400, 300}, 0, {120, 60, 100, 100}, {20, 10, 120, 110}},
        {"limited to the crop", {100, 50, 400, 300}, 0, {120, 60, 1000, 1000}, {20, 10, 400, 300}},
        {"limited to the maximum input", {0, 0, 0, 0}, 320, {0, 0, 640, 480}, {0, 0, 320, 480}},
    };
    Camera c;
    std::vector<sStatRegion> got;
    uint32_t rowHeight = 0, colWidth = 0, tileX = 0;
    c.run([&] {
        auto* t = new Stat(2);
        for (const Case& k : cases) {
            t->s.crop = k.crop;
            t->s.maxInputW = k.maxW;
            got.push_back(RegionToStat(t->s, k.region));
        }
        // The last case leaves a maximum width of 320. Without this reset it would still apply to
        // the 640 wide region set next.
        t->s.crop = {}, t->s.maxInputW = 0;
        t->run(16, window(4, 0, 0, 640, 480));  // row sums: the header's sizes
        rowHeight = t->header.u16(stathdr::kRowSumHeight), colWidth = t->header.u16(stathdr::kColSumWidth);
        // The two 64s are tile counts and the rectangle is the grid's region. The header's tile X
        // is that region's left edge, 32.
        t->run(79, Payload().u16(2, 64).u16(4, 64).rect(8, 32, 16, 512, 384));
        tileX = t->header.u16(stathdr::kTileX);
        delete t;
    });
    // This must stop the test on a mismatch, since the loop below uses the same index for both
    // lists.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const sStatRegion& g = got[i];
        const sStatRegion& w = cases[i].want;
        EXPECT_EQ((std::vector<uint32_t>{g.x0, g.y0, g.x1, g.y1}), (std::vector<uint32_t>{w.x0, w.y0, w.x1, w.y1}))
            << cases[i].what;
    }
    EXPECT_EQ(rowHeight, 480u);
    EXPECT_EQ(colWidth, 640u);
    EXPECT_EQ(tileX, 32u);
}

// Each channel is asked twice, before and after row sums are enabled, so the growth can be told
// apart from the channel's base. Channel 0's answers are 0x108000 larger than channel 2's both
// times.
TEST(StatCommands, ConfigurationAnswersTheBufferSize) {
    Camera c;
    std::vector<uint64_t> got;
    c.run([&] {
        for (uint64_t ch : {2u, 0u}) {
            auto* t = new Stat(ch);
            t->run(15, pair(3, 0));  // colour histogram off
            t->run(15, pair(5, 0));  // histogram off
            t->run(21, Payload());
            // The size is answered as a 64-bit value at offset 8 and also kept in the state, so
            // the first and third numbers of each group must agree.
            got.insert(got.end(), {t->last.dword(8), t->last.dword(16), t->s.statsSize});
            // Commands 15 and 16 use the same component number, 4 here: one switches it, the other
            // places its region. The size grows by 1,088 bytes, 512 from the wider misc area and
            // 576 for the sums.
            t->run(15, pair(4, 1));  // row sums of 480 lines add their area
            t->run(16, window(4, 0, 0, 640, 480));
            t->run(21, Payload());
            got.push_back(t->last.dword(8));
            delete t;
        }
    });
    // Row sums widen the misc area (thumbnails from 92,032 on) and add their own area of 576 bytes.
    EXPECT_EQ(got, (std::vector<uint64_t>{91520, 64, 91520, 92032 + 576, 91520 + 0x108000, 64, 91520 + 0x108000,
                                          92032 + 0x108000 + 576}));
}

TEST(StatCommands, LimitsTileIntervalsCropScaleAndKeptSettings) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        auto* t = new Stat(0);
        t->run(39, pair(640, 480));
        // With a 640 x 480 input the origin is pulled back to 636, 476, and the size shrinks to
        // the 4 x 4 that remains.
        t->run(2, window(0, 700, 500, 50, 50));  // origin past the frame: held 4 inside it
        got.push_back(t->header.u32(stathdr::kAEWindowSize));
        sBTRect r{};
        t->drv.AWBAEWindowGet(0, &r);
        got.insert(got.end(), {r.x, r.y, r.width, r.height});
        t->run(20, Payload().u16(2, 62).u16(4, 30));  // rounded up to multiples of 4
        // The state keeps the 62 and 30 that were asked for. The rounded 64 and 32 appear in the
        // block's interval register, read further down.
        got.insert(got.end(), {t->s.tileX, t->s.tileY});
        // Only the horizontal scale is halved, so the 400 x 300 crop-scale window below must give
        // 200 x 300. Equal factors would hide swapped axes.
        t->run(78, Payload().u32(4, 0x8000).u32(8, 0x10000).u16(12, 320).u16(14, 480));
        t->run(42, Payload().u16(2, 3).u16(4, 5).rect(8, 0, 0, 400, 300));
        got.insert(got.end(), {t->header.u16(stathdr::kCropScaleW), t->header.u16(stathdr::kCropScaleH),
                               t->header.u32(stathdr::kPreScaleX), t->s.cropScaleChanged, t->s.preScaleChanged[1]});
        // The 16-bit write covers two bytes, low byte first: 0x0201 puts 1 in the flag and 2 in
        // the horizontal factor.
        t->run(62, Payload().u16(0, 0x0201).u16(2, 0));  // flag byte 1, factors 2 and 0
        got.insert(got.end(), {t->s.decimationReqX, t->s.decimationReqY, t->s.decimationChanged[0]});
        // Bytes 0 to 9 hold 1 to 10. The stored configuration starts after the flag, so entry 0 is
        // 2 and entry 8 is 10.
        t->run(61, Payload().u32(0, 0x04030201).u32(4, 0x08070605).u16(8, 0x0A09));
        got.insert(got.end(), {t->s.outConfig[0], t->s.outConfig[8]});
        // Reads the register anew on each call, so the three pushes show it before the resets,
        // after the one that keeps the hardware, and after the full one.
        auto interval = [&] { return c.board.isp().reg(0x120000 + 0x20480); };
        got.push_back(interval());
        t->run(0, Payload().u16(0, 0x0101));  // keep the hardware
        got.push_back(interval());
        t->run(0, Payload().u16(0, 0x0001));  // reset: the block's defaults again
        got.push_back(interval());
        // Both forms of command 0 count as a reset, including the one that left the register
        // alone.
        got.push_back(t->s.resets);
        delete t;
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{4u << 16 | 4,
                                          636,
                                          476,
                                          4,
                                          4,
                                          62,
                                          30,
                                          200,
                                          300,
                                          0x8000,
                                          1,
                                          1,
                                          2,
                                          0,
                                          1,
                                          2,
                                          10,
                                          64u | 32u << 16,
                                          64u | 32u << 16,
                                          64u | 64u << 16,
                                          2}));
}

TEST(StatCommands, RefusesWhatDoesNotFitAndAnswersNoHandler) {
    Camera c;
    std::vector<int> answers;
    bool headerUntouched = false;
    uint32_t mode = 0, bank = 0;
    c.run([&] {
        auto* t = new Stat(1);
        // Earlier output is dropped so that the count of refusals at the end covers this test's
        // commands alone.
        fwtest::gPrinted.clear();
        // A braced list is evaluated from left to right, so mode 2 is set before the attempt with
        // 7.
        answers = {t->run(11, window(2, 0, 0, 64, 64), 23),  // one byte short
                   t->run(11, window(8, 0, 0, 64, 64)),      // window 8
                   t->run(13, pair(9, 1)),
                   t->run(16, window(16, 0, 0, 64, 64)),  // component 16
                   t->run(5, Payload()),                  // no pixel thresholds here
                   t->run(10, Payload()),
                   t->run(81, Payload()),
                   Execute(t->s, 21, 64, nullptr),
                   t->run(1, pair(2, 0)),
                   t->run(1, pair(7, 0)),  // not a mode: kept
                   t->run(57, pair(1, 0))};
        // The comparison comes after commands 1 and 57 have succeeded, so it also shows that these
        // two leave the header alone.
        static _FE_3A_Stats_Ridez zero;
        headerUntouched = memcmp(&t->header, &zero, sizeof zero) == 0;
        // The mode read back is still 2: command 1 answers 0 for the unknown mode 7 but does not
        // store it.
        t->run(49, Payload());
        mode = t->last.word(4), bank = t->s.bankOpMode;
        delete t;
    });
    EXPECT_EQ(answers, (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0}));
    EXPECT_TRUE(headerUntouched);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(bank, 1u);
    // Eight commands answer -1 but five refusals are printed. That matches the short payload, the
    // three indices out of range and the null payload, leaving commands 5, 10 and 81 without a
    // message.
    EXPECT_EQ(Camera::count("refused"), 5u);
}

// Indices and bit depths from the host index fixed tables or shift by
// their difference: each is refused whole, nothing written.
TEST(StatCommands, BlackLevelsThumbnailsAndBracketWindowsRefuseWhatTheirTablesDoNotHold) {
    struct Case {
        const char* what;
        uint32_t cmd;
        Payload p;
    };
    // Builds a black-level record that is valid for channel 1 at 10 bits, so each refused case
    // differs from an accepted one in the channel or the depth alone.
    auto blc = [](uint32_t channel, uint16_t bits) {
        return Payload()
            .u32(4, channel)
            .u16(8, 0x8000)
            .u32(12, 64)
            .u32(16, 16)
            .u32(20, 0)
            .u32(24, 0xFFFF)
            .u32(28, 1023)
            .u16(32, bits);
    };
    auto thumb = [](uint16_t index, uint8_t on) {
        Payload p = Payload().u16(4, index);
        p.bytes[6] = on;
        return p;
    };
    const Case refused[] = {
        {"AF window 16", 8, pair(16, 1)},   {"BLC channel 4", 24, blc(4, 10)},
        {"bit depth 7", 24, blc(1, 7)},     {"bit depth 17", 24, blc(1, 17)},
        {"IBLC channel 4", 25, blc(4, 10)}, {"AFIBLC channel 9", 26, blc(9, 10)},
        {"thumbnail 6", 46, thumb(6, 1)},   {"bracket window 17", 54, window(17, 0, 0, 8, 8)},
    };
    Camera c;
    std::vector<int> answers;
    bool untouched = false;
    sBlackLevel level{};
    std::vector<uint32_t> counts;
    c.run([&] {
        auto* t = new Stat(2);
        fwtest::gPrinted.clear();
        for (const Case& k : refused) answers.push_back(t->run(k.cmd, k.p));
        static _FE_3A_Stats_Ridez zero;
        // Black level 1 is checked because both bad bit depths are aimed at it. 4096 is the gain
        // it has before any command sets it.
        untouched = memcmp(&t->header, &zero, sizeof zero) == 0 && t->s.blackLevel[1].gain == 4096;
        t->run(24, blc(1, 10));
        level = t->s.blackLevel[1];
        // The count follows changes of state, not commands: turning 0 and 3 on gives 1, then 2,
        // and turning 0 off twice takes away one.
        for (auto [index, on] : {std::pair{0, 1}, {3, 1}, {0, 0}, {0, 0}}) {
            t->run(46, thumb(static_cast<uint16_t>(index), static_cast<uint8_t>(on)));
            counts.push_back(t->header.u32(stathdr::kThumbnailCount));
        }
        delete t;
    });
    EXPECT_EQ(answers, std::vector<int>(std::size(refused), -1));
    EXPECT_TRUE(untouched);
    EXPECT_EQ(Camera::count("ALGO ERR: FEStat ch 2: command"), std::size(refused));
    // 10 bits: white 1023 -> 65535, black 64 -> 4096; 2^32 / 61440.
    EXPECT_EQ(level.gain, 69905u);
    // Ten bits are widened to sixteen by a shift of 6, so 64 becomes 4096. The gain's divisor is
    // 65536 - 4096; using 65535 would give 69906 instead.
    EXPECT_EQ(level.black, 4096u);
    // The second level takes the same shift: 16 << 6 is 1024.
    EXPECT_EQ(level.second, 1024u);
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 1, 1}));
}

// Thumbnail, local-histogram and FPNS settings at half pre-scale: regions
// by the region rule, cells and blocks scaled, into the block's registers
// and the header; the FPNS record kept as it came.
TEST(StatCommands, ThumbnailLocalHistogramAndFPNSSettingsReachTheBlockScaled) {
    Camera c;
    auto& isp = c.board.isp();
    constexpr uint64_t kS = 0x120000;
    std::vector<uint32_t> header;
    uint32_t kept[2] = {};
    c.run([&] {
        auto* t = new Stat(0);
        // The scale has to be set before the geometry, because the commands below are expected to
        // store values already halved by it.
        t->run(78, pair(0x8000, 0x8000));
        // Region 9 is the thumbnail's. Its corners 16, 8 and 80, 40 halve to 8, 4 and 40, 20, the
        // two register values, and the header gets the size 32 x 16.
        t->run(16, window(9, 16, 8, 64, 32));
        t->run(47, Payload().u16(2, 16).u16(4, 8));
        t->run(48, Payload().u32(4, 3).u16(8, 32).u16(10, 16));
        t->run(15, pair(10, 1));
        t->run(56, Payload().rect(4, 0, 0, 64, 32));
        Payload fpns = Payload().u32(20, 100).u32(36, 50).u32(4, 7);
        t->run(55, fpns);
        // The kept record starts at payload offset 4, so payload word 20 lands at 16. Its 100
        // stays 100 in spite of the half scale.
        memcpy(kept, t->s.fpnsConfig, 4);
        memcpy(kept + 1, t->s.fpnsConfig + 16, 4);
        header = {t->header.u32(stathdr::kThumbnailSize),   t->header.u16(stathdr::kThumbnailX),
                  t->header.u16(stathdr::kThumbnailDownX),  t->header.u16(stathdr::kThumbnailDownY),
                  t->header.u16(stathdr::kLocalHistBlockW), t->header.u16(stathdr::kLocalHistBlockH),
                  t->header.u16(stathdr::kLocalHistEnable), t->header.u32(stathdr::kFPNSSize)};
        delete t;
    });
    EXPECT_EQ(isp.reg(kS + 0x20940), 4u << 16 | 8);
    EXPECT_EQ(isp.reg(kS + 0x20944), 20u << 16 | 40);
    EXPECT_EQ(isp.reg(kS + 0x2094C), 0x40008u);  // cells of 8 x 4
    // 0x301 is 3 << 8 | 1, with the 3 that command 48 sent in the upper byte.
    EXPECT_EQ(isp.reg(kS + 0x20954), 0x301u);
    EXPECT_EQ(isp.reg(kS + 0x20960), 8u << 16 | 16);
    EXPECT_EQ(header, (std::vector<uint32_t>{32u << 16 | 16, 8, 8, 4, 16, 8, 1, 32u << 16 | 16}));
    EXPECT_EQ(kept[0], 7u);
    EXPECT_EQ(kept[1], 100u);
}

// A zoom step in one command over a 640 x 480 input: the crop-scale
// window, the tile interval and region, the histograms' regions, and the
// thumbnail's cells (even, at least 16 x 2 pixels) kept inside the input
// by moving the start back; channel 2 has no dense AF tiles.
TEST(StatCommands, ZoomUpdatePlacesTheWholeGeometry) {
    struct Case {
        const char* what;
        // `x` and `w` are the thumbnail's requested span and `dx` the pixels asked for per cell;
        // the fields below are what must come out.
        uint16_t x, w, dx;
        uint32_t x0, x1, cell, size;
    };
    // The cell count is the requested width over `dx`; the cell size is the width left inside the
    // input over that count. Third case: 320 / 20 = 16 cells, 640 - 400 = 240 pixels, 15 each,
    // raised to 16. They need 256 pixels, and 400 + 256 passes 640, so the start moves to 384.
    const Case cases[] = {
        {"16 cells of 40 pixels", 0, 640, 40, 0, 640, 40, 640},
        // The end is cut at the input; the header keeps the cells asked for.
        {"640 cells of at least 16 pixels", 0, 640, 1, 0, 640, 16, 10240},
        {"16 cells of 15 pixels, even and at least 16: moved back", 400, 320, 20, 384, 640, 16, 256},
        {"no down-sampling: no cells", 8, 64, 0, 8, 8, 16, 0},
    };
    std::vector<int> answers;
    for (const Case& k : cases) {
        // A new rig for each case keeps register values of one case from satisfying the checks of
        // the next.
        Camera c;
        auto& isp = c.board.isp();
        constexpr uint64_t kS = 0x120000;
        std::vector<uint32_t> header;
        c.run([&] {
            auto* t = new Stat(2);
            t->run(39, pair(640, 480));
            Payload z;
            z.u16(2, 3).u16(4, 4).u16(6, 32).u16(8, 16);
            const uint16_t rects[5][4] = {
                {0, 0, 640, 480}, {64, 48, 512, 384}, {0, 0, 640, 480}, {16, 8, 320, 240}, {k.x, 0, k.w, 480}};
            // Each rectangle takes four 16-bit fields. The last one ends at byte 50, where the
            // cell sizes follow, and those end at 54, the length passed to the command.
            for (uint32_t i = 0; i < 5; ++i)
                for (uint32_t j = 0; j < 4; ++j) z.u16(10 + 8 * i + 2 * j, rects[i][j]);
            z.u16(50, k.dx).u16(52, 30);
            // A nonzero value is planted so that the 0 expected below proves the command cleared
            // it.
            t->header.u16(stathdr::kDenseAFTiles, 8);
            answers.push_back(t->run(74, z, 54));
            header = {t->header.u32(stathdr::kThumbnailSize),
                      t->header.u16(stathdr::kThumbnailX),
                      t->header.u16(stathdr::kThumbnailDownX),
                      t->header.u16(stathdr::kThumbnailDownY),
                      t->header.u16(stathdr::kCropScaleW),
                      t->header.u16(stathdr::kDenseAFTiles),
                      t->s.decimationChanged[0] && t->s.decimationChanged[1]};
            delete t;
        });
        EXPECT_EQ(isp.reg(kS + 0x20940), k.x0) << k.what;
        EXPECT_EQ(isp.reg(kS + 0x20944), 480u << 16 | k.x1) << k.what;
        // The size is count times cell, not the clipped span: 640 cells of 16 give 10,240 although
        // the registers end at 640. The final 1 needs both decimation flags set.
        EXPECT_EQ(header, (std::vector<uint32_t>{k.size << 16 | 480, k.x0, k.cell, 30, 640, 0, 1})) << k.what;
        EXPECT_EQ(isp.reg(kS + 0x20480), 16u << 16 | 32) << k.what;  // tiles: vertical high, horizontal low
        EXPECT_EQ(isp.reg(kS + 0x20478), 48u << 16 | 64) << k.what;
        EXPECT_EQ(isp.reg(kS + 0x207C0), 8u << 16 | 16) << k.what;
        // Start and end come from the fourth rectangle: 16 + 320 = 336 and 8 + 240 = 248.
        EXPECT_EQ(isp.reg(kS + 0x20818), 248u << 16 | 336) << k.what;
    }
    EXPECT_EQ(answers, std::vector<int>(std::size(cases), 0));
}

}  // namespace
}  // namespace camtest
