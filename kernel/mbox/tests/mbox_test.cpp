// The mailbox driver and the endpoint interface against the mailbox model:
// host messages reaching an application endpoint's handler and queue,
// sends reaching the host, waits for the host and for outbox room, unknown
// endpoints, a receive queue that drops what it cannot hold and the FIFO
// error bits.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "dev/tests/chip_test_util.h"
#include "arch/cpu.h"
#include "mbox/mailbox.h"
#include "startup/patchbay.h"
#include "ziv/crashlog.h"
#include "ziv/interrupts.h"
#include "ziv/platform_device.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

using chip_test::board;
using chip_test::note;
using ziv_test::hex;

constexpr uint32_t kMisc = 32;  // the harness table: 32 "misc" (depth 8), 33 "accel"
// Must equal the depth the harness table gives endpoint 32: the overflow test derives its drop
// counts from it, and another value there would shift them.
constexpr uint32_t kMiscDepth = 8;
// The wait limit that never expires. Outside a thread it does not block, as the timer test shows.
constexpr int64_t kForever = ZIV_MBI_WAIT_FOREVER;

sim::Mailbox& host() { return board().mailbox(); }
// Read before and after a call, so that the difference compares directly with the wait limit
// passed to that call.
uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }
// The device pointer viewed as the driver's own structure. The format tests need it to set
// message_format, which they do before the platform start.
_ziv_mailbox* inbox() { return reinterpret_cast<_ziv_mailbox*>(ZIV_DEV_WRAPPER_INBOX); }
_ziv_mailbox* outbox() { return reinterpret_cast<_ziv_mailbox*>(ZIV_DEV_WRAPPER_OUTBOX); }

// The host writes and the core takes the interrupt at once, as it would
// between two instructions.
void host_send(uint32_t endpoint, uint64_t payload) {
    // The write alone leaves the message in the inbox FIFO. Tests that want messages to pile up
    // there call host_write directly and skip the poll below.
    host().host_write(endpoint, payload);
    ziv_cpu_poll_interrupts();
}

// The answer is noted, not checked here, so a test that compares the log must list "route 0x0" at
// the place where it calls this.
void enable_route() { note("route " + hex(_ziv_mbi_route_set_enabled(0, 1))); }

class Mbox : public chip_test::Fixture {
protected:
    // Returns a copy of the shared log, to be compared once the body has run.
    std::vector<std::string> log() const { return chip_test::g_log; }
};

// ---- host to firmware ----

TEST_F(Mbox, HostMessagesReachTheEndpointQueueInOrder) {
    run([] {
        enable_route();
        // The third payload has its top 16 bits set, to show that the default format carries all
        // 64 bits. The 64-bit format further down gives the top byte to the endpoint number.
        for (uint64_t p : {0x11ull, 0x22ull, 0xFFFF000000000033ull}) host_send(kMisc, p);
        uint64_t payload = 0;
        for (int i = 0; i < 3; ++i) {
            ziv_status_t st = ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0);
            note(hex(st) + " " + hex(payload));
        }
        // With a limit of 0 an empty queue answers 0x80000010 at once. A limit that runs out
        // answers 0x8000000f instead, so a caller can tell the two apart.
        note("empty " + hex(ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0)));
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "0x0 0x11", "0x0 0x22", "0x0 0xffff000000000033",
                                               "empty 0x80000010"}));
}

TEST_F(Mbox, AReceiverWaitingForeverWakesWhenTheHostWrites) {
    run([] {
        enable_route();
        // The expected order depends on the priority of 40: the receiver runs as soon as it is
        // spawned, up to its wait, and runs again inside host_send, before the body gets to note
        // "after". At a priority below the body's, "host writes" and "after" would come first.
        ziv_test::spawn(
            "receiver",
            +[](void*) {
                note("waiting");
                uint64_t payload = 0;
                ziv_status_t st = ZIV_mbi_endpoint_receive_msg(kMisc, &payload, kForever);
                note("got " + hex(st) + " " + hex(payload));
            },
            40);
        note("host writes");
        host_send(kMisc, 7);
        note("after");
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "waiting", "host writes", "got 0x0 0x7", "after"}));
}

