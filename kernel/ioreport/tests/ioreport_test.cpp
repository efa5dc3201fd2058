// I/O reporting against the simulated SoC: the test plays the host. Its
// transport records what the firmware sends and answers the way a host
// would (a grant for a buffer request, an acknowledgement for a new group);
// the host's buffer is DRAM at kHostPa, read back and decoded by the host
// reader after the run.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/ioreport_reader.h"
#include "testing/harness.h"
#include "dev/force_wakeup.h"
#include "ziv/config.h"
#include "ziv/heap.h"
#include "ziv/ioreport.h"
#include "ziv/platform.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/vm.h"
#include "ziv/workloop.h"

namespace {

constexpr uint64_t kHostPa = 0x00300000;
constexpr uint32_t kEndpoint = 4;
constexpr uint64_t kUpdate = 1ull << 54;
constexpr uint64_t kAck = 2ull << 54;
// Address in the low bits, 4 units of 4 KiB from bit 44, type 1 from bit 52; the size matches the
// 16 KiB that the capacity test below counts on.
constexpr uint64_t kGrant16K = kHostPa | (4ull << 44) | (1ull << 52);

uint32_t type_of(uint64_t payload) { return static_cast<uint32_t>((payload >> 52) & 0xF); }

// Host side of the endpoint; reset by the fixture.
struct Host {
    std::vector<uint64_t> sent;    // firmware to host
    std::deque<uint64_t> queued;   // host to firmware, not consumed by the handler
    uint64_t grant = kGrant16K;    // answer to a buffer request
    bool correct_grant = false;    // the next request after `grant` gets kGrant16K
    bool acknowledge = true;       // answer each new group
    std::vector<ziv_status_t> st;  // statuses the firmware saw
    uint64_t counter = 0;          // callbacks report it
};
// Global because the transport and the value callbacks are plain function pointers and cannot
// carry a fixture; a test body and the checks after the run share it too.
Host g;

// As the mailbox interrupt does it: the message is in the endpoint queue
// before the workloop the handler signals can run, unless consumed.
void deliver(uint64_t payload) {
    g.queued.push_back(payload);
    // A non-zero return means the handler consumed the message, so the copy just queued is taken
    // back. On 0 it stays queued until the workloop fetches it through host_receive.
    if (_ziv_ioreport_endpoint_handler(_ziv_ioreport_state(), payload) != 0) g.queued.pop_back();
}

// Plays the host inside the firmware's own send: the answer reaches the endpoint handler before
// this function returns, so a grant or acknowledgement can arrive before the sender has begun to
// wait for it.
ziv_status_t host_send(uint32_t endpoint, uint64_t payload, int64_t) {
    EXPECT_EQ(endpoint, kEndpoint);
    g.sent.push_back(payload);
    if (type_of(payload) == ZIV_IOREPORT_MSG_BUFFER_REQUEST) {
        deliver(g.grant);
        // Changed after the answer, so only the first request gets the bad grant. Without this
        // switch each repeated request would be answered with the same bad grant again.
        if (g.correct_grant) g.grant = kGrant16K;
    }
    if (type_of(payload) == ZIV_IOREPORT_MSG_GROUP_ADDED && g.acknowledge) deliver(kAck);
    return ZIV_ST_OK;
}
ziv_status_t host_receive(uint32_t, uint64_t* payload, int64_t) {
    // Never waits, whatever timeout is passed: an empty queue is answered at once and leaves the
    // payload untouched.
    if (g.queued.empty()) return ZIV_ST_EMPTY;
    *payload = g.queued.front();
    g.queued.pop_front();
    return ZIV_ST_OK;
}
// The handler is accepted but not stored, since deliver calls _ziv_ioreport_endpoint_handler
// directly.
ziv_status_t host_attach(uint32_t, uint32_t (*)(void*, uint64_t), void*) { return ZIV_ST_OK; }
constexpr _ziv_ioreport_transport kHostTransport = {host_send, host_receive, host_attach};

_ziv_workloop s_loop;

// Adds the context to the counter so that a wrong context shows in the value: counter 7 with
// context 5 reports 12.
uint64_t simple_value(void* context) { return g.counter + reinterpret_cast<uintptr_t>(context); }
uint64_t state_value(void*, uint32_t channel, uint64_t* second) {
    *second = 1000 + channel;
    // Both words depend on the channel, which exposes a swapped index or word: with counter 7,
    // channel 2 reports 72 and 1002.
    return g.counter * 10 + channel;
}
// With counter 7, channel 1 reports 701; the factor of 100 keeps these values apart from those of
// state_value.
uint64_t array_value(void*, uint32_t channel) { return g.counter * 100 + channel; }

// The second name and the two words are the same for every group, so a test can look for them in
// the record; the id, the channel count and the name are what tests vary.
_ziv_ioreport_group group(uint64_t id, uint32_t channels, const char* name = "grp") {
    return _ziv_ioreport_group{id, name, "second", 0xA5A5u, 0x1122334455667788ull, channels, 0};
}

class IoReportTest : public ::testing::Test {
protected:
    // Statuses, messages and the counter would otherwise carry over from the test before, and many
    // tests compare the whole of g.st or g.sent.
    void SetUp() override { g = Host{}; }

