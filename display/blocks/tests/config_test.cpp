// The configuration block: its boot-argument and device-tree options, the
// shadow it keeps over power cycles and what each swap writes.
#include <map>
#include <string>

#include "display/blocks/config/config.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using Config = GLB::UPBlock_Config;

// The pipe side: a device tree of named word arrays (low word first).
struct FakeHost : Config::Host {
    // A missing property returns false and leaves the values untouched. One shorter than asked for
    // is filled up with zeros, so a single word such as {3} also reads as a 64-bit 3.
    bool property_u32_array(const char* name, uint32_t count, uint32_t* values) override {
        auto it = tree.find(name);
        if (it == tree.end()) return false;
        for (uint32_t i = 0; i < count; ++i) values[i] = i < it->second.size() ? it->second[i] : 0;
        return true;
    }
    bool host_linked() override { return true; }
    bool latency_mode() override { return latency; }
    void fill_timing_pair(uint32_t* a, uint32_t* b) override { *a = pairA, *b = pairB; }
    bool may_write_directly() override { return direct; }
    void request_refresh() override { ++refreshes; }
    std::map<std::string, std::vector<uint32_t>> tree;
    bool latency = false, direct = false;
    uint32_t pairA = 0, pairB = 0;
    int refreshes = 0;
};

class ConfigBlock : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Patches the boot information so that boot arguments are honoured. It must come before run; a
    // test that leaves it out sees its arguments ignored.
    void allow_boot_args() {
        std::vector<uint8_t> info(21, 0);
        info[0] = 3, info[16] = 1, info[20] = 1;
        ASSERT_TRUE(h.loader().patch("BtIn", info));
    }
    // A block booted and powered on with `args` on the stream.
    void boot(Config& block, Stream& s, const char* args, FakeHost* host) {
        // The arguments are in place before init, so they are there whichever start-up step reads
        // them.
        boot_args_set(args, kBootArgsBytes);
        block.set_host(host);
        EXPECT_TRUE(block.init(nullptr));
        EXPECT_TRUE(block.did_boot(&s.stream));
        // Drops what the test and the boot wrote, so the record starts with the power-on.
        s.recorder.writes.clear();
        EXPECT_TRUE(block.did_power_on(&s.stream));
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// Switching gating on takes two writes in a fixed order, 0x10001 and then 0x10002, while 0 writes
// nothing at all. The threshold 0x7FF12345 loses its top bits and arrives as 0x12345. The latency
// statistics register is cleared in every row, even without options.
TEST_F(ConfigBlock, GatingAndFifoOptionsAreWrittenAtPowerOn) {
    struct Case {
        const char* args;
        std::vector<uint32_t> gating;
        uint32_t intrGating, fifo;
    };
    // The recorder's answer for a register that was never written, which makes it possible to
    // expect no write.
    const uint32_t none = 0xDEADBEEF;
    const Case cases[] = {
        {"glb_gate_on_underrun=1 glb_gate_on_intr=5", {0x10001, 0x10002}, 5, none},
        {"glb_gate_on_underrun=0 glb_out_fifo_thresh=0x7FF12345", {}, none, 0x12345},
        {"", {}, none, none},
    };
    allow_boot_args();
    std::vector<Stream> streams(sizeof cases / sizeof cases[0]);
    run([&] {
        for (size_t i = 0; i < streams.size(); ++i) {
            FakeHost host;
            Config block;
            boot(block, streams[i], cases[i].args, &host);
        }
    });
    for (size_t i = 0; i < streams.size(); ++i) {
        const Case& c = cases[i];
        const Stream& s = streams[i];
        std::vector<uint32_t> gating;
        // All values are gathered in order, because the last one alone would not show the first of
        // the two writes.
        for (const auto& w : s.recorder.writes)
            if (w.first == Config::kGating) gating.push_back(w.second);
        EXPECT_EQ(gating, c.gating) << c.args;
        EXPECT_EQ(s.recorder.last(Config::kIntrGating), c.intrGating) << c.args;
        EXPECT_EQ(s.recorder.last(Config::kOutFifo), c.fifo) << c.args;
        EXPECT_EQ(s.recorder.last(Config::kLatencyStats0), 0u) << c.args;
    }
}

// Device-tree and boot-argument options are both present, but allow_boot_args is not called.
// Neither source may take effect, so the tree's trace control is ignored as well.
TEST_F(ConfigBlock, WithoutBootArgumentsNoOptionApplies) {
    Stream s;
    FakeHost host;
    host.tree["glb_piotr_ctl"] = {7};
    run([&] {
        Config block;
        boot(block, s, "glb_gate_on_underrun=1 glb_out_fifo_thresh=9", &host);
        EXPECT_FALSE(block.pio_trace_set());
    });
    for (uint32_t reg : {Config::kGating, Config::kOutFifo, Config::kLatencyStats0, Config::kPioCtl})
        EXPECT_EQ(s.recorder.count(reg), 0u) << std::hex << reg;
}

// The sources are not merged: with f2 given as an argument, the tree's value 1 for all filters is
// gone and the filters are 0, 0, 4, 0. With an OCLA profile the filter is still read, 8 in filter
// 1, but nothing is programmed.
TEST_F(ConfigBlock, PioTraceFromTheTreeOrTheBootArguments) {
    struct Case {
        const char* what;
        const char* args;
        bool tree;  // device-tree f_all 1 and ctl 3
        bool programmed;
        uint64_t filter[4];
        uint32_t ocla;
    };
    const Case cases[] = {
        {"boot arguments replace the tree", "glb_piotr_f2=4", true, true, {0, 0, 4, 0}, 1},
        {"tree alone", "", true, true, {1, 1, 1, 1}, 1},
        {"an OCLA profile wins", "glb_ocla_profile=2 glb_piotr_f1=8", false, false, {0, 8, 0, 0}, 2},
    };
    allow_boot_args();
    constexpr size_t n = sizeof cases / sizeof cases[0];
    std::vector<Stream> streams(n);
    Config::PioTrace traces[n] = {};
    bool sets[n] = {};
    uint32_t oclas[n] = {};
    run([&] {
        for (size_t i = 0; i < n; ++i) {
            FakeHost host;
            if (cases[i].tree) host.tree = {{"glb_piotr_f_all", {1, 0}}, {"glb_piotr_ctl", {3}}};
            Config block;
            boot(block, streams[i], cases[i].args, &host);
            // Copied out here because the block ends with this pass of the loop and the checks
            // come after the run.
            traces[i] = block.pio_trace(), sets[i] = block.pio_trace_set(), oclas[i] = block.ocla_profile();
        }
    });
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const Stream& s = streams[i];
        const Config::PioTrace& trace = traces[i];
        const bool set = sets[i];
        const uint32_t ocla = oclas[i];
        EXPECT_EQ(set, c.programmed) << c.what;
        EXPECT_EQ(ocla, c.ocla) << c.what;
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(trace.filter[i], c.filter[i]) << c.what << " filter " << i;
        size_t filterWrites = 0;
        // Only the low halves are counted, 4 bytes apart for the four filters; that is enough to
        // tell whether any filter was programmed.
        for (unsigned f = 0; f < 4; ++f) filterWrites += s.recorder.count(Config::kPioFilterLo + 4 * f);
        EXPECT_EQ(filterWrites > 0, c.programmed) << c.what;
    }
}