TEST_F(Mbox, AReceiveWithATimeoutGivesUpAfterItAndNeverWaitsInAnInterrupt) {
    // Static because the body is a lambda without captures: it can use a static local by name, and
    // the checks after the run can still read the value.
    static uint64_t waited;
    run(
        [] {
            enable_route();
            uint64_t payload = 0, t0 = now_us();
            note("timed " + hex(ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 300)));
            waited = now_us() - t0;
        },
        5000);
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "timed 0x8000000f"}));
    // The wait may not end before its limit of 300, and the upper bound leaves 100 for the way
    // back to the caller. A wait that ran for twice its limit would fail here.
    EXPECT_GE(waited, 300u);
    EXPECT_LT(waited, 400u);
}

struct HandlerCase {
    // Also becomes the test's name suffix, so it must be unique in the list and hold no spaces or
    // punctuation.
    const char* what;
    // What the handler returns: 1 means it consumed the message, 0 lets the message go on into the
    // endpoint's queue as well.
    uint32_t answer;
    std::vector<std::string> expected;
};
// googletest finds this by overload and prints the case by name in a failure. Without it the
// structure would appear as raw bytes.
void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.what; }

class Handlers : public Mbox, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(Handlers, TheInterruptSideHandlerSeesEachMessageAndMayLeaveItQueued) {
    static uint32_t answer;
    // Assigned apart from the declaration on purpose: a static's initialiser runs once per
    // process, so the second case would otherwise still use the first case's answer.
    answer = GetParam().answer;
    run([] {
        // Attached before the route is enabled, so the handler is in place for the first message
        // that can arrive. Attaching needs the record, not an enabled route.
        note("attach " + hex(ZIV_mbi_endpoint_attach(
                             kMisc,
                             +[](void* ctx, uint64_t payload) -> uint32_t {
                                 note(std::string(static_cast<const char*>(ctx)) + " " + hex(payload));
                                 return answer;
                             },
                             const_cast<char*>("handler"))));
        enable_route();
        host_send(kMisc, 0x5);
        // Starts at 0 because the consumed case expects "0x80000010 0x0": a receive that finds
        // nothing leaves the caller's variable as it was.
        uint64_t payload = 0;
        ziv_status_t st = ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0);
        note("queue " + hex(st) + " " + hex(payload));
    });
    EXPECT_EQ(log(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Handlers,
    ::testing::Values(
        HandlerCase{"ConsumedByTheHandler", 1, {"attach 0x0", "route 0x0", "handler 0x5", "queue 0x80000010 0x0"}},
        HandlerCase{"AlsoQueued", 0, {"attach 0x0", "route 0x0", "handler 0x5", "queue 0x0 0x5"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Mbox, MessagesForUnknownEndpointsAreDroppedAndMarkTheRoute) {
    run([] {
        enable_route();
        note("flag before " + hex(_ziv_mbi_routes[0]->flags & ZIV_MBI_ROUTE_UNKNOWN_ENDPOINT));
        host_send(20, 1);   // no record
        host_send(200, 2);  // above the highest endpoint
        // A good message after the two strays shows that the route goes on delivering. The
        // receives below then find payload 3 and nothing else, so neither 1 nor 2 landed in
        // another endpoint's queue.
        host_send(kMisc, 3);
        note("flag after " + hex(_ziv_mbi_routes[0]->flags & ZIV_MBI_ROUTE_UNKNOWN_ENDPOINT));
        uint64_t payload = 0;
        ziv_status_t st = ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0);
        note("misc " + hex(st) + " " + hex(payload));
        note("misc empty " + hex(ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0)));
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "flag before 0x0", "flag after 0x40000000", "misc 0x0 0x3",
                                               "misc empty 0x80000010"}));
}

TEST_F(Mbox, MoreThanEightWaitingAreDeliveredInBatchesAtOnce) {
    // Statics keep their values if the test is repeated in the same process, hence the reset
    // before the run.
    static uint32_t seen;
    static std::vector<uint32_t> interrupts;
    seen = 0;
    interrupts.clear();
    run([] {
        ZIV_mbi_endpoint_attach(
            kMisc,
            +[](void*, uint64_t payload) -> uint32_t {
                // The host writes 0 to 11 in order, so each payload must equal the number of
                // messages seen before it. A swap between or within batches adds a line to the log
                // and fails the comparison.
                if (payload != seen) note("out of order " + hex(payload));
                ++seen;
                // Consumes the message. The endpoint's queue is 8 deep and could not hold all 12.
                return 1;
            },
            nullptr);
        // Masked while the host fills the inbox, so that all of them wait.
        uint32_t masked = ZIV_disable_interrupts();
        enable_route();
        // Uses host_write and not host_send, because host_send polls for interrupts after each
        // message. Twelve is one full batch of 8 and a rest of 4.
        for (uint64_t i = 0; i < 12; ++i) host().host_write(kMisc, i);
        note("waiting " + std::to_string(host().inbox_count()));
        ZIV_restore_interrupts(masked);
        ziv_cpu_poll_interrupts();
        // Both numbers are read right after the poll, with no further host write: the 4 messages
        // beyond the first batch must not wait for another interrupt.
        note("delivered " + std::to_string(seen) + ", left " + std::to_string(host().inbox_count()));
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "waiting 12", "delivered 12, left 0"}));
}

