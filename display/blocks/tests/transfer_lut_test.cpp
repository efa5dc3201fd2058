// Transfer curves as lookup tables: the breakpoints' input codes, rounding
// and clamping to the register width, packing, the banks they go to, and
// the blender's sRGB table.
#include <math.h>
#include <vector>
#include <algorithm>

#include "display/blocks/blend/blend.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/colour/gamma_luts.h"
#include "display/framebuffer/colour/transfer_lut.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using GLB::LUTBreakpoint;
using GLB::LUTDescriptor;
using ColorCalibrationState = ::ColorCalibrationState;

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

// A curve block of the host's calibration (type, exponent g, a, b) set
// into a slot of the global location.
void set_curve(ColorCalibrationState* state, uint32_t slot, uint32_t mask, uint32_t type, float g, float a = 0,
               float b = 0) {
    GLB::CurveBlock block = {};
    block.version = 1, block.type = type, block.g = g, block.a = a, block.b = b;
    const uint32_t params[4] = {0, slot, mask, 0};
    EXPECT_EQ(state->setCurve(reinterpret_cast<const uint8_t*>(&block), params, nullptr, 0), 0u);
}

constexpr LUTBreakpoint kGammaSpacing[] = {{0, 0},          {256, 1u << 16}, {384, 1u << 17},
                                           {512, 1u << 18}, {640, 1u << 19}, {768, 1u << 20}};
constexpr LUTDescriptor kExtendedGamma = {769, 0, kGammaSpacing, 6, 0x800000, 24, 0x70000, 0};

// Mode 5: slot 5's curve in every channel's bank; on the panel itself it
// is led in below 1/scale and follows x^(1/2.2) above; a curve of slot 5
// absent or the global location invalid writes nothing.
TEST_F(TransferTables, TheExtendedGammaTakesSlotFivesCurveIntoEveryBank) {
    struct Case {
        const char* what;
        bool external;
        float scale;
    } cases[] = {{"an external display", true, 1.0f},
                 {"the panel at scale 1", false, 1.0f},
                 {"the panel at scale 2", false, 2.0f}};
    struct Got {
        bool ok;
        uint32_t at256[3], at512, at768;
    };
    std::vector<Got> got;
    bool withoutCurve = true, invalid = true;
    size_t writesWithout = 1, writesInvalid = 1;
    run([&] {
        for (const Case& c : cases) {
            Stream s;
            auto* state = new ColorCalibrationState();
            set_curve(state, 5, 7, 1, 2.0f);  // x^2
            Got g = {};
            g.ok = GLB::buildGammaLUTsExtended(state, &s.stream, GLB::kExtendedGamma, kExtendedGamma, nullptr, nullptr,
                                               c.scale, c.external);
            for (uint32_t ch = 0; ch < 3; ++ch) g.at256[ch] = s.recorder.last(0x70000 + ch * 769 * 4 + 256 * 4);
            g.at512 = s.recorder.last(0x70000 + 512 * 4);
            g.at768 = s.recorder.last(0x70000 + 768 * 4);
            got.push_back(g);
            delete state;
        }
        Stream empty;
        auto* state = new ColorCalibrationState();
        set_curve(state, 4, 7, 1, 2.0f);  // valid, but nothing in slot 5
        withoutCurve = GLB::buildGammaLUTsExtended(state, &empty.stream, GLB::kExtendedGamma, kExtendedGamma, nullptr,
                                                   nullptr, 1.0f, false);
        writesWithout = empty.recorder.writes.size();
        set_curve(state, 5, 3, 1, 2.0f);  // red and green only: the global location is not valid
        invalid = GLB::buildGammaLUTsExtended(state, &empty.stream, GLB::kExtendedGamma, kExtendedGamma, nullptr,
                                              nullptr, 1.0f, false);
        writesInvalid = empty.recorder.writes.size();
        delete state;
    });
    ASSERT_EQ(got.size(), std::size(cases));
    auto word = [](double y) { return uint32_t(std::min(y * 0x800000 + 0.5, double(0xFFFFFF))); };
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(got[i].ok);
        // Entry 256 is 1/16, entry 512 is 1/4, entry 768 is 1.0.
        auto curve = [&](double x) {
            if (c.external) return double(powf(float(x), 2.0f));
            const float s = 1.0f / c.scale;
            if (x < 1 / s) return double(powf(float(s * x), 2.0f)) * double(powf(1 / s, 0.45454547f));
            return double(powf(float(x), 0.45454547f));
        };
        for (uint32_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(double(got[i].at256[ch]), word(curve(1.0 / 16)), 1.0) << ch;
        EXPECT_NEAR(double(got[i].at512), word(curve(0.25)), 1.0);
        EXPECT_NEAR(double(got[i].at768), word(curve(1.0)), 1.0);
    }
    EXPECT_FALSE(withoutCurve);
    EXPECT_EQ(writesWithout, 0u);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(writesInvalid, 0u);
}

