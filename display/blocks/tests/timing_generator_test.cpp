// The timing generator over a power cycle: its refresh requests and
// listener, the pulse pair, the boot loader's context and the pulse sets.
#include "display/blocks/tests/stream_recorder.h"
#include "display/blocks/vftg/vftg.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using VFTG = GLB::UPBlock_VFTG_v1;

// Takes a timing generator through boot, power-on, power-off and swaps, and checks which registers
// it writes and what it remembers between them. The fixture's start() brings a block up in the
// order it needs: host and target, init, did_boot, did_power_on. The fixture's stream and fake
// host are shared by every block within a test, so register contents carry over from one block to
// the next unless the test resets them. Tests steer the block by changing the host's fields, and
// some of them must be set before start().
struct FakeHost : VFTG::Host {
    void request_refresh() override { ++refreshes; }
    uint32_t platform_kind() override { return kind; }
    bool external_display() override { return external; }
    bool has_2d_backlight() override { return backlight; }
    bool display_on() override { return on; }
    uint32_t panel_kind() override { return panelKind; }
    int refreshes = 0;
    uint32_t kind = 0, panelKind = 0;
    bool external = false, backlight = false, on = false;
};

struct Listener : VFTG::TimingListener {
    void timings_changed(const VFTG::Timings& t) override { htotals.push_back(t.htotal()); }
    std::vector<uint32_t> htotals;
};

class TimingGenerator : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Unlike a block's own writes, these stand for the boot loader or the hardware, yet the
    // recorder keeps them too. A test that calls last() or count() on the same register must clear
    // the recorder first or allow for them.
    void put(uint32_t reg, uint32_t value) { s.stream.write(reg, &value, 1); }
    // Booted and powered on, as the pipe does.
    void start(VFTG& v, uint32_t target = 4, bool targetPlatform = true) {
        v.set_host(&host);
        v.set_target(target, targetPlatform);
        v.init(nullptr);
        v.did_boot(&s.stream);
        EXPECT_TRUE(v.did_power_on(&s.stream));
    }
    std::unique_ptr<sim::GlazonBoard> board_;
    Stream s;
    FakeHost host;
};

TEST_F(TimingGenerator, NewTimingsAskForARefreshAndTellTheListener) {
    Listener listener;
    run([&] {
        VFTG v;
        // Attached before start(), so the listener also hears the timings that power-on sets by
        // itself.
        v.set_timing_listener(&listener);
        start(v);
        const int before = host.refreshes;
        VFTG::Timings t = {{1920, 88, 44, 148}, {1080, 4, 5, 36}, 3};
        v.set_timings(t);
        EXPECT_EQ(host.refreshes, before + 1);
    });
    // The power-on's defaults for target 4, then the mode set.
    ASSERT_EQ(listener.htotals.size(), 2u);
    EXPECT_EQ(listener.htotals[0], 2642u);
    // The total is the sum of the four horizontal parts: 1920 + 88 + 44 + 148 = 2200.
    EXPECT_EQ(listener.htotals[1], 2200u);
}

// The pair goes out at the next timing programming: (1, 0) after a reset,
// first | second << 16; an external display's power-on writes it again.
TEST_F(TimingGenerator, ThePulsePairIsWrittenWhenMarked) {
    uint32_t internal = 0, reset = 0, set = 0;
    size_t afterPowerOn = 9;
    run([&] {
        VFTG v;
        start(v);
        v.program_swap(&s.stream, nullptr, false);
        internal = uint32_t(s.recorder.count(VFTG::kPulsePair));
        v.reset_pulse_pair();
        v.program_swap(&s.stream, nullptr, false);
        reset = s.recorder.last(VFTG::kPulsePair);
        v.set_pulse_pair(0x1234, 0x56);
        // program_timings writes the marked pair by itself, without a swap.
        v.program_timings(&s.stream);
        set = s.recorder.last(VFTG::kPulsePair);
        host.external = true;
        v.will_power_off(&s.stream);
        v.did_power_on(&s.stream);
        // Counted after the power-on, so the one write found later comes from the swap: powering
        // on marks the pair, and the swap sends it. The value is still 0x561234, so the pair
        // survives the power cycle.
        const size_t before = s.recorder.count(VFTG::kPulsePair);
        v.program_swap(&s.stream, nullptr, false);
        afterPowerOn = s.recorder.count(VFTG::kPulsePair) - before;
    });
    EXPECT_EQ(internal, 0u);
    EXPECT_EQ(reset, 1u);
    EXPECT_EQ(set, 0x561234u);
    EXPECT_EQ(afterPowerOn, 1u);
    EXPECT_EQ(s.recorder.last(VFTG::kPulsePair), 0x561234u);
}

