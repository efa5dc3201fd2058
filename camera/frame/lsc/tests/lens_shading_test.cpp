// Lens-shading profiles: a cos^4 vignetting calibration written as the
// host's record, its full-image and cropped tables, profiles at each luma
// strength, half grid and flash blend, normalisation, the hardware table
// from a profile and the host records that do not fit.
#include <math.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/frame/lsc/lens_shading.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "lsc_vectors.inc"

using namespace lsc;

constexpr uint16_t kCols = 17, kRows = 13, kPitch = 60;  // 4080 x 3120 calibration at half pitch

// Gains of a cos^4 fall-off about the centre, each channel a little
// apart, rows packed at kCols entries, channel k at k x 1024.
std::unique_ptr<sCIspCmdCorvaneChLSCConfigure> Vignette(uint16_t cols = kCols, uint16_t rows = kRows) {
    auto h = std::make_unique<sCIspCmdCorvaneChLSCConfigure>();
    *h = {};
    h->calibWidth = 4080;
    h->calibHeight = 3120;
    const double cx = (cols - 1) / 2.0, cy = (rows - 1) / 2.0, focal = 12.0;
    for (uint32_t k = 0; k < kPlanes; ++k) {
        sLSChannelDescriptor& d = h->channel[k];
        d = {0, kPitch, kPitch, static_cast<uint16_t>(k * 1024), static_cast<uint16_t>(cols * 2), 0, 0, cols, rows};
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c) {
                const double t = atan(hypot(c - cx, r - cy) / focal), fall = pow(cos(t), 4);
                const auto g = static_cast<uint16_t>(8192 * (1.0 + 0.1 * k) / fall);
                h->table[k * 1024 + r * cols + c] = g;
                d.maxGain = g > d.maxGain ? g : d.maxGain;
            }
    }
    return h;
}

sLSParamsCropped FullFrame() {
    sLSParamsCropped c{};
    c.fullWidth = c.cropWidth = c.sensorWidth = c.refWidth = 1920;
    c.fullHeight = c.cropHeight = c.sensorHeight = c.refHeight = 1440;
    return c;
}

uint16_t Gain(const sCIspCmdCorvaneChLSCConfigure& h, uint32_t k, uint32_t r, uint32_t c) {
    return h.table[h.channel[k].tableOffset + r * h.channel[k].countX + c];
}

// The generator as its owners hold it: made and freed on the firmware's
// side, inside the booted image.
struct Fixture {
    std::unique_ptr<sCIspCmdCorvaneChLSCConfigure> host = Vignette();
    std::unique_ptr<CLensShadingZoro> ls{new CLensShadingZoro(0)};
    std::unique_ptr<sLensShadingProfile> p = std::make_unique<sLensShadingProfile>();
};

void InImage(const std::function<void(Fixture&)>& body) {
    Camera cam;
    cam.run([&] {
        Fixture f;
        ASSERT_NE(f.ls, nullptr);
        body(f);
    });
}