constexpr LUTBreakpoint kBlendSpacing[] = {{0, 0},           {1024, 1u << 20}, {1056, 1u << 21},
                                           {1120, 1u << 22}, {1248, 1u << 23}, {1280, 9u << 20}};
constexpr LUTDescriptor kBlendExtended = {1281, 0, kBlendSpacing, 6, 1u << 24, 32, 0x6001C, 0};

// Mode 2: slot 2's curve, raised by slot 4's power at the scale; mode 3:
// slot 6's curve of the channel's entry (else its first) after slot 7's,
// in the sRGB domain. Each channel's bank gets its own table.
TEST_F(TransferTables, TheBlendAndRangeModesComposeTheGlobalSlots) {
    uint32_t blend512 = 0, blend1024 = 0, range[3] = {};
    bool blendOk = false, rangeOk = false, unknownType = true;
    run([&] {
        Stream s;
        auto* state = new ColorCalibrationState();
        set_curve(state, 2, 7, 1, 2.0f);  // x^2
        set_curve(state, 4, 7, 1, 0.5f);  // then 2 (y / 2)^0.5
        blendOk = GLB::buildGammaLUTsExtended(state, &s.stream, GLB::kExtendedBlend, kBlendExtended, nullptr, nullptr,
                                              2.0f, false);
        blend512 = s.recorder.last(0x6001C + 1281 * 4 + 512 * 4);  // channel 1
        blend1024 = s.recorder.last(0x6001C + 2 * 1281 * 4 + 1024 * 4);
        delete state;

        Stream r;
        state = new ColorCalibrationState();
        set_curve(state, 6, 3, 1, 2.0f);  // entry 0: red and green, x^2
        set_curve(state, 6, 4, 1, 3.0f);  // entry 1: blue, x^3
        rangeOk = GLB::buildGammaLUTsExtended(state, &r.stream, GLB::kExtendedRange, kBlendExtended, nullptr, nullptr,
                                              1.0f, false);
        for (uint32_t ch = 0; ch < 3; ++ch) range[ch] = r.recorder.last(0x6001C + ch * 1281 * 4 + 512 * 4);
        set_curve(state, 6, 7, 9, 1.0f);  // a type no curve has
        unknownType = GLB::buildGammaLUTsExtended(state, &r.stream, GLB::kExtendedRange, kBlendExtended, nullptr,
                                                  nullptr, 1.0f, false);
        delete state;
    });
    EXPECT_TRUE(blendOk);
    // Entry 512 is 0.5: 2 (0.25 / 2)^0.5.
    EXPECT_NEAR(double(blend512), 2 * sqrt(0.125) * (1u << 24), 64.0);
    EXPECT_NEAR(double(blend1024), 2 * sqrt(0.5) * (1u << 24), 64.0);
    EXPECT_TRUE(rangeOk);
    // Entries 0 (mask 3) and 1 (mask 4) serve channels 0 and 1; channel 2
    // has no entry of its own and takes the first.
    auto srgb = [](double e) { return GLB::srgbDecode(e) * (1u << 24); };
    const double encoded = GLB::srgbEncode(0.5);
    EXPECT_NEAR(double(range[0]), srgb(powf(float(encoded), 2.0f)), 64.0);
    EXPECT_NEAR(double(range[1]), srgb(powf(float(encoded), 3.0f)), 64.0);
    EXPECT_NEAR(double(range[2]), srgb(powf(float(encoded), 2.0f)), 64.0);
    EXPECT_FALSE(unknownType);
}

