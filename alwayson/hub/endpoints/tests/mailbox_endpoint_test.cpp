// A mailbox endpoint ("misc", hold-and-wake) against a test host: the
// handshake words, a burst of doorbells, a report held while the host has stopped the endpoint
// (dropped without the wake flag; with it, one wake request) and replayed
// when the host starts it again, and a ring header the host corrupts, which
// fails the endpoint while the core keeps running.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/service_table.h"
#include "sim/host/wakrel_rings.h"
#include "testing/harness.h"
#include "testing/mailbox_host.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kMisc = 32;
constexpr uint64_t kRegion = 0x300000;

using Misc = EndpointWithAdapter<MailboxSharedMemoryEndpoint, 1, HistoricalQueueSink>;

struct Host {
    std::vector<uint64_t> words;
    uint64_t f2h_offset = 0, f2h_bytes = 0, h2f_offset = 0, h2f_bytes = 0;
};
Host g_host;
Misc* g_misc;
QelService g_service;
QelServiceTableEntry g_row = qel_row("QelApp", kQelRowFramework, &g_service);
bool g_sent_plain, g_sent_wake, g_sent_second, g_after_corrupt;

// Firmware side: the endpoint's set-up on "main", then a reporter thread
// that waits for the state the test's host brings about.
void open_misc(void (*reporter)(void*)) {
    // The harness's table has no management endpoint: the test's host
    // starts the endpoint by hand.
    _ziv_mbi_route_set_enabled(0, 1);
    ZIV_mbi_endpoint_set_active(kMisc);
    RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
    RunLoop::setMain(main);
    g_misc = new Misc("misc", uint32_t(kEndpointOptionHoldAndWake));
    g_misc->adapter()->attach(&g_row, 0);
    g_misc->prepare(main, 0);
    g_misc->startAndWait(main);
    ziv_test::spawn("reporter", reporter, 20);
}

bool report(uint32_t flags) {
    QelRecordHeader h;
    qel_record_header_fill(&h, 208, 1, 0, 0, 0);
    uint8_t byte = 0x42;
    QelSegment s[2] = {{&h, sizeof h}, {&byte, 1}};
    return g_misc->adapter()->send(&g_row, 1, flags, s, 2);
}

class MailboxEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        g_host = {};
        host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [this](uint32_t endpoint, uint64_t word) {
            if (endpoint != kMisc) return;
            g_host.words.push_back(word);
            uint8_t type = uint8_t(word >> 48);
            uint64_t value = word & ((1ull << 48) - 1);
            if (type == 0x80) host_->send(kMisc, 0xA0ull << 48);
            if (type == 0x89) host_->send(kMisc, 0xA1ull << 48 | kRegion);
            if (type == 0x8B)
                g_host.f2h_offset = ((value >> 32) & 0xFFFF) * 64, g_host.f2h_bytes = ((value >> 16) & 0xFFFF) * 64;
            if (type == 0x8A)
                g_host.h2f_offset = ((value >> 32) & 0xFFFF) * 64, g_host.h2f_bytes = ((value >> 16) & 0xFFFF) * 64;
        });
    }
    std::vector<sim::WakrelRing::Record> read_ring() {
        sim::WakrelRing ring(h.soc().dram(), kRegion + g_host.f2h_offset, g_host.f2h_bytes);
        std::vector<sim::WakrelRing::Record> records;
        std::string error;
        ring.read(&records, &error);
        return records;
    }
    bool sent(uint8_t type) const {
        for (uint64_t w : g_host.words)
            if (uint8_t(w >> 48) == type) return true;
        return false;
    }
    unsigned count(uint8_t type) const {
        unsigned n = 0;
        for (uint64_t w : g_host.words) n += uint8_t(w >> 48) == type;
        return n;
    }
    ziv_test::KernelHarness h;
    std::unique_ptr<ziv_test::MailboxHost> host_;
};

TEST_F(MailboxEndpoint, ReportsHeldWhileStoppedWakeTheHostOnceAndAreReplayedOnStart) {
    h.run_as_thread(
        [] {
            open_misc([](void*) {
                while (g_misc->state() != kEndpointStopped) ZIV_scheduler_pause(100);
                g_sent_plain = report(0);
                g_sent_wake = report(kReportWake);
                g_sent_second = report(kReportWake);
            });
        },
        1100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_TRUE(sent(0x8A));
    EXPECT_TRUE(sent(0x8B));
    host_->send(kMisc, 0xA4ull << 48);  // stop
    h.run_for(2000);
    EXPECT_TRUE(sent(0x87));
    EXPECT_FALSE(g_sent_plain);
    EXPECT_TRUE(g_sent_wake);
    EXPECT_TRUE(g_sent_second);
    EXPECT_EQ(count(0x85), 1u);  // one wake request, state 1 -> 3
    EXPECT_TRUE(read_ring().empty());
    host_->send(kMisc, 0xA3ull << 48);  // start
    h.run_for(1000);
    EXPECT_TRUE(sent(0x86));
    auto records = read_ring();
    ASSERT_EQ(records.size(), 2u);
    std::vector<sim::WakrelRecord> subs;
    uint16_t sequence;
    ASSERT_TRUE(sim::wakrel_parse_packet(records[0].payload, &subs, &sequence));
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].type, 208);
    EXPECT_TRUE(subs[0].flags & 0x8000);  // held while the endpoint was not running
    EXPECT_FALSE(h.halted()) << h.halt_message();
}

