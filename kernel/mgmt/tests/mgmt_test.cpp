// The management link against a scripted host on the simulated mailbox:
// the start-up exchange (hello, endpoint map, power acknowledgements), echo,
// the endpoint map's blocks, the stops a faulty host triggers, endpoints
// closed on leaving the running state, and a host that reports its running
// state again after a quiesce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/cpu.h"
#include "dev/tests/chip_test_util.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/thread.h"

namespace {

using chip_test::board;
using chip_test::note;
using ziv_test::hex;

constexpr uint32_t kMgmt = 0;

// Management endpoint, crash log and two application endpoints: map words
// 0 and 1 are both non-zero.
const _ziv_mbi_config kFullTable = {
    0,
    {
        {0, 8, 0, {}, "mgmt"},
        {1, 4, 0, {}, "crashlog"},
        {32, 8, 0, {}, "misc"},
        {33, 8, 0, {}, "accel"},
        {0, 0, 0, {}, nullptr},
    },
};
const _ziv_mbi_config kSystemOnlyTable = {
    0,
    {
        {0, 8, 0, {}, "mgmt"},
        {1, 4, 0, {}, "crashlog"},
        {0, 0, 0, {}, nullptr},
    },
};

sim::Mailbox& host() { return board().mailbox(); }
uint64_t msg(uint64_t type, uint64_t fields) { return type << 52 | fields; }
uint32_t type_of(uint64_t m) { return (m >> 52) & 0xF; }

// The host's side: answers the hello and every endpoint-map block at once,
// and logs what the firmware sends.
struct Script {
    uint32_t reply_low = 11, reply_high = 11;
    uint32_t ack_mask = 0xFFFFFFFF;  // endpoints of each block the host starts
    bool report_running = true;      // reports its own state 33 after the local ack
};
Script g_script;
std::vector<uint64_t> g_sent;

void host_answers(const sim::Mailbox::Message& m) {
    if (m.endpoint != kMgmt) return;
    g_sent.push_back(m.payload);
    uint64_t p = m.payload;
    switch (type_of(p)) {
        case 1:
            host().host_write(kMgmt, msg(2, g_script.reply_low | g_script.reply_high << 16 | 0xABCDEull << 32));
            break;
        case 8: host().host_write(kMgmt, (p & ~0xFFFFFFFFull) | (p & g_script.ack_mask)); break;
        case 7:
            if ((p & 0xFFFFFFFF) == 0x20 && g_script.report_running) host().host_write(kMgmt, msg(11, 0x20));
            break;
    }
}

void host_sends(uint64_t payload) {
    host().host_write(kMgmt, payload);
    ziv_cpu_poll_interrupts();
}

bool started(uint32_t n) { return ZIV_mbi_endpoint_is_active(n) == ZIV_ST_OK; }

// A thread that notes each time the host's services become available.
void services_watcher(void*) {
    ZIV_mgmt_wait_for_services();
    note("services");
}

// A fresh host for a harness of its own (table cases boot one per case).
void play_host_on(ziv_test::KernelHarness& k) {
    chip_test::g_board = &k.board();
    chip_test::g_log.clear();
    g_sent.clear();
    g_script = {};
    k.board().mailbox().on_send = host_answers;
}

class Mgmt : public chip_test::Fixture {
protected:
    void SetUp() override {
        chip_test::Fixture::SetUp();
        g_script = {};
        g_sent.clear();
        use_table(&kFullTable);
        host().on_send = host_answers;
    }
    void use_table(const _ziv_mbi_config* table) {
        static const _ziv_mbi_config* chosen;
        chosen = table;
        h.before_platform_start([] { ZIV_platform.endpoints = chosen; });
    }
    std::vector<std::string> log() const { return chip_test::g_log; }
    static std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (uint64_t p : g_sent) out.push_back(hex(p));
        return out;
    }
};

// Brings the link up as an image's main does.
void start_link() {
    ziv_test::spawn("watcher", services_watcher, 20);
    ZIV_power_enable(false);
    ZIV_scheduler_pause(100);
}

