// The ktr endpoint device against a host on the board's mailbox: the host's
// management peer opens the link and starts endpoint 3, its ktr peer asks
// for the ring's description, enables the ring, reads what each notice
// announces from DRAM and answers how far it consumed. The heap gets a pool
// in DRAM first, standing for firmware memory the host can read. Also the
// host's filter, its refused answers, the ring suspended around sleep and
// the notice request made in an interrupt handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "arch/cpu.h"
#include "dev/tests/chip_test_util.h"
#include "sim/core/dram.h"
#include "sim/host/ktr_peer.h"
#include "sim/host/management_peer.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/ktr.h"
#include "ziv/mbi.h"
#include "ziv/mc.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

using ziv_test::hex;

constexpr uint32_t kMgmt = 0, kKtr = 3;
constexpr uint64_t kPoolPhys = 0x00800000;  // the heap's pool in DRAM
constexpr uint64_t kPoolBytes = 0x10000;
constexpr uint32_t kRecords = 16;  // 17 slots, low water 1
constexpr uint32_t kCode = 0x81000010;
constexpr uint64_t kRunUs = 20000;  // the bodies pause while the host's answers go through

const _ziv_mbi_config kTable = {
    0,
    {
        {0, 8, 0, {}, "management"},
        {3, 8, 0, {}, "ktr"},
        {32, 8, 0, {}, "misc"},
        {0, 0, 0, {}, nullptr},
    },
};

class Host : public sim::HostLink {
public:
    explicit Host(sim::KernelBoard& b) : board_(b), management(*this), ktr(*this) {
        board_.mailbox().on_send = [this](const sim::Mailbox::Message& m) { on_firmware_message(m); };
    }
    void send(uint32_t endpoint, uint64_t payload) override { board_.mailbox().host_write(endpoint, payload); }
    bool allocate(uint64_t, uint64_t*) override { return false; }
    sim::Dram& dram() override { return board_.soc().dram(); }
    void say(const std::string& line) override { said.push_back(line); }
    uint64_t now_us() const override { return 0; }

    std::vector<uint64_t> from_firmware;  // on endpoint 3
    std::vector<std::string> said;
    sim::KernelBoard& board_;
    sim::ManagementPeer management;
    sim::KtrPeer ktr;

private:
    void on_firmware_message(const sim::Mailbox::Message& m) {
        if (m.endpoint == kMgmt) return management.on_message(m.payload);
        if (m.endpoint != kKtr) return;
        from_firmware.push_back(m.payload);
        ktr.on_message(m.payload);
    }
};

Host* g_host;
std::vector<std::string> g_out;

// The host acts; its message reaches the firmware through the mailbox
// interrupt and the endpoint workloop, which runs before the body again.
void host_does(void (*action)(sim::KtrPeer&)) {
    action(g_host->ktr);
    ziv_cpu_poll_interrupts();
    ZIV_scheduler_pause(50);
}

// What an image's main does, with the heap's DRAM pool first; then the
// host attaches the ring.
void start_and_attach(uint32_t records = kRecords) {
    uint64_t pool = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    ZIV_mc_register_remote(kPoolPhys, kPoolBytes, &pool, &cookie, ZIV_MC_KIND_PERSISTENT);
    ZIV_heap_add_pool(reinterpret_cast<void*>(pool), kPoolBytes);
    ZIV_ktr_set_time_type(1);
    g_out.push_back(hex(ZIV_ktr_init(records, ZIV_dev_ktr_mbi)));
    ZIV_power_enable(false);
    ZIV_mgmt_wait_for_services();
    g_out.push_back(hex(_ziv_ktr_record(kCode, 0)));  // known, not enabled yet
    host_does([](sim::KtrPeer& p) { p.attach(); });
}

uint32_t notices() {
    uint32_t n = 0;
    for (uint64_t m : g_host->from_firmware) n += sim::message_type(m) == ZIV_KTR_MSG_AVAILABLE;
    return n;
}

class KtrEndpoint : public chip_test::Fixture {
protected:
    void SetUp() override {
        chip_test::Fixture::SetUp();
        host = std::make_unique<Host>(h.board());
        g_host = host.get();
        g_out.clear();
        h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
    }
    void TearDown() override {
        g_host = nullptr;
        chip_test::Fixture::TearDown();
    }
    std::unique_ptr<Host> host;
};

