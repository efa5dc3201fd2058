// A mailbox endpoint ("misc", hold-and-wake) against a test host: the
// handshake words, a burst of doorbells, a report held while the host has stopped the endpoint
// (dropped without the wake flag; with it, one wake request) and replayed
// when the host starts it again, and a ring header the host corrupts, which
// fails the endpoint while the core keeps running.
#include <gtest/gtest.h>

#include <map>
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

// A ring's announcement (0x8A host-to-firmware, 0x8B firmware-to-host):
// its offset and size, in 64-byte units in the word.
void take_ring(uint64_t word, uint64_t* h2f, uint64_t* h2f_bytes, uint64_t* f2h, uint64_t* f2h_bytes) {
    const uint8_t type = uint8_t(word >> 48);
    const uint64_t value = word & ((1ull << 48) - 1), offset = ((value >> 32) & 0xFFFF) * 64,
                   bytes = ((value >> 16) & 0xFFFF) * 64;
    if (type == 0x8A) *h2f = offset, *h2f_bytes = bytes;
    if (type == 0x8B) *f2h = offset, *f2h_bytes = bytes;
}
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
            if (type == 0x80) host_->send(kMisc, 0xA0ull << 48);
            if (type == 0x89) host_->send(kMisc, 0xA1ull << 48 | kRegion);
            take_ring(word, &g_host.h2f_offset, &g_host.h2f_bytes, &g_host.f2h_offset, &g_host.f2h_bytes);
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

// A firmware-provided region (an allocator): after the hello answer the
// endpoint takes its rings at the allocator's bump offset and tells the host
// the region's capacity (0x8D) and address (0x8E), never asking for one;
// the rings are announced at offsets from the region's start, and a request
// written there is answered. An allocator too small for the endpoint stops
// the core.
namespace {

constexpr uint64_t kProvided = 0x400000, kProvidedBytes = 0x20000, kTakenBefore = 0x4000;
EndpointSharedMemoryAllocator* g_allocator;

class ProvidedRegion : public ::testing::Test {
protected:
    void SetUp() override {
        g_host = {};
        host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [this](uint32_t endpoint, uint64_t word) {
            if (endpoint != kMisc) return;
            g_host.words.push_back(word);
            if (uint8_t(word >> 48) == 0x80) host_->send(kMisc, 0xA0ull << 48);
            take_ring(word, &g_host.h2f_offset, &g_host.h2f_bytes, &g_host.f2h_offset, &g_host.f2h_bytes);
        });
    }
    static void open(uint64_t capacity) {
        _ziv_mbi_route_set_enabled(0, 1);
        ZIV_mbi_endpoint_set_active(kMisc);
        RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
        RunLoop::setMain(main);
        g_allocator = new EndpointSharedMemoryAllocator(kProvided, capacity);
        uint64_t other = 0;
        g_allocator->take(kTakenBefore, &other);  // another endpoint's rings
        g_misc = new Misc("misc", uint32_t(kEndpointOptionHoldAndWake));
        g_misc->setAllocator(g_allocator);
        g_misc->adapter()->attach(&g_row, 0);
        g_misc->prepare(main, 0);
        g_misc->startAndWait(main);
    }
    ziv_test::KernelHarness h;
    std::unique_ptr<ziv_test::MailboxHost> host_;
};

TEST_F(ProvidedRegion, TheRegionIsAnnouncedAndTheRingsLieAtTheEndpointsOffset) {
    h.run_as_thread([] { open(kProvidedBytes); }, 1100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    std::vector<uint8_t> types;
    for (uint64_t w : g_host.words) types.push_back(uint8_t(w >> 48));
    ASSERT_EQ(types, (std::vector<uint8_t>{0x80, 0x8D, 0x8E, 0x8A, 0x8B}));
    EXPECT_EQ(g_host.words[1] & 0xFFFFFFFFFFFFull, kProvidedBytes / 64);
    EXPECT_EQ(g_host.words[2] & 0xFFFFFFFFFFFFull, kProvided);
    EXPECT_EQ(g_host.h2f_offset, kTakenBefore);
    EXPECT_EQ(g_host.f2h_offset, kTakenBefore + g_host.h2f_bytes);
    EXPECT_EQ(g_allocator->reserved(), g_host.h2f_bytes + g_host.f2h_bytes);
    EXPECT_EQ(g_allocator->used(), kTakenBefore + g_allocator->reserved());
    EXPECT_TRUE(g_misc->isReady());
    sim::WakrelRing in(h.soc().dram(), kProvided + g_host.h2f_offset, g_host.h2f_bytes);
    ASSERT_TRUE(in.write(0, sim::wakrel_packet({sim::wakrel_record(0, 1, 0x77, {0, 0, 0, 0})})));
    host_->send(kMisc, 0xA2ull << 48);
    h.run_for(2000);
    sim::WakrelRing out(h.soc().dram(), kProvided + g_host.f2h_offset, g_host.f2h_bytes);
    std::vector<sim::WakrelRing::Record> records;
    std::string error;
    ASSERT_TRUE(out.read(&records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    std::vector<sim::WakrelRecord> subs;
    uint16_t sequence;
    ASSERT_TRUE(sim::wakrel_parse_packet(records[0].payload, &subs, &sequence));
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].category, 2);
    EXPECT_EQ(subs[0].value, 0x77);
}

TEST_F(ProvidedRegion, AnAllocatorTooSmallForTheEndpointStopsTheCore) {
    h.run_as_thread([] { open(kTakenBefore + 0x1000); }, 1100000);
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("endpoint allocator full"), std::string::npos) << h.halt_message();
    for (uint64_t w : g_host.words) EXPECT_NE(uint8_t(w >> 48), 0x89) << "no region is asked of the host";
}

}  // namespace