TEST(LensShading, LumaStrengthAndNormalisation) {
    InImage([](Fixture& f) {
        const sLSParamsCropped c = FullFrame();
        ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 256, false, f.p.get()), kCols);
        EXPECT_EQ(f.p->divisor, kUnityGain);
        EXPECT_EQ(f.p->normalised, 0);
        EXPECT_EQ(f.p->planes[3], f.p->plane[3]);
        constexpr uint32_t kPlaneOf[4] = {0, 2, 3, 1};
        for (uint32_t k = 0; k < kPlanes; ++k)
            for (uint32_t i : {0u, 8u, 100u, kCols * kRows - 1u})
                EXPECT_EQ(f.p->plane[kPlaneOf[k]][i], Gain(*f.host, k, i / kCols, i % kCols)) << k << " " << i;
        // Strength 0: D0 becomes 1.0 and the others keep their ratio to it.
        ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 0, false, f.p.get()), kCols);
        for (uint32_t i = 0; i < kCols * kRows; ++i) {
            ASSERT_EQ(f.p->plane[0][i], kUnityGain) << i;
            const double u = Gain(*f.host, 0, i / kCols, i % kCols);
            EXPECT_NEAR(f.p->plane[3][i], Gain(*f.host, 2, i / kCols, i % kCols) * 8192.0 / u, 1.0) << i;
        }
        // Normalised by the largest gain times the headroom.
        f.p->plane[0][kCols * kRows] = 7777;
        ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, true, 1.1f, 256, false, f.p.get()), kCols);
        uint16_t top = 0;
        for (uint32_t k = 0; k < kPlanes; ++k)
            top = f.host->channel[k].maxGain > top ? f.host->channel[k].maxGain : top;
        const auto t = static_cast<uint32_t>(top * 1.1f + 0.5f);
        EXPECT_EQ(f.p->divisor, t);
        EXPECT_EQ(f.p->normalised, 1);
        const uint32_t centre = 6 * kCols + 8;
        EXPECT_EQ(f.p->plane[0][centre], ((1u << 29) / t * Gain(*f.host, 0, 6, 8)) >> 16);
        EXPECT_EQ(f.p->plane[0][kCols * kRows], 7777);  // past the grid: untouched
        // Minima at 2^29 before the division: plane 2 (D1, 1.1) over the greens
        // (D0, D3: 1.0 and 1.3), plane 3 (D2, 1.2) over plane 2.
        EXPECT_NEAR(f.p->ratioMin[0] / double(1u << 29), 1.1 / 1.15, 0.002);
        EXPECT_NEAR(f.p->ratioMin[4] / double(1u << 29), 1.2 / 1.1, 0.002);
        EXPECT_EQ(f.p->usedColumns, kCols);
        EXPECT_EQ(f.p->usedRows, kRows);
        sLSParamsCropped shorter = c;
        shorter.fullHeight = 1000;  // ends inside row 9's cell
        ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &shorter, false, 1.0f, 256, false, f.p.get()), kCols);
        EXPECT_EQ(f.p->usedRows, 10);
    });
}

TEST(LensShading, HalfGridKeepsEverySecondColumnAndTheLast) {
    InImage([](Fixture& f) {
        sLSParamsCropped c = FullFrame();
        c.halfGrid = 1;
        ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 256, true, f.p.get()), 9);
        EXPECT_EQ(f.p->countX, 9);
        for (uint32_t r = 0; r < kRows; ++r)
            for (uint32_t i = 0; i < 9; ++i) ASSERT_EQ(f.p->plane[0][r * 9 + i], Gain(*f.host, 0, r, 2 * i)) << r << i;
        // The half flag alone, or the argument alone, keeps the whole grid.
        EXPECT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 256, false, f.p.get()), kCols);
        c.halfGrid = 0;
        EXPECT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 256, true, f.p.get()), kCols);
    });
}

TEST(LensShading, DownscaleHalvesPitchAndCropOffset) {
    InImage([](Fixture& f) {
        sLSParamsCropped c = FullFrame();
        c.downscale = 1;
        c.cropX = 200;
        c.cropY = 100;
        c.hShift = 1;
        ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 256, false, f.p.get()), kCols);
        EXPECT_EQ(f.p->pitchX, kPitch / 2);
        EXPECT_EQ(f.p->cropX, 100u);
        EXPECT_EQ(f.p->cropY, 50u);
        EXPECT_EQ(f.p->hwStartX, 50);
        EXPECT_EQ(f.p->hwPitchX1, kPitch / 4 - 1);
    });
}

TEST(LensShading, FlashBlendMovesGainsTowardsTheirProducts) {
    InImage([](Fixture& f) {
        auto flash = std::make_unique<sCIspCmdCorvaneChFlashLSCConfigure>();
        *flash = {};
        for (uint32_t i = 0; i < kGridPoints; ++i) flash->table[i] = static_cast<uint16_t>(8192 + (i % 7) * 1024);
        const sLSParamsCropped c = FullFrame();
        for (uint16_t blend : {0, 512, 1024}) {
            ASSERT_EQ(f.ls->GenerateLSProfile_flash(f.host.get(), flash.get(), &c, false, 1.0f, 256, true, blend, false,
                                                    f.p.get()),
                      kCols);
            for (uint32_t i : {0u, 5u, 110u}) {
                const uint32_t g = Gain(*f.host, 1, i / kCols, i % kCols), q = flash->table[i];
                const uint32_t prod = g * q >> 13;  // the products here stay under 65536: not rescaled
                ASSERT_LT(Gain(*f.host, 3, i / kCols, i % kCols) * q >> 13, 65536u);
                EXPECT_EQ(f.p->plane[2][i], g + ((int32_t(prod) - int32_t(g)) * blend >> 10)) << blend << " " << i;
            }
        }
        // Flash LSC off: the gains stay whatever is asked.
        f.ls->FlashLSCEnable(false);
        ASSERT_EQ(
            f.ls->GenerateLSProfile_flash(f.host.get(), nullptr, &c, false, 1.0f, 256, true, 1024, false, f.p.get()),
            kCols);
        EXPECT_EQ(f.p->plane[2][5], Gain(*f.host, 1, 0, 5));
    });
}

