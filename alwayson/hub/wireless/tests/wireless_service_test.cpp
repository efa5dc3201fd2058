// The wireless-charging service against the board's chip model: the image
// asked for, downloaded in 256-byte chunks, verified in 252-byte chunks and
// started, the crash log read in 64-byte batches, input reports as events
// and self-commands, the attempt limit, the health check's dense checks,
// and the refusals of malformed host input.
#include <vector>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/dram_access.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/hub/wireless/wireless_service.h"
#include "kernel/dev/force_wakeup.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "ziv/gpio.h"
#include "ziv/thread.h"

namespace {

using namespace hub_test;
using W = CorvaneWirelessChargingService;

constexpr uint64_t kImage = 0x300000;
constexpr uint32_t kImageBytes = 600;
std::vector<std::vector<uint8_t>> g_events;
std::vector<uint32_t> g_ttw;
int g_client;

void keep(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data, uint64_t length,
          uint32_t) {
    if (header->type != 196) return;
    const auto* p = static_cast<const uint8_t*>(data) + sizeof(QelRecordHeader);
    g_events.emplace_back(p, p + (length - sizeof(QelRecordHeader)));
}

std::vector<uint8_t> instruction(uint8_t command = 2, size_t book = 60, uint32_t loadSize = kImageBytes,
                                 uint64_t psize = 4096) {
    std::vector<uint8_t> v = {0, command};
    auto put = [&v](uint64_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    const uint32_t words[] = {0x5A56,
                              0x0C31,
                              sim::TamrelChip::kMailboxWrite,
                              sim::TamrelChip::kMailboxStatus,
                              sim::TamrelChip::kMailboxLength,
                              sim::TamrelChip::kMailboxPayload,
                              sim::TamrelChip::kMailboxEnd,
                              sim::TamrelChip::kCrashlogBase,
                              130};
    for (uint32_t w : words) put(w, 4);
    put(kImage, 8);
    put(psize, 8);
    put(sim::TamrelChip::kLoadBase, 4);
    put(loadSize, 4);
    v.resize(2 + book);
    return v;
}

uint32_t set(QelServiceTableEntry* row, uint32_t id, const std::vector<uint8_t>& v) {
    return Qel_service_set_property(row, id, v.data(), v.size(), qel_arg(&g_client));
}

class Wireless : public Hub {
protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        std::vector<uint8_t> image = sim::TamrelChip::make_image(kImageBytes);
        h.soc().dram().write(kImage, image.data(), image.size());
        g_events.clear();
        g_ttw.clear();
    }
    void TearDown() override { board_.reset(); }
    // "wireless_chrg" and a recording "ttw"; `body` on the core.
    void start(std::function<void(QelServiceTableEntry*, W*)> body, uint64_t us = 3000000) {
        auto* service = new W(new WirelessComponents);
        auto* ttw = new Recording;
        ttw->log = &g_ttw;
        auto* rows = new QelServiceTableEntry[2]{qel_row("wireless_chrg", 0, service), qel_row("ttw", 0, ttw)};
        run(
            rows, 2,
            [rows, service, body] {
                Qel_service_register_data_callback(rows, keep, &g_client, 1);
                body(rows, service);
            },
            us,
            [] {
                ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_1.base, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_FWAKE_OP_WATCHDOG_ENABLE, 0, nullptr);
                Qel_dram_attach(RunLoop::main());
            });
    }
    // The SMC link comes up, the host answers the image request.
    static void bootload(QelServiceTableEntry* row) {
        Qel_service_broadcast(1, 10, 1, 0, 0);
        ZIV_scheduler_pause(10000);
        EXPECT_EQ(set(row, 210, instruction()), 0u);
        ZIV_scheduler_pause(300000);
    }
    std::unique_ptr<sim::WakrelBoard> board_;
};