// Traces ten messages through calls with room for 8, 8, 8 and 0. The first takes 0 to 7 and
// answers 0x1, with two still waiting; the second takes 8 and 9, drains the FIFO and answers 0.
// The third finds it empty, 0x80000005, and the fourth has no room, 0x8000000e. Note that 0x1 is a
// success with messages, yet differs from ZIV_ST_OK.
TEST_F(Mbox, ReceiveManyStopsAtTheCallersRoomOrWhenTheFifoDrains) {
    run([] {
        // Starts the device directly and leaves the route disabled, so the messages stay in the
        // FIFO for the calls below instead of going to the endpoint.
        ZIV_DEVICE_CONTROL(ZIV_DEV_WRAPPER_INBOX, ZIV_DEV_START, 0, nullptr);
        for (uint64_t i = 0; i < 10; ++i) host().host_write(kMisc, i);
        auto many = ZIV_DEVICE_METHOD(ZIV_DEV_WRAPPER_INBOX, ZIV_MAILBOX_RECEIVE_MANY, ziv_mailbox_receive_many_t);
        // Must hold at least the largest room tried below, since the call trusts the count it is
        // given.
        _ziv_mailbox_pair pairs[8];
        for (uint32_t room : {8u, 8u, 8u, 0u}) {
            // In and out: the room on entry, the number of pairs taken on return. It is therefore
            // set anew for each call.
            uint32_t count = room;
            ziv_status_t st = many(ZIV_DEV_WRAPPER_INBOX, pairs, &count);
            // The first pair is printed when something was taken; otherwise the array still holds
            // the pairs of an earlier call.
            note(hex(st) + " " + std::to_string(count) + (count ? " first " + hex(pairs[0].word0) : ""));
        }
        auto one = ZIV_DEVICE_METHOD(ZIV_DEV_WRAPPER_INBOX, ZIV_MAILBOX_RECEIVE_ONE, ziv_mailbox_receive_one_t);
        note("one " + hex(one(ZIV_DEV_WRAPPER_INBOX, pairs)));
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"0x1 8 first 0x0", "0x0 2 first 0x8", "0x80000005 0", "0x8000000e 0",
                                               "one 0x80000005"}));
}

