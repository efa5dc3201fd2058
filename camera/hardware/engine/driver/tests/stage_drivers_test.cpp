// The embedded stages on a shadow image: the hue map's set-up and motion
// constants from zero and all-ones registers, its rounding, the gain/offset
// and lens-shading registers over all-ones (kept bits), each stage's
// window, and the face-detection block of revision 1.4 answering nothing
// but its TME map size.
#include "camera/hardware/engine/driver/Ridez/stage_drivers.h"

#include <vector>

#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

constexpr uint32_t kBase = 0x30000;

struct Word {
    uint32_t offset, fromZero, fromOnes;
};

// Every word of [kBase, kBase + span) filled with 0 and then all ones,
// `body` run on the stage each time, the words read back.
struct Images {
    std::vector<uint32_t> zero, ones;
};
template <typename Stage, typename Body>
Images Fill(Engine& e, uint32_t span, Body body) {
    Images out;
    e.run([&] {
        for (uint32_t fill : {0u, 0xFFFFFFFFu}) {
            auto* img = Engine::image("W");
            for (uint32_t o = 0; o < span; o += 4) img->WriteRawReg(0, kBase + o, fill);
            {
                Stage s("S", nullptr, img, kBase);
                body(s);
            }
            for (uint32_t o = 0; o < span; o += 4) (fill ? out.ones : out.zero).push_back(img->ReadRawReg(kBase + o));
            delete img;
        }
    });
    return out;
}

void Expect(const std::vector<uint32_t>& zero, const std::vector<uint32_t>& ones, const Word* words, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Word& w = words[i];
        ASSERT_LT(w.offset / 4, zero.size());
        EXPECT_EQ(zero[w.offset / 4], w.fromZero) << "+" << w.offset;
        EXPECT_EQ(ones[w.offset / 4], w.fromOnes) << "+" << w.offset;
    }
}

TEST(StageDrivers, HueMapSetUpFromZeroAndFromOnes) {
    const float factors[3] = {1.0f, 2.0f, 0.5f};
    auto body = [&](CISPHueMapDrvRidez& h) {
        h.SetSrcSize(0x2345, 0x3456);  // 13-bit fields
        h.Config(1.5f, factors, 0x12345, -2, 6);
        h.MCConfig(true);
        h.Enable(true);
    };
    Engine e;
    const Images got = Fill<CISPHueMapDrvRidez>(e, 152, body);
    ASSERT_TRUE(e.ready);
    const Word words[] = {
        {0, 0x345 | 0x1456u << 16, 0xE000E000u | 0x345 | 0x1456u << 16},
        // Bits 1 and 13 set, mode 6 mod 4 in bits 3-4, 2, 5, 6, 9-12, 16 cleared.
        {52, 0x2013, (0xFFFFFFFFu & ~0x13E7Eu) | 0x2013},
        {56, 0x0707000F, 0xF7F7FFFF},
        {60, 7, 0xFFFFFFFF},
        {64, 0x2345, 0xFFFF2345},
        {68, 0xFFFE, 0xFFFFFFFE},
        {72, 1024, 0xFFFF0400},
        {76, 512, 0xFFFF0200},
        {80, 2048, 0xFFFF0800},
        {96, 16384, 0xFFFF4000},
        {100, 32768, 0xFFFF8000},
        {104, 8192, 0xFFFF2000},
        {108, 1536, 0xFFFF0600},
        {120, 0x490, 0xFFFF0490},
        {124, 0x0CCD0021, 0x8CCD8021},
        {128, 0x040050CF, 0xE4FF50CF},
        {132, 0x8000, 0xFFFF8000},
        {136, 0x40, 0xFFFFFF40},
        {140, 0x4001, 0xE0FF4001},
        {144, 0x482, 0xFFFFFC82},
        {148, 0x39B5, 0xFFFF39B5},
        {84, 0, 0xFFFFFFFF},  // between the fields: untouched
    };
    Expect(got.zero, got.ones, words, sizeof words / sizeof words[0]);
}