TEST_F(Mgmt, StartUpExchangeOpensTheLinkAndTheHostsEndpoints) {
    run(
        [] {
            start_link();
            note("link " + hex(_ziv_mgmt->link_state) + " host " + hex(_ziv_mgmt->host_value));
            note(std::string("started ") + (started(1) ? "1" : "-") + (started(32) ? "32" : "-") +
                 (started(33) ? "33" : "-"));
            host_sends(0x0030000012345678ull);  // echo
            ZIV_scheduler_pause(100);
        },
        5000);
    EXPECT_EQ(h.platform_start_status(), 0u);
    EXPECT_EQ(log(), (std::vector<std::string>{"services", "link 0x4 host 0xabcde", "started 13233"}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"0x100000000b000b", "0x80000000000003", "0x88000100000003",
                                                "0x70000000000020", "0xb0000000000020", "0x40000012345678"}));
}

// Block 0's bit 0 stands for the management endpoint, never started by the
// host's acknowledgement; bit 1 starts the crash log.
TEST_F(Mgmt, ATableOfSystemEndpointsSendsOneLastBlock) {
    struct Case {
        uint32_t ack_mask;
        bool crashlog_started;
    };
    for (const Case& c : {Case{0x1, false}, Case{0x2, true}}) {
        SCOPED_TRACE(c.ack_mask);
        ziv_test::KernelHarness k;
        play_host_on(k);
        g_script.ack_mask = c.ack_mask;
        k.before_platform_start([] { ZIV_platform.endpoints = &kSystemOnlyTable; });
        k.run_as_thread(
            [] {
                start_link();
                note(started(1) ? "crashlog started" : "crashlog stopped");
            },
            5000);
        EXPECT_FALSE(k.halted()) << k.halt_message();
        EXPECT_EQ(chip_test::g_log,
                  (std::vector<std::string>{"services", c.crashlog_started ? "crashlog started" : "crashlog stopped"}));
        ASSERT_GE(g_sent.size(), 2u);
        EXPECT_EQ(hex(g_sent[1]), "0x88000000000003");
    }
    chip_test::g_board = &h.board();
}

TEST_F(Mgmt, AHelloReplyWithAnotherVersionStopsAfterWakingTheWaiters) {
    g_script.reply_high = 12;
    std::string stop = run_to_stop(
        [] {
            ZIV_power_enable(false);
            ZIV_scheduler_pause(100);
        },
        5000);
    EXPECT_NE(stop.find("MGMT msg=0x2abcde000c000b st=8000000b"), std::string::npos) << stop;
}

// What a faulty host sends once the link is up, and the stop it causes.
TEST_F(Mgmt, ProtocolViolationsStopTheCore) {
    struct Case {
        uint64_t message;
        const char* stop;
    };
    const Case cases[] = {
        {msg(11, 0x20), "Invalid AP power: 33"},  // the state it reported last
        {msg(4, 7), "MGMT msg=0x40000000000007 st=80000003"},
        {msg(9, 0), "MGMT msg=0x90000000000000 st=8000000b"},
        {msg(5, 3 | 32ull << 32), "ZIV_ST_OK == status"},     // no such command
        {msg(5, 1 | 40ull << 32), "ZIV_ST_OK == status"},     // stop of a missing endpoint
        {msg(5, 2 | 0x740ull << 32), "ZIV_ST_OK == status"},  // start on an empty route
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        ziv_test::KernelHarness k;
        play_host_on(k);
        k.before_platform_start([] { ZIV_platform.endpoints = &kFullTable; });
        static uint64_t message;
        message = c.message;
        k.run_as_thread(
            [] {
                start_link();
                host_sends(message);
                ZIV_scheduler_pause(100);
            },
            5000);
        EXPECT_TRUE(k.halted());
        EXPECT_NE(k.halt_message().find(c.stop), std::string::npos) << k.halt_message();
    }
    chip_test::g_board = &h.board();
}

TEST_F(Mgmt, TheHostStartsAndStopsEndpointsAtInterruptLevel) {
    g_script.ack_mask = 0x2;  // the map leaves endpoint 32 stopped
    run(
        [] {
            start_link();
            note(started(32) ? "32 started" : "32 stopped");
            host_sends(msg(5, 2 | 32ull << 32));
            note(started(32) ? "32 started" : "32 stopped");
            host_sends(msg(5, 1 | 32ull << 32));
            note(started(32) ? "32 started" : "32 stopped");
        },
        5000);
    EXPECT_EQ(log(), (std::vector<std::string>{"services", "32 stopped", "32 started", "32 stopped"}));
}