// 0x500000000 is 5 in the high half and 0 in the low half. The zero half must be written too, or
// the register would keep whatever it held before.
TEST_F(ConfigBlock, AMaskIsWrittenWholeWhenEitherHalfIsSet) {
    Stream s;
    FakeHost host;
    allow_boot_args();
    run([&] {
        Config block;
        boot(block, s, "glb_piotr_m1=0x500000000 glb_piotr_ctl=0x11", &host);
    });
    const auto& w = s.recorder.writes;
    // Finds the position of a register's first write. If there is none it returns the size, which
    // would satisfy the "later than" check below, so the mask write is asserted to exist first.
    auto at = [&](uint32_t reg) {
        for (size_t i = 0; i < w.size(); ++i)
            if (w[i].first == reg) return i;
        return w.size();
    };
    ASSERT_LT(at(Config::kPioMaskLo + 4), w.size());
    EXPECT_LT(at(Config::kPioMaskHi + 4), at(Config::kPioMaskLo + 4));  // high half first
    EXPECT_EQ(s.recorder.last(Config::kPioMaskHi + 4), 5u);
    EXPECT_EQ(s.recorder.last(Config::kPioMaskLo + 4), 0u);
    // Masks that are zero in both halves are left out altogether.
    for (unsigned i : {0u, 2u, 3u}) EXPECT_EQ(s.recorder.count(Config::kPioMaskLo + 4 * i), 0u) << i;
    EXPECT_EQ(s.recorder.last(Config::kPioCtl), 0x11u);
    EXPECT_GT(at(Config::kPioCtl), at(Config::kPioMaskLo + 4));
}

