// The barometer service against the board's chip model: two clients are
// served at their own intervals from one chip rate, a ninth client is
// refused without changing anything, and a chip with another identity is
// not taken.
#include <map>
#include <vector>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/sensors/pressure/pressure_service.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"

namespace {

using namespace hub_test;

std::map<const void*, std::vector<uint64_t>> g_times;  // client -> record times
int g_clients[9];

void keep(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void*, uint64_t,
          uint32_t) {
    if (header->type == kPressureRecordType) g_times[context].push_back(header->timestamp);
}

uint64_t token(int i) { return qel_arg(&g_clients[i]); }

class Pressure : public Hub {
protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        g_times.clear();
    }
    void TearDown() override { board_.reset(); }
    void start(uint64_t us, std::function<void(QelServiceTableEntry*)> body) {
        service_ = new Bmp284Pressure;
        rows_ = new QelServiceTableEntry[1]{qel_row("pressure", 0, service_)};
        QelServiceTableEntry* rows = rows_;
        run(rows_, 1, [rows, body] {
            for (auto& c : g_clients) Qel_service_register_data_callback(rows, keep, &c, 1);
            body(rows);
        }, us, [] { ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr); });
    }
    uint32_t enable(QelServiceTableEntry* row, int client, uint32_t interval) {
        return Qel_service_set_property(row, 0, &interval, 4, token(client));
    }
    std::unique_ptr<sim::WakrelBoard> board_;
    Bmp284Pressure* service_ = nullptr;
    QelServiceTableEntry* rows_ = nullptr;
};

TEST_F(Pressure, TwoClientsAreServedAtTheirOwnIntervalsAndANinthIsRefused) {
    uint32_t statuses[9] = {};
    start(1250000, [&](QelServiceTableEntry* row) {
        statuses[0] = enable(row, 0, 100000);
        statuses[1] = enable(row, 1, 400000);
    });
    ASSERT_TRUE(service_->found());
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(statuses[1], 0u);
    EXPECT_EQ(service_->effectiveInterval(), 100000u);
    const auto& fast = g_times[&g_clients[0]];
    const auto& slow = g_times[&g_clients[1]];
    EXPECT_GE(fast.size(), 11u);
    EXPECT_LE(fast.size(), 13u);
    ASSERT_GE(slow.size(), 3u);
    EXPECT_LE(slow.size(), 4u);
    for (size_t i = 1; i < slow.size(); ++i) EXPECT_EQ(slow[i] - slow[i - 1], 400000u);
    EXPECT_TRUE(g_times[&g_clients[2]].empty());  // registered, never enabled
}

TEST_F(Pressure, ANinthClientChangesNothing) {
    uint32_t statuses[9] = {};
    start(50000, [&](QelServiceTableEntry* row) {
        for (int i = 0; i < 8; ++i) statuses[i] = enable(row, i, 200000);
        statuses[8] = enable(row, 8, 40000);
    });
    for (int i = 0; i < 8; ++i) EXPECT_EQ(statuses[i], 0u) << i;
    EXPECT_EQ(statuses[8], 0xE00002BEu);
    EXPECT_EQ(service_->effectiveInterval(), 200000u);
}

TEST_F(Pressure, AChipWithAnotherIdentityIsNotTaken) {
    board_->barometer().set_reg(128, 0x58);
    uint32_t status = 0;
    start(50000, [&](QelServiceTableEntry* row) { status = enable(row, 0, 100000); });
    EXPECT_FALSE(service_->found());
    EXPECT_EQ(status, 0xE00002C0u);
}

}  // namespace