TEST_F(Mbox, ControlOperationsQueryEnableAndDrainTheInbox) {
    run([] {
        _ziv_device* in = ZIV_DEV_WRAPPER_INBOX;
        auto query = [in](uint64_t selector) {
            uint32_t value = 0;
            ziv_status_t st = ZIV_DEVICE_CONTROL(in, ZIV_MAILBOX_OP_QUERY, selector, &value);
            return hex(st) + "/" + hex(value);
        };
        // Selector 1 reads the status, 2 the interrupt mask, 3 the host control, which the inbox
        // does not have (0x80000008); 9 is no selector (0x80000001). Enabling then sets bit 0 of
        // the status, 0x20000 to 0x20001, and unmasking the receive interrupt clears bit 4 of the
        // mask, 0xffffffff to 0xffffffef: a set mask bit means blocked.
        note("status " + query(1) + ", mask " + query(2) + ", host " + query(3) + ", other " + query(9));
        ZIV_DEVICE_CONTROL(in, ZIV_MAILBOX_OP_ENABLE, 1, nullptr);
        ZIV_DEVICE_CONTROL(in, ZIV_MAILBOX_OP_RECEIVE_INTERRUPT, 1, nullptr);
        note("enabled " + query(1) + ", mask " + query(2));
        ZIV_DEVICE_CONTROL(in, ZIV_MAILBOX_OP_ENABLE, 0, nullptr);
        // The receive interrupt is on while the inbox is off: the drain, not
        // its handler, must take the messages (the core takes a raised line
        // at its next instruction, and the handler could not empty it).
        uint32_t state = ZIV_disable_all_interrupts();
        for (uint64_t i = 0; i < 3; ++i) host().host_write(kMisc, i);
        ZIV_DEVICE_CONTROL(in, ZIV_MAILBOX_OP_DRAIN, 0, nullptr);
        ZIV_restore_all_interrupts(state);
        // The status is back at 0x20000: empty, with the enable bit clear. The drain therefore
        // works on a disabled inbox and does not enable it.
        note("drained " + std::to_string(host().inbox_count()) + ", " + query(1));
        ZIV_DEVICE_CONTROL(in, ZIV_DEV_HIBERNATE, 0, nullptr);
        // While hibernating the query is refused with 0x80000007 and the value stays at the 0 the
        // lambda gave it, so the status must be looked at before the value.
        note("hibernating " + query(1));
        // Resumed first, so that the 0x80000001 that follows is the inbox's answer to the
        // operation itself and not the refusal of a hibernating device.
        ZIV_DEVICE_CONTROL(in, ZIV_DEV_RESUME, 0, nullptr);
        note("host control " + hex(ZIV_DEVICE_CONTROL(in, ZIV_MAILBOX_OP_HOST_CONTROL, 1, nullptr)));
    });
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "status 0x0/0x20000, mask 0x0/0xffffffff, host 0x80000008/0x0, other 0x80000001/0x0",
                         "enabled 0x0/0x20001, mask 0x0/0xffffffef", "drained 0, 0x0/0x20000",
                         "hibernating 0x80000007/0x0", "host control 0x80000001"}));
}

// ---- firmware to host ----

TEST_F(Mbox, SendsReachTheHostOnceTheEndpointIsStarted) {
    static std::vector<sim::Mailbox::Message> sent;
    sent.clear();
    run([] {
        host().on_send = [](const sim::Mailbox::Message& m) { sent.push_back(m); };
        // A disabled route and an endpoint not yet started both answer 0x80000007. Sending once
        // before and once after the route is enabled covers the two checks separately.
        note("inactive route " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 1, 0)));
        enable_route();
        note("not started " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 1, 0)) + " " +
             hex(ZIV_mbi_endpoint_is_active(kMisc)));
        note("start " + hex(ZIV_mbi_endpoint_set_active(kMisc)));
        note("active " + hex(ZIV_mbi_endpoint_is_active(kMisc)));
        note("send " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 0xABCD'0000'1234ull, 0)));
        // With room in the outbox even an unlimited wait returns at once.
        note("send forever " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 2, kForever)));
    });
    EXPECT_EQ(log(),
              (std::vector<std::string>{"inactive route 0x80000007", "route 0x0", "not started 0x80000007 0x80000007",
                                        "start 0x0", "active 0x0", "send 0x0", "send forever 0x0"}));
    EXPECT_EQ(sent, (std::vector<sim::Mailbox::Message>{{kMisc, 0xABCD'0000'1234ull}, {kMisc, 2}}));
}