TEST_F(KtrEndpoint, TheHostIsToldTheRingReadsWhatTheFirmwareRecordedAndMovesTheReadIndex) {
    static KtrState state;
    static uint32_t thread_id;
    run(
        [] {
            start_and_attach();
            thread_id = ZIV_thread_get_current_id();
            for (uint32_t i = 0; i < 20; ++i) g_out.push_back(hex(_ziv_ktr_record(kCode + i, 2, i, 0xA0u + i)));
            ZIV_DEVICE_CONTROL(ZIV_dev_ktr_mbi, ZIV_KTR_OP_WAKE_HOST, 0, nullptr);  // the rest too
            ZIV_scheduler_pause(50);
            state = _ziv_ktr_state;
        },
        kRunUs);
    ASSERT_EQ(g_out.size(), 22u);
    EXPECT_EQ(g_out[0], "0x0");
    EXPECT_EQ(g_out[1], "0x80000007");
    for (size_t i = 2; i < g_out.size(); ++i) EXPECT_EQ(g_out[i], "0x0") << "event " << i - 2;

    // The description: the ring in the DRAM pool (16 x 32 bytes, one 4 KiB
    // unit), then 17 slots of time type 1; the host enabled it.
    ASSERT_GE(host->from_firmware.size(), 2u);
    EXPECT_EQ(sim::message_type(host->from_firmware[0]), 1u);
    EXPECT_EQ(sim::buffer_bytes(host->from_firmware[0]), 4096u);
    EXPECT_EQ(host->from_firmware[1], (8ull << 52) | (1ull << 32) | 17u);
    ASSERT_GE(host->ktr.ring(), kPoolPhys) << "the ring must lie in the DRAM pool";
    ASSERT_LT(host->ktr.ring(), kPoolPhys + kPoolBytes);
    EXPECT_EQ(host->ktr.capacity(), 17u);
    EXPECT_EQ(host->ktr.time_type(), 1u);
    EXPECT_EQ(state.enabled, 1u);

    // The low water (one free slot) woke the host at the 16th event, which
    // it read at once; the explicit request announced the other 4.
    const auto& records = host->ktr.records();
    ASSERT_EQ(records.size(), 20u) << testing::PrintToString(host->said);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(records[i].code, kCode + i);
        EXPECT_EQ(records[i].thread, thread_id);
        EXPECT_EQ(records[i].arguments[0], i);
        EXPECT_EQ(records[i].arguments[1], 0xA0u + i);
        EXPECT_EQ(records[i].arguments[2], 0u);
        if (i > 0) {
            EXPECT_GT(records[i].timestamp, records[i - 1].timestamp);
        }
    }
    EXPECT_EQ(state.write_index, 3u);  // 20 mod 17
    EXPECT_EQ(state.read_index, 3u);
    EXPECT_EQ(host->ktr.read_index(), 3u);
    EXPECT_TRUE(host->said.empty()) << testing::PrintToString(host->said);
}

// 128 records fill 4 KiB exactly: the 129th slot needs a second unit, and
// the host reads it when the writer wraps through it.
TEST_F(KtrEndpoint, TheAnnouncedRingHoldsEverySlotAndTheHostReadsTheLastOneWhenTheWriterWraps) {
    constexpr uint32_t kWholeUnit = 128;
    static uint32_t write_index;
    run(
        [] {
            start_and_attach(kWholeUnit);
            for (uint32_t i = 0; i < kWholeUnit + 3; ++i) {
                _ziv_ktr_record(kCode, 1, i);
                ZIV_scheduler_pause(5);  // the host reads at each low-water notice
            }
            ZIV_DEVICE_CONTROL(ZIV_dev_ktr_mbi, ZIV_KTR_OP_WAKE_HOST, 0, nullptr);
            ZIV_scheduler_pause(50);
            write_index = _ziv_ktr_state.write_index;
        },
        kRunUs);
    ASSERT_GE(host->from_firmware.size(), 2u);
    EXPECT_EQ(sim::buffer_bytes(host->from_firmware[0]), 8192u);
    EXPECT_EQ(host->ktr.capacity(), kWholeUnit + 1) << testing::PrintToString(host->said);
    EXPECT_TRUE(host->said.empty()) << testing::PrintToString(host->said);
    EXPECT_EQ(write_index, 2u);  // 131 mod 129: slot 128 was written
    const auto& records = host->ktr.records();
    ASSERT_EQ(records.size(), kWholeUnit + 3);
    for (uint32_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].arguments[0], i) << "record " << i;
}

