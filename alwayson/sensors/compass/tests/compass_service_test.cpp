// The compass against the board's magnetometer: the soft-iron matrix and
// its transpose, applied only to calibrated output.
#include <vector>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/sensors/compass/compass_hscdtd602a.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "ziv/thread.h"

namespace {

using namespace hub_test;

struct Field {
    int32_t x, y, z;
};
std::vector<Field> g_fields;
std::vector<uint64_t> g_at;  // the hub's time at each delivery
int g_client;

void keep(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data, uint64_t length,
          uint32_t) {
    if (header->type != 195 || length < sizeof(QelRecordHeader) + 22) return;
    const auto* p = static_cast<const uint8_t*>(data) + sizeof(QelRecordHeader);
    Field f;
    memcpy(&f, p + 6, 12);
    g_fields.push_back(f);
    g_at.push_back(Qel_get_current_timestamp());
}

class CompassService : public Hub {
protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        ASSERT_TRUE(h.loader().patch_le("ECID", 0x1234, 8));
        ASSERT_TRUE(h.loader().patch_le("NONC", 0x5678, 8));
        board_->compass().set_field(100, 200, 400);  // 7.5, 15 and 30 µT
    }
    void TearDown() override { board_.reset(); }
    // Runs the compass at 20 ms for a client, `body` on the core.
    void start(std::function<void(QelServiceTableEntry*)> body) {
        auto* service = service_ = new CompassHscdtd602a;
        auto* rows = new QelServiceTableEntry[1]{qel_row("compass", 0, service)};
        run(
            rows, 1,
            [rows, body] {
                Qel_service_register_data_callback(rows, keep, &g_client, 1);
                uint32_t interval = 20000;
                Qel_service_set_property(rows, 0, &interval, 4, qel_arg(&g_client));
                body(rows);
            },
            2000000, [] { ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr); });
    }
    // The field of the last record in the next 150 ms, in 16.16 µT.
    static Field next() {
        g_fields.clear();
        ZIV_scheduler_pause(150000);
        return g_fields.empty() ? Field{0x7FFFFFFF, 0, 0} : g_fields.back();
    }
    static uint32_t softIron(QelServiceTableEntry* row, uint32_t type, std::vector<int32_t> m) {
        m.insert(m.begin(), int32_t(type));
        return Qel_service_set_property(row, 29, m.data(), 4 * m.size(), qel_arg(&g_client));
    }
    std::unique_ptr<sim::WakrelBoard> board_;
    CompassHscdtd602a* service_ = nullptr;
};

constexpr int32_t kUt = 65536, kDither = 2457;  // under half a count
const std::vector<int32_t> kSwap = {0, 0x10000, 0, 0x10000, 0, 0, 0, 0, 0x10000};
const std::vector<int32_t> kSkew = {0, 0x10000, 0, 0, 0, 0, 0, 0, 0x10000};

void expect_field(const Field& f, double x, double y, double z) {
    EXPECT_NEAR(f.x, x * kUt, kDither);
    EXPECT_NEAR(f.y, y * kUt, kDither);
    EXPECT_NEAR(f.z, z * kUt, kDither);
}

TEST_F(CompassService, SoftIronTakesTheMatrixOrItsTranspose) {
    struct Case {
        uint32_t type;
        std::vector<int32_t> m;
        double x, y, z;
    };
    const Case cases[] = {
        {2, kSwap, 15, 7.5, 30}, {1, kSwap, 15, 7.5, 30},                           // symmetric: the same
        {2, kSkew, 15, 0, 30},   {1, kSkew, 0, 7.5, 30},  {3, kSkew, 7.5, 15, 30},  // no such type: unchanged
    };
    std::vector<uint32_t> statuses;
    std::vector<Field> fields;
    start([&](QelServiceTableEntry* row) {
        for (const Case& c : cases) {
            statuses.push_back(softIron(row, c.type, c.m));
            fields.push_back(next());
        }
    });
    ASSERT_EQ(fields.size(), std::size(cases));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], 0u);
        expect_field(fields[i], cases[i].x, cases[i].y, cases[i].z);
    }
}

TEST_F(CompassService, SoftIronIsStoredButNotAppliedToUncalibratedOutput) {
    std::vector<int32_t> back(9, 0);
    uint32_t shortSet = 0;
    Field f{};
    start([&](QelServiceTableEntry* row) {
        uint32_t one = 1;
        Qel_service_set_property(row, 13, &one, 4, qel_arg(&g_client));
        softIron(row, 2, kSwap);
        shortSet = Qel_service_set_property(row, 29, kSwap.data(), 36, qel_arg(&g_client));
        uint64_t length = 36;
        Qel_service_get_property(row, 29, back.data(), &length, qel_arg(&g_client));
        f = next();
    });
    EXPECT_EQ(shortSet, 0xE00002C2u);
    EXPECT_EQ(back, kSwap);
    expect_field(f, 100, 200, 400);  // the chip's counts as they are
}