// Registered before the management link, so on a fall it runs after it.
void note_endpoints_on_fall(void*, uint32_t from, uint32_t to) {
    if (from != ZIV_POWER_ON || to == ZIV_POWER_ON) return;
    note("to " + std::to_string(to) + ": 1 " + (started(1) ? "on" : "off") + ", 32 " + (started(32) ? "on" : "off"));
}

TEST_F(Mgmt, LeavingTheRunningStateStopsEndpointsAndKeepsTheCrashLogForANap) {
    struct Case {
        uint32_t wire;
        const char* seen;
    };
    for (const Case& c : {Case{0x201, "to 8: 1 on, 32 off"}, Case{0x0, "to 1: 1 off, 32 off"}}) {
        SCOPED_TRACE(c.seen);
        ziv_test::KernelHarness k;
        play_host_on(k);
        k.before_platform_start([] {
            ZIV_platform.endpoints = &kFullTable;
            ZIV_power_register_callback(note_endpoints_on_fall, nullptr);
        });
        static uint32_t wire;
        wire = c.wire;
        k.run_as_thread(
            [] {
                start_link();
                host_sends(msg(6, wire));
                ZIV_scheduler_pause(100);
            },
            5000);
        EXPECT_FALSE(k.halted()) << k.halt_message();
        ASSERT_GE(chip_test::g_log.size(), 2u);
        EXPECT_EQ(chip_test::g_log[1], c.seen);
    }
    chip_test::g_board = &h.board();
}

// After a quiesce the link is opened again; the host then reports its
// running state once more, which is acknowledged and not taken for a
// repeat.
TEST_F(Mgmt, AHostReportingRunningAgainAfterAQuiesceIsAcknowledged) {
    run(
        [] {
            start_link();
            host_sends(msg(6, 0x10));  // quiesce
            ZIV_scheduler_pause(100);
            note("link " + hex(_ziv_mgmt->link_state) + " services " + hex(_ziv_mgmt->services));
            ziv_test::spawn("watcher 2", services_watcher, 20);
            host_sends(msg(6, 0x20));  // running again: a new handshake
            ZIV_scheduler_pause(100);
        },
        5000);
    EXPECT_EQ(log(), (std::vector<std::string>{"services", "link 0x1 services 0x0", "services"}));
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"0x100000000b000b", "0x80000000000003", "0x88000100000003", "0x70000000000020",
                                        "0xb0000000000020", "0x70000000000010", "0x100000000b000b", "0x80000000000003",
                                        "0x88000100000003", "0x70000000000020", "0xb0000000000020"}));
}

