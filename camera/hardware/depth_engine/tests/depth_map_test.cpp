// The depth road on the camera board: the board-test caller plays the
// depth filters' per-frame order on preset 1 with the synthetic scene of
// tools/camera/depth_scene.py and its calibration; the block model's
// disparity map gives the scene's depth (Z = f·B / (p·D), D the canonical
// disparity Dmax − d) within 1 % on each plane, agrees with OpenCV's
// StereoBM on the same inputs, and puts the step's edge where the scene
// has it. A block that never finishes fails the frame within its bound.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "camera/hardware/depth_engine/depth_board_caller.h"
#include "camera/hardware/depth_engine/regs_update.h"
#include "camera/hardware/depth_engine/tests/depth_scene_files.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

#include "depth_scene/depth_scene.inc"

using namespace zuriri;

template <typename T>
std::vector<T> load(const char* name, size_t count) {
    return LoadSceneFile<T>(kSceneDir, name, count);
}

struct Scene {
    static constexpr unsigned W = kSceneWidth, H = kSceneHeight, N = W * H;
    std::vector<uint16_t> image = load<uint16_t>("image.u16", N), reference = load<uint16_t>("reference.u16", N);
    std::vector<float> truth = load<float>("truth.f32", N), stereobm = load<float>("stereobm.f32", N);
    std::vector<uint8_t> calib = load<uint8_t>("calibration.bin", pcecal::kRecordBytes);
    std::vector<uint16_t> imageRolled = load<uint16_t>("image_rolled.u16", N);
    std::vector<uint8_t> calibRolled = load<uint8_t>("calibration_rolled.bin", pcecal::kRecordBytes);
    bool ok() const {
        return !image.empty() && !reference.empty() && !truth.empty() && !stereobm.empty() && !calib.empty() &&
               !imageRolled.empty() && !calibRolled.empty();
    }
};

struct Frame {
    int status = 1;
    sDepthFrameResult result{};
    std::vector<uint16_t> map;
    double dmax = 0;
    int64_t tookUs = 0;
    uint32_t readStatusAfter = 0;
    int refined = 1;  // the refinement pass's status, when asked
    std::vector<uint16_t> refinedMap;
    int singular = 1;  // a second frame's, through a zero H0, when asked
};

constexpr unsigned kStride = Scene::W * 2;

Frame runFrame(Engine& e, const Scene& s, bool stall, bool rolled = false, bool rolledCalib = false,
               bool refine = false, bool singularH0 = false) {
    Frame out;
    e.run([&] {
        const uint32_t bytes = kStride * Scene::H;
        auto* image = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(bytes, 64));
        auto* ref = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(bytes, 64));
        auto* map = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(bytes, 64));
        ASSERT_TRUE(image && ref && map);
        memcpy(image, (rolled ? s.imageRolled : s.image).data(), bytes);
        memcpy(ref, s.reference.data(), bytes);
        memset(map, 0xEE, bytes);
        CPDEDrv drv("PDEDrv", nullptr, reinterpret_cast<void*>(kWindowBase));
        const sRuInputFormat format{1, 1, kStride, 0, 0};  // 10-bit samples in 16-bit words
        const sRuParams ru{&format, 0, 0, 0, 0};
        sDepthFrameRequest r{};
        const std::vector<uint8_t>& calib = rolledCalib ? s.calibRolled : s.calib;
        r.calib = calib.data();
        r.calibBytes = calib.size();
        r.type = 0;  // preset 1
        r.width = Scene::W;
        r.height = Scene::H;
        r.ru = &ru;
        r.presetChanged = true;
        r.image = {image, bytes, kStride};
        r.reference = {ref, bytes, kStride};
        r.output = {map, bytes, kStride};
        r.outputChannel = 1;
        e.board.depth_window().set_stall(stall);
        sim::Clock& clock = e.board.kernel().soc().clock();
        const uint64_t start = clock.now();
        out.status = DepthBoardFrame(drv, r, out.result);
        out.tookUs = static_cast<int64_t>(clock.ticks_to_us(clock.now() - start));
        out.readStatusAfter = e.board.depth_window().word(sim::DepthWindow::kReadStatus);
        out.dmax = (e.board.depth_window().word(kDxc + 0x20) & 0x1FFFFF) / 1024.0;
        out.map.assign(map, map + Scene::N);
        if (singularH0 && out.status == 0) {
            for (uint32_t o = 0x58; o <= 0x78; o += 4) e.board.depth_window().poke(kDxc + o, 0);
            memset(map, 0xEE, bytes);
            r.presetChanged = false;
            sDepthFrameResult again{};
            out.singular = DepthBoardFrame(drv, r, again);
            out.readStatusAfter = again.readStatus;
            out.map.assign(map, map + Scene::N);
        }
        if (!refine || out.status != 0) return;
        // The map through the refinement block's pre-pass (GR2 to GW3).
        auto* refined = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(bytes, 64));
        ASSERT_TRUE(refined);
        CGDRDrv gdr("GDRDrv", nullptr, reinterpret_cast<void*>(kWindowBase));
        sRefineFrameRequest q{};
        q.type = 0;
        q.width = Scene::W;
        q.height = Scene::H;
        q.presetChanged = true;
        q.inputChannel = 0;
        q.input = {map, bytes, kStride};
        q.outputChannel = 2;
        q.output = {refined, bytes, kStride};
        q.group = 0;
        sRefineFrameResult qr{};
        out.refined = DepthBoardRefine(gdr, q, qr);
        out.refinedMap.assign(refined, refined + Scene::N);
    });
    return out;
}

