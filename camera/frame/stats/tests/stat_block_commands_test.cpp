// The statistics commands that configure the block itself: the colour
// conversions, the colour histogram and histogram records set and read
// back, pixel filters and AF filters on the block's registers, the AF
// windows record, the AF tile set-up per channel, the kept switches; and
// the refusal of indices past their tables.
#include "camera/frame/stats/stat_block_commands.h"

#include <string.h>

#include <vector>

#include "camera/frame/stats/af_tiles.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace festat;

constexpr uint64_t kS0 = 0x120000;  // block 0's statistics window, bank 0

struct Payload {
    uint8_t bytes[64] = {1};
    Payload& u8(size_t at, uint8_t v) { return bytes[at] = v, *this; }
    Payload& u16(size_t at, uint16_t v) { return memcpy(bytes + at, &v, 2), *this; }
    Payload& u32(size_t at, uint32_t v) { return memcpy(bytes + at, &v, 4), *this; }
    Payload& u64(size_t at, uint64_t v) { return memcpy(bytes + at, &v, 8), *this; }
    Payload& ptr(size_t at, const void* p) { return u64(at, reinterpret_cast<uintptr_t>(p)); }
};

struct Stat {
    explicit Stat(uint64_t ch) : drv("Stats", nullptr, 0, 0) {
        memset(&header, 0, sizeof header);
        StateInit(s, &drv, &header, ch);
    }
    int run(uint32_t cmd, Payload p) { return last = p, Execute(s, cmd, sizeof last.bytes, last.bytes); }
    CFEStatsDrvRidez drv;
    _FE_3A_Stats_Ridez header;
    sStatCmdState s;
    Payload last;
};

// Each record set reads back unchanged through its get command (the
// conversions' records in place, the histogram's through the caller's
// pointer); after each conversion the filter keeps the coefficients.
TEST(StatBlockCommands, RecordsSetReadBackAndTheFilterKeepsTheCoefficients) {
    Camera c;
    for (uint32_t k = 0; k < 9; ++k) c.board.isp().poke(kS0 + 0x20058 + 4 * k, 0x100 + k);
    std::vector<int> same;
    uint32_t ccm[9] = {}, csc2[9] = {};
    c.run([&] {
        Stat t(0);
        Payload csc;
        csc.u32(2, 0x15);
        for (uint32_t k = 0; k < 9; ++k) csc.u16(6 + 2 * k, static_cast<uint16_t>(-100 - int(k)));
        for (uint32_t k = 0; k < 6; ++k) csc.u16(24 + 2 * k, static_cast<uint16_t>(k * 7));
        csc.u16(36, 0x1234).u16(38, 0x5678).u8(40, 1);
        t.run(27, csc);
        Payload back;
        t.run(28, back);
        same.push_back(memcmp(csc.bytes + 2, t.last.bytes + 2, 39) == 0);
        memcpy(ccm, t.s.ccm, sizeof ccm);
        Payload two;
        two.u16(2, 3);
        for (uint32_t k = 0; k < 15; ++k) two.u16(4 + 2 * k, static_cast<uint16_t>(0x40 + k));
        t.run(29, two);
        t.run(30, Payload());
        same.push_back(memcmp(two.bytes + 2, t.last.bytes + 2, 32) == 0);
        memcpy(csc2, t.s.csc2, sizeof csc2);
        Payload hist;
        for (uint32_t k = 0; k < 15; ++k) hist.u16(4 + 2 * k, static_cast<uint16_t>(200 + k));
        for (uint32_t k = 0; k < 16; ++k) hist.u8(34 + k, static_cast<uint8_t>(k));
        // The record's u16 at 46, u32 at 48, u16 at 52 and u32 at 56 (17 bits).
        hist.u16(4 + 46, 9).u32(4 + 48, 0x1FFFF).u16(4 + 52, 7).u32(4 + 56, 0x10000);
        t.run(31, hist);
        t.run(32, Payload());
        same.push_back(memcmp(hist.bytes + 4, t.last.bytes + 4, 60) == 0);
        Payload h0;
        h0.u32(4, 11).u32(8, 22).u32(12, 33).u16(16, 4).u16(18, 5).u16(20, 6).u32(24, 2);
        t.run(34, h0);
        uint8_t out[24];
        memset(out, 0xEE, sizeof out);
        t.run(35, Payload().ptr(8, out));
        same.push_back(memcmp(out, h0.bytes + 4, sizeof out) == 0);
        memset(out, 0xEE, sizeof out);
        t.run(37, Payload().ptr(8, out));  // no second histogram: zeros
        same.push_back(std::vector<uint8_t>(out, out + 24) == std::vector<uint8_t>(24, 0));
    });
    EXPECT_EQ(same, (std::vector<int>{1, 1, 1, 1, 1}));
    for (uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(ccm[k], 0x100 + k);
        EXPECT_EQ(csc2[k], 0x40 + k);
    }
}