TEST(LensShading, FlashProductsPast16BitsAreRescaled) {
    InImage([](Fixture& f) {
        auto flash = std::make_unique<sCIspCmdCorvaneChFlashLSCConfigure>();
        *flash = {};
        for (uint32_t i = 0; i < kGridPoints; ++i) flash->table[i] = 65535;  // ~8x
        const sLSParamsCropped c = FullFrame();
        ASSERT_EQ(f.ls->GenerateLSProfile_flash(f.host.get(), flash.get(), &c, false, 1.0f, 256, true, 1024, false,
                                                f.p.get()),
                  kCols);
        const uint32_t i = 0;  // a corner: the largest gains
        uint64_t prod[4], m = 0;
        for (uint32_t k = 0; k < 4; ++k) m = std::max<uint64_t>(m, prod[k] = Gain(*f.host, k, 0, 0) * 65535ull >> 13);
        ASSERT_GE(m, 65536u);
        EXPECT_EQ(f.p->plane[1][i], prod[3] * 65535 / m);
        EXPECT_EQ(f.p->plane[0][i], prod[0] * 65535 / m);
    });
}

TEST(LensShading, NormaliseSelections) {
    InImage([](Fixture& f) {
        const sLSParamsCropped c = FullFrame();
        struct Case {
            uint32_t select;
            bool normalise, useMax;
            uint32_t type;
            bool changed;
        } cases[] = {{1, false, false, 3, true}, {2, false, false, 2, true}, {3, false, false, 1, true},
                     {4, true, true, 0, false},  {0, true, false, 2, true},  {0, true, true, 3, true},
                     {0, false, true, 1, false}, {0, false, false, 0, false}};
        std::vector<uint16_t> div(kGridPoints);
        for (const Case& k : cases) {
            ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 256, false, f.p.get()), kCols);
            const uint16_t g[4] = {f.p->plane[0][0], f.p->plane[1][0], f.p->plane[2][0], f.p->plane[3][0]};
            eLSCNormalizationType type{};
            ASSERT_EQ(f.ls->NormalizeAdjustedProfile(f.p.get(), k.normalise, eLSNormSelect(k.select), k.useMax,
                                                     div.data(), &type),
                      0);
            EXPECT_EQ(uint32_t(type), k.type) << k.select;
            EXPECT_EQ(f.p->plane[2][0] != g[2], k.changed) << k.select;
            if (k.type == 3 && k.changed) {
                EXPECT_EQ(div[0], *std::max_element(g, g + 4));
                EXPECT_EQ(f.p->plane[1][0], 8192);  // D3 is the largest here
            }
            if (k.type == 2 && k.changed) {
                EXPECT_EQ(f.p->plane[0][0], 8192);
            }
            if (!k.changed) {
                EXPECT_EQ(div[0], 8192);
            }
        }
    });
}

// A numerically plain resampling of channel k at cropped node (i, j).
double Resampled(const sCIspCmdCorvaneChLSCConfigure& h, uint32_t k, double y, double x) {
    const double r = std::min(y / kPitch, kRows - 1.0), col = std::min(x / kPitch, kCols - 1.0);
    const auto r0 = static_cast<uint32_t>(r), c0 = static_cast<uint32_t>(col);
    const uint32_t r1 = std::min(r0 + 1u, kRows - 1u), c1 = std::min(c0 + 1u, kCols - 1u);
    const double a = r - r0, b = col - c0;
    const double top = Gain(h, k, r0, c0) * (1 - b) + Gain(h, k, r0, c1) * b;
    const double bottom = Gain(h, k, r1, c0) * (1 - b) + Gain(h, k, r1, c1) * b;
    return top * (1 - a) + bottom * a;
}

