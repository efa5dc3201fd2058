// The panel blocks the pipe creates in their slots: the internal pipe has
// its white-point block with both matrix stages, the PCC2D main block and
// the PDC stage;
// an external pipe has neither, nor the other panel-only slots.
#include <utility>

#include "display/blocks/blm/blm.h"
#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/swap/swap_records.h"
#include "display/platform_pipe/comp_mailbox.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/platform_pipe/tests/pipe_fixture.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {

using Pipe = UPPipeLyx_Vardon;

class PanelBlocks : public pipe_test::PipeTest {};

TEST_F(PanelBlocks, OnlyTheInternalPipeHasItsPanelBlocks) {
    struct Got {
        bool wpc, pcc2d, pdc, blm, ltm, handlers, uniformity, srgb;
        std::vector<unsigned> empty;
    };
    Got internal = {}, external = {};
    run([&] {
        for (bool ext : {false, true}) {
            block_test::Stream s;
            Pipe::Platform p;
            p.external = ext;
            Pipe* pipe = booted(s, p);
            Got& g = ext ? external : internal;
            g.wpc = pipe->wpc_block() && static_cast<UPBlock*>(pipe->wpc_block()) == pipe->slot(Pipe::kWPC);
            g.pcc2d = pipe->pcc2d_block() && static_cast<UPBlock*>(pipe->pcc2d_block()) == pipe->slot(Pipe::kPCC2DMain);
            g.pdc = pipe->pdc_block() && static_cast<UPBlock*>(pipe->pdc_block()) == pipe->slot(Pipe::kPDC);
            // No zoned backlight on this panel: the block is there, disabled,
            // and the pipe does not answer it.
            g.blm = pipe->blm_slot() && static_cast<UPBlock*>(pipe->blm_slot()) == pipe->slot(Pipe::kBLM) &&
                    !pipe->blm_slot()->enabled() && !pipe->blm_block();
            g.ltm = pipe->ltm_block() && static_cast<UPBlock*>(pipe->ltm_block()) == pipe->slot(Pipe::kLTM);
            // Kinds 0 and 1 the white point's; the colour manager's kind 2,
            // and on an external pipe kind 1 too.
            g.handlers = ext ? !pipe->matrix_handler(0) && pipe->matrix_handler(1) && pipe->matrix_handler(2)
                             : pipe->matrix_handler(0) && pipe->matrix_handler(1) && pipe->matrix_handler(2);
            g.uniformity = pipe->uniformity() != nullptr;
            g.srgb = g.wpc && pipe->wpc_block()->srgb_matrix_enable();
            for (unsigned i = 0; i < Pipe::kSlots; ++i)
                if (!pipe->slot(i)) g.empty.push_back(i);
            pipe->release();
        }
    });
    EXPECT_TRUE(internal.wpc && internal.pcc2d && internal.pdc && internal.blm && internal.ltm && internal.handlers &&
                internal.uniformity && internal.srgb);
    EXPECT_EQ(internal.empty, (std::vector<unsigned>{Pipe::kLED, Pipe::kBRC, Pipe::kDSC}));
    EXPECT_FALSE(external.wpc || external.pcc2d || external.pdc || external.blm || external.ltm || external.uniformity);
    EXPECT_TRUE(external.handlers);
    EXPECT_EQ(external.empty, (std::vector<unsigned>{Pipe::kWPC, Pipe::kALSS, Pipe::kPCC2DMain, Pipe::kLTM, Pipe::kBLM,
                                                     Pipe::kLED, Pipe::kBRC, Pipe::kPDC, Pipe::kLUT}));
}

// Row-major 3x3 products in doubles.
void mul(const double a[9], const double b[9], double out[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += a[3 * i + k] * b[3 * k + j];
            out[3 * i + j] = sum;
        }
}