TEST_F(Mbox, ASenderWaitsForTheHostToStartTheEndpointOrGivesUp) {
    static uint64_t woke_after, gave_up_after;
    run(
        [] {
            host().on_send = [](const sim::Mailbox::Message&) {};
            enable_route();
            uint64_t t0 = now_us();
            // Endpoint 33 is never started here. A wait for the start that runs out answers
            // 0x80000007, not the 0x8000000f of a wait for outbox room, so the caller learns which
            // condition failed.
            note("never started " + hex(ZIV_mbi_endpoint_send_msg(33, 1, 250)));
            gave_up_after = now_us() - t0;
            // The timer gets this record by address, so it must exist until the callback has run.
            // Being static also lets the body use it without a capture.
            static _ziv_timer_call starter;
            starter.callback = +[](void*) { ZIV_mbi_endpoint_set_active(kMisc); };
            ZIV_timer_call_after(&starter, 100);
            t0 = now_us();
            // The limit of 10000 is far above the timer's 100, so a return within 200 shows that
            // the start woke the sender and not the end of its limit.
            note("started " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 1, 10000)));
            woke_after = now_us() - t0;
        },
        5000);
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "never started 0x80000007", "started 0x0"}));
    EXPECT_GE(gave_up_after, 250u);
    EXPECT_LT(gave_up_after, 350u);
    EXPECT_GE(woke_after, 100u);
    EXPECT_LT(woke_after, 200u);
}

TEST_F(Mbox, AFullOutboxRefusesTimesOutOrWaitsForTheHostToRead) {
    static uint64_t timed_out_after;
    run(
        [] {
            // No on_send is set in this test, so sent messages stay in the outbox until host_take;
            // with a depth of 4 the loop below fills it.
            host().set_depth(4);
            enable_route();
            ZIV_mbi_endpoint_set_active(kMisc);
            for (int i = 0; i < 4; ++i) ZIV_mbi_endpoint_send_msg(kMisc, i, 0);
            // A full outbox answers 0x8000000e when the caller will not wait, and 0x8000000f when
            // it waited and the limit ran out.
            note("full " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 9, 0)));
            uint64_t t0 = now_us();
            note("timed " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 9, 200)));
            timed_out_after = now_us() - t0;
            ziv_test::spawn(
                "reader", +[](void*) { note("host reads " + std::to_string(host().host_take().size())); },
                20);  // runs once the sender waits
            note("forever " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 5, kForever)));
            // Payload 5 alone is left, and the reader took exactly 4: the two refused sends of
            // payload 9 left nothing behind.
            for (auto& m : host().host_take()) note("left " + hex(m.payload));
        },
        5000);
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "full 0x8000000e", "timed 0x8000000f", "host reads 4",
                                               "forever 0x0", "left 0x5"}));
    EXPECT_GE(timed_out_after, 200u);
    EXPECT_LT(timed_out_after, 300u);
}

TEST_F(Mbox, OutsideThreadContextNothingWaits) {
    run(
        [] {
            enable_route();
            ZIV_mbi_endpoint_set_active(kMisc);
            static _ziv_timer_call t;
            // The two calls treat a wait limit differently here. A send with one is refused as a
            // wrong parameter, 0x80000001, though the endpoint is started and the outbox has room.
            // A receive ignores the limit and reports the empty queue, 0x80000010.
            t.callback = +[](void*) {
                note("send from a timer " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 1, 100)));
                uint64_t payload;
                note("receive from a timer " + hex(ZIV_mbi_endpoint_receive_msg(kMisc, &payload, kForever)));
            };
            ZIV_timer_call_after(&t, 10);
            // Longer than the timer's 10, so the callback has noted both lines before the body
            // ends.
            ZIV_scheduler_pause(50);
        },
        5000);
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "send from a timer 0x80000001",
                                               "receive from a timer 0x80000010"}));
}

// ---- message formats ----