    // Boots `body` as thread "init" after setting up the endpoint on a
    // workloop of its own; `running` first enters the running state,
    // `local` sets the endpoint up in local mode.
    void run(std::function<void()> body, bool running = true, bool local = false) {
        h.boot([body, running, local] {
            ziv_test::become_thread("init", 30);
            // Set before the set-up call, because the set-up allocates the buffer itself in local
            // mode.
            _ziv_ioreport_is_local = local;
            ZIV_workloop_init(&s_loop, "ziv_ep_work", nullptr, 2048, 57);
            // The set-up status is the first entry of g.st in each test, which is why the expected
            // lists start with one more 0 than the body pushes.
            g.st.push_back(_ziv_ioreport_endpoint_setup_on(kEndpoint, &s_loop, &kHostTransport));
            // Entering state 33 is what makes the firmware ask for a buffer. host_send grants it
            // within the call, so the body starts with the buffer mapped unless the test changed
            // the grant.
            if (running) _ziv_ioreport_power_hook(nullptr, 0, 33);
            body();
            // Keeps the thread from running past the end of the body, and lets the system go idle
            // so that run_until_idle can return.
            ziv_test::park();
        });
        h.run_until_idle();
    }

    // Reads the simulated DRAM by physical address, as a host would, so it shows what reached the
    // granted memory and does not depend on the kernel's mapping. Call it after run.
    std::vector<uint8_t> host_buffer(size_t bytes = ZIV_IOREPORT_BUFFER_BYTES) {
        std::vector<uint8_t> out(bytes);
        EXPECT_TRUE(h.soc().dram().read(kHostPa, out.data(), out.size()));
        return out;
    }
    // A report that does not decode fails the test but still returns, so callers assert the number
    // of groups before they index into it.
    sim::IoReport decoded() {
        sim::IoReport report;
        EXPECT_EQ(sim::decode_ioreport(host_buffer(), &report), sim::IoReportStatus::kOk);
        return report;
    }

