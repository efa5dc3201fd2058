// The crash-log endpoint against a host on the board's mailbox and DRAM:
// the host's management peer opens the link, its crash-log peer grants the
// buffer (or the firmware announces its own), and each log the firmware
// reports ready is read back from DRAM and decoded section by section. The
// host's requests (crash, snapshot, log taken), refused grants, the buffer
// given back in a deep state, the management rule that restarts endpoint 1
// on leaving the running state, and the forced wakeup of the crash path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arch/cpu.h"
#include "crashlog/crashlog_sections.h"
#include "dev/force_wakeup.h"
#include "dev/tests/chip_test_util.h"
#include "sim/core/dram.h"
#include "sim/host/crashlog_peer.h"
#include "sim/host/management_peer.h"
#include "ziv/abort.h"
#include "ziv/crashlog.h"
#include "ziv/mbi.h"
#include "ziv/mc.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"

namespace {

using chip_test::board;
using chip_test::note;
using ziv_test::hex;

constexpr uint32_t kMgmt = 0, kCrashlog = 1;
constexpr uint64_t kHostMemory = 0x00400000;  // where the host's buffers start in DRAM
constexpr uint32_t kRequestedBytes = 8192;    // the kernel's default request
const uint8_t kImageUuid[16] = {'k', 't', 'a', 'o', 'n', '-', 'N', 'v', 'x', '-', '0', '0', '0', '0', '0', '1'};
const char kBanner[] = "Nuvex: Nuvex-simsoc-1.4.0.debug - Client: kernel-test-aon ziv-build 1.0 (1)";

const _ziv_mbi_config kTable = {
    0,
    {
        {0, 8, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {32, 8, 0, {}, "misc"},
        {0, 0, 0, {}, nullptr},
    },
};
const _ziv_mbi_config kNoCrashlogTable = {
    0,
    {
        {0, 8, 0, {}, "management"},
        {32, 8, 0, {}, "misc"},
        {0, 0, 0, {}, nullptr},
    },
};

// The host: both peers on the board's mailbox, answering at once, with
// buffers taken from DRAM.
class Host : public sim::HostLink {
public:
    explicit Host(sim::KernelBoard& b) : board_(b), management(*this), crashlog(*this) {
        board_.mailbox().on_send = [this](const sim::Mailbox::Message& m) { on_firmware_message(m); };
    }
    void send(uint32_t endpoint, uint64_t payload) override { board_.mailbox().host_write(endpoint, payload); }
    bool allocate(uint64_t bytes, uint64_t* phys) override {
        *phys = next_;
        next_ += (bytes + 0xFFF) & ~0xFFFull;
        return true;
    }
    sim::Dram& dram() override { return board_.soc().dram(); }
    void say(const std::string& line) override { said.push_back(line); }
    uint64_t now_us() const override { return 0; }

    uint64_t bad_answer = 0;  // when set, the answer to the next buffer request
    bool keep_answering_badly = false;
    std::vector<uint64_t> from_firmware;  // on endpoint 1
    std::vector<std::string> said;

    sim::KernelBoard& board_;
    sim::ManagementPeer management;
    sim::CrashlogPeer crashlog;

private:
    void on_firmware_message(const sim::Mailbox::Message& m) {
        if (m.endpoint == kMgmt) return management.on_message(m.payload);
        if (m.endpoint != kCrashlog) return;
        from_firmware.push_back(m.payload);
        bool request = sim::buffer_address(m.payload) == 0;
        if (request && bad_answer != 0) {
            uint64_t answer = bad_answer;
            if (!keep_answering_badly) bad_answer = 0;  // the next request gets a good one
            return send(kCrashlog, answer);
        }
        crashlog.on_message(m.payload);
    }
    uint64_t next_ = kHostMemory;
};

Host* g_host;

// The host's requests reach the firmware through the mailbox interrupt.
void host_sends(void (sim::CrashlogPeer::*request)()) {
    (g_host->crashlog.*request)();
    ziv_cpu_poll_interrupts();
}

// Brings the link up as an image's main does and waits for the services.
void start_link() {
    ZIV_power_enable(false);
    ZIV_mgmt_wait_for_services();
}

bool started(uint32_t n) { return ZIV_mbi_endpoint_is_active(n) == ZIV_ST_OK; }

std::vector<std::string> tags(const sim::Crashlog& log) {
    std::vector<std::string> out;
    for (const auto& s : log.sections) out.push_back(s.tag_text);
    return out;
}

std::string message_of(const sim::Crashlog& log) {
    std::string message;
    const sim::CrashlogSection* s = log.find("Cstr");
    if (s == nullptr || !sim::crashlog_message(*s, &message)) return "(none)";
    return message;
}

class CrashlogEndpoint : public chip_test::Fixture {
protected:
    void SetUp() override {
        chip_test::Fixture::SetUp();
        host = std::make_unique<Host>(h.board());
        g_host = host.get();
        use(&kTable, false);
    }
    void TearDown() override {
        g_host = nullptr;
        chip_test::Fixture::TearDown();
    }
    // The table and the image's mode, set before the platform start.
    void use(const _ziv_mbi_config* table, bool local) {
        static const _ziv_mbi_config* s_table;
        static bool s_local;
        s_table = table;
        s_local = local;
        h.before_platform_start([] {
            ZIV_platform.endpoints = s_table;
            _ziv_crashlog_is_local = s_local ? 1 : 0;
        });
    }
    std::vector<uint8_t> host_buffer(size_t bytes) {
        std::vector<uint8_t> out(bytes);
        EXPECT_TRUE(h.soc().dram().read(host->crashlog.buffer(), out.data(), out.size()));
        return out;
    }
    std::unique_ptr<Host> host;
};

TEST_F(CrashlogEndpoint, TheHostGrantsTheBufferAndReadsTheLogOfAnAbort) {
    boot_body(
        [] {
            start_link();
            ZIV_abort("stopped for the host %d", 5);
        },
        0);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_ABORT));