TEST_F(Mbox, SixtyFourBitFormatsCarryTheEndpointInTheTopByte) {
    static std::vector<sim::Mailbox::Pair> raw;
    raw.clear();
    host().set_format(1);
    // Has to happen before the platform start: fill_route asks the inbox for its format once,
    // while the route is created, and keeps it in route->message_format. A later change would not
    // reach the route.
    h.before_platform_start([] {
        inbox()->message_format = ZIV_MAILBOX_FORMAT_64;
        outbox()->message_format = ZIV_MAILBOX_FORMAT_64;
    });
    run([] {
        enable_route();
        ZIV_mbi_endpoint_set_active(kMisc);
        // The payload's top byte 0xFF gives way to the endpoint number 32, or 0x20, so the word
        // sent is 0x2011223344556677. In this format a payload has 56 usable bits.
        ZIV_mbi_endpoint_send_msg(kMisc, 0xFF11'2233'4455'6677ull, 0);
        raw = [] {
            std::vector<sim::Mailbox::Pair> out;
            host().set_format(256);  // read back the words as they are
            for (auto& m : host().host_take()) out.push_back({m.payload, m.endpoint});
            host().set_format(1);
            return out;
        }();
        // The other direction: 0x2000000000000042 names endpoint 32 in its top byte, and the
        // receiver must get 0x42 with that byte removed.
        host().host_write_raw({(uint64_t{kMisc} << 56) | 0x42, 0});
        uint64_t payload = 0;
        ziv_status_t st = ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0);
        note(hex(st) + " " + hex(payload));
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "0x0 0x42"}));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].word0, 0x2011'2233'4455'6677ull);
    // The second word must not repeat the endpoint number.
    EXPECT_EQ(raw[0].word1 & 0xFFFFFFFFu, 0u);
}

TEST_F(Mbox, AnUnknownMessageFormatRefusesToSend) {
    // Changing the inbox is enough to make sends fail, because the route takes its format from the
    // inbox alone. The format is not checked at creation or when the route is enabled; the first
    // send reports it.
    h.before_platform_start([] { inbox()->message_format = 7; });
    run([] {
        enable_route();
        ZIV_mbi_endpoint_set_active(kMisc);
        note(hex(ZIV_mbi_endpoint_send_msg(kMisc, 1, 0)));
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "0x8000000a"}));
}

// ---- lookups ----

TEST_F(Mbox, EndpointCallsCheckTheRouteAndTheRecord) {
    run([] {
        auto handler = +[](void*, uint64_t) -> uint32_t { return 1; };
        uint64_t payload;
        // Slot 3 is empty, so both calls answer 0x80000008, before any endpoint record is looked
        // for.
        note("route 3 " + hex(ZIV_mbi_endpoint_attach(ZIV_MBI_ENDPOINT_ID(3, kMisc), handler, nullptr)) + " " +
             hex(ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(3, kMisc))));
        // For a missing record attach answers 0x8000000c, while is_active answers 0x80000007, the
        // same as for an endpoint that exists but is not started.
        note("endpoint 20 " + hex(ZIV_mbi_endpoint_attach(20, handler, nullptr)) + " " +
             hex(ZIV_mbi_endpoint_is_active(20)));
        // Index 8 is beyond the slots and answers 0x8000000c; slot 1 exists but is empty and
        // answers 0x80000008.
        note("route slot " + hex(_ziv_mbi_route_set_enabled(8, 1)));
        note("empty slot " + hex(_ziv_mbi_route_set_enabled(1, 1)));
        note("inactive receive " + hex(ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0)));
        enable_route();
        note("receive 20 " + hex(ZIV_mbi_endpoint_receive_msg(20, &payload, 0)));
        note("disable " + hex(_ziv_mbi_route_set_enabled(0, 0)));
        // Disabling brings back the answer of a route that was never enabled.
        note("send " + hex(ZIV_mbi_endpoint_send_msg(kMisc, 1, 0)));
    });
    EXPECT_EQ(log(),
              (std::vector<std::string>{"route 3 0x80000008 0x80000008", "endpoint 20 0x8000000c 0x80000007",
                                        "route slot 0x8000000c", "empty slot 0x80000008", "inactive receive 0x80000007",
                                        "route 0x0", "receive 20 0x8000000c", "disable 0x0", "send 0x80000007"}));
}

// ---- crash log ----