// Each plane's depth within 1 % on 95 % of its valid pixels (and 95 % of
// its area valid), within 2 % of StereoBM where asked, and the step's edge
// where the scene puts it in `edgeShare` % of the columns; `m` the margin
// kept from the planes' borders.
void checkDepth(const Frame& f, const Scene& s, unsigned m, bool againstStereoBm, unsigned edgeShare = 95) {
    const double fbp = kFocal * kBaseline / kPitch;
    auto depthAt = [&](unsigned x, unsigned y) {
        const uint16_t d = f.map[y * Scene::W + x];
        if (d >= sim::DepthWindow::kInvalid) return 0.0;
        return fbp / (f.dmax - d / 32.0);
    };
    struct Region {
        const char* name;
        unsigned x0, x1, y0, y1;
    };
    const Region planes[] = {
        {"fronto-parallel", m, kColTilt - m, m, Scene::H - m},
        {"tilted", kColTilt + m, kColStep - m, m, Scene::H - m},
        {"step near", kColStep + m, Scene::W - 48, m, kRowStep - m},
        {"step far", kColStep + m, Scene::W - 48, kRowStep + m, Scene::H - m},
    };
    for (const Region& g : planes) {
        unsigned valid = 0, close = 0, both = 0, agree = 0;
        for (unsigned y = g.y0; y < g.y1; ++y)
            for (unsigned x = g.x0; x < g.x1; ++x) {
                const double z = depthAt(x, y), t = s.truth[y * Scene::W + x], bm = s.stereobm[y * Scene::W + x];
                if (z == 0) continue;
                ++valid;
                close += fabs(z - t) <= 0.01 * t;
                if (bm > 0) {
                    ++both;
                    agree += fabs(z - bm) <= 0.02 * bm;
                }
            }
        const unsigned area = (g.x1 - g.x0) * (g.y1 - g.y0);
        EXPECT_GE(valid, area * 95 / 100) << g.name;
        EXPECT_GE(close, valid * 95 / 100) << g.name;
        if (againstStereoBm) {
            EXPECT_GE(agree, both * 95 / 100) << g.name << ": against StereoBM";
        }
    }
    // The step's edge: in each column, the first row whose depth is nearer
    // the far plane. The 7 × 7 window lets the near plane spread up to
    // three rows into the far one in a textured column, so the line the
    // columns give (their median) must sit within 2 rows of the scene's,
    // as must `edgeShare` % of the columns.
    const double mid = 0.5 * (s.truth[(kRowStep - 20) * Scene::W + 500] + s.truth[(kRowStep + 20) * Scene::W + 500]);
    std::vector<unsigned> edges;
    unsigned onEdge = 0;
    for (unsigned x = kColStep + m; x < Scene::W - 48; ++x) {
        unsigned edge = 0;
        for (unsigned y = kRowStep - 20; y < kRowStep + 20 && !edge; ++y)
            if (depthAt(x, y) > mid) edge = y;
        edges.push_back(edge);
        onEdge += edge + 2 >= kRowStep && edge <= kRowStep + 2;
    }
    std::sort(edges.begin(), edges.end());
    const unsigned median = edges[edges.size() / 2];
    EXPECT_LE(median, kRowStep + 2);
    EXPECT_GE(median + 2, kRowStep);
    EXPECT_GE(onEdge, edges.size() * edgeShare / 100);
}

