// The host link against the host's link peer on the simulated mailbox:
// init, calls both ways with their outputs, nested calls stacking frames,
// the refusals; and the frame checks and selectors as tables.
#include <stdio.h>
#include <string.h>

#include <memory>

#include "display/runtime/link/ap_link.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/host/glazon_link_peer.h"
#include "testing/mailbox_host.h"
#include "ziv/heap.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"

namespace {

using qumb_test::QumbTest;
using Bytes = sim::GlazonLinkPeer::Bytes;

constexpr uint32_t kEndpoint = 33;  // the tests' kernel copy has no 55
// Where the peer places the shared region. The tests also write raw frames here; stream 0's host
// frames start at offset 0.
constexpr uint64_t kRegion = 0x00300000;
// Plain pointers to what the fixture owns, for free functions and captureless lambdas that have no
// `this`. SetUp sets both again for each test.
sim::GlazonLinkPeer* g_peer;
sim::KernelBoard* g_board;

uint32_t sel(const char (&s)[5]) { return link_selector(s); }

// Polls up to 400 times with a pause of 50, then returns without a word if the condition still
// fails. Callers therefore check the outcome themselves afterwards.
void wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) ZIV_scheduler_pause(50);
}

// Builds the host's side before the firmware runs. The link itself comes up only when a test calls
// bring_up from inside its run.
class Link : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_board = &h.board();
        // The lambda looks up peer_ when a message arrives, not when it is made: the peer needs
        // the host and is built after it. This also lets LinkStop swap the peer and keep the host.
        host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [this](uint32_t endpoint, uint64_t payload) {
            if (endpoint == kEndpoint) peer_->on_message(payload);
        });
        peer_ = std::make_unique<sim::GlazonLinkPeer>(*host_, kRegion, 64, kEndpoint);
        g_peer = peer_.get();
    }
    // Has to run on the simulated core, since it pauses the scheduler. A failed ASSERT_EQ leaves
    // only this function, so the calling test body still goes on.
    static void bring_up() {
        _ziv_mbi_route_set_enabled(0, 1);
        ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(0, kEndpoint));
        ASSERT_EQ(link_setup(kEndpoint), 0u);
        wait_for([] { return g_peer->up(); });
    }
    // The order of these two matters: members are destroyed in reverse, so the peer goes before
    // the host it was built on.
    std::unique_ptr<ziv_test::MailboxHost> host_;
    std::unique_ptr<sim::GlazonLinkPeer> peer_;
};

// Searches both tables, because a call made from a handler puts its frame on the callee stream it
// was called on. A result of 0 means that no frame is left anywhere.
uint32_t max_frame_top() {
    uint32_t top = 0;
    for (const LinkStream& s : link_state()->caller) top = s.frame_top > top ? s.frame_top : top;
    for (const LinkStream& s : link_state()->callee) top = s.frame_top > top ? s.frame_top : top;
    return top;
}

// "A467" asks the host for "D574"'s four bytes and hands them out as its own.
uint32_t a467(LinkState*, const void*, uint32_t, void* out, uint32_t out_size) {
    // A failed nested call becomes 0x8000000a, which rpc_callee_gated does not forgive: it stops
    // the firmware, so such a failure cannot pass unnoticed.
    return rpc_caller(sel("D574"), nullptr, 0, out, out_size) == kLinkOk ? 0 : 0x8000000a;
}
// Input 41 gives 42, and no input gives 7. The size is tested before the write because an empty
// output arrives as a null pointer.
uint32_t a468(LinkState*, const void* in, uint32_t in_size, void* out, uint32_t out_size) {
    if (out_size) static_cast<uint8_t*>(out)[0] = uint8_t(in_size ? static_cast<const uint8_t*>(in)[0] + 1 : 7);
    return 0;
}
// "A469" calls "D582", whose host handler calls back "A470", which calls "D574".
uint32_t a469(LinkState*, const void*, uint32_t, void* out, uint32_t out_size) {
    return rpc_caller(sel("D582"), nullptr, 0, out, out_size) == kLinkOk ? 0 : 0x8000000a;
}
uint32_t a470(LinkState*, const void*, uint32_t, void* out, uint32_t out_size) {
    return rpc_caller(sel("D574"), nullptr, 0, out, out_size) == kLinkOk ? 0 : 0x8000000a;
}