// Indices past their tables and a record without a place are refused
// with a line, nothing written.
TEST(StatBlockCommands, IndicesPastTheirTablesAreRefused) {
    Camera c;
    std::vector<int> got;
    uint32_t filter3 = 9, filterOn = 9;
    c.run([&] {
        Stat t(0);
        got.push_back(t.run(7, Payload().u32(4, 16)));
        got.push_back(t.run(14, Payload().u32(4, 4)));
        got.push_back(t.run(23, Payload().u32(4, 3).u8(44, 1)));
        got.push_back(t.run(35, Payload()));
        got.push_back(t.run(40, Payload()));
        got.push_back(t.run(23, Payload().u32(4, 2).u32(8, 5).u32(12, 1).u8(44, 1)));
        filter3 = c.board.isp().reg(kS0 + 0x20288 - 4);  // index 2's register
        filterOn = c.board.isp().reg(kS0 + 0x20288);
    });
    EXPECT_EQ(got, (std::vector<int>{-1, -1, -1, -1, -1, 0}));
    EXPECT_EQ(Camera::count("ALGO ERR: FEStat ch 0: command"), 5u);
    EXPECT_EQ(filter3, 5u << 8 | 3);
    EXPECT_EQ(filterOn & 0x703, 0x103u);
}

// The AF windows record (copied by the filter): each window placed and
// enabled or off (its header size cleared), the window mode kept; the
// sum modes of the windows a mask names reach their registers; the
// switches reach every window and the header's extension masks.
TEST(StatBlockCommands, AFWindowsRecordAndSumModes) {
    Camera c;
    std::vector<uint32_t> ctl;
    std::vector<uint32_t> head;
    uint32_t mode = 0;
    int16_t coeff[16] = {};
    c.run([&] {
        Stat t(0);
        t.s.inputW = 640, t.s.inputH = 480;
        uint8_t* r = t.s.afWindowsScratch;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t w[4] = {100 + 8 * i, 60, 64, 48};
            memcpy(r + 16 * i, w, sizeof w);
        }
        r[256 + 0] = 1, r[256 + 5] = 1;
        const uint32_t m = 7;
        memcpy(r + 272, &m, 4);
        t.header.u32(stathdr::kAFWindowSize + 4 * 3, 0x123);
        t.run(9, Payload());
        mode = t.s.afWindowMode;
        t.run(65, Payload().u16(2, 0x0021).u8(4, 1).u8(5, 2));
        t.run(69, Payload().u16(2, 0x0020).u8(4, 1).u8(5, 0));
        t.run(68, Payload().u8(1, 1));
        Payload f;
        for (uint32_t k = 0; k < 16; ++k) f.u16(2 + 2 * k, static_cast<uint16_t>(k * 3 - 20));
        t.run(50, f);
        memcpy(coeff, t.s.afHorzCoeff, sizeof coeff);
        for (uint32_t n : {0u, 1u, 5u}) ctl.push_back(c.board.isp().reg(kS0 + 0x20490 + 4 * n));
        t.drv.StatsAFHdrUpdate(&t.header);
        head = {t.header.u8(stathdr::kAFWindowEnable + 0),
                t.header.u8(stathdr::kAFWindowEnable + 1),
                t.header.u8(stathdr::kAFWindowEnable + 5),
                t.header.u32(stathdr::kAFWindowSize + 4 * 3),
                t.header.u16(stathdr::kAFMaskA),
                t.header.u16(stathdr::kAFMaskB),
                t.header.u16(stathdr::kAFMaskC)};
    });
    EXPECT_EQ(mode, 7u);
    // Bayer-Y (bits 12, 13) and camera-Y (14, 15) sum modes take bit 0 of
    // their arguments; the valid-pixel count is bit 26 of every window,
    // and the header's third extension mask.
    EXPECT_EQ(ctl, (std::vector<uint32_t>{1u << 31 | 1u << 12 | 1u << 26, 1u << 26,
                                          1u << 31 | 1u << 12 | 1u << 14 | 1u << 26}));
    EXPECT_EQ(head, (std::vector<uint32_t>{1, 0, 1, 0, 0, 0, 0xFFFF}));
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(coeff[k], static_cast<int16_t>(k * 3 - 20));
}

