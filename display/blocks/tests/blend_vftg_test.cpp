// The blender's background and input words, and the timing generator's
// timings by source.
#include "display/blocks/blend/blend.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/blocks/vftg/vftg.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using Blend = GLB::UPBlock_Blend;
using VFTG = GLB::UPBlock_VFTG_v1;

// Tests drive real blocks inside run() against a Stream, whose recorder keeps the register writes,
// and then compare the last value written to each register. The base SetUp has to go first because
// the simulated board is built on its h.
class LayerBlocks : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(LayerBlocks, TheDefaultColourWidensEachByte) {
    Stream s;
    uint32_t packed = 0;
    run([&] {
        Blend blend;
        blend.set_boot_colour(0x00FF8000);
        blend.init(nullptr);
        blend.did_boot(&s.stream);
        packed = blend.packed_colour();
        // With both entries at 3 neither configuration word gets the kind bits 0x10: the words
        // read 0x3FFFFC00 and 0x3FFFFC01, where an entry of 0 in the bypass test below gives
        // 0x3FFFFC10.
        Blend::Inputs none = {2, {3, 3}, {0, 0}};
        EXPECT_EQ(blend.program_blend(&s.stream, nullptr, none, false), 0u);
    });
    // The three background words take the colour's bytes from the lowest up, each repeated three
    // times: 0x00FF8000 gives 00, 80 and FF.
    EXPECT_EQ(s.recorder.last(0x60008), 0x000000u);
    EXPECT_EQ(s.recorder.last(0x6000C), 0x808080u);
    EXPECT_EQ(s.recorder.last(0x60010), 0xFFFFFFu);
    // Bits 10-19 hold the middle byte widened to ten bits by repeating its top bits: 0x80 << 2 |
    // 0x80 >> 6 = 0x202.
    EXPECT_EQ(packed >> 10 & 0x3FF, 0x202u);
    EXPECT_EQ(s.recorder.last(0x60014), 0x3FFFFC00u);
    EXPECT_EQ(s.recorder.last(0x60018), 0x3FFFFC01u);
}

// Bit 0 of the control word is the bypass. A lone opaque input gives 0x11, but a second input or
// kNeedsBlend drops it to 0x10. Passthrough sets bit 0 without the opaque flag and leaves bit 4
// clear, hence 0x01.
TEST_F(LayerBlocks, BypassNeedsOneOpaqueInputWithoutBlending) {
    struct Case {
        const char* what;
        Blend::Inputs inputs;
        bool passthrough;
        uint32_t control, input0;
    };
    const Case cases[] = {
        {"one opaque", {2, {0, 3}, {Blend::kOpaque, 0}}, false, 0x11, 0x3FFFFC10},
        {"passthrough", {2, {0, 3}, {0, 0}}, true, 0x01, 0x3FFFFC10},
        // Without a surface an input is shown as it is (kind 0x10) either way.
        {"two opaque", {2, {0, 1}, {Blend::kOpaque, Blend::kOpaque}}, false, 0x10, 0x3FFFFC10},
        {"one needing blending", {2, {0, 3}, {Blend::kOpaque | Blend::kNeedsBlend, 0}}, false, 0x10, 0x3FFFFC10},
    };
    std::vector<uint32_t> controls, inputs;
    run([&] {
        for (const Case& c : cases) {
            Stream s;
            Blend blend;
            blend.init(nullptr);
            blend.did_boot(&s.stream);
            EXPECT_EQ(blend.program_blend(&s.stream, nullptr, c.inputs, c.passthrough), 0u);
            controls.push_back(s.recorder.last(Blend::kControl));
            inputs.push_back(s.recorder.last(Blend::kInputConfig));
        }
    });
    for (size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(controls[i], cases[i].control) << cases[i].what;
        EXPECT_EQ(inputs[i], cases[i].input0) << cases[i].what;
    }
}

TEST_F(LayerBlocks, TimingsComeFromTheTargetOrTheTimingInfo) {
    struct Case {
        uint32_t target;
        bool info;
        uint32_t htotal, vtotal, origin;
    };
    // A total is the sum of four words, so the timing info gives 1000 + 2 + 3 + 5 = 1010 and 600 +
    // 1 + 2 + 3 = 606. Origin 2 marks a target's own timings, 3 the timing info, and 0 that
    // nothing was found, which is also when the call returns false.
    const Case cases[] = {{1, false, 2418, 1848, 2},
                          {4, false, 2642, 1682, 2},
                          {6, false, 4580, 2620, 2},
                          {0, true, 1010, 606, 3},
                          {0, false, 0, 0, 0}};
    for (const Case& c : cases) {
        VFTG v;
        v.set_target(c.target);
        const uint32_t words[8] = {1000, 2, 3, 5, 600, 1, 2, 3};
        if (c.info) v.set_timing_info(words);
        VFTG::Timings t = {};
        EXPECT_EQ(v.read_default_timings(&t), c.origin != 0);
        EXPECT_EQ(t.htotal(), c.htotal);
        EXPECT_EQ(t.vtotal(), c.vtotal);
        EXPECT_EQ(t.origin, c.origin);
    }
}