TEST_F(KtrEndpoint, TheFilterStartsAllOnesAndTheHostSetsAndClearsClasses) {
    static uint8_t filter_all_ones;
    run(
        [] {
            start_and_attach();
            filter_all_ones = 1;
            for (uint32_t i = 0; i < ZIV_KTR_FILTER_BYTES; ++i) filter_all_ones &= _ziv_ktr_state.filter[i] == 0xFF;
            host_does([](sim::KtrPeer& p) { p.set_filter(0x8100, false); });
            g_out.push_back(hex(_ziv_ktr_record(0x81000008, 0)));
            g_out.push_back(hex(_ziv_ktr_record(0x81010008, 0)));
            host_does([](sim::KtrPeer& p) { p.set_filter_all(false); });
            g_out.push_back(hex(_ziv_ktr_record(0x81010008, 0)));
            host_does([](sim::KtrPeer& p) { p.set_filter(0x8101, true); });
            g_out.push_back(hex(_ziv_ktr_record(0x81010008, 0)));
            g_out.push_back(hex(_ziv_ktr_record(0x81000008, 0)));
            host_does([](sim::KtrPeer& p) { p.set_filter_all(true); });
            g_out.push_back(hex(_ziv_ktr_record(0x81000008, 0)));
        },
        kRunUs);
    EXPECT_EQ(filter_all_ones, 1u);
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x80000007", "0x2", "0x0", "0x2", "0x0", "0x2", "0x0"}));
}