TEST_F(Mbox, TheCrashLogSectionHoldsTheRegistersAndTheHistoryOldestFirst) {
    static std::vector<uint8_t> section;
    static uint32_t short_room;
    run([] {
        // An empty callback still matters: the message leaves the outbox at once, which is why the
        // section shows the outbox as empty after a send.
        host().on_send = [](const sim::Mailbox::Message&) {};
        enable_route();
        ZIV_mbi_endpoint_set_active(kMisc);
        ZIV_mbi_endpoint_send_msg(kMisc, 0x1234, 0);
        host_send(33, 0x99);
        // Room for the 28-byte header and three entries of 24 bytes, though two messages were
        // exchanged. The result must be 28 + 48 = 76 bytes, so the length follows the history and
        // not the room.
        uint8_t room[28 + 3 * 24] = {};
        section.assign(room, room + _ziv_mbi_route_crashlog_write(_ziv_mbi_routes[0], room, sizeof room));
        // One byte less than the header: the writer then writes nothing and returns 0 rather than
        // a partial header.
        short_room = _ziv_mbi_route_crashlog_write(_ziv_mbi_routes[0], room, 27);
    });
    ASSERT_EQ(section.size(), 28u + 2 * 24u);
    auto word = [](size_t at) {
        uint32_t v;
        memcpy(&v, &section[at], 4);
        return v;
    };
    auto dword = [](size_t at) {
        uint64_t v;
        // Copied because the entries start at byte 28, so their 8-byte fields do not lie on 8-byte
        // boundaries. An entry holds the endpoint at +0, the payload at +8 and the ticks at +16,
        // which puts the second one at 52, 60 and 68.
        memcpy(&v, &section[at], 8);
        return v;
    };
    EXPECT_EQ(word(0), 0x20001u);  // inbox enabled and empty
    EXPECT_EQ(word(4), ~0x10u);    // only the inbox's receive interrupt unmasked
    EXPECT_EQ(word(8), 0x20000u);  // outbox empty
    EXPECT_EQ(word(12), 0u);
    EXPECT_EQ(word(16), 4u);      // no host-side view of the outbox
    EXPECT_EQ(word(24), 0u);      // route 0
    EXPECT_EQ(dword(28), kMisc);  // sent first
    EXPECT_EQ(dword(36), 0x1234u);
    // The low two bits of the ticks field give the direction, 0 for sent and 1 for received. The
    // time comparison below masks them off so that it compares time alone.
    EXPECT_EQ(dword(44) & 3, 0u);
    EXPECT_EQ(dword(52), 33u);  // then received
    EXPECT_EQ(dword(60), 0x99u);
    EXPECT_EQ(dword(68) & 3, 1u);
    EXPECT_GE(dword(68) & ~3ull, dword(44) & ~3ull);
    EXPECT_EQ(short_room, 0u);
}

// Freeing a route removes its own section and no other: a neighbouring
// route keeps its registration.
TEST_F(Mbox, FreeingARouteUnregistersItsCrashLogSection) {
    run([] {
        _ziv_mbi_route* first = _ziv_mbi_routes[0];
        _ziv_mbi_route* second = nullptr;
        // The second route shares the first one's mailboxes and is not put in a route slot.
        // Creation does not register a crash-log section, so the test does that itself.
        note("create " + hex(_ziv_mbi_route_create(ZIV_platform.endpoints, first->inbox, first->outbox, &second)));
        ZIV_crashlog_register_handler(ziv_tag("Cmbx"), 0x300, _ziv_mbi_route_crashlog_write, second);
        _ziv_mbi_route_free(second);
        // Tag and writer are the same for both routes, so the context pointer is what tells their
        // sections apart. 0x8000000c means the free had already removed this one; the 0x0 below
        // means route 0's was still registered until that call.
        note("freed route's section " +
             hex(ZIV_crashlog_unregister_handler(ziv_tag("Cmbx"), _ziv_mbi_route_crashlog_write, second)));
        note("route 0's section " +
             hex(ZIV_crashlog_unregister_handler(ziv_tag("Cmbx"), _ziv_mbi_route_crashlog_write, first)));
    });
    EXPECT_EQ(log(),
              (std::vector<std::string>{"create 0x0", "freed route's section 0x8000000c", "route 0's section 0x0"}));
}

// ---- faults ----

