// A module's calibration decoding (every family, the VD56G0 format and its
// PDP preset) and the phase-detection register images: each generator
// writes exactly its fields, and the values at their ends.
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/hardware/phase_layouts/pdaf_calibration.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"

namespace {

using PDAF::Grid;
using PDAF::SensorDescr;
using PDAF::SensorUnit;
namespace ISP = PDAF::ISP;

// Packs values of `bits` bits into a big-endian stream.
std::vector<uint8_t> pack(const std::vector<uint32_t>& v, unsigned bits, size_t bytes) {
    std::vector<uint8_t> out(bytes, 0);
    size_t at = 0;
    for (uint32_t x : v)
        for (unsigned b = 0; b < bits; ++b, ++at)
            if (x >> (bits - 1 - b) & 1) out[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
    return out;
}

std::unique_ptr<SensorUnit> decode(int id, const std::vector<uint8_t>& g, const std::vector<uint8_t>& x,
                                   bool* ok = nullptr) {
    auto u = std::make_unique<SensorUnit>();
    memset(u.get(), 0x11, sizeof *u);
    const bool r = SensorUnit::Decode(*SensorDescr::Get(id), g.data(), static_cast<unsigned>(g.size()), x.data(),
                                      static_cast<unsigned>(x.size()), *u);
    if (ok) *ok = r;
    return u;
}

bool zero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// ---- decoding

TEST(PdafCalibration, HhcDecodesHorizontalPairsAndLeavesVerticalZero) {
    // Pair k = (H1, H0) = (2000 + k, 1000 + k).
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < 96; ++k) v.push_back(2000 + k), v.push_back(1000 + k);
    std::vector<uint8_t> x(384);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<uint8_t>(i);
    bool ok = false;
    auto u = decode(PDAF::IN_IMX405_2x1HHC, pack(v, 13, 312), x, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(u->nvm.gain[PDAF::H0][0][0], 1000);  // first node, clamped corner
    EXPECT_EQ(u->nvm.gain[PDAF::H1][0][0], 2000);
    EXPECT_EQ(u->nvm.gain[PDAF::H0][16][16], 1095);  // last node
    EXPECT_EQ(u->nvm.gain[PDAF::H1][16][16], 2095);
    EXPECT_TRUE(zero(u->nvm.gain[PDAF::V0], sizeof u->nvm.gain[0] * 2));
    EXPECT_TRUE(zero(u->nvm.xtalk[PDAF::V0], sizeof u->nvm.xtalk[0] * 2));
    // Block 0 is H0 RIGHT: its first byte at node (0, 0); block 4 H1 LEFT.
    EXPECT_EQ(u->nvm.xtalk[PDAF::H0][PDAF::RIGHT][0][0], 0);
    EXPECT_EQ(u->nvm.xtalk[PDAF::H1][PDAF::LEFT][0][0], static_cast<int8_t>(192));
    EXPECT_EQ(u->nvm.xtalk[PDAF::H0][PDAF::LEFT][8][8], 95);  // block 1's last byte
    EXPECT_TRUE(zero(u->scratch, sizeof u->scratch));
}

TEST(PdafCalibration, OneByOneGainsAndTheFamiliesRowSteps) {
    // H part: node k holds (H0, H1) = (100 + k, 300 + k); V part (V0, V1) =
    // (500 + k, 700 + k).
    std::vector<uint32_t> h, v;
    for (uint32_t k = 0; k < 96; ++k)
        h.push_back(100 + k), h.push_back(300 + k), v.push_back(500 + k), v.push_back(700 + k);
    std::vector<uint8_t> g = pack(h, 12, 288), gv = pack(v, 12, 288);
    g.insert(g.end(), gv.begin(), gv.end());
    auto u = decode(PDAF::DB_IMX703_1x1HVD, g, std::vector<uint8_t>(120, 0));
    EXPECT_EQ(u->nvm.gain[PDAF::H0][0][0], 100);
    EXPECT_EQ(u->nvm.gain[PDAF::H1][0][0], 300);
    EXPECT_EQ(u->nvm.gain[PDAF::V0][0][0], 500);
    EXPECT_EQ(u->nvm.gain[PDAF::V1][16][16], 795);
    // Rows ramp by 16 a source row: the IMX405's output rows lie 199
    // pixels apart, the IMX353's 189, so their middle rows differ.
    std::vector<uint32_t> pairs;
    for (uint32_t k = 0; k < 96; ++k) pairs.push_back(1000 + 16 * (k / 16)), pairs.push_back(1000 + 16 * (k / 16));
    const auto hhc = pack(pairs, 13, 312);
    const std::vector<uint8_t> x(384, 0);
    auto a = decode(PDAF::IN_IMX405_2x1HHC, hhc, x), b = decode(PDAF::MT_IMX353_2x1HHC, hhc, x);
    EXPECT_GT(a->nvm.gain[PDAF::H0][8][8], b->nvm.gain[PDAF::H0][8][8]);
    EXPECT_EQ(a->nvm.gain[PDAF::H0][8][0], a->nvm.gain[PDAF::H0][8][16]);  // flat along a row
}

// Ramps along x for the H types and along y for the V types, one code a
// pixel from each type's first node: the resampled table reads
// 1000 + (node position - first node position) wherever it lies between
// nodes, so every module's node positions show.
TEST(PdafCalibration, OneByOneNodePositionsByModule) {
    struct Case {
        int id;
        int32_t h0x, h1x, v0y, v1y, stepY;
    } cases[] = {
        {PDAF::DB_IMX703_1x1HVD, 69, 77, 74, 70, 189}, {PDAF::WI_IMX603_1x1HVD, 66, 74, 73, 69, 189},
        {PDAF::TX_IMX403_1x1HVD, 66, 74, 89, 85, 199}, {PDAF::ON_IMX503_1x1HVD, 66, 74, 89, 85, 199},
        {PDAF::WY_IMX343_1x1HVC, 66, 74, 79, 87, 189},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> h, v;
        for (uint32_t n = 0; n < 96; ++n) {
            h.push_back(1000 + 272 * (n % 16)), h.push_back(1000 + 272 * (n % 16));
            const uint32_t vy = k.stepY == 199 ? 200 : 192;
            v.push_back(1000 + vy * (n / 6)), v.push_back(1000 + vy * (n / 6));
        }
        std::vector<uint8_t> g = pack(h, 12, 288), gv = pack(v, 12, 288);
        g.insert(g.end(), gv.begin(), gv.end());
        auto u = decode(k.id, g, std::vector<uint8_t>(120, 0));
        const int32_t x = 5 * 264, y = 5 * k.stepY;
        EXPECT_EQ(u->nvm.gain[PDAF::H0][3][5], 1000 + x - k.h0x) << k.id;
        EXPECT_EQ(u->nvm.gain[PDAF::H1][3][5], 1000 + x - k.h1x) << k.id;
        EXPECT_EQ(u->nvm.gain[PDAF::V0][5][3], 1000 + y - k.v0y) << k.id;
        EXPECT_EQ(u->nvm.gain[PDAF::V1][5][3], 1000 + y - k.v1y) << k.id;
    }
}

TEST(PdafCalibration, HvcDirectLeavesThePartnerDirectionsZero) {
    std::vector<uint8_t> g(528, 0x55), x(576, 3);
    auto u = decode(PDAF::BE_IMX713_2x1HVC, g, x);
    EXPECT_TRUE(zero(u->nvm.xtalk[PDAF::H0][PDAF::RIGHT], sizeof u->nvm.xtalk[0][0]));
    EXPECT_TRUE(zero(u->nvm.xtalk[PDAF::H1][PDAF::LEFT], sizeof u->nvm.xtalk[0][0]));
    EXPECT_TRUE(zero(u->nvm.xtalk[PDAF::V0][PDAF::BELOW], sizeof u->nvm.xtalk[0][0]));
    EXPECT_TRUE(zero(u->nvm.xtalk[PDAF::V1][PDAF::ABOVE], sizeof u->nvm.xtalk[0][0]));
    EXPECT_EQ(u->nvm.xtalk[PDAF::V1][PDAF::BELOW][4][4], 3);
    // 0x55 repeated: even values read 01010101010, odd ones 10101010101.
    EXPECT_EQ(u->nvm.gain[PDAF::V1][8][8], 0x2AA);
    EXPECT_EQ(u->nvm.gain[PDAF::V0][8][8], 0x555);
}

TEST(PdafCalibration, ReversedHvcPutsTheFirstPairBottomRight) {
    std::vector<uint32_t> v(192, 100);
    v[0] = 777, v[1] = 555;  // pair 0: H0 then H1
    std::vector<uint8_t> g = pack(v, 13, 312);
    g.resize(624, 0);
    std::vector<uint8_t> x(768, 0);
    x[0] = 9;  // block 0 (H1 LEFT) byte 0 is its value 47, the last node
    auto u = decode(PDAF::SC_IMX714_2x1HVC, g, x);
    EXPECT_EQ(u->nvm.gain[PDAF::H0][16][16], 777);
    EXPECT_EQ(u->nvm.gain[PDAF::H1][16][16], 555);
    EXPECT_EQ(u->nvm.gain[PDAF::H0][0][0], 100);
    EXPECT_EQ(u->nvm.xtalk[PDAF::H1][PDAF::LEFT][8][8], 9);
    EXPECT_EQ(u->nvm.xtalk[PDAF::H1][PDAF::LEFT][0][0], 0);
}

TEST(PdafCalibration, OneByOneCrosstalkGridsStartAtTheirBitOffsets) {
    std::vector<uint8_t> g(576, 0);
    // Grid 1 (H1 LEFT) from byte 7 phase 4: its first value -1; grid 14 (V0
    // ABOVE) at byte 105 phase 0: 15; grid 15 (V0 BELOW) at byte 112 phase 4.
    std::vector<uint8_t> x(120, 0);
    x[7] = 0x0F, x[8] = 0x80;
    x[105] = 0x78;
    x[112] = 0x07, x[113] = 0x80;  // 01111 = 15
    auto u = decode(PDAF::WY_IMX343_1x1HVC, g, x);
    EXPECT_EQ(u->nvm.xtalk[PDAF::H1][PDAF::LEFT][0][0], -1);
    EXPECT_EQ(u->nvm.xtalk[PDAF::V0][PDAF::ABOVE][0][0], 15);
    EXPECT_EQ(u->nvm.xtalk[PDAF::V0][PDAF::BELOW][0][0], 15);
    EXPECT_EQ(u->nvm.xtalk[PDAF::H1][PDAF::RIGHT][0][0], 0);
}

TEST(PdafCalibration, CrosstalkVariantsReadTheirStreams) {
    const Grid src = {0, 0, 8, 6, 8, 8}, dst = {0, 0, 8, 6, 8, 8};
    uint8_t data[48] = {};
    int16_t scratch[289], out[48];
    data[0] = 0x80;
    SensorUnit::DecodeXtalk0(src, dst, data, scratch, out);
    EXPECT_EQ(out[0], -128);
    SensorUnit::DecodeXtalk3(src, dst, data, scratch, out);
    EXPECT_EQ(out[47], -128);
    EXPECT_EQ(out[0], 0);
    const Grid s1 = {0, 0, 4, 3, 8, 8}, d1 = {0, 0, 4, 3, 8, 8};
    uint8_t bits[8] = {0x78};
    SensorUnit::DecodeXtalk1(s1, d1, 0, bits, scratch, out);
    EXPECT_EQ(out[0], 15);
    uint8_t bits4[8] = {0x0F, 0x80};
    SensorUnit::DecodeXtalk1(s1, d1, 4, bits4, scratch, out);
    EXPECT_EQ(out[0], -1);
    uint8_t ones[8];
    memset(ones, 0xFF, sizeof ones);
    SensorUnit::DecodeXtalk1(s1, d1, 8, ones, scratch, out);
    EXPECT_TRUE(zero(out, 12 * sizeof out[0]));
}

TEST(PdafCalibration, ShortOrMissingSectionsAreRefusedForEveryModule) {
    for (int id = 0; id < PDAF::kSensorIDs; ++id) {
        const unsigned gn = SensorUnit::GainMapBytes(id), xn = SensorUnit::XtalkMapBytes(id);
        ASSERT_GT(gn, 0u) << id;
        ASSERT_GT(xn, 0u) << id;
        std::vector<uint8_t> g(gn, 0x77), x(xn, 0x33);
        bool ok = false;
        decode(id, g, x, &ok);
        EXPECT_TRUE(ok) << id;
        for (int which = 0; which < 2; ++which) {
            std::vector<uint8_t> gs = g, xs = x;
            (which ? xs : gs).pop_back();
            auto u = decode(id, gs, xs, &ok);
            EXPECT_FALSE(ok) << id;
            EXPECT_TRUE(zero(u.get(), sizeof *u)) << id;
        }
        auto u = std::make_unique<SensorUnit>();
        EXPECT_FALSE(SensorUnit::Decode(*SensorDescr::Get(id), nullptr, gn, x.data(), xn, *u));
    }
}

// ---- VD56G0

std::vector<uint8_t> vdParams(uint8_t gainBase, uint8_t xtalkBase) {
    std::vector<uint8_t> p(72, 0);
    for (int t = 0; t < 4; ++t) p[64 + t] = gainBase;
    for (int b = 0; b < 4; ++b) p[68 + b] = static_cast<uint8_t>(xtalkBase << 4 | xtalkBase);
    return p;
}

TEST(PdafCalibration, Vd56g0ConvertsOffsetsFromTheirBases) {
    // Every gain value 2047 with base 1: (2147 x 8192 + 3200) / 6400 = 2748,
    // stored as (2748 + 4) / 8 in the unit.
    std::vector<uint32_t> v(256, 2047);
    auto g = pack(v, 12, 384);
    auto p = vdParams(1, 0);
    for (int i = 0; i < 64; ++i) p[i] = 0x77;  // nibbles 7 with base 0: 143
    auto u = decode(PDAF::JU_VD56G0_1x1HV, g, p);
    EXPECT_EQ(u->nvm.gain[PDAF::H0][0][0], 344);
    EXPECT_EQ(u->nvm.gain[PDAF::V1][16][16], 344);
    EXPECT_EQ(u->nvm.xtalk[PDAF::H0][PDAF::ABOVE][4][4], (143 + 4) / 8);
    EXPECT_EQ(u->nvm.xtalk[PDAF::V1][PDAF::ABOVE][4][4], (143 + 4) / 8);  // a copy of H0 BELOW
    EXPECT_TRUE(zero(u->nvm.xtalk[PDAF::H0][PDAF::LEFT], sizeof u->nvm.xtalk[0][0]));
    EXPECT_TRUE(zero(u->nvm.xtalk[PDAF::V1][PDAF::RIGHT], sizeof u->nvm.xtalk[0][0]));
    // 0xFFF (-1) with base 1 gives 127 (15 in the unit).
    auto u2 = decode(PDAF::JU_VD56G0_1x1HV, pack(std::vector<uint32_t>(256, 0xFFF), 12, 384), vdParams(1, 0));
    EXPECT_EQ(u2->nvm.gain[PDAF::H1][3][3], (127 + 4) / 8);
}

TEST(PdafCalibration, Vd56g0PresetFillsTablesAndRegionsByMode) {
    auto g = pack(std::vector<uint32_t>(256, 2047), 12, 384);
    auto p = vdParams(1, 4);
    for (int i = 0; i < 64; ++i) p[i] = 0x88;  // -8 with base 4: 0
    p[0] = 0x77;                               // grid 0 partly 143... averaged in T3
    int16_t scratch[64];
    auto pdp = std::make_unique<ISP::PDP>();
    ASSERT_TRUE(PDAF::GetPDPPreset_JU_VD56G0_1x1HV(g.data(), 384, p.data(), 72, 0, scratch, pdp.get()));
    const uint32_t* T0 = &pdp->w[ISP::PDP::kTable0];
    const uint32_t* T3 = &pdp->w[ISP::PDP::kTable0 + 3 * ISP::PDP::kTableWords];
    EXPECT_EQ(T0[0] & 0x3FF, (2748u + 16) >> 5);            // the H0 gain in T0's low field
    EXPECT_EQ(T0[0] >> 10 & 0x3FF, (0u + 8192 + 16) >> 5);  // grid 2 crosstalk 0 in its high field
    EXPECT_EQ(T3[0] & 0x3FF, (2748u + 16) >> 5);            // only the V1 gain low
    EXPECT_EQ(pdp->w[0], 4u);
    EXPECT_EQ(pdp->w[ISP::PDP::kStepX], 1945184u);
    EXPECT_EQ(pdp->w[ISP::PDP::kStepY], 1636801u);
    EXPECT_EQ(pdp->w[ISP::PDP::kMinusTwo] & 0xFFFF, 0xFFFEu);
    EXPECT_EQ(pdp->w[ISP::PDP::kRegionA + 0], 1u | 0u << 1 | 8u << 4 | 8u << 16);
    EXPECT_EQ(pdp->w[ISP::PDP::kRegionB + 0], 10u | 4u << 16);
    EXPECT_EQ(pdp->w[ISP::PDP::kRegionC + 0], 137u | 164u << 16);
    for (uint32_t k : {14u, 15u})
        EXPECT_EQ(pdp->w[ISP::PDP::kRegionA + k] | pdp->w[ISP::PDP::kRegionB + k] | pdp->w[ISP::PDP::kRegionC + k], 0u);
    ASSERT_TRUE(PDAF::GetPDPPreset_JU_VD56G0_1x1HV(g.data(), 384, p.data(), 72, 1, scratch, pdp.get()));
    EXPECT_EQ(pdp->w[ISP::PDP::kRegionA + 15] & 1, 1u);
    // Mode 1's slot 14: {2, 6, 82, 69, 16, 16, 1}.
    EXPECT_EQ(pdp->w[ISP::PDP::kRegionA + 14], 1u | 1u << 1 | 16u << 4 | 16u << 16);
    EXPECT_EQ(pdp->w[ISP::PDP::kRegionB + 14], 6u | 2u << 16);
    EXPECT_EQ(pdp->w[ISP::PDP::kRegionC + 14], 69u | 82u << 16);
    EXPECT_FALSE(PDAF::GetPDPPreset_JU_VD56G0_1x1HV(nullptr, 384, p.data(), 72, 1, scratch, pdp.get()));
    EXPECT_FALSE(PDAF::GetPDPPreset_JU_VD56G0_1x1HV(g.data(), 384, nullptr, 72, 1, scratch, pdp.get()));
    ASSERT_TRUE(PDAF::GetPDPPreset_JU_VD56G0_1x1HV(g.data(), 384, p.data(), 72, 2, scratch, pdp.get()));
    EXPECT_TRUE(zero(&pdp->w[ISP::PDP::kTable0], 4 * ISP::PDP::kTableWords * 4));
    EXPECT_TRUE(zero(&pdp->w[ISP::PDP::kRegionA], 48 * 4));
    // Gains past a field's 10 bits are clamped to it: base 255 gives 35260.
    auto big = vdParams(255, 0);
    ASSERT_TRUE(PDAF::GetPDPPreset_JU_VD56G0_1x1HV(g.data(), 384, big.data(), 72, 0, scratch, pdp.get()));
    EXPECT_EQ(T0[5], 1023u | ((0u + 8192 + 16) >> 5) << 10);
    EXPECT_FALSE(PDAF::GetPDPPreset_JU_VD56G0_1x1HV(g.data(), 383, p.data(), 72, 0, scratch, pdp.get()));
}

// ---- register images: the fields each generator writes

// Generates into an all-ones and an all-zero image: a bit the generator
// writes agrees between them, any other keeps its fill. Returns the bits
// that differ (those the generator left alone).
template <class Image, class Fn>
std::vector<uint32_t> untouched(Fn gen) {
    auto ones = std::make_unique<Image>(), zeros = std::make_unique<Image>();
    memset(ones.get(), 0xFF, sizeof(Image));
    memset(zeros.get(), 0, sizeof(Image));
    gen(*ones);
    gen(*zeros);
    const uint32_t* a = reinterpret_cast<const uint32_t*>(ones.get());
    const uint32_t* b = reinterpret_cast<const uint32_t*>(zeros.get());
    std::vector<uint32_t> d(sizeof(Image) / 4);
    for (size_t i = 0; i < d.size(); ++i) d[i] = a[i] ^ b[i];
    return d;
}

struct Sensors {
    std::unique_ptr<SensorUnit> unit = std::make_unique<SensorUnit>();
    PDAF::Sensor sensor(int id) const {
        const SensorDescr* d = SensorDescr::Get(id);
        return {d, unit.get(), {0, 0, d->sizeX, d->sizeY}, 1, 1};
    }
};

TEST(PdafIspImages, PdpWritesItsFieldsOnly) {
    Sensors s;
    for (int i = 0; i < 289; ++i) (&s.unit->nvm.gain[0][0][0])[i] = 1024;
    const PDAF::Sensor sensor = s.sensor(PDAF::WY_IMX343_1x1HVC);
    ISP::PDP::Input in = {};
    in.rect = sensor.window;
    in.binX = in.binY = 1;
    in.enable = 1;
    const auto d = untouched<ISP::PDP>([&](ISP::PDP& p) { p.Gen(sensor, in); });
    std::vector<uint32_t> want(1214, 0xFFFFFFFFu);
    want[0] &= ~(1u | 4u | 8u);
    for (int i = 1; i <= 3; ++i) want[i] &= ~0x1FFFFu;
    want[4] &= ~0xFFFFu;
    for (uint32_t i = 0; i < 4 * 289; ++i) want[5 + i] = 0;
    want[1161] &= ~0xFFFFu;
    want[1162] &= ~(0x3FFu | 0x3FFu << 16);
    // Four regions of the 1x1 layout; the other twelve are whole zero words.
    for (uint32_t k = 0; k < 16; ++k) {
        if (k < 4) {
            want[1163 + k] &= ~(1u | 6u | 0xFFFu << 4 | 0x1FFFu << 16);
            want[1179 + k] &= ~(0x1FFFu | 0x1FFFu << 16);
            want[1195 + k] &= ~(0x7FFu | 0x7FFu << 16);
        } else {
            want[1163 + k] = want[1179 + k] = want[1195 + k] = 0;
        }
    }
    want[1211] &= ~0x3FFFFFFu;
    want[1212] &= ~0x3FFFFFFu;
    want[1213] = 0;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(d[i], want[i]) << "word " << i;
}

TEST(PdafIspImages, PdpGainFieldsUnbinnedAndBinned) {
    Sensors s;
    int16_t* g = &s.unit->nvm.gain[0][0][0];
    for (int i = 0; i < 4 * 289; ++i) g[i] = 1024;
    s.unit->nvm.gain[PDAF::H1][0][1] = 4090;
    PDAF::Sensor sensor = s.sensor(PDAF::WY_IMX343_1x1HVC);
    ISP::PDP::Input in = {};
    in.rect = sensor.window;
    in.binX = in.binY = 1;
    in.enable = 1;
    auto p = std::make_unique<ISP::PDP>();
    p->Gen(sensor, in);
    const uint32_t* T0 = &p->w[ISP::PDP::kTable0];
    const uint32_t* T1 = T0 + 289;
    EXPECT_EQ(T0[0], 256u | 256u << 10);
    EXPECT_EQ(T0[1] >> 10, 1023u);  // H1 in T0's high field, limited
    EXPECT_EQ(T1[1] & 0x3FF, 1023u);
    EXPECT_EQ(p->w[0] & 0xD, 8u);  // not bypassed; mode bit 3 without the tuning flag
    // Binned 2 x 2: a gain of 2048 becomes 293.
    for (int i = 0; i < 4 * 289; ++i) g[i] = 2048;
    in.binX = in.binY = 2;
    p->Gen(sensor, in);
    EXPECT_EQ(T0[100], 293u | 293u << 10);
    // The region grids are binned and relative to the window.
    EXPECT_EQ(p->w[ISP::PDP::kRegionA] & 1, 1u);
    // VD56G0's array of 1104 x 1315 maps 2^27 / 69 and 2^27 / 83.
    sensor = s.sensor(PDAF::JU_VD56G0_1x1HV);
    in.rect = sensor.window;
    in.binX = in.binY = 1;
    p->Gen(sensor, in);
    EXPECT_EQ(p->w[ISP::PDP::kStepX], 1945184u);
    EXPECT_EQ(p->w[ISP::PDP::kStepY], (1u << 27) / 83);
}

TEST(PdafIspImages, PdpFocusDistanceCorrection) {
    Sensors s;
    for (int i = 0; i < 4 * 289; ++i) (&s.unit->nvm.gain[0][0][0])[i] = 1024;
    const PDAF::Sensor sensor = s.sensor(PDAF::WY_IMX343_1x1HVC);
    const SensorDescr& d = *sensor.descr;
    ISP::PDP::Input in = {};
    in.rect = sensor.window;
    in.binX = in.binY = 1;
    in.enable = 1;
    in.focusDistanceCorrection = 1;
    auto p = std::make_unique<ISP::PDP>();
    // At the reference distance f = 0: the fields stay 256.
    in.focusDistance = d.focusModel[PDAF::H0].gainSlopeRef;
    p->Gen(sensor, in);
    for (uint32_t i = 0; i < 289; ++i) ASSERT_EQ(p->w[ISP::PDP::kTable0 + i] & 0x3FF, 256u) << i;
    // Nearer: f = 524288 / 100 - 524288 / 227 = 2934, each node moved by
    // its slope.
    in.focusDistance = 100;
    p->Gen(sensor, in);
    const int32_t f = 524288 / 100 - 524288 / d.focusModel[PDAF::H0].gainSlopeRef;
    for (uint32_t i = 0; i < 289; i += 36) {
        int32_t g = 1024;
        g -= (g * ((2 * f * d.focusModel[PDAF::H0].gainSlope[i]) >> 16) * 2) >> 16;
        EXPECT_EQ(p->w[ISP::PDP::kTable0 + i] & 0x3FF, static_cast<uint32_t>((g + 2) >> 2)) << i;
    }
    bool moved = false;
    for (uint32_t i = 0; i < 289; ++i) moved |= (p->w[ISP::PDP::kTable0 + i] & 0x3FF) != 256;
    EXPECT_TRUE(moved);
}

TEST(PdafIspImages, PdcNoiseCurveTablesAndLightCode) {
    Sensors s;
    s.unit->nvm.xtalk[PDAF::V1][PDAF::BELOW][8][8] = 5;
    const PDAF::Sensor sensor = s.sensor(PDAF::BE_IMX713_2x1HVC);
    ISP::PDC::Input in = {};
    in.rect = sensor.window;
    in.binX = in.binY = 1;
    in.lux = 1000;
    in.noise[0] = 4 << 16, in.noise[1] = 2 << 16, in.noise[2] = 8192;  // 4.0, 2.0, 0.125
    in.g0 = in.g1 = 256;
    in.digitalGain = 256;
    in.step = 4096;
    in.red = in.green = in.blue = 4096;
    in.fpxEnable = in.fpcEnable = 1;
    auto p = std::make_unique<ISP::PDC>();
    p->Gen(sensor, in);
    // K = (4 x 0.125)^2 = 0.25 at unity gain: entry 0 = 64 x 0.5, entry 1
    // adds 0.125 x 1024 / 64 = 2: 64 x 1.5.
    EXPECT_EQ(p->noise[0], 32u);
    EXPECT_EQ(p->noise[1], 96u);
    EXPECT_EQ(p->fpx.w[0] & 1, 1u);
    EXPECT_EQ(p->fpx.w[81 * 15 + 81], 0x050505u);  // table 15 (V1 BELOW), last node: loaded
    EXPECT_EQ(p->fpc.w[ISP::FPC::kLight], 0u);     // light code off for id 11
    EXPECT_EQ(p->fpc.w[1], static_cast<uint32_t>(32 * 2.5f + 0.5f));
    p->GenBypass();
    EXPECT_EQ(p->fpx.w[0] & 3, 0u);
    EXPECT_EQ(p->fpc.w[0] & 6, 0u);
    EXPECT_EQ(p->fpc.w[0] & 8, 8u);  // other bits kept
}

TEST(PdafIspImages, PdpMixingMovesASecondWeightToThePartnerSlot) {
    Sensors s;
    // A descriptor copy with two H0 entries at (0, 0) and (1, 0) modulo 4.
    auto d = std::make_unique<SensorDescr>(*SensorDescr::Get(PDAF::IN_IMX405_2x1HHC));
    d->focusLayout.count = 2;
    d->focusLayout.entries[0] = {PDAF::H0, {16, 16, 100, 100, 8, 8}};
    d->focusLayout.entries[1] = {PDAF::H0, {17, 24, 100, 100, 8, 8}};
    PDAF::Sensor sensor = {d.get(), s.unit.get(), {0, 0, d->sizeX, d->sizeY}, 2, 2};
    ISP::PDP::Input in = {};
    in.rect = sensor.window;
    in.binX = in.binY = 2;
    in.mixing = 1;
    in.enable = 1;
    auto p = std::make_unique<ISP::PDP>();
    p->Gen(sensor, in);
    // Sorted by y: the first region is slot 0 (H0), the second the partner 2.
    EXPECT_EQ(p->w[ISP::PDP::kRegionA] >> 1 & 3, 0u);
    EXPECT_EQ(p->w[ISP::PDP::kRegionA + 1] >> 1 & 3, 2u);
    EXPECT_EQ(p->w[ISP::PDP::kRegionA + 2], 0u);
}

TEST(PdafIspImages, FpxFieldsStepsAndTables) {
    Sensors s;
    s.unit->nvm.xtalk[PDAF::H1][PDAF::RIGHT][0][3] = -2;
    PDAF::Sensor sensor = s.sensor(PDAF::AR_IMX613_2x1HHC);
    const ISP::FPX::Input in = {18, 19, 1, 1, 1, 1};
    const auto d = untouched<ISP::FPX>([&](ISP::FPX& f) { f.Gen(sensor, in); });
    EXPECT_EQ(d[0], ~7u);
    EXPECT_EQ(d[1], 0xFF000000u);
    EXPECT_EQ(d[1297], ~0xFu);
    EXPECT_EQ(d[1298], ~0x3FFFFFFu);
    EXPECT_EQ(d[1300], ~(0x3FFFu | 0x3FFFu << 16));
    auto f = std::make_unique<ISP::FPX>();
    f->Gen(sensor, in);
    EXPECT_EQ(f->w[1298], 127100u);
    EXPECT_EQ(f->w[1299], 177536u);
    EXPECT_EQ(f->w[1300], 34u | 51u << 16);
    EXPECT_EQ(f->w[1 + 81 * (4 * PDAF::H1 + PDAF::RIGHT) + 3], 0xFEFEFEu);
    EXPECT_EQ(f->w[0] & 7, 5u);
    f->Gen(sensor, {18, 19, 2, 2, 1, 0});
    EXPECT_EQ(f->w[0] & 1, 0u);  // binned: off whatever the input
    f->GenTables(nullptr);
    EXPECT_EQ(f->w[1 + 81 * (4 * PDAF::H1 + PDAF::RIGHT) + 3], 0u);
}

ISP::FPC::Input fpcInput(uint32_t lux, uint32_t gain8 = 256) {
    ISP::FPC::Input in = {};
    in.binX = in.binY = 1;
    in.lux = lux;
    in.g0 = static_cast<uint16_t>(gain8), in.g1 = 256, in.digitalGain = 256;
    in.red = in.green = in.blue = 4096;
    in.enable = 1;
    return in;
}

TEST(PdafIspImages, FpcWritesItsFieldsAndTheLightControls) {
    Sensors s;
    PDAF::Sensor sensor = s.sensor(PDAF::BE_IMX713_2x1HVC);
    unsigned nc[65];
    for (unsigned i = 0; i < 65; ++i) nc[i] = 100;
    nc[0] = 0;
    const auto d = untouched<ISP::FPC>([&](ISP::FPC& f) { f.Gen(sensor, fpcInput(200), nc); });
    EXPECT_EQ(d[0], ~0x7FFFFFu);
    for (uint32_t k = 1; k <= 33; ++k) EXPECT_EQ(d[k], 0xFFFF0000u);
    for (uint32_t k = 34; k < 134; ++k) EXPECT_EQ(d[k], 0xFFFFF000u);
    EXPECT_EQ(d[134], ~(0x3FFFu | 0x3FFFu << 16));
    EXPECT_EQ(d[135], ~0x7FFu);
    EXPECT_EQ(d[136], ~0x3Fu);
    for (uint32_t k = 137; k < 142; ++k) EXPECT_EQ(d[k], ~0xFFu);
    struct Case {
        uint32_t lux, gain8;
        uint32_t threshold0, threshold1, weight, light;
    } cases[] = {
        {0, 256, 65535, 65535, 0x2001, 5},  // dark: every threshold 65535, weight -8191
        {5, 256, 1, 250, 0x2001, 6},       {50, 256, 1, 250, 2048, 15},
        {100, 256, 1, 250, 2048, 25},      {20, 12 * 256, 1, 250, static_cast<uint32_t>(-3072) & 0x3FFF, 9},
    };
    sensor = s.sensor(PDAF::MT_IMX353_2x1HHC);  // ids 0 to 5 take the light code without the flag
    auto f = std::make_unique<ISP::FPC>();
    for (const Case& c : cases) {
        f->Gen(sensor, fpcInput(c.lux, c.gain8), nc);
        EXPECT_EQ(f->w[1], c.threshold0) << c.lux;
        EXPECT_EQ(f->w[2], c.threshold1) << c.lux;
        EXPECT_EQ(f->w[134], c.weight) << c.lux;
        EXPECT_EQ(f->w[136], c.light) << c.lux;
    }
    // Descriptor ids past 5 get it only with the flag.
    sensor = s.sensor(PDAF::BE_IMX713_2x1HVC);
    auto in = fpcInput(100);
    f->Gen(sensor, in, nc);
    EXPECT_EQ(f->w[136], 0u);
    in.lightCode = 1;
    f->Gen(sensor, in, nc);
    EXPECT_EQ(f->w[136], 25u);
}

TEST(PdafIspImages, FpcKernels) {
    Sensors s;
    unsigned nc[65] = {};
    auto f = std::make_unique<ISP::FPC>();
    auto kernel = [&](int k) {
        std::vector<int32_t> v(25);
        for (int i = 0; i < 25; ++i) {
            const uint32_t x = f->w[34 + 25 * k + i] & 0xFFF;
            v[i] = static_cast<int32_t>(x ^ 0x800) - 0x800;
        }
        return v;
    };
    const std::vector<int32_t> base = {-64, 0,   128, 0, -64, 0, 0, 0,   0, 0,   128, 0,  0,
                                       0,   128, 0,   0, 0,   0, 0, -64, 0, 128, 0,   -64};
    const std::vector<int32_t> green = {11, -31, 11,  -31, 11, -31, 42,  62, 42,  -31, 11,  62, 0,
                                        62, 11,  -31, 42,  62, 42,  -31, 11, -31, 11,  -31, 11};
    // Dark: Z = 0, kernel 0 the base table, kernel 3 too.
    PDAF::Sensor sensor = s.sensor(PDAF::WY_IMX343_1x1HVC);
    f->Gen(sensor, fpcInput(5), nc);
    EXPECT_EQ(kernel(0), base);
    EXPECT_EQ(kernel(3), base);
    // Bright at unity gains: Z = 4096, the tuned green table unchanged.
    f->Gen(sensor, fpcInput(40), nc);
    EXPECT_EQ(kernel(0), green);
    EXPECT_EQ(kernel(2)[12], 256);  // class A: kernel 2 is the identity
    // A red-heavy white balance: the red coefficients still sum to 0 and the
    // green ones to 256.
    auto in = fpcInput(40);
    in.red = 7001;
    f->Gen(sensor, in, nc);
    const auto k0 = kernel(0);
    int32_t red = 0, grn = 0;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            if (r % 2 == c % 2) grn += k0[5 * r + c];
            else if (r % 2 == 0) red += k0[5 * r + c];
        }
    EXPECT_EQ(red, 0);
    EXPECT_EQ(grn, 256);
    // Class B unbinned in bright light: kernel 2 is the tuned blue table
    // (its sites already balance), kernel 3 kernel 0 transposed.
    sensor = s.sensor(PDAF::BE_IMX713_2x1HVC);
    in = fpcInput(40);
    in.red = 6000;
    f->Gen(sensor, in, nc);
    EXPECT_EQ(kernel(2), (std::vector<int32_t>{-64, 0,   128, 0, -64, -15, 0,   30,  0, -15, 128, 0,  0,
                                               0,   128, -15, 0, 30,  0,   -15, -64, 0, 128, 0,   -64}));
    const auto t0 = kernel(0), t3 = kernel(3);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(t3[5 * r + c], t0[5 * c + r]);
    // Class B, binned 2 x 2 of pattern 6: tuning class 2.
    in = fpcInput(40);
    in.binX = in.binY = 2;
    f->Gen(sensor, in, nc);
    EXPECT_EQ(kernel(0), (std::vector<int32_t>{0, 0,  -6, 0,  0, 0,  25, 0, 0, 0,   -10, 0, 178,
                                               0, -7, 0,  60, 0, 35, 0,  0, 0, -10, 0,   -9}));
    EXPECT_EQ(f->w[136] & 0x3F, 15u);
    EXPECT_EQ(f->w[0] & (1u << 2 | 1u << 9 | 1u << 12), 0u);
    EXPECT_EQ(f->w[0] >> 21 & 3, 3u);
}

// ---- AF engine

unsigned sNoise[65];

ISP::AFE::Input afeInput(const PDAF::Sensor& s) {
    ISP::AFE::Input in = {};
    in.rect = s.window;
    in.binX = in.binY = 1;
    in.step = 4096;
    in.enable = in.dmaEnable = 1;
    in.alignX = 8, in.marginX = 20, in.marginY = 18;
    in.elementBytes = 8, in.granule = 16;
    return in;
}

TEST(PdafIspImages, AfeStageWindowStreamsAndDma) {
    Sensors s;
    for (unsigned i = 0; i < 65; ++i) sNoise[i] = 1 + 10 * i;
    const PDAF::Sensor sensor = s.sensor(PDAF::IN_IMX405_2x1HHC);  // pattern 2, H only
    auto a = std::make_unique<ISP::AFE>();
    a->Gen(sensor, afeInput(sensor), sNoise);
    EXPECT_EQ(a->w[0] & 3, 1u);       // horizontal stream only
    EXPECT_EQ(a->w[0] >> 2 & 7, 7u);  // paired elements
    const uint32_t x0 = a->w[1] & 0x1FFF, y0 = a->w[1] >> 16, x1 = a->w[2] & 0x1FFF, y1 = a->w[2] >> 16;
    EXPECT_EQ(x0 % 8, 0u);
    EXPECT_GT(x1, x0);
    EXPECT_GT(y1, y0);
    EXPECT_EQ(a->w[ISP::AFE::kDmaSize] % 16, 0u);
    EXPECT_GT(a->w[ISP::AFE::kDmaSize], 0u);
    EXPECT_EQ(a->w[6] >> 16 & 0xFFF, 4092u);
    EXPECT_EQ(a->w[7] & 0xFFF, 4088u);
    EXPECT_EQ(a->w[25] & 0xFFFF, 65535u);  // noiseCurve[0] = 1
    EXPECT_EQ(a->w[ISP::AFE::kTable + 1] & 0xFFFF, 65536u / 11);
    // Binned 2 x 2, or a region of interest outside the window: disabled.
    auto in = afeInput(sensor);
    in.binX = in.binY = 2;
    a->Gen(sensor, in, sNoise);
    EXPECT_EQ(a->w[0] & 3, 0u);
    EXPECT_EQ(a->w[ISP::AFE::kDmaSize], 0u);
    in = afeInput(sensor);
    in.roi = {9000, 9000, 100, 100};
    a->Gen(sensor, in, sNoise);
    EXPECT_EQ(a->w[0] & 3, 0u);
    EXPECT_EQ(a->w[ISP::AFE::kDmaSize], 0u);
    // Phase offset of class 1 (IMX353, 0.55): -9.
    const PDAF::Sensor s1 = s.sensor(PDAF::WY_IMX343_1x1HVC);
    a->Gen(s1, afeInput(s1), sNoise);
    EXPECT_EQ(a->w[0] & 3, 3u);
    EXPECT_EQ(a->w[0] >> 2 & 7, 4u);
    EXPECT_EQ(a->w[8] & 0xFF, static_cast<uint32_t>(static_cast<uint8_t>(-5)));    // 0.3 x -16
    for (uint32_t i : {12u, 15u, 20u, 23u}) EXPECT_EQ(a->w[i] & 0x1FF, 94u) << i;  // 2.5 x 0.5847953 x 64
    // Its vertical window: from the first V entry 17 rows up to the last V
    // entry's last row 17 down, the V entries' column pitch.
    EXPECT_EQ(a->w[5] & 0x1FFF, 8u);
    EXPECT_GT(a->w[4] >> 16 & 0x1FFF, a->w[3] >> 16 & 0x1FFF);
    EXPECT_EQ(a->w[ISP::AFE::kDmaSize] % 16, 0u);
    const PDAF::Sensor s2 = s.sensor(PDAF::MT_IMX353_2x1HHC);
    a->Gen(s2, afeInput(s2), sNoise);
    EXPECT_EQ(a->w[10] & 0xFF, 0xF7u);  // classes other than 1 take nint(-16 offset) in words 10, 11
}

TEST(PdafIspImages, AfeBypassAndDefaultClearOnlyTheirBits) {
    const auto d = untouched<ISP::AFE>([](ISP::AFE& a) { a.GenBypass(); });
    EXPECT_EQ(d[0], ~3u);
    EXPECT_EQ(d[1], ~(0x1FFFu | 0x1FFFu << 16));
    EXPECT_EQ(d[2], ~(0x1FFFu | 0x1FFFu << 16));
    EXPECT_EQ(d[ISP::AFE::kDmaSize], 0u);
    EXPECT_EQ(d[3], ~0u);
    const auto f = untouched<ISP::FPC>([](ISP::FPC& c) { c.GenBypass(); });
    EXPECT_EQ(f[0], ~6u);
    EXPECT_EQ(f[1], ~0u);
    const auto p =
        untouched<ISP::AFEProc>([](ISP::AFEProc& r) { r.GenDefault(1, 4224, 3024, 0, 0, 4224, 3024, 64, 4096); });
    EXPECT_EQ(p[0], ~3u);
    EXPECT_EQ(p[1], ~(0x3FFFu | 0x1FFFu << 16));
    EXPECT_EQ(p[7], ~1u);
    EXPECT_EQ(p[8], ~1u);  // the PDP's bypass bit
    EXPECT_EQ(p[8 + 1], ~0u);
}

TEST(PdafIspImages, AfeProcGeneratesEveryStageFromTheSensor) {
    Sensors s;
    int16_t* g = &s.unit->nvm.gain[0][0][0];
    for (int i = 0; i < 4 * 289; ++i) g[i] = 1024;
    const PDAF::Sensor sensor = s.sensor(PDAF::IN_IMX405_2x1HHC);
    ISP::AFEProc::Input in = {};
    in.width = 4224, in.height = 3176;
    in.rect = sensor.window;
    in.binX = in.binY = 1;
    in.lux = 300;
    in.noise[0] = 4 << 16, in.noise[1] = 2 << 16, in.noise[2] = 8192;
    in.gain[0] = in.gain[1] = 256;
    in.digitalGain = 256;
    in.step = 4096;
    in.colourGain[0] = in.colourGain[1] = in.colourGain[2] = 4096;
    in.pdpSwitches[0] = 1;
    in.fpxEnable = in.fpcEnable = 1;
    in.afeEnable = in.afeDmaEnable = 1;
    auto p = std::make_unique<ISP::AFEProc>();
    p->Gen(sensor, in);
    EXPECT_EQ(p->pdp.w[0] & 1, 0u);
    EXPECT_EQ(p->pdp.w[ISP::PDP::kTable0] & 0x3FF, 256u);
    EXPECT_EQ(p->fpx.w[0] & 1, 1u);
    EXPECT_EQ(p->fpc.w[0] >> 1 & 1, 1u);
    EXPECT_EQ(p->afe.Flags() & 3, 1u);
    EXPECT_GT(p->noise[64], p->noise[0]);
}

}  // namespace
