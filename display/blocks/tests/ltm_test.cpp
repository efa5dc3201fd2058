// The LTM block: the soft reset's bound, the host's configuration (block
// type 22), the per-swap switch with the microcontroller powered down only
// once the hardware is idle, and the scale's clamps.
#include <cstring>
#include <vector>

#include "display/blocks/ltm/ltm.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using LTM = GLB::UPBlock_PCC2DLTM_v1;
namespace ltm = GLB::ltm;

// Stands in for the block's host. The two switches can be flipped between swaps, and the calls
// that matter are counted or stored, so a test reads the block's decisions from the host's side.
struct FakeHost : LTM::Host {
    bool allowed() override { return true; }
    bool enabled() override { return on; }
    bool pcc_live() override { return live; }
    bool pcc_active() override { return true; }
    uint32_t tunables_target() override { return 5; }
    void schedule_refresh() override { ++refreshes; }
    void set_power_state(CorvaneRegisterStream*, uint32_t s) override { states.push_back(s); }
    // 0 means the microcontroller's memories loaded; the Failing host further down returns an
    // error here instead.
    uint32_t program_mems(CorvaneRegisterStream*) override { return 0; }
    // Counts the call and returns at once, so waits is the number of sleeps the block asked for
    // and a timeout case costs no real time.
    void sleep_ms(uint32_t) override { ++waits; }
    void mailbox_interrupt() override { ++mailboxInterrupts; }
    bool on = true, live = true;
    int refreshes = 0, waits = 0, mailboxInterrupts = 0;
    // Kept in call order, because the tests compare the whole sequence of power states and not
    // just the last one.
    std::vector<uint32_t> states;
};