// The sRGB-space matrix reaches the white-point registers between the
// Display P3 (the ideal space of a pipe without a host) and sRGB
// conversions, and the pipe keeps the luminance of white through it.
TEST_F(PanelBlocks, TheSrgbSpaceMatrixIsTakenThroughTheIdealSpaceAndSetsTheGamut) {
    const double p3ToSrgb[9] = {1.22494, -0.22494, 0, -0.042057, 1.042057, 0, -0.019638, -0.078636, 1.098274};
    const double srgbToP3[9] = {0.822462, 0.177538, 0, 0.033194, 0.966806, 0, 0.017083, 0.072397, 0.91052};
    const double yRow[3] = {0.212639, 0.715169, 0.072192};
    const double host[9] = {0.5, 0.25, 0, 0, 1.0, 0, 0.125, 0, 0.75};
    double got[15] = {};
    const double primary[9] = {0.5, 0.1, 0, 0, 0.6, 0, 0.1, 0, 0.4};
    int32_t gamut = 0, gamutAgain = 0, gamutPrimary = 0, gamutSecond = 0;
    bool changed = false, changedAgain = true;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        GLB::UPBlock_WPC_v5* wpc = static_cast<GLB::UPBlock_WPC_v5*>(pipe->wpc_block());
        int64_t v[15] = {};
        for (int k = 0; k < 9; ++k) v[3 + k] = int64_t(host[k] * 4294967296.0);
        auto program = [&] {
            auto* r = new GLB::SwapRequest();
            r->body.display_size[0] = 2560, r->body.display_size[1] = 1600;
            wpc->program_swap(&s.stream, r, false);
            delete r;
        };
        pipe->matrix_handler(1)->set(v, 0);
        program();
        wpc->get_matrix(got);
        gamut = pipe->gamut_value(), changed = pipe->gamut_changed();
        pipe->clear_gamut_changed();
        pipe->matrix_handler(1)->set(v, 0);  // the same matrix: the same gamut
        program();
        gamutAgain = pipe->gamut_value(), changedAgain = pipe->gamut_changed();
        // The panel-space primary (location 8) comes off again.
        int64_t p[15] = {};
        for (int k = 0; k < 9; ++k) p[3 + k] = int64_t(primary[k] * 4294967296.0);
        pipe->location_matrix(8)->set(p, 0);
        program();
        gamutPrimary = pipe->gamut_value();
        // A new primary is inverted anew.
        for (int k = 0; k < 9; ++k) p[3 + k] = int64_t(primary[8 - k] * 4294967296.0);
        pipe->location_matrix(8)->set(p, 0);
        program();
        gamutSecond = pipe->gamut_value();
        pipe->release();
    });
    double inner[9], want[9];
    mul(host, p3ToSrgb, inner);
    mul(srgbToP3, inner, want);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[3 + k], want[k], 2.0 / 4096) << k;
    // White through the matrix, back to sRGB and into Y.
    double white = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double toSrgb = 0;
            for (int k = 0; k < 3; ++k) toSrgb += p3ToSrgb[3 * i + k] * want[3 * k + j];
            white += yRow[i] * toSrgb;
        }
    EXPECT_NEAR(gamut, white * 65536, 8);
    EXPECT_NEAR(gamutPrimary, white * 65536, 8);
    EXPECT_NEAR(gamutSecond, white * 65536, 8);
    EXPECT_TRUE(changed);
    EXPECT_EQ(gamutAgain, gamut);
    EXPECT_FALSE(changedAgain);
}

TEST_F(PanelBlocks, PowerOnLoadsAndStartsTheLedMicrocontroller) {
    allow_boot_args();
    bool powered = false;
    run([&] {
        block_test::Stream s;
        boot_args_set("glb_pcc2d_mode=2", kBootArgsBytes);
        Pipe* pipe = booted(s);
        powered = pipe->did_power_on(&s.stream);
        pipe->will_power_off(&s.stream);
        pipe->release();
    });
    EXPECT_TRUE(powered);
    const auto& led = board_->display().comp_banks().mcu(sim::GlazonCompBanks::kLedMcu);
    ASSERT_EQ(led.starts.size(), 1u);
    EXPECT_EQ(led.starts[0].imem_words, 0x70F8u / 4) << "the whole program, while held";
    EXPECT_GE(led.starts[0].dmem_words, 0xFEA4u / 4);
    EXPECT_EQ(led.imem_while_running, 0u);
    EXPECT_TRUE(board_->display().comp_banks().mcu(sim::GlazonCompBanks::kBlmMcu).starts.empty())
        << "no zoned backlight: the BLM core stays off";
}

}  // namespace