// The middle 960 x 720 against numpy's bilinear resampling of the same
// calibration (lsc_vectors.py) as table codes (floored: the table holds
// whole codes): every node within 1 code of numpy's, never above it. The
// blends truncate (each row's, then the column's), so against numpy's real
// values a node lies up to 2 codes under.
TEST(LensShading, TheCroppedTableIsNumpysResamplingWithinACode) {
    InImage([](Fixture& f) {
        for (uint32_t k = 0; k < kPlanes; ++k)
            for (uint32_t e = 0; e < kCols * kRows; ++e) f.host->table[k * 1024 + e] = kVignette[k][e];
        sLSParamsCropped c = FullFrame();
        c.cropWidth = c.srcWidth = 960;
        c.cropHeight = c.srcHeight = 720;
        c.srcX = 480, c.srcY = 360;
        ASSERT_EQ(f.ls->GenerateLSParamFESCroppedImage(f.host.get(), &c, false), 0);
        double worst = 0;
        uint32_t under = 0;
        for (uint32_t k = 0; k < kPlanes; ++k)
            for (uint32_t e = 0; e < kCols * kRows; ++e) {
                const double got = f.ls->CroppedTable()[k * 1024 + e], want = kCroppedNumpy[k][e];
                const double code = floor(want + 1e-9);
                ASSERT_TRUE(got <= code && got >= code - 1) << k << " " << e << ": " << got << " " << want;
                under += got < code;
                worst = std::max(worst, want - got);
            }
        EXPECT_GT(under, 0u) << "the truncations show";
        EXPECT_GT(worst, 1.0);
    });
}

TEST(LensShading, CroppedTableResamplesTheCrop) {
    InImage([](Fixture& f) {
        sLSParamsCropped c = FullFrame();
        // Equal to the reference: nothing moves.
        ASSERT_EQ(f.ls->GenerateLSParamFESCroppedImage(f.host.get(), &c, false), 0);
        EXPECT_EQ(f.ls->CroppedPitchX(), 0);
        EXPECT_EQ(f.ls->CroppedTable()[0], 0);
        // The middle 960 x 720 of a 1920 x 1440 output, no subsampling.
        c.cropWidth = 960;
        c.cropHeight = 720;
        c.srcX = 480;
        c.srcY = 360;
        c.srcWidth = 960;
        c.srcHeight = 720;
        ASSERT_EQ(f.ls->GenerateLSParamFESCroppedImage(f.host.get(), &c, false), 0);
        EXPECT_EQ(f.ls->CroppedPitchX(), 960 / 32 + 1);
        EXPECT_EQ(f.ls->CroppedPitchY(), 720 / 24 + 1);
        const double px = f.ls->CroppedPitchX(), py = f.ls->CroppedPitchY();
        for (uint32_t k = 0; k < kPlanes; ++k)
            for (uint32_t i = 0; i < kRows; ++i)
                for (uint32_t j = 0; j < kCols; ++j) {
                    const double want = Resampled(*f.host, k, 180 + floor(i * py + 0.5), 240 + floor(j * px + 0.5));
                    // Each row's blend and then the column blend truncate.
                    const double got = f.ls->CroppedTable()[k * 1024 + i * kCols + j];
                    ASSERT_TRUE(got <= want + 1e-6 && got > want - 2) << k << " " << i << " " << j << ": " << got;
                }
        // One column: the pitch is 1 << shift.
        auto one = Vignette(1, kRows);
        c.hShift = 2;
        ASSERT_EQ(f.ls->GenerateLSParamFESCroppedImage(one.get(), &c, false), 0);
        EXPECT_EQ(f.ls->CroppedPitchX(), 4);
    });
}