TEST(DepthMap, TheSyntheticSceneComesBackWithinOnePercentOfItsDepth) {
    Scene s;
    ASSERT_TRUE(s.ok()) << "scene files in " << kSceneDir;
    Engine e;
    const Frame f = runFrame(e, s, false);
    ASSERT_EQ(f.status, 0) << "prepared " << f.result.prepared << ", read status 0x" << std::hex << f.result.readStatus;
    EXPECT_EQ(f.result.prepared, 0);
    EXPECT_EQ(f.result.outputBytes, Scene::N * 2);
    EXPECT_EQ(f.result.rmaWidth | f.result.rmaHeight << 16, e.board.depth_window().word(kTop + 0xB0));
    EXPECT_EQ(f.readStatusAfter, 0u);  // the interrupt routine cleared it
    EXPECT_EQ(e.board.depth_window().frames(), 1u);
    // Dmax from the calibration alone: f·B/(p·600 mm) + the near plane's offset.
    const double fbp = kFocal * kBaseline / kPitch;
    EXPECT_NEAR(f.dmax, fbp / 600 + ceil(fbp * (1 / 160.0 - 1 / 600.0)), 1.0 / 1024);
    checkDepth(f, s, 8, true);
    // The map reaches the image's edge rows: row 3 is the first whose 7 × 7
    // window lies inside the image (rows 0-2 have none).
    unsigned row2 = 0, row3 = 0;
    for (unsigned x = 8; x < kColTilt - 8; ++x) {
        row2 += f.map[2 * Scene::W + x] < sim::DepthWindow::kInvalid;
        row3 += f.map[3 * Scene::W + x] < sim::DepthWindow::kInvalid;
    }
    EXPECT_EQ(row2, 0u);
    EXPECT_GE(row3, (kColTilt - 16) * 95 / 100);
}

// The projector ROLL degrees off the image's x axis: the calibration's
// rectifying homography turns the image back, so the map in the rectified
// frame gives the same depths (the corners the turn moves out of the image
// are kept out by a wider margin).
TEST(DepthMap, ACameraTurnedAgainstTheBaselineIsRectifiedByItsCalibration) {
    Scene s;
    ASSERT_TRUE(s.ok()) << "scene files in " << kSceneDir;
    {
        Engine e;
        const Frame f = runFrame(e, s, false, true, true);
        ASSERT_EQ(f.status, 0) << "prepared " << f.result.prepared << ", read status 0x" << std::hex
                               << f.result.readStatus;
        // The preset's H0 is OpenCV's rectification of the same pair (to
        // the words' fixed point; H0[2][2] is positive, read unsigned).
        const sim::DepthWindow& w = e.board.depth_window();
        struct Field {
            uint32_t offset;
            unsigned bits;
            double scale;
        };
        const Field h0[9] = {{0x58, 26, 0x1p24}, {0x5C, 26, 0x1p24}, {0x60, 27, 0x1p14},
                             {0x64, 26, 0x1p24}, {0x68, 26, 0x1p24}, {0x6C, 27, 0x1p14},
                             {0x70, 31, 0x1p34}, {0x74, 31, 0x1p34}, {0x78, 23, 0x1p22}};
        for (unsigned i = 0; i < 9; ++i) {
            const uint32_t v = w.word(kDxc + h0[i].offset) & ((1u << h0[i].bits) - 1);
            const bool negative = i != 8 && (v >> (h0[i].bits - 1));
            const double got = (negative ? double(v) - double(1ull << h0[i].bits) : double(v)) / h0[i].scale;
            EXPECT_NEAR(got, kRectifyH0[i], 1e-6) << "H0 element " << i;
        }
        SCOPED_TRACE("turned");
        // The turned image is resampled twice (by the tool, then by the
        // block), which smooths the step over one more row in a few
        // columns: 90 % of them on the edge.
        checkDepth(f, s, 16, false, 90);
    }
    // Read as it lies (the calibration of the unturned projector), the
    // turned image's rows slide past the reference's and most depths miss.
    Engine e2;
    const Frame g = runFrame(e2, s, false, true, false);
    ASSERT_EQ(g.status, 0);
    unsigned valid = 0, close = 0;
    const double fbp = kFocal * kBaseline / kPitch;
    for (unsigned y = 16; y < Scene::H - 16; ++y)
        for (unsigned x = 16; x < kColTilt - 16; ++x) {
            const uint16_t d = g.map[y * Scene::W + x];
            if (d >= sim::DepthWindow::kInvalid) continue;
            ++valid;
            const double z = fbp / (g.dmax - d / 32.0), tz = s.truth[y * Scene::W + x];
            close += fabs(z - tz) <= 0.01 * tz;
        }
    EXPECT_LT(close, valid / 2);
}