namespace {

// The BLM core's quiescing (event 17, argument 15) marks the block at
// once and is logged; another event leaves it, so the timings' stop does
// not wait out its 40 ms for a core that said it was quiet.
TEST_F(PanelBlocks, TheBlmCoresQuiescingMarksTheBlockAtOnce) {
    bool afterOther = true, afterQuiescing = false;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        ASSERT_NE(pipe->blm_slot(), nullptr);
        GLB::CompEventRecord r = {};
        r.id = Pipe::kQuiescedEvent;
        r.argument = Pipe::kQuiescedArgument - 1;
        pipe->blm_event(r);
        afterOther = pipe->blm_slot()->is_quiesced();
        r.argument = Pipe::kQuiescedArgument;
        pipe->blm_event(r);
        afterQuiescing = pipe->blm_slot()->is_quiesced();
        pipe->release();
    });
    EXPECT_FALSE(afterOther);
    EXPECT_TRUE(afterQuiescing);
    EXPECT_EQ(qumb_test::lines_with("Quiescing callback").size(), 1u);
}

TEST_F(PanelBlocks, Generation3AddsTheBrcAndLedStages) {
    allow_boot_args();
    bool brc = false, enabled = false, plain = true;
    run([&] {
        block_test::Stream s;
        boot_args_set("glb_pcc2d_mode=2", kBootArgsBytes);
        Pipe* pipe = booted(s);
        brc = pipe->brc_block() && static_cast<UPBlock*>(pipe->brc_block()) == pipe->slot(Pipe::kBRC);
        enabled = brc && pipe->brc_block()->enabled() && pipe->ltm_block() && pipe->led_block() &&
                  static_cast<UPBlock*>(pipe->led_block()) == pipe->slot(Pipe::kLED) && pipe->led_block()->enabled();
        pipe->release();
        boot_args_set("", kBootArgsBytes);
        pipe = booted(s);
        plain = pipe->slot(Pipe::kBRC) != nullptr || pipe->slot(Pipe::kLED) != nullptr;
        pipe->release();
    });
    EXPECT_TRUE(brc);
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(plain);
}

}  // namespace

