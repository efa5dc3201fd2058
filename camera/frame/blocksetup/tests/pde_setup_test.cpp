// The depth engine's input set-up at 1080p streaming: the crop it
// publishes (output 0 before output 1, the colour crop without either),
// the rear pair cameras' GDC tables made only when their geometry changes
// (and every frame for a crop off the origin), the old tables kept when
// they cannot be made, and the host's depth-engine record written only
// inside its buffer.
#include "camera/frame/blocksetup/pde_setup.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/tests/lens_pair_rig.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

using namespace ridez;

sPdeFrame Frame(uint64_t ch) {
    sPdeFrame f{};
    f.channel = ch, f.streaming = true;
    f.output[0] = true;
    const uint32_t c0[4] = {0, 0, 1920, 1080}, c1[4] = {240, 0, 1440, 1080};
    memcpy(f.outputCrop[0], c0, sizeof c0);
    memcpy(f.outputCrop[1], c1, sizeof c1);
    f.colourCrop[2] = 1920, f.colourCrop[3] = 1080;
    const uint16_t roi[4] = {0, 0, 1920, 1080};
    memcpy(f.roi, roi, sizeof roi);
    f.visionWidth = 640, f.visionHeight = 360;
    return f;
}

struct Maker {
    unsigned calls = 0;
    bool ok = true;
    static bool Make(void* ctx, uint32_t w, uint32_t h, uint32_t W, uint32_t H, float* x, float* y) {
        Maker& m = *static_cast<Maker*>(ctx);
        ++m.calls;
        for (uint32_t i = 0; i < kPdeGdcEntries; ++i) x[i] = y[i] = static_cast<float>(i * (w + h + W + H + m.calls));
        return m.ok;
    }
};

TEST(PdeSetup, ThePublishedCropPrefersOutputZeroThenOutputOneThenTheColourCrop) {
    sPdeFrame f = Frame(1);
    uint16_t c[4];
    PdeCrop(f, c);
    EXPECT_EQ(c[2], 1920u);
    f.output[0] = false, f.output[1] = true;
    PdeCrop(f, c);
    EXPECT_EQ(c[0], 240u);
    EXPECT_EQ(c[2], 1440u);
    f.output[1] = false;
    f.colourCrop[2] = 4032, f.colourCrop[3] = 3024;
    PdeCrop(f, c);
    EXPECT_EQ(c[2], 4032u);
    EXPECT_EQ(c[3], 3024u);
}

