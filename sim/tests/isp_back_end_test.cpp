// The back end's run of a raw source: the bank the go names, the dones it
// reports after 200 us, and the channels it refuses (each run still ends,
// with a note, and writes nothing). The picture itself is checked against
// numpy and OpenCV (isp_back_end_truth.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/fe_stats_block.h"
#include "sim/devices/isp_back_end.h"
#include "sim/devices/isp_table_ports.h"
#include "sim/devices/neural/register_file.h"

namespace sim {
namespace {

constexpr uint64_t kRaw = 0x10000, kLuma = 0x40000, kChroma = 0x60000;
// Raw scaler 0's black level as Rig::program sets it, in a request line.
constexpr const char* kPedestalStage =
    " R gain 3805 shift 0 offsets -4096 0 clips -8448 57087, B gain 3805 shift 0 offsets -4096 0 clips -8448 57087,"
    " Gr gain 3805 shift 0 offsets -4096 0 clips -8448 57087, Gb gain 3805 shift 0 offsets -4096 0 clips -8448 57087";

struct Rig {
    Clock clock{24000000};
    Dram dram{1u << 20};
    RegisterFile space;
    FeConfigBlock config{space, [](unsigned, bool) {}};
    IspBackEnd be{clock, dram, space, config};

    void put(unsigned bank, uint64_t block, unsigned word, uint32_t v) {
        space.poke(bank * IspBackEnd::kBankStride + block + 4 * word, v);
    }
    // An 8 x 4 RAW16 frame of source s into 8 x 4 NV12, in `bank`.
    void program(unsigned s, unsigned bank, uint64_t raw = kRaw) {
        const uint64_t b = IspBackEnd::raw_read_block(s);
        put(bank, b, 0, 1);
        put(bank, b, 3, 2 | 4 << 8);
        put(bank, b, 4, uint32_t(raw));
        put(bank, b, 5, 64);
        put(bank, b, 7, 8 | 4 << 16);
        for (auto [block, at] : {std::pair<uint64_t, uint64_t>{0x330000, kLuma}, {0x330060, kChroma}}) {
            put(bank, block, 0, 1);
            put(bank, block, 4, 2 | 20 << 8);
            put(bank, block, 5, uint32_t(at));
            put(bank, block, 6, 64);
            put(bank, block, 8, 8 | 4 << 16);
        }
        put(bank, IspBackEnd::kRawFirstPixel, 0, IspBackEnd::kFirstGr);  // the GRBG frames below
        pedestal_off(bank);
    }
    // Raw scaler 0's black level as the firmware sets it for the sensors'
    // pedestal (64 at ten bits, 4096 at 16): 233828352 / (65535 - 4096).
    void pedestal_off(unsigned bank) {
        put(bank, IspBackEnd::kBlcBlock, 0, 0);
        for (unsigned c = 0; c < 4; ++c) {
            put(bank, IspBackEnd::kBlcBlock, 5 + c, kPedestalGain);
            put(bank, IspBackEnd::kBlcBlock, 9 + c, (0u - kPedestal16) & 0x1FFFF);
            put(bank, IspBackEnd::kBlcBlock, 13 + c, 0);
            put(bank, IspBackEnd::kBlcBlock, 17 + c, 0x1DF00);
            put(bank, IspBackEnd::kBlcBlock, 21 + c, IspBackEnd::kWhite);
        }
    }
    static constexpr uint32_t kPedestal16 = 4096, kPedestalGain = 3805;
    // Routed to both scalers (572, 573) unless a test says otherwise.
    void go(unsigned s, uint32_t word, uint32_t routes = 3u << 12) {
        space.poke(0x14C + 4 * s, routes);
        space.poke(0x308 + 4 * s, word);
        EXPECT_TRUE(be.go(s, word));
    }
    void wait(uint64_t us) {
        clock.advance_to(clock.now() + clock.us_to_ticks(us));
        clock.fire_due();
    }
};

TEST(IspBackEndModel, ARawSourceRunsFromItsBankAndReportsTriggerDone) {
    Rig r;
    EXPECT_FALSE(r.be.go(4, 1));  // a sensor interface's source, not a raw one
    EXPECT_FALSE(r.be.go(24, 1));
    r.program(7, 1);
    r.program(7, 0);
    r.go(7, 3);
    r.go(7, 1);  // bank 0's, while bank 1's runs: it waits
    r.wait(IspBackEnd::kRunUs - 1);
    EXPECT_EQ(r.be.runs(), 0u);
    EXPECT_EQ(r.space.reg(0x308 + 4 * 7) & 1, 1u);  // busy
    r.wait(1);
    EXPECT_EQ(r.be.runs(), 1u);
    EXPECT_TRUE(r.be.last().wrote) << r.be.last().note;
    EXPECT_EQ(r.be.last().bank, 1u);
    EXPECT_EQ(r.space.reg(0x070), 1u << 2);
    EXPECT_EQ(r.space.reg(0x09C), 1u << 7);
    EXPECT_EQ(r.space.reg(0x308 + 4 * 7), 1u);  // the waiting go, busy now
    r.wait(IspBackEnd::kRunUs);
    EXPECT_EQ(r.be.runs(), 2u);
    EXPECT_EQ(r.be.last().bank, 0u);
    EXPECT_EQ(r.space.reg(0x308 + 4 * 7) & 1, 0u);
    r.wait(IspBackEnd::kRunUs);
    EXPECT_EQ(r.be.runs(), 2u);
}

// A bank keeps the DMAs an earlier request enabled: only the go's route to
// a scaler, as it stood at the go, lets that scaler's DMAs write.
TEST(IspBackEndModel, OnlyAGoRoutedToTheScalerWritesItsPicture) {
    Rig r;
    r.program(7, 0);
    r.go(7, 1, 0);
    r.wait(IspBackEnd::kRunUs);
    EXPECT_FALSE(r.be.last().wrote);
    EXPECT_EQ(r.be.last().note, "not routed to the scaler");
    r.go(7, 1, 1u << 13);  // the auxiliary scaler's alone
    r.wait(IspBackEnd::kRunUs);
    EXPECT_FALSE(r.be.last().wrote);
    r.go(7, 1);
    r.space.poke(0x14C + 4 * 7, 0);  // the next go's routes, while this one runs
    r.wait(IspBackEnd::kRunUs);
    EXPECT_TRUE(r.be.last().wrote) << r.be.last().note;
}

TEST(IspBackEndModel, ChannelsItCannotServeEndTheRunWithANoteAndNoWrite) {
    struct Case {
        const char* what;
        uint64_t block;
        unsigned word;
        uint32_t value;
        const char* note;
    };
    const uint64_t raw = IspBackEnd::raw_read_block(5);
    const Case cases[] = {
        {"raw read off", raw, 0, 0, "raw read disabled"},
        {"raw depth code 5", raw, 3, 2 | 5 << 8, "raw format 5 not modelled"},
        {"odd raw width", raw, 7, 7 | 4 << 16, "raw size not even"},
        {"raw stride short", raw, 5, 0x40 | 0, "raw stride 64 below a line of 80 bytes (format 4)"},
        {"raw past DRAM", raw, 4, 0xFFFFFFC0u, "raw buffer outside DRAM"},
        {"luma off", 0x330000, 0, 0, "no picture output"},
        {"format 22", 0x330000, 4, 2 | 22 << 8, "output format 22 not modelled"},
        {"4:2:2 luma, 4:2:0 chroma", 0x330000, 4, 2 | 18 << 8, "output format 18 not modelled"},
        {"output larger, unscaled", 0x330000, 8, 48 | 4 << 16, "scaler window outside the input or below the output"},
        {"luma past DRAM", 0x330000, 5, 0xFFFFFFC0u, "output buffer outside DRAM"},
        {"scaler crop past the input", 0x230500, 0, 40u << 16, "scaler window outside the input or below the output"},
        {"scaler window past the input", 0x230508, 0, 1u << 16, "scaler window outside the input or below the output"},
        {"scaler step below 1.0", 0x230504, 0, 0x8000, "scaler window outside the input or below the output"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.program(5, 0);
        r.put(0, raw, 7, 40 | 4 << 16);  // 40 pixels of 16 bits need 80 bytes a line
        r.put(0, raw, 5, 128);
        r.put(0, 0x330000, 8, 8 | 4 << 16);
        r.put(0, 0x330060, 8, 8 | 4 << 16);
        r.put(0, c.block, c.word, c.value);
        r.dram.master_view(kLuma, 1)[0] = 0xA5;
        r.go(5, 1);
        r.wait(IspBackEnd::kRunUs);
        EXPECT_EQ(r.be.runs(), 1u) << c.what;
        EXPECT_FALSE(r.be.last().wrote) << c.what;
        EXPECT_EQ(r.be.last().note, c.note) << c.what;
        EXPECT_EQ(r.dram.master_view(kLuma, 1)[0], 0xA5) << c.what;
        EXPECT_EQ(r.space.reg(0x070), 1u) << c.what;  // done all the same
    }
}

TEST(IspBackEndModel, EachRunShowsTheWhiteBalanceAndScalersOfItsBank) {
    Rig r;
    r.program(9, 1);
    std::string line;
    r.be.set_observer([&](const IspBackEnd::Run& run) { line = IspBackEnd::request_line(r.space, r.be.runs(), run); });
    // R (channel 1): gain 0x1234 with shift 2, offsets -1 and 2, clips
    // -8448 and 57087; the same words in bank 0 must not show.
    const uint64_t wbg = 0x1C0608;
    r.put(1, wbg, 0, 1);  // bypassed
    r.put(1, wbg, 6, 0x1234 | 2u << 20);
    r.put(1, wbg, 10, 0x1FFFF);
    r.put(1, wbg, 14, 2);
    r.put(1, wbg, 18, 0x1DF00);
    r.put(1, wbg, 22, 57087);
    r.put(0, wbg, 6, 99);
    r.put(1, 0x260000, 0, 0x7E1);                              // scaler 1 off
    r.put(1, 0x1A0A5C, 0, 21 | 0xE00 | (16u | 0xE000) << 16);  // CAR's grid: bits past each count are not it
    r.put(1, 0x1C02BC, 0, 1);                                  // HRD bypassed in bank 1 only
    r.put(0, 0x1C003C, 0, 1);
    r.put(1, 0x230034, 0, 0x7E0);
    r.put(1, 0x230038, 0, 1920 | 1080u << 16);
    r.put(1, 0x23003C, 0, 0xE000 | 640 | (480u | 0xE000) << 16);  // bits above 12 are not the size
    r.put(1, 0x230500, 0, 12u << 16 | 0xFFFF);
    r.put(1, 0x230508, 0, 0xC0000000u | 8u << 16);
    r.put(1, 0x230504, 0, 0xFF030000);
    r.put(1, 0x23050C, 0, 0x18000);
    r.put(1, 0x310B10, 0, 1);  // unit 1's DMA 55 on
    r.put(0, 0x300224, 0, 1);  // unit 0's image output only in bank 0
    // Fusion: gains 4096 and 5000 (bits past 16 not theirs), gamma, weights
    // and the inverse scales in 13-bit log-float: 2^-1 x 1.5, 2^2 x 1.25, 0.
    r.put(1, 0x1F07FC, 0, 4096);
    r.put(1, 0x1F0800, 0, 0x30000 | 5000);
    r.put(1, 0x1F0804, 0, 4800);
    r.put(1, 0x1F0808, 0, 4096);
    r.put(1, 0x1F080C, 0, 3482);
    r.put(1, 0x1F0774, 0, 0x3F << 7 | 64);
    r.put(1, 0x1F0778, 0, 2 << 7 | 32);
    r.put(1, 0x1F077C, 0, 0x1000);
    r.go(9, 3);
    r.wait(IspBackEnd::kRunUs);
    EXPECT_EQ(
        line,
        "engine: go 1: source 9 bank 1 WBG off R gain 4660 shift 2 offsets -1 2 clips -8448 57087, B gain 0 "
        "shift 0 offsets 0 0 clips 0 0, Gr gain 0 shift 0 offsets 0 0 clips 0 0, Gb gain 0 shift 0 offsets 0 0 "
        "clips 0 0; BES 1 off src 0x0 out 0x0 crop 0,0 step 0 0; BES 0 on src 1920x1080 out 640x480 crop 12,8 "
        "step 196608 98304; out format 20; stats 0 off 1 on; BLC on" +
            std::string(kPedestalStage) +
            "; RSCL0 SLIN on FPNR on CAR on grid 21x16 DPC off; RNF on; HRD off; HR on; DMS on; FSCL pass; GOC1 "
            "on gains 0 0 0; YSH on; HPP off; PDP off; FPX off FPC off"
            "; RVF on; HUE off; FUSE on gains 4096 5000 gamma 4800 weights 4096 3482 inverse scales 0.750 "
            "5.000 0.000 1.000 1.000; LSC off; CCM off; CSC m 0 0 0 0 0 0 0 0 0 in 0 0 0 out 0 0 0 clips 0 0 0 0 0 "
            "0");
    // The colour matrix of the bank, once its bypass (1 after reset) clears.
    const uint64_t ccm = IspBackEnd::kCcmBlock;
    r.put(1, ccm, 0, 0);
    for (unsigned i = 0; i < 9; ++i) r.put(1, ccm, 6 + i, i == 0 ? 0xF000 : i % 4 == 0 ? 4096 : 0);
    r.put(1, ccm, 3, 0x1FFFF);   // input offset -1
    r.put(1, ccm, 15 + 2, 100);  // output offset of B
    r.put(1, ccm, 18, 0x1DF00);  // minimum of R
    r.put(1, ccm, 21 + 1, 60000);
    r.go(9, 3);
    r.wait(IspBackEnd::kRunUs);
    EXPECT_NE(line.find("; CCM m -4096 0 0 0 4096 0 0 0 4096 in -1 0 0 out 0 0 100 clips -8448 0 0 60000 0 0"),
              std::string::npos)
        << line;
    // The vertical filter in its tuned mode, the hue map and the output
    // conversion, each from its registers in the run's bank.
    r.put(1, 0x1C028C, 0, 0x221);
    r.put(1, 0x30000, 0, 1008u | 756u << 16);
    r.put(1, 0x30000, 13, 1);        // control: on
    r.put(1, 0x30000, 16, 0xFFF4);   // offset -12
    r.put(1, 0x30000, 17, 16400);    // gain
    r.put(1, 0x24061C, 0, 0xFFFF);   // first coefficient -1
    r.put(1, 0x240640, 1, 0x1FF80);  // output offset of Cb -128
    r.put(1, 0x240658, 2, 0x1FFFF);  // a maximum takes 16 bits
    r.go(9, 3);
    r.wait(IspBackEnd::kRunUs);
    for (const char* part : {"; RVF off tuned; HUE on src 1008x756 gain 16400 offset -12",
                             "; CSC m -1 0 0 0 0 0 0 0 0 in 0 0 0 out 0 -128 0 clips 0 0 0 0 0 65535"})
        EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
    r.put(1, 0x240604, 0, 1);
    r.go(9, 3);
    r.wait(IspBackEnd::kRunUs);
    EXPECT_NE(line.find("; CSC off"), std::string::npos) << line;
}

// The colour matrix on the demosaiced channels: each output a 4.12 row
// over the input plus its input offsets, rounded half up, plus its output
// offset, clipped to its minimum and maximum and then to 16 bits.
TEST(IspBackEndModel, TheColourMatrixMixesTheDemosaicedChannels) {
    struct Case {
        const char* what;
        IspBackEnd::Ccm stage;
        std::vector<uint16_t> in, want;
    };
    auto stage = [](std::initializer_list<int32_t> m, std::initializer_list<int32_t> in,
                    std::initializer_list<int32_t> out, std::initializer_list<int32_t> lo,
                    std::initializer_list<uint32_t> hi) {
        IspBackEnd::Ccm k;
        k.bypass = false;
        std::copy(m.begin(), m.end(), k.matrix);
        std::copy(in.begin(), in.end(), k.input);
        std::copy(out.begin(), out.end(), k.output);
        std::copy(lo.begin(), lo.end(), k.minimum);
        std::copy(hi.begin(), hi.end(), k.maximum);
        return k;
    };
    const Case cases[] = {
        {"bypassed", IspBackEnd::Ccm{}, {1, 2, 3}, {1, 2, 3}},
        {"red and blue swapped",
         stage({0, 0, 4096, 0, 4096, 0, 4096, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {65535, 65535, 65535}),
         {100, 200, 300},
         {300, 200, 100}},
        {"half of each, rounded half up",
         stage({2048, 2048, 0, 0, 2048, 0, 1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {65535, 65535, 65535}),
         {3, 2, 0},
         {3, 1, 0}},
        {"offsets, then the clips and 16 bits",
         stage({4096, 0, 0, 0, 4096, 0, 0, 0, -4096}, {-1000, 0, 0}, {0, 9000, 0}, {0, 0, -8448},
               {65535, 60000, 65535}),
         {500, 60000, 200},
         {0, 60000, 0}},
        {"a minimum above the maximum",
         stage({4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}, {0, 0, 0}, {5000, 0, 0}, {4000, 65535, 65535}),
         {100, 65535, 7},
         {4000, 65535, 7}},
    };
    for (const Case& k : cases) EXPECT_EQ(IspBackEnd::colour_matrix(k.in, k.stage), k.want) << k.what;
}

// The gamma stage: read from its bank's table 102 while bit 0 of 0x2404F0
// is clear (a table of zeros, never loaded, passes the picture); each
// value through its own component's curve, linear between entries; the
// RGB histogram of the linear values written into table 103 every run.
TEST(IspBackEndModel, TheGammaStageCurvesEachComponentAndTheHistogramCountsTheLinearValues) {
    IspTablePorts ports;
    RegisterFile space;
    EXPECT_EQ(ports.port(IspToneStage::kGammaTable), 0x2404F4u);
    EXPECT_EQ(ports.port(IspToneStage::kHistTable), 0x24052Cu);
    EXPECT_FALSE(IspToneStage::read(space, &ports, 1).on) << "never loaded";
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned i = 0; i < IspToneStage::kEntries; ++i)
            ports.set_entry(1, IspToneStage::kGammaTable, c, i,
                            c == 0 ? 65535 - std::min(65535u, 256 * i) : 256 * i / (c + 1));
    EXPECT_FALSE(IspToneStage::read(space, &ports, 0).on) << "the other bank's table";
    const IspToneStage s = IspToneStage::read(space, &ports, 1);
    ASSERT_TRUE(s.on);
    std::vector<uint16_t> rgb = {0, 0, 0, 65535, 65535, 65535, 384, 384, 385, 256, 512, 511};
    s.apply(rgb);
    // Red inverted; green halved; blue a third (entry 1 85, entry 2 170: 385
    // is a quarter of 128 + 129 / 256 past entry 1).
    EXPECT_EQ(rgb, (std::vector<uint16_t>{65535, 0, 0, 1, 32768, 21845, 65151, 192, 128, 65279, 256, 170}));
    space.poke(IspToneStage::kGammaControl + IspToneStage::kBankStride, 1);
    EXPECT_FALSE(IspToneStage::read(space, &ports, 1).on) << "bypassed";
    EXPECT_EQ(IspToneStage{}.line(), "") << "an unchanged request line";

    const std::vector<uint32_t> bins = IspToneStage::histogram({255, 256, 65535, 1000, 0, 0});
    ASSERT_EQ(bins.size(), 1024u);
    EXPECT_EQ(bins[0], 1u);          // red 255
    EXPECT_EQ(bins[3], 1u);          // red 1000
    EXPECT_EQ(bins[256 + 1], 1u);    // green 256
    EXPECT_EQ(bins[256], 1u);        // green 0
    EXPECT_EQ(bins[512 + 255], 1u);  // blue 65535
    EXPECT_EQ(bins[768 + (2126 * 255 + 7152 * 256 + 722 * 65535) / 10000 / 256], 1u);
    EXPECT_EQ(bins[768], 1u);  // (2126 x 1000) / 10000 = 212
    uint32_t total = 0;
    for (uint32_t b : bins) total += b;
    EXPECT_EQ(total, 8u);
}

// A phase-detection table port: the AF-processing block's driver writes
// table t at 1024 t (289 words each), the back end's runs all 1,156 words
// on from 0; both land at 289 t + node, and the address reads back as
// written. Raw scaler 0's PDP reading: its regions, T0's centre node and
// the PDC's two corrections.
TEST(IspBackEndModel, PhaseDetectionTablesTakeBothAddressingsAndTheRunShowsThem) {
    IspTablePorts ports;
    constexpr unsigned kAfProcessing = 24, kRawScaler0 = 36;
    const uint32_t port = ports.port(kAfProcessing);
    for (uint32_t t = 0; t < 4; ++t) {
        uint32_t address = t * 1024;
        ASSERT_TRUE(ports.access(port, true, address));
        for (uint32_t i = 0; i < 289; ++i) {
            uint32_t v = t << 16 | i;
            ASSERT_TRUE(ports.access(port + 4, true, v));
        }
    }
    for (uint32_t t = 0; t < 4; ++t)
        for (uint32_t i : {0u, 144u, 288u}) EXPECT_EQ(ports.entry(0, kAfProcessing, 0, 289 * t + i), t << 16 | i) << t;
    uint32_t address = 2048 + 5;
    ASSERT_TRUE(ports.access(port, true, address));
    uint32_t back = 0;
    ASSERT_TRUE(ports.access(port, false, back));
    EXPECT_EQ(back, 2048u + 5);
    uint32_t zero = 0;
    const uint32_t raw = ports.port(kRawScaler0);
    ASSERT_TRUE(ports.access(raw, true, zero));
    for (uint32_t i = 0; i < 1156; ++i) {
        uint32_t v = i;
        ASSERT_TRUE(ports.access(raw + 4, true, v));
    }
    for (uint32_t i : {0u, 288u, 289u, 1155u}) EXPECT_EQ(ports.entry(0, kRawScaler0, 0, i), i);
    ASSERT_TRUE(ports.access(raw, false, back));
    EXPECT_EQ(back, 0u) << "the index wrapped to table 0's first node";

    RegisterFile space;
    constexpr uint64_t kPdp = 0x1A012C, kPdc = 0x1A02A8, kBank = IspBackEnd::kBankStride;
    space.poke(kPdp + kBank, 1);
    space.poke(kPdc + kBank, 1 | 3u << 12);
    EXPECT_FALSE(IspBackEnd::pdp(space, &ports, 1).on);
    EXPECT_FALSE(IspBackEnd::pdp(space, &ports, 1).fpx) << "the PDC bypassed";
    space.poke(kPdp + kBank, 0);
    space.poke(kPdp + kBank + 0x24, 1), space.poke(kPdp + kBank + 0x28, 0x10), space.poke(kPdp + kBank + 0x60, 3);
    space.poke(kPdc + kBank, 1u << 13);
    ports.set_entry(1, kRawScaler0, 0, 144, 0xFFC00 | 300);
    const IspBackEnd::Pdp p = IspBackEnd::pdp(space, &ports, 1);
    EXPECT_TRUE(p.on);
    EXPECT_EQ(p.regions, 2u);
    EXPECT_EQ(p.centre, 300u) << "the low field alone";
    EXPECT_FALSE(p.fpx);
    EXPECT_TRUE(p.fpc);
}

// A run through a loaded curve: its request line shows it, the picture
// took it (a flat grey frame's luma the curve's value), and table 103 of
// the run's bank holds the frame's histogram.
TEST(IspBackEndModel, ARunTakesItsBanksCurveAndLeavesItsHistogram) {
    Rig r;
    IspTablePorts ports;
    r.be.set_table_ports(&ports);
    r.program(5, 1);
    r.put(1, IspBackEnd::kWbgBlock, 0, 1);  // the gains bypassed
    // RAW16 mid grey: pedestal-free 28543 on every site.
    std::vector<uint8_t> raw(64 * 4);
    for (size_t i = 0; i < raw.size(); i += 2) {
        const uint16_t code = uint16_t((64u << 6) + (65535u - (64u << 6)) / 2);
        std::memcpy(&raw[i], &code, 2);
    }
    r.dram.write(kRaw, raw.data(), raw.size());
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned i = 0; i < IspToneStage::kEntries; ++i)
            ports.set_entry(1, IspToneStage::kGammaTable, c, i, 65535);  // everything white
    r.go(5, 1 | 2);
    r.wait(300);
    ASSERT_TRUE(r.be.last().wrote) << r.be.last().note;
    EXPECT_TRUE(r.be.last().tone.on);
    uint8_t y = 0;
    r.dram.read(kLuma, &y, 1);
    EXPECT_EQ(y, 235) << "white after the curve";
    const std::string line = IspBackEnd::request_line(r.space, 1, r.be.last());
    EXPECT_NE(line.find("; TC on 65535 65535"), std::string::npos) << line;
    uint32_t pixels = 0, top = 0;
    for (unsigned k = 0; k < 256; ++k) {
        pixels += ports.entry(1, IspToneStage::kHistTable, 0, 3 * 256 + k);
        if (ports.entry(1, IspToneStage::kHistTable, 0, 3 * 256 + k)) top = k;
    }
    EXPECT_EQ(pixels, 32u) << "every pixel of the 8 x 4 frame";
    EXPECT_EQ(top, 28543u / 256) << "the linear level, before the curve";
    EXPECT_EQ(ports.entry(0, IspToneStage::kHistTable, 0, 3 * 256 + top), 0u) << "the other bank";
}

// The tone statistics of a mid-grey 8 x 4 frame (28543 on every channel,
// luma too): the global histograms over their region through each one's
// offset and scale into table 99, the local ones of 2 x 2 windows a pixel
// apart, every other pixel with shift 1, through DMA 182; a DMA too short
// for the 0x1800 bytes writes none of them and says so. A kept picture
// answers a new region.
TEST(IspBackEndModel, TheToneStatisticsCountTheLinearPictureIntoTable99AndDma182) {
    constexpr uint64_t kHith = 0x80000, kLocalDma = 0x3506B8;
    constexpr uint32_t kGrey = 28543;
    for (const auto& [shift, words, written] :
         {std::tuple{0u, 0x600u, true}, {1u, 0x600u, true}, {0u, 0x5FFu, false}}) {
        Rig r;
        IspTablePorts ports;
        r.be.set_table_ports(&ports);
        r.program(5, 1);
        r.put(1, IspBackEnd::kWbgBlock, 0, 1);
        std::vector<uint8_t> raw(64 * 4);
        for (size_t i = 0; i < raw.size(); i += 2) {
            const uint16_t code = uint16_t((64u << 6) + (65535u - (64u << 6)) / 2);
            std::memcpy(&raw[i], &code, 2);
        }
        r.dram.write(kRaw, raw.data(), raw.size());
        std::vector<uint8_t> poison(0x1800, 0xEE);
        r.dram.write(kHith, poison.data(), poison.size());
        r.put(1, 0x24032C, 0, 1);
        r.put(1, 0x240350, 0, 2);            // from (2, 0)
        r.put(1, 0x240354, 0, 8 | 4 << 16);  // to (8, 4)
        const int32_t offsets[4] = {0, 0, -int32_t{kGrey}, 256};
        const uint32_t scales[4] = {512, 1024, 512, 256};
        for (unsigned k = 0; k < 4; ++k) {
            r.put(1, 0x240330 + 4 * k, 0, uint32_t(offsets[k]) & 0xFFFF);
            r.put(1, 0x240340 + 4 * k, 0, scales[k]);
        }
        r.put(1, 0x240310, 0, 1 | 2 << 8 | shift << 16);
        r.put(1, 0x240314, 0, 0);
        r.put(1, 0x24031C, 0, 1 | 1 << 16);
        r.put(1, 0x240320, 0, 2 | 2 << 16);
        r.put(1, 0x240324, 0, 0);
        r.put(1, 0x240328, 0, 4096);  // 2.0
        r.put(1, kLocalDma, 0, 1);
        r.put(1, kLocalDma, 4, uint32_t(kHith));
        r.put(1, kLocalDma, 5, words);
        r.go(5, 1 | 2);
        r.wait(300);
        ASSERT_TRUE(r.be.last().wrote) << r.be.last().note;
        // 24 pixels each: red and luma at grey / 256, green doubled, blue
        // taken to 0, luma's (grey + 256) / 2.
        const uint32_t bins[4] = {kGrey / 256, 2 * kGrey / 256, 0, (kGrey + 256) / 2 / 256};
        for (unsigned k = 0; k < 4; ++k)
            for (unsigned b = 0; b < 256; ++b)
                EXPECT_EQ(ports.entry(1, 99, 0, 256 * k + b), b == bins[k] ? 24u : 0u) << k << " " << b;
        EXPECT_EQ(ports.entry(0, 99, 0, 256 * 0 + bins[0]), 0u) << "the other bank";
        std::vector<uint8_t> out(0x1800);
        r.dram.read(kHith, out.data(), out.size());
        if (!written) {
            EXPECT_EQ(out, poison);
            EXPECT_NE(r.be.last().note.find("local histograms"), std::string::npos) << r.be.last().note;
            continue;
        }
        const uint32_t bin = 2 * kGrey >> 10, step = 1u << shift;
        for (uint32_t j = 0; j < 6; ++j)
            for (uint32_t i = 0; i < 8; ++i)
                for (uint32_t b = 0; b < 64; ++b) {
                    // The window's pixels inside the frame, every step-th.
                    uint32_t n = 0;
                    for (uint32_t y = j; y < std::min(j + 2, 4u); y += step)
                        for (uint32_t x = i; x < std::min(i + 2, 8u); x += step) ++n;
                    uint16_t v;
                    std::memcpy(&v, &out[2 * ((j * 8 + i) * 64 + b)], 2);
                    EXPECT_EQ(v, b == bin ? n : 0u) << "zone " << i << "," << j << " bin " << b << " shift " << shift;
                }
        // The same frame again, a picture the model keeps: a new region is
        // counted all the same, 4 x 2 pixels from (4, 2).
        r.put(1, 0x240350, 0, 4 | 2 << 16);
        r.go(5, 1 | 2);
        r.wait(300);
        EXPECT_EQ(ports.entry(1, 99, 0, bins[0]), 8u);
        // The whole picture at no offset and scale 1.0: the RGB histogram's.
        r.put(1, 0x240350, 0, 0);
        for (unsigned k = 0; k < 4; ++k) {
            r.put(1, 0x240330 + 4 * k, 0, 0);
            r.put(1, 0x240340 + 4 * k, 0, 512);
        }
        r.go(5, 1 | 2);
        r.wait(300);
        for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(ports.entry(1, 99, 0, 256 * k + kGrey / 256), 32u) << k;
    }
}

// A zone past 65,535 pixels holds its bin at the top; rows counted out and
// in again leave every bin as the changed picture measured afresh gives.
TEST(IspBackEndModel, ToneStatisticsCountedAgainByRowsAreThePicturesOwn) {
    constexpr uint32_t kW = 300, kH = 230;
    std::vector<uint16_t> rgb(size_t{kW} * kH * 3, 20000);
    IspHithStats::Config c;
    c.global = true, c.local = true, c.local_dma = true;
    c.global_region = {0, 0, kW, kH};
    for (unsigned k = 0; k < 4; ++k) c.global_offset[k] = 100, c.global_scale[k] = 512;
    c.step_w = 1, c.step_h = 1, c.window_w = kW, c.window_h = kH, c.local_scale = 2048;
    IspHithStats kept = IspHithStats::measure(rgb, kW, kH, c);
    ASSERT_EQ(kept.local[20000 >> 10], 0xFFFF) << "the first zone saturates";
    for (const auto& [from, to, code] : {std::tuple{0u, 10u, 50000}, {100u, 230u, 700}, {3u, 4u, 20000}}) {
        kept.count_rows(rgb, kW, kH, from, to, c, false);
        for (size_t i = size_t{from} * kW * 3; i < size_t{to} * kW * 3; ++i) rgb[i] = static_cast<uint16_t>(code);
        kept.count_rows(rgb, kW, kH, from, to, c, true);
        const IspHithStats fresh = IspHithStats::measure(rgb, kW, kH, c);
        EXPECT_EQ(kept.global, fresh.global) << from << ".." << to;
        EXPECT_EQ(kept.local, fresh.local) << from << ".." << to;
    }
}

// The lens-shading block: its registers and DMA 120's table (two halves a
// row: the even mosaic row's (even, odd column) gains a node, then the odd
// row's), and each site times the bilinear blend of its nodes. A 3 x 2
// grid two quads a step: node (0, 0) 2.0 for the even row's even site,
// every other gain 1.0; an offset of two columns (one quad) moves the
// sites half a node on.
TEST(IspBackEndModel, LensShadingTimesEachSiteByItsGridGain) {
    Rig r;
    constexpr uint64_t kTable = 0x80000, kLsc = IspBackEnd::kLscBlock;
    constexpr uint32_t kStride = 64, kHalf = kStride / 2;
    auto table = [&](unsigned bank) {
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t c = 0; c < 3; ++c)
                for (uint32_t h = 0; h < 2; ++h)
                    for (uint32_t k = 0; k < 2; ++k) {
                        const uint16_t g = row == 0 && c == 0 && h == 0 && k == 0 ? 16384 : 8192;
                        r.dram.write(kTable + row * kStride + h * kHalf + 4 * c + 2 * k, &g, 2);
                    }
        r.put(bank, IspBackEnd::kLscTableBlock, 0, 1);
        r.put(bank, IspBackEnd::kLscTableBlock, 4, uint32_t(kTable));
        r.put(bank, IspBackEnd::kLscTableBlock, 5, kStride);
        r.put(bank, IspBackEnd::kLscTableBlock, 7, 3 | 2 << 16);
        r.put(bank, kLsc, 6, 0x80000000u), r.put(bank, kLsc, 7, 0x80000000u);  // a step of two quads
    };
    EXPECT_FALSE(IspBackEnd::lsc(r.space, r.dram, 0).on) << "table channel off";
    table(0);
    IspBackEnd::Lsc k = IspBackEnd::lsc(r.space, r.dram, 0);
    ASSERT_TRUE(k.on);
    EXPECT_EQ(k.columns, 3u);
    EXPECT_EQ(k.rows, 2u);
    EXPECT_EQ(k.table[0], 16384);
    EXPECT_EQ(k.table[1], 8192);
    std::vector<uint16_t> m(8 * 4, 1000);
    IspBackEnd::shade(m, 8, 4, k);
    const std::vector<uint16_t> want = {2000, 1000, 1500, 1000, 1000, 1000, 1000, 1000,  // even row: quad 1 half a step
                                        1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,  // odd row's sites stay
                                        1500, 1000, 1250, 1000, 1000, 1000, 1000, 1000,
                                        1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    EXPECT_EQ(m, want);
    r.put(0, kLsc, 9, 32768);  // two columns, one quad: half a node along x
    k = IspBackEnd::lsc(r.space, r.dram, 0);
    std::vector<uint16_t> moved(8 * 4, 1000);
    IspBackEnd::shade(moved, 8, 4, k);
    EXPECT_EQ(moved[0], 1500);
    EXPECT_EQ(moved[2], 1000) << "a full step on: node 1";
    std::vector<uint16_t> high(8 * 4, 40000);
    IspBackEnd::shade(high, 8, 4, k);
    EXPECT_EQ(high[0], 60000);
    k.table[0] = 65535;
    IspBackEnd::shade(high, 8, 4, k);
    EXPECT_EQ(high[0], 65535) << "held to 16 bits";
    IspBackEnd::Run run;
    run.lsc = k;
    const std::string line = IspBackEnd::request_line(r.space, 1, run);
    EXPECT_NE(line.find("; LSC 3x2 interval 2147483648 2147483648 offset 32768 0 gains 65535 8192 8192 8192 8192 "),
              std::string::npos)
        << line;
    r.put(0, kLsc, 0, 1);
    EXPECT_FALSE(IspBackEnd::lsc(r.space, r.dram, 0).on) << "bypassed";
    r.put(0, kLsc, 0, 0);
    r.put(0, IspBackEnd::kLscTableBlock, 4, uint32_t((1u << 20) - 64));
    EXPECT_FALSE(IspBackEnd::lsc(r.space, r.dram, 0).on) << "a table leaving DRAM";
    r.put(0, IspBackEnd::kLscTableBlock, 4, uint32_t(kTable));
    r.put(0, IspBackEnd::kLscTableBlock, 5, 16);
    EXPECT_FALSE(IspBackEnd::lsc(r.space, r.dram, 0).on) << "rows shorter than their gains";
    EXPECT_FALSE(IspBackEnd::lsc(r.space, r.dram, 1).on) << "the other bank's block";
}

// Raw scaler 0's static defect table: read from DRAM only while the stage
// runs and both fetch bits are set; the band marker moves the rows after
// it; the request line names each site; a table leaving DRAM is none.
TEST(IspBackEndModel, TheDefectCorrectionTakesItsStaticTableFromDram) {
    Rig r;
    constexpr uint64_t kTable = 0x90000;
    const uint32_t entries[] = {3u << 13 | 10u, 0xFFFFFFu, 4u << 13 | 9u};
    r.dram.write(kTable, entries, sizeof entries);
    r.space.poke(IspBackEnd::kPdcControl, 1);
    EXPECT_FALSE(IspBackEnd::dpc(r.space, r.dram, 0).on) << "bypassed";
    r.space.poke(IspBackEnd::kPdcControl, 0);
    r.space.poke(IspBackEnd::kDpcBytes, sizeof entries);
    r.space.poke(IspBackEnd::kDpcAddress, uint32_t(kTable));
    IspBackEnd::Dpc d = IspBackEnd::dpc(r.space, r.dram, 0);
    EXPECT_TRUE(d.on);
    EXPECT_TRUE(d.row.empty()) << "no fetch bits: no table";
    r.space.poke(IspBackEnd::kPdcControl, 6);
    d = IspBackEnd::dpc(r.space, r.dram, 0);
    ASSERT_EQ(d.row.size(), 2u);
    EXPECT_EQ(d.row[1], 2048u + 4);
    EXPECT_EQ(d.column[1], 9u);
    IspBackEnd::Run run;
    run.dpc = d;
    const std::string line = IspBackEnd::request_line(r.space, 1, run);
    EXPECT_NE(line.find(" DPC on static 2 3,10 2052,9;"), std::string::npos) << line;
    std::vector<uint16_t> m(16 * 4, 100);
    m[3 * 16 + 8] = 300, m[3 * 16 + 10] = 9000, m[3 * 16 + 12] = 401;
    IspBackEnd::correct(m, 16, 4, d);
    EXPECT_EQ(m[3 * 16 + 10], 351) << "the mean of 300 and 401, half up";
    r.space.poke(IspBackEnd::kDpcAddress, uint32_t((1u << 20) - 4));
    EXPECT_TRUE(IspBackEnd::dpc(r.space, r.dram, 0).row.empty()) << "a table leaving DRAM";
}

// The statistics units on a back-end run: a unit measures the raw read's
// codes only when the go routes the source to both its inputs and its
// select names the source; it writes the packed misc area through DMA 37
// (51 for unit 1: 50), the tiles through 38 and raises nothing of the
// front end's. Expected bytes are built from the layout: the tile record
// (R, G, B, count, four words each, accumulator 0 first), the AE/AWB
// element (64 bytes), then one 112-byte AF element per AF window that is on.
TEST(IspBackEndModel, StatisticsUnitsMeasureARoutedSourceThroughTheirOwnDmas) {
    constexpr uint64_t kMisc = 0x80000, kTiles = 0x90000;
    constexpr uint32_t kRouteA = 1u << 15, kRouteB = 1u << 17;
    struct Case {
        const char* name;
        unsigned unit, bank;
        uint32_t route;   // the go word's statistics bits (unit 0's; shifted for unit 1)
        uint32_t select;  // the unit's input select
        bool measured;
    };
    const Case cases[] = {
        {"unit 0, both routes", 0, 0, kRouteA | kRouteB, 7, true},
        {"unit 1 in bank 1", 1, 1, kRouteA | kRouteB, 7, true},
        {"one route only", 0, 0, kRouteA, 7, false},
        {"the other route only", 0, 0, kRouteB, 7, false},
        {"select names another source", 0, 0, kRouteA | kRouteB, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        FeStatsBlock units{r.space, r.config, r.dram};
        r.be.set_stats(&units);
        r.program(7, c.bank);
        // RAW16 GRBG: Gr = Gb 0x4000, R 0x8000, B 0x2000: 64, 128, 32 on the
        // statistics' 8-bit scale.
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint16_t v = (y & 1) ? ((x & 1) ? 0x4000 : 0x2000) : ((x & 1) ? 0x8000 : 0x4000);
                uint8_t* p = r.dram.master_view(kRaw + 64 * y + 2 * x, 2);
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
            }
        std::fill_n(r.dram.master_view(kMisc, 1024), 1024, 0xEE);
        std::fill_n(r.dram.master_view(kTiles, 1024), 1024, 0xEE);
        const uint64_t sw = 0x120000 + 0x10000 * c.unit + (c.bank ? 0x8000 : 0);
        auto s = [&](uint64_t at, uint32_t v) { r.space.poke(sw + at, v); };
        s(0x004, 1);           // the first pixel is Gr
        s(0x20414, 1u << 31);  // AE/AWB window 0 over the frame
        s(0x20454, 8 | 4u << 16);
        s(0x20490 + 4 * 3, 1u << 31);  // AF window 3 alone
        s(0x20510 + 4 * 3, 8 | 4u << 16);
        s(0x2047C, 8 | 4u << 16);  // tiles of 4 x 2
        s(0x20480, 4 | 2u << 16);
        const uint64_t misc = c.unit ? 0x310ABC : 0x310798, tiles = c.unit ? 0x310AD8 : 0x3107B4;
        for (auto [block, at] : {std::pair{misc, kMisc}, std::pair{tiles, kTiles}}) {
            r.put(c.bank, block, 0, 1);
            r.put(c.bank, block, 4, uint32_t(at));
            r.put(c.bank, block, 5, 256);  // words
        }
        r.space.poke(c.unit ? 0x6E8 : 0x6E0, c.select);
        r.go(7, 1 | c.bank << 1 | c.route << c.unit);
        r.wait(IspBackEnd::kRunUs);
        ASSERT_EQ(r.be.runs(), 1u);
        EXPECT_EQ(r.be.last().stats, c.measured ? 1u << c.unit : 0u);
        const std::string unit = c.measured ? " measured" : " on", other = " off";
        EXPECT_NE(IspBackEnd::request_line(r.space, 1, r.be.last())
                      .find("; stats 0" + (c.unit ? other : unit) + " 1" + (c.unit ? unit : other) + ";"),
                  std::string::npos);
        EXPECT_TRUE(r.be.last().wrote) << r.be.last().note;
        for (uint64_t reg : {0x738, 0x740, 0x788, 0x790, 0x07C}) EXPECT_EQ(r.space.reg(reg), 0u) << std::hex << reg;
        auto words = [&](uint64_t at, unsigned n) {
            std::vector<uint32_t> v(n);
            std::memcpy(v.data(), r.dram.master_view(at, 4 * n), 4 * n);
            return v;
        };
        if (!c.measured) {
            EXPECT_EQ(words(kMisc, 1)[0], 0xEEEEEEEEu);
            EXPECT_EQ(words(kTiles, 1)[0], 0xEEEEEEEEu);
            continue;
        }
        // Four tiles of two quads: R 2 x 128, G 2 x 64, B 2 x 32, count 2.
        std::vector<uint32_t> tile(16, 0);
        tile[0] = 256, tile[4] = 128, tile[8] = 64, tile[12] = 2;
        const std::vector<uint32_t> got = words(kTiles, 65);
        for (unsigned t = 0; t < 4; ++t)
            EXPECT_EQ(std::vector<uint32_t>(got.begin() + 16 * t, got.begin() + 16 * (t + 1)), tile) << t;
        EXPECT_EQ(got[64], 0xEEEEEEEEu);
        // Window 0's element (eight quads), then AF window 3's: every colour
        // plane is flat, so its four plane filters (the first four low/high
        // pairs) are 0.
        std::vector<uint32_t> want(16 + 28, 0);
        want[0] = 1024, want[4] = 512, want[8] = 256, want[12] = 8;
        const std::vector<uint32_t> area = words(kMisc, 16 + 28 + 1);
        EXPECT_EQ(std::vector<uint32_t>(area.begin(), area.end() - 1), want);
        EXPECT_EQ(area.back(), 0xEEEEEEEEu);
    }
}

// A unit that measured shows its black-level stage (S + 0x254, the gain
// block's layout: 0x00 bit 0 bypass, per colour c the gain at 0x14 + 4c,
// the 17-bit offsets at 0x24 and 0x34, the 17-bit low clip at 0x44 and the
// 16-bit high clip at 0x54) in its bank; a unit that did not, nothing.
TEST(IspBackEndModel, AMeasuringUnitsRequestLineShowsItsBlackLevelStage) {
    struct Case {
        const char* name;
        unsigned bank;
        bool bypass;
        const char* want;
    };
    const Case cases[] = {
        {"bank 1, on", 1, false,
         "; stats 0 measured 1 off; unit 0 BLC in -128 -1 0 65535 gain 4096 8192 1 0 out 16 -65536 3 0 clips "
         "-8448 64030 0 65535 1 2 -1 0; BLC on R gain 3805"},
        {"bank 0, bypassed", 0, true, "; stats 0 measured 1 off; unit 0 BLC off; BLC on R gain 3805"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        FeStatsBlock units{r.space, r.config, r.dram};
        r.be.set_stats(&units);
        r.program(7, c.bank);
        const uint64_t sw = 0x120000 + (c.bank ? 0x8000 : 0), blc = sw + 0x254;
        r.space.poke(sw + 0x2047C, 8 | 4u << 16);  // one tile
        r.space.poke(sw + 0x20480, 8 | 4u << 16);
        r.put(c.bank, 0x3107B4, 0, 1);
        r.put(c.bank, 0x3107B4, 4, 0x90000);
        r.put(c.bank, 0x3107B4, 5, 16);
        r.space.poke(blc, c.bypass ? 1 : 0);
        const uint32_t in[] = {0x1FF80, 0x1FFFF, 0, 0xFFFF}, gain[] = {4096, 8192, 1, 0x50000};
        const uint32_t out[] = {16, 0x10000, 0xFFFE0003, 0}, low[] = {0x1DF00, 0, 1, 0x1FFFF},
                       high[] = {64030, 0xFFFF, 0x30002, 0};
        for (unsigned k = 0; k < 4; ++k) {
            r.space.poke(blc + 0x24 + 4 * k, in[k]);
            r.space.poke(blc + 0x14 + 4 * k, gain[k]);
            r.space.poke(blc + 0x34 + 4 * k, out[k]);
            r.space.poke(blc + 0x44 + 4 * k, low[k]);
            r.space.poke(blc + 0x54 + 4 * k, high[k]);
        }
        r.space.poke(0x6E0, 7);
        r.go(7, 1 | c.bank << 1 | 1u << 15 | 1u << 17);
        r.wait(IspBackEnd::kRunUs);
        ASSERT_EQ(r.be.last().stats, 1u);
        const std::string line = IspBackEnd::request_line(r.space, 1, r.be.last());
        EXPECT_NE(line.find(c.want), std::string::npos) << line;
    }
}

// The front end's own frames take the same two DMAs: unit 0's first
// statistics base (D 0x0FC, the misc area's) is DMA 37's address word and
// its second (D 0x118, the tiles') DMA 38's, as the DMA table lays the
// channels over the D window.
TEST(IspBackEndModel, TheFrontEndsMiscAndTileBasesAreTheAddressWordsOfDmas37And38) {
    Rig r;
    FeStatsBlock units{r.space, r.config, r.dram};
    constexpr uint64_t kMisc = 0x80000, kTiles = 0x90000;
    for (auto [block, at] : {std::pair{uint64_t{0x310798}, kMisc}, std::pair{uint64_t{0x3107B4}, kTiles}}) {
        r.put(0, block, 0, 1);
        r.put(0, block, 4, uint32_t(at));
        r.put(0, block, 5, 16);
    }
    r.space.poke(0x120000 + 0x20484, 1);  // row sums of the frame's four rows: the misc area's first word
    r.space.poke(0x120000 + 0x2048C, 8 | 4u << 16);
    r.space.poke(0x120000 + 0x2047C, 8 | 4u << 16);  // one tile
    r.space.poke(0x120000 + 0x20480, 8 | 4u << 16);
    SensorFrame f;
    f.width = 8, f.height = 4, f.bits = 16;
    f.pixels.assign(32, 0x4000);
    units.frame(0, 0, f);
    uint32_t misc[2], tile[2];
    std::memcpy(misc, r.dram.master_view(kMisc, 8), 8);
    std::memcpy(tile, r.dram.master_view(kTiles, 8), 8);
    EXPECT_EQ(misc[0], 0x40404040u);  // four row means of 64
    EXPECT_EQ(misc[1], 0u);
    EXPECT_EQ(tile[0], 8u * 64);  // the tile record's R sum
    EXPECT_EQ(units.dma_faults(), 0u);
}

// The black-level stage's four register sets are the colour channels (Gr,
// R, B, Gb), whatever the first pixel: on a GRBG frame each colour's
// offset lands on that colour's pixels only.
TEST(IspBackEndModel, TheStatisticsBlackLevelIsIndexedByColourChannel) {
    Rig r;
    FeStatsBlock units{r.space, r.config, r.dram};
    constexpr uint64_t kTiles = 0x90000, kStats = 0x120000;
    r.put(0, 0x310798, 0, 1);  // the tile area's enable (D 0x0EC)
    r.put(0, 0x3107B4, 4, uint32_t(kTiles));
    r.put(0, 0x3107B4, 5, 16);
    r.space.poke(kStats + 0x004, 1);               // Gr first
    r.space.poke(kStats + 0x2047C, 8 | 4u << 16);  // one tile of 8 x 4
    r.space.poke(kStats + 0x20480, 8 | 4u << 16);
    // First offsets in 17 bits: Gr 0, R -0x1000, B -0x2000, Gb -0x800.
    const uint32_t offset[] = {0, 0x1F000, 0x1E000, 0x1F800};
    for (unsigned c = 0; c < 4; ++c) r.space.poke(kStats + 0x254 + 0x24 + 4 * c, offset[c]);
    SensorFrame f;
    f.width = 8, f.height = 4, f.bits = 16;
    f.pixels.assign(32, 0x4000);
    units.frame(0, 0, f);
    uint32_t tile[12];
    std::memcpy(tile, r.dram.master_view(kTiles, sizeof tile), sizeof tile);
    EXPECT_EQ(tile[0], 8u * 48);  // R: (0x4000 - 0x1000) >> 8 over eight quads
    EXPECT_EQ(tile[4], 8u * 60);  // G: the mean of Gr's 64 and Gb's 56
    EXPECT_EQ(tile[8], 8u * 32);  // B
}

// The statistics units keep their last frame, scaled, and the sums it gave:
// each frame's areas are still the ones a unit that saw no frame before
// makes, whatever changed (a code, one below the 8-bit scale, the stage,
// a region, the colour order) or stayed.
TEST(IspBackEndModel, EachFramesStatisticsAreTheOnesAFreshUnitMakes) {
    Rig r;
    FeStatsBlock kept{r.space, r.config, r.dram};
    constexpr uint64_t kS = 0x120000;
    constexpr uint32_t kW = 32, kH = 16, kWhole = kW | kH << 16;
    r.space.poke(kS + 0x20414, 1u << 31);  // AE window 0 over the frame
    r.space.poke(kS + 0x20454, kWhole);
    r.space.poke(kS + 0x20490, 1u << 31);  // AF window 0 over the frame
    r.space.poke(kS + 0x20510, kWhole);
    r.space.poke(kS + 0x20484, 3);  // row and column means over the frame
    r.space.poke(kS + 0x2048C, kWhole);
    r.space.poke(kS + 0x20188, 1);  // the colour histogram and the histogram
    r.space.poke(kS + 0x20194, kWhole);
    r.space.poke(kS + 0x20774, 1);
    r.space.poke(kS + 0x207C4, kWhole);
    r.space.poke(kS + 0x2047C, kWhole);  // tiles of 8 x 4
    r.space.poke(kS + 0x20480, 8 | 4u << 16);
    r.space.poke(kS + 0x2083C, kWhole);  // AF tiles of 16 x 8
    r.space.poke(kS + 0x20840, 16 | 8u << 16);
    const FeStatsBlock::Rooms rooms{1u << 16, 1u << 12, {1u << 12, 0, 0}, true};
    SensorFrame f;
    f.width = kW, f.height = kH, f.bits = 10;
    f.pixels.resize(kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) f.pixels[i] = static_cast<uint16_t>(i * 37 % 1024);
    uint32_t gain_r = 4096;
    auto check = [&](const char* what) {
        FeStatsBlock fresh{r.space, r.config, r.dram};  // which sets the stage to unity
        r.space.poke(kS + 0x254 + 0x14 + 4, gain_r);
        const FeStatsBlock::Areas got = kept.measure(0, 0, f, rooms);
        const FeStatsBlock::Areas want = fresh.measure(0, 0, f, rooms);
        EXPECT_EQ(got.irq, want.irq) << what;
        EXPECT_EQ(got.misc, want.misc) << what;
        EXPECT_EQ(got.tiles, want.tiles) << what;
        EXPECT_EQ(got.af_tiles[0], want.af_tiles[0]) << what;
        EXPECT_FALSE(want.misc.empty()) << what;
        return got.misc;
    };
    const std::vector<uint8_t> first = check("the first frame");
    EXPECT_EQ(kept.measure(0, 0, f, rooms).tiles.size(), 4u * 4 * 64);  // every tile's record
    check("the same frame again");
    f.pixels[5 * kW + 7] = 1000;
    EXPECT_NE(check("a code of the sixth row changed"), first);
    f.pixels[kW * kH - 1] = 2;
    check("the last code changed");
    f.pixels[5 * kW + 7] = 1001;  // the same on the 8-bit scale
    check("a code changed below the scale");
    // Named frames: rows outside the name's are taken as kept; a name whose
    // prior is not the kept frame's is not taken at its word.
    auto name = [&](uint64_t prior, uint32_t from, uint32_t to) {
        f.content = FrameContent(FrameContent::fresh(), prior, from, to);
        return f.content.id;
    };
    uint64_t id = name(0, 0, 0);
    check("a named frame");
    f.pixels[3 * kW + 1] = 900;
    id = name(id, 3, 4);
    check("named, its fourth row changed");
    f.pixels[kW * kH - 2] = 11;
    name(FrameContent::fresh(), 0, 1);  // the prior another frame's
    f.pixels[9 * kW + 4] = 12;
    check("named after a frame the unit did not see");
    f.content = FrameContent();
    gain_r = 2048;  // R's gain halved
    check("the black-level stage changed");
    f.pixels[2 * kW + 2] = 700;  // an R site (red first)
    check("a code changed under the new stage");
    r.space.poke(kS + 0x20454, 16 | 8u << 16);
    check("the AE window made smaller");
    r.space.poke(kS + 0x004, 2);
    check("another colour order");
    f.height = kH / 2;
    f.pixels.resize(kW * kH / 2);
    check("a frame of half the height");
    f.pixels.resize(kW * kH / 2 - 3);
    check("a frame cut short");
}

// A tall region's histograms are summed from bands of rows kept from frame
// to frame: a changed row in any band, at a band's edge or in the last
// short one, still gives the counts a fresh unit makes.
TEST(IspBackEndModel, ATallRegionsHistogramsAreTheOnesAFreshUnitMakes) {
    Rig r;
    FeStatsBlock kept{r.space, r.config, r.dram};
    constexpr uint64_t kS = 0x120000;
    constexpr uint32_t kW = 16, kH = 203;
    // From row 3 (taken as 2) to 199 for the colour histogram, to the
    // frame's end (past it) for the histogram.
    r.space.poke(kS + 0x20188, 1);
    r.space.poke(kS + 0x20190, 2 | 3u << 16);
    r.space.poke(kS + 0x20194, 14 | 199u << 16);
    r.space.poke(kS + 0x20774, 1);
    r.space.poke(kS + 0x207C0, 0);
    r.space.poke(kS + 0x207C4, kW | 300u << 16);
    const FeStatsBlock::Rooms rooms{1u << 16, 0, {0, 0, 0}, false};
    SensorFrame f;
    f.width = kW, f.height = kH, f.bits = 10;
    f.pixels.resize(kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) f.pixels[i] = static_cast<uint16_t>(i * 37 % 1024);
    for (uint32_t row : {0u, 2u, 65u, 66u, 127u, 128u, 190u, 198u, 199u, 202u}) {
        for (uint32_t x = 0; x < kW; ++x)
            f.pixels[row * kW + x] = static_cast<uint16_t>((f.pixels[row * kW + x] + 301) % 1024);
        FeStatsBlock fresh{r.space, r.config, r.dram};
        const FeStatsBlock::Areas got = kept.measure(0, 0, f, rooms), want = fresh.measure(0, 0, f, rooms);
        EXPECT_FALSE(want.misc.empty());
        EXPECT_EQ(got.misc, want.misc) << "row " << row << " changed";
        // The histogram (after the colour histogram's 4096 words) counts
        // every whole quad once in each colour: 8 a row pair, 101 pairs.
        ASSERT_EQ(got.misc.size(), 4u * (4096 + 768));
        for (unsigned c = 0; c < 3; ++c) {
            uint32_t quads = 0;
            for (unsigned b = 0; b < 256; ++b) {
                uint32_t v;
                std::memcpy(&v, &got.misc[4 * (4096 + 256 * c + b)], 4);
                quads += v;
            }
            EXPECT_EQ(quads, 8u * 101) << "colour " << c << ", row " << row << " changed";
        }
    }
}

// A stream of a still scene balances every frame to the same mosaic and the
// back end gives the picture it made again; each run's picture is still the
// one its own registers make: a changed colour matrix, output format or
// size, scaler window, white balance or raw frame each gives its own (the stages on their
// own are the reference; isp_back_end_truth.py checks them against numpy).
// A raw line as the wire format lays it out: two bytes a code unpacked (or
// at 16 bits), one at 8 bits; else groups of four codes (two at 12 bits),
// each code's high eight bits, then the group's low bits as one
// little-endian run, the first code's lowest; a last partial group padded.
std::vector<uint8_t> line_of(const std::vector<uint16_t>& codes, uint32_t bits, bool unpacked) {
    std::vector<uint8_t> line;
    if (unpacked || bits == 16) {
        for (uint16_t c : codes) line.insert(line.end(), {uint8_t(c), uint8_t(c >> 8)});
        return line;
    }
    if (bits == 8) return {codes.begin(), codes.end()};
    const size_t group = bits == 12 ? 2 : 4, low = bits - 8;
    for (size_t g = 0; g < codes.size(); g += group) {
        uint64_t lows = 0;
        for (size_t k = 0; k < group; ++k) {
            const uint16_t c = g + k < codes.size() ? codes[g + k] : 0;
            line.push_back(uint8_t(c >> low));
            lows |= uint64_t(c & ((1u << low) - 1)) << (low * k);
        }
        for (size_t k = 0; k < group * low / 8; ++k) line.push_back(uint8_t(lows >> (8 * k)));
    }
    return line;
}

TEST(IspBackEndModel, RawLinesUnpackToTheirCodesAtFullDepth) {
    // Groups written out by hand, each code's low bits different.
    struct Literal {
        uint32_t bits;
        std::vector<uint8_t> line;
        std::vector<uint16_t> codes;
    } literals[] = {
        {10, {0xAB, 0xCD, 0xEF, 0x01, 0xE4}, {0x2AC, 0x335, 0x3BE, 0x007}},
        {12, {0xAB, 0xCD, 0x21}, {0xAB1, 0xCD2}},
        {14, {0x80, 0x01, 0xFF, 0x7E, 0x3F, 0xA0, 0x56}, {0x203F, 0x0040, 0x3FEA, 0x1F95}},
    };
    for (const Literal& l : literals) {
        std::vector<uint16_t> got(l.codes.size());
        IspBackEnd::unpack_line(l.line.data(), got.data(), uint32_t(got.size()), l.bits, false);
        EXPECT_EQ(got, l.codes) << l.bits << " bits";
    }
    // Every depth and packing over codes that use all their bits, in lines
    // of whole groups and with a partial last group.
    for (uint32_t bits : {8u, 10u, 12u, 14u, 16u}) {
        for (bool unpacked : {false, true}) {
            for (uint32_t width : {148u, 151u}) {
                std::vector<uint16_t> codes(width);
                for (uint32_t x = 0; x < width; ++x) codes[x] = uint16_t((x * 2654435761u >> 7) & ((1u << bits) - 1));
                const std::vector<uint8_t> line = line_of(codes, bits, unpacked);
                std::vector<uint16_t> got(width, 0xFFFF);
                IspBackEnd::unpack_line(line.data(), got.data(), width, bits, unpacked);
                EXPECT_EQ(got, codes) << bits << " bits, " << (unpacked ? "unpacked" : "packed") << ", width " << width;
            }
        }
    }
}

TEST(IspBackEndModel, EachRunsPictureIsTheOneItsMosaicAndShapeMake) {
    Rig r;
    constexpr uint32_t kW = 8, kH = 4;
    std::vector<uint16_t> codes(kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) codes[i] = static_cast<uint16_t>(1000 + 1997 * i % 50000);
    uint32_t raw_bits = 16;
    auto put_raw = [&] {
        for (uint32_t y = 0; y < kH; ++y) {
            const std::vector<uint8_t> line = line_of({&codes[kW * y], &codes[kW * y] + kW}, raw_bits, false);
            std::memcpy(r.dram.host(kRaw + 64 * y, line.size()), line.data(), line.size());
        }
    };
    auto both_outputs = [&](unsigned word, uint32_t v) {
        for (uint64_t block : {uint64_t{0x330000}, uint64_t{0x330060}}) r.put(0, block, word, v);
    };
    // One run; answers its luma and chroma lines as written, after checking
    // them against the stages run on their own over the same registers.
    auto run = [&](const char* what, uint32_t format, uint32_t out_w) {
        std::fill_n(r.dram.host(kLuma, 64 * kH), 64 * kH, 0xEE);
        std::fill_n(r.dram.host(kChroma, 64 * kH), 64 * kH, 0xEE);
        r.go(7, 1);
        r.wait(IspBackEnd::kRunUs);
        EXPECT_TRUE(r.be.last().wrote) << what << ": " << r.be.last().note;
        std::vector<uint16_t> rgb = IspBackEnd::demosaic(
            IspBackEnd::balanced_levels(codes, raw_bits, kW, IspBackEnd::blc(r.space, 0), IspBackEnd::wbg(r.space, 0)),
            kW, kH);
        IspBackEnd::Window win;
        EXPECT_TRUE(IspBackEnd::scaler_window(r.space, 0, kW, kH, out_w, kH, &win)) << what;
        rgb = IspBackEnd::cut(rgb, kW, win);
        const IspBackEnd::Yuv want = IspBackEnd::to_yuv(IspBackEnd::colour_matrix(rgb, IspBackEnd::ccm(r.space, 0)),
                                                        win.width, win.height, out_w, kH, format);
        std::vector<uint8_t> got, expect;
        for (uint32_t y = 0; y < kH; ++y) {
            const uint8_t* line = r.dram.host(kLuma + 64 * y, out_w);
            got.insert(got.end(), line, line + out_w);
            expect.insert(expect.end(), &want.y[out_w * y], &want.y[out_w * y] + out_w);
        }
        for (uint32_t y = 0; y < want.chroma_lines; ++y) {
            const uint8_t* line = r.dram.host(kChroma + 64 * y, out_w);
            got.insert(got.end(), line, line + out_w);
            expect.insert(expect.end(), &want.uv[out_w * y], &want.uv[out_w * y] + out_w);
        }
        EXPECT_EQ(got, expect) << what;
        return got;
    };
    r.program(7, 0);
    r.put(0, IspBackEnd::kWbgBlock, 0, 1);  // the white balance bypassed
    put_raw();
    const std::vector<uint8_t> first = run("the first run", IspBackEnd::kNv12, kW);
    EXPECT_EQ(run("the same frame again", IspBackEnd::kNv12, kW), first);
    // Red and blue swapped by the colour matrix, no clip.
    r.put(0, IspBackEnd::kCcmBlock, 0, 0);
    for (unsigned i : {2u, 4u, 6u}) r.put(0, IspBackEnd::kCcmBlock, 6 + i, 4096);
    for (unsigned c = 0; c < 3; ++c) r.put(0, IspBackEnd::kCcmBlock, 21 + c, 0xFFFF);
    const std::vector<uint8_t> swapped = run("the colour matrix on", IspBackEnd::kNv12, kW);
    EXPECT_NE(swapped, first);
    both_outputs(4, 2 | IspBackEnd::kYuv422 << 8);
    const std::vector<uint8_t> chroma_every_line = run("4:2:2", IspBackEnd::kYuv422, kW);
    EXPECT_NE(chroma_every_line, swapped);
    both_outputs(8, kW / 2 | kH << 16);  // boxes two pixels wide
    const std::vector<uint8_t> half = run("half the width", IspBackEnd::kYuv422, kW / 2);
    EXPECT_NE(half, chroma_every_line);
    // Scaler 0's steps of one pixel: the window is the frame's left half,
    // then the half two pixels on.
    r.put(0, 0x230504, 0, 0x10000);
    r.put(0, 0x23050C, 0, 0x10000);
    const std::vector<uint8_t> left = run("the frame's left half", IspBackEnd::kYuv422, kW / 2);
    EXPECT_NE(left, half);
    r.put(0, 0x230500, 0, 2u << 16);
    EXPECT_NE(run("the half two pixels on", IspBackEnd::kYuv422, kW / 2), left);
    for (uint64_t at : {0x230500, 0x230504, 0x23050C}) r.put(0, at, 0, 0);
    both_outputs(8, kW | kH << 16);
    // The white balance on: unity gains, Gr's doubled, clips at 16 bits.
    r.put(0, IspBackEnd::kWbgBlock, 0, 0);
    for (unsigned c = 0; c < 4; ++c) {
        r.put(0, IspBackEnd::kWbgBlock, 5 + c, c == 0 ? 8192 : 4096);
        r.put(0, IspBackEnd::kWbgBlock, 21 + c, 0xFFFF);
    }
    const std::vector<uint8_t> balanced = run("another white balance", IspBackEnd::kYuv422, kW);
    EXPECT_NE(balanced, chroma_every_line);
    codes[9] = 40000;
    put_raw();
    const std::vector<uint8_t> changed = run("one code changed", IspBackEnd::kYuv422, kW);
    EXPECT_NE(changed, balanced);
    // Changes in the first and the last row alone, at 4:2:2 and 4:2:0.
    codes[0] = 30000;
    put_raw();
    EXPECT_NE(run("the first code changed", IspBackEnd::kYuv422, kW), changed);
    codes[kW * kH - 1] = 50000;
    put_raw();
    run("the last code changed", IspBackEnd::kYuv422, kW);
    both_outputs(4, 2 | IspBackEnd::kNv12 << 8);
    run("at 4:2:0", IspBackEnd::kNv12, kW);
    codes[kW * 2 + 3] = 20000;
    put_raw();
    run("a code of the third row changed", IspBackEnd::kNv12, kW);
    codes[kW * kH - 2] = 9000;
    put_raw();
    const std::vector<uint8_t> last_row = run("a code of the last row changed", IspBackEnd::kNv12, kW);
    // The same raw frame under gains of its own: every row balanced again.
    r.put(0, IspBackEnd::kWbgBlock, 6, 6000);
    EXPECT_NE(run("R's gain changed, the frame as it was", IspBackEnd::kNv12, kW), last_row);
    r.put(0, IspBackEnd::kWbgBlock, 0, 1);
    run("the white balance bypassed again", IspBackEnd::kNv12, kW);
    codes[kW + 1] = 100;
    put_raw();
    run("a code of the second row changed, bypassed", IspBackEnd::kNv12, kW);
    // The same sites at another depth: lines of another length.
    r.put(0, IspBackEnd::kWbgBlock, 0, 0);
    for (uint16_t& c : codes) c &= 0xFF;
    raw_bits = 8;
    r.put(0, IspBackEnd::raw_read_block(7), 3, 2);
    put_raw();
    run("the frame at 8 bits", IspBackEnd::kNv12, kW);
    raw_bits = 16;
    r.put(0, IspBackEnd::raw_read_block(7), 3, 2 | 4 << 8);
    put_raw();
    run("the same codes at 16 bits", IspBackEnd::kNv12, kW);
}

// A frame filtered up to twice its size, every tap weighed: a frame that
// changes some rows (the first, the last, one inside, two far apart, none,
// every one) gives the picture and the histograms the stages make of it afresh.
TEST(IspBackEndModel, AFilteredFramesChangedRowsGiveWhatTheStagesMakeAfresh) {
    Rig r;
    IspTablePorts ports;
    r.be.set_table_ports(&ports);
    constexpr uint32_t kW = 16, kH = 24, kOw = 2 * kW, kOh = 2 * kH;
    std::vector<uint16_t> codes(kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) codes[i] = static_cast<uint16_t>(5000 + 2311 * i % 52000);
    r.program(7, 0);
    r.put(0, IspBackEnd::kWbgBlock, 0, 1);  // the white balance bypassed
    r.put(0, IspBackEnd::raw_read_block(7), 7, kW | kH << 16);
    for (uint64_t block : {uint64_t{0x330000}, uint64_t{0x330060}}) r.put(0, block, 8, kOw | kOh << 16);
    r.put(0, 0x230504, 0, 0x8000);
    r.put(0, 0x23050C, 0, 0x8000);
    for (unsigned i = 0; i < 72; ++i) {
        r.put(0, 0x230044, i, 600 + 50 * (i % 8) + 20 * (i / 8));
        r.put(0, 0x230164, i, 700 + 30 * (i % 8) + 10 * (i / 8));
    }
    // The tone statistics on: global histograms of their own (a region
    // inside, an offset), the local zones every second pixel into DMA 182.
    constexpr uint64_t kHith = 0x80000, kLocalDma = 0x3506B8;
    r.put(0, 0x24032C, 0, 1);
    r.put(0, 0x240350, 0, 1 | 2 << 16);
    r.put(0, 0x240354, 0, 15 | 22 << 16);
    for (unsigned k = 0; k < 4; ++k) {
        r.put(0, 0x240330 + 4 * k, 0, 300 * k);
        r.put(0, 0x240340 + 4 * k, 0, 512 + 64 * k);
    }
    r.put(0, 0x240310, 0, 1 | 1 << 16);
    r.put(0, 0x24031C, 0, 2 | 4 << 16);
    r.put(0, 0x240320, 0, 3 | 5 << 16);
    r.put(0, 0x240328, 0, 2048);
    r.put(0, kLocalDma, 0, 1);
    r.put(0, kLocalDma, 4, uint32_t(kHith));
    r.put(0, kLocalDma, 5, 0x600);
    auto run = [&](const char* what) {
        for (uint32_t y = 0; y < kH; ++y) {
            const std::vector<uint8_t> line = line_of({&codes[kW * y], &codes[kW * y] + kW}, 16, false);
            std::memcpy(r.dram.host(kRaw + 64 * y, line.size()), line.data(), line.size());
        }
        r.go(7, 1);
        r.wait(IspBackEnd::kRunUs);
        ASSERT_TRUE(r.be.last().wrote) << what << ": " << r.be.last().note;
        ASSERT_TRUE(r.be.last().taps.on) << what;
        const std::vector<uint16_t> rgb = IspBackEnd::demosaic(
            IspBackEnd::balanced_levels(codes, 16, kW, IspBackEnd::blc(r.space, 0), IspBackEnd::wbg(r.space, 0)), kW,
            kH);
        const IspBackEnd::Yuv want = IspBackEnd::to_yuv(IspBackEnd::polyphase(rgb, kW, kH, r.be.last().taps, kOw, kOh),
                                                        kOw, kOh, kOw, kOh, IspBackEnd::kNv12);
        for (uint32_t y = 0; y < kOh; ++y)
            ASSERT_TRUE(std::equal(&want.y[kOw * y], &want.y[kOw * y] + kOw, r.dram.host(kLuma + 64 * y, kOw)))
                << what << ": luma row " << y;
        for (uint32_t y = 0; y < want.chroma_lines; ++y)
            ASSERT_TRUE(std::equal(&want.uv[kOw * y], &want.uv[kOw * y] + kOw, r.dram.host(kChroma + 64 * y, kOw)))
                << what << ": chroma line " << y;
        const std::vector<uint32_t> bins = IspToneStage::histogram(rgb);
        for (unsigned k = 0; k < bins.size(); ++k)
            ASSERT_EQ(ports.entry(0, IspToneStage::kHistTable, 0, k), bins[k]) << what << ": bin " << k;
        const IspHithStats tone = IspHithStats::measure(rgb, kW, kH, IspHithStats::read(r.space, 0));
        ASSERT_EQ(tone.global.size(), 4 * IspHithStats::kGlobalBins);
        for (unsigned k = 0; k < tone.global.size(); ++k)
            ASSERT_EQ(ports.entry(0, IspHithStats::kGlobalTable, 0, k), tone.global[k]) << what << ": tone bin " << k;
        ASSERT_EQ(tone.local.size() * 2, IspHithStats::kLocalBytes);
        for (size_t k = 0; k < tone.local.size(); ++k) {
            uint16_t v;
            std::memcpy(&v, r.dram.host(kHith + 2 * k, 2), 2);
            ASSERT_EQ(v, tone.local[k]) << what << ": local bin " << k;
        }
    };
    run("the first frame");
    std::vector<uint32_t> every_row(kH), all_but_the_last(kH - 1);
    for (uint32_t y = 0; y < kH; ++y) every_row[y] = y;
    std::copy_n(every_row.begin(), kH - 1, all_but_the_last.begin());
    const struct {
        const char* what;
        std::vector<uint32_t> rows;
    } kChanges[] = {{"the first row", {0}},
                    {"a row inside", {11}},
                    {"the last row", {kH - 1}},
                    {"two rows far apart", {2, 20}},
                    {"no row", {}},
                    {"the second and the last but one", {1, kH - 2}},
                    // Every picture row made again (a lens that moves): the
                    // histograms are counted afresh.
                    {"every row", every_row},
                    {"every row but the last", all_but_the_last},
                    {"two rows side by side", {3, 4}}};
    for (const auto& change : kChanges) {
        for (uint32_t row : change.rows) codes[kW * row + 5] = static_cast<uint16_t>(codes[kW * row + 5] ^ 0x5A5A);
        run(change.what);
    }
}

// The raw scaler's side-by-side binning: only a demosaic size of half the
// raw width (a multiple of 4) at its height halves the mosaic, each
// colour's sites paired in order; any other size leaves it whole.
TEST(IspBackEndModel, HalfTheRawWidthAtTheDemosaicBinsEachColoursSitesInPairs) {
    struct Case {
        uint32_t size, width, height, want;
    } cases[] = {
        {2112 | 3176u << 16, 4224, 3176, 2112},
        {2016 | 2896u << 16, 4032, 2896, 2016},
        {4224 | 3176u << 16, 4224, 3176, 4224},
        {2112 | 3174u << 16, 4224, 3176, 4224},
        {3 | 4u << 16, 6, 4, 6},  // half of 6 would leave an odd mosaic
        {0, 4224, 3176, 4224},
        {1056 | 3176u << 16, 4224, 3176, 4224},
    };
    for (const Case& c : cases) {
        Rig r;
        r.put(1, IspBackEnd::kDemosaicSize, 0, c.size);
        EXPECT_EQ(IspBackEnd::demosaic_width(r.space, 1, c.width, c.height), c.want) << c.size;
        EXPECT_EQ(IspBackEnd::demosaic_width(r.space, 0, c.width, c.height), c.width) << "the other bank's";
    }
    std::vector<uint16_t> m = {10, 20, 13, 65535, 1, 2, 4, 7,  //
                               0,  5,  1,  6,     9, 9, 9, 9};
    IspBackEnd::bin_columns(m, 8, 2);
    EXPECT_EQ(m, (std::vector<uint16_t>{12, 32778, 3, 5, 1, 6, 9, 9})) << "the rounded-half-up means, 16 bits whole";
}

// A picture at its own size against the same codes boxed down from each
// pixel repeated two by two (a box's mean is then its pixel's code, so
// both give the same values): luma and chroma alike, in every format,
// for grey levels to past white, colours at random and three whose luma
// lies exactly on a half (16 + 219 x the weights' sum over white is 52.5),
// where only the same arithmetic rounds to the same byte.
TEST(IspBackEndModel, APictureAtItsOwnSizeIsTheOneItsPixelsGiveBoxed) {
    std::vector<std::array<uint16_t, 3>> pixels = {{43188, 441, 240}, {40197, 1351, 33}, {38162, 1911, 478}};
    for (uint32_t c = 0; c <= 0xFFFF; c += 97) pixels.push_back({uint16_t(c), uint16_t(c), uint16_t(c)});
    uint32_t seed = 1;
    auto next = [&] { return uint16_t((seed = seed * 1103515245u + 12345u) >> 15); };
    while (pixels.size() % 64) pixels.push_back({next(), next(), next()});
    constexpr uint32_t kW = 64;
    const uint32_t h = uint32_t(pixels.size()) / kW;
    std::vector<uint16_t> own(pixels.size() * 3), doubled(pixels.size() * 12);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            for (uint32_t k = 0; k < 3; ++k) {
                const uint16_t v = pixels[y * kW + x][k];
                own[(y * kW + x) * 3 + k] = v;
                for (uint32_t j = 0; j < 2; ++j)
                    for (uint32_t i = 0; i < 2; ++i) doubled[((2 * y + j) * 2 * kW + 2 * x + i) * 3 + k] = v;
            }
    for (uint32_t format : {IspBackEnd::kNv12, IspBackEnd::kYuv422, IspBackEnd::kLumaOnly}) {
        const IspBackEnd::Yuv got = IspBackEnd::to_yuv(own, kW, h, kW, h, format),
                              want = IspBackEnd::to_yuv(doubled, 2 * kW, 2 * h, kW, h, format);
        EXPECT_EQ(got.y, want.y) << "format " << format;
        EXPECT_EQ(got.uv, want.uv) << "format " << format;
    }
}

// Tables whose sums pass 32 bits (coefficients of up to 30000 against
// stripes of black and full scale): each pass's sum is whole before it is
// rounded and held, so the stripes come back as they went in, across and
// down alike.
TEST(IspBackEndModel, TheFilterHoldsSumsPastThirtyTwoBitsWhole) {
    IspBackEnd::Taps wide;
    wide.on = true, wide.step_x = wide.step_y = 0x10000;
    // The on-sample phase's taps 4-8, mirrored onto 3-0: 108,000 on the
    // even samples about the centre, -80,000 on the odd ones.
    const int16_t ringing[] = {30000, -20000, 30000, -20000, 9000};
    for (bool across : {true, false}) {
        IspBackEnd::Taps t = wide;
        int16_t* table = across ? t.h : t.v;
        for (unsigned k = 0; k < 5; ++k) table[(4 + k) * 8] = ringing[k];
        (across ? t.v : t.h)[4 * 8] = 8192;  // the other pass as it is
        constexpr uint32_t kSize = 11;
        std::vector<uint16_t> stripes(kSize * kSize * 3);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                for (uint32_t c = 0; c < 3; ++c) stripes[(y * kSize + x) * 3 + c] = (across ? x : y) % 2 ? 0 : 0xFFFF;
        EXPECT_EQ(IspBackEnd::polyphase(stripes, kSize, kSize, t, kSize, kSize), stripes)
            << (across ? "across" : "down");
    }
}

// A stream whose binning comes and goes: each run's picture is the one its
// own demosaic size makes (the kept mosaic and picture of the last run are
// never taken for the other width), and the scaler's window is held to
// the binned width.
TEST(IspBackEndModel, ABinnedRunDemosaicsTheHalvedMosaicAndHoldsTheWindowToIt) {
    Rig r;
    constexpr uint32_t kW = 8, kH = 4;
    std::vector<uint16_t> codes(kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) codes[i] = static_cast<uint16_t>(4200 + 1777 * i % 50000);
    for (uint32_t y = 0; y < kH; ++y) {
        const std::vector<uint8_t> line = line_of({&codes[kW * y], &codes[kW * y] + kW}, 16, false);
        std::memcpy(r.dram.host(kRaw + 64 * y, line.size()), line.data(), line.size());
    }
    r.program(7, 0);
    auto output_width = [&](uint32_t w) {
        for (uint64_t block : {uint64_t{0x330000}, uint64_t{0x330060}}) r.put(0, block, 8, w | kH << 16);
    };
    auto picture = [&](bool binned, uint32_t out_w) {
        std::vector<uint16_t> m =
            IspBackEnd::balanced_levels(codes, 16, kW, IspBackEnd::blc(r.space, 0), IspBackEnd::wbg(r.space, 0));
        const uint32_t w = binned ? kW / 2 : kW;
        if (binned) IspBackEnd::bin_columns(m, kW, kH);
        return IspBackEnd::to_yuv(IspBackEnd::demosaic(m, w, kH), w, kH, out_w, kH, IspBackEnd::kNv12).y;
    };
    auto luma = [&](uint32_t out_w) {
        std::vector<uint8_t> y;
        for (uint32_t row = 0; row < kH; ++row) {
            const uint8_t* line = r.dram.host(kLuma + 64 * row, out_w);
            y.insert(y.end(), line, line + out_w);
        }
        return y;
    };
    auto run = [&](const char* what, uint32_t size, uint32_t out_w, bool binned) {
        r.put(0, IspBackEnd::kDemosaicSize, 0, size);
        output_width(out_w);
        r.go(7, 1);
        r.wait(IspBackEnd::kRunUs);
        ASSERT_TRUE(r.be.last().wrote) << what << ": " << r.be.last().note;
        EXPECT_EQ(r.be.last().binned, binned) << what;
        EXPECT_EQ(r.be.last().width, kW) << what << ": the raw read's";
        EXPECT_EQ(luma(out_w), picture(binned, out_w)) << what;
    };
    run("binned, unscaled", kW / 2 | kH << 16, kW / 2, true);
    run("whole", kW | kH << 16, kW, false);
    run("binned again", kW / 2 | kH << 16, kW / 2, true);
    run("binned, boxed down", kW / 2 | kH << 16, 2, true);
    // A window of the raw width does not fit the binned frame.
    r.put(0, IspBackEnd::kDemosaicSize, 0, kW / 2 | kH << 16);
    output_width(kW);
    r.put(0, 0x230500, 0, 0), r.put(0, 0x230504, 0, 0x10000), r.put(0, 0x230508, 0, 0), r.put(0, 0x23050C, 0, 0x10000);
    r.go(7, 1);
    r.wait(IspBackEnd::kRunUs);
    EXPECT_FALSE(r.be.last().wrote);
    EXPECT_EQ(r.be.last().note, "scaler window outside the input or below the output");
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The picture a back end keeps from run to run is still each run's own:
// the defect correction on (its rows put back and corrected again as the
// rows around them change) and three raw sources of two sizes in turn,
// each frame checked against the stages run on their own.
TEST(IspBackEndModel, KeptPicturesStayEachSourcesOwnWithTheDefectsCorrected) {
    Rig r;
    constexpr uint64_t kTable = 0x90000;
    const uint32_t entries[] = {1u << 13 | 2u, 3u << 13 | 5u};
    r.dram.write(kTable, entries, sizeof entries);
    r.space.poke(IspBackEnd::kPdcControl, 6);
    r.space.poke(IspBackEnd::kDpcBytes, sizeof entries);
    r.space.poke(IspBackEnd::kDpcAddress, uint32_t(kTable));
    ASSERT_EQ(IspBackEnd::dpc(r.space, r.dram, 0).row.size(), 2u);
    constexpr uint32_t kH = 4;
    struct Source {
        unsigned s;
        uint32_t width;
        uint64_t raw;
        std::vector<uint16_t> codes;
    };
    Source sources[] = {{7, 8, kRaw, {}}, {6, 12, kRaw + 0x1000, {}}, {5, 8, kRaw + 0x2000, {}}};
    for (Source& s : sources) {
        r.program(s.s, 0, s.raw);
        r.put(0, IspBackEnd::raw_read_block(s.s), 7, s.width | kH << 16);
        for (uint32_t i = 0; i < s.width * kH; ++i)
            s.codes.push_back(static_cast<uint16_t>(1000 + (2003 * i + 7 * s.s) % 50000));
    }
    r.put(0, IspBackEnd::kWbgBlock, 0, 1);
    auto run = [&](const char* what, Source& s) {
        for (uint32_t y = 0; y < kH; ++y) {
            const std::vector<uint8_t> line =
                line_of({&s.codes[s.width * y], &s.codes[s.width * y] + s.width}, 16, false);
            std::memcpy(r.dram.host(s.raw + 64 * y, line.size()), line.data(), line.size());
        }
        for (uint64_t block : {uint64_t{0x330000}, uint64_t{0x330060}}) r.put(0, block, 8, s.width | kH << 16);
        r.go(s.s, 1);
        r.wait(IspBackEnd::kRunUs);
        ASSERT_TRUE(r.be.last().wrote) << what << ": " << r.be.last().note;
        std::vector<uint16_t> mosaic =
            IspBackEnd::balanced_levels(s.codes, 16, s.width, IspBackEnd::blc(r.space, 0), IspBackEnd::wbg(r.space, 0));
        IspBackEnd::correct(mosaic, s.width, kH, IspBackEnd::dpc(r.space, r.dram, 0));
        const IspBackEnd::Yuv want = IspBackEnd::to_yuv(
            IspBackEnd::colour_matrix(IspBackEnd::demosaic(mosaic, s.width, kH), IspBackEnd::ccm(r.space, 0)), s.width,
            kH, s.width, kH, IspBackEnd::kNv12);
        for (uint32_t y = 0; y < kH; ++y) {
            const uint8_t* luma = r.dram.host(kLuma + 64 * y, s.width);
            EXPECT_EQ(std::vector<uint8_t>(luma, luma + s.width),
                      std::vector<uint8_t>(&want.y[s.width * y], &want.y[s.width * y] + s.width))
                << what << ", luma line " << y;
        }
        for (uint32_t y = 0; y < want.chroma_lines; ++y) {
            const uint8_t* uv = r.dram.host(kChroma + 64 * y, s.width);
            EXPECT_EQ(std::vector<uint8_t>(uv, uv + s.width),
                      std::vector<uint8_t>(&want.uv[s.width * y], &want.uv[s.width * y] + s.width))
                << what << ", chroma line " << y;
        }
    };
    Source &a = sources[0], &b = sources[1], &c = sources[2];
    run("the first source", a);
    run("the second, wider", b);
    a.codes[1 * a.width + 4] = 60000;  // beside a defect, in its row
    run("the first again, its defect's row changed", a);
    run("the first unchanged", a);
    b.codes[b.width * kH - 1] = 7;
    run("the second again, its last code changed", b);
    a.codes[2 * a.width + 5] = 3;  // the row above the other defect
    run("the first again, the row above a defect changed", a);
    const uint32_t moved[] = {1u << 13 | 2u, 2u << 13 | 3u};  // the second defect a row up
    r.dram.write(kTable, moved, sizeof moved);
    run("the first unchanged, a defect moved", a);
    run("a third source", c);
    a.codes[0] = 40000;
    run("the first after the third", a);
    run("the second after both", b);
}

// A binned stream keeps its binned mosaic: each frame's picture is still
// the stages' own (balance, correction, binning, demosaic) as rows change
// beside and away from the defects, the defects move and go, two of them
// share a row (the second reads the first corrected) and an unbinned frame
// comes between.
TEST(IspBackEndModel, AKeptBinnedMosaicIsTheStagesOwnAsRowsAndDefectsChange) {
    Rig r;
    constexpr uint64_t kTable = 0x90000;
    constexpr uint32_t kW = 16, kH = 6;
    auto defects = [&](std::vector<uint32_t> entries) {
        r.dram.write(kTable, entries.data(), 4 * entries.size());
        r.space.poke(IspBackEnd::kDpcBytes, uint32_t(4 * entries.size()));
    };
    r.space.poke(IspBackEnd::kPdcControl, 6);
    r.space.poke(IspBackEnd::kDpcAddress, uint32_t(kTable));
    // Row 1's sites 6 and 8 (8 reads 6 corrected), row 4's site 0.
    defects({1u << 13 | 6u, 4u << 13 | 0u, 1u << 13 | 8u});
    r.program(7, 0);
    r.put(0, IspBackEnd::kWbgBlock, 0, 1);
    r.put(0, IspBackEnd::raw_read_block(7), 7, kW | kH << 16);
    std::vector<uint16_t> codes(kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) codes[i] = static_cast<uint16_t>(3000 + 4099 * i % 52000);
    auto run = [&](const char* what, bool binned) {
        const uint32_t w = binned ? kW / 2 : kW;
        for (uint32_t y = 0; y < kH; ++y) {
            const std::vector<uint8_t> line = line_of({&codes[kW * y], &codes[kW * y] + kW}, 16, false);
            std::memcpy(r.dram.host(kRaw + 64 * y, line.size()), line.data(), line.size());
        }
        r.put(0, IspBackEnd::kDemosaicSize, 0, w | kH << 16);
        for (uint64_t block : {uint64_t{0x330000}, uint64_t{0x330060}}) r.put(0, block, 8, w | kH << 16);
        r.go(7, 1);
        r.wait(IspBackEnd::kRunUs);
        ASSERT_TRUE(r.be.last().wrote) << what << ": " << r.be.last().note;
        ASSERT_EQ(r.be.last().binned, binned) << what;
        std::vector<uint16_t> mosaic =
            IspBackEnd::balanced_levels(codes, 16, kW, IspBackEnd::blc(r.space, 0), IspBackEnd::wbg(r.space, 0));
        IspBackEnd::correct(mosaic, kW, kH, IspBackEnd::dpc(r.space, r.dram, 0));
        if (binned) IspBackEnd::bin_columns(mosaic, kW, kH);
        const IspBackEnd::Yuv want = IspBackEnd::to_yuv(
            IspBackEnd::colour_matrix(IspBackEnd::demosaic(mosaic, w, kH), IspBackEnd::ccm(r.space, 0)), w, kH, w, kH,
            IspBackEnd::kNv12);
        for (uint32_t y = 0; y < kH; ++y)
            EXPECT_TRUE(std::equal(&want.y[w * y], &want.y[w * y] + w, r.dram.host(kLuma + 64 * y, w)))
                << what << ", luma line " << y;
        for (uint32_t y = 0; y < want.chroma_lines; ++y)
            EXPECT_TRUE(std::equal(&want.uv[w * y], &want.uv[w * y] + w, r.dram.host(kChroma + 64 * y, w)))
                << what << ", chroma line " << y;
    };
    run("the first frame", true);
    run("the same frame", true);
    codes[1 * kW + 10] = 60000;  // beside row 1's defects, read by the second
    run("a defect's row changed", true);
    codes[3 * kW + 3] = 5;
    run("a row between the defects changed", true);
    defects({2u << 13 | 6u, 4u << 13 | 0u, 1u << 13 | 8u});  // the first a row down
    run("a defect moved, no row changed", true);
    codes[0] = 1, codes[kW * kH - 1] = 65535;
    run("the first and last rows changed", true);
    defects({});
    run("no defects", true);
    defects({5u << 13 | 4u});
    codes[5 * kW + 2] = 40000;
    run("a defect in the last row, beside a changed site", true);
    run("unbinned between", false);
    codes[2 * kW + 7] ^= 0x1234;
    run("binned again, a row changed", true);
    run("binned, the same", true);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

constexpr uint64_t kScaler1Luma = 0x80000;

// Scaler 1's luma alone (DMA 201) beside scaler 0's 8 x 4 picture: its
// output size at 0x260008, its DMA's the same.
void scaler1(Rig& r, uint32_t width, uint32_t height) {
    r.put(0, 0x260008, 0, width | height << 16);
    r.put(0, 0x33025C, 0, 1);
    r.put(0, 0x33025C, 4, 2 | 16 << 8);
    r.put(0, 0x33025C, 5, uint32_t(kScaler1Luma));
    r.put(0, 0x33025C, 6, 64);
    r.put(0, 0x33025C, 8, width | height << 16);
}

// A frame brighter down and across, its gains bypassed.
void ramp(Rig& r) {
    r.put(0, IspBackEnd::kWbgBlock, 0, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint16_t v = static_cast<uint16_t>(4096 + 1500 * x + 5000 * y);
            r.dram.write(kRaw + 64 * y + 2 * x, &v, 2);
        }
}

TEST(IspBackEndModel, ScalerOneBoxesItsWindowOfScalerZerosPictureThroughDma201) {
    struct Case {
        const char* what;
        uint32_t crop_x, step_x, width, height;
        uint32_t block_w, block_h;  // scaler 0's samples an output sample takes
    };
    const Case cases[] = {
        {"the whole frame halved", 0, 0, 4, 2, 2, 2},
        {"the right half at 1.0", 4u << 16, 0x10000, 4, 4, 1, 1},
        {"a quarter of the width", 0, 0, 2, 4, 4, 1},
    };
    for (const Case& c : cases) {
        Rig r;
        r.program(5, 0);
        ramp(r);
        scaler1(r, c.width, c.height);
        r.put(0, 0x26000C, 0, c.crop_x);
        r.put(0, 0x260010, 0, c.step_x);
        r.put(0, 0x260018, 0, c.step_x);
        r.go(5, 1);
        r.wait(IspBackEnd::kRunUs);
        ASSERT_TRUE(r.be.last().scaler1) << c.what << ": " << r.be.last().scaler1_note;
        const uint32_t x0 = c.crop_x >> 16;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                uint32_t sum = 0;
                for (uint32_t j = 0; j < c.block_h; ++j)
                    for (uint32_t i = 0; i < c.block_w; ++i)
                        sum += r.dram.master_view(kLuma + 64 * (y * c.block_h + j) + x0 + x * c.block_w + i, 1)[0];
                const uint32_t n = c.block_w * c.block_h;
                EXPECT_EQ(r.dram.master_view(kScaler1Luma + 64 * y + x, 1)[0], (sum + n / 2) / n)
                    << c.what << " at " << x << "," << y;
            }
        EXPECT_NE(r.dram.master_view(kScaler1Luma, 1)[0], r.dram.master_view(kScaler1Luma + 64 * (c.height - 1), 1)[0])
            << c.what << ": the rows differ in the frame";
    }
}

// Format 4 is the same luma in 16-bit samples (v x 257, little-endian),
// on DMA 198 and 201 alike, each line twice the bytes: a stride that holds
// the 8-bit line but not the 16-bit one is refused.
TEST(IspBackEndModel, LumaAloneInFormatFourIsTheEightBitPictureWidened) {
    auto run = [](uint32_t format, uint32_t width, uint32_t height, Rig& r) {
        r.program(5, 0);
        ramp(r);
        r.put(0, 0x330060, 0, 0);
        r.put(0, 0x330000, 4, 2 | format << 8);
        scaler1(r, width, height);
        r.put(0, 0x33025C, 4, 2 | format << 8);
        r.go(5, 1);
        r.wait(IspBackEnd::kRunUs);
    };
    Rig narrow, wide;
    run(16, 4, 2, narrow);
    run(4, 4, 2, wide);
    ASSERT_TRUE(narrow.be.last().wrote && narrow.be.last().scaler1)
        << narrow.be.last().note << narrow.be.last().scaler1_note;
    ASSERT_TRUE(wide.be.last().wrote && wide.be.last().scaler1) << wide.be.last().note << wide.be.last().scaler1_note;
    EXPECT_EQ(narrow.be.last().scaler1_format, 16u);
    EXPECT_EQ(wide.be.last().scaler1_format, 4u);
    for (auto [at, w, h] : {std::tuple<uint64_t, uint32_t, uint32_t>{kLuma, 8, 4}, {kScaler1Luma, 4, 2}})
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t v = narrow.dram.master_view(at + 64 * y + x, 1)[0];
                const uint8_t* s = wide.dram.master_view(at + 64 * y + 2 * x, 2);
                EXPECT_EQ(s[0] | s[1] << 8, 257 * v) << std::hex << at << std::dec << " at " << x << "," << y;
            }
    EXPECT_NE(narrow.dram.master_view(kLuma, 1)[0], narrow.dram.master_view(kLuma + 64 * 3 + 7, 1)[0]);
    Rig eight, sixteen;
    run(16, 40, 2, eight);
    run(4, 40, 2, sixteen);
    EXPECT_TRUE(eight.be.last().scaler1) << "40 bytes on a 64-byte line: " << eight.be.last().scaler1_note;
    EXPECT_FALSE(sixteen.be.last().scaler1) << "80 bytes on a 64-byte line";
    EXPECT_EQ(sixteen.be.last().scaler1_note, "scaler 1 output buffer outside DRAM or below a line");
}

// With DMA 198 off (its stream too large for the host's buffer) scaler 0
// still makes its picture, at its own output size (0x23003C), and scaler 1
// boxes its window of it as with the DMA on; nothing reaches DMA 198's
// buffer. Scaler 0 off, or no output size, makes no picture.
TEST(IspBackEndModel, ScalerOneTakesScalerZerosPictureAtItsRegistersSizeWithDma198Off) {
    auto run = [](Rig& r, bool luma, uint64_t block, uint32_t value) {
        r.program(5, 0);
        ramp(r);
        scaler1(r, 4, 2);
        r.put(0, 0x23003C, 0, 8 | 4u << 16);
        if (!luma)
            for (uint64_t b : {0x330000, 0x330060}) r.put(0, b, 0, 0);
        r.put(0, block, 0, value);
        r.dram.master_view(kLuma, 1)[0] = 0xA5;
        r.dram.master_view(kScaler1Luma, 1)[0] = 0xA5;
        r.go(5, 1);
        r.wait(IspBackEnd::kRunUs);
    };
    Rig on, off;
    run(on, true, 0x230034, 0);
    run(off, false, 0x230034, 0);
    ASSERT_TRUE(on.be.last().wrote && on.be.last().scaler1) << on.be.last().note << on.be.last().scaler1_note;
    ASSERT_TRUE(off.be.last().scaler1) << off.be.last().scaler1_note;
    EXPECT_FALSE(off.be.last().wrote);
    EXPECT_EQ(off.be.last().note, "no picture output");
    EXPECT_EQ(off.dram.master_view(kLuma, 1)[0], 0xA5);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(off.dram.master_view(kScaler1Luma + 64 * y + x, 1)[0],
                      on.dram.master_view(kScaler1Luma + 64 * y + x, 1)[0])
                << "at " << x << "," << y;
    EXPECT_NE(off.dram.master_view(kScaler1Luma, 1)[0], 0xA5);
    struct Case {
        const char* what;
        uint64_t block;
        uint32_t value;
        const char* note;
    };
    const Case cases[] = {
        {"scaler 0 off", 0x230034, 1, "no picture output"},
        {"no scaler 0 output size", 0x23003C, 0, "output size not an even size"},
        {"scaler 1's DMA off too", 0x33025C, 0, "no picture output"},
    };
    for (const Case& c : cases) {
        Rig r;
        run(r, false, c.block, c.value);
        EXPECT_FALSE(r.be.last().wrote) << c.what;
        EXPECT_FALSE(r.be.last().scaler1) << c.what;
        EXPECT_EQ(r.be.last().note, c.note) << c.what;
        EXPECT_EQ(r.dram.master_view(kScaler1Luma, 1)[0], 0xA5) << c.what;
    }
}

TEST(IspBackEndModel, ScalerOneWritesNothingItCannotServeAndSaysWhy) {
    struct Case {
        const char* what;
        uint64_t block;
        uint32_t value;
        const char* note;
    };
    const Case cases[] = {
        {"scaler 1 disabled", 0x260000, 1, "scaler 1 off"},
        {"two planes", 0x33025C + 16, 2 | 20 << 8, "scaler 1 format 20 not modelled"},
        {"DMA size not the scaler's", 0x33025C + 32, 2 | 2 << 16, "scaler 1 size not its DMA's"},
        {"window past the frame", 0x260010, 0x30000, "scaler 1 window outside scaler 0's"},
        {"DMA outside DRAM", 0x33025C + 20, 0xFFFFFFC0u, "scaler 1 output buffer outside DRAM or below a line"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.program(5, 0);
        ramp(r);
        scaler1(r, 4, 2);
        r.put(0, c.block, 0, c.value);
        r.dram.master_view(kScaler1Luma, 1)[0] = 0xA5;
        r.go(5, 1);
        r.wait(IspBackEnd::kRunUs);
        EXPECT_TRUE(r.be.last().wrote) << c.what;
        EXPECT_FALSE(r.be.last().scaler1) << c.what;
        EXPECT_EQ(r.be.last().scaler1_note, c.note) << c.what;
        EXPECT_EQ(r.dram.master_view(kScaler1Luma, 1)[0], 0xA5) << c.what;
    }
}

}  // namespace
}  // namespace sim