namespace {

// A core's handler comes when its block first powers it: the LED core,
// powered with its block, reaches the log through its block's interrupt;
// the cores that stay off get none.
TEST_F(PanelBlocks, TheCompensationCoresGetTheirMailboxes) {
    allow_boot_args();
    bool internal = false, external = true, active = false, masked = false, switched = false;
    run(
        [&] {
            block_test::Stream s;
            boot_args_set("glb_pcc2d_mode=2", kBootArgsBytes);
            Pipe* pipe = booted(s);
            const bool none = !pipe->comp_mailbox(Pipe::kLedMcu);
            pipe->did_power_on(&s.stream);
            internal =
                none && pipe->comp_mailbox(Pipe::kLedMcu) && !pipe->comp_mailbox(Pipe::kBlmMcu) && !pipe->blm_diags();
            active = internal && pipe->comp_mailbox(Pipe::kLedMcu)->enabled();
            // What a block asks reaches its core's handler as asked.
            masked = pipe->set_comp_event_mask(Pipe::kLedMcu, 0x5A5A) &&
                     pipe->comp_mailbox(Pipe::kLedMcu)->event_mask() == 0x5A5A;
            pipe->set_comp_mailbox(Pipe::kLedMcu, false);
            switched = !pipe->comp_mailbox(Pipe::kLedMcu)->enabled();
            pipe->set_comp_mailbox(Pipe::kLedMcu, true);
            EXPECT_TRUE(board_->display().comp_mcu(sim::GlazonCompBanks::kLedMcu).post_print("led core up"));
            pipe->comp_mailbox_interrupt(Pipe::kLedMcu);
            QumbSleepMilliseconds(1);
            pipe->comp_mailbox_interrupt(Pipe::kLedMcu);  // inbox empty: the slot goes back
            QumbSleepMilliseconds(1);
            pipe->will_power_off(&s.stream);
            pipe->release();
            Pipe::Platform p;
            p.external = true;
            pipe = booted(s, p);
            pipe->did_power_on(&s.stream);
            external = pipe->comp_mailbox(Pipe::kBlmMcu) || pipe->blm_diags() || pipe->comp_mailbox(Pipe::kLtmMcu);
            pipe->will_power_off(&s.stream);
            pipe->release();
        },
        100000);
    EXPECT_TRUE(internal);
    EXPECT_FALSE(external);
    EXPECT_TRUE(active);
    EXPECT_TRUE(masked);
    EXPECT_TRUE(switched);
    EXPECT_EQ(qumb_test::lines_with("pcc firmware: led core up\n").size(), 1u);
    EXPECT_EQ(board_->display().comp_mcu(sim::GlazonCompBanks::kLedMcu).given_back().size(), 1u);
}

// The LED core's prints all show until late initialisation; from then on,
// as the tone-mapping core's always do, they follow "PCCEnableLogs" (68,
// off unless "glb_pcc_logs" is given).
TEST_F(PanelBlocks, LateInitialisationPutsTheLedCorePrintsBehindTheirProperty) {
    allow_boot_args();
    std::vector<bool> late;
    run(
        [&] {
            for (bool logs : {false, true}) {
                block_test::Stream s;
                boot_args_set(logs ? "glb_pcc2d_mode=2 glb_pcc_logs=1" : "glb_pcc2d_mode=2", kBootArgsBytes);
                Pipe* pipe = booted(s);
                GLB::PropMgr props(nullptr, nullptr);
                pipe->set_prop_mgr(&props);
                pipe->add_runtime_properties(props);
                pipe->did_power_on(&s.stream);
                auto& core = board_->display().comp_mcu(sim::GlazonCompBanks::kLedMcu);
                EXPECT_TRUE(core.post_print("before late init"));
                pipe->comp_mailbox_interrupt(Pipe::kLedMcu);
                QumbSleepMilliseconds(1);
                late.push_back(pipe->late_init());
                EXPECT_TRUE(core.post_print(logs ? "after, shown" : "after, held"));
                pipe->comp_mailbox_interrupt(Pipe::kLedMcu);
                QumbSleepMilliseconds(1);
                pipe->will_power_off(&s.stream);
                pipe->set_prop_mgr(nullptr);
                pipe->release();
            }
        },
        100000);
    EXPECT_EQ(late, (std::vector<bool>{true, true}));
    EXPECT_EQ(qumb_test::lines_with("pcc firmware: before late init\n").size(), 2u);
    EXPECT_EQ(qumb_test::lines_with("pcc firmware: after, shown\n").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("pcc firmware: after, held").size(), 0u);
}

}  // namespace

