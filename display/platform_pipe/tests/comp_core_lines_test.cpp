// The compensation cores' interrupts reach the firmware through their
// blocks' lines alone: a print the LED core posts on a powered pipe is
// logged and its slot given back, and the line drops once it is served.
#include <string>

#include "display/platform_pipe/tests/pipe_fixture.h"
#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {

using Pipe = UPPipeLyx_Vardon;

class CoreLines : public pipe_test::FrameTest {};

TEST_F(CoreLines, ALedCorePrintIsServedFromItsBlocksLine) {
    ASSERT_TRUE(h.loader().patch("BtIn", pipe_test::boot_info_allowing()));
    bool powered = false, posted = false, raised = false, dropped = false, disabled = false;
    size_t servedBeforeOff = 0, givenBackBeforeOff = 0;
    run_linked(
        [&] {
            boot_args_set("glb_pcc2d_mode=2", kBootArgsBytes);
            pipe_test::Session session;
            powered = session.power_on();
            ASSERT_TRUE(powered);
            sim::GlazonDisplayRegisters& display = board_->display();
            sim::GlazonCompMcu& core = display.comp_mcu(sim::GlazonCompBanks::kLedMcu);
            posted = core.post_print("led core up");
            raised = display.block_line_level(1);
            QumbSleepMilliseconds(5);
            dropped = !display.block_line_level(1);
            servedBeforeOff = qumb_test::lines_with("pcc firmware: led core up\n").size();
            givenBackBeforeOff = core.given_back().size();
            session.power_off();
            disabled = display.word(0x1E1F8C) == 0;
            session.release();
        },
        1000000);
    EXPECT_TRUE(powered);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(raised);
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(disabled);
    EXPECT_EQ(servedBeforeOff, 1u);
    EXPECT_EQ(givenBackBeforeOff, 1u);
    EXPECT_EQ(qumb_test::lines_with("pcc firmware: led core up\n").size(), 1u);
}

}  // namespace
