// Kernel log through the syslog device into a host ring in simulated DRAM:
// the host side reads the ring with the host reader after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/host/syslog_reader.h"
#include "testing/harness.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"

namespace {

constexpr uint64_t kHostPa = 0x00300000;  // the host's ring in DRAM
constexpr uint32_t kTextSize = 80;
constexpr uint32_t kRemoteEntries = 16;
constexpr uint32_t kInfo = 5;
constexpr uint32_t kRunning = 33;
constexpr uint32_t kShallow = 20;

// Host-side record of what the firmware did.
struct Record {
    std::vector<uint64_t> sent;
    std::vector<std::string> events;
};
Record g;

_ziv_endpoint_config ep(uint32_t number, uint32_t depth, const char* name) {
    return _ziv_endpoint_config{number, depth, 0, {}, name};
}
struct Table {
    Table() {
        bytes.resize(sizeof(_ziv_mbi_config) + 3 * sizeof(_ziv_endpoint_config));
        auto* t = reinterpret_cast<_ziv_mbi_config*>(bytes.data());
        t->endpoints[0] = ep(2, 16, "syslog");
        t->endpoints[1] = ep(32, 8, "misc");
    }
    std::vector<uint8_t> bytes;
};
const _ziv_mbi_config* table() {
    static const Table t;
    return reinterpret_cast<const _ziv_mbi_config*>(t.bytes.data());
}

// When asked, the capture sender logs in turn, as a mailbox driver might:
// called from inside a log call, the re-entrancy guard must drop that line.
bool s_sender_logs;
ziv_status_t capture(uint32_t endpoint, uint64_t payload, uint32_t) {
    g.sent.push_back(payload);
    if ((endpoint & 0xFF) != ZIV_SYSLOG_ENDPOINT) g.events.push_back("wrong endpoint");
    if (s_sender_logs) _ziv_log(kInfo, "nested.cpp", 1, "nested line");
    return ZIV_ST_OK;
}

// A host-to-firmware message as the mailbox would deliver it.
void host_sends(uint64_t payload) {
    _ziv_mbi_endpoint* e = _ziv_mbi_route_endpoint(_ziv_mbi_routes[0], ZIV_SYSLOG_ENDPOINT);
    ZIV_queue_try_add(&e->queue, &payload);
    if (e->handler) e->handler(e->handler_context, payload);
}
uint64_t grant(uint64_t address) { return address; }
uint64_t consumed(uint32_t index) { return (1ull << 54) | index; }
uint64_t entry_msg(uint32_t index) { return (5ull << 52) | index; }
uint64_t sent_request() { return ZIV_syslog_buffer_message(0, 4096); }
uint64_t geometry(uint32_t count) { return (8ull << 52) | (uint64_t(kTextSize) << 24) | count; }

// Power transitions run on their own thread (they block on the host).
struct Transition {
    uint32_t old_state, new_state;
};
Transition s_transition;
void change_power(uint32_t old_state, uint32_t new_state) {
    s_transition = {old_state, new_state};
    ziv_test::spawn(
        "power",
        +[](void*) {
            _ziv_syslog_host_power_changed(_ziv_syslog_device, s_transition.old_state, s_transition.new_state);
            g.events.push_back("power " + std::to_string(s_transition.new_state));
        },
        40);
    ZIV_scheduler_pause(100);
}

class Syslog : public ::testing::Test {
protected:
    void SetUp() override {
        g = Record{};
        s_sender_logs = false;
    }
    void run(std::function<void()> body) {
        h.before_platform_start([] { ZIV_platform.endpoints = table(); });
        h.boot([body] {
            ziv_test::become_thread("init", 62);
            ziv_test::attach_terminator();
            _ziv_syslog_sender = capture;
            body();
            g.events.push_back("end");
            ziv_test::park();
        });
        h.run_for(20000);  // virtual time: every pause of a body has passed
    }
    std::vector<sim::SyslogEntry> host_ring(uint64_t at = kHostPa) {
        std::vector<uint8_t> dump((kTextSize + 32) * kRemoteEntries);
        EXPECT_TRUE(h.soc().dram().read(at, dump.data(), dump.size()));
        std::vector<sim::SyslogEntry> entries;
        std::string error;
        EXPECT_TRUE(sim::decode_syslog_ring(dump.data(), dump.size(), kTextSize, &entries, &error)) << error;
        return entries;
    }
    ziv_test::KernelHarness h;
};

TEST_F(Syslog, LinesBeforeTheHostRingReachItInOrderWithTagsAndTruncation) {
    run([] {
        _ziv_log(kInfo | 0x18, "abcdefghijklmnopqrstuvwxyz.cpp", 1234, "early %d", 1);
        _ziv_log(kInfo, "short.cpp", 7, "%s", std::string(100, 'x').c_str());
        change_power(0, kRunning);  // asks for the host ring and waits for it
        g.events.push_back("granting");
        host_sends(grant(kHostPa));
        ZIV_scheduler_pause(100);
        s_sender_logs = true;
        _ziv_log(kInfo, "late.cpp", 42, "after wake");
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.events, (std::vector<std::string>{"granting", "power 33", "end"}));
    uint64_t request = (1ull << 52) | (1ull << 44);  // 16 entries of 112 bytes: one 4 KiB unit, address 0
    EXPECT_EQ(g.sent,
              (std::vector<uint64_t>{geometry(kRemoteEntries), request, entry_msg(0), entry_msg(1), entry_msg(2)}));
    auto entries = host_ring();
    ASSERT_EQ(entries.size(), 3u);  // the nested lines were dropped
    EXPECT_EQ(entries[0].tag, "mnopqrstuvwxyz.cpp:1234");
    EXPECT_EQ(entries[0].text, "early 1");
    EXPECT_EQ(entries[0].level, kInfo);
    EXPECT_EQ(entries[0].categories, 0x18u);
    EXPECT_FALSE(entries[0].truncated);
    EXPECT_EQ(entries[1].tag, "short.cpp:7");
    EXPECT_EQ(entries[1].text, std::string(79, 'x'));
    EXPECT_TRUE(entries[1].truncated);
    EXPECT_EQ(entries[2].index, 2u);
    EXPECT_EQ(entries[2].tag, "late.cpp:42");
    EXPECT_EQ(entries[2].text, "after wake");
}

TEST_F(Syslog, AsleepTheOwnRingKeepsSevenOfEightAndTheHostGetsThemOnWake) {
    run([] {
        for (int i = 0; i < 8; ++i) _ziv_log(kInfo, "loop.cpp", 10 + i, "line %d", i);
        change_power(0, kRunning);
        host_sends(grant(kHostPa));
        ZIV_scheduler_pause(100);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_EQ(g.sent.size(), 2u + 7u);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(g.sent[2 + i], entry_msg(i));
    auto entries = host_ring();
    ASSERT_EQ(entries.size(), 7u);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(entries[i].text, "line " + std::to_string(i));
}

// A refused grant's line finds the own ring full: it is held and reaches
// the host right after the collected lines, once the corrected grant maps
// the ring. A plain line past the full ring is still dropped.
TEST_F(Syslog, ARefusalLineReachesTheHostPastAFullOwnRing) {
    run([] {
        for (int i = 0; i < 7; ++i) _ziv_log(kInfo, "loop.cpp", 10 + i, "line %d", i);
        _ziv_log(kInfo, "loop.cpp", 20, "dropped");
        change_power(0, kRunning);
        host_sends(grant(0x7FF0000000ull));
        ZIV_scheduler_pause(100);
        host_sends(grant(kHostPa));
        ZIV_scheduler_pause(100);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    std::vector<std::string> texts;
    for (const auto& e : host_ring()) texts.push_back(e.text);
    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i) expected.push_back("line " + std::to_string(i));
    expected.push_back("syslogd: ring grant 0x7ff0000000 refused 80000002, asking again");
    EXPECT_EQ(texts, expected);
}

// A fall to a shallow state keeps the host ring; the next rise must start
// its indices over rather than find the old write index.
TEST_F(Syslog, ARiseAfterAShallowStateStartsTheHostRingOver) {
    run([] {
        change_power(0, kRunning);
        host_sends(grant(kHostPa));
        ZIV_scheduler_pause(100);
        _ziv_log(kInfo, "a.cpp", 1, "first");
        host_sends(consumed(0));
        ZIV_scheduler_pause(100);
        change_power(kRunning, kShallow);
        _ziv_log(kInfo, "b.cpp", 2, "second");
        change_power(kShallow, kRunning);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.events, (std::vector<std::string>{"power 33", "power 20", "power 33", "end"}));
    // No second geometry or request: the ring stayed announced and mapped.
    EXPECT_EQ(g.sent, (std::vector<uint64_t>{geometry(kRemoteEntries), (1ull << 52) | (1ull << 44), entry_msg(0),
                                             entry_msg(0)}));
    auto entries = host_ring();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].index, 0u);
    EXPECT_EQ(entries[0].text, "second");
}

// A slot written again holds nothing of the longer entry before it: the
// host reads every byte of the entry it is handed (tag and text zero after
// their NUL, word 4 zero).
TEST_F(Syslog, AReusedSlotHoldsNothingOfTheEntryBefore) {
    run([] {
        _ziv_log(kInfo, "a_rather_long_file_name.cpp", 1234, "a first line, longer than the next by far");
        change_power(0, kRunning);
        host_sends(grant(kHostPa));
        ZIV_scheduler_pause(100);
        host_sends(consumed(0));
        ZIV_scheduler_pause(100);
        change_power(kRunning, kShallow);
        _ziv_log(kInfo, "b.cpp", 2, "second");  // the own ring's slot 0 again
        change_power(kShallow, kRunning);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    auto entries = host_ring();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "second");
    EXPECT_EQ(entries[0].unaccounted, "");
}

// Shared mode: the own ring is the host's; the rise tells its address and
// announces what collected there, with no copy and no request.
uint64_t s_shared_address;
const uint8_t* s_shared_base;  // the firmware's memory, readable in this process
TEST_F(Syslog, SharedModeGivesTheOwnRingToTheHost) {
    h.before_platform_start([] {
        ZIV_platform.endpoints = table();
        _ziv_syslog_default_device.shared = 1;
    });
    h.boot([] {
        ziv_test::become_thread("init", 62);
        ziv_test::attach_terminator();
        _ziv_syslog_sender = capture;
        _ziv_log(kInfo, "s.cpp", 5, "kept %s", "here");
        s_shared_address = _ziv_syslog_default_device.local_db.address;
        s_shared_base = _ziv_syslog_default_device.local_db.base;
        change_power(0, kRunning);
        ziv_test::park();
    });
    h.run_for(20000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_NE(s_shared_address, 0u);
    uint64_t buffer = (1ull << 52) | (1ull << 44) | s_shared_address;  // 8 entries of 112 bytes: one 4 KiB unit
    EXPECT_EQ(g.sent, (std::vector<uint64_t>{geometry(8), buffer, entry_msg(0)}));
    std::vector<uint8_t> dump(s_shared_base, s_shared_base + (kTextSize + 32) * 8);
    std::vector<sim::SyslogEntry> entries;
    std::string error;
    ASSERT_TRUE(sim::decode_syslog_ring(dump.data(), dump.size(), kTextSize, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "s.cpp:5");
    EXPECT_EQ(entries[0].text, "kept here");
}

TEST_F(Syslog, ConsumingAFreeEntryStopsTheCore) {
    run([] {
        change_power(0, kRunning);
        host_sends(grant(kHostPa));
        ZIV_scheduler_pause(100);
        host_sends(consumed(3));
        ZIV_scheduler_pause(100);
    });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("dev_syslog_mbi"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("entry->type != SYSLOG_ENTRY_TYPE_UNUSED"), std::string::npos);
}

TEST_F(Syslog, LevelZeroStopsTheCoreAndNeverReachesTheRing) {
    run([] {
        change_power(0, kRunning);
        host_sends(grant(kHostPa));
        ZIV_scheduler_pause(100);
        _ziv_log(0, "fatal.cpp", 9, "disk on fire %d", 3);
    });
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_NE(h.halt_message().find("disk on fire 3"), std::string::npos) << h.halt_message();
    EXPECT_EQ(g.sent.size(), 2u);  // geometry and request only
}

// Host sequences the protocol leaves unanswered: each is refused with a log
// line or takes effect safely, and the firmware keeps running and logging.
// `ring_at` is where the line "probe" must end up (0: in no host ring,
// because no usable ring was granted). A refused grant is asked for again,
// so the host's corrected grant is taken: `requests` counts the requests.
struct HostSequence {
    const char* name;
    void (*body)();
    uint64_t ring_at;
    const char* refusal;  // the log line that refused the host's message, or null
    uint32_t requests = 1;
};
void PrintTo(const HostSequence& c, std::ostream* os) { *os << c.name; }
constexpr uint64_t kOtherPa = kHostPa + 0x10000;
void probe() {
    _ziv_log(kInfo, "p.cpp", 1, "probe");
    ZIV_scheduler_pause(100);
}
// DRAM the firmware holds as heap (a loader's extra heap): never a ring.
constexpr uint64_t kHeapPoolPa = kHostPa + 0x20000, kHeapPoolBytes = 0x8000;
const HostSequence kHostSequences[] = {
    {"ConsumedBeforeAnyRing",
     [] {
         host_sends(consumed(0));
         ZIV_scheduler_pause(100);
         change_power(0, kRunning);
         host_sends(grant(kHostPa));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa, "syslogd: entry 0 consumed without a ring"},
    {"ConsumedOutOfRange",
     [] {
         change_power(0, kRunning);
         host_sends(grant(kHostPa));
         ZIV_scheduler_pause(100);
         host_sends(consumed(kRemoteEntries));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa, "syslogd: entry index 16 out of range"},
    {"GrantWithNothingRequestedIsNotKept",
     [] {
         host_sends(grant(kOtherPa));
         ZIV_scheduler_pause(100);
         change_power(0, kRunning);
         host_sends(grant(kHostPa));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa, "syslogd: unrequested ring grant 0x310000 ignored"},
    {"SecondGrantLeavesTheRingInUse",
     [] {
         change_power(0, kRunning);
         host_sends(grant(kHostPa));
         ZIV_scheduler_pause(100);
         host_sends(grant(kOtherPa));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa, "syslogd: unrequested ring grant 0x310000 ignored"},
    {"GrantNotPageAlignedThenCorrected",
     [] {
         change_power(0, kRunning);
         host_sends(grant(kHostPa + 0x80));
         ZIV_scheduler_pause(100);
         host_sends(grant(kHostPa));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa, "syslogd: ring grant 0x300080 refused 80000002, asking again", 2},
    {"GrantOutsideDramThenCorrected",
     [] {
         change_power(0, kRunning);
         host_sends(grant(0x7FF0000000ull));
         ZIV_scheduler_pause(100);
         host_sends(grant(kHostPa));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa, "syslogd: ring grant 0x7ff0000000 refused 80000002, asking again", 2},
    {"GrantOverTheFirmwaresHeapThenCorrected",
     [] {
         ziv_test::add_heap_pool_in_dram(kHeapPoolPa, kHeapPoolBytes);
         change_power(0, kRunning);
         host_sends(grant(kHeapPoolPa + 0x1000));
         ZIV_scheduler_pause(100);
         host_sends(grant(kHostPa));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa, "syslogd: ring grant 0x321000 refused 80000002, asking again", 2},
    {"CorrectionSentBeforeTheNewRequest",
     [] {
         change_power(0, kRunning);
         host_sends(grant(0x7FF0000000ull));
         host_sends(grant(kHostPa));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa, "syslogd: ring grant 0x7ff0000000 refused 80000002, asking again"},
    {"GrantOfAddressZeroSaysTheHostHasNone",
     [] {
         change_power(0, kRunning);
         host_sends(grant(0));
         ZIV_scheduler_pause(100);
         probe();
     },
     0, "syslogd: ring grant 0x0 refused 80000008"},
    {"RingOnA4KiBBoundaryKeepsItsOffset",
     [] {
         change_power(0, kRunning);
         host_sends(grant(kHostPa + 0x1000));
         ZIV_scheduler_pause(100);
         probe();
     },
     kHostPa + 0x1000, nullptr},
    {"RingOnTheFirstPageAfterZero",
     [] {
         change_power(0, kRunning);
         host_sends(grant(0x1000));
         ZIV_scheduler_pause(100);
         probe();
     },
     0x1000, nullptr},
};

class SyslogHostSequence : public Syslog, public ::testing::WithParamInterface<HostSequence> {};

TEST_P(SyslogHostSequence, KeepsRunningAndLogging) {
    run(GetParam().body);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_FALSE(g.events.empty());
    EXPECT_EQ(g.events.back(), "end");
    // The power change returned: no power thread is left waiting for a grant.
    EXPECT_NE(std::find(g.events.begin(), g.events.end(), "power 33"), g.events.end());
    bool announced = std::find(g.sent.begin(), g.sent.end(), entry_msg(0)) != g.sent.end();
    std::vector<std::string> texts;
    if (GetParam().ring_at == 0) {
        EXPECT_FALSE(announced);  // the lines wait in the own ring
        const _ziv_syslog_ring& own = _ziv_syslog_device->local_db;
        for (uint32_t i = own.rdptr; i != own.wrptr; i = (i + 1) % own.count)
            texts.push_back(reinterpret_cast<const _ziv_syslog_entry*>(own.base + i * (kTextSize + 32))->text);
    } else {
        EXPECT_TRUE(announced);
        for (const auto& e : host_ring(GetParam().ring_at)) texts.push_back(e.text);
    }
    std::vector<std::string> expected;
    if (GetParam().refusal) expected.push_back(GetParam().refusal);
    expected.push_back("probe");
    EXPECT_EQ(texts, expected);
    uint64_t request = sent_request();
    EXPECT_EQ(std::count(g.sent.begin(), g.sent.end(), request), GetParam().requests);
    if (GetParam().ring_at != kOtherPa) {
        std::vector<uint8_t> other(32);
        ASSERT_TRUE(h.soc().dram().read(kOtherPa, other.data(), other.size()));
        EXPECT_EQ(other, std::vector<uint8_t>(32, 0)) << "a refused grant's memory was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Host, SyslogHostSequence, ::testing::ValuesIn(kHostSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SyslogReader, DecodesFromTheReadIndexAndRefusesBadGeometry) {
    const uint32_t text = 8, stride = 32 + text;
    std::vector<uint8_t> dump(3 * stride, 0);
    auto put = [&](uint32_t i, uint32_t header, const char* tag, const char* body) {
        uint8_t* e = dump.data() + i * stride;
        std::memcpy(e, &header, 4);
        std::memcpy(e + 8, tag, std::min<size_t>(strlen(tag), 24));  // may fill the field without a NUL
        std::memcpy(e + 32, body, std::min<size_t>(strlen(body), text));
    };
    put(0, 0x80000003u, "a.c:1", "wrapped!");              // text fills its field: no NUL
    put(1, 0xFFFFFFFFu, "", "");                           // free
    put(2, 0x40000002u, "abcdefghijklmnopqrstuvwx", "z");  // tag without NUL
    std::vector<sim::SyslogEntry> out;
    std::string error;
    ASSERT_TRUE(sim::decode_syslog_ring(dump.data(), dump.size(), text, &out, &error, 2));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].index, 2u);
    EXPECT_EQ(out[0].tag, "abcdefghijklmnopqrstuvwx");
    EXPECT_TRUE(out[0].no_wait);
    EXPECT_EQ(out[1].text, "wrapped!");
    EXPECT_EQ(sim::format_syslog_entry(out[1]), "[0] L3 a.c:1 wrapped! (truncated)");
    EXPECT_FALSE(sim::decode_syslog_ring(dump.data(), dump.size() - 1, text, &out, &error));
    EXPECT_FALSE(sim::decode_syslog_ring(dump.data(), dump.size(), 6, &out, &error));
    EXPECT_FALSE(sim::decode_syslog_ring(dump.data(), dump.size(), text, &out, &error, 3));
}

}  // namespace

// The host dumps what it granted: the 16-entry ring of 112-byte entries in
// the first 1792 bytes of a 4 KiB page, the rest never written.
TEST(SyslogReader, ReadsTheWholeGrantedBuffer) {
    const uint32_t text = 80, stride = 32 + text, entries = 16;
    std::vector<uint8_t> grant(4096, 0);
    for (uint32_t i = 0; i < entries; ++i) std::memset(grant.data() + i * stride, 0xFF, 4);
    const uint32_t header = 0x00000004u;
    std::memcpy(grant.data() + 15 * stride, &header, 4);
    std::memcpy(grant.data() + 15 * stride + 8, "z.c:9", 5);
    std::memcpy(grant.data() + 15 * stride + 32, "last slot", 9);
    std::vector<sim::SyslogEntry> out;
    std::string error;
    ASSERT_TRUE(sim::decode_syslog_ring(grant.data(), grant.size(), text, &out, &error, 15)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(sim::format_syslog_entry(out[0]), "[15] L4 z.c:9 last slot");
    EXPECT_FALSE(sim::decode_syslog_ring(grant.data(), grant.size(), text, &out, &error, 16))
        << "the read index lies past the ring's 16 entries";
    grant[4000] = 1;
    EXPECT_FALSE(sim::decode_syslog_ring(grant.data(), grant.size(), text, &out, &error));
    EXPECT_NE(error.find("not zero"), std::string::npos) << error;
}