namespace {

// The tone mapping's per-swap step runs while "PCCEnable" (registered by
// the pipe, on by default for the panel) is on: the modulation gain the
// block marked at init goes out with the first swap, 4096 while the
// modulation is off, its gain 12288 when "forcePixelBacklightModulation"
// is 1 and "PCCSarnicEnable" lets it; the contrast strength (half here)
// goes out as 4096 + 61439/2 with "PCCDravelEnable" and
// "enableDarkEnhancer" on, 4096 without either. Off, the step does not
// run.
TEST_F(PanelBlocks, ToneMappingRunsPerSwapWhilePixelCorrectionIsOn) {
    struct Case {
        const char* what;
        bool pcc, sarnic, dravel, dark;
        uint32_t force, gain, strength;
    };
    const Case cases[] = {
        {"the defaults", true, true, true, true, 2, 4096, 4096 + 30719},
        {"forced modulation", true, true, true, true, 1, 12288, 4096 + 30719},
        {"forced modulation without PCCSarnicEnable", true, false, true, true, 1, 4096, 4096 + 30719},
        {"no dark enhancer", true, true, true, false, 2, 4096, 4096},
        {"no PCCDravelEnable", true, true, false, true, 2, 4096, 4096},
        {"PCCEnable off", false, true, true, true, 1, 0, 0},
    };
    std::vector<uint32_t> gains, strengths;
    std::vector<bool> defaults;
    run([&] {
        for (const Case& c : cases) {
            block_test::Stream s;
            Pipe* pipe = booted(s);
            GLB::PropMgr props(nullptr, nullptr);
            pipe->set_prop_mgr(&props);
            pipe->add_runtime_properties(props);
            // The family's switches and their defaults on the panel's pipe.
            bool registered = true;
            for (auto [id, value] : {std::pair<uint8_t, uint32_t>{93, 1},
                                     {91, 1},
                                     {22, 1},
                                     {18, 0},
                                     {125, 0},
                                     {92, 1},
                                     {2, 0},
                                     {3, 2},
                                     {101, 0}}) {
                const GLB::PropBase* p = props.find(id);
                registered &= p && p->value() == value;
            }
            defaults.push_back(registered);
            props.setProp<GLB::kBoolean>(93, c.pcc);
            props.setProp<GLB::kBoolean>(92, c.sarnic);
            props.setProp<GLB::kUInt32>(3, c.force);
            props.setProp<GLB::kBoolean>(91, c.dravel);
            props.setProp<GLB::kBoolean>(22, c.dark);
            props.setProp<GLB::kIOFixed>(18, 0x8000);
            s.recorder.writes.clear();  // the boot's static tunables write the same registers
            uint8_t crossbar[3];
            EXPECT_EQ(pipe->program_swap(&s.stream, nullptr, 1, crossbar), 0u);
            gains.push_back(s.recorder.last(0x180020, 0));
            strengths.push_back(s.recorder.last(0x180024, 0));
            pipe->set_prop_mgr(nullptr);
            pipe->release();
        }
    });
    ASSERT_EQ(gains.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(defaults[i]) << cases[i].what;
        EXPECT_EQ(gains[i], cases[i].gain) << cases[i].what;
        EXPECT_EQ(strengths[i], cases[i].strength) << cases[i].what;
    }
}

}  // namespace

namespace {

// Generation 3's tone mapping needs "PCCEnable" besides "PCC2DEnable":
// without it the swap writes no strength.
TEST_F(PanelBlocks, Generation3ToneMappingNeedsPixelCorrectionToo) {
    allow_boot_args();
    std::vector<size_t> strengths;
    run([&] {
        boot_args_set("glb_pcc2d_mode=2", kBootArgsBytes);
        for (bool pcc : {true, false}) {
            block_test::Stream s;
            Pipe* pipe = booted(s);
            GLB::PropMgr props(nullptr, nullptr);
            pipe->set_prop_mgr(&props);
            pipe->add_runtime_properties(props);
            props.setProp<GLB::kBoolean>(94, 1);  // "PCC2DEnable"
            props.setProp<GLB::kBoolean>(93, pcc);
            uint8_t crossbar[3];
            s.recorder.writes.clear();
            EXPECT_EQ(pipe->program_swap(&s.stream, nullptr, 1, crossbar), 0u);
            strengths.push_back(s.recorder.count(0x180024));
            pipe->set_prop_mgr(nullptr);
            pipe->release();
        }
        boot_args_set("", kBootArgsBytes);
    });
    EXPECT_EQ(strengths, (std::vector<size_t>{1, 0})) << "the strength the registration marked";
}

}  // namespace

