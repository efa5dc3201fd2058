// The stitching task's job on the encoder board: slices from the two
// transcoders in turn, the destination advancing by each size, the last
// transfer marked; a DMA error cancels; a transcoder that never reports
// its sizes after the transcode is done ends in a cancel too.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/hardware/pipe_managers.h"
#include "flow_rig.h"

namespace enctest {
namespace {

struct Outcome {
    uint8_t result = 9, cancelled = 9;
    std::vector<uint32_t> commands, destinations, sources;
};

Outcome stitch(uint32_t slices, const std::vector<uint32_t>& sizes0, const std::vector<uint32_t>& sizes1,
               bool dmaError) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    Outcome o;
    rig.run([&](Flow&) {
        const std::vector<uint32_t>* sizes[2] = {&sizes0, &sizes1};
        for (uint32_t t = 0; t < 2; ++t) {
            r.poke(0x13F0480 + 0x400 * t, static_cast<uint32_t>(sizes[t]->size()));
            for (size_t k = 0; k < sizes[t]->size(); ++k)
                r.poke(0x13F0280 + 0x400 * t + 4 * static_cast<uint32_t>(k), (*sizes[t])[k]);
        }
        r.poke(0x106000C, 8);  // eight free command slots, not busy
        _sStitchingFlagsType flags{};
        flags.transcode_done = 1;
        flags.piodma_done = 1;
        flags.piodma_error = dmaError;
        sStitchingJob job{};
        job.destination = 0x40000000;
        job.source[0] = 0x50000000;
        job.source[1] = 0x60000000;
        job.sliceCount = slices;
        job.flags = &flags;
        o.result = StitchingRun(&job);
        o.cancelled = job.cancelled;
    });
    o.commands = r.writes(0x1060054);
    o.destinations = r.writes(0x1060044);
    o.sources = r.writes(0x106004C);
    return o;
}

TEST(Stitching, FourSlicesAlternateTranscodersAndTheDestinationAdvances) {
    const Outcome o = stitch(4, {100, 300}, {200, 400}, false);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.cancelled, 0);
    EXPECT_EQ(o.commands, (std::vector<uint32_t>{100u << 8 | 5, 200u << 8 | 5, 300u << 8 | 5, 400u << 8 | 0x15}));
    EXPECT_EQ(o.destinations, (std::vector<uint32_t>{0x40000000, 0x40000064, 0x4000012C, 0x40000258}));
    EXPECT_EQ(o.sources, (std::vector<uint32_t>{0x50000000, 0x60000000, 0x50000064, 0x600000C8}));
}

TEST(Stitching, OneSliceIsOneLastTransfer) {
    const Outcome o = stitch(1, {512}, {}, false);
    EXPECT_EQ(o.commands, (std::vector<uint32_t>{512u << 8 | 0x15}));
    EXPECT_EQ(o.cancelled, 0);
}

TEST(Stitching, ADmaErrorCancels) {
    const Outcome o = stitch(4, {100, 300}, {200, 400}, true);
    EXPECT_EQ(o.cancelled, 1);
    EXPECT_EQ(o.commands, (std::vector<uint32_t>{7}));
    EXPECT_NE(fwtest::gPrinted.find("Issuing cancel dma command"), std::string::npos);
}

// Transcoder 1 never reports its slice's size: once the transcode is done
// the wait is bounded, and the frame goes to the controller's copy.
TEST(Stitching, SizesNeverReportedEndInACancel) {
    const Outcome o = stitch(2, {100}, {}, false);
    EXPECT_EQ(o.cancelled, 1);
    EXPECT_EQ(o.commands, (std::vector<uint32_t>{100u << 8 | 5, 7}));
}

}  // namespace
}  // namespace enctest