    // The request (address 0, two 4 KiB units), then the log-ready notice.
    ASSERT_EQ(host->from_firmware.size(), 2u);
    EXPECT_EQ(host->from_firmware[0], (1ull << 52) | (2ull << 44));
    EXPECT_EQ(host->crashlog.buffer(), kHostMemory);
    EXPECT_EQ(sim::buffer_address(host->from_firmware[1]), kHostMemory);
    ASSERT_EQ(host->crashlog.logs(), 1u) << testing::PrintToString(host->said);

    const sim::Crashlog& log = host->crashlog.last_log();
    EXPECT_EQ(log.version, 0x301u);
    EXPECT_EQ(log.reason, 32u);
    EXPECT_TRUE(log.complete);
    EXPECT_TRUE(log.footer_matches);
    EXPECT_FALSE(log.truncated);
    EXPECT_EQ(sim::buffer_bytes(host->from_firmware[1]), (log.bytes_used + 0xFFFull) & ~0xFFFull);
    std::vector<uint8_t> raw = host_buffer(4);
    EXPECT_EQ(std::memcmp(raw.data(), "EHLC", 4), 0);

    // The kernel's sections in their order, then those of the platform start
    // (no frame: no 'Crg8').
    EXPECT_EQ(tags(log),
              (std::vector<std::string>{"Cstr", "Cver", "Ctim", "Ccst", "Csta", "Cnvx", "Ctyx", "Cmbx", "Ccdp"}));
    EXPECT_EQ(message_of(log), "stopped for the host 5");

    sim::CrashlogVersion version;
    ASSERT_TRUE(sim::crashlog_version(*log.find("Cver"), &version));
    EXPECT_EQ(log.find("Cver")->flags, 0x200u);
    EXPECT_EQ(version.uuid, std::vector<uint8_t>(kImageUuid, kImageUuid + 16));
    EXPECT_EQ(version.banner, kBanner);

    sim::CrashlogStack stack;
    ASSERT_TRUE(sim::crashlog_stack(*log.find("Ccst"), &stack));
    EXPECT_NE(stack.thread_id, 0xFFFFFFFFu);
    EXPECT_EQ(stack.flags & 0x80000000u, 0x80000000u);

    sim::CrashlogCore core;
    EXPECT_TRUE(sim::crashlog_core(*log.find("Ctyx"), &core));

    sim::CrashlogPower power;
    ASSERT_TRUE(sim::crashlog_power(*log.find("Csta"), &power));
    EXPECT_LE(power.duty_cycle, 100u);