namespace {

// "glb_pcc_disable" registers every PCC switch off; "glb_pcc2d_disable"
// only "PCCEnable".
TEST_F(PanelBlocks, PixelCorrectionBootArgumentsTurnItsSwitchesOff) {
    allow_boot_args();
    std::vector<std::vector<uint32_t>> got;
    run([&] {
        for (const char* args : {"glb_pcc_disable=1", "glb_pcc2d_disable=1"}) {
            boot_args_set(args, kBootArgsBytes);
            block_test::Stream s;
            Pipe* pipe = booted(s);
            GLB::PropMgr props(nullptr, nullptr);
            pipe->add_runtime_properties(props);
            std::vector<uint32_t> values;
            for (uint8_t id : {93, 91, 22, 92}) values.push_back(props.find(id) ? props.find(id)->value() : 9);
            got.push_back(values);
            pipe->release();
        }
        boot_args_set("", kBootArgsBytes);
    });
    EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{0, 0, 0, 0}, {0, 1, 1, 1}}));
}

}  // namespace

namespace {

// The look-up-table stage keeps the configuration and table the boot left
// in it and, while "enableDBMMode" (on by default then) is on, puts them
// back on the first swap after a power-off: the enable bit set in the
// first word, the six words, the 8192 table words. Switched off, the next
// swap writes 0 to the enable word and later swaps nothing; on again, 1.
TEST_F(PanelBlocks, TheLookUpTableStageKeepsWhatTheBootLeftAndPutsItBack) {
    constexpr uint32_t kConfig = 0x170004, kTable = 0x170200, kTableWords = 8192;
    const uint32_t config[6] = {0x10, 2, 3, 4, 5, 6};
    block_test::Stream s;
    std::vector<uint32_t> table(kTableWords);
    for (uint32_t i = 0; i < kTableWords; ++i) table[i] = i * 7 + 1;
    struct Swap {
        uint32_t enable;
        size_t enableWrites, tableWrites;
        uint32_t word5, lastEntry;
    };
    std::vector<Swap> swaps;
    bool registered = false, bypassSwitch = true;
    uint32_t initial = 9;
    size_t bypassWrites = 9;
    run(
        [&] {
            s.stream.write(kConfig, config, 6);
            s.stream.write(kTable, table.data(), kTableWords);
            Pipe* pipe = booted(s);
            GLB::PropMgr props(nullptr, nullptr);
            pipe->set_prop_mgr(&props);
            pipe->add_runtime_properties(props);
            const GLB::PropBase* p = props.find(47);
            registered = p != nullptr;
            initial = p ? p->value() : 9;
            auto swap = [&] {
                s.recorder.writes.clear();
                uint8_t crossbar[3];
                EXPECT_EQ(pipe->program_swap(&s.stream, nullptr, 1, crossbar), 0u);
                swaps.push_back({s.recorder.last(kConfig), s.recorder.count(kConfig), s.recorder.count(kTable + 4),
                                 s.recorder.last(kConfig + 20), s.recorder.last(kTable + 4 * (kTableWords - 1))});
            };
            swap();  // the boot's contents go back
            swap();  // nothing more
            props.setProp<GLB::kBoolean>(47, false);
            swap();  // off
            swap();
            props.setProp<GLB::kBoolean>(47, true);
            swap();  // on again: the enable bit only
            pipe->will_power_off(&s.stream);
            pipe->did_power_on(&s.stream);
            swap();  // after the power-off: everything again
            pipe->set_prop_mgr(nullptr);
            pipe->release();
            // This board's target (4) keeps the stage in bypass: nothing kept,
            // no switch, nothing written.
            block_test::Stream k45;
            Pipe::Platform platform;
            platform.targetName = "DispTargetK45";
            pipe = booted(k45, platform);
            GLB::PropMgr bypassed(nullptr, nullptr);
            pipe->set_prop_mgr(&bypassed);
            pipe->add_runtime_properties(bypassed);
            bypassSwitch = bypassed.find(47) != nullptr;
            uint8_t crossbar[3];
            EXPECT_EQ(pipe->program_swap(&k45.stream, nullptr, 1, crossbar), 0u);
            bypassWrites = k45.recorder.count(kConfig);
            pipe->set_prop_mgr(nullptr);
            pipe->release();
        },
        400000);
    EXPECT_FALSE(bypassSwitch);
    EXPECT_EQ(bypassWrites, 0u);
    EXPECT_TRUE(registered);
    EXPECT_EQ(initial, 1u);
    ASSERT_EQ(swaps.size(), 6u);
    constexpr uint32_t kNone = 0xDEADBEEF;
    const uint32_t lastEntry = (kTableWords - 1) * 7 + 1;
    const Swap want[] = {
        {0x11, 2, 1, 6, lastEntry},  {kNone, 0, 0, kNone, kNone}, {0, 1, 0, kNone, kNone},
        {kNone, 0, 0, kNone, kNone}, {1, 1, 0, kNone, kNone},     {0x11, 2, 1, 6, lastEntry},
    };
    for (size_t i = 0; i < swaps.size(); ++i) {
        EXPECT_EQ(swaps[i].enable, want[i].enable) << "swap " << i;
        EXPECT_EQ(swaps[i].enableWrites, want[i].enableWrites) << "swap " << i;
        EXPECT_EQ(swaps[i].tableWrites, want[i].tableWrites) << "swap " << i;
        EXPECT_EQ(swaps[i].word5, want[i].word5) << "swap " << i;
        EXPECT_EQ(swaps[i].lastEntry, want[i].lastEntry) << "swap " << i;
    }
}

}  // namespace

