// The back end's run of a raw source: the bank the go names, the dones it
// reports after 200 us, and the channels it refuses (each run still ends,
// with a note, and writes nothing). The picture itself is checked against
// numpy and OpenCV (isp_back_end_truth.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/isp_back_end.h"
#include "sim/devices/neural/register_file.h"

namespace sim {
namespace {

constexpr uint64_t kRaw = 0x10000, kLuma = 0x40000, kChroma = 0x60000;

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
  }
  void go(unsigned s, uint32_t word) {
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
      {"raw stride short", raw, 5, 0x40 | 0, "raw stride below a line"},
      {"raw past DRAM", raw, 4, 0xFFFFFFC0u, "raw buffer outside DRAM"},
      {"luma off", 0x330000, 0, 0, "no picture output"},
      {"format 22", 0x330000, 4, 2 | 22 << 8, "output format 22 not modelled"},
      {"4:2:2 luma, 4:2:0 chroma", 0x330000, 4, 2 | 18 << 8, "output format 18 not modelled"},
      {"output larger", 0x330000, 8, 48 | 4 << 16, "output size not an even size within the input"},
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
  r.put(1, 0x260000, 0, 0x7E1);  // scaler 1 off
  r.put(1, 0x230034, 0, 0x7E0);
  r.put(1, 0x230038, 0, 1920 | 1080u << 16);
  r.put(1, 0x23003C, 0, 0xE000 | 640 | (480u | 0xE000) << 16);  // bits above 12 are not the size
  r.put(1, 0x230500, 0, 12u << 16 | 0xFFFF);
  r.put(1, 0x230508, 0, 0xC0000000u | 8u << 16);
  r.put(1, 0x230504, 0, 0xFF030000);
  r.put(1, 0x23050C, 0, 0x18000);
  r.put(1, 0x310B10, 0, 1);         // unit 1's DMA 55 on
  r.put(0, 0x300224, 0, 1);         // unit 0's image output only in bank 0
  r.go(9, 3);
  r.wait(IspBackEnd::kRunUs);
  EXPECT_EQ(line,
            "engine: go 1: source 9 bank 1 WBG off R gain 4660 shift 2 offsets -1 2 clips -8448 57087, B gain 0 "
            "shift 0 offsets 0 0 clips 0 0, Gr gain 0 shift 0 offsets 0 0 clips 0 0, Gb gain 0 shift 0 offsets 0 0 "
            "clips 0 0; BES 1 off src 0x0 out 0x0 crop 0,0 step 0 0; BES 0 on src 1920x1080 out 640x480 crop 12,8 "
            "step 196608 98304; out format 20; stats 0 off 1 on; CCM off");
  // The colour matrix of the bank, once its bypass (1 after reset) clears.
  const uint64_t ccm = IspBackEnd::kCcmBlock;
  r.put(1, ccm, 0, 0);
  for (unsigned i = 0; i < 9; ++i) r.put(1, ccm, 6 + i, i == 0 ? 0xF000 : i % 4 == 0 ? 4096 : 0);
  r.put(1, ccm, 3, 0x1FFFF);  // input offset -1
  r.put(1, ccm, 15 + 2, 100);  // output offset of B
  r.put(1, ccm, 18, 0x1DF00);  // minimum of R
  r.put(1, ccm, 21 + 1, 60000);
  r.go(9, 3);
  r.wait(IspBackEnd::kRunUs);
  EXPECT_NE(line.find("; CCM m -4096 0 0 0 4096 0 0 0 4096 in -1 0 0 out 0 0 100 clips -8448 0 0 60000 0 0"),
            std::string::npos)
      << line;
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
      {"red and blue swapped", stage({0, 0, 4096, 0, 4096, 0, 4096, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                     {65535, 65535, 65535}), {100, 200, 300}, {300, 200, 100}},
      {"half of each, rounded half up", stage({2048, 2048, 0, 0, 2048, 0, 1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                             {65535, 65535, 65535}), {3, 2, 0}, {3, 1, 0}},
      {"offsets, then the clips and 16 bits", stage({4096, 0, 0, 0, 4096, 0, 0, 0, -4096}, {-1000, 0, 0},
                                                    {0, 9000, 0}, {0, 0, -8448}, {65535, 60000, 65535}),
       {500, 60000, 200}, {0, 60000, 0}},
      {"a minimum above the maximum", stage({4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}, {0, 0, 0},
                                            {5000, 0, 0}, {4000, 65535, 65535}), {100, 65535, 7}, {4000, 65535, 7}},
  };
  for (const Case& k : cases) EXPECT_EQ(IspBackEnd::colour_matrix(k.in, k.stage), k.want) << k.what;
}

}  // namespace
}  // namespace sim
