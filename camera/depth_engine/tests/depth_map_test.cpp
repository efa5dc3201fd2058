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

#include "camera/depth_engine/depth_board_caller.h"
#include "camera/depth_engine/regs_update.h"
#include "camera/engine/tests/engine_rig.h"

namespace camtest {
namespace {

#include "depth_scene/depth_scene.inc"

using namespace zuriri;

template <typename T>
std::vector<T> load(const char* name, size_t count) {
    std::vector<T> v(count);
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", kSceneDir, name);
    FILE* f = fopen(path, "rb");
    if (!f) return {};
    const size_t got = fread(v.data(), sizeof(T), count, f);
    fclose(f);
    if (got != count) return {};
    return v;
}

struct Scene {
    static constexpr unsigned W = kSceneWidth, H = kSceneHeight, N = W * H;
    std::vector<uint16_t> image = load<uint16_t>("image.u16", N), reference = load<uint16_t>("reference.u16", N);
    std::vector<float> truth = load<float>("truth.f32", N), stereobm = load<float>("stereobm.f32", N);
    std::vector<uint8_t> calib = load<uint8_t>("calibration.bin", pcecal::kRecordBytes);
    bool ok() const { return !image.empty() && !reference.empty() && !truth.empty() && !stereobm.empty() && !calib.empty(); }
};

struct Frame {
    int status = 1;
    sDepthFrameResult result{};
    std::vector<uint16_t> map;
    double dmax = 0;
    int64_t tookUs = 0;
    uint32_t readStatusAfter = 0;
};

constexpr unsigned kStride = Scene::W * 2;

Frame runFrame(Engine& e, const Scene& s, bool stall) {
    Frame out;
    e.run([&] {
        const uint32_t bytes = kStride * Scene::H;
        auto* image = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(bytes, 64));
        auto* ref = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(bytes, 64));
        auto* map = static_cast<uint16_t*>(CPDEDrv::allocateAligneddMem(bytes, 64));
        ASSERT_TRUE(image && ref && map);
        memcpy(image, s.image.data(), bytes);
        memcpy(ref, s.reference.data(), bytes);
        memset(map, 0xEE, bytes);
        CPDEDrv drv("PDEDrv", nullptr, reinterpret_cast<void*>(kWindowBase));
        const sRuInputFormat format{1, 1, kStride, 0, 0};  // 10-bit samples in 16-bit words
        const sRuParams ru{&format, 0, 0, 0, 0};
        sDepthFrameRequest r{};
        r.calib = s.calib.data();
        r.calibBytes = s.calib.size();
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
    });
    return out;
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
    auto depthAt = [&](unsigned x, unsigned y) {
        const uint16_t d = f.map[y * Scene::W + x];
        if (d >= sim::DepthWindow::kInvalid) return 0.0;
        return fbp / (f.dmax - d / 32.0);
    };
    struct Region {
        const char* name;
        unsigned x0, x1, y0, y1;
    };
    const unsigned m = 8;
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
        EXPECT_GE(agree, both * 95 / 100) << g.name << ": against StereoBM";
    }
    // The step's edge: in each column, the first row whose depth is nearer
    // the far plane. The 7 × 7 window lets the near plane spread up to
    // three rows into the far one in a textured column, so the line the
    // columns give (their median) must sit within 2 rows of the scene's,
    // as must 95 % of the columns.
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
    EXPECT_GE(onEdge, edges.size() * 95 / 100);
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

}  // namespace
}  // namespace camtest