// A crop whose first row lies at or past the grid's last node (row 12, at
// 12 x 60) takes that last row, one pitch past it and further too; just
// before it the row blends with the one above. The columns sit on their
// nodes (a pitch of 60 from 1888 columns), so each entry is a node's gain.
TEST(LensShading, CroppedRowsPastTheLastNodeTakeTheLastRow) {
    InImage([](Fixture& f) {
        const uint32_t last = kRows - 1, at = last * kPitch;
        for (const uint32_t position : {at - 1, at, at + kPitch - 1, at + kPitch, at + kPitch + 1, at + 2 * kPitch}) {
            sLSParamsCropped c = FullFrame();
            c.cropWidth = c.srcWidth = 1888;
            c.srcY = static_cast<int32_t>(2 * position);  // the first row's source position, in half units
            ASSERT_EQ(f.ls->GenerateLSParamFESCroppedImage(f.host.get(), &c, false), 0);
            ASSERT_EQ(f.ls->CroppedPitchX(), kPitch);
            for (uint32_t k = 0; k < kPlanes; ++k)
                for (uint32_t j = 0; j < kCols; ++j) {
                    const uint32_t g = Gain(*f.host, k, last, j), above = Gain(*f.host, k, last - 1, j);
                    const uint32_t want = position < at ? ((kPitch - 1) * g + above) / kPitch : g;
                    EXPECT_EQ(f.ls->CroppedTable()[k * 1024 + j], want) << position << " " << k << " " << j;
                }
        }
    });
}

TEST(LensShading, FullImageAndProfileTablesInHardwareLayout) {
    InImage([](Fixture& f) {
        EXPECT_FLOAT_EQ(f.ls->SetLSParamFullImage(f.host.get(), false), 1.1f * f.host->channel[3].maxGain);
        const uint16_t* t = f.ls->FullImageTable();
        const uint32_t stride = 128;  // 17 x 4 bytes padded to 64, in entries for both halves
        for (uint32_t r : {0u, 1u}) {
            EXPECT_EQ(t[r * stride + 2 * 3], Gain(*f.host, 1, r, 3));
            EXPECT_EQ(t[r * stride + 2 * 3 + 1], Gain(*f.host, 0, r, 3));
            EXPECT_EQ(t[r * stride + 64 + 2 * 3], Gain(*f.host, 3, r, 3));
            EXPECT_EQ(t[r * stride + 64 + 2 * 3 + 1], Gain(*f.host, 2, r, 3));
        }
        EXPECT_EQ(f.ls->FullCountX(), kCols);
        const int g = int(1.1f * f.host->channel[3].maxGain);
        f.ls->SetLSParamFullImage(f.host.get(), true);
        EXPECT_EQ(t[1], (g / 2 + Gain(*f.host, 0, 0, 0) * 8192u) / g);

        const sLSParamsCropped c = FullFrame();
        ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 256, false, f.p.get()), kCols);
        std::vector<uint16_t> hw(kHwTableEntries);
        uLensShadingConfiguration cfg{};
        cfg.table = hw.data();
        ASSERT_EQ(f.ls->GetLSParamsFromProfile(f.p.get(), &cfg, false, 0), 0);
        EXPECT_EQ(cfg.enable, 1);
        EXPECT_EQ(cfg.strideBytes, 128u);
        EXPECT_EQ(cfg.countX, kCols);
        EXPECT_EQ(cfg.pitchX1, kPitch - 1);
        EXPECT_EQ(cfg.areaReciprocal, (1ull << 32) / (kPitch * kPitch));
        EXPECT_EQ(hw[128 * 2 + 2 * 5], f.p->plane[2][2 * kCols + 5]);
        EXPECT_EQ(hw[128 * 2 + 64 + 2 * 5 + 1], f.p->plane[3][2 * kCols + 5]);
        // Grown by two rings: counts, start and stride follow, the inside moves.
        cfg = {};
        cfg.table = hw.data();
        const uint16_t inside = f.p->plane[0][0];
        ASSERT_EQ(f.ls->GetLSParamsFromProfile(f.p.get(), &cfg, true, 2), 0);
        EXPECT_EQ(cfg.countX, kCols + 4);
        EXPECT_EQ(cfg.countY, kRows + 4);
        EXPECT_EQ(cfg.startX, 4 * kPitch);
        EXPECT_EQ(cfg.strideBytes, 128u);
        EXPECT_EQ(hw[128 * 2 + 2 * 2 + 1], inside);
        // A growth past the grid is refused.
        EXPECT_EQ(f.ls->GetLSParamsFromProfile(f.p.get(), &cfg, true, 40), -1);
    });
}