    ziv_test::KernelHarness h;
};

std::vector<uint32_t> types(const std::vector<uint64_t>& sent) {
    std::vector<uint32_t> out;
    for (uint64_t p : sent) out.push_back(type_of(p));
    return out;
}

TEST_F(IoReportTest, GroupsAreLaidOutAcknowledgedAndDecoded) {
    run([] {
        g.counter = 7;
        // A simple group always has one channel: the count of 0 given here is accepted, and the
        // report below shows a single channel.
        _ziv_ioreport_group one = group(0x100, 0, "simple-name-longer-than-15");
        _ziv_ioreport_group two = group(0x200, 3, "state");
        _ziv_ioreport_group three = group(0x300, 2, nullptr);
        // A null name is allowed and must come out as an empty string; this group has neither
        // name, which covers both fields.
        three.second_name = nullptr;
        g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, reinterpret_cast<void*>(5)));
        g.st.push_back(ZIV_ioreport_add_state(&two, state_value, nullptr));
        g.st.push_back(ZIV_ioreport_add_array(&three, array_value, nullptr));
        const char* names[] = {"idle", "running9X", "off"};
        g.st.push_back(ZIV_ioreport_set_channel_names(0x200, 3, names));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, 0, 0, 0, 0}));
    // Request of 4 units of 4 KiB, reset, then one addition per group.
    ASSERT_EQ(types(g.sent), (std::vector<uint32_t>{1, 12, 8, 8, 8}));
    EXPECT_EQ(g.sent[0], (1ull << 52) | (4ull << 44));

    std::vector<uint8_t> raw = host_buffer();
    auto u32 = [&](size_t at) {
        // memcpy reads the word without any demand on alignment, since the offsets point into a
        // plain byte vector.
        uint32_t v;
        memcpy(&v, &raw[at], 4);
        return v;
    };
    auto u64 = [&](size_t at) {
        uint64_t v;
        memcpy(&v, &raw[at], 8);
        return v;
    };
    // The 16-byte header holds the magic, the group count at 4 and an 8-byte word at 8, which is
    // only required to be non-zero; the first record follows at 16.
    EXPECT_EQ(u32(0), 0x494F5262u);
    EXPECT_EQ(u32(4), 3u);
    EXPECT_NE(u64(8), 0u);
    // Second record starts after the 88-byte simple record; its first
    // channel's value, second and name code.
    const size_t state_at = 16 + 88;
    // The record starts at 16 + 88 = 104: id at 0, kind at 8, channel count at 72 and the channels
    // from 80.
    EXPECT_EQ(u64(state_at), 0x200u);
    EXPECT_EQ(u32(state_at + 8), 2u);
    EXPECT_EQ(u32(state_at + 72), 3u);
    // A state channel takes 24 bytes, for value, second word and name code, so channel 1 starts 24
    // past the table. With counter 7 its value is 7 * 10 + 1 = 71.
    EXPECT_EQ(u64(state_at + 80 + 24), 71u);
    EXPECT_EQ(u64(state_at + 80 + 32), 1001u);
    // The code packs up to eight characters into one word with the first in the highest byte, so
    // it reads left to right as a number.
    EXPECT_EQ(u64(state_at + 80 + 40), 0x72756E6E696E6739ull);  // "running9", the ninth character dropped

    sim::IoReport report = decoded();
    ASSERT_EQ(report.groups.size(), 3u);
    const sim::IoReportGroup& s = report.groups[0];
    // Group names keep 15 characters, so the 26 given are cut after "lon"; the call still
    // succeeds.
    EXPECT_EQ(s.name, "simple-name-lon");
    EXPECT_EQ(s.second_name, "second");
    EXPECT_EQ(s.word32, 0xA5A5u);
    EXPECT_EQ(s.word64, 0x1122334455667788ull);
    ASSERT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(s.channels[0].value, 12u);
    const sim::IoReportGroup& st = report.groups[1];
    // Naming the channels set the flag in this record; the array group, whose channels were not
    // named, must still show 0.
    EXPECT_EQ(st.flags, 1u);
    EXPECT_EQ(st.channels[2].name, "off");
    EXPECT_EQ(st.channels[2].value, 72u);
    const sim::IoReportGroup& a = report.groups[2];
    EXPECT_EQ(a.kind, 3u);
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.second_name, "");
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(a.channels[1].value, 701u);
    // What ioreport-read prints for it.
    std::string text = sim::format_ioreport(report);
    EXPECT_NE(text.find("3 groups"), std::string::npos) << text;
    EXPECT_NE(text.find("kind 2 \"state\" \"second\" words 0x0000a5a5 0x1122334455667788 channels 3 names-changed"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  [2] off      72 1002"), std::string::npos) << text;
}

TEST_F(IoReportTest, RegistrationWaitsForTheAcknowledgement) {
    // Static so that the thread's entry, a plain function pointer, can reach it without a capture;
    // cleared next because it would survive a repeated run of the test.
    static std::vector<std::string> order;
    order.clear();
    run([] {
        // With automatic answers off, the add below finds no acknowledgement and has to block.
        g.acknowledge = false;
        // Priority 20 is below the 30 of "init", so this thread gets the processor only once the
        // registration blocks. An add that returned without waiting would put "registered" first.
        ziv_test::spawn(
            "host",
            +[](void*) {
                // Logged before the delivery, because the acknowledgement can wake the
                // higher-priority "init" at once.
                order.push_back("host acks");
                deliver(kAck);
            },
            20);
        _ziv_ioreport_group one = group(1, 1);
        g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, nullptr));
        order.push_back("registered");
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st.back(), ZIV_ST_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"host acks", "registered"}));
}

// Group 1 of one value, group 2 of two channels.
void add_simple_and_array() {
    // The simple record takes 88 bytes, so these two records start at 16 and 104 of the buffer;
    // the test that overwrites records counts on that order.
    _ziv_ioreport_group one = group(1, 1);
    _ziv_ioreport_group arr = group(2, 2);
    g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, nullptr));
    g.st.push_back(ZIV_ioreport_add_array(&arr, array_value, nullptr));
}