// A host that floods an endpoint loses what its queue cannot hold, and the
// firmware goes on: the queue keeps the first messages in order, each drop
// is counted, and once the receiver made room the next messages are queued
// again.
TEST_F(Mbox, AFullReceiveQueueDropsAndCountsWhatItCannotHold) {
    run([] {
        enable_route();
        _ziv_mbi_endpoint* record = _ziv_mbi_route_endpoint(_ziv_mbi_routes[0], kMisc);
        // Eleven messages for a queue of 8: 0 to 7 stay, 8 to 10 are dropped and counted.
        // host_send empties the FIFO after each write, so it is the endpoint's queue that
        // overflows; an overflow of the FIFO would stop the core.
        for (uint32_t i = 0; i < kMiscDepth + 3; ++i) host_send(kMisc, i);
        note("dropped " + std::to_string(record->dropped) + ", overflowed " +
             hex(record->flags & ZIV_MBI_EP_OVERFLOWED));
        uint64_t payload = 0;
        std::string taken;
        while (ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0) == ZIV_ST_OK) taken += hex(payload) + " ";
        note("taken " + taken);
        // Nine more into the emptied queue: eight fit and the last is dropped, which takes the
        // count from 3 to 4. The count runs on and is not reset when the queue is drained.
        for (uint32_t i = 0; i < kMiscDepth + 1; ++i) host_send(kMisc, 0x100 + i);
        ZIV_mbi_endpoint_receive_msg(kMisc, &payload, 0);
        note("after the drain " + hex(payload) + ", dropped " + std::to_string(record->dropped));
    });
    EXPECT_EQ(log(),
              (std::vector<std::string>{"route 0x0", "dropped 3, overflowed 0x1000000",
                                        "taken 0x0 0x1 0x2 0x3 0x4 0x5 0x6 0x7 ", "after the drain 0x100, dropped 4"}));
}

struct ErrorCase {
    const char* what;
    // Which FIFO gets the error bits: true for the inbox, false for the outbox.
    bool inbox;
    uint32_t bits;
    const char* expected;  // pattern of the stop message
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class Errors : public Mbox, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, AFifoErrorStopsTheCoreWithTheRegister) {
    static ErrorCase c;
    c = GetParam();
    std::string message = run_to_stop([] {
        enable_route();
        host().raise_error(c.inbox, c.bits);
        ziv_cpu_poll_interrupts();
        note("not reached");
    });
    // The whole message must match, not a part of it. The h= value differs between runs, so the
    // pattern accepts any hexadecimal number there.
    EXPECT_TRUE(std::regex_match(message, std::regex(c.expected))) << message;
}

// The register values add up from the normal status: 0x20001 for an enabled, empty inbox plus
// 0x40000 for the overflow gives 60001, and 0x20000 for an empty outbox plus 0x80000 for the
// underflow gives a0000.
INSTANTIATE_TEST_SUITE_P(Bits, Errors,
                         ::testing::Values(ErrorCase{"InboxOverflow", true, sim::Mailbox::kOverflow,
                                                     R"(Mbox:overflow \(h=0x[0-9a-f]+ 110=60001\))"},
                                           ErrorCase{"OutboxUnderflow", false, sim::Mailbox::kUnderflow,
                                                     R"(Mbox:underflow \(h=0x[0-9a-f]+ 114=a0000\))"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Mbox, TheHostWritingIntoAFullInboxIsAnOverflow) {
    std::string message = run_to_stop([] {
        // The handler consumes what it sees, so the messages that fitted do not pass through the
        // endpoint's queue, which is only 8 deep.
        ZIV_mbi_endpoint_attach(
            kMisc, +[](void*, uint64_t) -> uint32_t { return 1; }, nullptr);
        uint32_t masked = ZIV_disable_interrupts();
        enable_route();
        // Runs to depth inclusive, one message more than fits. Interrupts are masked, so nothing
        // is taken out meanwhile.
        for (unsigned i = 0; i <= host().depth(); ++i) host().host_write(kMisc, i);
        note("host lost one " + std::to_string(host().inbox_count()));
        ZIV_restore_interrupts(masked);
        ziv_cpu_poll_interrupts();
    });
    // The messages that fitted are delivered first; the error follows.
    EXPECT_TRUE(std::regex_match(message, std::regex(R"(Mbox:overflow \(h=0x[0-9a-f]+ 110=60001\))"))) << message;
    // 16 is the model's depth when a test does not call set_depth: of 17 writes the last is lost.
    // The status in the stop message includes the empty bit, 0x20000, so the inbox had been
    // drained by then.
    EXPECT_EQ(log(), (std::vector<std::string>{"route 0x0", "host lost one 16"}));
}

}  // namespace