TEST_F(LayerBlocks, PowerOnProgramsTheTimingsAndStartsTheGenerator) {
    Stream s;
    bool failed = true;
    run([&] {
        VFTG v;
        v.set_target(4);
        v.init(nullptr);
        v.did_boot(&s.stream);
        EXPECT_TRUE(v.did_power_on(&s.stream));
        EXPECT_TRUE(v.set_enabled(&s.stream, true));
        // This block has neither a target nor timing info, so its power-on fails with the EDT
        // message. It shares the stream with v, and the checks below still find v's words there.
        VFTG none;
        none.init(nullptr);
        failed = !none.did_power_on(&s.stream);
        // After the start: applied all the same, with a warning.
        VFTG::Timings t = {{100, 1, 1, 1}, {50, 1, 1, 1}, 1};
        // The new timings change only what the block reports, 100 + 1 + 1 + 1 = 103. The packed
        // registers still hold the 2560 x 1600 values.
        v.set_timings(t);
        EXPECT_EQ(v.get_htotal(), 103u);
    });
    // Low halves are horizontal and high halves vertical: 2560 + 42 + 8 + 32 = 2642 and 1600 + 42
    // + 32 + 8 = 1682, the totals of target 4 in the test above.
    EXPECT_EQ(s.recorder.last(VFTG::kPacked0), 2560u | 1600u << 16);
    EXPECT_EQ(s.recorder.last(VFTG::kPacked1), 42u | 42u << 16);
    EXPECT_EQ(s.recorder.last(VFTG::kPacked2), 8u | 32u << 16);
    EXPECT_EQ(s.recorder.last(VFTG::kPacked3), 32u | 8u << 16);
    EXPECT_EQ(s.recorder.last(VFTG::kControl) & (VFTG::kEnable | VFTG::kPowered), VFTG::kEnable | VFTG::kPowered);
    EXPECT_TRUE(failed);
    EXPECT_EQ(qumb_test::lines_with("none found in EDT").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("called after timings were started").size(), 1u);
}

// The output signals: routed at the next swap after a change, with the
// boot's top bytes kept; a swap with nothing changed writes nothing.
TEST_F(LayerBlocks, SignalRoutingIsWrittenOnlyAfterAChange) {
    const uint32_t off[3] = {3, 3, 3}, all[3] = {0, 1, 2};
    EXPECT_EQ(VFTG::routing_fields(off), 0xFFFFFFu);
    // Six nibbles come from three selects: the low three are the selects themselves and the high
    // three the selects plus 4. A select of 3 fills both of its nibbles with ones.
    EXPECT_EQ(VFTG::routing_fields(all), 0x654210u);
    Stream s;
    size_t quiet = 9;
    run([&] {
        const uint32_t boot[2] = {0xAB000000, 0xCD000000};
        // The boot values must be in the registers before did_boot, since their top bytes AB and
        // CD have to reappear in the words written by the swap.
        s.stream.write(VFTG::kRoutingA, boot, 2);
        VFTG v;
        v.set_target(4);
        v.init(nullptr);
        v.did_boot(&s.stream);
        v.did_power_on(&s.stream);
        v.set_enabled(&s.stream, true);
        // Counting starts after power-on and enabling, so that their own writes are not taken for
        // writes of the quiet swap.
        const size_t before = s.recorder.writes.size();
        v.program_swap(&s.stream, nullptr, false);
        quiet = s.recorder.writes.size() - before;
        v.set_signal_select(3, 3, 3);
        v.reset_signal_timing();
        v.program_swap(&s.stream, nullptr, false);
    });
    EXPECT_EQ(quiet, 0u);
    EXPECT_EQ(s.recorder.last(VFTG::kRoutingA), 0xABFFFFFFu);
    EXPECT_EQ(s.recorder.last(VFTG::kRoutingB), 0xCDFFFFFFu);
    EXPECT_EQ(s.recorder.last(VFTG::kRoutingA + 8), 0xABFFFFFFu);
    EXPECT_EQ(s.recorder.last(VFTG::kPulse), 2048u);
    EXPECT_EQ(s.recorder.last(VFTG::kPulse + 0x24), 2048u);
    EXPECT_EQ(s.recorder.last(VFTG::kControl) & 0xC000u, 0x8000u);
}

}  // namespace