// Fills each shadowed register with its own value, lets the boot read them and checks that the
// power-on writes them back. Word 0 is not among these writes; it waits for the first swap.
TEST_F(ConfigBlock, TheShadowComesBackAfterEveryPowerOn) {
    Stream s;
    FakeHost host;
    host.latency = true;
    std::vector<std::pair<uint32_t, uint32_t>> restore, swap;
    run([&] {
        for (unsigned i = 0; i < Config::kShadowWords; ++i) {
            const uint32_t v = 0x1000 + i;
            s.stream.write(Config::shadow_register(i), &v, 1);
        }
        const uint32_t word0 = 0x20003;
        // Overwrites word 0's seed with just the three bits that the block must clear, 0, 1 and
        // 17, so the expected result is plainly 0.
        s.stream.write(0x46044, &word0, 1);
        Config block;
        boot(block, s, "", &host);
        restore = s.recorder.writes;
        s.recorder.writes.clear();
        block.program_swap(&s.stream, nullptr, false);
        swap = s.recorder.writes;
    });
    // Words 2-56, word 1, then the extended words 57-70.
    ASSERT_EQ(restore.size(), Config::kShadowWords - 1);
    for (unsigned i = 2; i < 57; ++i) {
        // The seed 0x1006 becomes 0x1007, as the latency mode sets bit 0.
        const uint32_t expected = i == 6 ? 0x1007 : 0x1000 + i;  // word 6 takes the latency mode
        EXPECT_EQ(restore[i - 2], std::make_pair(Config::shadow_register(i), expected)) << i;
    }
    // Words 2 to 56 fill positions 0 to 54, so word 1 comes at 55 and the extended words run from
    // 56 to 69.
    EXPECT_EQ(restore[55], std::make_pair(0x46094u, 0x1001u));
    EXPECT_EQ(restore[56].first, Config::shadow_register(57));
    EXPECT_EQ(restore[69].first, 0x46398u);
    // Bits 0, 1 and 17 of word 0 cleared; the enable bit after power-on.
    ASSERT_EQ(swap.size(), 2u);
    EXPECT_EQ(swap[0], std::make_pair(0x46044u, 0u));
    EXPECT_EQ(swap[1], std::make_pair(Config::kEnable, 0u));
}

// Seeds two registers with known bits, boots and powers off, and then expects one swap to write
// the registers that were marked in between. Clearing the record after the marking leaves only
// that swap's writes to check.
TEST_F(ConfigBlock, EverySwapAfterPowerOffRewritesTheDirtyRegisters) {
    Stream s;
    FakeHost host;
    host.latency = true;
    run([&] {
        const uint32_t w1 = 0xF0, w16 = 0x1FF;
        s.stream.write(0x46094, &w1, 1);
        s.stream.write(0x461F0, &w16, 1);
        Config block;
        boot(block, s, "", &host);
        block.set_latency_stats(true);
        block.will_power_off(&s.stream);
        block.mark_register_group_dirty();
        s.recorder.writes.clear();
        block.program_swap(&s.stream, nullptr, false);
        EXPECT_EQ(block.dirty() & 0x35, 0);        // the timing word waits for power-on
        EXPECT_FALSE(block.apply_latency_flag());  // no generated tunables
        EXPECT_EQ(block.shadow()[6] & 1, 1u);
    });
    // The seed 0xF0 keeps its upper bits: 0xF0 with 0x0E added is 0xFE.
    EXPECT_EQ(s.recorder.last(0x46094), 0xFEu);  // bits 1, 2 and 3 set
    EXPECT_EQ(s.recorder.last(0x4615C), 1u);     // the latency mode with the link up
    EXPECT_EQ(s.recorder.last(0x461D4), 0x40u);
    EXPECT_EQ(s.recorder.last(0x461DC), 1u);
    EXPECT_EQ(s.recorder.last(0x461F0), 0x126u);
}

// The first number goes into the high half and the low 16 bits of the second into the low half:
// 0x12 and 0x30034 give 0x120034. A pair of zeros, or a register that no longer holds 0x200020,
// leaves both timing registers unwritten.
TEST_F(ConfigBlock, TheTimingWordAtItsResetValueTakesThePipesPair) {
    struct Case {
        const char* what;
        uint32_t atBoot, pairA, pairB;
        uint32_t expected;  // 0xDEADBEEF: not written
    };
    const Case cases[] = {
        {"reset value", 0x200020, 0x12, 0x30034, 0x120034},
        {"reset value, no pair", 0x200020, 0, 0, 0xDEADBEEF},
        {"already programmed", 0x100010, 0x12, 0x34, 0xDEADBEEF},
    };
    constexpr size_t n = sizeof cases / sizeof cases[0];
    std::vector<Stream> streams(n);
    run([&] {
        for (size_t i = 0; i < n; ++i) {
            FakeHost host;
            host.pairA = cases[i].pairA, host.pairB = cases[i].pairB;
            // The block judges by this register alone, so seeding it is enough. The seed is then
            // removed from the record, or it would pass for a write of the block.
            streams[i].stream.write(Config::kTimingB, &cases[i].atBoot, 1);
            streams[i].recorder.writes.clear();
            Config block;
            block.set_host(&host);
            block.init(nullptr);
            block.did_boot(&streams[i].stream);
        }
    });
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const Stream& s = streams[i];
        EXPECT_EQ(s.recorder.last(Config::kTimingA), c.expected) << c.what;
        EXPECT_EQ(s.recorder.last(Config::kTimingB), c.expected) << c.what;
    }
}