// A host request for 3 (wire 1) powers the core down after its
// acknowledgement, which takes the link down with the running state; the
// resume after the host's restart rises to running again and opens the
// link with a new handshake.
TEST_F(Mgmt, APowerDownTakesTheLinkDownAndTheResumeOpensItAgain) {
    run(
        [] {
            start_link();
            host_sends(msg(6, 1));
            ZIV_scheduler_pause(100);
        },
        5000);
    ASSERT_TRUE(h.powered_down());
    EXPECT_EQ(sent().back(), "0x70000000000001");
    EXPECT_EQ(_ziv_mgmt->services, 0u);
    g_sent.clear();
    h.restart_core();
    h.run_for(5000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(sent(), (std::vector<std::string>{"0x100000000b000b", "0x80000000000003", "0x88000100000003",
                                                "0x70000000000020", "0xb0000000000020"}));
    EXPECT_EQ(hex(_ziv_mgmt->link_state), "0x4");
}

// Host messages the protocol answers only in one link state, sent in
// another (while ready, or after a quiesce took the link down), and
// requests that cannot take effect: each is refused or ignored, the
// firmware still answers an echo, and after a quiesce the host's running
// request opens the link with a full handshake.
struct HostSequence {
    const char* name;
    bool quiesce_first;
    std::vector<uint64_t> messages;
    const char* seen;  // link state, endpoint 32, map blocks sent
};
void PrintTo(const HostSequence& c, std::ostream* os) { *os << c.name; }
constexpr uint64_t kHelloReply = 11 | 11ull << 16;
constexpr uint64_t kAckBlock1Endpoint32Last = 1 | 1ull << 32 | 1ull << 51;
const HostSequence kHostSequences[] = {
    {"HelloReplyWhileReady", false, {msg(2, kHelloReply)}, "link 0x4, 32 off, blocks 2"},
    {"MapAckWhileReady", false, {msg(8, kAckBlock1Endpoint32Last)}, "link 0x4, 32 off, blocks 2"},
    {"HelloReplyAfterAQuiesce", true, {msg(2, kHelloReply)}, "link 0x1, 32 off, blocks 2"},
    {"MapAckAfterAQuiesce", true, {msg(8, kAckBlock1Endpoint32Last)}, "link 0x1, 32 off, blocks 2"},
    {"PowerRequestForAStateThatCannotBeEntered", false, {msg(6, 0x7)}, "link 0x4, 32 off, blocks 2"},
    {"PowerOnRequestWhileRunning", false, {msg(1, 0)}, "link 0x4, 32 off, blocks 2"},
    {"NapsAllowedMoreOftenThanForbidden", false, {msg(10, 1), msg(10, 1), msg(10, 0)}, "link 0x4, 32 off, blocks 2"},
};
std::vector<uint64_t> s_sequence;
bool s_quiesce_first;

class MgmtHostSequence : public Mgmt, public ::testing::WithParamInterface<HostSequence> {};

TEST_P(MgmtHostSequence, IsRefusedAndTheLinkKeepsAnswering) {
    g_script.ack_mask = 0x2;  // the map leaves endpoint 32 stopped
    s_sequence = GetParam().messages;
    s_quiesce_first = GetParam().quiesce_first;
    run(
        [] {
            start_link();
            if (s_quiesce_first) {
                host_sends(msg(6, 0x10));
                ZIV_scheduler_pause(100);
            }
            for (uint64_t m : s_sequence) host_sends(m);
            ZIV_scheduler_pause(100);
            uint32_t blocks = 0;
            for (uint64_t p : g_sent) blocks += type_of(p) == 8;
            note("link " + hex(_ziv_mgmt->link_state) + ", 32 " + (started(32) ? "on" : "off") + ", blocks " +
                 std::to_string(blocks));
            host_sends(msg(3, 0x55));
            ZIV_scheduler_pause(100);
            note(hex(g_sent.back()));
            if (!s_quiesce_first) return;
            host_sends(msg(6, 0x20));
            ZIV_scheduler_pause(100);
            note("running again: link " + hex(_ziv_mgmt->link_state));
        },
        5000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    std::vector<std::string> expected{"services", GetParam().seen, "0x40000000000055"};
    if (GetParam().quiesce_first) expected.push_back("running again: link 0x4");
    EXPECT_EQ(log(), expected);
}

INSTANTIATE_TEST_SUITE_P(Host, MgmtHostSequence, ::testing::ValuesIn(kHostSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MgmtWire, PowerStatesMapBothWays) {
    struct Case {
        uint32_t state;
        uint32_t wire;
    };
    const Case cases[] = {
        {1, 0}, {3, 1}, {ZIV_POWER_NAP, 0x201}, {4, 3}, {5, 0x203}, {ZIV_POWER_QUIESCED, 0x10}, {ZIV_POWER_ON, 0x20}};
    for (const Case& c : cases) {
        EXPECT_EQ(_ziv_mgmt_state_to_wire(c.state), c.wire) << c.state;
        EXPECT_EQ(_ziv_mgmt_wire_to_state(c.wire), c.state) << c.state;
    }
    EXPECT_EQ(_ziv_mgmt_state_to_wire(ZIV_POWER_SLEEP), 0u);
    EXPECT_EQ(_ziv_mgmt_wire_to_state(2), 3u);
    EXPECT_EQ(_ziv_mgmt_wire_to_state(0x202), ZIV_POWER_NAP);
    EXPECT_EQ(_ziv_mgmt_wire_to_state(0x7), 0u);
}

}  // namespace
