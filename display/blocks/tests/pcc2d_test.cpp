// The PCC2D main block: its enable decision, the host's block type 21,
// the zone geometry, the brightness registers and the colour conversion.
#include <cstring>
#include <vector>

#include "display/blocks/pcc2d/pcc2d.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/blocks/tunables/tunables_sequences.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using Main = GLB::UPBlock_PCC2DMain;
namespace pcc2d = GLB::pcc2d;

// The defaults describe a generation 2 part with target 3, set 1 and a panel value of 1600 in
// 16.16 fixed point. Tests change single fields before booting the block.
struct FakeHost : GLB::UPBlock_PCC2D::Host {
    uint32_t generation() override { return gen; }
    uint32_t tunables_target() override { return target; }
    uint32_t tunables_set() override { return set; }
    bool early_silicon() override { return early; }
    bool host_tables_installed() override { return hostTables; }
    uint32_t panel_value() override { return panel; }
    // Keeps the first word and a count. The count is already non-zero when returned, so the block
    // is told that the table was accepted.
    bool led_set_zone_table(const void* words) override {
        std::memcpy(&ledFirst, words, 4);
        return ++ledTables;
    }
    uint32_t gen = 2, target = 3, set = 1, panel = 1600u << 16;
    bool early = false, hostTables = false;
    int ledTables = 0;
    uint32_t ledFirst = 0;
};