    // The mailbox history holds the request and the host's grant.
    sim::CrashlogMailbox mailbox;
    ASSERT_TRUE(sim::crashlog_mailbox(*log.find("Cmbx"), &mailbox));
    EXPECT_EQ(log.find("Cmbx")->flags, 0x300u);
    EXPECT_EQ(mailbox.route, 0u);
    bool request_sent = false, grant_received = false;
    for (const sim::CrashlogMessage& m : mailbox.history) {
        if (m.endpoint != kCrashlog) continue;
        request_sent |= !m.received && m.payload == host->from_firmware[0];
        grant_received |= m.received && sim::buffer_address(m.payload) == kHostMemory;
    }
    EXPECT_TRUE(request_sent);
    EXPECT_TRUE(grant_received);

    // The memory map: the image's text at its link base, its data, and the
    // host's buffer among the kernel's mappings.
    std::vector<sim::CrashlogMapping> map;
    ASSERT_TRUE(sim::crashlog_memory_map(*log.find("Ccdp"), &map));
    EXPECT_EQ(log.find("Ccdp")->flags, 0x200u);
    ASSERT_GE(map.size(), 3u);
    EXPECT_EQ(map[0].virtual_address, 0x01000000u);
    EXPECT_GT(map[0].size, 0u);
    EXPECT_GT(map[1].virtual_address, map[0].virtual_address);
    EXPECT_EQ(map[1].physical - map[0].physical, map[1].virtual_address - map[0].virtual_address);
    bool buffer_listed = false;
    for (size_t i = 2; i < map.size(); i++) buffer_listed |= map[i].physical == kHostMemory && map[i].size == 8192;
    EXPECT_TRUE(buffer_listed);

    // The tool prints the new sections too.
    std::string text = sim::describe_crashlog(log);
    EXPECT_NE(text.find(std::string("  version: ") + kBanner), std::string::npos) << text;
    EXPECT_NE(text.find("-> 0x400000, 8192 bytes"), std::string::npos) << text;
}

TEST_F(CrashlogEndpoint, AHostCrashRequestWritesTheLogAndHaltsWithCode6) {
    boot_body(
        [] {
            start_link();
            host_sends(&sim::CrashlogPeer::request_crash);
            note("still running");
        },
        0);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_HOST_REQUEST));
    EXPECT_TRUE(chip_test::g_log.empty());
    ASSERT_EQ(host->crashlog.logs(), 1u);
    EXPECT_EQ(host->crashlog.last_log().reason, 34u);
    EXPECT_TRUE(host->crashlog.last_log().complete);
    EXPECT_EQ(message_of(host->crashlog.last_log()), "Message Log");
}

// A snapshot leaves the firmware running; once the host has taken it the
// buffer no longer starts with 'CLHE', and a later abort writes a full log.
TEST_F(CrashlogEndpoint, ASnapshotContinuesTheHostClearsItAndAnAbortStillWritesAFullLog) {
    static std::vector<uint8_t> s_after_clear;
    boot_body(
        [] {
            start_link();
            host_sends(&sim::CrashlogPeer::request_snapshot);
            note("running, type " + std::to_string(ZIV_crashlog_get_crashlog_type()));
            note("snapshot " + std::to_string(g_host->crashlog.last_log().reason));
            host_sends(&sim::CrashlogPeer::take_log);
            s_after_clear.resize(32);
            g_host->dram().read(g_host->crashlog.buffer(), s_after_clear.data(), 32);
            ZIV_abort("after the snapshot");
        },
        0);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_ABORT));
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"running, type 0", "snapshot 64"}));
    EXPECT_EQ(s_after_clear, std::vector<uint8_t>(32, 0));
    ASSERT_EQ(host->crashlog.logs(), 2u);
    const sim::Crashlog& log = host->crashlog.last_log();
    EXPECT_EQ(log.reason, 32u);
    EXPECT_TRUE(log.complete);
    EXPECT_FALSE(log.second_crash);
    EXPECT_FALSE(log.truncated);
    EXPECT_EQ(message_of(log), "after the snapshot");
    EXPECT_NE(log.find("Ccdp"), nullptr);
}

