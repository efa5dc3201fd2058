// The generic pipe's control word on the running pipe: the pipeline's
// scaling check marks an unscaled, unclipped layer (bit 0); a scaled one
// carries no scaling flag.
#include <cstring>
#include <vector>

#include "display/blocks/genpipe/gen_pipe.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {

using driver_test::Client;
using pipe_test::Session;

constexpr uint64_t kSurfaceAddress = 0x00A00000;  // host DRAM
constexpr uint32_t kW = 640, kH = 400;

class LayerControl : public pipe_test::FrameTest {};

TEST_F(LayerControl, TheScalingCheckMarksAnUnscaledLayer) {
    // Filled inside the run and checked after it; a failed ASSERT in the lambda leaves only the
    // lambda, so the size check below must come before indexing.
    std::vector<uint32_t> controls;
    run_linked(
        [&] {
            Session session;
            ASSERT_TRUE(session.power_on());
            EXPECT_TRUE(session.pipeline->start_velbo());
            // Only the destination changes between passes: 640x400 lands on 640x400 first, then on
            // 1280x800.
            for (int32_t scale : {1, 2}) {
                Client::Swap swap;
                swap.id = started();
                Client::Layer& l = swap.layers[0];
                l = Client::surface_layer(uint32_t(20 + scale), kSurfaceAddress, kW, kH, 0, 0);
                const int32_t src[4] = {0, 0, int32_t(kW), int32_t(kH)};
                const int32_t dst[4] = {0, 0, int32_t(kW) * scale, int32_t(kH) * scale};
                std::memcpy(l.src, src, sizeof src);
                std::memcpy(l.dst, dst, sizeof dst);
                // Counted before the submit, so a completion that arrives while submitting still
                // ends the wait.
                const size_t before = completions_->completes().size();
                EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
                // Gives up after 100 sleeps of 1 ms, so a swap that never completes cannot hang
                // the loop.
                for (int i = 0; i < 100 && completions_->completes().size() == before; ++i) QumbSleepMilliseconds(1);
                // Read in the same pass, before the next swap can program the register again.
                controls.push_back(session.s.stream.read(0x50000 + GLB::UPBlock_GenPipe_v12::kControl));
            }
            session.close();
        },
        400000);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0], 0x80070001u);  // on, fetch bits, unscaled and unclipped
    // Differs from the first word in bit 0 alone: scaling must leave the upper bits as they were.
    EXPECT_EQ(controls[1], 0x80070000u);
}

}  // namespace