class PCC2DMain : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // init is handed the host's address as its pipe. No UPPipe object exists here, so code that
    // reads one cannot be tested through this helper.
    static void boot(Main& b, FakeHost& host, Stream& s) {
        b.set_host(&host);
        b.init(reinterpret_cast<GLB::UPPipe*>(&host));
        b.did_boot(&s.stream);
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// Builds a zeroed request of block type 21: the leading word at byte 0, the table selector at byte
// 8 and a 16-bit value at byte 32. Table 0 is used with the value, table 1 with a separate zone
// table.
std::vector<uint8_t> request(uint32_t first, uint8_t table, uint16_t value = 0) {
    std::vector<uint8_t> r(pcc2d::kRequestBytes, 0);
    std::memcpy(r.data(), &first, 4);
    r[8] = table;
    std::memcpy(r.data() + 32, &value, 2);
    return r;
}

TEST_F(PCC2DMain, TheBootArgumentAndTheHostTablesDecideTheDefault) {
    struct Case {
        const char* args;
        bool hostTables, enabled;
    };
    // Installed host tables turn the default off even when the argument is 0, and a missing
    // argument leaves it on.
    const Case cases[] = {
        {"glb_pcc2d_disable=0", false, true},
        {"glb_pcc2d_disable=1", false, false},
        {"glb_pcc2d_disable=0", true, false},
        {"", false, true},
    };
    std::vector<uint8_t> allowing(21, 0);
    allowing[0] = 3, allowing[16] = 1, allowing[20] = 1;
    // Without this patch the boot argument is ignored, as the next test shows, and the case with
    // =1 would come out enabled. It has to be in place before run starts.
    ASSERT_TRUE(h.loader().patch("BtIn", allowing));
    std::vector<bool> got;
    run([&] {
        for (const Case& c : cases) {
            // Set anew for each case before the block is created, so no case sees the argument of
            // the one before.
            boot_args_set(c.args, kBootArgsBytes);
            Stream s;
            FakeHost host;
            host.hostTables = c.hostTables;
            Main b;
            boot(b, host, s);
            got.push_back(b.boot_default());
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].enabled) << cases[i].args;
}

// Nothing is patched here, so the default stays on although the argument is present and not 0.
TEST_F(PCC2DMain, WithoutPermissionTheArgumentIsNotRead) {
    bool enabled = false;
    run([&] {
        boot_args_set("glb_pcc2d_disable=7", kBootArgsBytes);
        Stream s;
        FakeHost host;
        Main b;
        boot(b, host, s);
        enabled = b.boot_default();
    });
    EXPECT_TRUE(enabled);
}

TEST_F(PCC2DMain, AZoneTableShorterThan2800WordsIsRefused) {
    struct Case {
        uint32_t generation, bytes;
        uint32_t status;
        uint32_t stored;  // zone word 0 afterwards
        int led;
    };
    // 2800 words are 11200 bytes. One byte less, one word less and no table at all are refused.
    // Generation 2 stores an accepted table in the block, while generation 3 passes it to the
    // host's LED side and its own zone word stays 0xFFFF.
    const Case cases[] = {
        {2, 2800 * 4 - 1, 0x80000001, 0xFFFF, 0}, {2, 0, 0x80000001, 0xFFFF, 0},
        {3, 2800 * 4 - 4, 0x80000001, 0xFFFF, 0}, {2, 2800 * 4, 0, 0x1234, 0},
        {3, 2800 * 4 + 64, 0, 0xFFFF, 1},
    };
    // 2816 words are exactly the 2800 * 4 + 64 bytes of the longest case, so no case announces
    // more data than the vector holds.
    std::vector<uint32_t> table(2816, 0x1234);
    struct Got {
        uint32_t status, stored;
        int led;
        uint8_t dirty;
    };
    std::vector<Got> got;
    run([&] {
        for (const Case& c : cases) {
            Stream s;
            FakeHost host;
            host.gen = c.generation;
            Main b;
            boot(b, host, s);
            const uint32_t ready = 2;  // the hardware takes a table
            // Together with the swap and the static step below, this lets the block send its
            // initial table first. A level bit still pending from boot would hide the one that
            // data_set raises.
            s.stream.write(pcc2d::kTableStatus, &ready, 1);
            b.program_swap(&s.stream, nullptr, false);
            b.did_program_static(&s.stream, false);
            const uint8_t before = b.dirty();
            auto r = request(1, 1);
            const uint32_t status = b.data_set(r.data(), c.bytes ? table.data() : nullptr, c.bytes);
            // Masks out the bits that were set before the call, leaving those newly raised by
            // data_set.
            got.push_back({status, b.zone_table()[0], host.ledTables, uint8_t(b.dirty() & ~before)});
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(got[i].status, c.status) << c.bytes;
        EXPECT_EQ(got[i].stored, c.stored) << c.bytes;
        EXPECT_EQ(got[i].led, c.led) << c.bytes;
        // Only a table stored by the block itself, in generation 2, marks the level dirty. Refused
        // tables and those passed on to the LED side mark nothing.
        EXPECT_EQ(got[i].dirty, c.generation == 2 && !c.status ? Main::kDirtyLevel : 0) << c.bytes;
    }
    EXPECT_EQ(qumb_test::lines_with("zone table of").size(), 3u);
}

TEST_F(PCC2DMain, TheLeadingValueGoesToThePipesTunablesBank) {
    uint32_t refused = 0, stored = 0;
    uint16_t readBack = 0, untouched = 0;
    uint32_t firstWord = 0;
    run([&] {
        Stream s;
        FakeHost host;  // target 3, set 1
        Main b;
        boot(b, host, s);
        // A leading word of 2 is refused with 0x80000001, while the same kind of request with 1 is
        // accepted.
        auto bad = request(2, 0, 0x55);
        refused = b.data_set(bad.data(), nullptr, 0);
        auto good = request(1, 0, 0xABCD);
        EXPECT_EQ(b.data_set(good.data(), nullptr, 0), 0u);
        // Looks straight into the bank for target 3, set 1, which shows where the value went; the
        // data_get below then shows that it can be read back.
        stored = GLB::tunables::ltm_image(3, 1)[0];
        // The leading word goes in as 0 and comes back as 1, so data_get fills it in itself.
        auto get = request(0, 0);
        b.data_get(get.data());
        std::memcpy(&readBack, get.data() + 32, 2);
        std::memcpy(&firstWord, get.data(), 4);
        host.target = 8;  // no bank: the request keeps its value
        auto none = request(0, 0, 0x4242);
        b.data_get(none.data());
        std::memcpy(&untouched, none.data() + 32, 2);
        // The bank is not part of the block and outlives it, so the value is taken out again to
        // keep it from later tests.
        GLB::tunables::ltm_image(3, 1)[0] = 0;
    });
    EXPECT_EQ(refused, 0x80000001u);
    EXPECT_EQ(stored, 0xABCDu);
    EXPECT_EQ(readBack, 0xABCD);
    EXPECT_EQ(firstWord, 1u);
    EXPECT_EQ(untouched, 0x4242);
}

TEST_F(PCC2DMain, TheZoneGeometryFollowsTargetAndSet) {
    struct Case {
        uint32_t target, set, status;
        Main::Geometry g;
    };
    // Target 3 gives the same geometry for both sets. Targets 2 and 8 fail with 0x8000000A, yet
    // the last field is still filled with 2800.
    const Case cases[] = {
        {3, 1, 0, {44, 59, 27, 27, 2800}},      {5, 0, 0, {2, 4, 0, 0, 2800}},
        {3, 0, 0, {44, 59, 27, 27, 2800}},      {1, 1, 0, {2, 4, 27, 27, 2800}},
        {2, 1, 0x8000000A, {0, 0, 0, 0, 2800}}, {8, 0, 0x8000000A, {0, 0, 0, 0, 2800}},
    };
    std::vector<Main::Geometry> got(std::size(cases));
    std::vector<uint32_t> status(std::size(cases));
    uint32_t null = 0;
    run([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            Stream s;
            FakeHost host;
            host.target = cases[i].target, host.set = cases[i].set;
            Main b;
            boot(b, host, s);
            // Zeroed before the call, so the zeros expected from a failing target show that those
            // fields were not filled with anything else.
            got[i] = {};
            status[i] = b.zone_geometry(&got[i]);
            // A null destination is tried once, on the first case, whose target is valid, so the
            // error can only come from the pointer.
            if (!i) null = b.zone_geometry(nullptr);
        }
    });
    EXPECT_EQ(null, 0x80000001u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(status[i], c.status) << i;
        EXPECT_EQ(std::memcmp(&got[i], &c.g, sizeof c.g), 0) << i << ": " << got[i].rows << " " << got[i].cols;
    }
}

TEST_F(PCC2DMain, BrightnessRegistersAndTheGeneration2Upload) {
    Stream s;
    uint8_t dirtyWaiting = 0;
    run([&] {
        FakeHost host;
        Main b;
        boot(b, host, s);
        b.set_level(1600u << 16);  // the panel's maximum: ratio 1.0
        b.set_scale(1.0f);         // the value held: nothing marked
        EXPECT_EQ(b.dirty() & Main::kDirtyScale, 0);
        // The table status has not been set ready yet. This swap writes the brightness registers
        // but must hold the zone table back, with the level still marked dirty.
        b.program_swap(&s.stream, nullptr, false);
        dirtyWaiting = b.dirty();
        const uint32_t ready = 2;
        s.stream.write(pcc2d::kTableStatus, &ready, 1);
        // The second swap finds the ready bit and uploads the table that was waiting.
        b.program_swap(&s.stream, nullptr, false);
    });
    // A ratio of 1.0 would be 1 << 24, one more than 24 bits can hold, so the register gets the
    // largest value below it.
    EXPECT_EQ(s.recorder.last(pcc2d::kRatio), (1u << 24) - 1);
    EXPECT_EQ(s.recorder.last(pcc2d::kScale), 0x10000u);
    // 1600 / 600 is 2.667, which in 16.16 fixed point is 174762 after the fraction is dropped.
    EXPECT_EQ(s.recorder.last(pcc2d::kBrightness), uint32_t(1600.0 / 600.0 * 65536.0));
    EXPECT_EQ(s.recorder.last(pcc2d::kGainA), 0x1FFFFFu) << "gain_a is the panel value: clamped";
    EXPECT_EQ(s.recorder.last(pcc2d::kGainB), 0x100000u);
    EXPECT_TRUE(dirtyWaiting & Main::kDirtyLevel) << "the table waits for the hardware's bit";
    EXPECT_EQ(s.recorder.count(pcc2d::kZoneTable), 1u);
    // Word 2799 is the last of the 2800, so the upload ran to its end and carried the initial
    // 0xFFFF.
    EXPECT_EQ(s.recorder.last(pcc2d::kZoneTable + 4 * 2799), 0xFFFFu);
    // The ready bit that was read, 2, is written back with bit 0 added.
    EXPECT_EQ(s.recorder.last(pcc2d::kTableStatus), 3u);
    EXPECT_EQ(s.recorder.last(pcc2d::kGen2Ratio), (1u << 24) - 1);
    // The simulated bank saw the same words, and the read of the table status.
    const sim::GlazonCompBanks& banks = board_->display().comp_banks();
    EXPECT_EQ(banks.last_write(sim::GlazonCompBanks::kPCC2D, pcc2d::kRatio), (1u << 24) - 1);
    EXPECT_EQ(banks.last_write(sim::GlazonCompBanks::kPCC2D, pcc2d::kZoneTable + 4 * 2799), 0xFFFFu);
    size_t statusReads = 0;
    for (const auto& a : banks.log(sim::GlazonCompBanks::kPCC2D))
        statusReads += !a.write && a.offset == pcc2d::kTableStatus;
    // One read for each swap: the status is checked once and not polled until it is ready.
    EXPECT_EQ(statusReads, 2u);
    EXPECT_EQ(banks.writes(sim::GlazonCompBanks::kBRC), 0u);
}

TEST_F(PCC2DMain, AZeroPanelValueOrScaleWritesZeroInsteadOfDividing) {
    Stream s;
    run([&] {
        FakeHost host;
        // The panel value divides the level in the ratio, so 0 must be caught before the division;
        // the scale of 0 below is the second such case.
        host.panel = 0;
        host.gen = 3;
        Main b;
        boot(b, host, s);
        b.set_scale(0.0f);
        b.set_level(100u << 16);
        b.program_swap(&s.stream, nullptr, false);
    });
    EXPECT_EQ(s.recorder.last(pcc2d::kRatio), 0u);
    EXPECT_EQ(s.recorder.last(pcc2d::kScale), 0u);
    EXPECT_EQ(s.recorder.last(pcc2d::kGainA), 0u);
}

TEST_F(PCC2DMain, TheStaticStepLeavesARunningStageAlone) {
    Stream s;
    size_t writes = 0;
    run([&] {
        const uint32_t running = 1;
        s.stream.write(pcc2d::kEnable, &running, 1);
        // Drops the test's own write that marks the stage as running. The count that follows then
        // covers booting and the static step, and both must write nothing.
        s.recorder.writes.clear();
        FakeHost host;
        Main b;
        boot(b, host, s);
        EXPECT_TRUE(b.did_program_static(&s.stream, true));
        // The running state is taken over from the enable register, since this block never
        // switched the stage on itself.
        EXPECT_TRUE(b.last_enabled());
        writes = s.recorder.writes.size();
    });
    EXPECT_EQ(writes, 0u);
}

// A pipe handler counts as active with a matrix, with only a gain other
// than 1.0, or stashed; a handler of another kind, or one with neither,
// leaves the conversion off.
TEST_F(PCC2DMain, TheConversionIsOnForEveryActiveHandler) {
    struct Case {
        uint16_t flags;
        bool set;
        int32_t gain;
        bool stash;
        uint32_t on;
    };
    // Gains are 16.16, so 0x10000 is 1.0 and 0x8000 is 0.5. The last two cases are the negatives:
    // a pipe handler with nothing to apply, and a matrix in a handler that lacks the pipe kind.
    const Case cases[] = {
        {GLB::MatrixHandler::kPipeKind, true, 0x10000, false, 1},
        {GLB::MatrixHandler::kPipeKind, false, 0x8000, false, 1},
        {GLB::MatrixHandler::kPipeKind, false, 0x10000, true, 1},
        {GLB::MatrixHandler::kPipeKind, false, 0x10000, false, 0},
        {0, true, 0x10000, false, 0},
    };
    std::vector<uint32_t> got;
    run([&] {
        for (const Case& c : cases) {
            Stream s;
            FakeHost host;
            Main b;
            boot(b, host, s);
            GLB::MatrixHandler handler(0, &b, c.flags);
            b.register_matrix_handler(&handler, 0);
            int64_t v[15] = {};
            // Entries 3, 7 and 11 are the diagonal. With 32 fractional bits, 1 << 31 is 0.5.
            v[3] = v[7] = v[11] = int64_t(1) << 31;
            if (c.set) handler.set(v, 0);
            handler.setGain(c.gain);
            if (c.stash) handler.stash(true, 0);
            b.set_option_b(true);
            b.notify_changed();
            b.program_swap(&s.stream, nullptr, false);
            got.push_back(s.recorder.last(pcc2d::kMatrixOn));
        }
    });
    // Must hold before the loop, which uses the same index for both got and cases.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], cases[k].on) << "case " << k;
}

TEST_F(PCC2DMain, ThePanelMatrixIsConvertedWhenOptionBIsSet) {
    Stream s;
    run([&] {
        FakeHost host;
        Main b;
        boot(b, host, s);
        // The second handler has the unsupported kind 2. It is registered first, to show that its
        // refusal costs one log line and does not keep the valid handler from working.
        GLB::MatrixHandler handler(0, &b, GLB::MatrixHandler::kPipeKind), other(2, &b);
        b.register_matrix_handler(&other, 2);
        b.register_matrix_handler(&handler, 0);
        int64_t v[15] = {};
        // Unnormalised, 0.5 would be 0x800 with 12 fractional bits. The row sum of 0.5 is scaled
        // up to 1.0, so the first coefficient is expected as 0x1000.
        v[3] = v[7] = v[11] = int64_t(1) << 31;  // 0.5 on the diagonal
        handler.set(v, 0);
        b.set_option_b(true);
        b.program_swap(&s.stream, nullptr, false);
        // The swap has sent the matrix, so its dirty bit must be clear, or each later swap would
        // send it again.
        EXPECT_EQ(b.dirty() & Main::kDirtyMatrix, 0);
    });
    // applyGain normalises the largest row sum to 1.0.
    EXPECT_EQ(s.recorder.last(pcc2d::kCoefficients), 0x1000u);
    EXPECT_EQ(s.recorder.last(pcc2d::kCoefficients + 4), 0u);
    EXPECT_EQ(s.recorder.last(pcc2d::kMatrixOn), 1u);
    EXPECT_EQ(qumb_test::lines_with("unsupported mat ilk (2)").size(), 1u);
}

}  // namespace