// A prompt host writes nine requests and rings once for each, faster than
// "main" reads its mailbox: the doorbells fold into one drain (the
// mailbox's queue holds eight) and every request is answered.
TEST_F(MailboxEndpoint, NineDoorbellsInABurstAreAllServedWithoutOverflow) {
    h.run_as_thread([] { open_misc([](void*) {}); }, 1100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    sim::WakrelRing ring(h.soc().dram(), kRegion + g_host.h2f_offset, g_host.h2f_bytes);
    constexpr unsigned kBurst = 9;
    for (unsigned i = 0; i < kBurst; ++i) {
        ASSERT_TRUE(ring.write(0, sim::wakrel_packet({sim::wakrel_record(0, 1, uint16_t(0x60 + i), {0, 0, 0, 0})})));
        host_->send(kMisc, (i % 2 ? 0x85ull : 0xA2ull) << 48);
    }
    h.run_for(5000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    std::set<uint16_t> answered;
    for (const auto& record : read_ring()) {
        std::vector<sim::WakrelRecord> subs;
        uint16_t sequence;
        ASSERT_TRUE(sim::wakrel_parse_packet(record.payload, &subs, &sequence));
        for (const auto& sub : subs)
            if (sub.category == 2) answered.insert(sub.value);
    }
    EXPECT_EQ(answered.size(), kBurst);
}

TEST_F(MailboxEndpoint, ACorruptRingHeaderFailsTheEndpointAndTheCoreRunsOn) {
    static volatile bool corrupted;
    corrupted = false;
    h.run_as_thread(
        [] {
            open_misc([](void*) {
                while (!corrupted) ZIV_scheduler_pause(100);
                g_sent_plain = report(0);
                g_after_corrupt = g_misc->failed();
            });
        },
        1100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    uint32_t bad_read = 0xFFFFFF;
    h.soc().dram().write(kRegion + g_host.f2h_offset + 64, &bad_read, 4);
    corrupted = true;
    h.run_for(2000);
    EXPECT_FALSE(g_sent_plain);
    EXPECT_TRUE(g_after_corrupt);
    EXPECT_FALSE(h.halted()) << h.halt_message();
}

}  // namespace

namespace {

constexpr uint32_t kAccel = 33;
constexpr uint64_t kThirdBytes = 4096;

using Accel = EndpointWithAdapter<MailboxSharedMemoryEndpoint, 1, HistoricalBufferSink>;
Accel* g_accel;
bool g_to_third, g_to_queue;

bool accel_report(uint32_t flags, uint8_t byte) {
    QelRecordHeader h;
    qel_record_header_fill(&h, 194, 1, 0, 0, 0);
    QelSegment s[2] = {{&h, sizeof h}, {&byte, 1}};
    return g_accel->adapter()->send(&g_row, 0, flags, s, 2);
}

class ThirdBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        g_host = {};
        host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [this](uint32_t endpoint, uint64_t word) {
            if (endpoint != kAccel) return;
            g_host.words.push_back(word);
            uint8_t type = uint8_t(word >> 48);
            if (type == 0x80) host_->send(kAccel, 0xA0ull << 48);
            if (type == 0x89) host_->send(kAccel, 0xA1ull << 48 | kRegion);
        });
    }
    std::vector<sim::WakrelRing::Record> third() {
        sim::WakrelRing ring(h.soc().dram(), kRegion, kThirdBytes);
        std::vector<sim::WakrelRing::Record> records;
        std::string error;
        ring.read(&records, &error);
        return records;
    }
    ziv_test::KernelHarness h;
    std::unique_ptr<ziv_test::MailboxHost> host_;
};

// A deferrable replay-marked report goes straight into the third buffer;
// a deferrable one is queued and moved there when the host starts the
// endpoint again.
TEST_F(ThirdBuffer, DeferrableReportsWhileStoppedEndInTheThirdBuffer) {
    h.run_as_thread(
        [] {
            _ziv_mbi_route_set_enabled(0, 1);
            ZIV_mbi_endpoint_set_active(kAccel);
            RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
            RunLoop::setMain(main);
            Qel_endpoint_set_sizes(0, "accel", 0, 0, uint32_t(kThirdBytes), 0);
            g_accel = new Accel("accel", uint32_t(kEndpointOptionHoldAndWake | kEndpointOptionThirdBuffer));
            g_accel->adapter()->attach(&g_row, 0);
            g_accel->prepare(main, 0);
            g_accel->startAndWait(main);
            ziv_test::spawn(
                "reporter",
                [](void*) {
                    while (g_accel->state() != kEndpointStopped) ZIV_scheduler_pause(100);
                    g_to_third = accel_report(kReportDeferrable | kReportReplay, 1);
                    g_to_queue = accel_report(kReportDeferrable, 2);
                },
                20);
        },
        1100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(uint8_t(g_host.words.at(2) >> 48), 0x8C);  // the third buffer announced first
    host_->send(kAccel, 0xA4ull << 48);
    h.run_for(2000);
    EXPECT_TRUE(g_to_third);
    EXPECT_TRUE(g_to_queue);
    EXPECT_EQ(third().size(), 1u);
    host_->send(kAccel, 0xA3ull << 48);
    h.run_for(2000);
    auto records = third();  // the queued one, moved on start
    ASSERT_EQ(records.size(), 1u);
    std::vector<sim::WakrelRecord> subs;
    uint16_t sequence;
    ASSERT_TRUE(sim::wakrel_parse_packet(records[0].payload, &subs, &sequence));
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].payload, std::vector<uint8_t>{2});
    EXPECT_FALSE(h.halted()) << h.halt_message();
}

}  // namespace