TEST_F(TimingGenerator, PlatformKindTwoForcesTheSubframeSetting) {
    uint32_t written[2] = {};
    run([&] {
        for (uint32_t kind : {0u, 2u}) {
            s.recorder.writes.clear();
            // Set before start(), so the block sees this platform kind from its first call on.
            host.kind = kind;
            VFTG v;
            start(v);
            v.set_timings({{1920, 88, 44, 148}, {1080, 4, 5, 36}, 3});
            v.program_timings(&s.stream);
            // Kinds 0 and 2 land in slots 0 and 1. The default of 0 lets kind 0 pass whether the
            // register is never written or written as 0.
            written[kind / 2] = s.recorder.last(VFTG::kSubframeSetting, 0);
        }
    });
    EXPECT_EQ(written[0], 0u);
    EXPECT_EQ(written[1], 0x10u);
}

// The first power-on keeps what the boot loader left; a later one writes
// it back (the static part only while 0x48020 bit 13 is clear).
TEST_F(TimingGenerator, APowerCycleRestoresTheBootLoadersContext) {
    struct Seen {
        uint32_t table, always, static1, single, extension;
    } seen[2] = {};
    run([&] {
        for (bool isStatic : {false, true}) {
            s.recorder.writes.clear();
            put(VFTG::kStaticFlags, isStatic ? 1u << 13 : 0);
            put(0x48300 + 4 * 31, 0xA1);  // a static table's last word
            put(0x48200, 0xB2);           // the always-saved table
            put(0x4815C, 0xC3);
            put(0x488C4, 0xD4);
            // Bit 16 is set on purpose: the block reports the extension as 5 and later writes back
            // 5, not 0x10005.
            put(VFTG::kExtension, 0x10005);
            VFTG v;
            start(v);
            EXPECT_EQ(v.extension(), 5u);
            // The first power-on inside start() has taken the boot loader's values, so no capture
            // is left to do and the next power-on restores.
            EXPECT_FALSE(v.capture_pending());
            // Zeroed to imitate registers that lose their contents, so a restored value must come
            // from what the block saved.
            for (uint32_t reg : {0x48300u + 4 * 31, 0x48200u, 0x4815Cu, 0x488C4u}) put(reg, 0);
            v.will_power_off(&s.stream);
            // Drops the zeros just put, which last() would otherwise report. With them gone,
            // 0xDEADBEEF for a static register means that the second power-on did not write it.
            s.recorder.writes.clear();
            EXPECT_TRUE(v.did_power_on(&s.stream));
            seen[isStatic] = {s.recorder.last(0x48200), s.recorder.last(0x4815C), s.recorder.last(0x48300 + 4 * 31),
                              s.recorder.last(0x488C4), s.recorder.last(VFTG::kExtension)};
        }
    });
    for (unsigned k = 0; k < 2; ++k) {
        const bool isStatic = k == 1;
        EXPECT_EQ(seen[k].table, 0xB2u) << k;
        EXPECT_EQ(seen[k].always, 0xC3u) << k;
        EXPECT_EQ(seen[k].static1, isStatic ? 0xDEADBEEFu : 0xA1u) << k;
        EXPECT_EQ(seen[k].single, isStatic ? 0xDEADBEEFu : 0xD4u) << k;
        EXPECT_EQ(seen[k].extension, 5u) << k;
    }
}

// Before the first power-on the queries read the live registers; after it
// the saved ones, or the target's (1 subframe, setting 1) on a target
// platform.
TEST_F(TimingGenerator, QueriesReadLiveRegistersUntilTheCapture) {
    struct Seen {
        uint32_t subframes, extension;
    } before = {}, after = {}, targetAfter = {};
    uint16_t setting = 0, targetSetting = 0;
    run([&] {
        put(VFTG::kSubframes, 0x300);
        put(VFTG::kExtension, 7);
        put(VFTG::kSubframeSetting, 0x22);
        VFTG v, t;
        v.set_host(&host);
        v.set_target(4, false);
        v.init(nullptr);
        v.did_boot(&s.stream);
        // Changed after did_boot, so reading 2 and 9 shows that booting did not save the earlier
        // 0x300 and 7. The subframe count sits above the low byte: 0x200 reads as 2.
        put(VFTG::kSubframes, 0x200);
        put(VFTG::kExtension, 9);
        before = {v.base_subframes(), v.extension()};
        EXPECT_TRUE(v.did_power_on(&s.stream));
        // Changed once more after the capture; the answers must stay at 2 and 9.
        put(VFTG::kSubframes, 0x500);
        put(VFTG::kExtension, 3);
        after = {v.base_subframes(), v.extension()};
        setting = v.subframe_setting();
        // The second block starts while the register holds 0x500, yet it reports 1 subframe,
        // because start() marks a target platform by default.
        start(t);
        targetAfter = {t.base_subframes(), t.extension()};
        targetSetting = t.subframe_setting();
    });
    EXPECT_EQ(before.subframes, 2u);
    EXPECT_EQ(before.extension, 9u);
    EXPECT_EQ(after.subframes, 2u);
    EXPECT_EQ(after.extension, 9u);
    EXPECT_EQ(setting, 0x22u);
    EXPECT_EQ(targetAfter.subframes, 1u);
    EXPECT_EQ(targetSetting, 1u);
}