// The compass class takes the hard iron (property 215, exactly 12 bytes)
// off the driver's sample before its calibration (property 24): here a
// matrix doubling x, so a hard iron of 2.5 µT in x shows as 10 µT less.
TEST_F(CompassService, HardIronComesOffBeforeTheCalibration) {
    uint32_t sixteen = 0, twelve = 1;
    Field before{}, after{};
    int8_t matrix[9] = {};
    start([&](QelServiceTableEntry* row) {
        const uint8_t doubleX[15] = {0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Qel_service_set_property(row, 24, doubleX, sizeof doubleX, qel_arg(&g_client));
        uint64_t length = 9;
        Qel_service_get_property(row, 24, matrix, &length, qel_arg(&g_client));
        before = next();
        const int32_t hard[4] = {int32_t(2.5 * kUt), 0, 0, 0};
        sixteen = Qel_service_set_property(row, 215, hard, 16, qel_arg(&g_client));
        twelve = Qel_service_set_property(row, 215, hard, 12, qel_arg(&g_client));
        after = next();
    });
    EXPECT_EQ(std::vector<int8_t>(matrix, matrix + 9), (std::vector<int8_t>{2, 0, 0, 0, 1, 0, 0, 0, 1}));
    expect_field(before, 15, 15, 30);
    EXPECT_EQ(sixteen, 0xE00002C2u);
    EXPECT_EQ(twelve, 0u);
    expect_field(after, 10, 15, 30);
}

// Drains (deliveries more than 5 ms after the previous one) in `at`.
size_t drains(const std::vector<uint64_t>& at) {
    size_t n = 0;
    for (size_t i = 0; i < at.size(); ++i) n += i == 0 || at[i] > at[i - 1] + 5000;
    return n;
}

TEST_F(CompassService, ALatencyGathersUpToFourPacketsPerDrain) {
    struct Seen {
        unsigned count;
        uint32_t mode, period;
        size_t records, drains;
    };
    std::vector<Seen> seen;
    start([&](QelServiceTableEntry* row) {
        for (uint32_t latency : {80000u, 10000u}) {
            Qel_service_set_property(row, 22, &latency, 4, qel_arg(&g_client));
            ZIV_scheduler_pause(100000);
            g_at.clear();
            ZIV_scheduler_pause(400000);
            seen.push_back({board_->compass().batch_count(), service_->reportMode(), service_->batchPeriod(),
                            g_at.size(), drains(g_at)});
        }
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].count, 4u);  // 80 ms of 20-ms packets
    EXPECT_EQ(seen[0].mode, 2u);
    EXPECT_EQ(seen[0].period, 80000u);
    EXPECT_NEAR(double(seen[0].records), 20, 2);
    EXPECT_NEAR(double(seen[0].drains), 5, 1);
    EXPECT_EQ(seen[1].count, 1u);  // a latency below the interval: one packet each
    EXPECT_EQ(seen[1].mode, 1u);
    EXPECT_EQ(seen[1].period, 20000u);
    EXPECT_NEAR(double(seen[1].drains), 20, 2);
}

// Running at 20 ms in the normal power mode (register 23 code 2, mode 8):
// property 51 reads 20000 back and 52 mode 1. Test mode 1 is the chip's
// self test: 73 bytes with byte 4 set write register 18 = 3, its end 0;
// a shorter argument is refused.
TEST_F(CompassService, TheRateModeAndSelfTestAreTheChips) {
    uint32_t interval = 0, mode = 9, shortArg = 0, selfTest = 0, ended = 1;
    uint8_t during = 0, after = 9;
    start([&](QelServiceTableEntry* row) {
        ZIV_scheduler_pause(50000);
        uint64_t n = 4;
        Qel_service_get_property(row, 51, &interval, &n, qel_arg(&g_client));
        n = 4;
        Qel_service_get_property(row, 52, &mode, &n, qel_arg(&g_client));
        std::vector<uint8_t> arg(73, 0);
        arg[0] = 1;
        arg[4] = 1;
        shortArg = Qel_service_set_property(row, 80, arg.data(), 12, qel_arg(&g_client));
        selfTest = Qel_service_set_property(row, 80, arg.data(), arg.size(), qel_arg(&g_client));
        during = board_->compass().reg(18);
        uint32_t zero = 0;
        ended = Qel_service_set_property(row, 80, &zero, 4, qel_arg(&g_client));
        after = board_->compass().reg(18);
    });
    EXPECT_EQ(interval, 20000u);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(shortArg, 0xE00002C2u);
    EXPECT_EQ(selfTest, 0u);
    EXPECT_EQ(during, 3);
    EXPECT_EQ(ended, 0u);
    EXPECT_EQ(after, 0);
}

}  // namespace
