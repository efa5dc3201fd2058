// The board-to-board connector on main-processor GPIO pin 14, against the
// GPIO block model: an edge with the line high reports an unplug that wakes
// the host, one with the line back low reports nothing, and the properties
// force or set the reported state.
#include "alwayson/hub/buses/rivara.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "sim/board/wakrel_board.h"
#include "ziv/gpio.h"

namespace {

using namespace hub_test;

struct Report {
    uint16_t type;
    uint32_t flags;
    uint8_t state;
    uint64_t at;
};
std::vector<Report> g_reports;
int g_owner;

void keep(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data, uint64_t length,
          uint32_t flags) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_reports.push_back({header->type, flags, bytes[length - 1], header->timestamp});
}

class Connector : public Hub {
protected:
    void SetUp() override { board_ = std::make_unique<sim::WakrelBoard>(h.board()); }
    void TearDown() override { board_.reset(); }
    void start(uint64_t us, std::function<void()> body = nullptr) {
        // Fresh per test: rows and services keep what a walk wrote into them.
        auto* rivara = new RivaraService;
        auto* rows = new QelServiceTableEntry[1]{qel_row("rivara", kQelRowFramework, rivara)};
        rows_ = rows;
        g_reports.clear();
        run(
            rows, 1,
            [body] {
                Qel_service_register_data_callback(&rows_[0], keep, &g_owner, 1);
                if (body) body();
            },
            us,
            [] {
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_1.base, ZIV_DEV_START, 0, nullptr);
            });
    }
    // The board's models, dropped (TearDown) while the stopped cores remain.
    std::unique_ptr<sim::WakrelBoard> board_;
    static QelServiceTableEntry* rows_;
};
QelServiceTableEntry* Connector::rows_;

TEST_F(Connector, AnEdgeWithTheLineHighReportsAnUnplugThatWakesTheHost) {
    start(2000);
    board_->main_gpio().set_input(14, true);
    h.run_for(2000);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].type, RivaraService::kRecordType);
    EXPECT_EQ(g_reports[0].flags, (25u << 16) | 2u | 0x80u);  // wake reason 25, wake, an event type
    EXPECT_EQ(g_reports[0].state, 1);
    // One-shot: the line no longer interrupts.
    board_->main_gpio().set_input(14, false);
    board_->main_gpio().set_input(14, true);
    h.run_for(2000);
    EXPECT_EQ(g_reports.size(), 1u);
    // The re-report timer, 5 s after ready, reports the unplug again.
    h.run_for(5000000);
    EXPECT_EQ(g_reports.size(), 2u);
}

TEST_F(Connector, PropertiesSetOrForceTheReportedState) {
    start(4000000, [] {
        uint32_t zero = 0, one = 1, three = 3;
        Qel_service_set_property(&rows_[0], 209, &zero, 4, 0);  // unchanged: nothing sent
        Qel_service_set_property(&rows_[0], 209, &one, 4, 0);
        Qel_service_set_property(&rows_[0], 210, &three, 4, 0);
    });
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].state, 1);
    EXPECT_GE(g_reports[1].at - g_reports[0].at, 3000000u);
}

}  // namespace