// Option bit 26: endpoints that set it are served one at a time. A service
// of "misc" that serves "main" inside its command (as one waiting for a
// completion does) keeps "accel" waiting: accel's request is answered only
// once misc's is, in arrival order; without the bit it is answered inside.
namespace {

constexpr uint64_t kAccelRegion = 0x340000;
constexpr uint16_t kBlockingCode = 77;
volatile uint8_t g_release, g_inside;

class BlockingService : public QelService {
public:
    uint32_t command(uint32_t code, const void*, uint64_t, void*, QelAnswerLength*) override {
        if (code != kBlockingCode) return 0xE00002C7;
        g_inside = 1;
        RunLoop::main()->serveOnce(&g_release);
        return 0;
    }
};
BlockingService g_blocking;
QelServiceTableEntry g_blocking_row = qel_row("blocking", kQelRowFramework, &g_blocking);
QelService g_plain;
QelServiceTableEntry g_plain_row = qel_row("plain", kQelRowFramework, &g_plain);
Misc* g_second;
uint32_t g_serial_options;

class SerialisedReceive : public ::testing::Test {
protected:
    void SetUp() override {
        g_host = {};
        g_release = 0;
        g_inside = 0;
        host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [this](uint32_t endpoint, uint64_t word) {
            uint8_t type = uint8_t(word >> 48);
            if (type == 0x80) host_->send(endpoint, 0xA0ull << 48);
            if (type == 0x89) host_->send(endpoint, 0xA1ull << 48 | (endpoint == kMisc ? kRegion : kAccelRegion));
            Rings& r = rings_[endpoint];
            take_ring(word, &r.h2f, &r.h2f_bytes, &r.f2h, &r.f2h_bytes);
        });
    }
    struct Rings {
        uint64_t f2h = 0, f2h_bytes = 0, h2f = 0, h2f_bytes = 0;
    };
    uint64_t base(uint32_t endpoint) const { return endpoint == kMisc ? kRegion : kAccelRegion; }
    void ask(uint32_t endpoint, uint16_t type, uint16_t tag) {
        Rings& r = rings_[endpoint];
        sim::WakrelRing in(h.soc().dram(), base(endpoint) + r.h2f, r.h2f_bytes);
        ASSERT_TRUE(in.write(0, sim::wakrel_packet({sim::wakrel_record(type, 1, tag, {0, 0, 0, 0})})));
        host_->send(endpoint, 0xA2ull << 48);
    }
    // The tags answered on `endpoint` since the last look.
    std::vector<uint16_t> answered(uint32_t endpoint) {
        Rings& r = rings_[endpoint];
        sim::WakrelRing out(h.soc().dram(), base(endpoint) + r.f2h, r.f2h_bytes);
        std::vector<sim::WakrelRing::Record> records;
        std::string error;
        out.read(&records, &error);
        std::vector<uint16_t> tags;
        for (const auto& record : records) {
            std::vector<sim::WakrelRecord> subs;
            uint16_t sequence;
            if (!sim::wakrel_parse_packet(record.payload, &subs, &sequence)) continue;
            for (const auto& sub : subs)
                if (sub.category == 2) tags.push_back(sub.value);
        }
        return tags;
    }
    // Both endpoints up with `options`, then misc's blocking request and, once
    // it is inside, accel's plain one: accel's answers while misc blocks.
    std::vector<uint16_t> accel_while_blocked(uint32_t options) {
        g_serial_options = options;
        h.run_as_thread(
            [] {
                _ziv_mbi_route_set_enabled(0, 1);
                ZIV_mbi_endpoint_set_active(kMisc);
                ZIV_mbi_endpoint_set_active(kAccel);
                RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
                RunLoop::setMain(main);
                g_misc = new Misc("misc", g_serial_options);
                g_second = new Misc("accel", g_serial_options);
                g_misc->adapter()->attach(&g_blocking_row, 0);
                g_second->adapter()->attach(&g_plain_row, 0);
                g_misc->prepare(main, 0);
                g_second->prepare(main, 0);
                g_misc->startAndWait(main);
                g_second->startAndWait(main);
            },
            2200000);
        EXPECT_FALSE(h.halted()) << h.halt_message();
        ask(kMisc, kBlockingCode, 0x41);
        h.run_for(2000);
        EXPECT_EQ(g_inside, 1);
        ask(kAccel, 0, 0x42);
        h.run_for(2000);
        return answered(kAccel);
    }
    // The blocked command returns at the next pass of "main": a doorbell
    // wakes it.
    void release() {
        g_release = 1;
        host_->send(kMisc, 0xA2ull << 48);
        h.run_for(2000);
    }
    ziv_test::KernelHarness h;
    std::unique_ptr<ziv_test::MailboxHost> host_;
    std::map<uint32_t, Rings> rings_;
};

TEST_F(SerialisedReceive, AnotherEndpointWaitsUntilTheOneServedIsDone) {
    EXPECT_TRUE(accel_while_blocked(kEndpointOptionSerialiseReceive).empty());
    EXPECT_TRUE(answered(kMisc).empty());
    release();
    EXPECT_EQ(answered(kMisc), (std::vector<uint16_t>{0x41}));
    EXPECT_EQ(answered(kAccel), (std::vector<uint16_t>{0x42}));
    EXPECT_FALSE(h.halted()) << h.halt_message();
}

TEST_F(SerialisedReceive, WithoutTheBitAnotherEndpointIsServedInside) {
    EXPECT_EQ(accel_while_blocked(0), (std::vector<uint16_t>{0x42}));
    release();
    EXPECT_EQ(answered(kMisc), (std::vector<uint16_t>{0x41}));
}

}  // namespace