// Local mode: the firmware's own buffer is announced on entry into running
// and the log is reported at the same address.
TEST_F(CrashlogEndpoint, LocalModeAnnouncesTheFirmwaresBuffer) {
    use(&kTable, true);
    static uint64_t s_address;
    static const uint8_t* s_buffer;
    boot_body(
        [] {
            start_link();
            s_address = _ziv_crashlog_endpoint->address;
            s_buffer = static_cast<const uint8_t*>(_ziv_crashlog_endpoint->buffer);
            note("cookie " + std::string(_ziv_crashlog_endpoint->cookie == ZIV_MC_INVALID_COOKIE ? "none" : "set"));
            ZIV_abort("local");
        },
        0);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"cookie set"}));
    ASSERT_EQ(host->from_firmware.size(), 2u);
    EXPECT_EQ(host->from_firmware[0], (1ull << 52) | (2ull << 44) | s_address);
    EXPECT_EQ(sim::buffer_address(host->from_firmware[1]), s_address);
    EXPECT_NE(s_address, 0u);
    // The buffer is the firmware's, in image memory outside the DRAM arena
    // the host models read: read it where the firmware wrote it.
    sim::Crashlog log;
    std::string error;
    ASSERT_TRUE(sim::read_crashlog(std::vector<uint8_t>(s_buffer, s_buffer + kRequestedBytes), &log, &error)) << error;
    EXPECT_EQ(log.reason, 32u);
    EXPECT_EQ(message_of(log), "local");
}

// Answers the host must not be trusted with are refused and the buffer is
// asked for again: the host's corrected answer is taken, and an abort then
// leaves its log there. An answer of size 0 says the host has none: the
// crash log stays without a buffer (the abort halts without a log).
TEST_F(CrashlogEndpoint, ARefusedAnswerIsAskedForAgainAndTheCorrectionTaken) {
    struct Case {
        const char* name;
        uint64_t answer;
        uint32_t status;
        bool corrected;
    };
    const Case cases[] = {
        {"no size bit", (2ull << 44) | kHostMemory, 0x80000004, false},
        {"no units", (1ull << 52) | kHostMemory, 0x80000004, false},
        {"address 0", (1ull << 53) | (1ull << 44), 0x80000002, true},
        {"unaligned", (1ull << 52) | (2ull << 44) | (kHostMemory + 0x10), 0x80000002, true},
        {"past 48 bits", (1ull << 52) | (2ull << 44) | 0x80000000000ull, 0x80000002, true},
        {"outside DRAM", (1ull << 52) | (2ull << 44) | 0x7FF0000000ull, 0x80000002, true},
        {"reaching past DRAM", (1ull << 53) | (1ull << 44) | (ZIV_CONFIG_DRAM_SIZE - 0x1000), 0x80000002, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ziv_test::KernelHarness k;
        Host other(k.board());
        g_host = &other;
        chip_test::g_board = &k.board();
        chip_test::g_log.clear();
        other.bad_answer = c.answer;
        k.before_platform_start([] {
            ZIV_platform.endpoints = &kTable;
            _ziv_crashlog_is_local = 0;
        });
        k.run_as_thread([] {
            start_link();
            note(hex(_ziv_crashlog_endpoint->last_grant_status));
            note(_ziv_crashlog_endpoint->cookie == ZIV_MC_INVALID_COOKIE ? "no cookie" : "cookie");
            ZIV_abort("after the answers");
        });
        EXPECT_EQ(k.halt_reason(), uint64_t(ZIV_HALT_ABORT));
        if (!c.corrected) {
            EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{hex(c.status), "no cookie"}));
            EXPECT_EQ(other.from_firmware.size(), 1u);  // the request; no notice without a log
            continue;
        }
        EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{hex(0), "cookie"}));
        // The request, the same request again, the log's notice in the
        // corrected buffer.
        ASSERT_EQ(other.from_firmware.size(), 3u);
        EXPECT_EQ(other.from_firmware[1], other.from_firmware[0]);
        EXPECT_EQ(sim::buffer_address(other.from_firmware[2]), kHostMemory);
        EXPECT_EQ(other.crashlog.logs(), 1u);
        EXPECT_EQ(message_of(other.crashlog.last_log()), "after the answers");
    }
    g_host = host.get();
    chip_test::g_board = &h.board();
}