// Under a global calibration the blender's banks take slot 2's curve at
// 2^24 for 1.0, and a passthrough swap keeps them in use once; a
// calibration without a curve of slot 2 leaves the sRGB tables and the
// blender programmed.
TEST_F(TransferTables, UnderAGlobalCalibrationTheBlenderTakesSlotTwo) {
    uint32_t curve512 = 0, controls[2] = {}, matrixOnly1024 = 0, matrixOnlyStatus = 1;
    size_t secondTables = 1;
    run([&] {
        Stream s;
        GLB::UPBlock_Blend blend;
        blend.init(nullptr);
        blend.did_boot(&s.stream);
        auto* state = new ColorCalibrationState();
        state->addListener(&blend);
        set_curve(state, 2, 7, 1, 2.0f);  // x^2
        GLB::UPBlock_Blend::Inputs none = {2, {3, 3}, {0, 0}};
        EXPECT_EQ(blend.program_blend(&s.stream, nullptr, none, true), 0u);
        curve512 = s.recorder.last(GLB::UPBlock_Blend::kTable1 + 512 * 4);
        controls[0] = s.recorder.last(GLB::UPBlock_Blend::kControl);
        const size_t before = s.recorder.count(GLB::UPBlock_Blend::kTable0);
        blend.program_blend(&s.stream, nullptr, none, true);
        controls[1] = s.recorder.last(GLB::UPBlock_Blend::kControl);
        secondTables = s.recorder.count(GLB::UPBlock_Blend::kTable0) - before;
        delete state;

        Stream m;
        GLB::UPBlock_Blend plain;
        plain.init(nullptr);
        plain.did_boot(&m.stream);
        state = new ColorCalibrationState();
        state->addListener(&plain);
        uint8_t matrix[64] = {1};
        const uint32_t params[3] = {0, 2, 0};
        state->setMatrix(matrix, params);
        matrixOnlyStatus = plain.program_blend(&m.stream, nullptr, none, false);
        matrixOnly1024 = m.recorder.last(GLB::UPBlock_Blend::kTable2 + 1024 * 4);
        delete state;
    });
    // Entry 512 is 0.5.
    EXPECT_NEAR(double(curve512), 0.25 * (1u << 24), 1.0);
    EXPECT_EQ(controls[0], 0x11u);  // bypass, tables in use for the rebuild
    EXPECT_EQ(controls[1], 0x01u);
    EXPECT_EQ(secondTables, 0u);
    EXPECT_EQ(matrixOnlyStatus, 0u);
    EXPECT_EQ(matrixOnly1024, 0xFFFFFFu);
}

// With a contrast k the extended gamma stretches the curve: black below
// f0 + (f1 - f0) k / 2, white past 1 - (f1 - f0) k / 2 on the input, linear
// between (x^2 with k = 0.5: 0 up to 0.25, 1 from 0.75 on).
TEST_F(TransferTables, AContrastStretchesTheExtendedGamma) {
    uint32_t at512 = 9, at704 = 0, at768 = 0;
    run([&] {
        Stream s;
        auto* state = new ColorCalibrationState();
        set_curve(state, 5, 7, 1, 2.0f);
        state->contrast = 0.5f;
        EXPECT_TRUE(GLB::buildGammaLUTsExtended(state, &s.stream, GLB::kExtendedGamma, kExtendedGamma, nullptr, nullptr,
                                                1.0f, true));
        at512 = s.recorder.last(0x70000 + 512 * 4);  // 0.25
        at704 = s.recorder.last(0x70000 + 704 * 4);  // 0.75
        at768 = s.recorder.last(0x70000 + 768 * 4);  // 1.0
        delete state;
    });
    EXPECT_EQ(at512, 0u);
    EXPECT_NEAR(double(at704), (0.5625 - 0.25) / 0.5 * 0x800000, 1.0);
    EXPECT_EQ(at768, 0x800000u);
}

}  // namespace