TEST(DepthMap, ABlockThatNeverFinishesFailsTheFrameWithinItsBoundAndIsReset) {
    Scene s;
    ASSERT_TRUE(s.ok());
    Engine e;
    const Frame f = runFrame(e, s, true);
    EXPECT_EQ(f.status, kFrameTimedOut);
    EXPECT_GE(f.tookUs, kDepthFrameWaitUs);
    EXPECT_LT(f.tookUs, kDepthFrameWaitUs + 20000);
    EXPECT_EQ(f.readStatusAfter, 0u);
    EXPECT_EQ(e.board.depth_window().frames(), 0u);
    EXPECT_EQ(f.map[1000], 0xEEEE);  // nothing written
}

// A rectifying homography that cannot be inverted fails the frame: the
// block reports the frame error, writes no map, and the caller fails.
TEST(DepthMap, AHomographyThatCannotBeInvertedFailsTheFrame) {
    Scene s;
    ASSERT_TRUE(s.ok()) << "scene files in " << kSceneDir;
    Engine e;
    const Frame f = runFrame(e, s, false, false, false, false, true);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.singular, kFrameFailed);
    EXPECT_EQ(f.readStatusAfter, sim::DepthWindow::kFrameError);
    EXPECT_EQ(f.map[Scene::N / 2], 0xEEEE);
}

// The whole road: the scene's map through the refinement pre-pass keeps
// its depths and the step's edge, and has no more invalid pixels than the
// map it was given.
TEST(DepthMap, TheSceneThroughTheRefinementPassKeepsItsDepth) {
    Scene s;
    ASSERT_TRUE(s.ok()) << "scene files in " << kSceneDir;
    Engine e;
    Frame f = runFrame(e, s, false, false, false, true);
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(f.refined, 0);
    ASSERT_EQ(f.refinedMap.size(), f.map.size());
    const auto invalid = [](const std::vector<uint16_t>& m) {
        return std::count_if(m.begin(), m.end(), [](uint16_t d) { return d >= sim::DepthWindow::kInvalid; });
    };
    EXPECT_LE(invalid(f.refinedMap), invalid(f.map));
    f.map = f.refinedMap;
    checkDepth(f, s, 8, true);
}

