// The processing-window database (recording, the frame ring's look-up,
// the normalised windows), the mapping between domains and the
// normalisation onto statistics.
#include <cstring>
#include <vector>

#include "camera/frame/procwin/proc_window_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using PW = CProcWindowService;
using Rect = PW::sRect;
using Size = PW::sSize;

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

struct Recording {
    Rect rects[PW::kRects] = {};
    Size sizes[PW::kSizes] = {};
};

void Record(PW& pw, uint32_t ch, uint32_t frame, const Recording& r, uint32_t rectMask, uint32_t sizeMask,
            bool history = true, bool hShift = false, bool sbs = false) {
    pw.ProcWindowSet(ch, frame, r.rects, r.sizes, history, rectMask, sizeMask, 1, 1, sbs, hShift, true, true);
}

// A 4000 x 3000 sensor read whole, the front end taking all of it to
// 2000 x 1500, the first back-end scaler to 1000 x 750.
Recording Pipeline() {
    Recording r;
    r.rects[0] = r.rects[1] = {0, 0, 4000, 3000};
    r.rects[2] = {0, 0, 4000, 3000};
    r.rects[3] = r.rects[4] = r.rects[5] = {0, 0, 2000, 1500};
    r.sizes[0] = {4000, 3000};
    r.sizes[1] = {2000, 1500};
    r.sizes[2] = r.sizes[3] = r.sizes[4] = {1000, 750};
    r.sizes[5] = {2000, 1500};
    return r;
}

