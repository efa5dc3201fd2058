// The microcontroller HAL on the simulated display registers: descriptor
// checks, the memories loaded (rounded, zeros where no chunk writes),
// cleared within their windows, the run states, the interrupt mask and the
// version check; the diagnostics handler's one command at a time.
#include <string.h>

#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/m3_diags.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/workloop/testing/gated_loop.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using qumb_test::lines_with;

// kBase is the register block the tests address by offset (+8 run state, +0x48 interrupt mask).
// kImem and kDmem are 0x4000 apart, so a write that ran past the IMem window would show at an
// address of its own.
constexpr uint32_t kBase = 0x2E0000, kImem = 0x2F0000, kDmem = 0x2F4000;
const uint8_t kCode[] = {1, 2, 3, 4, 5, 6};
const uint8_t kData[] = {0xAA, 0xBB, 0xCC, 0xDD};
// The three chunks supply 6 + 2 + 1 = 9 bytes. The middle one has no source, and the load test
// expects its two bytes to read as zeros, with the third chunk landing at byte 8 instead of
// closing the gap.
const GLB::M3Chunk kImemChunks[] = {{kCode, 6}, {nullptr, 2}, {kCode, 1}};
const GLB::M3Chunk kDmemChunks[] = {{kData, 4}};
// Segment 0 goes to IMem and segment 1 to DMem. Both sizes exceed what their chunks supply (10
// against 9, 8 against 4), so each load has a tail that has to be filled with zeros.
const GLB::M3Segment kSegments[] = {{10, kImemChunks, 3}, {8, kDmemChunks, 1}};

// A complete descriptor that each test takes whole or spoils in one field. The two counts are
// given in different forms on purpose: IMem's 0x2F2100 is an end address, DMem's 0x40 a number of
// words.
GLB::M3Hal::descriptor desc(const char* name = "ltm") {
    return {name, kSegments, kBase, 0x400, kImem, 0x2F2100, kDmem, 0x40};
}

// Copies the bytes instead of casting the pointer, since a byte array need not be aligned for a
// 32-bit read.
uint32_t word(const uint8_t* b) {
    uint32_t v;
    memcpy(&v, b, 4);
    return v;
}