TEST_F(Wireless, TheHostsImageIsDownloadedVerifiedAndStarted) {
    start([this](QelServiceTableEntry* row, W* s) {
        // Start-up and the hello to "ttw" (no address book yet): the SMC is not up.
        EXPECT_EQ(s->counter(W::kBlSkipOngoingBl), 2u);
        Qel_service_broadcast(1, 10, 1, 0, 0);
        ZIV_scheduler_pause(10000);
        EXPECT_EQ(s->counter(W::kBootloadLackDat), 1u);
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0], std::vector<uint8_t>{0x01});
        EXPECT_EQ(set(row, 210, instruction()), 0u);
        ZIV_scheduler_pause(300000);
        sim::TamrelChip& chip = board_->wireless();
        EXPECT_TRUE(chip.running());
        EXPECT_EQ(chip.starts(), 1u);
        EXPECT_EQ(chip.load_writes(), (std::vector<uint32_t>{256, 256, 88}));
        EXPECT_EQ(chip.load_reads(), (std::vector<uint32_t>{252, 252, 96}));
        EXPECT_EQ(chip.crashlog_reads(), (std::vector<uint32_t>{64, 64, 2}));
        EXPECT_EQ(s->counter(W::kBootloadSuccess), 1u);
        EXPECT_EQ(s->bootloader()->attempts(), 0u);
        EXPECT_EQ(s->healthCheck()->state(), TamrelAHBHealthCheck::kSparseCheck);
        // A counters report: command 20 with {0x48, V} to the dictionary, and an event.
        std::vector<uint8_t> report = {0xA0, 1, 255, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 9, 9, 9, 9};
        chip.queue_input(report);
        ZIV_scheduler_pause(20000);
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(g_events.back(), report);
        ASSERT_EQ(s->dictionary().count(), 1u);
        EXPECT_EQ(s->dictionary().entry(0).key, 0x48);
        EXPECT_EQ(s->dictionary().entry(0).value, 0x1234u);
        // A touch report goes to "ttw" as request 0, with no event.
        size_t events = g_events.size();
        chip.queue_input({0x82, 5, 6});
        chip.queue_input({0xA1, 1});  // dropped
        ZIV_scheduler_pause(20000);
        EXPECT_EQ(g_events.size(), events);
        EXPECT_EQ(std::count(g_ttw.begin(), g_ttw.end(), uint32_t(kQelCmdRequest)), 1);
        EXPECT_EQ(s->counter(W::kInputReport), 3u);
        EXPECT_GT(s->logLines(), 10u);
    });
}

// Another client holding the image's DRAM request source delays the write
// steps; the download goes on once it lets go.
TEST_F(Wireless, ADownloadWaitsForTheDramSourceToBeFree) {
    start([this](QelServiceTableEntry* row, W* s) {
        static volatile bool granted = false;
        Qel_dram_request([](void*) { granted = true; }, &g_client, false);
        ZIV_scheduler_pause(5000);
        ASSERT_TRUE(granted);
        bootload(row);
        EXPECT_FALSE(board_->wireless().running());
        EXPECT_EQ(s->bootloader()->downloadState(), AHBBootloader::kDlWritePending);
        Qel_dram_release();
        ZIV_scheduler_pause(300000);
        EXPECT_TRUE(board_->wireless().running());
        EXPECT_EQ(s->counter(W::kBootloadSuccess), 1u);
    });
}

// After ten downloads that did not start, the boot loader skips; the image
// is held once (a later address book cannot replace it).
TEST_F(Wireless, AfterTenFailedDownloadsTheBootLoaderSkips) {
    start(
        [this](QelServiceTableEntry* row, W* s) {
            EXPECT_EQ(set(row, 209, {2, 1, 0, 0, 0}), 0u);  // no health check
            bootload(row);
            ASSERT_EQ(s->counter(W::kBootloadSuccess), 1u);
            board_->wireless().set_failing(true);
            for (int i = 0; i < 10; ++i) {
                s->attemptBootloadWithCooling(false);
                ZIV_scheduler_pause(150000);
            }
            EXPECT_EQ(s->counter(W::kBootloadFailure), 10u);
            EXPECT_EQ(s->bootloader()->attempts(), 10u);
            EXPECT_EQ(s->counter(W::kBootloadIgnored), 0u);
            s->attemptBootloadWithCooling(false);
            ZIV_scheduler_pause(10000);
            EXPECT_EQ(s->counter(W::kBootloadIgnored), 1u);
            EXPECT_EQ(s->bootloader()->controlState(), AHBBootloader::kIdle);
            EXPECT_EQ(s->bootloader()->populateConfig(instruction().data() + 2, 60), 0xE00002BCu);
        },
        5000000);
}