TEST_F(IoReportTest, UpdateRequestRewritesValuesAndAnswers) {
    run([] {
        add_simple_and_array();
        g.counter = 3;
        // Drops the messages of bring-up and registration, so that the check sees only what the
        // deliveries below cause.
        g.sent.clear();
        // Commands 3 and 12..15 are ignored; the update is served on the
        // endpoint workloop, which runs above this thread.
        deliver((3ull << 54) | (0xFull << 52));
        deliver(kUpdate);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // A single message of type 4 shows that the ignored command got no answer and the update got
    // exactly one.
    EXPECT_EQ(types(g.sent), (std::vector<uint32_t>{4}));
    // The ignored command must be taken off the queue as well, or it would stand in front of later
    // messages.
    EXPECT_TRUE(g.queued.empty());
    sim::IoReport report = decoded();
    ASSERT_EQ(report.groups.size(), 2u);
    EXPECT_EQ(report.groups[0].channels[0].value, 3u);
    EXPECT_EQ(report.groups[1].channels[1].value, 301u);
}

// The buffer is the host's to write: what the firmware calls and where it
// writes come from its own records, so a host that rewrites a record's
// callback, context, kind and count and the group count changes nothing
// the firmware does. The record names the callback and context by the
// firmware's own addresses (docs/kernel.md).
extern "C" char __executable_start[];
TEST_F(IoReportTest, AHostThatRewritesTheRecordsChangesNothingTheFirmwareCalls) {
    run([] {
        add_simple_and_array();
        // The firmware's own mapping of the host's memory: writing through it changes the same
        // bytes a host would change.
        uint8_t* buffer = _ziv_ioreport_state()->buffer;
        const uint64_t wild = 0xDEAD0000, many = 100;
        memcpy(buffer + 4, &many, 4);
        // The starts of the two records: the header is 16 bytes and the simple record 88.
        for (uint8_t* record : {buffer + 16, buffer + 16 + 88}) {
            memcpy(record + ZIV_IOREPORT_REC_CALLBACK, &wild, 8);
            memcpy(record + ZIV_IOREPORT_REC_CONTEXT, &wild, 8);
            memcpy(record + ZIV_IOREPORT_REC_KIND, &many, 4);
            memcpy(record + ZIV_IOREPORT_REC_CHANNELS, &many, 4);
        }
        g.counter = 3;
        // The registrations have sent their messages by now; what follows must be the update's
        // answer alone.
        g.sent.clear();
        deliver(kUpdate);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(types(g.sent), (std::vector<uint32_t>{4}));
    // Read as raw bytes, because the records now hold kind 100, which the reader would not accept.
    const std::vector<uint8_t> b = host_buffer();
    auto u64 = [&](size_t at) {
        uint64_t v;
        memcpy(&v, b.data() + at, 8);
        return v;
    };
    // Offsets of the three values: 96 for the simple group, then 184 and 200 for the array, whose
    // channels take 16 bytes each for value and name code. Counter 3 gives 3, 300 and 301.
    EXPECT_EQ(u64(16 + 80), 3u);
    EXPECT_EQ(u64(16 + 88 + 80), 300u);
    EXPECT_EQ(u64(16 + 88 + 96), 301u);
    // The values only: the host's words stand as it wrote them.
    EXPECT_EQ(u64(16 + ZIV_IOREPORT_REC_CALLBACK), 0xDEAD0000u);
}

TEST_F(IoReportTest, ARecordNamesItsCallbackByTheFirmwaresAddress) {
    run([] {
        _ziv_ioreport_group one = group(1, 1);
        g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, nullptr));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    sim::IoReport report = decoded();
    ASSERT_EQ(report.groups.size(), 1u);
    // The address is given relative to the start of the executable, so the check holds wherever
    // the test program is loaded.
    EXPECT_EQ(report.groups[0].callback,
              reinterpret_cast<uintptr_t>(&simple_value) - reinterpret_cast<uintptr_t>(__executable_start));
    EXPECT_EQ(report.groups[0].context, 0u);
}

TEST_F(IoReportTest, RefusedCalls) {
    run([] {
        _ziv_ioreport_group one = group(1, 1);
        _ziv_ioreport_group state1 = group(2, 1);
        _ziv_ioreport_group array0 = group(3, 0);
        _ziv_ioreport_group arr = group(4, 4);
        // A state group needs more than one channel, so the count of 1 is refused; the array with
        // 0 channels is refused next.
        g.st.push_back(ZIV_ioreport_add_state(&state1, state_value, nullptr));
        g.st.push_back(ZIV_ioreport_add_array(&array0, array_value, nullptr));
        g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, nullptr));
        // The refused registrations must leave nothing behind: the simple group and this one are
        // still accepted after them.
        g.st.push_back(ZIV_ioreport_add_array(&arr, array_value, nullptr));
        g.st.push_back(ZIV_ioreport_set_channel_name(99, 0, "x"));  // no such group
        g.st.push_back(ZIV_ioreport_set_channel_name(4, 4, "x"));   // channel = count
        g.st.push_back(ZIV_ioreport_set_channel_name(1, 0, "x"));   // single value
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // In order: the set-up, the two bad counts, the two good groups, then an unknown group, an
    // index equal to the count, and a group whose single value has no channel name.
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, ZIV_ST_INVALID_PARAMETER, ZIV_ST_INVALID_PARAMETER, 0, 0,
                                               ZIV_ST_NOT_FOUND, ZIV_ST_NOT_FOUND, ZIV_ST_NOT_SUPPORTED}));
}

TEST_F(IoReportTest, WithoutBufferRegistrationAndNamingAreRefused) {
    run(
        [] {
            _ziv_ioreport_group one = group(1, 1);
            g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, nullptr));
            g.st.push_back(ZIV_ioreport_set_channel_name(1, 0, "x"));
        },
        false);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // Registration and naming answer with different codes when there is no buffer: not active for
    // the first, not available for the second.
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, ZIV_ST_NOT_ACTIVE, ZIV_ST_NOT_AVAILABLE}));
    // The set-up alone sends nothing; the buffer is asked for only on entry into the running
    // state.
    EXPECT_TRUE(g.sent.empty());
}