class M3Test : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Belongs to the fixture object, so it outlives the test body and TearDown and is destroyed
    // before the base class's own members.
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(M3Test, AnIncompleteDescriptorIsRefused) {
    std::vector<bool> ok;
    run([&] {
        // Three descriptors each lose one required field. The fourth has no name, which is no
        // reason to refuse it: init must accept it and put "<name>" in its place.
        GLB::M3Hal::descriptor cases[] = {desc(), desc(), desc(), desc(nullptr)};
        cases[0].segments = nullptr;
        cases[1].imemRegCount = 0;
        cases[2].dmemRegCount = 0;
        for (const auto& d : cases) {
            auto* hal = new GLB::M3Hal_v1();
            // The qualified call reaches the base's init() without arguments, which the init
            // taking a descriptor would otherwise hide.
            hal->GLB::RefCounted::init();
            ok.push_back(hal->init(d));
            if (ok.back()) {
                EXPECT_STREQ(hal->desc().name, "<name>");
                EXPECT_NE(hal->inbox0(), nullptr);
                EXPECT_NE(hal->outbox0(), nullptr);
                EXPECT_EQ(hal->inbox1(), nullptr);
                EXPECT_EQ(hal->interruptStatusOffset(), kBase + 0x4C);
            }
            // Runs for the refused objects too, so release has to work after an init that returned
            // false.
            hal->release();
        }
    });
    EXPECT_EQ(ok, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(lines_with("no segments found").size(), 1u);
    EXPECT_EQ(lines_with("imem_reg_count is 0").size(), 1u);
    EXPECT_EQ(lines_with("dmem_reg_count is 0").size(), 1u);
}

TEST_F(M3Test, TheMemoriesAreLoadedWholeWordsWithZerosWhereNoChunkWrites) {
    Stream s;
    // 99 is no expected result. If the ASSERT below leaves the lambda early, status keeps it and
    // the check after run fails as well.
    uint32_t status = 99, mismatch = 0;
    run([&] {
        auto* hal = new GLB::M3Hal_v1();
        hal->GLB::RefCounted::init();
        ASSERT_TRUE(hal->init(desc()));
        // Heap left-overs where the buffer will lie must not reach the memory.
        void* dirty = malloc(12);
        // Twelve bytes is the IMem size after rounding (10 up to a multiple of 4), so a buffer of
        // that size may well be given this very block.
        memset(dirty, 0x5A, 12);
        free(dirty);
        status = hal->program_mems(&s.stream, false);
        uint32_t v = 0x401;
        // Puts 0x401 where the version is read, one more than the descriptor's 0x400, so the next
        // call with true has to be refused.
        s.stream.write(kBase, &v, 1);
        mismatch = hal->program_mems(&s.stream, true);
        hal->release();
    });
    EXPECT_EQ(status, 0u);
    // IMem: 10 bytes rounded to 12: 01..06, two zeros, 01, then zeros.
    const uint8_t imem[12] = {1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(s.recorder.last(kImem), word(imem));
    EXPECT_EQ(s.recorder.last(kImem + 4), word(imem + 4));
    // The third word mixes three cases: byte 8 comes from the last chunk, byte 9 is inside the
    // segment but in no chunk, and bytes 10 and 11 exist only through rounding.
    EXPECT_EQ(s.recorder.last(kImem + 8), word(imem + 8));
    EXPECT_EQ(s.recorder.count(kImem + 12), 0u);
    // DMem: 8 bytes, the chunk's 4 and zeros.
    EXPECT_EQ(s.recorder.last(kDmem), word(kData));
    EXPECT_EQ(s.recorder.last(kDmem + 4), 0u);
    EXPECT_EQ(mismatch, GLB::kRefused);
    EXPECT_EQ(lines_with("ltm, mcpu version mismatch: wanted 0x400, got 0x401").size(), 1u);
    // One load line for two program_mems calls: the refused call must stop before it gets to
    // loading IMem.
    EXPECT_EQ(lines_with("GLB: load ltm M3 IMem : size 0xc").size(), 1u);
}

TEST_F(M3Test, ClearingStaysInsideTheMemoryWindows) {
    // 0x2F2100 beside 0x2F0000 is the window's end: 0x840 words; a plain
    // count is words; nothing runs past the register map.
    EXPECT_EQ(GLB::M3Hal_v1::clearWords(kImem, 0x2F2100, 0x3000000), 0x840u);
    EXPECT_EQ(GLB::M3Hal_v1::clearWords(kDmem, 0x40, 0x3000000), 0x40u);
    // The same start with a distant limit keeps its full 0x1000 words, which shows that the next
    // case is cut by the limit alone.
    EXPECT_EQ(GLB::M3Hal_v1::clearWords(0x2FFFF0, 0x1000, 0x3000000), 0x1000u);
    // Only (0x300000 - 0x2FFFF0) / 4 = 4 words fit below the limit. A start already past the
    // limit, as in the case after it, must give 0 and not a wrapped difference.
    EXPECT_EQ(GLB::M3Hal_v1::clearWords(0x2FFFF0, 0x1000, 0x300000), 4u);
    EXPECT_EQ(GLB::M3Hal_v1::clearWords(0x400000, 0x10, 0x300000), 0u);
    Stream s;
    run([&] {
        auto* hal = new GLB::M3Hal_v1();
        hal->GLB::RefCounted::init();
        ASSERT_TRUE(hal->init(desc()));
        hal->clearMems(&s.stream);
        hal->release();
    });
    // The total is exact, 0x880 writes, so a word cleared twice or anywhere outside the two
    // windows would break it.
    EXPECT_EQ(s.recorder.writes.size(), 0x840u + 0x40u);
    EXPECT_EQ(s.recorder.count(kImem + 0x840 * 4), 0u);
}

TEST_F(M3Test, RunStatesAndTheInterruptMask) {
    Stream s;
    std::vector<uint32_t> states;
    run([&] {
        auto* hal = new GLB::M3Hal_v1();
        hal->GLB::RefCounted::init();
        ASSERT_TRUE(hal->init(desc()));
        GLB::RegisterWindow w = GLB::RegisterWindow::over(s.stream);
        // The register does not hold the state's own number: kInReset is expected to store 3,
        // kRunning 1, and the unlisted state 7 stores 2.
        hal->setRunState(&s.stream, GLB::M3Hal::kInReset, true);
        states.push_back(s.recorder.last(kBase + 8));
        hal->setRunState(&s.stream, GLB::M3Hal::kRunning, true);
        states.push_back(s.recorder.last(kBase + 8));
        hal->setRunState(&s.stream, 7, true);
        states.push_back(s.recorder.last(kBase + 8));
        // Written straight to the register, behind the HAL's back, so that a real read can be told
        // from a remembered value: the call with 0 must still return 0, the call with 1 must
        // return 2.
        uint32_t running = 1;
        s.stream.write(kBase + 8, &running, 1);
        states.push_back(hal->getRunState(w, 0));  // cached: disabled
        states.push_back(hal->getRunState(w, 1));  // read: running
        uint32_t reset = 3;
        s.stream.write(kBase + 8, &reset, 1);
        states.push_back(hal->getRunState(w, 1));
        hal->configureWindow(w);
        // Attached after the window is configured, so that the mask write made through w is
        // recorded at its mirror address.
        w.observer = &s.recorder;
        // 0x189 has bit 8 set, just above the eight bits kept, so 0x89 must arrive.
        hal->setInterruptMask(0x189, w);
        hal->release();
    });
    EXPECT_EQ(states, (std::vector<uint32_t>{3, 1, 2, 0, 2, 1}));
    // Bits 0-7 only, through the mirror window.
    EXPECT_EQ(s.recorder.last(0x800000 + kBase + 0x48), 0x89u);
}

// The sender queues the answer on a thread of its own: it runs once the
// handler sleeps, and a second command meanwhile finds the handler busy.
struct Sender : GLB::MailboxCommandSender {
    GLB::M3DiagsHandler* handler = nullptr;
    GLB::UPAsynchronousScheduler* scheduler = nullptr;
    bool answers = true;
    uint32_t second = 0;
    unsigned sent = 0;
    // Returns before any answer exists. The set checked here is the 2 given to the handler's
    // constructor.
    bool send_cmd_gated(void*, uint32_t set) override {
        ++sent;
        EXPECT_EQ(set, 2u);
        if (!answers) return true;
        GLB::UPAsynchronousScheduler::ArgumentID id = 0;
        // Answering directly from here would come before the handler has gone to sleep, so the
        // answer is left to the scheduler's entry.
        scheduler->createArgumentEntry(
            [](uint64_t self, uint64_t, uint64_t, uint64_t) {
                auto* s = reinterpret_cast<Sender*>(self);
                GLB::diags_cmd_t c = {7, 0, 0};
                GLB::diags_rsp_t r = 0;
                // Must come before answer: the first command is still pending, so this one has to
                // be turned away. After the answer the handler could be free and would take it as
                // a new command.
                s->second = s->handler->process_cmd_gated(&c, &r);
                s->handler->answer(0xC0FFEE);
            },
            &id, reinterpret_cast<uint64_t>(this), 0, 0, 0);
        return true;
    }
};

TEST_F(M3Test, OneDiagnosticsCommandAtATime) {
    uint32_t first = 99, timedOut = 99, after = 99;
    GLB::diags_rsp_t answered = 0;
    bool busyAfterTimeout = true;
    Sender sender;
    run(
        [&] {
            glb_test::GatedLoop g = glb_test::make_gated_loop("glb_diags", 20);
            sender.scheduler = new GLB::UPAsynchronousScheduler();
            ASSERT_TRUE(sender.scheduler->init("glb_diags_async", 0, 16384, 16));
            GLB::M3DiagsHandler handler(&sender, g.gate, 2, 50);
            sender.handler = &handler;
            GLB::diags_cmd_t c = {1, 0, 0};
            // runAction hands over untyped pointers, so the handler, command and response travel
            // together through this one struct.
            struct Ctx {
                GLB::M3DiagsHandler* h;
                GLB::diags_cmd_t* c;
                GLB::diags_rsp_t* r;
            } ctx = {&handler, &c, &answered};
            auto gated = [](void*, void* a, void*, void*, void*) -> uint64_t {
                auto* x = static_cast<Ctx*>(a);
                return x->h->process_cmd_gated(x->c, x->r);
            };
            first = g.gate->runAction(gated, &ctx);
            // No answer: the wait times out and the handler is free again; the
            // late answer finds nobody waiting and changes nothing.
            sender.answers = false;
            // A separate response for the later commands, so that answered still holds what the
            // first one received.
            GLB::diags_rsp_t none = 0;
            ctx.r = &none;
            timedOut = g.gate->runAction(gated, &ctx);
            busyAfterTimeout = handler.busy();
            handler.answer(0xBAD);
            sender.answers = true;
            after = g.gate->runAction(gated, &ctx);
            // Released while handler and sender still exist, because its entries reach the handler
            // through the sender's pointer.
            sender.scheduler->release();
        },
        500000);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(answered, 0xC0FFEEu);
    EXPECT_EQ(sender.second, GLB::kBusy);
    // The answering entry runs for the first command and again for the last, so the line may
    // appear more than once.
    EXPECT_GE(lines_with("handler busy").size(), 1u);
    // A timeout returns the same code as a refused second command. Only busy(), read right after
    // it, shows that the handler is free again.
    EXPECT_EQ(timedOut, GLB::kBusy);
    EXPECT_FALSE(busyAfterTimeout);
    EXPECT_EQ(after, 0u);
}

}  // namespace
