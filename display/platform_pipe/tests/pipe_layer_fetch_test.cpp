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

}  // namespace