TEST(PdeSetup, RearPairTablesAreMadeWhenTheirGeometryChangesAndKeptWhenTheyCannotBe) {
    auto meta = std::make_unique<sMetaData>();
    auto state = std::make_unique<sPdeGdcState>();
    Maker m;
    // Channel 1 is no pair camera: crop and ROI only.
    sPdeFrame tele = Frame(1);
    EXPECT_TRUE(PdeSetup(tele, *state, *meta, nullptr, 0, &Maker::Make, &m));
    EXPECT_EQ(m.calls, 0u);
    EXPECT_EQ(meta->pdeCrop[2], 1920u);
    EXPECT_EQ(meta->pdeRoi[3], 1080u);
    // The wide camera streaming: made once, then the same tables again.
    sPdeFrame wide = Frame(0);
    EXPECT_TRUE(PdeSetup(wide, *state, *meta, nullptr, 0, &Maker::Make, &m));
    EXPECT_TRUE(PdeSetup(wide, *state, *meta, nullptr, 0, &Maker::Make, &m));
    EXPECT_EQ(m.calls, 1u);
    const float first = meta->pdeGdcTableX[1];
    EXPECT_EQ(first, static_cast<float>(1920 + 1080 + 640 + 360 + 1));
    // A new vision height, a new ROI, a crop off the origin (every frame).
    wide.visionHeight = 480;
    PdeSetup(wide, *state, *meta, nullptr, 0, &Maker::Make, &m);
    EXPECT_EQ(m.calls, 2u);
    wide.roi[0] = 16;
    PdeSetup(wide, *state, *meta, nullptr, 0, &Maker::Make, &m);
    EXPECT_EQ(m.calls, 3u);
    wide.output[0] = false, wide.output[1] = true;
    PdeSetup(wide, *state, *meta, nullptr, 0, &Maker::Make, &m);
    PdeSetup(wide, *state, *meta, nullptr, 0, &Maker::Make, &m);
    EXPECT_EQ(m.calls, 5u);
    // Tables that cannot be made: false, and the last ones published.
    const float kept = meta->pdeGdcTableY[7];
    m.ok = false;
    EXPECT_FALSE(PdeSetup(wide, *state, *meta, nullptr, 0, &Maker::Make, &m));
    EXPECT_EQ(meta->pdeGdcTableY[7], kept);
    auto fresh = std::make_unique<sMetaData>();
    EXPECT_FALSE(PdeSetup(wide, *state, *fresh, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(fresh->pdeGdcTableY[7], kept);
    // Channel 4 makes tables too; channel 0 off streaming is no pair camera.
    auto other = std::make_unique<sPdeGdcState>();
    m.ok = true;
    EXPECT_TRUE(PdeSetup(Frame(4), *other, *meta, nullptr, 0, &Maker::Make, &m));
    sPdeFrame still = Frame(0);
    still.streaming = false;
    EXPECT_FALSE(PdePairChannel(still));
}

TEST(PdeSetup, TheHostRecordIsWrittenOnlyInsideItsBuffer) {
    constexpr size_t kBytes = 4096;
    auto meta = std::make_unique<sMetaData>();
    auto state = std::make_unique<sPdeGdcState>();
    const sPdeFrame f = Frame(1);
    struct Case {
        uint32_t offset;
        bool written;
    };
    for (const Case& k : {Case{1024, true}, Case{kBytes - 20, true}, Case{kBytes - 19, false}, Case{0, false},
                          Case{0xFFFFFFF0u, false}}) {
        std::vector<uint8_t> host(kBytes, 0);
        memcpy(&host[140], &k.offset, 4);
        PdeSetup(f, *state, *meta, host.data(), kBytes, nullptr, nullptr);
        if (!k.written) {
            for (size_t i = 144; i < kBytes; ++i) ASSERT_EQ(host[i], 0) << k.offset << " at " << i;
            continue;
        }
        uint16_t flags, crop[4], roi[4];
        memcpy(&flags, &host[k.offset + 2], 2);
        memcpy(crop, &host[k.offset + 4], 8);
        memcpy(roi, &host[k.offset + 12], 8);
        EXPECT_EQ(flags & 1, 1);
        EXPECT_EQ(crop[2], 1920u);
        EXPECT_EQ(roi[3], 1080u);
    }
}

// The resizer path's windows: a 1080p source for a 640 x 360 picture needs
// no pre-halving; a 4032 x 3024 one for 640 x 480 is halved once each way
// (its 2048-column blocks, then a ratio of 6 down), an odd origin rounding
// down; a ratio of 16 left after the block halving takes two more; the
// keypoint input is the picture shifted by its factor.
TEST(PdeSetup, ResizerWindowsFollowThePreHalvings) {
    struct Case {
        int32_t r[4];
        uint32_t width, height, W, H, key;
        int32_t source[4];
        uint32_t keypoint[2];
    };
    for (const Case& k : {Case{{0, 0, 1920, 1080}, 1920, 1080, 640, 360, 0, {0, 0, 1920, 1080}, {640, 360}},
                          Case{{101, 51, 3800, 3000}, 4032, 3024, 640, 480, 1, {50, 25, 1900, 1500}, {320, 240}},
                          Case{{0, 0, 4096, 1080}, 4096, 1080, 128, 360, 0, {0, 0, 512, 1080}, {128, 360}}}) {
        SCOPED_TRACE(k.width);
        const sPdeResizerWindows w = PdeResizerWindows(k.r, k.width, k.height, k.W, k.H, k.key);
        EXPECT_EQ(std::vector<int32_t>(w.source, w.source + 4), std::vector<int32_t>(k.source, k.source + 4));
        EXPECT_EQ(w.picture[0], k.W);
        EXPECT_EQ(w.picture[1], k.H);
        EXPECT_EQ(std::vector<uint32_t>(w.keypoint, w.keypoint + 2), std::vector<uint32_t>(k.keypoint, k.keypoint + 2));
    }
}

// The resizer path's programming read back as register words, at the
// sizes users run: a 1080p source onto 640 x 360 resamples by 3 with no
// pre-halving; a 4032 x 3024 one onto 640 x 480 is pre-halved once each
// way to 2016 x 1512 and resampled by 3.15; a 4032 x 3024 one onto the
// rear camera's 680 x 520 the same pre-halving, by 2.96 and 2.91; a window
// off the origin arrives in eighths of a pre-halved pixel.
TEST(PdeSetup, TheResizerPathProgramsThePipeAndItsResizerAtFullSizes) {
    constexpr uint32_t kRes = CISPVisionStatsDrvRidez::kPipe0ResBase, kInput = 0x280000, kPre = 0x2801E8;
    struct Case {
        int32_t r[4];
        uint32_t width, height, W, H;
        uint32_t pre;        // pre-processing word: scale factors, luma input, decimation
        uint32_t src;        // resizer source size word
        uint32_t offset[2];  // eighths of a pixel
        uint32_t step[2], inverse[2];
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080},
         1920,
         1080,
         640,
         360,
         0x008,
         1920 | 1080u << 16,
         {0, 0},
         {0x30000, 0x30000},
         {0x5555, 0x5555}},
        {{0, 0, 4032, 3024}, 4032, 3024, 640, 480, 0x509, 2016 | 1512u << 16, {0, 0}, {206438, 206438}, {20805, 20805}},
        {{0, 0, 4032, 3024}, 4032, 3024, 680, 520, 0x509, 2016 | 1512u << 16, {0, 0}, {194295, 190559}, {22105, 22539}},
        {{64, 32, 3840, 2880},
         4032,
         3024,
         640,
         480,
         0x509,
         2016 | 1512u << 16,
         {256, 128},
         {196608, 196608},
         {21845, 21845}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.W);
        Engine e;
        uint32_t input = 0, pre = 0, control = 0, src = 0, out = 0, regs[6] = {}, lut = 0, pdp = 0;
        e.run([&] {
            auto* img = Engine::image("V");
            {
                CISPVisionStatsDrvRidez vis("VisStatsDrv0", nullptr, img);
                const sPdeResizerWindows w = PdeResizerWindows(c.r, c.width, c.height, c.W, c.H, 0);
                PdeResizerProgram(vis, w, c.width, c.height);
                input = img->ReadRawReg(kInput), pre = img->ReadRawReg(kPre) & 0xF1F;
                pdp = img->ReadRawReg(0x28003C) & 1, lut = img->ReadRawReg(0x2802D4) & 1;
                control = img->ReadRawReg(kRes) & 0x31, src = img->ReadRawReg(kRes + 4);
                out = img->ReadRawReg(kRes + 8);
                for (uint32_t i = 0; i < 6; ++i) regs[i] = img->ReadRawReg(kRes + 0x0C + 4 * i);
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_EQ(input, c.width | c.height << 16);
        EXPECT_EQ(pre, c.pre);
        EXPECT_EQ(pdp, 1u) << "phase pixels bypassed";
        EXPECT_EQ(lut, 1u) << "global table bypassed";
        EXPECT_EQ(control, 0x30u) << "enabled, resampling both ways";
        EXPECT_EQ(src, c.src);
        EXPECT_EQ(out, c.W | c.H << 16);
        EXPECT_EQ(regs[0], c.offset[0]);
        EXPECT_EQ(regs[1], c.offset[1]);
        EXPECT_EQ(regs[2], c.step[0]);
        EXPECT_EQ(regs[3], c.step[1]);
        EXPECT_EQ(regs[4], c.inverse[0]);
        EXPECT_EQ(regs[5], c.inverse[1]);
    }
}

// The direct picture's mesh on channel 0 at 4032 x 3024: without the
// wide/super-wide model the correction stays off (the table step alone
// names the missing pair); with it, the wide lens's static table is taken
// once (the model's own table and radius), kept while the model has no
// new one, and made a mesh only when the picture may be corrected, into a
// warper buffer big enough for the driver's record; a still's ROI at the
// origin takes no mesh.
TEST(PdeSetup, TheDirectMeshTakesTheWideLensTableFromItsPair) {
    Engine e;
    e.run([&] {
        const sExtBaseCalData ext = PairExtrinsics({LENS_PAIR_TELE_WIDE, LENS_PAIR_WIDE_SWIDE});
        const unsigned long big = 1728, exact = 564, small = 563, align = 64, stride = 0;
        CBufferPoolStatic warper("WarperM3Buf", nullptr, 2, 1, &big, &align, &stride);
        CBufferPoolStatic fits("WarperFits", nullptr, 1, 1, &exact, &align, &stride);
        CBufferPoolStatic tiny("WarperTiny", nullptr, 1, 1, &small, &align, &stride);
        CDistMultiDrv multi("DistMultiDrv");
        CISPBESProcDrvRidez bes("BES", nullptr, Engine::image("B"));
        sPdeMeshFrame f{};
        f.streaming = true;
        const uint16_t roi[4] = {0, 0, 4032, 3024};
        memcpy(f.roi, roi, sizeof roi);
        f.centre[0] = 2016, f.centre[1] = 1512;
        f.sensorWidth = f.inputWidth = 4032;
        const int32_t window[4] = {0, 0, 4032, 3024};
        memcpy(f.window, window, sizeof window);
        f.visionWidth = 640, f.visionHeight = 480;
        auto s = std::make_unique<sPdeMeshState>();

        fwtest::gPrinted.clear();
        bes.EnableGDC(true, 0);
        EXPECT_FALSE(PdeMesh(f, *s, &multi, bes, &warper, 10));
        EXPECT_FALSE(bes.GDCEnabled());
        EXPECT_EQ(Camera::count("not instantiated"), 0u);
        EXPECT_FALSE(PdeMeshTable(f, *s, multi, 10));
        EXPECT_EQ(Camera::count("ALGO ERR: DistMultiDrv: NewStaticGDCTable: Pair 1 WideSWide not instantiated"), 1u);
        bes.EnableGDC(true, 0);
        EXPECT_FALSE(PdeMesh(f, *s, nullptr, bes, &warper, 10));
        EXPECT_FALSE(bes.GDCEnabled());

        const sDistortionCalData wide = CompactDistortion(4.0, -0.02);
        CalibratePair(multi, LENS_PAIR_WIDE_SWIDE, DIST_CAM_WIDE, wide, DIST_CAM_SWIDE, CompactDistortion(2.0, -0.05),
                      ext);
        CDistDrv* pair = multi.Pair(LENS_PAIR_WIDE_SWIDE);
        ASSERT_NE(pair, nullptr);
        ASSERT_TRUE(pair->NewStaticGDCTable(0));
        int16_t want[kPdeGdcEntries];
        uint32_t wantRadius = 0;
        ASSERT_GT(pair->GetStaticGDCMemTable(want, 0, &wantRadius), 0);
        // Streaming: the table, no mesh (the picture is not to be corrected).
        EXPECT_FALSE(PdeMesh(f, *s, &multi, bes, &warper, 10));
        EXPECT_EQ(memcmp(s->table, want, sizeof want), 0);
        EXPECT_EQ(s->radius, wantRadius);
        EXPECT_NE(s->table[255], 0);
        EXPECT_FALSE(pair->NewStaticGDCTable(0));
        EXPECT_EQ(s->buffer, nullptr);
        const std::string named =
            "DistMultiDrv: PDESetup: Pair 1 WideSWide static GDC table, radius " + std::to_string(wantRadius);
        EXPECT_EQ(Camera::count(named), 1u);
        // No new table: the one in use stays, and with the mesh allowed it
        // is made: the driver's record in the buffer, its centre in 1/16
        // pixels and the table after it.
        s->table[3] = 1234;
        f.meshOn = true;
        EXPECT_TRUE(PdeMeshTable(f, *s, multi, 10));
        EXPECT_EQ(s->table[3], 1234);
        EXPECT_TRUE(PdeMesh(f, *s, &multi, bes, &warper, 10));
        EXPECT_TRUE(bes.GDCEnabled());
        ASSERT_NE(s->buffer, nullptr);
        EXPECT_TRUE(s->valid && s->ready);
        EXPECT_EQ(s->words, 564u / 4);
        const uint8_t* mesh = static_cast<const uint8_t*>(s->buffer->BlockAddress(0));
        uint32_t cx;
        memcpy(&cx, mesh + 8, 4);
        EXPECT_EQ(cx, 2016u * 16);
        EXPECT_EQ(mesh[18], bes.radScaleSarnToPemba(PdeRadiusCode(s->radius, 4032, 4032)));
        EXPECT_EQ(memcmp(mesh + 20, s->table, sizeof s->table), 0);
        // The next frame's mesh gives the last buffer back first: the pool
        // of two never runs dry.
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(PdeMesh(f, *s, &multi, bes, &warper, 10));
        // The kept table is not named again.
        EXPECT_EQ(Camera::count(named), 1u);
        // A buffer of the record's size takes it; one a byte short is none.
        EXPECT_TRUE(PdeMesh(f, *s, &multi, bes, &fits, 10));
        EXPECT_FALSE(PdeMesh(f, *s, &multi, bes, &tiny, 10));
        EXPECT_EQ(s->buffer, nullptr);
        EXPECT_FALSE(s->valid);
        EXPECT_FALSE(bes.GDCEnabled());
        EXPECT_TRUE(PdeMesh(f, *s, &multi, bes, &warper, 10));
        // A still takes the tele/wide model's wide lens (lens 1): without
        // that model, off.
        f.streaming = false;
        f.roi[0] = f.roi[1] = 8;
        EXPECT_FALSE(PdeMesh(f, *s, &multi, bes, &warper, 10));
        EXPECT_FALSE(bes.GDCEnabled());
        CalibratePair(multi, LENS_PAIR_TELE_WIDE, DIST_CAM_TELE, CompactDistortion(6.0, -0.01), DIST_CAM_WIDE, wide,
                      ext);
        CDistDrv* teleWide = multi.Pair(LENS_PAIR_TELE_WIDE);
        ASSERT_NE(teleWide, nullptr);
        ASSERT_TRUE(teleWide->NewStaticGDCTable(1));
        // Its ROI at the origin: off, the table not taken.
        f.roi[0] = 0;
        EXPECT_FALSE(PdeMesh(f, *s, &multi, bes, &warper, 10));
        EXPECT_FALSE(bes.GDCEnabled());
        EXPECT_TRUE(teleWide->NewStaticGDCTable(1));
        // Off the origin: lens 1's table, and the mesh.
        f.roi[0] = 8;
        ASSERT_GT(teleWide->GetStaticGDCMemTable(want, 1, &wantRadius), 0);
        EXPECT_TRUE(PdeMesh(f, *s, &multi, bes, &warper, 10));
        EXPECT_EQ(memcmp(s->table, want, sizeof want), 0);
        EXPECT_FALSE(teleWide->NewStaticGDCTable(1));
        EXPECT_TRUE(s->valid);
        if (s->buffer) s->buffer->Release(false, false);
    });
}

// The radius code of the table's radius on the back end's input: 3 below
// 512 pixels, 2 below 1024, 1 below 2048, else 0; a binned input halves it.
TEST(PdeSetup, TheMeshRadiusCodeFollowsTheRadiusOnTheInput) {
    struct Case {
        uint32_t radius, sensor, input, code;
    };
    for (const Case& k :
         {Case{511, 4032, 4032, 3}, Case{512, 4032, 4032, 2}, Case{1023, 4032, 4032, 2}, Case{1024, 4032, 4032, 1},
          Case{2047, 4032, 4032, 1}, Case{2048, 4032, 4032, 0}, Case{2520, 4032, 2016, 1}, Case{1000, 0, 4032, 3}})
        EXPECT_EQ(PdeRadiusCode(k.radius, k.sensor, k.input), k.code) << k.radius << " " << k.input;
}

}  // namespace
}  // namespace camtest
