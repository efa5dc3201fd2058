// The distortion-correction parameters: the two-pass split, the warp
// buffers' corner records, the strength cap, a model without distortion
// (a zero table at 19 fraction bits), a barrel model whose table inverts
// its curve and whose valid rectangle is centred, and a zero pitch that
// turns the frame's correction off with a line.
#include <math.h>
#include <string.h>

#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

#include "gdc_vectors.inc"

using Bes = CISPBESProcDrvRidez;

sGdcMetaInfo Frame(uint32_t w, uint32_t h) {
    sGdcMetaInfo m{};
    m.sensorCropWidth = m.inputWidth = m.windowWidth = m.outputWidth = m.sensorWidth = w;
    m.sensorCropHeight = m.inputHeight = m.windowHeight = m.outputHeight = m.sensorHeight = h;
    return m;
}

sGdcCfg Model(double k2) {
    sGdcCfg g{};
    g.pixelPitch = 1.0f;  // um: 1000 pixels a millimetre
    g.strength = 1.0f;
    g.radiusLimit = 10.0f;
    g.polyB[1] = k2;  // percent per mm^2
    return g;
}

TEST(BesGdc, TheTwoPassSplit) {
    struct Case {
        uint32_t window, out;
        uint32_t h0, h1, i1, overlap;
    };
    const Case cases[] = {{1000, 1000, 500, 500, 512, 128},
                          {4032, 4032, 2016, 2016, 2016, 128},
                          {4032, 1920, 960, 960, 2016, 128},
                          {8000, 1000, 500, 500, 4000, 256}};
    Engine e;
    std::vector<sGdcMetaInfo> got;
    sGdcMetaInfo untouched{};
    e.run([&] {
        Bes bes("BES", nullptr, nullptr);
        for (const Case& c : cases) {
            sGdcMetaInfo m = Frame(c.window, 1080);
            m.outputWidth = c.out;
            m.passes = 2;
            bes.CalculateScalerInfo(&m);
            got.push_back(m);
        }
        untouched.passes = 3;
        bes.CalculateScalerInfo(&untouched);
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        const sGdcMetaInfo& m = got[i];
        EXPECT_EQ(m.pass0OutWidth, c.h0) << c.window;
        EXPECT_EQ(m.pass1OutWidth, c.h1) << c.window;
        EXPECT_EQ(m.pass[0].outWidth, c.h0 + 32) << c.window;
        EXPECT_EQ(m.pass[1].outWidth, c.h1 + 32) << c.window;
        EXPECT_EQ(m.pass1InWidth, c.i1) << c.window;
        EXPECT_EQ(m.overlapInWidth, c.overlap) << c.window;
        EXPECT_EQ(m.pass0InWidth, c.window - c.i1) << c.window;
        EXPECT_EQ(m.overlapOutWidth, 32u);
    }
    EXPECT_EQ(untouched.pass0OutWidth, 0u);
    EXPECT_EQ(untouched.pass[0].outWidth, 0u);
}

// The identity over strips of 32 lines at one tile across: corners at
// (512 i, 512 j); warp mode 1 puts 1 + counter / 4 in place of w'.
TEST(BesGdc, WarpBuffersOfTheIdentity) {
    const float identity[3][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Engine e;
    uint32_t plain[40] = {}, moded[40] = {}, gdc[200] = {};
    uint32_t words[3] = {};
    GDCHeader header{};
    GDCTable table{};
    table.entry[3] = -7;
    e.run([&] {
        Bes bes("BES", nullptr, nullptr);
        Bes::ResetWarpCounter();
        bes.SetWarperM3DmaBuffer(identity, 3, 32, 64, 96, 32, 96, 0, 0, 1, plain, 0, &words[0]);
        bes.SetWarpMode(1);
        bes.SetWarperM3DmaBuffer(identity, 3, 32, 64, 96, 32, 96, 0, 0, 1, moded, 0, &words[1]);
        bes.SetWarpMode(0);
        bes.SetWarperGDCM3DmaBuffer(identity, 3, 32, 64, 96, 32, 96, 0, 0, &header, &table, gdc, 0, &words[2]);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(words[0], 6u * 3 + 8);
    EXPECT_EQ(plain[0] & 0xFFFF, 1u);
    EXPECT_EQ(plain[0] >> 16 & 0xFF, 1u);  // one tile across
    EXPECT_EQ(plain[1] & 0xFF, 1u | 0u);   // nx again
    EXPECT_EQ(plain[1] >> 8 & 0xFF, 1u);   // strip height / 32
    for (uint32_t j = 0; j <= 3; ++j)
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t* r = &plain[2 + 3 * (2 * j + i)];
            EXPECT_EQ(r[0], 512 * i) << i << "," << j;
            EXPECT_EQ(r[1], 512 * j) << i << "," << j;
            EXPECT_EQ(r[2], 0u) << i << "," << j;
            EXPECT_EQ(moded[2 + 3 * (2 * j + i) + 2], 16384u) << "counter 1: w' = 1.25";
        }
    // The GDC variant: the header's defaults written back, the table, the
    // records from byte 532.
    EXPECT_EQ(words[2], (24u * 3 + 556) / 4);
    EXPECT_EQ(header.pass[0].scaleX, 8u);
    EXPECT_EQ(header.pass[0].fractionBits, 12u);
    EXPECT_EQ(gdc[4] >> 24, 12u);
    int16_t entry3;
    memcpy(&entry3, reinterpret_cast<uint8_t*>(gdc) + 20 + 6, 2);
    EXPECT_EQ(entry3, -7);
    EXPECT_EQ(gdc[133 + 3 * 7 + 1], 512u * 3);  // the last record's y
}

TEST(BesGdc, TheStrengthCap) {
    struct Case {
        uint64_t channel;
        uint32_t w, h;
        float cap;
    };
    const Case cases[] = {{4, 4032, 3024, 0.5f}, {4, 4032, 2268, 0.6f}, {4, 2304, 1296, 1.0f},
                          {3, 4032, 3024, 1.0f}, {4, 2305, 1000, 0.6f}, {4, 2306, 1398, 0.5f}};
    Engine e;
    std::vector<float> got;
    e.run([&] {
        Bes bes("BES", nullptr, nullptr);
        for (const Case& c : cases) {
            sGdcMetaInfo m = Frame(c.w, c.h);
            float cap = -1;
            bes.GetMaxGDCStrength(nullptr, &m, c.channel, &cap);
            got.push_back(cap);
        }
    });
    ASSERT_TRUE(e.ready);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], cases[i].cap) << cases[i].w << "x" << cases[i].h;
}

TEST(BesGdc, ModelsTablesAndTheValidRectangle) {
    Engine e;
    bool flatOk = false, barrelOk = false, zeroPitch = true;
    GDCHeader flatHeader{}, barrelHeader{}, untouched{};
    GDCTable flat{}, barrel{}, kept{};
    sGdcMetaInfo flatMeta = Frame(4032, 3024), barrelMeta = Frame(4032, 3024), noPitch = Frame(4032, 3024);
    kept.entry[0] = 77;
    e.run([&] {
        Bes bes("BES", nullptr, nullptr);
        sGdcCfg none = Model(0), bulge = Model(1.0), pitchless = Model(1.0);
        pitchless.pixelPitch = 0;
        flatOk = bes.GetM3GDCParamters(&none, &flatMeta, &flatHeader, &flat, 1);
        barrelOk = bes.GetM3GDCParamters(&bulge, &barrelMeta, &barrelHeader, &barrel, 2);
        fwtest::gPrinted.clear();
        zeroPitch = bes.GetM3GDCParamters(&pitchless, &noPitch, &untouched, &kept, 1);
    });
    ASSERT_TRUE(e.ready);
    ASSERT_TRUE(flatOk);
    for (int16_t v : flat.entry) EXPECT_EQ(v, 0);
    EXPECT_EQ(flatHeader.pass[0].fractionBits, 19u);
    EXPECT_EQ(flatHeader.pass[0].centerX, static_cast<int32_t>(lround(4031 * 0.5 * 16)));
    EXPECT_EQ(flatHeader.pass[0].centerY, static_cast<int32_t>(lround(3023 * 0.5 * 16)));
    // Corner distance 2520 -> 40,320 x 16: 16 bits, radius shift 19, step 2^12 >> 8.
    EXPECT_EQ(flatHeader.pass[0].radiusShift, 19u);
    EXPECT_EQ(flatMeta.validWidth, 4032u);
    EXPECT_EQ(flatMeta.validMarginX, 0u);
    ASSERT_TRUE(barrelOk);
    // A barrel model pulls the edges in: displacements grow outward and
    // the valid rectangle shrinks about the centre.
    EXPECT_EQ(barrel.entry[0], 0);
    EXPECT_GT(barrel.entry[128], barrel.entry[64]);
    EXPECT_GT(barrel.entry[64], 0);
    EXPECT_LT(barrelMeta.validWidth, 4032u);
    EXPECT_EQ(barrelMeta.validWidth + 2 * barrelMeta.validMarginX, 4032u);
    EXPECT_EQ(barrelMeta.validHeight + 2 * barrelMeta.validMarginY, 3024u);
    EXPECT_EQ(barrelHeader.pass[1].centerY, barrelHeader.pass[0].centerY);
    EXPECT_EQ(barrelHeader.pass[1].fractionBits, barrelHeader.pass[0].fractionBits);
    EXPECT_FALSE(zeroPitch);
    EXPECT_EQ(kept.entry[0], 77);
    EXPECT_EQ(Camera::count("GDC off"), 1u);
}

// The radial table against numpy's (gdc_vectors.py): a barrel model, a
// weighted pincushion at half strength on a binned crop, and a model whose
// radius limit bites, continued past it at a constant offset.
TEST(BesGdc, TheRadialTableIsNumpys) {
    Engine e;
    std::vector<GDCHeader> headers;
    std::vector<GDCTable> tables;
    std::vector<bool> ok;
    e.run([&] {
        Bes bes("BES", nullptr, nullptr);
        for (const sGdcVector& v : kGdcVectors) {
            sGdcCfg g{};
            for (int k = 0; k < 3; ++k) g.polyB[k] = v.poly[k];
            g.weightedB[1] = v.weighted1;
            g.weight = static_cast<float>(v.weight), g.strength = static_cast<float>(v.strength);
            g.radiusLimit = static_cast<float>(v.limit), g.pixelPitch = static_cast<float>(v.pitch);
            const uint32_t* q = v.geometry;
            sGdcMetaInfo m{};
            m.sensorWidth = q[0], m.sensorHeight = q[1];
            m.sensorCropX = static_cast<int32_t>(q[2]), m.sensorCropY = static_cast<int32_t>(q[3]);
            m.sensorCropWidth = q[4], m.sensorCropHeight = q[5];
            m.inputWidth = q[6], m.inputHeight = q[7];
            m.windowX = static_cast<int32_t>(q[8]), m.windowY = static_cast<int32_t>(q[9]);
            m.windowWidth = q[10], m.windowHeight = q[11];
            m.outputWidth = q[12], m.outputHeight = q[13];
            GDCHeader h{};
            GDCTable t{};
            ok.push_back(bes.CalculateM3GDCParamters(&g, &m, &h, &t));
            headers.push_back(h), tables.push_back(t);
        }
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(tables.size(), sizeof kGdcVectors / sizeof kGdcVectors[0]);
    for (size_t c = 0; c < tables.size(); ++c) {
        const sGdcVector& v = kGdcVectors[c];
        EXPECT_TRUE(ok[c]) << v.name;
        EXPECT_EQ(headers[c].pass[0].radiusShift, v.radiusShift) << v.name;
        EXPECT_EQ(headers[c].pass[0].fractionBits, v.fractionBits) << v.name;
        EXPECT_EQ(headers[c].pass[0].centerX, v.centre[0]) << v.name;
        EXPECT_EQ(headers[c].pass[0].centerY, v.centre[1]) << v.name;
        int worst = 0;
        for (int i = 0; i < 256; ++i) worst = std::max(worst, std::abs(tables[c].entry[i] - v.entry[i]));
        EXPECT_LE(worst, 1) << v.name;
    }
}

// The radius table for other users: without distortion the corrected
// radii are the samples; a barrel model pulls them in, more the farther
// out; the step covers the half diagonal in 256 samples.
TEST(BesGdc, TheRadiusTableInOutputPixels) {
    Engine e;
    float flatC[256] = {}, flatS[256] = {}, barrelC[256] = {}, barrelS[256] = {};
    bool refused = true;
    e.run([&] {
        Bes bes("BES", nullptr, nullptr);
        sGdcMetaInfo m = Frame(4032, 3024);
        sGdcCfg none = Model(0), bulge = Model(1.0), pitchless = Model(1.0);
        none.radiusLimit = 0;  // the bulge's 10 mm stretches its step to 10000 / 256
        pitchless.pixelPitch = 0;
        bes.GetGDCTable(&none, &m, flatC, flatS);
        bes.GetGDCTable(&bulge, &m, barrelC, barrelS);
        refused = bes.GetGDCTable(&pitchless, &m, barrelC, barrelS);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_FALSE(refused);
    // Half diagonal 2520 (2016, 1512): a step of ceil(2520 / 256) = 10.
    EXPECT_FLOAT_EQ(flatS[1], 10.0f);
    EXPECT_FLOAT_EQ(flatS[255], 2550.0f);
    for (int i = 0; i < 256; i += 51) EXPECT_FLOAT_EQ(flatC[i], flatS[i]) << i;
    EXPECT_FLOAT_EQ(barrelS[1], 40.0f);
    EXPECT_FLOAT_EQ(barrelC[0], 0.0f);
    EXPECT_LT(barrelC[25], barrelS[25]);
    EXPECT_LT(barrelC[50] / barrelS[50], barrelC[25] / barrelS[25]);
    // r / (1 + r^2 / 100) at 2 mm: the sample 2000 px at 1 um.
    EXPECT_NEAR(barrelC[50], 2000.0 / 1.04, 0.05);
}

// The kind-7 buffer of one pass: the header's defaults, the table, four
// corner records from byte 532 over the pass window's whole tiles; another
// pass id on two passes is refused to an all-zero window with a line.
TEST(BesGdc, TheCpuBufferOfAPass) {
    Engine e;
    uint32_t one[145] = {}, bad[145] = {}, words = 0;
    GDCHeader header{};
    GDCTable table{};
    table.entry[255] = 99;
    e.run([&] {
        Bes bes("BES", nullptr, nullptr);
        sGdcMetaInfo m = Frame(1000, 600);
        m.windowX = 10, m.windowY = 20, m.outputWidth = 500, m.outputHeight = 300;
        m.passes = 1;
        bes.SetGDCCpuBuffer(&header, &table, &m, one, 0, &words, kGdcPass0);
        m.passes = 2;
        bes.CalculateScalerInfo(&m);
        fwtest::gPrinted.clear();
        bes.SetGDCCpuBuffer(&header, &table, &m, bad, 0, nullptr, static_cast<eGdcPassId>(2));
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(words, 145u);
    EXPECT_EQ(one[0], 7u | 16u << 16 | 10u << 24);  // kind, 16 x 10 tiles of 32
    EXPECT_EQ(header.pass[0].scaleX, 8u);
    int16_t last;
    memcpy(&last, reinterpret_cast<uint8_t*>(one) + 20 + 510, 2);
    EXPECT_EQ(last, 99);
    // Corners (0, 0), (512, 0), (0, 320), (512, 320) output pixels: x =
    // 10 + 1000 X / 500, y = 20 + 600 Y / 300, x 16.
    const uint32_t x[4] = {10, 10 + 1024, 10, 10 + 1024}, y[4] = {20, 20, 20 + 640, 20 + 640};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(one[133 + 3 * i], x[i] * 16) << i;
        EXPECT_EQ(one[134 + 3 * i], y[i] * 16) << i;
        EXPECT_EQ(one[135 + 3 * i], 0u) << i;
    }
    EXPECT_EQ(Camera::count("Invalid passId: 2"), 1u);
    EXPECT_EQ(bad[0] >> 16, 0u);  // no tiles of a zero window
    EXPECT_EQ(bad[133], 0u);
}

}  // namespace
}  // namespace camtest