TEST_F(Link, CallsBothWaysNestAndReleaseTheirFrames) {
    peer_->handle(sel("D574"), [](const Bytes&, uint32_t) {
        sim::GlazonLinkPeer::Answer a;
        a.output = {0x11, 0x22, 0x33, 0x44};
        return a;
    });
    // Calls back "A468" with 41 before answering; `then` hands the nested output on as the answer,
    // so the outer call receives 42.
    peer_->handle(sel("D581"), [](const Bytes&, uint32_t) {
        sim::GlazonLinkPeer::Answer a;
        a.nested_selector = sel("A468");
        a.nested_input = {41};
        a.nested_output_size = 1;
        a.then = [](const Bytes& nested) { return nested; };
        return a;
    });
    // Passes on what "A470" returns, so the four bytes of "D574" climb back through "A470" and
    // "D582" to "A469".
    peer_->handle(sel("D582"), [](const Bytes&, uint32_t) {
        sim::GlazonLinkPeer::Answer a;
        a.nested_selector = sel("A470");
        a.nested_output_size = 4;
        a.then = [](const Bytes& nested) { return nested; };
        return a;
    });
    // The answer stays empty only if the frame described neither input nor output.
    peer_->handle(sel("D597"), [](const Bytes& in, uint32_t out) {
        sim::GlazonLinkPeer::Answer a;
        if (!in.empty() || out != 0) a.output = {0xee};
        return a;
    });
    // A failed ASSERT inside the lambda leaves just the lambda, so the note pushed on its last
    // line shows that the whole body ran.
    std::vector<std::string> seen;
    run(
        [&] {
            // Registered before the link comes up, since a host call to an empty slot stops the
            // firmware.
            ASSERT_EQ(link_register_callee(sel("A467"), a467), 0u);
            ASSERT_EQ(link_register_callee(sel("A468"), a468), 0u);
            ASSERT_EQ(link_register_callee(sel("A469"), a469), 0u);
            ASSERT_EQ(link_register_callee(sel("A470"), a470), 0u);
            link_allow_calls(true);
            bring_up();
            EXPECT_EQ(link_state()->alignment, 0x4000u) << "the kernel's default 'McRA' rules over the host's 64";
            // The host calls a selector the test registered; it calls the host back.
            Bytes got;
            // 99 is not a LinkStatus, so it marks an answer that has not come yet.
            uint32_t status = 99;
            g_peer->call(sel("A467"), {}, 4, [&](uint32_t st, const Bytes& out) { status = st, got = out; });
            wait_for([&] { return status != 99; });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(got, (Bytes{0x11, 0x22, 0x33, 0x44}));
            // The firmware calls the host, which calls back before it answers.
            uint8_t out = 0, in = 1;
            EXPECT_EQ(rpc_caller(sel("D581"), &in, 1, &out, 1), kLinkOk);
            // "D581" ignores its input of 1, so 42 can only have come through the nested call.
            EXPECT_EQ(out, 42);
            // Two levels of the firmware's frames on one stream.
            status = 99;
            // "A469" and "A470" run on the same thread, so both of their calls land on one stream:
            // frames at 0 and 0x4000, which together fill its 32 KiB.
            g_peer->call(sel("A469"), {}, 4, [&](uint32_t st, const Bytes& o) { status = st, got = o; });
            wait_for([&] { return status != 99; });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(got, (Bytes{0x11, 0x22, 0x33, 0x44}));
            EXPECT_EQ(g_peer->deepest_nesting(), 2u) << "the second frame stacked on the first";
            EXPECT_EQ(max_frame_top(), 0u) << "every frame released";
            // Too large for a stream buffer: refused before anything is sent.
            static uint8_t big[32 * 1024];
            // The input alone would fit, but with the header it makes 32768 + 12 = 32780 bytes. An
            // unchanged count of served calls shows that the host saw nothing.
            unsigned before = g_peer->calls_served();
            EXPECT_EQ(rpc_caller(sel("D590"), big, sizeof big, nullptr, 0), kLinkPayloadTooBig);
            EXPECT_EQ(g_peer->calls_served(), before);
            // A call with neither input nor output sends the bare header.
            // Neither input nor output: the bare 12-byte header.
            EXPECT_EQ(rpc_caller(sel("D597"), nullptr, 0, nullptr, 0), kLinkOk);
            seen.push_back("finished");
        },
        50000);
    EXPECT_EQ(seen, std::vector<std::string>{"finished"});
}