TEST_F(TimingGenerator, OutputPulsesNeedATwoDimensionalBacklight) {
    VFTG::PulseRequest set1 = {1, 1, 1, 0, 1, 0, 300, 0, 0x12345};
    VFTG::PulseRequest set0 = {1, 0, 0, 1, 1, 0, 40, 0, 0x12345};
    VFTG::PulseRequest badVersion = set0;
    badVersion.version = 2;
    VFTG::PulseRequest otherSet = set0;
    otherSet.set = 2;
    uint32_t none = 0, bad = 0, missing = 0, other = 0, off = 0, on = 0;
    bool enabled = false;
    size_t writesWithout = 9, writesOff = 9;
    run([&] {
        VFTG v;
        start(v);
        size_t before = s.recorder.writes.size();
        // Without the backlight, enabling returns true but writes nothing, while configuring is
        // refused with 0x8000000B even for a valid request.
        enabled = v.enable_output_pulse(&s.stream);
        none = v.configure_output_pulse(&s.stream, &set0);
        writesWithout = s.recorder.writes.size() - before;
        host.backlight = true;
        bad = v.configure_output_pulse(&s.stream, &badVersion);
        missing = v.configure_output_pulse(&s.stream, nullptr);
        // A set number of 2 is not reported as an error: the call returns 0.
        other = v.configure_output_pulse(&s.stream, &otherSet);
        before = s.recorder.writes.size();
        // With the display off the request is accepted and kept in memory but not written, which
        // is why set 1 is checked through pulse_set below rather than in the recorder.
        off = v.configure_output_pulse(&s.stream, &set1);
        writesOff = s.recorder.writes.size() - before;
        host.on = true;
        on = v.configure_output_pulse(&s.stream, &set0);
        EXPECT_TRUE(v.enable_output_pulse(&s.stream));
        const uint32_t* p1 = v.pulse_set(1);
        // Set 1 has a = 1, b = 0, c = 1, hence 1 | 0 | 4. Its last word keeps the low 16 bits of
        // 0x12345, while set 0 sends that value whole.
        EXPECT_EQ(p1[0], 0b101u);
        EXPECT_EQ(p1[1], 300u);
        EXPECT_EQ(p1[2], 0x2345u);
    });
    EXPECT_TRUE(enabled);
    EXPECT_EQ(none, 0x8000000Bu);
    EXPECT_EQ(writesWithout, 0u);
    EXPECT_EQ(bad, 0x80000001u);
    EXPECT_EQ(missing, 0x80000001u);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(writesOff, 0u);
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(s.recorder.last(VFTG::kPulseSet0 + 4), 40u);
    EXPECT_EQ(s.recorder.last(VFTG::kPulseSet0 + 8), 0x12345u);
    // Flags c | b << 1 | a << 2 of (0, 1, 1), the enable bit already among them.
    EXPECT_EQ(s.recorder.last(VFTG::kPulseSet0), 0b011u);
    // Of bits 14 and 15, the last control write sets 15 and leaves 14 clear.
    EXPECT_EQ(s.recorder.last(VFTG::kControl) & 0xC000u, 0x8000u);
}

// A kind-1 panel boots two subframes past its base rate, and the first
// power-on keeps that; a new extension goes out at the next swap, once.
TEST_F(TimingGenerator, AKindOnePanelStartsWithAnExtensionOfTwo) {
    uint32_t extension[3] = {}, bootWrite = 0;
    size_t unchangedWrites = 9;
    bool same = true;
    run([&] {
        for (uint32_t kind : {0u, 1u, 2u}) {
            s.recorder.writes.clear();
            // The register file outlives each block, and the first power-on keeps the extension it
            // finds. Without this reset the 2 left by kind 1 would be taken over by the block for
            // kind 2.
            put(VFTG::kExtension, 0);
            host.panelKind = kind;
            VFTG v;
            start(v);
            extension[kind] = v.extension();
            if (kind == 1) bootWrite = s.recorder.last(VFTG::kExtension, 0);
        }
        host.panelKind = 0;
        VFTG v;
        start(v);
        EXPECT_TRUE(v.set_extension(5));
        v.program_swap(&s.stream, nullptr, false);
        EXPECT_EQ(s.recorder.last(VFTG::kExtension), 5u);
        const size_t before = s.recorder.count(VFTG::kExtension);
        // Setting the value already in force returns false and leaves nothing for the next swap to
        // write. The starting values true and 9 make the checks fail if this part never runs.
        same = v.set_extension(5);
        v.program_swap(&s.stream, nullptr, false);
        unchangedWrites = s.recorder.count(VFTG::kExtension) - before;
    });
    EXPECT_EQ(extension[0], 0u);
    EXPECT_EQ(extension[1], 2u);
    EXPECT_EQ(extension[2], 0u);
    EXPECT_EQ(bootWrite, 2u);
    EXPECT_FALSE(same);
    EXPECT_EQ(unchangedWrites, 0u);
}

}  // namespace