class LocalToneMapping : public qumb_test::QumbTest {
protected:
    // The base fixture goes first, since the simulated display is built on the board that h
    // supplies.
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // The host is handed over before init and did_boot, so either of them can already call it. The
    // stream must outlive the block's use of it, which is why the tests declare both in the same
    // or an outer scope.
    static void boot(LTM& b, FakeHost& host, Stream& s) {
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(LocalToneMapping, TheSoftResetWaitsAtMost17Milliseconds) {
    struct Case {
        uint32_t busyReads;  // reads of the simulated reset bit that still see it set
        bool ok;
        int waits;
        size_t reads;
    };
    // With 16 busy reads the loop reads and sleeps 16 times and the 17th read sees the bit clear:
    // 17 reads, 16 waits. With 1000 it gives up after 17 reads, each followed by a wait. With 0
    // the first read succeeds and nothing sleeps.
    const Case cases[] = {{16, true, 16, 17}, {1000, false, 17, 17}, {0, true, 0, 1}};
    std::vector<bool> ok;
    std::vector<int> waits;
    std::vector<size_t> reads;
    run([&] {
        for (const Case& c : cases) {
            Stream s;
            FakeHost host;
            board_->display().comp_banks().set_ltm_reset_reads(c.busyReads);
            LTM b;
            boot(b, host, s);
            // Empties the access log after booting, so the count below holds just the accesses of
            // did_program_static. The busy count set earlier has to survive this, as the expected
            // reads depend on it.
            board_->display().comp_banks().clear();
            ok.push_back(b.did_program_static(&s.stream, false));
            waits.push_back(host.waits);
            size_t n = 0;
            // Writes to the same register are left out, so n is the number of polls.
            for (const auto& a : board_->display().comp_banks().log(sim::GlazonCompBanks::kLTM))
                n += !a.write && a.offset == ltm::kSoftReset;
            reads.push_back(n);
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ok[i], cases[i].ok) << i;
        EXPECT_EQ(waits[i], cases[i].waits) << i;
        EXPECT_EQ(reads[i], cases[i].reads) << i;
    }
    // Of the three cases just the one with 1000 busy reads may log, so a second line would mean a
    // successful reset also reported a timeout.
    EXPECT_EQ(qumb_test::lines_with("SoftReset timed out").size(), 1u);
}

TEST_F(LocalToneMapping, TheHostsConfigurationKeepsWhatItDoesNotCarry) {
    std::vector<uint8_t> r(ltm::kConfigBytes, 0);
    uint32_t refused = 0;
    std::vector<uint32_t> before, after;
    std::vector<uint8_t> back(ltm::kConfigBytes, 0);
    run([&] {
        Stream s;
        FakeHost host;
        LTM b;
        boot(b, host, s);
        // The leading word is the configuration's version: 0 is refused with 0x80000001, and the
        // same buffer is accepted once it holds 1.
        const uint32_t v0 = 0;
        std::memcpy(r.data(), &v0, 4);
        refused = b.config_set(r.data());
        // Taken after the refused call and before the accepted one, so a later difference in the
        // image comes from the accepted configuration.
        before.assign(b.image(), b.image() + ltm::kImageWords);
        const uint32_t v1 = 1, word = 0xFFFFFFFF;
        std::memcpy(r.data(), &v1, 4);
        std::memcpy(r.data() + 284, &word, 4);  // part A's first word, but part A is absent
        // partB has all 16 bits set to show the cut to 10 bits: 0xFFFF ends up as 0x3FF in image
        // word 373. The gain of 100 is replaced by 4096, while the scale of 2048 is kept as given.
        const uint16_t partB = 0xFFFF, gain = 100, scale = 2048;
        std::memcpy(r.data() + 1188, &partB, 2);
        r[1446] = 1;
        std::memcpy(r.data() + 1448, &gain, 2);
        std::memcpy(r.data() + 1450, &scale, 2);
        // The two bytes share image word 236, the mode in the low three bits and the value above
        // it: 0x1F << 3 is 0xF8, and with mode 3 that makes 0xFB.
        r[8] = 0x1F, r[9] = 3;
        EXPECT_EQ(b.config_set(r.data()), 0u);
        after.assign(b.image(), b.image() + ltm::kImageWords);
        // Reading back goes through a separate zeroed buffer, so the values checked at the end
        // come from the block and not from what the test put into r.
        b.config_get(back.data());
    });
    EXPECT_EQ(refused, 0x80000001u);
    EXPECT_EQ(after[11], before[11]) << "part A absent: its words stay";
    EXPECT_EQ(after[373], 0x3FFu) << "part B's 10-bit value";
    EXPECT_EQ(after[236], 0xFBu) << "mode 3, value 0x1F";
    EXPECT_EQ(after[1] & 0x4, 0x4u);
    uint16_t gain = 0, scale = 0;
    std::memcpy(&gain, back.data() + 1448, 2);
    std::memcpy(&scale, back.data() + 1450, 2);
    EXPECT_EQ(gain, 4096) << "a gain of 100 is 4096";
    EXPECT_EQ(scale, 2048);
    EXPECT_EQ(back[1446], 1);
}

TEST_F(LocalToneMapping, TheMicrocontrollerIsPoweredDownOnlyOnceTheHardwareIsIdle) {
    Stream s;
    FakeHost host;
    // Holds answers of two kinds in swap order: mcpu_on after the first swap, ltm_on after the
    // second and third, then mcpu_on after each of the last three.
    std::vector<bool> mcpu;
    run([&] {
        LTM b;
        boot(b, host, s);
        // Powering up and switching on take two swaps. The first only starts the microcontroller
        // and asks for a refresh, which brings the second swap that turns the stage on.
        b.program_swap(&s.stream, nullptr, 0, 0, false);  // on, not running: powered up
        mcpu.push_back(b.mcpu_on());
        b.program_swap(&s.stream, nullptr, 0, 0, false);  // switched on
        mcpu.push_back(b.ltm_on());
        host.on = false;
        const uint32_t busy = 1;
        // The status must read busy before the swap that switches off, so that the following swap
        // finds the hardware still working and has to put off the power-down.
        s.stream.write(ltm::kStatus, &busy, 1);
        b.program_swap(&s.stream, nullptr, 0, 0, false);  // switched off
        mcpu.push_back(b.ltm_on());
        // A busy swap asks for another refresh; without it no later swap would be certain to come
        // and retry the power-down.
        b.program_swap(&s.stream, nullptr, 0, 0, false);  // busy: stays powered
        mcpu.push_back(b.mcpu_on());
        const uint32_t idle = 0;
        s.stream.write(ltm::kStatus, &idle, 1);
        b.program_swap(&s.stream, nullptr, 0, 0, false);
        mcpu.push_back(b.mcpu_on());
        // The host is enabled again but PCC is not live, and that alone keeps the microcontroller
        // off, so no further power state is recorded.
        host.on = true, host.live = false;  // PCC switched off and on: no power-up
        b.program_swap(&s.stream, nullptr, 0, 0, false);
        mcpu.push_back(b.mcpu_on());
    });
    EXPECT_EQ(mcpu, (std::vector<bool>{true, true, false, true, false, false}));
    // States 1 and 2 belong to the power-up and 0 to the power-down. The busy swap and the last
    // one add none.
    EXPECT_EQ(host.states, (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(host.refreshes, 3) << "after powering up, switching off and the busy power-down";
    EXPECT_EQ(s.recorder.last(ltm::kControl) & 1, 0u);
}

TEST_F(LocalToneMapping, TheScaleIsClampedTo4096And65535) {
    std::vector<uint32_t> got;
    run([&] {
        // The register counts in steps of 1/4096. 0.5 gives 2048 and is raised to 4096, 1.5 gives
        // 6144 and passes, and 20.0 gives 81920 and is cut to 65535.
        for (float scale : {0.5f, 1.5f, 20.0f}) {
            Stream s;
            FakeHost host;
            LTM b;
            boot(b, host, s);
            b.set_scale(scale);
            b.program_scale(&s.stream);
            got.push_back(s.recorder.last(ltm::kScale));
        }
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{4096, 6144, 65535}));
}

TEST_F(LocalToneMapping, Version4ReplaysItsTunablesAndStartsTheMicrocontrollerStatically) {
    Stream s;
    FakeHost host;
    bool ok = false, mcpu = false;
    run([&] {
        GLB::UPBlock_PCC2DLTM_v4 b;
        boot(b, host, s);
        EXPECT_EQ(b.irq_mask(), 0x200u);
        // No swap runs in this test, so the power-up seen in mcpu and in the host's states comes
        // from the static step alone.
        ok = b.did_program_static(&s.stream, false);
        mcpu = b.mcpu_on();
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(mcpu);
    EXPECT_EQ(host.states, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s.recorder.count(0x180204), 1u) << "target 5's generated LTM sequence";
    EXPECT_EQ(s.recorder.last(0x180204), 0x1900200u);
    EXPECT_EQ(s.recorder.count(0x1BD9AC), 0u) << "target 5 carries no parameter block";
    EXPECT_EQ(s.recorder.count(ltm::kModulation), 1u) << "only the sequence's word: no modulation step";
}

TEST_F(LocalToneMapping, Version4WritesTheParameterBlockForTarget3) {
    Stream s;
    run([&] {
        FakeHost host;
        // Differs from the plain host in the target alone, since the target selects whether a
        // parameter block is written.
        struct Target3 : FakeHost {
            uint32_t tunables_target() override { return 3; }
        } t3;
        GLB::UPBlock_PCC2DLTM_v4 b;
        boot(b, t3, s);
        // Called directly, without a swap or the static step, because powering up is what writes
        // the parameter block.
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
    });
    // Samples words 0, 1, 63 and 134 counted from 0x1BD9AC (0x1BDBC4 is 0x218 bytes further),
    // which catches a block written at a shifted address or ended before these words.
    EXPECT_EQ(s.recorder.last(0x1BD9AC), 4194304u);
    EXPECT_EQ(s.recorder.last(0x1BD9AC + 4), 5037452u);
    EXPECT_EQ(s.recorder.last(0x1BD9AC + 4 * 63), 7116478u);
    EXPECT_EQ(s.recorder.last(0x1BDBC4), 62259u);
}

// Version 4 names itself in its lines, and a microcontroller that does not
// load ends the swap with 0x8000000A before its refresh is asked for;
// version 1 logs, asks for the retry and answers 0.
TEST_F(LocalToneMapping, Version4NamesItselfAndEndsTheSwapAFailedStartStops) {
    struct Failing : FakeHost {
        uint32_t program_mems(CorvaneRegisterStream*) override { return 0x8000000Au; }
    };
    uint32_t status[2] = {};
    int refreshes[2] = {};
    bool timedOut = true;
    run([&] {
        // Index 0 is version 1 and index 1 is version 4, in status and refreshes alike.
        for (int v = 0; v < 2; ++v) {
            Stream s;
            Failing host;
            std::unique_ptr<LTM> b(v ? new GLB::UPBlock_PCC2DLTM_v4 : new LTM);
            boot(*b, host, s);
            status[v] = b->program_swap(&s.stream, nullptr, 0, 0, false);
            refreshes[v] = host.refreshes;
        }
        Stream s;
        FakeHost host;
        // 1000 busy reads are far beyond the 17 polls the reset allows, so the static step must
        // report failure.
        board_->display().comp_banks().set_ltm_reset_reads(1000);
        GLB::UPBlock_PCC2DLTM_v4 b;
        boot(b, host, s);
        timedOut = !b.did_program_static(&s.stream, false);
    });
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(refreshes[0], 1);
    EXPECT_EQ(status[1], 0x8000000Au);
    EXPECT_EQ(refreshes[1], 0) << "the rest of the switching is skipped";
    EXPECT_EQ(qumb_test::lines_with("UPBlock_PCC2DLTM_v1::program_swap: set_mcpu_power failed with 0x8000000a").size(),
              1u);
    EXPECT_EQ(qumb_test::lines_with("UPBlock_PCC2DLTM_v4::program_swap: set_mcpu_power failed with 0x8000000a").size(),
              1u);
    EXPECT_EQ(qumb_test::lines_with("GLB::UPBlock_PCC2DLTM_v4::set_mcpu_power(GLB::CorvaneRegisterStream *, bool): "
                                    "program_mems failed")
                  .size(),
              1u);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(qumb_test::lines_with("bool GLB::UPBlock_PCC2DLTM_v4::soft_reset(GLB::CorvaneRegisterStream *): "
                                    "SoftReset timed out")
                  .size(),
              1u);
}

// The core's interrupt is bit 9 of the block's status; the block's line
// is status and enable. The filter hands bit 9 to the core's handler and
// keeps the others pending.
TEST_F(LocalToneMapping, TheCoresInterruptGoesToItsHandlerThroughTheBlock) {
    constexpr uint64_t kCore = 0x1D0000;
    // Each flag starts at the opposite of its expected value. The ASSERT_TRUE below leaves the
    // lambda early when it fails, and the untouched flags then fail their checks too.
    bool idle = true, masked = true, raised = false, pending = true, lowered = true;
    int calls = 0;
    run([&] {
        Stream s;
        FakeHost host;
        LTM b;
        boot(b, host, s);
        sim::GlazonDisplayRegisters& display = board_->display();
        const uint32_t run = 1, outboxIrq = 0x08;
        // The core is set running and its outbox interrupt enabled before anything is posted, so
        // the print can reach the block's status.
        s.stream.write(uint32_t(kCore + 0x08), &run, 1);
        s.stream.write(uint32_t(kCore + 0x48), &outboxIrq, 1);
        idle = display.block_line_level(0);
        ASSERT_TRUE(display.comp_mcu(sim::GlazonCompBanks::kLtmMcu).post_print("ltm up"));
        masked = display.block_line_level(0);  // the block's enable still 0
        b.enable_interrupts(&s.stream, true);
        // 0x200 is bit 9. The line level and the status bit are both needed, as the line alone
        // would not tell which source raised it.
        raised = display.block_line_level(0) && (s.stream.read(ltm::kIrqStatus) & 0x200);
        pending = b.handle_interrupt(&s.stream);
        calls = host.mailboxInterrupts;
        // The line is status and enable, so with the enable at 0 it is low whatever the status
        // still holds.
        b.enable_interrupts(&s.stream, false);
        lowered = display.block_line_level(0);
    });
    EXPECT_FALSE(idle);
    EXPECT_FALSE(masked);
    EXPECT_TRUE(raised);
    EXPECT_FALSE(pending) << "the mailbox bit is the handler's, not the block's";
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(lowered);
}

}  // namespace