// Half away from zero, 16 bits kept; a factor of 0 saturates its
// reciprocal; the motion set-up off clears only its enable nibble.
TEST(StageDrivers, HueMapRoundingAndMotionOff) {
    struct Case {
        float scalar, factor;
        uint32_t scalarWord, reciprocal, factorWord;
    };
    const Case cases[] = {
        {0.00048828125f, 3.0f, 1, 341, 49152},      // 0.5 rounds up, 341.33 down
        {-0.00048828125f, -4096.0f, 0xFFFF, 0, 0},  // -0.5 away from zero; -0.25 to 0; -2^26 low bits 0
        {64.0f, 0.0f, 0, 0xFFFF, 0},                // 65536's low bits; the reciprocal held
        {0.0f, 0.0009765625f, 0, 0, 16},            // 1024 / 2^-10 = 2^20: low bits 0
    };
    Engine e;
    std::vector<uint32_t> got;
    uint32_t motion = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPHueMapDrvRidez h("H", nullptr, img, kBase);
            for (const Case& c : cases) {
                const float f[3] = {c.factor, c.factor, c.factor};
                h.Config(c.scalar, f, 0, 0, 0);
                got.push_back(img->ReadRawReg(kBase + 108));
                got.push_back(img->ReadRawReg(kBase + 80));
                got.push_back(img->ReadRawReg(kBase + 104));
            }
            img->WriteRawReg(0, kBase + 56, 0xFFFFFFFF);
            h.MCConfig(false);
            motion = img->ReadRawReg(kBase + 56);
            EXPECT_EQ(h.WindowEnd(), uint64_t{kBase} + 152);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(got.size(), 3 * (sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(got[3 * i], cases[i].scalarWord) << i;
        EXPECT_EQ(got[3 * i + 1], cases[i].reciprocal) << i;
        EXPECT_EQ(got[3 * i + 2], cases[i].factorWord) << i;
    }
    EXPECT_EQ(motion, 0xF7F7FFF0u);
}

// Over all-ones registers the region keeps bits 13-15 and 29-31, the gain
// word is whole (its shift cleared), the shift keeps the gain, offsets and
// clips are whole masked words; the clip counters are the block's.
TEST(StageDrivers, GainOffsetOverOnes) {
    Engine e;
    auto goc = [](CISPGOCDrvRidez& g) {
        g.Enable(true);
        g.RegionSet(8, 4, 4008, 3004);
        g.GainSet(0, 0x1234);
        g.GainSet(1, 0x400);
        g.GainShiftSet(1, 3);
        g.OffsetsSet(2, static_cast<uint32_t>(-64), 0x12345);
        g.ClipsSet(3, static_cast<uint32_t>(-1), 0x1FFFF);
        EXPECT_EQ(g.WindowEnd(), uint64_t{kBase} + 132);
    };
    const Images got = Fill<CISPGOCDrvRidez>(e, 132, goc);
    ASSERT_TRUE(e.ready);
    const Word words[] = {
        {0, 0, 0xFFFFFFFE},
        {12, 8 | 4u << 16, 0xE000E000u | 8 | 4u << 16},
        {16, 4008 | 3004u << 16, 0xE000E000u | 4008 | 3004u << 16},
        {20, 0x1234, 0x1234},
        {24, 0x400 | 3u << 20, 0x400 | 3u << 20},
        {44, 0x1FFC0, 0x1FFC0},
        {60, 0x12345 & 0x1FFFF, 0x12345 & 0x1FFFF},
        {80, 0x1FFFF, 0x1FFFF},
        {96, 0xFFFF, 0xFFFF},
        {100, 0, 0xFFFFFFFF},
    };
    Expect(got.zero, got.ones, words, sizeof words / sizeof words[0]);
}

// Lens shading's region and first pixel are whole words; its bypass keeps
// the other bits of its word.
TEST(StageDrivers, LensShadingOverOnes) {
    Engine e;
    auto lsc = [](CISPLSCDrvRidez& l) {
        l.Enable(false);
        l.RegionSet(8, 4, 4008, 3004);
        l.ConfigFirstPix(7);
        l.GridSpacingSet(5, 6);
        l.GridOffsetSet(0xFFFFFFFF, 3);
        EXPECT_EQ(l.WindowEnd(), uint64_t{kBase} + 124);
    };
    const Images got = Fill<CISPLSCDrvRidez>(e, 124, lsc);
    ASSERT_TRUE(e.ready);
    const Word words[] = {
        {0, 1, 0xFFFFFFFF},
        {12, 8 | 4u << 16, 8 | 4u << 16},
        {16, 4008 | 3004u << 16, 4008 | 3004u << 16},
        {20, 3, 3},
        {32, 0x20001, 0x20001},
        {36, 0x1FFFFFFF, 0x1FFFFFFF},
        {40, 3, 3},
        {24, 0, 0xFFFFFFFF},
    };
    Expect(got.zero, got.ones, words, sizeof words / sizeof words[0]);
}

TEST(StageDrivers, FaceDetectionRevisionsAnswer) {
    uint16_t base[4] = {1, 1, 1, 1}, rev[4] = {1, 1, 1, 1};
    uint32_t answers[2][4] = {};
    Engine e;
    e.run([&] {
        CISPAHFDDrv b("FDDrv0", nullptr, nullptr);
        CISPAHFD1p4Drv r("FDDrv1", nullptr, nullptr);
        b.SetPREOutputSize(640, 480, 1280, 960, &base[0], &base[1], &base[2], &base[3]);
        r.SetPREOutputSize(640, 480, 1280, 960, &rev[0], &rev[1], &rev[2], &rev[3]);
        CISPAHFDDrv* both[2] = {&b, &r};
        for (uint32_t i = 0; i < 2; ++i) {
            answers[i][0] = static_cast<uint32_t>(both[i]->Reset());
            answers[i][1] = both[i]->GetPREMapSize();
            answers[i][2] = both[i]->GetTMEMapSize();
            answers[i][3] = both[i]->GetFVAR();
        }
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(base[i], 64u);
        EXPECT_EQ(rev[i], 1u);
    }
    const uint32_t want[2][4] = {{0, 64, 64, 0}, {0, 0, 0x6000, 0}};
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(answers[i][k], want[i][k]) << i << " " << k;
}

}  // namespace
}  // namespace camtest
