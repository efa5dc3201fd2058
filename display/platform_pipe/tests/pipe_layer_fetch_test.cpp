// The generic pipe's fetch rate and offset on the booted pipe: a linear
// 640 x 400 BGRA layer at the frame width the pipe reports, shown as it is
// and doubled.
#include <vector>

#include "display/platform_pipe/tests/pipe_fixture.h"

namespace {

using block_test::bgra;
using block_test::put_layer;
using pipe_test::PipeTest;
using Pipe = UPPipeLyx_Vardon;

TEST_F(PipeTest, ALinearLayersFetchRateFollowsItsLinesAndUnits) {
    struct Got {
        uint32_t status, rate, offset;
    };
    std::vector<Got> got;
    uint32_t frame = 0, height = 0;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        EXPECT_TRUE(pipe->get_frame_size(&frame, &height));
        for (int32_t scale : {1, 2}) {
            GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
            put_layer(r, 0, bgra(uint32_t(30 + scale), 640, 400), {0, 0, 640, 400}, {0, 0, 640 * scale, 400 * scale});
            uint8_t crossbar[3];
            const uint32_t status = pipe->program_swap(&s.stream, r, 1, crossbar);
            got.push_back({status, s.recorder.last(0x50210), s.recorder.last(0x5021C)});
            for (GLB::Surface* surface : r->body.surfaces)
                if (surface) surface->release();
            r->release();
        }
        pipe->release();
    });
    ASSERT_EQ(got.size(), 2u);
    ASSERT_GT(frame, 0u);
    // 400 lines of 20 units of 32 bits (639 / 32 + 1, the stride and the
    // address straddling no unit): ((400 x F) << 17) / (400 x 20 x 32),
    // halved and rounded; the offset is the inverse step (1.0 in 12.20)
    // times F, over 2^19. Doubled: twice the destination lines from the
    // same source lines, and the inverse step 2.0.
    for (uint32_t scale : {1u, 2u}) {
        const uint64_t rate = ((uint64_t(400 * scale) * frame) << 17) / (400 * 20 * 32);
        const Got& g = got[scale - 1];
        EXPECT_EQ(g.status, 0u) << scale;
        EXPECT_EQ(g.rate, uint32_t((rate + 1) >> 1)) << scale;
        EXPECT_EQ(g.offset, uint32_t((uint64_t(scale) << 20) * frame >> 19)) << scale;
    }
}

// A narrow 10-bit video layer (x420, two planes): each plane spans one
// fetch unit, 64 bits for luma and 32 for chroma, so the unit alone sets
// the rate; the chroma pass reads half the lines at twice the inverse step.
TEST_F(PipeTest, AVideoLayersPlanesFetchByTheirOwnUnits) {
    uint32_t status = 9, frame = 0, height = 0, rates[2] = {}, offsets[2] = {};
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        EXPECT_TRUE(pipe->get_frame_size(&frame, &height));
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        const uint32_t x420 = 0x78343230;
        put_layer(r, 0, block_test::surface(40, x420, {{640, 400, 0, 1280}, {320, 200, 512000, 1280}}),
                  {20, 0, 12, 400}, {0, 0, 12, 400});
        uint8_t crossbar[3];
        status = pipe->program_swap(&s.stream, r, 1, crossbar);
        for (uint32_t p = 0; p < 2; ++p)
            rates[p] = s.recorder.last(0x50210 + 4 * p), offsets[p] = s.recorder.last(0x5021C + 4 * p);
        for (GLB::Surface* surface : r->body.surfaces)
            if (surface) surface->release();
        r->release();
        pipe->release();
    });
    ASSERT_GT(frame, 0u);
    EXPECT_EQ(status, 0u);
    const uint64_t luma = ((uint64_t(400) * frame) << 17) / (400 * 1 * 64);
    const uint64_t chroma = ((uint64_t(400) * frame) << 17) / (200 * 1 * 32);
    EXPECT_EQ(rates[0], uint32_t((luma + 1) >> 1));
    EXPECT_EQ(rates[1], uint32_t((chroma + 1) >> 1));
    EXPECT_EQ(offsets[0], 2 * frame);
    EXPECT_EQ(offsets[1], 4 * frame);
}

}  // namespace
