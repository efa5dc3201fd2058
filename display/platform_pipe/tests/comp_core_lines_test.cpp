// The compensation cores on a powered pipe of the third generation: their
// interrupts reach the firmware through their blocks' lines alone (a print
// the LED core posts is logged and its slot given back, and the line drops
// once it is served), and their stages start when the display comes on.
#include <string>
#include <vector>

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

// "PCCEnableLogs" switched at run time reaches the compensation cores'
// handlers made so far: the LED core's print shows while it is on and is
// held once it is off.
TEST_F(CoreLines, TheLedCorePrintsFollowTheirPropertyAtRunTime) {
    ASSERT_TRUE(h.loader().patch("BtIn", pipe_test::boot_info_allowing()));
    std::vector<uint32_t> statuses;
    run_linked(
        [&] {
            boot_args_set("glb_pcc2d_mode=2", kBootArgsBytes);
            pipe_test::Session session;
            ASSERT_TRUE(session.open());
            sim::GlazonCompMcu& core = board_->display().comp_mcu(sim::GlazonCompBanks::kLedMcu);
            auto set = [&](bool on) {
                statuses.push_back(session.pipeline->inGate(
                    [&] { return session.pipeline->props()->setProp<GLB::kBoolean>(68, on); }));
            };
            set(true);
            EXPECT_TRUE(core.post_print("shown"));
            QumbSleepMilliseconds(5);
            set(false);
            EXPECT_TRUE(core.post_print("held"));
            QumbSleepMilliseconds(5);
            session.close();
        },
        1000000);
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(qumb_test::lines_with("pcc firmware: shown\n").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("pcc firmware: held").size(), 0u);
}

// The LED and BRC stages run only while the display is on: the display
// coming on (at power-on, and again after every power cycle, which clears
// both) turns them on.
TEST_F(CoreLines, TheDisplayComingOnStartsTheLedAndBrcStages) {
    ASSERT_TRUE(h.loader().patch("BtIn", pipe_test::boot_info_allowing()));
    struct State {
        bool led, brc;
    };
    State first{}, off{}, again{};
    run_linked(
        [&] {
            boot_args_set("glb_pcc2d_mode=2", kBootArgsBytes);
            pipe_test::Session session;
            ASSERT_TRUE(session.power_on());
            Pipe* pipe = session.pipe;
            ASSERT_TRUE(pipe->led_block() && pipe->brc_block());
            auto state = [&] { return State{pipe->led_block()->display_is_on(), pipe->brc_block()->active()}; };
            first = state();
            session.power_off();
            off = state();
            session.pipeline->inGate([&] { return session.pipeline->power_request(1, 1, nullptr); });
            session.pipeline->inGate([&] { return session.pipeline->power_request(1, 0, nullptr); });
            again = state();
            session.close();
        },
        1000000);
    EXPECT_TRUE(first.led);
    EXPECT_TRUE(first.brc) << "brc_enable follows the enabled stage";
    EXPECT_FALSE(off.led);
    EXPECT_FALSE(off.brc);
    EXPECT_TRUE(again.led);
    EXPECT_TRUE(again.brc);
}

// A block's interrupt bits join the pipe's enable word at once while the
// interrupts are on, and wait for the next power-on while they are off.
TEST_F(CoreLines, ABlocksInterruptBitsJoinThePipesEnableWord) {
    constexpr uint32_t kEnable = 0x45864, kPipeBits = 0xC0100C08u;
    uint32_t joined = 0, left = 0, refused = 0, off = 1, back = 0, mask = 0;
    run_linked(
        [&] {
            pipe_test::Session session;
            ASSERT_TRUE(session.power_on());
            Pipe* pipe = session.pipe;
            sim::GlazonDisplayRegisters& display = board_->display();
            UPBlock* ltm = pipe->slot(Pipe::kLTM);
            mask = ltm->interrupt_mask();
            session.pipeline->inGate([&] {
                pipe->set_block_int_enabled(ltm, true);
                joined = display.word(kEnable);
                pipe->set_block_int_enabled(ltm, false);
                left = display.word(kEnable);
                pipe->set_block_int_enabled(pipe->slot(Pipe::kConfig), true);  // owns no bits
                refused = display.word(kEnable);
                pipe->set_block_int_enabled(ltm, true);
                return 0u;
            });
            session.power_off();
            off = display.word(kEnable);
            session.pipeline->inGate([&] { return session.pipeline->power_request(1, 1, nullptr); });
            session.pipeline->inGate([&] { return session.pipeline->power_request(1, 0, nullptr); });
            back = display.word(kEnable);
            session.close();
        },
        1000000);
    EXPECT_NE(mask, 0u);
    EXPECT_EQ(joined, kPipeBits | mask);
    EXPECT_EQ(left, kPipeBits);
    EXPECT_EQ(refused, kPipeBits);
    EXPECT_EQ(qumb_test::lines_with("Block with no irq mask playing with enables.").size(), 1u);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(back, kPipeBits | mask);
}

}  // namespace

namespace {

// The PDC block's panel size without one of its own: the owning
// pipeline's display size (the pipe's frame size while the pipeline has
// none), not what the display service's provider said.
TEST_F(CoreLines, ThePdcBlocksPanelSizeIsThePipelinesDisplaySize) {
    uint32_t w = 9, h = 9;
    run_linked(
        [&] {
            GLB::registerFramebufferCallees();
            block_test::Stream s;
            uint32_t silicon = 0xA010B;
            s.stream.write(0x46020, &silicon, 1);
            auto* pipe = new Pipe();
            Pipe::Platform platform;
            platform.targetName = "DispTargetK45";  // the provider names no size
            pipe->init(platform);
            ASSERT_TRUE(pipe->did_boot(&s.stream));
            GLB::UnifiedPipeline* pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, &s.stream);
            ASSERT_TRUE(pipeline && pipe->attach(pipeline, &s.stream, ZIV_dev_wrapper_icu));
            pipeline->inGate([&] { return pipeline->power_request(1, 1, nullptr); });
            pipeline->inGate([&] { return pipeline->power_request(1, 0, nullptr); });
            pipe->pdc_block()->get_panel_size(&w, &h);
            pipe_test::power_off(pipeline);
            pipe_test::release(pipe, pipeline);
        },
        1000000);
    EXPECT_EQ(w, 2560u);
    EXPECT_EQ(h, 1600u);
}

}  // namespace