// After a quiesce the new request gets a refused answer, then the host's
// correction: a snapshot lands in the corrected buffer.
TEST_F(CrashlogEndpoint, ASnapshotAfterAQuiesceLandsInTheCorrectedBuffer) {
    boot_body(
        [] {
            start_link();
            g_host->send(kMgmt, (6ull << 52) | 0x10);  // quiesce
            ziv_cpu_poll_interrupts();
            ZIV_scheduler_pause(100);
            g_host->bad_answer = (1ull << 52) | (2ull << 44) | 0x7FF0000000ull;
            g_host->send(kMgmt, (6ull << 52) | 0x20);  // running again
            ziv_cpu_poll_interrupts();
            ZIV_mgmt_wait_for_services();
            note("running: address " + hex(_ziv_crashlog_endpoint->address));
            host_sends(&sim::CrashlogPeer::request_snapshot);
            ZIV_scheduler_pause(100);
        },
        20000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"running: address 0x402000"}));
    // The first request, the one after the quiesce, it again, the snapshot.
    uint64_t request = (1ull << 52) | (2ull << 44);
    ASSERT_EQ(host->from_firmware.size(), 4u);
    EXPECT_EQ(host->from_firmware[1], request);
    EXPECT_EQ(host->from_firmware[2], request);
    EXPECT_EQ(sim::buffer_address(host->from_firmware[3]), 0x402000u);
    ASSERT_EQ(host->crashlog.logs(), 1u);
    EXPECT_EQ(host->crashlog.last_log().reason, 64u);
}

// Values the host sends on endpoint 1 outside the protocol, while running
// with its buffer: ignored with a log line, never queued for the next
// buffer request. The firmware keeps answering: a snapshot still lands in
// the buffer in use, and after a quiesce the new request takes the host's
// real answer, not a grant sent before it.
struct StrayValues {
    const char* name;
    std::vector<uint64_t> values;
};
void PrintTo(const StrayValues& c, std::ostream* os) { *os << c.name; }
constexpr uint64_t kUnaskedGrant = (1ull << 52) | (2ull << 44) | 0x00600000;
const StrayValues kStrayValues[] = {
    {"GrantWithNothingRequested", {kUnaskedGrant}},
    {"SecondGrantAfterTheAnswer", {kUnaskedGrant, kUnaskedGrant + 0x2000}},
    {"MoreStrayValuesThanTheQueueHolds", std::vector<uint64_t>(20, 5)},
    {"ValuesNoneOfTheRequests", {1, 33, 63, 65, 0xFFFF, 0x10001, 0x00FFFFFFFFFFFFFFull}},
};
std::vector<uint64_t> s_stray;

class CrashlogStrayValues : public CrashlogEndpoint, public ::testing::WithParamInterface<StrayValues> {};

TEST_P(CrashlogStrayValues, AreIgnoredAndTheFirmwareKeepsAnswering) {
    s_stray = GetParam().values;
    boot_body(
        [] {
            start_link();
            for (uint64_t v : s_stray) {
                g_host->send(kCrashlog, v);
                ziv_cpu_poll_interrupts();
            }
            ZIV_scheduler_pause(100);
            host_sends(&sim::CrashlogPeer::request_snapshot);
            ZIV_scheduler_pause(100);
            g_host->send(kMgmt, (6ull << 52) | 0x10);  // quiesce
            ziv_cpu_poll_interrupts();
            ZIV_scheduler_pause(100);
            g_host->send(kMgmt, (6ull << 52) | 0x20);  // running again
            ziv_cpu_poll_interrupts();
            ZIV_mgmt_wait_for_services();
            note("running: address " + hex(_ziv_crashlog_endpoint->address));
        },
        20000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(host->crashlog.logs(), 1u);
    // Request, snapshot notice in the first buffer, the second request.
    ASSERT_EQ(host->from_firmware.size(), 3u);
    EXPECT_EQ(sim::buffer_address(host->from_firmware[1]), kHostMemory);
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"running: address 0x402000"}));
}

INSTANTIATE_TEST_SUITE_P(Host, CrashlogStrayValues, ::testing::ValuesIn(kStrayValues),
                         [](const auto& info) { return std::string(info.param.name); });