// The refinement block on the same board: the pre-pass's depth input
// (GR2) through its first output (GW3) by the model's 3 × 3 median: single
// wrong and missing disparities are mended, an edge and a wholly missing
// region stay; buffers the programmed rows would overrun are refused, and a
// block that never finishes fails within its bound.
TEST(DepthMap, TheRefinementPassMendsSingleSamplesAndKeepsEdges) {
    constexpr unsigned W = 640, H = 480, kRowBytes = W * 2, kBytes = kRowBytes * H;
    constexpr uint16_t kNear = 3000, kFar = 9000, kNone = sim::DepthWindow::kInvalid;
    std::vector<uint16_t> in(W * H);
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) {
            uint16_t d = x < W / 2 ? kNear : kFar;
            if (x % 16 == 5 && y % 16 == 5) d = 15000;    // a wrong sample
            if (x % 16 == 11 && y % 16 == 11) d = kNone;  // a missing one
            if (x >= 600 && y >= 440) d = kNone;          // a region without depth
            in[y * W + x] = d;
        }
    Engine e;
    int status = 1, shortBuffer = 0, unaligned = 0, stalled = 0;
    sRefineFrameResult result{};
    std::vector<uint16_t> out;
    bool shortRefused = false, unalignedRefused = false;
    uint32_t firstDone = 0, firstError = 1;
    e.run([&] {
        auto* input = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(kBytes, 64));
        auto* output = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(kBytes, 64));
        ASSERT_TRUE(input && output);
        memcpy(input, in.data(), kBytes);
        memset(output, 0xEE, kBytes);
        CGDRDrv drv("GDRDrv", nullptr, reinterpret_cast<void*>(kWindowBase));
        sRefineFrameRequest r{};
        r.type = 0;  // the pre-pass
        r.width = W;
        r.height = H;
        r.presetChanged = true;
        r.inputChannel = 0;  // GR2
        r.input = {input, kBytes, kRowBytes};
        r.outputChannel = 2;  // GW3
        r.output = {output, kBytes, kRowBytes};
        r.group = 0;
        status = DepthBoardRefine(drv, r, result);
        firstDone = result.readDone;
        firstError = result.readError;
        out.assign(output, output + W * H);
        shortRefused = !drv.GDRSetRMAChannel(0, input, kBytes - kRowBytes);
        unalignedRefused = !drv.GDRSetWMAChannel(2, reinterpret_cast<uint8_t*>(output) + 32, kBytes);
        sRefineFrameRequest s2 = r;
        s2.presetChanged = false;
        s2.input.bytes = kBytes - 1;
        shortBuffer = DepthBoardRefine(drv, s2, result);
        s2 = r;
        s2.presetChanged = false;
        s2.output.address = reinterpret_cast<uint8_t*>(output) + 32;
        unaligned = DepthBoardRefine(drv, s2, result);
        e.board.depth_window().set_stall(true);
        s2 = r;
        s2.presetChanged = false;
        stalled = DepthBoardRefine(drv, s2, result);
        e.board.depth_window().set_stall(false);
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(firstDone, 1u << 2);  // GR2 read, as the interrupt routine saved it
    EXPECT_EQ(firstError, 0u);
    ASSERT_EQ(out.size(), size_t{W} * H);
    unsigned mended = 0, filled = 0, edgeKept = 0, stillMissing = 0;
    for (unsigned y = 1; y + 1 < H; ++y)
        for (unsigned x = 1; x + 1 < W; ++x) {
            const uint16_t want = x < W / 2 ? kNear : kFar;
            const uint16_t got = out[y * W + x];
            if (x >= 601 && y >= 441) {
                stillMissing += got == kNone;
                continue;
            }
            if (x >= 599 && y >= 439) continue;  // the region's border
            if (x % 16 == 5 && y % 16 == 5) mended += got == want;
            if (x % 16 == 11 && y % 16 == 11) filled += got == want;
            if (x == W / 2 - 1 || x == W / 2) edgeKept += got == want;
        }
    // Of the 40 × 30 markers of each kind, 4 wrong and 9 missing ones lie in
    // the region without depth.
    EXPECT_EQ(mended, (W / 16) * (H / 16) - 4);
    EXPECT_EQ(filled, (W / 16) * (H / 16) - 9);
    EXPECT_EQ(edgeKept, 2 * (H - 2));
    EXPECT_EQ(stillMissing, (W - 601 - 1) * (H - 441 - 1));
    EXPECT_TRUE(shortRefused);
    EXPECT_TRUE(unalignedRefused);
    EXPECT_EQ(shortBuffer, kFrameRefused);
    EXPECT_EQ(unaligned, kFrameRefused);
    EXPECT_EQ(stalled, kFrameTimedOut);
    EXPECT_EQ(e.board.depth_window().refinement_frames(), 1u);
}

}  // namespace
}  // namespace camtest