// The pair 3 and 0x10004 is packed as 0x30004. It must reach both registers at the first power-on
// and not be written again by the second.
TEST_F(ConfigBlock, AChangedTimingPairIsWrittenAtPowerOn) {
    Stream s;
    FakeHost host;
    uint8_t dirtyAfterSame = 0;
    run([&] {
        const uint32_t programmed = 0x100010;
        s.stream.write(Config::kTimingB, &programmed, 1);
        Config block;
        block.set_host(&host);
        block.init(nullptr);
        block.did_boot(&s.stream);
        // The host's pair is 0 and 0 as well, so this is no change and must not mark the timing as
        // dirty.
        block.set_timing_pair(0, 0);  // the pair already held
        dirtyAfterSame = block.dirty() & Config::kDirtyTiming;
        block.set_timing_pair(3, 0x10004);
        s.recorder.writes.clear();
        block.did_power_on(&s.stream);
        block.did_power_on(&s.stream);  // written once
    });
    EXPECT_EQ(dirtyAfterSame, 0);
    EXPECT_EQ(s.recorder.count(Config::kTimingB), 1u);
    // The timing goes out before the restored shadow, register B first and then A.
    EXPECT_EQ(s.recorder.writes.at(0), std::make_pair(Config::kTimingB, 0x30004u));
    EXPECT_EQ(s.recorder.writes.at(1), std::make_pair(Config::kTimingA, 0x30004u));
}

// Registering the property counts as its first change (a refresh, the QoS
// word rewritten); a change either way rewrites the word and asks for a
// refresh, the same value again does neither. Off, bits 1-2 follow the
// latency flag (clear here).
TEST_F(ConfigBlock, QosDebugTakesTheHardwareDefaultAndAsksForARefresh) {
    // Bit 2 of the word found at boot decides the property's default: 0x4 gives 1 and 0x0 gives 0.
    // Switched on, the word is 0xE, bits 1 to 3; switched off, only bit 3 remains, 0x8.
    struct Case {
        uint32_t word1, setTo;
        uint32_t defaultValue, written;
        int refreshes;
    };
    const Case cases[] = {
        {0x4, 1, 1, 0xE, 1},  // on in the hardware, set on again: only the registration
        {0x0, 1, 0, 0xE, 2},  // off; switched on: bits 1-3
        {0x0, 0, 0, 0x8, 1},  // off, set off again: the registration's word
        {0x4, 0, 1, 0x8, 2},  // on in the hardware; switched off: bits 1-2 cleared
    };
    constexpr size_t n = sizeof cases / sizeof cases[0];
    std::vector<Stream> streams(n);
    // Kept outside the run, since the refresh counts are compared after the blocks are gone.
    FakeHost hosts[n];
    uint32_t defaults[n] = {};
    run([&] {
        for (size_t i = 0; i < n; ++i) {
            streams[i].stream.write(0x46094, &cases[i].word1, 1);
            Config block;
            block.set_host(&hosts[i]);
            block.init(nullptr);
            block.did_boot(&streams[i].stream);
            // This swap writes what the boot left pending, so that the later one shows only the
            // property's effect.
            block.program_swap(&streams[i].stream, nullptr, false);
            GLB::PropMgr props(nullptr, nullptr);
            block.add_runtime_properties(props);
            defaults[i] = props.getVal<GLB::kUInt32>(61);
            // The record is cleared after the registration but before the swap, so the word that
            // the registration asked for is still to come. That is why setting the same value
            // again also ends in a write.
            streams[i].recorder.writes.clear();
            props.setProp<GLB::kUInt32>(61, cases[i].setTo);
            block.program_swap(&streams[i].stream, nullptr, false);
        }
    });
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(defaults[i], cases[i].defaultValue) << i;
        EXPECT_EQ(streams[i].recorder.last(0x46094), cases[i].written) << i;
        EXPECT_EQ(hosts[i].refreshes, cases[i].refreshes) << i;
    }
}

}  // namespace