TEST_F(Wireless, DenseChecksEndInABootloadWithCooling) {
    start(
        [this](QelServiceTableEntry* row, W* s) {
            bootload(row);
            TamrelAHBHealthCheck* health = s->healthCheck();
            ASSERT_EQ(health->state(), TamrelAHBHealthCheck::kSparseCheck);
            board_->wireless().set_vboost(117);
            ZIV_scheduler_pause(30500000);
            EXPECT_EQ(health->state(), TamrelAHBHealthCheck::kDenseCheck);
            ZIV_scheduler_pause(21000000);
            EXPECT_EQ(health->denseCount(), 21u);
            board_->wireless().set_vboost(116);  // one legal reading: sparse again, the count restarts
            ZIV_scheduler_pause(1000000);
            EXPECT_EQ(health->state(), TamrelAHBHealthCheck::kSparseCheck);
            board_->wireless().set_vboost(200);
            ZIV_scheduler_pause(30000000);
            EXPECT_EQ(health->state(), TamrelAHBHealthCheck::kDenseCheck);
            EXPECT_EQ(health->denseCount(), 0u);
            uint64_t attempts = s->counter(W::kBootloadAttempt);
            ZIV_scheduler_pause(22000000);
            EXPECT_EQ(health->state(), TamrelAHBHealthCheck::kIdle);
            EXPECT_EQ(s->counter(W::kBootloadAttempt), attempts + 1);
            EXPECT_EQ(s->bootloader()->controlState(), AHBBootloader::kCooling);
        },
        110000000);
}

TEST_F(Wireless, MalformedHostInputIsRefused) {
    start([this](QelServiceTableEntry* row, W* s) {
        EXPECT_EQ(set(row, 210, instruction(3)), 0xE00002C7u);
        EXPECT_EQ(set(row, 210, instruction(2, 59)), 0xE00002BCu);
        EXPECT_EQ(set(row, 210, {0}), 0xE00002BCu);
        EXPECT_FALSE(s->bootloader()->imagePresent());
        EXPECT_FALSE(s->transport()->hasAddressBook());
        EXPECT_EQ(set(row, 209, {2, 1, 0, 0}), 0xE00002C2u);
        EXPECT_EQ(set(row, 209, {3, 1, 0, 0, 0}), 0xE00002C2u);
        // The image's sizes: larger than the copy, or no larger than the buffer.
        AHBBootloader* b = s->bootloader();
        EXPECT_EQ(b->populateConfig(instruction(2, 60, 98305, 98306).data() + 2, 60), 0xE00002C2u);
        EXPECT_EQ(b->populateConfig(instruction(2, 60, 4096, 4096).data() + 2, 60), 0xE00002BCu);
        EXPECT_FALSE(b->imagePresent());
        // The vendor id: its two bytes alone, in more room; no room for two refused.
        uint8_t vid[8] = {};
        uint64_t n = sizeof vid;
        EXPECT_EQ(Qel_service_get_property(row, 90, vid, &n, 0), 0u);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(vid[0] | vid[1] << 8, 0x5A56);
        n = 1;
        EXPECT_EQ(Qel_service_get_property(row, 91, vid, &n, 0), 0xE00002C2u);
        uint8_t descriptor[200];
        n = sizeof descriptor;
        EXPECT_EQ(Qel_service_command(row, kQelCmdDescribe, 0, 0, qel_arg(descriptor), qel_arg(&n), 0), 0u);
        EXPECT_EQ(n, 184u);
        // "ttw"'s requests: at most 16 bytes, from "ttw" only.
        QelServiceTableEntry* ttw = row + 1;
        std::vector<uint8_t> bytes(17, 7);
        EXPECT_EQ(Qel_service_request(row, 0, bytes.data(), 17, qel_arg(ttw)), 0xE00002E8u);
        EXPECT_EQ(Qel_service_request(row, 0, bytes.data(), 16, qel_arg(row)), 0xE00002C7u);
        EXPECT_EQ(Qel_service_request(row, 1, bytes.data(), 16, qel_arg(ttw)), 0xE00002C7u);
    });
}

