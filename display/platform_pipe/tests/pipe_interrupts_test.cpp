// The pipe's interrupt handler against its status bits: underruns are
// posted and, as the boot arguments chose, logged with their diagnostics;
// FIFO overflows and bus errors are logged; the status is acknowledged.
#include <iterator>
#include <string>
#include <vector>

#include "display/platform_pipe/tests/pipe_fixture.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {

using pipe_test::PipeTest;
using Pipe = UPPipeLyx_Vardon;

// A pipe that notes what it posts on its owner's service.
class PostingPipe : public Pipe {
public:
    std::vector<std::string> posted;

protected:
    void publish_boolean(const char* name, bool value) override {
        if (value) posted.push_back(name);
    }
};

class PipeInterrupts : public PipeTest {
protected:
    static constexpr uint64_t kRunUs = 1000000;
    struct Seen {
        std::vector<std::string> posted;
        uint32_t cleared, status;
        uint64_t taken, frameDone;  // when the filter ran; the pipe's frame-done time
    };
    // A pipe booted with `args`, in the automatic run mode, taking `bits`
    // once with the underrun's diagnostic registers filled (in the run).
    static Seen take(const char* args, uint32_t bits, sim::GlazonBoard& board) {
        Seen seen = {};
        {
            boot_args_set(args, kBootArgsBytes);
            block_test::Stream s;
            set_silicon(s, 0xA010B);
            auto* pipe = new PostingPipe();
            EXPECT_TRUE(pipe->init(Pipe::Platform{}));
            EXPECT_TRUE(pipe->did_boot(&s.stream));
            EXPECT_EQ(pipe->set_run_mode_safe(&s.stream, Pipe::RM_Auto), 0u);
            EXPECT_TRUE(pipe->attach(nullptr, &s.stream, nullptr));
            const uint32_t regs[][2] = {{0x46034, 7u << 16 | 1201},
                                        {0x4614C, 11},
                                        {0x46150, 12},
                                        {0x4616C, 13},
                                        {0x46170, 14},
                                        {0x46168, 15},
                                        {0x462A8, 16},
                                        {0x46194, 0xABCD},
                                        {0x46188, 0x1234},
                                        {0x46198, 5},
                                        {Pipe::kFrameState, 0}};
            for (const auto& r : regs) s.stream.write(r[0], &r[1], 1);
            board.display().scanout().raise_status(bits);
            QumbSleepMilliseconds(3);
            seen.taken = QumbAbsoluteTicks();
            EXPECT_TRUE(pipe->int_filter());
            pipe->int_handler_gated();
            seen.posted = pipe->posted;
            seen.frameDone = pipe->frame_done_time();
            seen.cleared = s.stream.read(Pipe::kUnderrunClear);
            seen.status = s.stream.read(Pipe::kIrqStatus);
            pipe->detach();
            pipe->release();
        }
        return seen;
    }
};

// An underrun is posted whatever the reaction; with the log reaction its
// line carries the frame and line of 0x46034, the pending bits and the
// latencies, and 0x46198 is cleared.
TEST_F(PipeInterrupts, AnUnderrunIsPostedAndLoggedAsTheBootArgumentsChose) {
    struct Case {
        const char* args;
        bool logged;
    };
    const Case cases[] = {{"disable_display_underrun_panic=1", true}, {"glb_fatal_irq_action=0", false}};
    const char* line =
        "GLB: display underrun [frame:7] [line:1201] 0x00000008 latencies: GP [11, 12] PIODMA [13] SMMU [14] "
        "REPLAY [15] PDC [16],DecompFail [GP0:0] [GP1:0], [Coord 0000abcd] [ReplayDmaStatus 00001234 00000000 "
        "00000000]";
    allow_boot_args();
    std::vector<Seen> seen;
    std::vector<size_t> logged;
    run(
        [&] {
            for (const Case& c : cases) {
                qumb_test::g_lines.clear();
                seen.push_back(take(c.args, Pipe::kUnderrunBit, *board_));
                logged.push_back(qumb_test::lines_with(line).size());
            }
        },
        kRunUs);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(seen[i].posted, std::vector<std::string>({Pipe::kUnderrunEvent})) << c.args;
        EXPECT_EQ(logged[i], c.logged ? 1u : 0u) << c.args;
        EXPECT_EQ(seen[i].cleared, 0u) << c.args;
        EXPECT_EQ(seen[i].status, 0u) << c.args << ": acknowledged";
    }
}

// With the log reaction each FIFO overflow and bus error is logged by its
// name, in bit order, with the pending bits; nothing is posted.
TEST_F(PipeInterrupts, BusErrorsAndOverflowsAreLoggedByName) {
    const uint32_t bits = 1u << 11 | 1u << 30 | 1u << 31;
    allow_boot_args();
    Seen seen = {};
    run([&] { seen = take("glb_fatal_irq_action=1", bits, *board_); }, kRunUs);
    EXPECT_TRUE(seen.posted.empty());
    const auto logged = qumb_test::lines_with("GLB int_handler_gated: failure: ");
    ASSERT_EQ(logged.size(), 3u);
    const char* names[] = {"sf_overflow [0xc0000800]", "axi_rd_err [0xc0000800]", "axi_wr_err [0xc0000800]"};
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(logged[i].find(names[i]), std::string::npos) << logged[i];
    EXPECT_EQ(seen.cleared, 5u) << "no underrun: 0x46198 kept";
}

// A frame done outside normal mode keeps its time ("A039" answers it);
// another interrupt leaves it.
TEST_F(PipeInterrupts, AFrameDoneKeepsItsTime) {
    allow_boot_args();
    Seen done = {}, other = {};
    run(
        [&] {
            done = take("", Pipe::kFrameDoneBit, *board_);
            other = take("glb_fatal_irq_action=0", 1u << 11, *board_);
        },
        kRunUs);
    EXPECT_NE(done.taken, 0u);
    EXPECT_GE(done.frameDone, done.taken);
    EXPECT_LT(done.frameDone, done.taken + 24000) << "within a millisecond of the filter";
    EXPECT_EQ(other.frameDone, 0u);
}

}  // namespace