// A quiesce (32) gives the host's buffer back; the next entry into running
// asks for a new one.
TEST_F(CrashlogEndpoint, TheHostBufferIsGivenBackInADeepStateAndAskedForAgain) {
    boot_body(
        [] {
            start_link();
            g_host->send(kMgmt, (6ull << 52) | 0x10);  // quiesce
            ziv_cpu_poll_interrupts();
            ZIV_scheduler_pause(100);
            note(std::string("quiesced: ") +
                 (_ziv_crashlog_endpoint->cookie == ZIV_MC_INVALID_COOKIE ? "no cookie" : "cookie") + ", address " +
                 hex(_ziv_crashlog_endpoint->address));
            g_host->send(kMgmt, (6ull << 52) | 0x20);  // running again
            ziv_cpu_poll_interrupts();
            ZIV_mgmt_wait_for_services();
            note(std::string("running: ") +
                 (_ziv_crashlog_endpoint->cookie == ZIV_MC_INVALID_COOKIE ? "no cookie" : "cookie") + ", address " +
                 hex(_ziv_crashlog_endpoint->address));
        },
        20000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(chip_test::g_log,
              (std::vector<std::string>{"quiesced: no cookie, address 0x0", "running: cookie, address 0x402000"}));
    EXPECT_EQ(host->from_firmware, (std::vector<uint64_t>{(1ull << 52) | (2ull << 44), (1ull << 52) | (2ull << 44)}));
}

// Leaving the running state stops endpoints 1 and up; the crash-log
// endpoint is started again unless the new state is 0..4 or 32. An image
// without the crash-log endpoint has nothing to restart and goes on.
TEST_F(CrashlogEndpoint, LeavingTheRunningStateRestartsTheCrashLogEndpointOutsideDeepStates) {
    static std::vector<std::string> s_seen;
    s_seen.clear();
    boot_body(
        [] {
            start_link();
            for (uint32_t state = 0; state <= 32; ++state) {
                _ziv_mgmt_power_callback(_ziv_mgmt, ZIV_POWER_ON, state);
                if (started(kCrashlog)) s_seen.push_back(std::to_string(state));
            }
            note(started(32) ? "32 on" : "32 off");
        },
        0);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    std::vector<std::string> expected;
    for (uint32_t state = 5; state <= 31; ++state) expected.push_back(std::to_string(state));
    EXPECT_EQ(s_seen, expected);
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"32 off"}));
}

TEST_F(CrashlogEndpoint, AnImageWithoutTheCrashLogEndpointLeavesTheRunningStateForANap) {
    use(&kNoCrashlogTable, false);
    run([] {
        start_link();
        _ziv_mgmt_power_callback(_ziv_mgmt, ZIV_POWER_ON, ZIV_POWER_NAP);
        note(_ziv_crashlog_endpoint == nullptr ? "no crash-log endpoint" : "crash-log endpoint");
    });
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"no crash-log endpoint"}));
}

// The crash path asserts the forced wakeup of DRAM only when the image's
// device is there and started.
TEST_F(CrashlogEndpoint, TheCrashPathWakesDramOnlyThroughAStartedForcedWakeup) {
    for (bool start : {false, true}) {
        SCOPED_TRACE(start ? "started" : "not started");
        ziv_test::KernelHarness k;
        static bool s_start;
        s_start = start;
        static uint8_t s_buffer[4096];
        k.run_as_thread([] {
            if (s_start) ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_DEV_START, 0, nullptr);
            ZIV_crashlog_init(s_buffer, sizeof s_buffer);
            ZIV_abort("wake");
        });
        EXPECT_EQ(k.halt_reason(), uint64_t(ZIV_HALT_ABORT));
        const std::vector<uint32_t>& writes = k.board().force_wakeup().force_writes();
        bool dram_forced = false;
        for (uint32_t w : writes) dram_forced |= (w & sim::ForceWakeup::kDramBit) != 0;
        EXPECT_EQ(dram_forced, start);
        EXPECT_EQ(std::memcmp(s_buffer, "EHLC", 4), 0);
    }
}

// The image identity needs more than its 16-byte UUID; a banner that does
// not fit is cut and counted as 17 bytes.
TEST_F(CrashlogEndpoint, TheVersionSectionInSmallRooms) {
    static uint8_t s_out[64];
    static uint32_t s_counts[3];
    run([] {
        std::memset(s_out, 0xAA, sizeof s_out);
        s_counts[0] = ziv_crashlog_version_write(nullptr, s_out, 16);
        s_counts[1] = ziv_crashlog_version_write(nullptr, s_out, 20);
        s_counts[2] = ziv_crashlog_version_write(nullptr, s_out + 32, 32);
    });
    EXPECT_EQ(s_counts[0], 0u);
    EXPECT_EQ(s_counts[1], 17u);
    EXPECT_EQ(std::memcmp(s_out, kImageUuid, 16), 0);
    EXPECT_EQ(std::memcmp(s_out + 16, "Nuv\0", 4), 0);
    EXPECT_EQ(s_out[20], 0xAA);
    EXPECT_EQ(s_counts[2], 17u);
}

}  // namespace