TEST_F(IoReportTest, SameNameTwiceSetsTheChangedFlagOnce) {
    static uint32_t flags_first, flags_repeat;
    run([] {
        _ziv_ioreport_group arr = group(4, 4);
        ZIV_ioreport_add_array(&arr, array_value, nullptr);
        // The group is the first one in the buffer, so its record starts right after the 16-byte
        // header. Only the lowest byte of the flags is looked at, which holds the value 1 tested
        // here.
        uint8_t* flags = _ziv_ioreport_state()->buffer + 16 + ZIV_IOREPORT_REC_FLAGS;
        g.st.push_back(ZIV_ioreport_set_channel_name(4, 1, "one"));
        flags_first = *flags;
        *flags = 0;  // the host has seen the change
        g.st.push_back(ZIV_ioreport_set_channel_name(4, 1, "one"));
        flags_repeat = *flags;
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, 0, 0}));
    EXPECT_EQ(flags_first, 1u);
    // The second call succeeds but finds the name unchanged, so the host is not told to read the
    // names again.
    EXPECT_EQ(flags_repeat, 0u);
}

TEST_F(IoReportTest, NamingThreeChannelsFromChannelTwoOfFour) {
    run([] {
        _ziv_ioreport_group arr = group(4, 4);
        ZIV_ioreport_add_array(&arr, array_value, nullptr);
        static const char* const names[] = {"c2", "c3", "c4"};
        // Three names from channel 2 on reach one past the last channel, 3: "c2" and "c3" are
        // stored, "c4" is dropped and the call still succeeds. A single name for channel 4 would
        // be answered with not found.
        g.st.push_back(_ziv_ioreport_set_channel_names_from(4, 2, 3, names));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st.back(), ZIV_ST_OK);
    sim::IoReport report = decoded();
    ASSERT_EQ(report.groups.size(), 1u);
    std::vector<std::string> names;
    for (const auto& c : report.groups[0].channels) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"", "", "c2", "c3"}));
}

TEST_F(IoReportTest, SixteenKilobytesHold186SimpleGroups) {
    static std::vector<ziv_status_t> last;
    run([] {
        uint32_t ok = 0;
        // 16384 bytes less the 16-byte header leave 16368, which is exactly 186 records of 88. The
        // last one ends on the buffer's final byte, and the 187th attempt must fail.
        for (uint64_t id = 0; id < 187; id++) {
            _ziv_ioreport_group one = group(id, 1);
            ziv_status_t st = ZIV_ioreport_add_simple(&one, simple_value, nullptr);
            if (st == ZIV_ST_OK) ok++;
            else last.push_back(st);
        }
        // Pushes the number of successes, not a status, so that the check after the run can read
        // it from g.st.
        g.st.push_back(ok);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st.back(), 186u);
    EXPECT_EQ(last, (std::vector<ziv_status_t>{ZIV_ST_NO_MEMORY}));
    // The failed attempt must not have raised the group count, or the reader would look for a
    // record past the end.
    EXPECT_EQ(decoded().groups.size(), 186u);
}

// Host grants checked before they are mapped: a refused grant gets the
// request again and the host's corrected grant is taken; a grant of size 0
// says the host has none and leaves reporting off until the next entry.
struct BadGrant {
    const char* name;
    uint64_t grant;
    // Tells the two outcomes apart: invalid parameter stands for a host without a buffer, any
    // other code for a grant that is asked for again.
    ziv_status_t why;
};
class IoReportBadGrant : public IoReportTest, public ::testing::WithParamInterface<BadGrant> {};

TEST_P(IoReportBadGrant, IsAskedForAgainUnlessTheHostHasNone) {
    g.grant = GetParam().grant;
    // Applies to the grant of size 0 as well, although the corrected grant is then never fetched
    // because no second request follows.
    g.correct_grant = true;
    run([] {
        _ziv_ioreport_group one = group(1, 1);
        g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, nullptr));
        // Read at the end of the sequence: after a repeated request it holds the corrected grant's
        // status, 0, and not that of the refused one.
        g.st.push_back(_ziv_ioreport_state()->last_grant_status);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    bool none = GetParam().why == ZIV_ST_INVALID_PARAMETER;
    if (none) {
        EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, ZIV_ST_NOT_ACTIVE, GetParam().why}));
        EXPECT_EQ(types(g.sent), (std::vector<uint32_t>{1}));
        return;
    }
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, 0, 0}));
    // The refused grant costs one more request; message 12 and the group follow only once a usable
    // buffer is there.
    EXPECT_EQ(types(g.sent), (std::vector<uint32_t>{1, 1, 12, 8}));
    EXPECT_EQ(decoded().groups.size(), 1u);
}

constexpr uint64_t k4KUnits = 1ull << 52;
INSTANTIATE_TEST_SUITE_P(
    Grants, IoReportBadGrant,
    ::testing::Values(BadGrant{"NoUnits", kHostPa | k4KUnits, ZIV_ST_INVALID_PARAMETER},
                      BadGrant{"NotPageAligned", (kHostPa + 8) | (4ull << 44) | k4KUnits, ZIV_ST_BAD_ADDRESS},
                      BadGrant{"AddressZero", (4ull << 44) | k4KUnits, ZIV_ST_BAD_ADDRESS},
                      // Bit 43 sign-extends into an address past 48 bits.
                      BadGrant{"NegativeAddress", (1ull << 43) | (4ull << 44) | k4KUnits, ZIV_ST_BAD_ADDRESS}),
    [](const ::testing::TestParamInfo<BadGrant>& info) { return std::string(info.param.name); });