// Host answers that would hand unread or unwritten slots to the recorder,
// or that name no command, are logged and ignored.
TEST_F(KtrEndpoint, AConsumedIndexOutsideTheRingOrBeyondTheWriterIsIgnored) {
    static uint32_t read_after[4];
    run(
        [] {
            start_and_attach();
            for (uint32_t i = 0; i < 4; ++i) _ziv_ktr_record(kCode, 0);  // written 0..3, read 0
            uint64_t answers[] = {3ull << 52 | 17, 3ull << 52 | 0xFFFFFF, 3ull << 52 | 5, 9ull << 52 | 2};
            for (uint32_t i = 0; i < 4; ++i) {
                g_host->send(kKtr, answers[i]);
                ziv_cpu_poll_interrupts();
                ZIV_scheduler_pause(50);
                read_after[i] = _ziv_ktr_state.read_index;
            }
            g_host->send(kKtr, 3ull << 52 | 4);  // up to the writer: fine
            ziv_cpu_poll_interrupts();
            ZIV_scheduler_pause(50);
            g_out.push_back(std::to_string(_ziv_ktr_state.read_index));
        },
        kRunUs);
    EXPECT_EQ(std::vector<uint32_t>(read_after, read_after + 4), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(g_out.back(), "4");
}

// The nap (8) suspends the ring like the deeper states; a wake alone tells
// the host nothing, a wake with the ring at its low water does.
TEST_F(KtrEndpoint, TheRingIsSuspendedInTheNapAndTheHostToldOnWakingOnlyAtTheLowWater) {
    static uint32_t notices_before, notices_after_wake, notices_after_full_wake;
    run(
        [] {
            start_and_attach();
            _ziv_ktr_record(kCode, 0);
            notices_before = notices();
            ktrPowerCallback(&_ziv_ktr_state, ZIV_POWER_ON, ZIV_POWER_NAP);
            g_out.push_back(hex(_ziv_ktr_record(kCode + 1, 0)));
            ktrPowerCallback(&_ziv_ktr_state, ZIV_POWER_NAP, ZIV_POWER_ON);
            ZIV_scheduler_pause(50);
            notices_after_wake = notices();
            g_out.push_back(hex(_ziv_ktr_record(kCode + 2, 0)));
            // Filled to one free slot behind the host's back, then a nap.
            __atomic_store_n(&_ziv_ktr_state.write_index, (_ziv_ktr_state.read_index + kRecords - 1) % (kRecords + 1),
                             __ATOMIC_RELEASE);
            ktrPowerCallback(&_ziv_ktr_state, ZIV_POWER_ON, ZIV_POWER_NAP);
            ktrPowerCallback(&_ziv_ktr_state, ZIV_POWER_NAP, ZIV_POWER_ON);
            ZIV_scheduler_pause(50);
            notices_after_full_wake = notices();
        },
        kRunUs);
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x80000007", "0x80000007", "0x0"}));
    EXPECT_EQ(notices_after_wake, notices_before);
    EXPECT_EQ(notices_after_full_wake, notices_before + 1);
    ASSERT_GE(host->ktr.records().size(), 2u);  // the ones recorded awake, read at the low-water notice
    EXPECT_EQ(host->ktr.records()[0].code, kCode);
    EXPECT_EQ(host->ktr.records()[1].code, kCode + 2);
}

_ziv_timer_call g_call;
void wake_from_interrupt(void*) {
    g_out.push_back(ZIV_arch_in_thread_context() || ZIV_are_interrupts_enabled() ? "unmasked" : "masked");
    ZIV_DEVICE_CONTROL(ZIV_dev_ktr_mbi, ZIV_KTR_OP_WAKE_HOST, 0, nullptr);
}

TEST_F(KtrEndpoint, ANoticeRequestedInAMaskedInterruptHandlerIsNotScheduled) {
    static uint32_t base, after_interrupt, after_thread;
    run(
        [] {
            start_and_attach();
            _ziv_ktr_record(kCode, 0);
            base = notices();
            g_call = _ziv_timer_call{};
            g_call.callback = wake_from_interrupt;
            ZIV_timer_call_after(&g_call, 10);
            ZIV_scheduler_pause(100);
            after_interrupt = notices();
            ZIV_DEVICE_CONTROL(ZIV_dev_ktr_mbi, ZIV_KTR_OP_WAKE_HOST, 0, nullptr);
            ZIV_scheduler_pause(50);
            after_thread = notices();
        },
        kRunUs);
    EXPECT_EQ(g_out.back(), "masked");
    EXPECT_EQ(after_interrupt, base);
    EXPECT_EQ(after_thread, base + 1);
    EXPECT_EQ(host->ktr.records().size(), 1u);
}

TEST_F(KtrEndpoint, StartRefusesASecondStartAndTheOperationsItDoesNotKnow) {
    run(
        [] {
            start_and_attach();
            g_out.push_back(hex(ZIV_DEVICE_CONTROL(
                ZIV_dev_ktr_mbi, ZIV_DEV_START, reinterpret_cast<uint64_t>(&_ziv_ktr_state), &_ziv_ktr_state.filter)));
            g_out.push_back(hex(ZIV_DEVICE_CONTROL(ZIV_dev_ktr_mbi, 13, 0, nullptr)));
        },
        kRunUs);
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x80000007", "0x80000009", "0x80000003"}));
}

// A dump of the ring decodes the same records with the command-line tool.
TEST(KtrReader, ADumpDecodesOldestFirstOrBetweenTheIndicesAndRefusesPartialRecords) {
    std::vector<uint8_t> dump(4 * sim::kKtrRecordBytes, 0);
    auto put = [&](uint32_t slot, uint64_t ts, uint32_t code) {
        std::memcpy(&dump[slot * 32], &ts, 8);
        std::memcpy(&dump[slot * 32 + 8], &code, 4);
        uint32_t arg = code & 0xFF;
        std::memcpy(&dump[slot * 32 + 16], &arg, 4);
    };
    put(2, 100, 0x81000008);
    put(3, 200, 0x8100000C);
    put(0, 300, 0x81000010);
    std::vector<sim::KtrRecord> records;
    std::string error;
    ASSERT_TRUE(sim::decode_ktr_ring(dump.data(), dump.size(), &records, &error));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].code, 0x81000008u);
    EXPECT_EQ(records[2].code, 0x81000010u);
    EXPECT_EQ(sim::format_ktr_record(records[0]), "t=100 code=0x81000008 thread=0 args=0x8 0x0 0x0 0x0");
    ASSERT_TRUE(sim::decode_ktr_ring(dump.data(), dump.size(), &records, &error, 3, 1));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].code, 0x81000010u);
    EXPECT_FALSE(sim::decode_ktr_ring(dump.data(), 33, &records, &error));
    EXPECT_FALSE(sim::decode_ktr_ring(dump.data(), dump.size(), &records, &error, 4, 0));

    std::string path = ::testing::TempDir() + "ktr_dump.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(dump.data()), dump.size());
    std::string out_path = path + ".txt";
    ASSERT_EQ(std::system((std::string(KTR_READ) + " --from 2 --to 0 " + path + " > " + out_path).c_str()), 0);
    std::ifstream in(out_path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "t=100 code=0x81000008 thread=0 args=0x8 0x0 0x0 0x0");
    EXPECT_EQ(second, "t=200 code=0x8100000c thread=0 args=0xc 0x0 0x0 0x0");
}

}  // namespace
