// The white-point block end to end: a panel-space matrix and a uniformity
// grid set on the booted internal pipe change the frames the scan-out
// shows as numpy computes them from the frame without them
// (white_point.py); a grid too large for the hardware is refused and the
// frame goes back to the matrix alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "display/blocks/tests/stream_recorder.h"
#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_service_host.h"

namespace {

using driver_test::Client;
using Pipe = UPPipeLyx_Vardon;
using GLB::UniformityCompensator;
using pipe_test::Session;

constexpr uint64_t kSurface = 0x00A00000;
constexpr uint32_t kW = 640, kH = 400;
// Cell column 32 starts at pixel 32 * 40 = 1280, so the per-channel gains cover the left half of
// the width and the right half keeps gain 1.0.
constexpr uint32_t kCellW = 40, kCellH = 25, kSplit = 32;  // 64 x 64 cells over 2560 x 1600
constexpr double kMatrix[15] = {0.02, -0.05, 0, 0.8, 0.15, 0, -0.1, 0.9, 0.2, 0.05, 0.1, 0.7, 0, 0.03, -0.02};
constexpr double kGains[3] = {0.75, 0.5, 1.25};

// Its own directory: the first-frame pictures clear theirs when they start.
std::string dir() { return GLB_WHITE_POINT_DIR; }

class WhitePointPictures : public pipe_test::FrameTest {
protected:
    // Fills the surface with 32-bit pixels: one channel rises with x, one with y, and the third
    // mixes both, with bit 6 set so that it never falls below 0x40.
    void draw() {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                uint8_t* p = h.soc().dram().host(kSurface + (uint64_t(y) * kW + x) * 4, 4);
                // Dividing by the last index rather than the size makes the ramps reach both ends:
                // x = 639 gives 639 * 255 / 639 = 255.
                p[0] = uint8_t(x * 255 / (kW - 1)), p[1] = uint8_t(y * 255 / (kH - 1)), p[2] = uint8_t((x ^ y) | 0x40);
                p[3] = 0xFF;
            }
    }
    // Saves whatever frame the scan-out showed last, so a caller must first leave time for a frame
    // with the new settings.
    void dump(const char* name) {
        sim::GlazonScanout::write_png(dir() + "/" + name, board_->display().scanout().last());
    }
};

// The grid the calibration would load: cells of CW x CH pixels, the left
// columns scaled per channel.
void fill_grid(UniformityCompensator* u, uint32_t size) {
    // Only gridSize takes the argument; the axes and planes are filled for 64 cells either way. A
    // refusal at 65 therefore comes from the size alone.
    u->gridSize = size;
    u->flags = UniformityCompensator::kLoaded | UniformityCompensator::kEnabled;
    for (uint32_t i = 0; i < UniformityCompensator::kAxisWords; ++i) {
        // Entries are cumulative and start at the first cell's far edge, not at 0: 40, 80, 120
        // across and 25, 50, 75 down.
        u->axes[0][i] = kCellW * (i + 1);
        u->axes[1][i] = kCellH * (i + 1);
    }
    // Gains are stored row by row, 1.0 being 268435456, so 0.75 becomes 201326592.
    for (uint32_t p = 0; p < 3; ++p)
        for (uint32_t r = 0; r < 64; ++r)
            for (uint32_t c = 0; c < 64; ++c)
                u->planes[p][r * 64 + c] = int32_t((c < kSplit ? kGains[p] : 1.0) * 268435456.0);  // 4.28
}

TEST_F(WhitePointPictures, TheMatrixAndTheGridShowInTheFrame) {
    std::system(("rm -rf '" + dir() + "' && mkdir -p '" + dir() + "'").c_str());
    draw();
    // Starts at 1 so that a run which stops before reading the flag fails the final check.
    uint32_t loadedAfterRefusal = 1;
    bool booted = false;
    run_linked(
        [&] {
            Session session;
            booted = session.power_on();
            // A failed ASSERT here leaves only the lambda, so the test body checks the flag again
            // after the run.
            ASSERT_TRUE(booted);
            Pipe* pipe = session.pipe;
            GLB::UnifiedPipeline* pipeline = session.pipeline;
            ASSERT_TRUE(pipeline->start_velbo());
            Client::Swap swap;
            swap.id = started();
            Client::Layer& l = swap.layers[0];
            l.surface = true;
            l.surface_id = 9;
            l.width = kW, l.height = kH;
            l.address = kSurface;
            l.stride = kW * 4;
            const int32_t src[4] = {0, 0, int32_t(kW), int32_t(kH)}, dst[4] = {100, 200, int32_t(kW), int32_t(kH)};
            std::memcpy(l.src, src, sizeof src);
            std::memcpy(l.dst, dst, sizeof dst);
            // This is the only swap submitted; the later pictures differ through the block's
            // settings, not through new content.
            EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
            QumbSleepMilliseconds(60);
            dump("plain.png");
            // The host's matrix, in 32.32.
            int64_t v[15];
            // The cast drops the fraction toward zero: 0.8 * 2^32 = 3435973836.8 is stored as
            // 3435973836.
            for (int k = 0; k < 15; ++k) v[k] = int64_t(kMatrix[k] * 4294967296.0);
            pipeline->inGate([&] {
                pipe->matrix_handler(0)->set(v, 0);
                return 0u;
            });
            QumbSleepMilliseconds(60);
            dump("matrix.png");
            // The matrix stays set, so this picture shows the matrix and the grid together.
            pipeline->inGate([&] {
                fill_grid(pipe->uniformity(), 64);
                pipe->wpc_block()->set_uniformity(pipe->uniformity());
                return 0u;
            });
            QumbSleepMilliseconds(60);
            dump("uniformity.png");
            pipeline->inGate([&] {
                // Sets kLoaded again, so finding it clear afterwards shows that set_uniformity
                // cleared it.
                fill_grid(pipe->uniformity(), 65);
                pipe->wpc_block()->set_uniformity(pipe->uniformity());
                return 0u;
            });
            QumbSleepMilliseconds(60);
            dump("refused.png");
            loadedAfterRefusal = pipe->uniformity()->flags & UniformityCompensator::kLoaded;
            session.close();
        },
        1000000);
    EXPECT_TRUE(booted);
    EXPECT_EQ(loadedAfterRefusal, 0u);
    FILE* f = std::fopen((dir() + "/matrix.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Seventeen significant digits let the script read back exactly the doubles the test used.
    for (double m : kMatrix) std::fprintf(f, "%.17g\n", m);
    std::fclose(f);
    f = std::fopen((dir() + "/uniformity.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%u %u %u %g %g %g\n", kCellW, kCellH, kSplit, kGains[0], kGains[1], kGains[2]);
    // Closing flushes the file, which the script started below has to read in full.
    std::fclose(f);
    const std::string check = std::string(GLB_SYSTEM_PYTHON) + " " + GLB_WHITE_POINT_SCRIPT + " '" + dir() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

}  // namespace