TEST_F(IoReportTest, DeepStateGivesTheBufferBackAndRunningResetsIt) {
    run([] {
        _ziv_ioreport_group one = group(1, 1);
        ZIV_ioreport_add_simple(&one, simple_value, nullptr);
        // Leaving 33 does not by itself release the buffer: state 16 keeps it, while state 0 below
        // gives it back.
        _ziv_ioreport_power_hook(nullptr, 33, 16);  // sleep is not deep: kept
        g.st.push_back(_ziv_ioreport_state()->buffer != nullptr);
        _ziv_ioreport_power_hook(nullptr, 33, 0);
        g.st.push_back(_ziv_ioreport_state()->buffer != nullptr);
        // Between the deep state and the next entry into running there is no buffer, so the same
        // group that was accepted before is refused now.
        g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, nullptr));
        _ziv_ioreport_power_hook(nullptr, 0, 33);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, 1, 0, ZIV_ST_NOT_ACTIVE}));
    // The second 1 and 12 come from entering running again: a new request, and a reset that leaves
    // the report without groups.
    EXPECT_EQ(types(g.sent), (std::vector<uint32_t>{1, 12, 8, 1, 12}));
    EXPECT_EQ(decoded().groups.size(), 0u);  // owners register again
}

// Local mode: the set-up allocates the buffer; every entry into running
// announces it (type 1 with its physical address and 4 units of 4 KiB)
// instead of asking, and a deep state keeps it.
TEST_F(IoReportTest, LocalModeAnnouncesItsOwnBufferAndKeepsIt) {
    static uint64_t physical;
    run(
        [] {
            // Taken before the running state is entered, which works because the set-up has
            // already allocated the buffer; this is why the test starts with running off and calls
            // the hook itself.
            ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(_ziv_ioreport_state()->buffer), &physical);
            _ziv_ioreport_power_hook(nullptr, 0, 33);
            _ziv_ioreport_group one = group(1, 1);
            g.st.push_back(ZIV_ioreport_add_simple(&one, simple_value, nullptr));
            _ziv_ioreport_power_hook(nullptr, 33, 0);
            // In the default mode this same transition leaves the pointer null.
            g.st.push_back(_ziv_ioreport_state()->buffer != nullptr);
        },
        false, true);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, 0, 1}));
    ASSERT_EQ(types(g.sent), (std::vector<uint32_t>{1, 12, 8}));
    // The translation's status is not looked at, so this makes sure it filled in an address; the
    // comparison below relies on it.
    EXPECT_NE(physical, 0u);
    EXPECT_EQ(ziv_test::hex(g.sent[0]), ziv_test::hex((1ull << 52) | (4ull << 44) | physical));
}