std::vector<uint32_t> V(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

TEST(ProcWindowDatabase, RecordingAndFindingFrames) {
    Camera c;
    c.run([&] {
        PW pw("ProcWin", nullptr, 6);
        EXPECT_EQ(PW::instance, &pw);
        // The raw crop's origin takes the ISP input crop's.
        pw.ISPInputCropSet(1, {4, 2, 100, 100});
        Recording r;
        r.rects[1] = {10, 20, 300, 200};
        Record(pw, 1, 5, r, 1u << 1, 0);
        Rect got{};
        ASSERT_EQ(pw.ProcWindowAbsoluteCropGet(1, 1, &got, 5), 0);
        EXPECT_EQ(V(got), (std::vector<uint32_t>{14, 22, 300, 200}));

        // Frame 100 twice: one slot, the second's unset windows keep the first's.
        r = {};
        r.rects[3] = {1, 2, 3, 4};
        Record(pw, 2, 100, r, 1u << 3, 0);
        r.rects[3] = {9, 9, 9, 9};
        r.rects[5] = {5, 6, 7, 8};
        Record(pw, 2, 100, r, 1u << 5, 0);
        pw.ProcWindowAbsoluteCropGet(2, 3, &got, 100);
        EXPECT_EQ(V(got), (std::vector<uint32_t>{1, 2, 3, 4}));
        pw.ProcWindowAbsoluteCropGet(2, 5, &got, 100);
        EXPECT_EQ(V(got), (std::vector<uint32_t>{5, 6, 7, 8}));
        // A new frame inherits every window it does not set from its latest recording.
        Record(pw, 2, 101, {}, 0, 0);
        pw.ProcWindowAbsoluteCropGet(2, 5, &got, 101);
        EXPECT_EQ(got.x, 5u);

        // 32 frames 200..231 with size 0 telling them apart.
        for (uint32_t f = 200; f < 232; ++f) {
            r = {};
            r.sizes[0] = {f, 1};
            Record(pw, 3, f, r, 0, 1);
        }
        Size s{};
        const struct {
            uint32_t frame, want;
        } finds[] = {{215, 215}, {231 - 40, 200}, {232, 231}, {231 - 32, 200}, {231 - 31, 200}, {300, 231}};
        for (const auto& k : finds) {
            pw.ProcWindowOutputSizeGet(3, 0, &s, k.frame);
            EXPECT_EQ(s.width, k.want) << "frame " << k.frame;
        }
        // Once in history, a recording without it is ignored.
        r.sizes[0] = {7, 7};
        Record(pw, 3, 231, r, 0, 1, false);
        pw.ProcWindowOutputSizeGet(3, 0, &s, 231);
        EXPECT_EQ(s.width, 231u);
        // Without history every frame key answers from the current entry.
        r.sizes[0] = {640, 480};
        Record(pw, 4, 0, r, 0, 1, false);
        for (uint32_t f : {0u, 17u, 0xFFFFFFFFu}) {
            pw.ProcWindowOutputSizeGet(4, 0, &s, f);
            EXPECT_EQ(s.width, 640u);
        }
        // A flush keeping the current entry leaves history; a whole one empties it.
        pw.FlushData(3, false);
        EXPECT_FALSE(pw.HistoryMode(3));
        pw.FlushData(4, false);
        pw.ProcWindowOutputSizeGet(4, 0, &s, 3);
        EXPECT_EQ(s.width, 640u);
        pw.FlushData(4, true);
        pw.ProcWindowOutputSizeGet(4, 0, &s, 3);
        EXPECT_EQ(s.width, 0u);
        // Out of range: refused, nothing read.
        EXPECT_EQ(pw.ProcWindowOutputSizeGet(6, 0, &s, 3), -1);
        EXPECT_EQ(pw.ProcWindowOutputSizeGet(0, 14, &s, 3), -1);
        EXPECT_EQ(pw.ProcWindowAbsoluteCropGet(0, 16, &got, 3), -1);
    });
    EXPECT_EQ(PW::instance, nullptr);
}

TEST(ProcWindowDatabase, NormalisedWindowsAndZoomedRectangles) {
    Camera c;
    c.run([&] {
        PW pw("ProcWin", nullptr, 6);
        Recording r = Pipeline();
        r.rects[0] = {400, 300, 3200, 2400};
        r.rects[1] = {0, 0, 3200, 2400};
        r.rects[2] = {200, 0, 1400, 2400};   // with the raw shift: 2800 sensor columns from 800
        r.rects[3] = {500, 375, 1000, 750};  // the middle quarter of the front end's output
        Record(pw, 0, 9, r, 0xF, 0x7, true, true);
        Record(pw, 1, 9, r, 0xF, 0x7, true, true);
        PW::sFloatRect n{};
        const Rect abs{800, 300, 2800, 2400};
        ASSERT_EQ(pw.NormalizeRawRect(0, &abs, &n, 9), 0);
        EXPECT_FLOAT_EQ(n.x, 0.2f);
        EXPECT_FLOAT_EQ(n.width, 0.7f);
        float corners[4][2];
        // Window 2 of one camera in the other's own: the unit square.
        ASSERT_EQ(pw.GetRelativeFOV(0, 1, 2, 9, 9, 1.0f, corners), 0);
        EXPECT_FLOAT_EQ(corners[3][0], 1.0f);
        EXPECT_FLOAT_EQ(corners[3][1], 1.0f);
        // Zoomed by half about the centre: (0.25 + 0.5 x) in the other's window.
        ASSERT_EQ(pw.GetRelativeFOV(0, 1, 2, 9, 9, 0.5f, corners), 0);
        EXPECT_FLOAT_EQ(corners[0][0], (0.25f + 0.5f * 0.2f - 0.2f) / 0.7f);
        EXPECT_FLOAT_EQ(corners[2][1], 0.25f + 0.5f);
        EXPECT_EQ(pw.GetRelativeFOV(0, 6, 2, 9, 9, 1.0f, corners), -1);
        // The virtual output (window 6) over its full size: half of it when
        // the full virtual output is twice the front end's.
        Recording v = Pipeline();
        v.rects[6] = {0, 0, 2000, 1500};
        v.sizes[5] = {4000, 3000};
        Record(pw, 4, 9, v, 0x7F, 0x3F);
        v.sizes[5] = {2000, 1500};
        Record(pw, 5, 9, v, 0x7F, 0x3F);
        ASSERT_EQ(pw.GetRelativeFOV(4, 5, 6, 9, 9, 1.0f, corners), 0);
        EXPECT_FLOAT_EQ(corners[3][0], 0.5f);
        EXPECT_FLOAT_EQ(corners[3][1], 0.5f);
        // A size 0 never divides.
        pw.NormalizeRawRect(2, &abs, &n, 0);
        EXPECT_EQ(std::vector<float>({n.x, n.y, n.width, n.height}), (std::vector<float>{0, 0, 1, 1}));

        struct Case {
            float zoom;
            PW::sNormRect in, want;
        } cases[] = {{1.0f, {100, 200, 300, 400}, {100, 200, 300, 400}},
                     {0.5f, {250, 250, 500, 500}, {0, 0, 1000, 1000}},
                     {0.5f, {0, 0, 200, 200}, {0, 0, 0, 0}},
                     {0.5f, {0, 500, 500, 250}, {0, 500, 500, 500}},
                     {0.0f, {1, 1, 1, 1}, {0, 0, 0, 0}}};
        for (const Case& k : cases) {
            PW::sNormRect out{9, 9, 9, 9};
            PW::MapRawNormalizedRect(k.zoom, &k.in, &out);
            EXPECT_EQ(std::vector<uint16_t>({out.x, out.y, out.width, out.height}),
                      std::vector<uint16_t>({k.want.x, k.want.y, k.want.width, k.want.height}))
                << "zoom " << k.zoom << " x " << k.in.x;
        }
    });
}

TEST(ProcWindowMapping, DomainsTable) {
    Camera c;
    c.run([&] {
        PW pw("ProcWin", nullptr, 6);
        Record(pw, 0, 1, Pipeline(), 0xFFFF, 0x3FFF);
        pw.FsclEnableSet(0, true, false);
        Record(pw, 0, 2, Pipeline(), 0xFFFF, 0x3FFF);
        // Raw shift: the raw domain holds every second column.
        Recording shifted = Pipeline();
        Record(pw, 1, 1, shifted, 0xFFFF, 0x3FFF, true, true);
        // Side by side: domain 4 at half of domain 5.
        pw.FsclEnableSet(2, true, false);
        Record(pw, 2, 1, Pipeline(), 0xFFFF, 0x3FFF, true, false, true);
        // Window 0 at the origin, but its size only 100 x 100.
        Recording small;
        small.rects[0] = small.rects[1] = {0, 0, 100, 100};
        small.sizes[0] = {100, 100};
        Record(pw, 3, 1, small, 0x3, 0x1);
        struct Case {
            const char* name;
            uint32_t ch, frame, src, dst;
            Rect in;
            bool clamp;
            std::vector<uint32_t> want;
        } cases[] = {
            {"same domain", 0, 1, 15, 15, {U(-5), 1, 2, 3}, true, {U(-5), 1, 2, 3}},
            {"reserved target", 0, 1, 0, 15, {1, 1, 2, 3}, true, {0, 0, 0, 0}},
            {"reserved source", 0, 1, 15, 0, {1, 1, 2, 3}, true, {0, 0, 0, 0}},
            {"bound before clip", 3, 1, 0, 1, {U(-10), 0, 30, 10}, true, {0, 0, 30, 10}},
            {"clip trims", 3, 1, 0, 1, {U(-10), 0, 30, 10}, false, {0, 0, 20, 10}},
            {"right of the window", 3, 1, 0, 1, {150, 0, 30, 10}, true, {0, 0, 0, 0}},
            {"raw shift forward", 1, 1, 0, 3, {100, 0, 50, 10}, true, {50, 0, 25, 10}},
            {"raw shift back", 1, 1, 3, 0, {50, 0, 25, 10}, true, {100, 0, 50, 10}},
            {"front end off", 0, 1, 0, 5, {400, 300, 800, 600}, true, {400, 300, 800, 600}},
            {"front end on", 0, 2, 0, 5, {400, 300, 800, 600}, true, {200, 150, 400, 300}},
            {"to scaler 0", 0, 2, 0, 6, {400, 300, 800, 600}, true, {100, 75, 200, 150}},
            {"from scaler 0", 0, 2, 6, 0, {100, 75, 200, 150}, true, {400, 300, 800, 600}},
            {"to capture", 0, 2, 0, 8, {400, 300, 800, 600}, true, {100, 75, 200, 150}},
            {"side by side 5", 2, 1, 0, 5, {400, 300, 800, 600}, true, {200, 150, 400, 300}},
            {"side by side 4", 2, 1, 0, 4, {400, 300, 800, 600}, true, {100, 75, 200, 150}},
            // Window 9 (the further output) never recorded: a zero size maps to nothing.
            {"unrecorded window", 0, 2, 0, 11, {400, 300, 800, 600}, true, {0, 0, 0, 0}},
        };
        for (const Case& k : cases) {
            Rect out{7, 7, 7, 7};
            ASSERT_EQ(pw.MapAbsoluteRect(k.ch, k.src, k.dst, &k.in, &out, k.frame, false, k.clamp, true), 0);
            EXPECT_EQ(V(out), k.want) << k.name;
        }
        Rect out{};
        const Rect in{};
        EXPECT_EQ(pw.MapAbsoluteRect(6, 0, 1, &in, &out, 1, false, true, true), -1);
        EXPECT_EQ(pw.MapAbsoluteRect(0, 0, 1, nullptr, &out, 1, false, true, true), -1);
    });
}

// A recording that left a window empty takes it from the frame that last
// recorded it, and keeps the repair.
TEST(ProcWindowMapping, EmptyWindowsAreRepairedFromTheirLatestRecording) {
    Camera c;
    c.run([&] {
        PW pw("ProcWin", nullptr, 6);
        pw.FsclEnableSet(0, true, false);
        Record(pw, 0, 1, Pipeline(), 0xFFFF, 0x3FFF);
        Recording r = Pipeline();
        r.rects[3] = {};
        Record(pw, 0, 2, r, 0xFFFF, 0x3FFF);
        Record(pw, 0, 3, Pipeline(), 0xFFFF, 0x3FFF);
        Rect got{};
        pw.ProcWindowAbsoluteCropGet(0, 3, &got, 2);
        EXPECT_EQ(got.width, 0u);  // the getters answer as stored
        const Rect in{400, 300, 800, 600};
        Rect out{};
        pw.MapAbsoluteRect(0, 0, 6, &in, &out, 2, false, true, true);
        EXPECT_EQ(V(out), (std::vector<uint32_t>{100, 75, 200, 150}));
        pw.ProcWindowAbsoluteCropGet(0, 3, &got, 2);
        EXPECT_EQ(got.width, 2000u);
    });
}

TEST(ProcWindowMapping, VirtualCropAndDistortion) {
    Camera c;
    c.run([&] {
        PW pw("ProcWin", nullptr, 6);
        sGdcCfg cfg{};
        cfg.pixelPitch = 1.0f;
        cfg.polyA[1] = -1.0;  // D = -r^2 percent forward
        cfg.polyB[1] = 1.0;
        cfg.radiusLimit = 10.0f;
        cfg.strength = 1.0f;
        for (uint32_t ch : {0u, 1u}) {
            pw.SensorCfgSet(ch, ch == 0 ? PW::kLensWithDistortion : 0, 4000, 3000, false, false);
            pw.GdcCfgSet(ch, &cfg, 0, false, true, false, 1.0f, 1.0f);
            pw.FsclEnableSet(ch, true, false);
            Recording r = Pipeline();
            r.sizes[5] = {2100, 1600};  // a virtual output 50 wider each side
            r.rects[6] = r.rects[3];
            pw.BESVirtualCropEn(ch, true, 0);
            Record(pw, ch, 1, r, 0xFFFF, 0x3FFF);
        }
        EXPECT_TRUE(pw.IsDomainAfterGdc(1, 6, 1, false));
        EXPECT_FALSE(pw.IsDomainAfterGdc(1, 5, 1, false));
        EXPECT_FALSE(pw.IsDomainAfterGdc(1, 6, 1, true));  // the still path has no correction
        // Crossing the correction: half the sizes' difference instead of the ratio.
        const Rect s0{100, 75, 200, 150};
        Rect out{};
        pw.MapAbsoluteRect(1, 6, 0, &s0, &out, 1, false, true, true);
        EXPECT_EQ(V(out), (std::vector<uint32_t>{300, 200, 800, 600}));
        pw.MapAbsoluteRect(1, 6, 0, &s0, &out, 1, false, true, false);
        EXPECT_EQ(V(out), (std::vector<uint32_t>{381, 281, 762, 563}));
        // Lens type 2: through the model both ways; without applyGdc not.
        const Rect corner{0, 0, 400, 300};
        Rect fwd{}, plain{}, back{};
        pw.MapAbsoluteRect(0, 5, 6, &corner, &fwd, 1, false, true, false);
        pw.MapAbsoluteRect(1, 5, 6, &corner, &plain, 1, false, true, false);
        EXPECT_EQ(V(fwd), V(plain));
        pw.MapAbsoluteRect(0, 5, 6, &corner, &fwd, 1, false, true, true);
        EXPECT_NE(V(fwd), V(plain));
        EXPECT_FLOAT_EQ(pw.GdcStrength(0), 1.0f);
        pw.MapAbsoluteRect(0, 6, 5, &fwd, &back, 1, false, true, true);
        EXPECT_NE(V(back), V(fwd));
        // The model itself, at 1 mm a pixel: a point 3 mm out moves to
        // 3 / (1 - 0.09) forward, and the radius limit caps the polynomial.
        cfg.pixelPitch = 1000.0f;
        PW::sGdcMapInfo info{4000, 3000, 0, 0, 2003.0f, 1500.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0};
        PW::gdcMapping(cfg, &info);
        EXPECT_NEAR(info.outX, 2000.0f + 3.0f / 0.91f, 1e-3f);
        EXPECT_FLOAT_EQ(info.outWidth, 0.0f);
        cfg.radiusLimit = 2.0f;
        PW::gdcMapping(cfg, &info);
        EXPECT_NEAR(info.outX, 2000.0f + 3.0f / 0.96f, 1e-3f);
        info.direction = 1;  // back: model B, no limit
        PW::gdcMapping(cfg, &info);
        EXPECT_NEAR(info.outX, 2000.0f + 3.0f / 1.09f, 1e-3f);
    });
}

TEST(WindowNormalisation, SpacesAndStatistics) {
    _sWindowtem w{0.25f, 0.25f, 0.5f, 0.5f};
    EXPECT_EQ(NormalizeWindow(&w, 0, 1, 0.5f, 2.0f, 0.8f, 1.25f), 0);
    EXPECT_FLOAT_EQ(w.x, 0.0f);
    EXPECT_FLOAT_EQ(w.width, 1.0f);
    // 1 to 4 is 1 to 0 and then 0 to 4.
    _sWindowtem a{0.1f, 0.2f, 0.3f, 0.4f}, b = a;
    NormalizeWindow(&a, 1, 4, 0.5f, 2.0f, 0.8f, 1.25f);
    NormalizeWindow(&b, 1, 0, 0.5f, 2.0f, 0.8f, 1.25f);
    NormalizeWindow(&b, 0, 4, 0.5f, 2.0f, 0.8f, 1.25f);
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.height, b.height);
    // Other spaces have no way: refused, untouched.
    _sWindowtem c = a;
    EXPECT_EQ(NormalizeWindow(&c, 2, 0, 0.5f, 2.0f, 0.8f, 1.25f), -1);
    EXPECT_EQ(NormalizeWindow(&c, 1, 3, 0.5f, 2.0f, 0.8f, 1.25f), -1);
    EXPECT_FLOAT_EQ(c.x, a.x);

    Camera cam;
    cam.run([&] {
        _sWindowtem out{-1, -1, -1, -1};
        const _sWindowtem face{0.5f, 0.25f, 0.1f, 0.2f};
        MapObjectAbsoluteRectToStats(0, 0, 1, 1, 0, false, 1, 0, 0, 65536, 65536, &face, &out);
        EXPECT_FLOAT_EQ(out.x, -1.0f);  // no service: nothing written
        PW pw("ProcWin", nullptr, 6);
        Recording r;
        r.rects[0] = {100, 50, 3000, 2000};
        r.rects[1] = {20, 10, 2000, 1000};
        r.sizes[0] = {4000, 3000};
        Record(pw, 0, 1, r, 0x3, 0x1);
        MapObjectAbsoluteRectToStats(0, 0, 1, 1, 0, false, 1, 0, 0, 65536, 65536, &face, &out);
        EXPECT_EQ(std::vector<float>({out.x, out.y, out.width, out.height}),
                  (std::vector<float>{2000 - 100 - 20, 750 - 50 - 10, 400, 600}));
        MapObjectAbsoluteRectToStats(10, 0, 2, 4, 0, true, 1, 1, 0, 65536, 65536, &face, &out);
        EXPECT_FLOAT_EQ(out.x, ((2000 - 100) / 2.0f - 10) / 2);
        EXPECT_FLOAT_EQ(out.height, 600 / 4.0f);
    });
}

}  // namespace
}  // namespace camtest