// Stays at -1 while the call waits; a LinkStatus is never negative, so 0 or more means the call
// has returned.
volatile int g_late_call = -1;
// Needs a thread of its own: the call sleeps in acquire until the link resumes, and the test's
// thread is the one that resumes it.
void late_caller(void*) {
    uint8_t out[4] = {};
    g_late_call = int(rpc_caller(sel("D574"), nullptr, 0, out, sizeof out));
    ziv_test::park();
}

// "A500": the caller streams close and a call waits; the kernel's way
// back to running reopens them and the call goes out.
TEST_F(Link, QuiesceClosesTheCallerStreamsUntilResume) {
    peer_->handle(sel("D574"), [](const Bytes&, uint32_t) {
        sim::GlazonLinkPeer::Answer a;
        a.output = {1, 2, 3, 4};
        return a;
    });
    std::vector<std::string> notes;
    run(
        [&] {
            link_allow_calls(true);
            bring_up();
            uint8_t keep = 0;
            // Called directly with the arguments a callee handler gets: one byte of input and no
            // output.
            EXPECT_EQ(link_quiesce(link_state(), &keep, 1, nullptr, 0), 0u);
            EXPECT_EQ(link_state()->quiesced, 1);
            // Closed is not free, so acquire passes these streams over and a new call goes to
            // sleep.
            for (const LinkStream& st : link_state()->caller) EXPECT_EQ(st.state, uint32_t(kStreamClosed));
            link_power_callback(nullptr, 33, 8);
            link_power_handler(nullptr, 33, 8);  // returns: the link is quiesced already
            ziv_test::spawn("late", late_caller, 40);
            // Gives the late caller time to reach its wait; the note that follows must still read
            // -1.
            ZIV_scheduler_pause(500);
            notes.push_back("during quiesce " + std::to_string(g_late_call));
            // The same two calls with the states swapped are the way back: the streams reopen and
            // the sleeping caller gets one.
            link_power_callback(nullptr, 8, 33);
            link_power_handler(nullptr, 8, 33);
            // Waits for any status, not just 0, so a call that fails ends the wait at once and
            // shows its status in the note.
            wait_for([] { return g_late_call >= 0; });
            notes.push_back("after resume " + std::to_string(g_late_call));
            EXPECT_EQ(link_state()->quiesced, 0);
        },
        50000);
    EXPECT_EQ(notes, (std::vector<std::string>{"during quiesce -1", "after resume 0"}));
}

// Five callers on four caller streams: each call holds its stream while the
// host calls back into "A004", which takes its time; the fifth caller waits
// for a stream and goes out once one is free.
volatile int g_done_calls = 0;
// A high-water mark, since the number of busy streams falls again as the calls end.
volatile int g_most_busy = 0;
// Counts first and then pauses with its caller's stream still held, so the calls overlap long
// enough for a later run to see all four streams busy.
uint32_t a004(LinkState*, const void*, uint32_t, void*, uint32_t) {
    int busy = 0;
    for (const LinkStream& st : link_state()->caller) busy += st.state == kStreamBusy;
    if (busy > g_most_busy) g_most_busy = busy;
    ZIV_scheduler_pause(3000);
    return 0;
}
void busy_caller(void*) {
    uint8_t out[4] = {};
    // Only a call that succeeds and brings back the host's 9 is counted, so a wrong answer leaves
    // the total short of five.
    if (rpc_caller(sel("D574"), nullptr, 0, out, sizeof out) == kLinkOk && out[0] == 9) g_done_calls = g_done_calls + 1;
    ziv_test::park();
}