TEST_F(IoReportTest, RunningEnteredTwiceKeepsOneCookie) {
    static uint32_t host_cookies;
    run([] {
        // run has already entered the running state once, so this is the second entry with no deep
        // state in between.
        _ziv_ioreport_power_hook(nullptr, 0, 33);
        // Walks the kernel's mapping table and counts the entries in use for the host's buffer; a
        // second entry would mean that the old mapping was not given up when the same address was
        // granted again.
        for (uint32_t i = 0; i < _ziv_mc_num_mappings; i++)
            if (_ziv_mc_mappings[i].vaddr != nullptr && _ziv_mc_mappings[i].paddr == kHostPa) host_cookies++;
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(host_cookies, 1u);
    EXPECT_EQ(types(g.sent), (std::vector<uint32_t>{1, 12, 1, 12}));
}

TEST_F(IoReportTest, SetUpRegistersOneLocalPowerCallback) {
    static uint32_t registered;
    run(
        [] {
            // Counts matching entries instead of looking for the first, so a callback registered
            // twice would fail the test too.
            const _ziv_power_handlers& local = _ziv_power_state.local;
            for (uint32_t i = 0; i < local.count; i++)
                if (local.callbacks[i].function == _ziv_ioreport_power_hook) registered++;
        },
        false);
    EXPECT_EQ(registered, 1u);
}

TEST_F(IoReportTest, UpdateRequestWithoutBufferStops) {
    // With running off no buffer was ever granted; the update still reaches the endpoint, and the
    // kernel halts there rather than answer with a report it does not have.
    run([] { deliver(kUpdate); }, false);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_NE(h.halt_message().find("io_reporting"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("ZIV_ST_OK == status"), std::string::npos) << h.halt_message();
}

// The kernel's providers as groups: thread channels named after their
// thread, the interrupt stack last, heap sizes as the heap reports them.
TEST_F(IoReportTest, ProvidersReportThreadsStacksAndHeap) {
    static uint32_t init_id;
    static uint64_t heap_size;
    // The identifier and count must equal those of the groups registered below: names are set by
    // identifier, and the special contexts are counted back from the end. With 8 contexts, 0 to 4
    // are threads, 5 the suspended period, 6 the scheduler and 7 interrupts.
    static _ziv_ioreport_provider times{0x500, 8}, stacks{0x600, 8};
    run([] {
        init_id = ZIV_thread_get_current_id();
        _ziv_ioreport_group t = group(0x500, 8, "times");
        _ziv_ioreport_group s = group(0x600, 8, "stacks");
        _ziv_ioreport_group hp = group(0x700, 2, "heap");
        g.st.push_back(ZIV_ioreport_add_state(&t, ZIV_ioreport_running_time, &times));
        g.st.push_back(ZIV_ioreport_add_state(&s, ZIV_ioreport_stack_bytes, &stacks));
        g.st.push_back(ZIV_ioreport_add_array(&hp, ZIV_ioreport_heap_bytes, nullptr));
        heap_size = ZIV_heap_size();
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, 0, 0, 0}));
    // With a larger id the thread would fall on one of the three special contexts, and the name
    // checks below would be meaningless.
    ASSERT_LT(init_id, 5u);
    sim::IoReport report = decoded();
    ASSERT_EQ(report.groups.size(), 3u);
    const auto& times_group = report.groups[0].channels;
    EXPECT_EQ(times_group[init_id].name, "init");
    EXPECT_GE(times_group[init_id].second, 1u);  // run count
    const auto& stack_group = report.groups[1].channels;
    EXPECT_EQ(stack_group[init_id].name, "init");
    EXPECT_GT(stack_group[init_id].second, 0u);
    // The value is the unused part of the stack and the second word its size; a thread that has
    // run has used some of it, so the two cannot be equal.
    EXPECT_LT(stack_group[init_id].value, stack_group[init_id].second);
    EXPECT_EQ(stack_group[7].second, uint64_t{ZIV_CONFIG_IRQ_STACK_LEN});  // the interrupt stack
    EXPECT_LE(stack_group[7].value, stack_group[7].second);
    const auto& heap = report.groups[2].channels;
    EXPECT_EQ(heap[1].value, heap_size);
    EXPECT_GT(heap[0].value, 0u);
    // Channel 0 is free space and channel 1 the total; thread stacks and other allocations keep
    // the first strictly below the second.
    EXPECT_LT(heap[0].value, heap[1].value);
}

TEST_F(IoReportTest, PowerAndForcedWakeupGroups) {
    static ziv_force_wakeup_times after;
    static uint32_t duty;
    run([] {
        // One assertion held while the group is registered.
        ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_DEV_START, 0, nullptr);
        // Stays asserted through both registrations and the later reading, so the assertion count
        // is 1 in the report and in the comparison copy.
        ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_FWAKE_OP_ASSERT, 0, nullptr);
        _ziv_ioreport_group p = group(0x800, 3, "power");
        _ziv_ioreport_group w = group(0x900, 3, "fwake-dram");
        g.st.push_back(ZIV_ioreport_add_array(&p, ZIV_ioreport_power_counts, nullptr));
        g.st.push_back(ZIV_ioreport_add_array(&w, ZIV_ioreport_force_wakeup, &ZIV_dev_force_wakeup_dram));
        duty = ZIV_power_get_duty_cycle();
        // Read after the group was registered: the tick counts can only have grown since, so the
        // reported ones are checked as at most these.
        ZIV_force_wakeup_times(&ZIV_dev_force_wakeup_dram, &after);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{0, 0, 0}));
    sim::IoReport report = decoded();
    ASSERT_EQ(report.groups.size(), 2u);
    EXPECT_EQ(report.groups[0].channels[0].value, duty);
    const auto& w = report.groups[1].channels;
    EXPECT_LE(w[0].value, after.off_ticks);
    EXPECT_LE(w[1].value, after.on_ticks);
    EXPECT_EQ(w[2].value, 1u);
    EXPECT_EQ(after.assert_count, 1u);
}

}  // namespace