namespace {

// The real-time configuration of a powered pipe carries the blocks' time
// budgets: the PDC block's pair (0x10528, 0x1052C) and, on the third generation, the BRC
// stage's with bit 31 (0x10530); no block, no word.
TEST_F(PanelBlocks, TheRealTimeWordsCarryTheBlocksTimeBudgets) {
    allow_boot_args();
    struct Words {
        uint32_t pdc[2], brc, blm;
        double expected, brcExpected;
    };
    Words plain{}, third{};
    run([&] {
        for (Words* w : {&plain, &third}) {
            block_test::Stream s;
            boot_args_set(w == &third ? "glb_pcc2d_mode=2" : "", kBootArgsBytes);
            Pipe* pipe = booted(s);
            ASSERT_NE(pipe->pdc_block(), nullptr);
            ASSERT_TRUE(pipe->did_power_on(&s.stream));
            double a = 0, b = 0;
            pipe->pdc_block()->m3_time(0, &a, &b);
            w->expected = a;
            w->brcExpected = pipe->brc_block() ? pipe->brc_block()->get_bandwidth() : -1;
            pipe->program_M3_rt_config(&s.stream);
            w->pdc[0] = s.stream.read(0x10528), w->pdc[1] = s.stream.read(0x1052C);
            w->brc = s.stream.read(0x10530), w->blm = s.stream.read(0x10534);
            pipe->will_power_off(&s.stream);
            pipe->release();
        }
    });
    for (const Words* w : {&plain, &third}) {
        ASSERT_GT(w->expected, 0.0) << "the PDC block gives a budget from its bandwidth byte";
        EXPECT_EQ(w->pdc[0], uint32_t(w->expected) & 0xFFFF);
        EXPECT_EQ(w->pdc[1], uint32_t(w->expected) & 0xFFFF);
        EXPECT_EQ(w->blm, 0u);
    }
    EXPECT_EQ(plain.brc, 0u);
    ASSERT_GE(third.brcExpected, 0.0);
    EXPECT_EQ(third.brc, 0x80000000u | (uint32_t(third.brcExpected) & 0xFFFF));
}

}  // namespace