TEST_F(Link, AFifthCallerWaitsForAFreeStream) {
    peer_->handle(sel("D574"), [](const Bytes&, uint32_t) {
        sim::GlazonLinkPeer::Answer a;
        a.nested_selector = sel("A004");
        a.then = [](const Bytes&) { return Bytes{9, 0, 0, 0}; };
        return a;
    });
    // Filled in near the end of the body, so both checks after the run fail if the body stops
    // early.
    int done = 0, most_busy = 0;
    run(
        [&] {
            // The counters are globals and outlive a test; a repeated run in the same process has
            // to start from 0.
            g_done_calls = 0;
            g_most_busy = 0;
            ASSERT_EQ(link_register_callee(sel("A004"), a004), 0u);
            link_allow_calls(true);
            bring_up();
            for (int i = 0; i < 5; ++i) ziv_test::spawn("caller", busy_caller, 40);
            wait_for([] { return g_done_calls == 5; });
            done = g_done_calls;
            most_busy = g_most_busy;
            EXPECT_EQ(max_frame_top(), 0u);
        },
        200000);
    EXPECT_EQ(done, 5);
    EXPECT_EQ(most_busy, 4) << "all four caller streams were taken at once";
}

// The heap report once the host acknowledged init: the whole heap, the
// firmware's own part and the host's pool; a pool outside the region's
// third area is refused and reported as none.
TEST_F(Link, TheInitAcknowledgementReportsTheHeapAndTheHostsPool) {
    uint32_t refusedPool[2] = {0x1000, 0x2000};  // below the third area
    // The pool's offset and size go at the very start of the region before the firmware runs.
    // 0x1000 lies below kLinkThirdOffset, 0x80000, so the link has to turn it down.
    g_board->soc().dram().write(kRegion, refusedPool, sizeof refusedPool);
    uint64_t total = 0;
    // Saved and put back after the run, because the mask is global and later tests in this process
    // would inherit the change.
    const uint32_t mask = gQumbConfigLogMask;
    run([&] {
        gQumbConfigLogMask |= 1u << kQumbLogNote;  // the report is a note
        bring_up();
        total = ZIV_heap_size();
    });
    gQumbConfigLogMask = mask;
    char want[96];
    // With the pool refused, the firmware's part is the whole heap: the total appears twice and
    // the host's share is 0x0.
    snprintf(want, sizeof want, "Lyx heap size: 0x%llx [Velbo:0x%llx] [LinkService:0x0]", (unsigned long long)total,
             (unsigned long long)total);
    EXPECT_EQ(qumb_test::lines_with(want).size(), 1u) << want;
    EXPECT_EQ(qumb_test::lines_with("heap pool 0x1000+0x2000 outside the shared region: refused").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("shared memory dva: 0x300000 0x").size(), 1u);
}

// One way to bring the link to a stop, with the text it must stop with.
struct Stop {
    // Also becomes the name of the test, so it has to be unique and made of letters, digits or
    // underscores.
    const char* what;
    std::function<void()> act;  // on the core, after the link is up
    // Needs to be only a part of the halt message.
    const char* text;
    // Handed to the peer before the link comes up. A refused value stops the firmware during
    // bring_up, which is why those rows have an empty `act`.
    uint32_t host_alignment = 64;
};

// Writes the header to memory and sends a hand-made word for it, going round the peer. 2 is
// kLinkCall, bit 9 marks a new call and the stream is 0. `size` goes only into the word, so it can
// disagree with `in` and `out`.
void host_frame(uint32_t offset, uint32_t selector, uint32_t in, uint32_t out, uint32_t size) {
    uint32_t words[3] = {selector, in, out};
    g_board->soc().dram().write(kRegion + offset, words, sizeof words);
    uint64_t call = 2 | 1ull << 9 | uint64_t(offset) << 16 | uint64_t(size) << 32;
    g_board->mailbox().host_write(kEndpoint, call);
    ZIV_scheduler_pause(2000);
}

// Pauses ten times as long as the row that uses it waits, so its stream is still busy when the
// second call is taken.
uint32_t slow_handler(LinkState*, const void*, uint32_t, void*, uint32_t) {
    ZIV_scheduler_pause(20000);
    return 0;
}
// 0x8000000c is entry 1 of the kernel status table, hence the 0x1 in the expected text.
uint32_t failing_handler(LinkState*, const void*, uint32_t, void*, uint32_t) { return 0x8000000c; }
void host_word(uint64_t word) {
    g_board->mailbox().host_write(kEndpoint, word);
    ZIV_scheduler_pause(2000);
}

