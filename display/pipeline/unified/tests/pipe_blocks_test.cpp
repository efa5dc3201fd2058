// The pipe's blocks: each swap programs them in their fixed order, each
// inside its own pair of trace events, and the first failure ends it; boot
// and power-on stop at the first block that fails, naming its entry.
#include <string>
#include <vector>

#include "display/blocks/base/up_block.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/startup/tracing.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/ktr.h"

namespace {

using Role = GLB::UPPipe::BlockRole;
using qumb_test::lines_with;

// Shared by all recorders and by all tests in this file, so SetUp has to clear it; otherwise the
// calls of an earlier test would show up in the next one's comparison.
std::vector<std::string> g_calls;

// A block that notes its calls in g_calls under its trace id and returns the status it was built
// with. It can be told to fail at init or at boot.
class Recorder : public UPBlock {
public:
    explicit Recorder(uint32_t traceId, uint32_t status = 0) : traceId_(traceId), status_(status) {}
    uint32_t program_swap(CorvaneRegisterStream*, GLB::SwapRequest* swap, bool) override {
        // Lives until the return, so its start and end events enclose the noted call, also when
        // the status is a failure.
        ProgramTrace trace(traceId_, swap);
        g_calls.push_back("program " + std::to_string(traceId_));
        return status_;
    }
    // The base init runs first in every case; the chosen failure only changes the answer.
    bool init(GLB::UPPipe* pipe) override { return UPBlock::init(pipe) && traceId_ != failInit; }
    bool did_boot(CorvaneRegisterStream*) override { return traceId_ != failBoot; }
    void accumulate_bandwidth(GLB::SwapRequest*, float*, float*, bool) override {
        g_calls.push_back("bandwidth " + std::to_string(traceId_));
    }
    // Each is compared with the block's own trace id, so setting it to that id makes the step
    // fail. The default 0 matches none of the ids used here.
    uint32_t failInit = 0, failBoot = 0;

private:
    uint32_t traceId_, status_;
};

struct Pipe : GLB::UPPipe {};

class PipeBlocks : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_calls.clear();
    }
};

TEST_F(PipeBlocks, ASwapProgramsEveryBlockInOrderInsideItsTraces) {
    std::vector<std::string> traces;
    // Starts at a value that is not success, so the 0 expected below must come from
    // program_blocks.
    uint32_t status = 9;
    run([&] {
        // The trace mask has to be set before the setup call, and both before any block runs, for
        // the events to be in the ring that is read below.
        boot_args_set("lyx_ktr_mask=1", kBootArgsBytes);
        lyx_tracing_setup();
        Pipe pipe;
        Recorder layer(9), blend(3), dither(7), config(6), blm(13);
        // Set out of order: the table decides.
        pipe.set_block(GLB::UPPipe::kBlm, &blm);
        pipe.set_block(GLB::UPPipe::kConfig, &config);
        pipe.set_block(GLB::UPPipe::kDither, &dither);
        pipe.set_block(GLB::UPPipe::kBlend, &blend);
        pipe.set_block(GLB::UPPipe::kLayerPipe0, &layer);
        GLB::SwapRequest* swap = GLB::SwapRequest::create(nullptr);
        swap->body.swapId = 77;
        // Marks the ring's position, so that only events recorded by program_blocks are looked at.
        // The loop's second bound keeps the index inside the ring.
        uint32_t before = _ziv_ktr_state.local_counter;
        status = pipe.program_blocks(nullptr, swap, false);
        for (uint32_t i = before; i < _ziv_ktr_state.local_counter && i < _ziv_ktr_state.local_capacity; ++i) {
            const _ziv_ktr_event& e = _ziv_ktr_state.local_ring[i];
            // Clearing the two low bits keeps the codes 0x318001D4 to 0x318001D7. Of these
            // 0x318001D5 is the start, and any other one is listed as an end.
            if ((e.code & ~3u) != 0x318001D4u) continue;
            traces.push_back(std::string(e.code == 0x318001D5u ? "start " : "end ") + std::to_string(e.arguments[0]) +
                             "," + std::to_string(e.arguments[1]) + "," + std::to_string(e.arguments[2]));
        }
        swap->release();
    });
    EXPECT_EQ(status, 0u);
    // Bandwidth is asked for after the last block is programmed, and of these five blocks only the
    // one set as kLayerPipe0 is asked.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"program 9", "program 3", "program 7", "program 6", "program 13",
                                                 "bandwidth 9"}));
    std::vector<std::string> want;
    // The pairs must follow each other without nesting: one block's end event comes before the
    // next block's start.
    for (const char* id : {"9", "3", "7", "6", "13"}) {
        want.push_back(std::string("start 5,") + id + ",77");
        want.push_back(std::string("end 5,") + id + ",77");
    }
    EXPECT_EQ(traces, want);
}

TEST_F(PipeBlocks, TheFirstFailureEndsTheSwapsProgramming) {
    uint32_t status = 0;
    run([&] {
        Pipe pipe;
        Recorder layer(9), blend(3, 0x80000001), dither(7);
        pipe.set_block(GLB::UPPipe::kLayerPipe0, &layer);
        pipe.set_block(GLB::UPPipe::kBlend, &blend);
        pipe.set_block(GLB::UPPipe::kDither, &dither);
        status = pipe.program_blocks(nullptr, nullptr, false);
    });
    EXPECT_EQ(status, 0x80000001u);
    // The block after the failing one is not programmed, and the bandwidth step is skipped as
    // well. The failing block's status comes back unchanged.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"program 9", "program 3"}));
}

TEST_F(PipeBlocks, BootStopsAtTheFirstBlockThatFails) {
    std::vector<bool> booted;
    run([&] {
        // Pass 0 has no failure, pass 1 fails the dither block's init and pass 2 its did_boot.
        // Each pass adds two results, boot and then power-on.
        for (int failing : {0, 1, 2}) {
            Pipe pipe;
            Recorder layer(9), dither(7);
            if (failing == 1) dither.failInit = 7;
            if (failing == 2) dither.failBoot = 7;
            pipe.set_block(GLB::UPPipe::kLayerPipe0, &layer);
            pipe.set_block(GLB::UPPipe::kDither, &dither);
            booted.push_back(pipe.boot_blocks(nullptr));
            booted.push_back(pipe.power_on_blocks(nullptr, false));
        }
    });
    // Read in pairs: {true, true}, {false, true}, {false, true}. Neither failure carries over to
    // the power-on result.
    EXPECT_EQ(booted, (std::vector<bool>{true, true, false, true, false, true}));
    // The 6 in the message is the block's place in the pipe's table, not its trace id, which is 7.
    EXPECT_EQ(lines_with("Failed to initialize block 6").size(), 1u);
    EXPECT_EQ(lines_with("Block 6 did_boot() failed").size(), 1u);
}

}  // namespace