namespace {

// The host reader on malformed buffers: every length and count is checked
// against the bytes given.
std::vector<uint8_t> report_bytes(uint32_t kind, uint32_t channels, uint32_t groups = 1) {
    // Sized for exactly one record, so a further group or a larger count runs past the end. Kind 0
    // borrows the size of kind 1, while the kind field itself stays 0.
    std::vector<uint8_t> b(16 + sim::ioreport_record_bytes(kind ? kind : 1, channels));
    uint32_t magic = sim::kIoReportMagic;
    memcpy(&b[0], &magic, 4);
    memcpy(&b[4], &groups, 4);
    memcpy(&b[16 + 8], &kind, 4);
    memcpy(&b[16 + 72], &channels, 4);
    return b;
}

TEST(IoReportReader, RefusesMalformedBuffers) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        sim::IoReportStatus status;
    };
    std::vector<uint8_t> bad_magic = report_bytes(1, 1);
    bad_magic[0] ^= 1;
    std::vector<uint8_t> cut = report_bytes(3, 4);
    // One byte short is enough: the last channel's data no longer fits as a whole.
    cut.pop_back();
    std::vector<uint8_t> huge = report_bytes(3, 1);
    // At 16 bytes a channel plus 80 the size does not fit 32 bits: it would wrap to 64 and seem to
    // fit this 112-byte buffer, so the case also covers the arithmetic of the check.
    uint32_t many = 0xFFFFFFFFu;
    memcpy(&huge[16 + 72], &many, 4);
    const Case cases[] = {
        {"well formed", report_bytes(2, 2), sim::IoReportStatus::kOk},
        {"empty", {}, sim::IoReportStatus::kTooShort},
        {"bad magic", bad_magic, sim::IoReportStatus::kBadMagic},
        {"kind 0", report_bytes(0, 1), sim::IoReportStatus::kBadKind},
        {"value cut short", cut, sim::IoReportStatus::kRecordOverrun},
        {"channel count past the buffer", huge, sim::IoReportStatus::kRecordOverrun},
        {"more groups than records", report_bytes(1, 1, 2), sim::IoReportStatus::kRecordOverrun},
        {"state table of one channel", report_bytes(2, 1), sim::IoReportStatus::kBadChannelCount},
        {"single value of two channels", report_bytes(1, 2), sim::IoReportStatus::kBadChannelCount},
    };
    for (const Case& c : cases) {
        sim::IoReport report;
        EXPECT_EQ(sim::decode_ioreport(c.bytes, &report), c.status) << c.what;
    }
}

// Groups read through the kernel's value routines show what the update
// calls stored last; refused updates change nothing.
TEST_F(IoReportTest, KernelKeptValuesReachTheHostAtTheNextUpdate) {
    static uint64_t s_one[1], s_three[3], s_states[3];
    static _ziv_ioreport_values s_simple, s_array, s_state;
    // Channel count, state in force and value array, in that order. The arrays are static, so they
    // start at zero and outlive the registrations that point to them.
    s_simple = {1, 0, s_one};
    s_array = {3, 0, s_three};
    s_state = {3, 0, s_states};
    run([] {
        _ziv_ioreport_group one = group(1, 1), arr = group(2, 3), states = group(3, 3);
        g.st.push_back(ZIV_ioreport_add_simple(&one, ZIV_ioreport_values_simple, &s_simple));
        g.st.push_back(ZIV_ioreport_add_array(&arr, ZIV_ioreport_values_array, &s_array));
        g.st.push_back(ZIV_ioreport_add_state(&states, ZIV_ioreport_values_state, &s_state));
        // The groups are already registered with zeros, so what is stored from here on reaches the
        // buffer only through the update delivered at the end.
        g.st.push_back(ZIV_ioreport_set_value(&s_simple, 0, 42));
        g.st.push_back(ZIV_ioreport_set_value(&s_array, 1, 7));
        g.st.push_back(ZIV_ioreport_add_value(&s_array, 1, 5));
        g.st.push_back(ZIV_ioreport_add_value(&s_array, 2, 2));
        // Enters states 1, 2 and 1 again: the entry counts become 0, 2 and 1, and state 1 is the
        // one in force.
        for (uint32_t state : {1u, 2u, 1u}) g.st.push_back(ZIV_ioreport_state_set(&s_state, state));
        g.st.push_back(ZIV_ioreport_set_value(&s_array, 3, 1));
        // Refused before anything is stored, so state 1 stays in force and no count changes.
        g.st.push_back(ZIV_ioreport_state_set(&s_state, 3));
        g.st.push_back(ZIV_ioreport_add_value(nullptr, 0, 1));
        deliver(kUpdate);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // The successes add up to 11: the set-up, three registrations, four value calls and three
    // state entries.
    const ziv_status_t kOk = ZIV_ST_OK;
    // The set-up, three registrations, eight updates, then the refusals.
    EXPECT_EQ(g.st, (std::vector<ziv_status_t>{kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, kOk, ZIV_ST_NOT_FOUND,
                                               ZIV_ST_NOT_FOUND, ZIV_ST_INVALID_PARAMETER}));
    sim::IoReport report = decoded();
    ASSERT_EQ(report.groups.size(), 3u);
    EXPECT_EQ(report.groups[0].channels[0].value, 42u);
    std::vector<uint64_t> array, state_values, in_force;
    for (const auto& c : report.groups[1].channels) array.push_back(c.value);
    for (const auto& c : report.groups[2].channels) {
        state_values.push_back(c.value);
        in_force.push_back(c.second);
    }
    // Channel 1 was set to 7 and then raised by 5; channel 2 was only added to, starting from
    // zero.
    EXPECT_EQ(array, (std::vector<uint64_t>{0, 12, 2}));
    EXPECT_EQ(state_values, (std::vector<uint64_t>{0, 2, 1}));
    // Only the state in force has 1 as its second word, although state 2 was entered as well.
    EXPECT_EQ(in_force, (std::vector<uint64_t>{0, 1, 0}));
}

}  // namespace