// The AF tile set-up: on channels 0 and 1 the dense grid over the region,
// its bottom at most that of the central half (512 x 384: 8-pixel tiles, 64
// columns, rows down to 288: 36), programmed, its counts, dense-AF words
// and the three AF tile areas (40, 56, 36 bytes a tile, each on a 64-byte
// boundary behind the FPNS area) in the header; above, dense AF off.
TEST(StatBlockCommands, AFTileSetupByChannel) {
    Camera c;
    std::vector<uint32_t> low, high, regs, off;
    c.run([&] {
        for (uint64_t ch : {1u, 2u}) {
            Stat t(ch);
            t.header.u16(stathdr::kDenseAFTiles, 40);
            t.header.u32(stathdr::kFPNSOffset, 100000);
            for (uint32_t i = 0; i < 4; ++i) t.header.u32(stathdr::kDenseAFWords + 4 * i, 9);
            t.run(80, Payload().u32(4, 0).u32(8, 0).u32(12, 512).u32(16, 384));
            std::vector<uint32_t>& v = ch == 1 ? low : high;
            v.push_back(t.header.u16(stathdr::kDenseAFTiles));
            v.push_back(t.header.u16(stathdr::kDenseAFTiles + 2));
            for (uint32_t i = 0; i < 4; ++i) v.push_back(t.header.u32(stathdr::kDenseAFWords + 4 * i));
            v.push_back(t.s.region[15].width);
            // The grid's words, the DEFAULT ROI over the central half, and the
            // change the next AF collection maps.
            for (uint32_t i = 0; i < 8; ++i) v.push_back(t.header.u32(kDenseGrid + 4 * i));
            for (uint32_t i = 0; i < 4; ++i) v.push_back(t.header.u32(kRoiRegions + 4 * i));
            v.push_back(t.s.denseGridChanged);
            auto& isp = c.board.isp();
            for (uint64_t r : {0x20838u, 0x2083Cu, 0x20840u, 0x20844u, 0x20848u}) regs.push_back(isp.reg(kS0 + r));
            const uint32_t areas[3] = {stathdr::kRawAFTileOffset, stathdr::kBayerYAFTileOffset,
                                       stathdr::kCamYAFTileOffset};
            if (ch == 1)
                for (uint32_t at : areas) off.insert(off.end(), {t.header.u32(at), t.header.u32(at + 4)});
        }
    });
    EXPECT_EQ(low,
              (std::vector<uint32_t>{64, 36, 1, 0, 0, 0, 512, 0, 0, 512, 288, 8, 8, 64, 36, 128, 96, 384, 288, 1}));
    EXPECT_EQ(high, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    constexpr uint32_t kAllOutputs = 0x0073FF3F;
    EXPECT_EQ(regs, (std::vector<uint32_t>{0, 288u << 16 | 512, 8u << 16 | 8, kAllOutputs, kAllOutputs,  // channel 1
                                           0, 288u << 16 | 512, 8u << 16 | 8, 0, 0}));  // channel 2: off
    constexpr uint32_t kTiles = 64 * 36;
    EXPECT_EQ(off, (std::vector<uint32_t>{100032, kTiles * 40, 100032 + kTiles * 40, kTiles * 56, 100032 + kTiles * 96,
                                          kTiles * 36}));
}

// The switches and records later steps read.
TEST(StatBlockCommands, KeptSwitchesAndRecords) {
    Camera c;
    sStatCmdState s{};
    uint64_t source = 0;
    uint32_t clip = 0;
    c.run([&] {
        Stat t(0);
        t.run(63, Payload().u8(1, 1));
        t.run(72, Payload());
        Payload pdp;
        for (uint32_t k = 0; k < 40; ++k) pdp.u8(8 + k, static_cast<uint8_t>(k + 1));
        t.run(73, pdp);
        t.run(75, Payload().u8(1, 1));
        t.run(76, Payload().u8(1, 1).u64(8, 0x1122334455667788ull));
        t.run(77, Payload());
        memcpy(&source, t.last.bytes + 8, 8);
        t.run(64, Payload().u8(1, 1));
        clip = c.board.isp().reg(kS0 + 0x240);
        s = t.s;
    });
    EXPECT_TRUE(s.af4fdEnable && s.bracketConfigured && s.rawAvg && s.af4fdSourceOn && s.pdpInfoSet);
    EXPECT_EQ(s.pdpInfo[0], 1);
    EXPECT_EQ(s.pdpInfo[39], 40);
    EXPECT_EQ(source, 0x1122334455667788ull);
    EXPECT_EQ(clip & 0x10, 0x10u);
}

}  // namespace
}  // namespace camtest
