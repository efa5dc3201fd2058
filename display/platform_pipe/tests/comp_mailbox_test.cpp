// The compensation cores' mailbox handlers against the board's BLM and LED
// cores: loaded and started through their HALs, the cores post prints,
// events and malformed descriptors, and answer diagnostics commands; the
// tests check what reaches the log and the listener and what comes back.
#include <string>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/m3_diags.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/m3/tests/gated.h"
#include "display/pipeline/workloop/testing/gated_loop.h"
#include "display/platform_pipe/comp_mailbox.h"
#include "display/platform_pipe/tests/comp_cores.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "sim/devices/glazon_tcon.h"
#include "ziv/device.h"

namespace {

using block_test::Stream;
using m3_test::gated;
using qumb_test::lines_with;
using Mcu = sim::GlazonCompMcu;

using comp_test::kBlm;
using comp_test::kBlmIrq;
using comp_test::kLed;
// Tests that sleep longer than the usual few milliseconds pass a larger budget of their own.
constexpr uint64_t kBudget = 100000;  // us of virtual time: the bodies sleep

struct Listener : GLB::CompEventListener {
    void event(const GLB::CompEventRecord& r) override {
        seen.push_back(r);
        // The record is stored before the sleep, so the size is 1 for the first event alone and
        // later ones are not held.
        if (seen.size() == 1 && holdMs) QumbSleepMilliseconds(holdMs);
    }
    void release() override { released = true; }
    std::vector<GLB::CompEventRecord> seen;
    uint32_t holdMs = 0;  // the first event's
    bool released = false;
};

// Collects the diagnostics channel's completions. The callback receives a record it has to free,
// so it copies the contents first and frees it afterwards.
struct Completions {
    std::vector<GLB::BLMDiagsMailboxChannel::Completion> seen;
    static void on(void* self, GLB::BLMDiagsMailboxChannel::Completion* r) {
        static_cast<Completions*>(self)->seen.push_back(*r);
        GLB::BLMDiagsMailboxChannel::free_completion(r);
    }
};

template <class Hal>
Hal* start_core(Stream& s, const GLB::M3Hal::descriptor& d) {
    auto* hal = new Hal();
    // Qualified because the HAL's own init, which takes the descriptor, hides the base class's.
    hal->GLB::RefCounted::init();
    EXPECT_TRUE(hal->init(d));
    // The core goes to run state 1 before its memories are programmed and to 2 afterwards. The
    // caller releases the returned HAL.
    hal->setRunState(&s.stream, 1, true);
    EXPECT_EQ(hal->program_mems(&s.stream, false), 0u);
    hal->setRunState(&s.stream, 2, true);
    return hal;
}

class CompMailboxes : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // The base SetUp has to run first, as the board is built on the harness's own.
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    Mcu& blm() { return board_->display().comp_mcu(sim::GlazonCompBanks::kBlmMcu); }
    Mcu& led() { return board_->display().comp_mcu(sim::GlazonCompBanks::kLedMcu); }