TEST_F(Wireless, ReportsThroughTheMailbox) {
    start([this](QelServiceTableEntry* row, W* s) {
        bootload(row);
        sim::TamrelChip& chip = board_->wireless();
        TamrelAHBHIDOverI2C* hid = s->transport();
        std::vector<uint8_t> report(27, 1);
        report[0] = 0x84;
        EXPECT_EQ(hid->setReport(YbrnHIDTransport::kFeature, 0x84, report.data(), 27), 0xE00002BCu);
        EXPECT_NE(std::string(s->lastLogLine()).find("Payload too large"), std::string::npos);
        size_t sets = chip.set_reports().size();
        EXPECT_EQ(hid->setReport(YbrnHIDTransport::kFeature, 0x84, report.data(), 26), 0u);
        ASSERT_EQ(chip.set_reports().size(), sets + 1);
        EXPECT_EQ(chip.set_reports().back().second.size(), 25u);
        // "ttw"'s request reaches the chip as set report 0x82.
        std::vector<uint8_t> bytes(16, 7);
        EXPECT_EQ(Qel_service_request(row, 0, bytes.data(), 16, qel_arg(row + 1)), 0u);
        ZIV_scheduler_pause(5000);
        EXPECT_EQ(chip.set_reports().back().first, 0x82);
        EXPECT_EQ(chip.set_reports().back().second.size(), 16u);
        // A get report of 40 bytes answers 32 (behind the identifier).
        chip.set_feature(0x91, std::vector<uint8_t>(40, 3));
        uint8_t id = 0x91, out[100] = {};
        uint64_t n = sizeof out;
        EXPECT_EQ(Qel_service_command(row, kQelCmdCommand6, qel_arg(&id), 1, qel_arg(out), qel_arg(&n), 0), 0u);
        EXPECT_EQ(n, 33u);
        EXPECT_EQ(out[0], 0x91);
        EXPECT_EQ(out[32], 3);
        n = 0;
        EXPECT_EQ(Qel_service_command(row, kQelCmdCommand6, qel_arg(&id), 1, qel_arg(out), qel_arg(&n), 0),
                  0xE00002E8u);
        // A chip whose firmware stopped: five checks, each write retried once.
        chip.reset();
        unsigned refused = chip.refused();
        EXPECT_NE(hid->checkFirmware(), 0u);
        EXPECT_EQ(chip.refused() - refused, 10u);
    });
}

// While its input is quiet the keep-alive line pulses every 100 ms; each
// pulse is short (the line is low between them); activity on the input
// moves the pulses to the first edge after a tick.
TEST_F(Wireless, TheKeepAliveLinePulsesWhileItsInputIsQuiet) {
    start([this](QelServiceTableEntry*, W* s) {
        TamrelKeepAlive* k = s->keepAlive();
        uint32_t before = k->pulses();
        ZIV_scheduler_pause(1000000);
        EXPECT_GE(k->pulses() - before, 9u);
        EXPECT_LE(k->pulses() - before, 11u);
        ZIV_scheduler_pause(50000);  // between two ticks
        EXPECT_FALSE(board_->main_gpio().pad_level(sim::WakrelBoard::kKeepAliveOutPin));
        before = k->pulses();
        bool level = false;
        for (int i = 0; i < 30; ++i) {
            ZIV_scheduler_pause(10000);
            board_->main_gpio().set_input(sim::WakrelBoard::kKeepAliveInPin, level = !level);
        }
        ZIV_scheduler_pause(100);
        EXPECT_EQ(k->state(), 1u);  // an edge came after the last tick
        EXPECT_GE(k->pulses() - before, 2u);
        EXPECT_LE(k->pulses() - before, 4u);
    });
}

}  // namespace