TEST(LensShading, MetadataConfigurationsPointAtTheirOwnTables) {
    InImage([](Fixture& f) {
        const sLSParamsCropped c = FullFrame();
        ASSERT_EQ(f.ls->GenerateLSProfile(f.host.get(), &c, false, 1.0f, 256, false, f.p.get()), kCols);
        auto meta = std::make_unique<sLensShadingMeta>();
        *meta = {};
        meta->profile[0] = *f.p;
        meta->profile[1] = *f.p;
        meta->profile[1].plane[2][0] = 1234;
        ASSERT_EQ(f.ls->GetLSConfigsFromProfiles(meta.get()), 0);
        EXPECT_EQ(meta->config[0].table, meta->table[0]);
        EXPECT_EQ(meta->config[1].table, meta->table[1]);
        EXPECT_EQ(meta->config[1].countX, kCols);  // no tuning asks for rings here
        EXPECT_EQ(meta->table[0][0], f.p->plane[2][0]);
        EXPECT_EQ(meta->table[1][0], 1234);
        // Either profile past the grid fails the pair.
        for (uint32_t bad = 0; bad < 2; ++bad) {
            meta->profile[bad].countX = 73;
            EXPECT_EQ(f.ls->GetLSConfigsFromProfiles(meta.get()), -1) << bad;
            meta->profile[bad].countX = kCols;
        }
    });
}

TEST(LensShading, HostRecordsThatDoNotFitAreRefused) {
    InImage([](Fixture& f) {
        sLSParamsCropped c = FullFrame();
        c.cropWidth = 960;
        struct Case {
            const char* what;
            void (*spoil)(sCIspCmdCorvaneChLSCConfigure&);
        } cases[] = {
            {"columns past 72",
             [](sCIspCmdCorvaneChLSCConfigure& h) {
                 for (auto& d : h.channel) d.countX = 73;
             }},
            {"rows past 64",
             [](sCIspCmdCorvaneChLSCConfigure& h) {
                 for (auto& d : h.channel) d.countY = 65;
             }},
            {"no points",
             [](sCIspCmdCorvaneChLSCConfigure& h) {
                 for (auto& d : h.channel) d.countX = 0;
             }},
            {"offset past the table", [](sCIspCmdCorvaneChLSCConfigure& h) { h.channel[3].tableOffset = 18400; }},
            {"largest offset",
             [](sCIspCmdCorvaneChLSCConfigure& h) {
                 for (auto& d : h.channel) d.tableOffset = 0xFFFF;
             }},
            {"stride past the table",
             [](sCIspCmdCorvaneChLSCConfigure& h) {
                 for (auto& d : h.channel) d.rowStride = 0xFFFF;
             }},
        };
        for (const Case& k : cases) {
            auto h = Vignette();
            k.spoil(*h);
            auto before = std::make_unique<sLensShadingProfile>(*f.p);
            EXPECT_EQ(f.ls->GenerateLSProfile(h.get(), &c, false, 1.0f, 256, false, f.p.get()), -1) << k.what;
            EXPECT_EQ(memcmp(before.get(), f.p.get(), sizeof *before), 0) << k.what;
            const bool strideOnly = k.spoil == cases[5].spoil;  // the Zoro tables read packed rows
            if (!strideOnly) {
                EXPECT_EQ(f.ls->GenerateLSParamFESCroppedImage(h.get(), &c, false), -1) << k.what;
                EXPECT_EQ(f.ls->CroppedPitchX(), 0) << k.what;
                if (k.spoil != cases[2].spoil) {
                    EXPECT_EQ(f.ls->SetLSParamFullImage(h.get(), false), -1.0f) << k.what;
                }
            }
        }
        auto flash = std::make_unique<sCIspCmdCorvaneChFlashLSCConfigure>();
        *flash = {};
        flash->channel[0].countX = 72;
        flash->channel[0].countY = 65;  // 4680 points: past the flash plane's last index
        EXPECT_EQ(f.ls->GenerateLSParamFESCroppedImage_flash(flash.get(), &c, false), -1);
        EXPECT_EQ(f.ls->CroppedPitchX(), 0);
    });
}

}  // namespace
}  // namespace camtest
