// Transfer curves as lookup tables: the breakpoints' input codes, rounding
// and clamping to the register width, packing, the banks they go to, and
// the blender's sRGB table.
#include <math.h>

#include "display/blocks/blend/blend.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/colour/transfer_lut.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using GLB::LUTBreakpoint;
using GLB::LUTDescriptor;

double identity(double x) { return x; }
double constant_1_5(double) { return 1.5; }
double negative(double) { return -0.25; }

unsigned g_evaluations = 0;
double counted(double x) {
    ++g_evaluations;
    return x;
}

class TransferTables : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // On the core (the tables live on its heap): the table's words.
    static std::vector<uint32_t> built(GLB::TransferFn fn, const LUTDescriptor& d) {
        std::vector<uint32_t> out;
        const GLB::FunctionCurve curve(fn);
        GLB::TransferLUT* lut = GLB::buildTransferLUT(curve, d);
        EXPECT_NE(lut, nullptr);
        if (!lut) return out;
        if (lut->table()) out.assign(lut->table(), lut->table() + lut->words());
        lut->release();
        return out;
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

constexpr LUTBreakpoint kLinear[] = {{0, 0}, {768, 1u << 20}};

TEST_F(TransferTables, InputCodesFollowTheBreakpoints) {
    // (0, 0), (768, 2^20): entry k's code is k 2^20 / 768, truncated; the
    // identity at scale 2^20 gives the codes back.
    std::vector<uint32_t> words, segmented;
    const LUTBreakpoint bp[] = {{0, 0}, {4, 1u << 20}, {6, 1u << 22}};
    run([&] {
        words = built(identity, {769, 0, kLinear, 2, 1u << 20, 32, 0, 0});
        // Segments: dense below 1.0, then doubling.
        segmented = built(identity, {7, 0, bp, 3, 1u << 16, 32, 0, 0});
    });
    ASSERT_EQ(words.size(), 769u);
    for (uint32_t k = 0; k < 769; ++k) EXPECT_EQ(words[k], uint32_t(uint64_t(k) << 20) / 768) << k;
    EXPECT_EQ(segmented, (std::vector<uint32_t>{0, 0x4000, 0x8000, 0xC000, 0x10000, 0x28000, 0x40000}));
}

TEST_F(TransferTables, OutputsAreRoundedAndClampedToTheRegisterWidth) {
    struct Case {
        GLB::TransferFn fn;
        uint32_t bits;
        uint32_t want;
    } cases[] = {
        {constant_1_5, 24, 0xC00000},
        {constant_1_5, 23, 0x7FFFFF},
        {negative, 24, 0},
    };
    std::vector<std::vector<uint32_t>> words;
    run([&] {
        for (const Case& c : cases) words.push_back(built(c.fn, {2, 0, kLinear, 2, 0x800000, c.bits, 0, 0}));
    });
    ASSERT_EQ(words.size(), std::size(cases));
    for (size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(words[i].size(), 2u);
        EXPECT_EQ(words[i][1], cases[i].want) << cases[i].bits;
    }
}

TEST_F(TransferTables, EmptyOddAndShortTables) {
    g_evaluations = 0;
    const LUTBreakpoint bp[] = {{0, 0}, {4, 4u << 20}};
    std::vector<uint32_t> empty, odd, shortList;
    run([&] {
        empty = built(counted, {0, 0, kLinear, 2, 1u << 20, 32, 0, 0});
        // Packed, an odd count: the last word holds only its low half (and
        // is inside the table).
        odd = built(identity, {5, 1, bp, 2, 1, 16, 0, 0});
        // Breakpoints that end before the last entry name no segment for it.
        shortList = built(identity, {800, 0, kLinear, 2, 1u << 20, 32, 0, 0});
    });
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(g_evaluations, 0u);
    EXPECT_EQ(odd, (std::vector<uint32_t>{0x00010000, 0x00030002, 0x00000004}));
    EXPECT_TRUE(shortList.empty());
}

TEST_F(TransferTables, UploadFillsTheChosenChannelsBanks) {
    Stream s;
    std::vector<uint32_t> words(1025);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x100 + i;
    run([&] {
        const LUTDescriptor d = {1025, 0, kLinear, 2, 1, 32, 0x70000, 0x78000};
        GLB::uploadLUT(&s.stream, 0x5, d, words.data(), uint32_t(words.size()));
    });
    // Channels 0 and 2: 1024 words to each bank, word 1024 to its own register.
    EXPECT_EQ(s.recorder.last(0x70000), 0x100u);
    EXPECT_EQ(s.recorder.last(0x70000 + 1023 * 4), 0x100u + 1023);
    EXPECT_EQ(s.recorder.count(0x70000 + 1024 * 4), 0u);  // channel 1's bank
    EXPECT_EQ(s.recorder.last(0x70000 + 2 * 1024 * 4), 0x100u);
    EXPECT_EQ(s.recorder.last(0x78000), 0x100u + 1024);
    EXPECT_EQ(s.recorder.count(0x78004), 0u);
    EXPECT_EQ(s.recorder.last(0x78008), 0x100u + 1024);
}

// The blender decodes sRGB: 1281 words per channel, 1.0 at entry 1024.
TEST_F(TransferTables, TheBlendersTableIsTheSrgbDecodingCurve) {
    Stream s;
    bool pendingAfter = true;
    size_t writesSecond = 0;
    run([&] {
        GLB::UPBlock_Blend blend;
        blend.init(nullptr);
        blend.did_boot(&s.stream);
        GLB::UPBlock_Blend::Inputs none = {2, {3, 3}, {0, 0}};
        EXPECT_EQ(blend.program_blend(&s.stream, nullptr, none, false), 0u);
        pendingAfter = blend.tables_pending();
        const size_t before = s.recorder.writes.size();
        blend.program_blend(&s.stream, nullptr, none, false);
        writesSecond = s.recorder.writes.size() - before;
    });
    EXPECT_FALSE(pendingAfter);
    EXPECT_LT(writesSecond, 10u);  // built once, not per swap
    for (uint32_t bank : {0x6001Cu, 0x61420u, 0x62824u}) {
        EXPECT_EQ(s.recorder.last(bank), 0u);
        EXPECT_EQ(s.recorder.last(bank + 1024 * 4), 0xFFFFFFu);
        // Entry 512: code 0.5, decoded.
        EXPECT_NEAR(double(s.recorder.last(bank + 512 * 4)), pow((0.5 + 0.055) / 1.055, 2.4) * 0xFFFFFF,
                    0xFFFFFF * 1e-5);
        EXPECT_EQ(s.recorder.count(bank + 1280 * 4), 1u);
    }
}

}  // namespace
