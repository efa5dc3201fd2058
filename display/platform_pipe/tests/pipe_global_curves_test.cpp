// The host's global colour calibration through the pipe's block manager
// (block type 50): slot 5's curve becomes the colour manager's gamma banks
// and slot 2's the blender's tables at the next swap.
#include <cstring>
#include <vector>

#include "display/blocks/blend/blend.h"
#include "display/blocks/cm/colour_manager.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/platform_pipe/tests/pipe_fixture.h"

namespace {

using block_test::bgra;
using block_test::put_layer;
using pipe_test::PipeTest;
using Pipe = UPPipeLyx_Vardon;

// A power curve x^g for every channel of a global slot, as the host sends it.
uint32_t set_global_curve(Pipe* pipe, uint32_t slot, float g) {
    PBTBlockHandlerGeneric* curves = pipe->block_manager()->find(50, 1);
    if (!curves) return ~0u;
    std::vector<uint8_t> block(64, 0);
    const uint32_t version = 1, type = 1;
    std::memcpy(block.data(), &version, 4);
    std::memcpy(block.data() + 8, &type, 4);
    std::memcpy(block.data() + 12, &g, 4);
    const uint32_t params[4] = {0, slot, 7, 0};
    const uint32_t status = curves->set(block.data(), 64, params, 4, nullptr, 0, 0);
    curves->release();
    return status;
}

TEST_F(PipeTest, TheHostsGlobalCurvesReachTheGammaAndBlendTables) {
    uint32_t statuses[2] = {9, 9}, gamma512 = 0, blend512 = 0, swapStatus = 9;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        statuses[0] = set_global_curve(pipe, 5, 2.0f);
        statuses[1] = set_global_curve(pipe, 2, 2.0f);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        put_layer(r, 0, bgra(1, 256, 256), {0, 0, 256, 256}, {0, 0, 256, 256});
        uint8_t crossbar[3];
        swapStatus = pipe->program_swap(&s.stream, r, 1, crossbar);
        gamma512 = s.recorder.last(GLB::cm::kGamma + 512 * 4);
        blend512 = s.recorder.last(GLB::UPBlock_Blend::kTable1 + 512 * 4);
        for (GLB::Surface* surface : r->body.surfaces)
            if (surface) surface->release();
        r->release();
        pipe->release();
    });
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(statuses[1], 0u);
    EXPECT_EQ(swapStatus, 0u);
    // Gamma entry 512 is 0.25 (0x800000 is 1.0), the blender's 0.5 (2^24).
    EXPECT_NEAR(double(gamma512), 0.0625 * 0x800000, 1.0);
    EXPECT_NEAR(double(blend512), 0.25 * (1u << 24), 1.0);
}

}  // namespace