    // A started BLM core with its handler and diagnostics channel. done() gives back the three
    // references, and a test calls it inside the run body, once it has finished with them.
    struct Blm {
        GLB::BLMM3Hal* hal;
        GLB::PCC2DBLMMailboxHandler* h;
        GLB::BLMDiagsMailboxChannel* diags;
        void done() {
            h->release();
            diags->release();
            hal->release();
        }
    };
    // The BLM core running, its handler (mask all ones) and the channel
    // attached, the mailbox on unless `active` is false.
    static Blm start_blm(Stream& s, Listener* listener, Completions* completions, bool active = true) {
        Blm b{start_core<GLB::BLMM3Hal>(s, kBlm), new GLB::PCC2DBLMMailboxHandler(), new GLB::BLMDiagsMailboxChannel()};
        EXPECT_TRUE(b.h->init(b.hal, ZIV_dev_wrapper_icu, kBlmIrq, &s.stream));
        // The channel is built on the handler's interrupt callback and scheduler, so the handler
        // is initialised before it.
        EXPECT_TRUE(b.diags->init(b.hal, &s.stream, 1, b.h->ints_callback(), b.h->async_scheduler()));
        if (completions) b.diags->set_callback({Completions::on, completions});
        b.h->attach_channel(b.diags);
        if (listener) b.h->set_event_listener(listener);
        // The mask and the active state are changed inside the handler's gate, as the names of the
        // setters ask. The mailbox goes on last, when channel, callback and listener are in place.
        gated(b.h, [active](GLB::PCC2DBLMMailboxHandler* x) {
            x->set_event_mask_gated(0xFFFFFFFF);
            if (active) x->set_active_gated(true);
        });
        return b;
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// Type in bits 0-7, first word in bits 8-14, word count from bit 15: (3, 120, 8) is 0x47803.
uint32_t print_descriptor(uint32_t type, uint32_t first, uint32_t count) { return type | first << 8 | count << 15; }

TEST_F(CompMailboxes, PrintsAreLoggedWithinTheBufferAndEverySlotComesBack) {
    struct Case {
        uint32_t descriptor;
        std::vector<uint32_t> words;  // at the case's first word
        const char* line;
    };
    // Words 120 to 127 just fit the buffer of 128, while 121 plus 8 runs one past it. The third
    // case has a count of 0, so its word must not be printed. Text is packed low byte first:
    // 0x64726f77 is "word". The last case has a type the handler does not know.
    const Case cases[] = {
        {print_descriptor(3, 120, 8), {0x64726f77, 0x6e652073, 0x00000064}, "pcc firmware: words end\n"},
        {print_descriptor(3, 121, 8), {}, "outbox_read_callback: message out of bounds"},
        {print_descriptor(3, 2, 0), {0x41414141}, "pcc firmware: \n"},
        {print_descriptor(3, 0, 2), {0x0a6e6f20, 0}, "pcc firmware:  on\n"},
        {print_descriptor(5, 0, 0), {}, "unexpected command: 5"},
    };
    Stream s;
    run(
        [&] {
            Blm b = start_blm(s, nullptr, nullptr);
            for (const Case& c : cases) {
                blm().write_print_words((c.descriptor >> 8) & 0x7F, c.words);
                // Slot 7 is used every time, which works only if the handler gave it back after
                // the previous case.
                EXPECT_TRUE(blm().post_descriptor(7, c.descriptor));
                QumbSleepMilliseconds(1);
            }
            b.done();
        },
        kBudget);
    for (const Case& c : cases) EXPECT_EQ(lines_with(c.line).size(), 1u) << c.line;
    EXPECT_EQ(lines_with("offset (0x79) or length (0x8) out of bounds").size(), 1u);
    // The same refusal in bytes: word 121 is offset 0x1e4, and 8 words are 32 bytes.
    EXPECT_EQ(lines_with("message out of bounds (offset:0x1e4 length:32)").size(), 1u);
    ASSERT_EQ(blm().given_back().size(), std::size(cases));
    // Refused descriptors are given back like good ones; a slot kept for each malformed one would
    // be lost to the core.
    for (const auto& g : blm().given_back()) EXPECT_TRUE(g.word == 7 && g.consumed);
    EXPECT_EQ(blm().in_use(), 0u);
}

TEST_F(CompMailboxes, TheDropCountersAreReportedOnceAndCleared) {
    Stream s;
    run(
        [&] {
            Blm b = start_blm(s, nullptr, nullptr);
            // The first counter holds two numbers: 3 in the low half for a full queue, 2 in the
            // high half for a full print buffer. The second counter is the event queue's.
            blm().set_drops(0x00020003, 5);
            EXPECT_TRUE(blm().post_print("one"));
            QumbSleepMilliseconds(1);
            EXPECT_TRUE(blm().post_event(1, 0, 0, 0, 0));
            QumbSleepMilliseconds(1);
            // A third message after the counts were reported; with the counters cleared it must
            // not log them again.
            EXPECT_TRUE(blm().post_print("two"));
            QumbSleepMilliseconds(1);
            b.done();
        },
        kBudget);
    EXPECT_EQ(lines_with("3 OutCmdQ items dropped because queue was full").size(), 1u);
    EXPECT_EQ(lines_with("2 OutCmdQ items dropped because print buffer was full").size(), 1u);
    EXPECT_EQ(lines_with("5 EventQ items dropped because queue was full").size(), 1u);
    EXPECT_EQ(blm().outcmdq_drops(), 0u);
    EXPECT_EQ(blm().eventq_drops(), 0u);
}

// A slot named again after it was given back is not handled twice.
TEST_F(CompMailboxes, ARepeatedSlotIsDroppedNotDeliveredTwice) {
    Stream s;
    Listener listener;
    run(
        [&] {
            Blm b = start_blm(s, &listener, nullptr);
            EXPECT_TRUE(blm().post_event(4, 3, 0xA, 0xB, 0xD));
            QumbSleepMilliseconds(1);
            // Names slot 0 without posting anything new in it, as if the core had sent the same
            // slot twice.
            EXPECT_TRUE(blm().post_slot_only(0));
            QumbSleepMilliseconds(1);
            b.done();
        },
        kBudget);
    EXPECT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(lines_with("slot 0 was already consumed, dropping").size(), 1u);
    // The repeat is not given back a second time either.
    EXPECT_EQ(blm().given_back().size(), 1u);
}

TEST_F(CompMailboxes, BlmEventsReachTheListenerByMaskAndEverySlotIsGivenBack) {
    Stream s;
    Listener listener;
    run(
        [&] {
            Blm b = start_blm(s, &listener, nullptr);
            EXPECT_TRUE(blm().post_event(26, 0x1F, 0x11, 0x22, 0x44));
            QumbSleepMilliseconds(1);
            // Clears bit 9 alone, so the next event, number 9, is masked out.
            gated(b.h, [](GLB::PCC2DBLMMailboxHandler* x) { x->set_event_mask_gated(~(1u << 9)); });
            EXPECT_TRUE(blm().post_event(9, 1, 0, 0, 0));
            QumbSleepMilliseconds(1);
            b.done();
        },
        kBudget);
    ASSERT_EQ(listener.seen.size(), 1u);
    const GLB::CompEventRecord& r = listener.seen[0];
    EXPECT_EQ(r.id, 26u);
    EXPECT_EQ(r.argument, 0x1Fu);
    EXPECT_EQ(r.a, 0x11u);
    EXPECT_EQ(r.b, 0x22u);
    EXPECT_EQ(r.d, 0x44u);
    // Set when the handler is released in done(), so the handler lets go of its listener then.
    EXPECT_TRUE(listener.released);
    // The masked event never reaches the listener, yet its slot comes back too.
    ASSERT_EQ(blm().given_back().size(), 2u);
    EXPECT_EQ(blm().in_use(), 0u);
}

// The listener holds the first record while 32 more events come: the
// 33rd capture finds that record busy.
TEST_F(CompMailboxes, TheThirtyThirdEventWhileTheFirstIsBusyIsDropped) {
    Stream s;
    Listener listener;
    // Far longer than the 33 or so milliseconds the events take to post, so the listener is still
    // inside the first event when the last one arrives.
    listener.holdMs = 200;
    run(
        [&] {
            Blm b = start_blm(s, &listener, nullptr);
            for (uint32_t i = 0; i < 33; ++i) {
                while (!blm().post_event(2, i, i, 0, 0)) QumbSleepMilliseconds(1);
                QumbSleepMilliseconds(1);
            }
            // Outlasts the 200 ms hold, so the events queued behind the first are delivered before
            // the handler goes away.
            QumbSleepMilliseconds(400);
            b.done();
        },
        2000000);
    EXPECT_EQ(lines_with("PCC2DBLMMailboxHandler::outbox_read_callback: busy descriptor, dropping").size(), 1u);
    EXPECT_EQ(listener.seen.size(), 32u);
    // The dropped event's slot is given back as well: 32 delivered, 33 returned.
    EXPECT_EQ(blm().given_back().size(), 33u);
}

TEST_F(CompMailboxes, DiagnosticsCommandsWriteTheirWordsAndComplete) {
    struct Case {
        uint32_t type, arg0, arg1;
        uint32_t code, word0, word1;  // what the core finds
    };
    // The code is the type plus 3. The rows depend on their order, because a type that does not
    // write a word leaves the old one: type 2 finds the 8 from the row before, and type 6 finds
    // the 0x10000 of type 5 and the 0x99 the core answered with. Types 4 and 5 put the low 16 bits
    // of their first argument in the top half, so 0x12345 becomes 0x23450000.
    const Case cases[] = {
        {0, 5, 6, 3, 5, 0},
        {1, 7, 8, 4, 7, 8},
        {2, 9, 1, 5, 9, 8},
        {3, 2, 3, 6, 2, 3},
        {4, 0x12345, 4, 7, 0x23450000, 4},
        {5, 1, 2, 8, 0x10000, 2},
        {6, 0xEE, 0xFF, 9, 0x10000, 0x99},
    };
    Stream s;
    Completions done;
    std::vector<bool> sent;
    run(
        [&] {
            Blm b = start_blm(s, nullptr, &done);
            for (const Case& c : cases) {
                // The answer's value comes back in the second command word. Repeating word1 leaves
                // that word unchanged for the next row, except after type 5, where 0x99 makes the
                // overwrite visible.
                blm().set_diag_answer(0, c.type == 5 ? 0x99 : c.word1);
                gated(b.h, [&](GLB::PCC2DBLMMailboxHandler*) {
                    sent.push_back(b.diags->send_cmd_gated({c.type, c.arg0, c.arg1}));
                });
                QumbSleepMilliseconds(1);
            }
            b.done();
        },
        kBudget);
    ASSERT_EQ(blm().commands().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto& got = blm().commands()[i];
        EXPECT_TRUE(sent[i]);
        // Only the low half of the code word is compared.
        EXPECT_EQ(got.code & 0xFFFF, c.code) << i;
        EXPECT_EQ(got.arg0, c.word0) << i;
        EXPECT_EQ(got.arg1, c.word1) << i;
    }
    ASSERT_EQ(done.seen.size(), std::size(cases));
    EXPECT_EQ(done.seen[1].status, 0u);
    EXPECT_EQ(done.seen[1].value, 8u);
}

TEST_F(CompMailboxes, DiagnosticsRefusalsSendNothing) {
    Stream s;
    Completions done;
    bool results[5] = {true, true, true, true, true};
    run(
        [&] {
            // Three cores in turn, each released before the next starts: one without a completion
            // callback, one whose mailbox was never switched on, and one complete.
            Blm quiet = start_blm(s, nullptr, nullptr);
            gated(quiet.h, [&](GLB::PCC2DBLMMailboxHandler*) { results[0] = quiet.diags->send_cmd_gated({0, 1, 2}); });
            quiet.done();
            Blm off = start_blm(s, nullptr, &done, false);
            gated(off.h, [&](GLB::PCC2DBLMMailboxHandler*) { results[1] = off.diags->send_cmd_gated({0, 1, 2}); });
            off.done();
            Blm b = start_blm(s, nullptr, &done);
            gated(b.h, [&](GLB::PCC2DBLMMailboxHandler*) {
                results[2] = b.diags->send_cmd_gated({7, 0, 0});
                results[3] = b.diags->send_cmd_gated({6, 0, 0});
                // Sent in the same gated call as the command before it, which is still in the
                // mailbox.
                results[4] = b.diags->send_cmd_gated({6, 0, 0});
            });
            QumbSleepMilliseconds(1);
            b.done();
        },
        kBudget);
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(results[2]);
    EXPECT_TRUE(results[3]);
    EXPECT_FALSE(results[4]);
    EXPECT_EQ(lines_with("send_cmd_gated: no callback set").size(), 1u);
    EXPECT_EQ(lines_with("send_cmd_gated: mailbox interrupt not enabled").size(), 1u);
    EXPECT_EQ(lines_with("send_cmd_gated: unknown command type 7").size(), 1u);
    EXPECT_EQ(lines_with("send_cmd_gated: mailbox full").size(), 1u);
    // Only the accepted command reached the core, and only it completed.
    EXPECT_EQ(blm().commands().size(), 1u);
    EXPECT_EQ(done.seen.size(), 1u);
}

TEST_F(CompMailboxes, AFailedOrUnaskedDiagnosticsAnswerIsReportedSo) {
    Stream s;
    Completions done;
    run(
        [&] {
            Blm b = start_blm(s, nullptr, &done);
            // No command is outstanding, so this answer is logged and dropped without a
            // completion.
            EXPECT_TRUE(blm().post_diag_answer(3));
            QumbSleepMilliseconds(1);
            blm().set_diag_answer(5, 77);
            gated(b.h, [&](GLB::PCC2DBLMMailboxHandler*) { b.diags->send_cmd_gated({1, 1, 1}); });
            QumbSleepMilliseconds(1);
            b.done();
        },
        kBudget);
    EXPECT_EQ(lines_with("answer without a command, dropping").size(), 1u);
    EXPECT_EQ(lines_with("cmd send failed - got back 5").size(), 1u);
    ASSERT_EQ(done.seen.size(), 1u);
    // The core's status 5 is reported as 2, and its value 77 is withheld.
    EXPECT_EQ(done.seen[0].status, 2u);
    EXPECT_EQ(done.seen[0].value, 0u);
}

// The core's program as the panel sees it: codes 3-8 are the panel
// operations 0-5; lume commands carry their address in the top half.
sim::GlazonCompMcu::DiagResponder panel_program(sim::GlazonTcon& tcon) {
    // The panel is captured by reference and must outlive the responder.
    return [&tcon](const Mcu::Command& c) -> Mcu::DiagAnswer {
        const uint32_t code = c.code & 0xFFFF;
        if (code < 3 || code > 8) return {sim::GlazonTcon::kBadCommand, 0};
        const uint32_t operation = code - 3;
        const uint32_t address = operation >= 4 ? c.arg0 >> 16 : c.arg0;
        const sim::GlazonTcon::Answer a = tcon.execute({operation, address, c.arg1});
        return {a.status, a.value};
    };
}

// The diagnostics handler on the BLM handler, completed by the channel as
// the pipe wires them.
struct DiagsPath {
    // Declared before the handler, whose constructor takes the gate.
    glb_test::GatedLoop g = glb_test::make_gated_loop("glb_diags", 20);
    GLB::M3DiagsHandler handler;
    explicit DiagsPath(GLB::PCC2DBLMMailboxHandler* blm) : handler(blm, g.gate, 2, 50) {}
    static void done(void* h, GLB::BLMDiagsMailboxChannel::Completion* r) {
        // The status goes in the low 32 bits and the value in the high 32: status 0 with value
        // 0x5A is 0x5A00000000.
        static_cast<GLB::M3DiagsHandler*>(h)->answer(uint64_t(r->status) | uint64_t(r->value) << 32);
        GLB::BLMDiagsMailboxChannel::free_completion(r);
    }
    // {handler status, answer}
    std::pair<uint32_t, GLB::diags_rsp_t> send(GLB::diags_cmd_t c) {
        GLB::diags_rsp_t r = GLB::M3DiagsHandler::kNoAnswer;
        // The action is a lambda without captures, so the handler, command and answer travel
        // through one pointer. They live on this stack frame, which is still there because the
        // call returns the action's own status.
        struct Ctx {
            GLB::M3DiagsHandler* h;
            GLB::diags_cmd_t* c;
            GLB::diags_rsp_t* r;
        } ctx = {&handler, &c, &r};
        const uint32_t status = g.gate->runAction(
            [](void*, void* a, void*, void*, void*) -> uint64_t {
                auto* x = static_cast<Ctx*>(a);
                return x->h->process_cmd_gated(x->c, x->r);
            },
            &ctx);
        return {status, r};
    }
};

TEST_F(CompMailboxes, PanelRegistersAreReadThroughTheCoreOneCommandAtATime) {
    Stream s;
    sim::GlazonTcon tcon;
    const uint8_t values[] = {0x5A, 0xC3, 0x01};
    for (uint32_t i = 0; i < 3; ++i) tcon.set_bcon(0x20 + i, 0, values[i]);
    // Two neighbouring bytes, read below as one two-byte value with the lower address in the low
    // byte: 0x2211.
    tcon.set_lume(0x1234, 0x11), tcon.set_lume(0x1235, 0x22);
    std::vector<std::pair<uint32_t, GLB::diags_rsp_t>> got;
    bool nullRefused = false, stillOutstanding = false, givenUp = false;
    run(
        [&] {
            Blm b = start_blm(s, nullptr, nullptr);
            DiagsPath path(b.h);
            b.diags->set_callback({DiagsPath::done, &path.handler});
            blm().set_diag_responder(panel_program(tcon));
            // Type 0 takes the register in the top half of its second field, while type 4 below
            // takes its address as it is.
            for (uint32_t i = 0; i < 3; ++i) got.push_back(path.send({0, (0x20 + i) << 16, 0}));
            got.push_back(path.send({4, 0x1234, 2}));
            // Outside the panel's register space: answered, with the core's failure.
            got.push_back(path.send({0, 0x300u << 16, 0}));
            // A silent core: the first command times out and stays outstanding;
            // the next one is refused before it touches the command words.
            blm().set_diag_answer(0, 0, true);
            // Without the responder the core falls back to the fixed answer set above, which is
            // silence.
            blm().set_diag_responder(nullptr);
            got.push_back(path.send({1, 0x21u << 16, 0xEE}));
            got.push_back(path.send({0, 0x22u << 16, 0}));
            gated(b.h, [&](GLB::PCC2DBLMMailboxHandler* x) {
                nullRefused = !x->send_cmd_gated(nullptr, 2);
                // Checked before the mailbox is switched off, to show that neither the timeout nor
                // the refused command cleared it.
                stillOutstanding = b.diags->outstanding();
                // Turning the core's mailbox off gives the lost command up.
                x->set_active_gated(false);
                x->set_active_gated(true);
                givenUp = !b.diags->outstanding();
            });
            blm().set_diag_answer(0, 0x77);
            // A command that goes through again shows that switching the mailbox off and on freed
            // the channel.
            got.push_back(path.send({6, 0, 0}));
            b.done();
        },
        10 * kBudget);
    // Three register reads, one lume read, one bad address, the timeout, the refusal and the final
    // command.
    ASSERT_EQ(got.size(), 8u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], std::make_pair(GLB::kSuccess, uint64_t(values[i]) << 32)) << i;
    EXPECT_EQ(got[3], std::make_pair(GLB::kSuccess, uint64_t(0x2211) << 32));
    // {2, 0}: the pipe refuses it.
    EXPECT_EQ(got[4], std::make_pair(GLB::kSuccess, GLB::diags_rsp_t(2)));
    EXPECT_EQ(lines_with("cmd send failed - got back 3").size(), 1u);
    // The timeout is reported as busy and the command after it as refused, so a caller can tell
    // the two apart.
    EXPECT_EQ(got[5].first, uint32_t(GLB::kBusy));
    EXPECT_EQ(got[6].first, uint32_t(GLB::kRefused));
    EXPECT_EQ(lines_with("send_cmd_gated: previous command not answered").size(), 1u);
    EXPECT_EQ(lines_with("MailboxHandler::send_cmd_gated: channel invalid").size(), 1u);
    EXPECT_TRUE(nullRefused);
    EXPECT_TRUE(stillOutstanding);
    EXPECT_TRUE(givenUp);
    EXPECT_EQ(got[7], std::make_pair(GLB::kSuccess, uint64_t(0x77) << 32));
    // The refused command never reached the core; the timed-out write did,
    // and the panel kept its value.
    ASSERT_EQ(blm().commands().size(), 7u);
    EXPECT_EQ(blm().commands()[5].arg1, 0xEEu);
    EXPECT_EQ(blm().commands()[6].code & 0xFFFF, 9u);
    // The value set at the start: the write reached a core with no panel program behind it, so the
    // panel never saw it.
    EXPECT_EQ(tcon.bcon(0x21), 0xC3);
}

TEST_F(CompMailboxes, TurningTheMailboxOffDropsACodeStillQueued) {
    Stream s;
    Completions done;
    bool sent[2] = {false, false};
    run(
        [&] {
            Blm b = start_blm(s, nullptr, &done);
            blm().set_diag_answer(0, 0x42);
            // Everything happens in one gated call, so the first command is still queued when the
            // mailbox goes off.
            gated(b.h, [&](GLB::PCC2DBLMMailboxHandler* x) {
                sent[0] = b.diags->send_cmd_gated({1, 0x11, 0x22});
                x->set_active_gated(false);
                x->set_active_gated(true);
                sent[1] = b.diags->send_cmd_gated({0, 0x33, 0});
            });
            QumbSleepMilliseconds(1);
            b.done();
        },
        kBudget);
    EXPECT_TRUE(sent[0]);
    EXPECT_TRUE(sent[1]);
    // Only the second command arrives, as code 3 with 0x33. The first was accepted by the channel,
    // yet gets neither delivery nor completion.
    ASSERT_EQ(blm().commands().size(), 1u);
    EXPECT_EQ(blm().commands()[0].code & 0xFFFF, 3u);
    EXPECT_EQ(blm().commands()[0].arg0, 0x33u);
    ASSERT_EQ(done.seen.size(), 1u);
    EXPECT_EQ(done.seen[0].value, 0x42u);
}

// Switching the mailbox off flushes the diagnostics channel too: a word the
// core left in its outbox still reaches the channel's reader (here an
// answer nobody asked for, logged and dropped) instead of staying behind.
TEST_F(CompMailboxes, TurningTheMailboxOffFlushesTheChannelsOutboxToItsReader) {
    Stream s;
    // Preset to a count the test does not expect, so a body that never ran cannot pass.
    size_t seenInGate = 9;
    run(
        [&] {
            Blm b = start_blm(s, nullptr, nullptr);
            gated(b.h, [&](GLB::PCC2DBLMMailboxHandler* x) {
                EXPECT_TRUE(blm().post_diag_answer(3));
                x->set_active_gated(false);
                // Counted before the gate is left, so the line must come from the switch-off
                // itself and not from a later interrupt.
                seenInGate = lines_with("answer without a command, dropping").size();
            });
            QumbSleepMilliseconds(1);
            b.done();
        },
        kBudget);
    EXPECT_EQ(seenInGate, 1u) << "delivered by the flush";
    EXPECT_EQ(lines_with("answer without a command, dropping").size(), 1u);
}

TEST_F(CompMailboxes, AFatalPrintStopsTheFirmwareWithItsText) {
    Stream s;
    const std::string halt = run_to_halt(
        [&] {
            // Nothing is released here, because the firmware stops while the body sleeps.
            start_blm(s, nullptr, nullptr);
            blm().post_print("zone overflow\n", true);
            QumbSleepMilliseconds(2);
        },
        kBudget);
    EXPECT_NE(halt.find("pcc firmware: zone overflow"), std::string::npos) << halt;
    // The print's own newline is taken off before the text goes into the halt message.
    EXPECT_EQ(halt.find("zone overflow\n"), std::string::npos) << halt;
}

TEST_F(CompMailboxes, AFatalPrintAskingForAResetLogsItAndStops) {
    Stream s;
    const std::string halt = run_to_halt(
        [&] {
            start_blm(s, nullptr, nullptr);
            // The third argument asks for the reset. The halt then carries the reset message, so
            // the print's text is looked for in the log instead.
            blm().post_print("wedged", true, true);
            QumbSleepMilliseconds(2);
        },
        kBudget);
    EXPECT_NE(halt.find("FIXME: hook up to M3 reset"), std::string::npos) << halt;
    EXPECT_EQ(lines_with("pcc firmware: wedged\n").size(), 1u);
}

// The LED core's handler runs from its block's interrupt (the test calls
// the filter as the block would); its event slots are never given back.
TEST_F(CompMailboxes, TheLedHandlerRunsFromItsBlocksInterruptAndKeepsEventSlots) {
    Stream s;
    Listener listener;
    run(
        [&] {
            GLB::M3Hal_v1* hal = start_core<GLB::M3Hal_v1>(s, kLed);
            GLB::PCC2DMailboxHandler* h = GLB::PCC2DMailboxHandler::create(hal, ZIV_dev_wrapper_icu, &s.stream);
            ASSERT_NE(h, nullptr);
            EXPECT_TRUE(h->set_event_listener(&listener));
            // A second listener is refused even when it is the same one.
            EXPECT_FALSE(h->set_event_listener(&listener));
            gated(h, [](GLB::PCC2DMailboxHandler* x) { x->set_active_gated(true); });
            // Posted before any event mask is set, so it never reaches the listener, though it
            // takes a slot.
            EXPECT_TRUE(led().post_event(3, 0xAB, 1, 2, 3));
            h->filterInterrupt();
            QumbSleepMilliseconds(1);
            // Bit 3 lets event 3 through; the same event is then posted again, together with a
            // print.
            gated(h, [](GLB::PCC2DMailboxHandler* x) { x->set_event_mask_gated(1u << 3); });
            EXPECT_TRUE(led().post_event(3, 0xAB, 1, 2, 3));
            EXPECT_TRUE(led().post_print("led up"));
            h->filterInterrupt();
            QumbSleepMilliseconds(1);
            // One more run of the filter must not deliver the event or the print a second time.
            h->filterInterrupt();
            QumbSleepMilliseconds(1);
            h->release();
            hal->release();
        },
        kBudget);
    EXPECT_EQ(lines_with("can't change event handler if it's set already").size(), 1u);
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0].argument, 0xABu);
    EXPECT_EQ(lines_with("pcc firmware: led up\n").size(), 1u);
    ASSERT_EQ(led().given_back().size(), 1u);  // the print only
    // Both event slots stay in use, the masked one included.
    EXPECT_EQ(led().in_use(), 2u);
}

}  // namespace