// Valid streams are 0 to 3: the first row tries the nearest bad id, the second the largest that
// six bits can hold. The third sends a reply (bit 6) for the firmware's side (bit 8) while no call
// is in flight.
const Stop kStops[] = {
    {"NewCallOnStreamFour", [] { host_word(2 | 1ull << 9 | 4ull << 10 | 12ull << 32); }, "stream id overflow: 4"},
    {"NestedCallOnStreamSixtyThree", [] { host_word(2 | 63ull << 10 | 12ull << 32); }, "stream id overflow: 63"},
    {"ReplyOnAFreeStream", [] { host_word(2 | 1ull << 6 | 1ull << 8); }, "cannot find stream for message"},
    {"NewCallOnABusyCalleeStream",
     [] {
         // Back to back: the first call holds callee stream 0 when the second comes.
         link_register_callee(sel("A002"), slow_handler);
         // Both frames are well formed and lie apart, at 0 and 64, so the second call can be
         // refused only for its stream.
         uint32_t words[3] = {sel("A002"), 0, 0};
         g_board->soc().dram().write(kRegion, words, sizeof words);
         g_board->soc().dram().write(kRegion + 64, words, sizeof words);
         g_board->mailbox().host_write(kEndpoint, 2 | 1ull << 9 | 12ull << 32);
         g_board->mailbox().host_write(kEndpoint, 2 | 1ull << 9 | 64ull << 16 | 12ull << 32);
         ZIV_scheduler_pause(2000);
     },
     "link_msg_int_handler stream:0 not free"},
    {"HandlerFails",
     [] {
         link_register_callee(sel("A003"), failing_handler);
         host_frame(0, sel("A003"), 0, 0, 12);
     },
     "callback failed with: 0x1"},
    {"UnknownSelector", [] { host_frame(0, sel("Z999"), 0, 0, 12); }, "link_rpc_lookup callback not found: 'Z999'"},
    {"KnownButUnregistered", [] { host_frame(0, sel("A100"), 0, 0, 12); },
     "link_rpc_lookup callback not registered: 'A100'"},
    {"HeaderOutsideTheBuffer",
     [] {
         // 32760 + 12 is 32772, four bytes past the buffer. No header is written, because the
         // check fails before one would be read.
         g_board->mailbox().host_write(kEndpoint, 2 | 1ull << 9 | uint64_t(32760) << 16 | 12ull << 32);
         ZIV_scheduler_pause(2000);
     },
     "shared_to_ptr_memcpy failed"},
    {"FrameOutsideTheBuffer", [] { host_frame(30000, sel("A001"), 0, 4000, 4012); },
     "frame outside the stream buffer: 30000 + 4012 > 32768"},
    {"SizesDisagree", [] { host_frame(0, sel("A001"), 4, 4, 12); }, "payload size mismatch: 12 != 20"},
    {"CallBeforeCallsAreAllowed",
     [] {
         // The id in the expected text is the selector in hex: the characters of "D574" are 44,
         // 35, 37 and 34.
         link_allow_calls(false);
         rpc_caller(sel("D574"), nullptr, 0, nullptr, 0);
     },
     "NO LINK CALLS ALLOWED -- id 44353734"},
    {"HostAlignmentNotAPowerOfTwo", [] {}, "ap_link: host alignment 0x30 refused", 48},
    {"HostAlignmentPastTheBuffer", [] {}, "ap_link: host alignment 0x10000 refused", 0x10000},
};

// GoogleTest finds this by its name and prints the row's label with it; otherwise it would dump
// the struct's raw bytes.
void PrintTo(const Stop& s, std::ostream* os) { *os << s.what; }

class LinkStop : public Link, public ::testing::WithParamInterface<Stop> {};

TEST_P(LinkStop, StopsTheFirmwareWithItsText) {
    Stop s = GetParam();
    // Takes the place of the peer from SetUp, which always offers 64. g_peer has to follow, or it
    // would point at the destroyed one.
    peer_ = std::make_unique<sim::GlazonLinkPeer>(*host_, kRegion, s.host_alignment, kEndpoint);
    g_peer = peer_.get();
    std::string halt = run_to_halt([s] {
        // Fills "A001" so that the rows which use it can fail only on the frame and not on an
        // empty slot.
        link_register_callee(sel("A001"), a468);
        bring_up();
        s.act();
    });
    EXPECT_NE(halt.find(s.text), std::string::npos) << halt;
}

INSTANTIATE_TEST_SUITE_P(HostInput, LinkStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(LinkFrames, ChecksInSixtyFourBits) {
    // link_check_frame returns its first failure, so a row has to pass the rules that come before
    // the one it aims at. The second row ends exactly at 32768 and is still accepted.
    struct Case {
        uint64_t offset, size;
        uint32_t in, out;
        LinkFrameCheck expected;
    } cases[] = {
        {0, 12, 0, 0, LinkFrameCheck::kOk},
        {32768 - 12, 12, 0, 0, LinkFrameCheck::kOk},
        {0, 32769, 0, 0, LinkFrameCheck::kTooBig},
        {0, 11, 0, 0, LinkFrameCheck::kTooSmall},
        {32760, 12, 0, 0, LinkFrameCheck::kHeaderOutside},
        {30000, 4000, 0, 3988, LinkFrameCheck::kFrameOutside},
        {0, 12, 0xffffffff, 0xffffffff, LinkFrameCheck::kMismatch},  // would wrap in 32 bits
        {0, 20, 4, 4, LinkFrameCheck::kOk},
    };
    for (const Case& c : cases) {
        LinkCallFrame header = {0, c.in, c.out};
        EXPECT_EQ(link_check_frame(c.offset, c.size, 32768, &header), c.expected) << c.offset << "+" << c.size;
    }
    // Whatever the host writes, an accepted frame lies inside the buffer.
    uint32_t seed = 7;
    // The fixed seed gives the same 20000 frames on each run; the unsigned arithmetic may wrap
    // freely.
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The shifts keep both numbers within 0 to 65535, the range of the 16-bit fields in a link
        // word.
        uint64_t offset = seed >> 16, size = (seed * 31u) >> 16;
        LinkCallFrame header = {0, seed, seed * 7u};
        if (link_check_frame(offset, size, 32768, &header) == LinkFrameCheck::kOk) {
            ASSERT_LE(offset + size, 32768u);
        }
    }
    EXPECT_TRUE(link_host_alignment_ok(0));
    EXPECT_TRUE(link_host_alignment_ok(64));
    // 48 has two bits set; 65536 is a power of two but larger than the 32768-byte buffer.
    EXPECT_FALSE(link_host_alignment_ok(48));
    EXPECT_FALSE(link_host_alignment_ok(65536));
}

TEST(LinkSelectors, KnownOnesAreReservedOnceEach) {
    // The checks sit on the edges of the families: "A044" and "A479" are the last of theirs, and
    // the number after each is unknown. "D400" has digits in range but the wrong letter.
    EXPECT_TRUE(link_selector_known(sel("A000")));
    EXPECT_TRUE(link_selector_known(sel("A044")));
    EXPECT_FALSE(link_selector_known(sel("A045")));
    EXPECT_TRUE(link_selector_known(sel("A479")));
    EXPECT_FALSE(link_selector_known(sel("A480")));
    EXPECT_FALSE(link_selector_known(sel("D400")));
    // "A206" is the last of its family. A filled slot refuses a second handler, even the same one,
    // while "B000" has no slot and gets a different error.
    EXPECT_EQ(link_register_callee(sel("A206"), a468), 0u);
    EXPECT_EQ(link_register_callee(sel("A206"), a468), 0x80000009u);
    EXPECT_EQ(link_register_callee(sel("B000"), a468), 0x80000001u);
    EXPECT_EQ(link_rpc_lookup(sel("A206")), a468);
    EXPECT_EQ(link_rpc_lookup(sel("A207")), nullptr);
    // The first character lands in the top byte: a space is 0x20 and 'A' is 0x41.
    EXPECT_EQ(link_selector(" 400"), 0x20343030u);
    EXPECT_EQ(link_selector("A400"), 0x41343030u);
}

}  // namespace
