// Batching of the motion sensors against the board's chip: a latency
// above the interval programs the FIFO watermark, the drain then comes
// once per batch, and the sensors report the batch period and the batched
// mode until the latency goes again. The gyroscope's range and bandwidth
// reach the chip and scale its records.
#include <string.h>

#include <vector>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/sensors/motion/bmi262.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "ziv/thread.h"

namespace {

using namespace hub_test;

// A record: its timestamp and the hub's time at its delivery.
struct Delivery {
    uint64_t stamp, at;
};
std::vector<Delivery> g_gyro, g_accel;
int32_t g_gyroX;  // the x axis of the last gyroscope record
int g_client;

void keep(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data, uint64_t length,
          uint32_t) {
    if (header->type == 193 && data && length >= sizeof(QelRecordHeader) + 22)
        memcpy(&g_gyroX, static_cast<const uint8_t*>(data) + sizeof(QelRecordHeader) + 6, 4);
    if (header->type == 193) g_gyro.push_back({header->timestamp, Qel_get_current_timestamp()});
    if (header->type == 194) g_accel.push_back({header->timestamp, Qel_get_current_timestamp()});
}

// Deliveries less than 2 ms apart form a batch (one drain's parsing takes
// some time): their sizes and start times.
struct Batches {
    std::vector<size_t> sizes;
    std::vector<uint64_t> times;
};
Batches batches_of(const std::vector<Delivery>& all) {
    Batches b;
    uint64_t last = 0;
    for (const Delivery& d : all) {
        if (b.times.empty() || d.at > last + 2000) {
            b.times.push_back(d.at);
            b.sizes.push_back(0);
        }
        ++b.sizes.back();
        last = d.at;
    }
    return b;
}

class MotionBatching : public Hub {
protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        ASSERT_TRUE(h.loader().patch_le("ECID", 0x1234, 8));
        ASSERT_TRUE(h.loader().patch_le("NONC", 0x5678, 8));
        g_gyro.clear();
        g_accel.clear();
    }
    void TearDown() override { board_.reset(); }
    void start(uint64_t us, std::function<void(QelServiceTableEntry*)> body) {
        chip_ = new Bmi262;
        accel_ = new AccelSensor(chip_);
        gyro_ = new GyroSensor(chip_);
        auto* rows = new QelServiceTableEntry[3]{qel_row("accel", 0, accel_), qel_row("gyro", 0, gyro_),
                                                 qel_row("bmi262", kQelRowNotAttached, chip_)};
        run(
            rows, 3,
            [rows, body] {
                Qel_service_register_data_callback(rows, keep, &g_client, 1);
                Qel_service_register_data_callback(rows + 1, keep, &g_client, 1);
                body(rows);
            },
            us, [] { ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr); });
    }
    static uint32_t set(QelServiceTableEntry* row, uint32_t id, uint32_t value) {
        return Qel_service_set_property(row, id, &value, 4, qel_arg(&g_client));
    }
    static std::vector<uint32_t> batchInfo(QelServiceTableEntry* row, uint64_t room = 20) {
        std::vector<uint32_t> words(5, 0xFFFFFFFF);
        uint64_t length = room;
        if (Qel_service_get_property(row, 67, words.data(), &length, qel_arg(&g_client)) != 0) return {};
        return words;
    }
    std::unique_ptr<sim::WakrelBoard> board_;
    Bmi262* chip_ = nullptr;
    AccelSensor* accel_ = nullptr;
    GyroSensor* gyro_ = nullptr;
};

TEST_F(MotionBatching, ALatencyAboveTheIntervalBatchesTheFifoAndTheDrain) {
    uint32_t watermark = 0, chipWatermark = 0, mode = 0, period = 0, afterMode = 0, afterWatermark = 0;
    uint32_t powerMode = 0, batchState = 0, afterPowerMode = 0, stoppedPowerMode = 9, stoppedBatchState = 0;
    std::vector<uint32_t> info, shortInfo = {1}, afterInfo;
    Batches batched;
    std::vector<Delivery> streamed;
    start(900000, [&](QelServiceTableEntry* rows) {
        QelServiceTableEntry* gyro = rows + 1;
        set(gyro, 22, 50000);
        set(gyro, 0, 5000);
        ZIV_scheduler_pause(100000);  // the watermark follows the first burst
        g_gyro.clear();
        ZIV_scheduler_pause(400000);
        batched = batches_of(g_gyro);
        watermark = chip_->fifoWatermark();
        chipWatermark = board_->motion().watermark();
        mode = gyro_->reportMode();
        period = gyro_->batchPeriod();
        powerMode = gyro_->powerModeState();
        batchState = gyro_->batchIntervalState();
        info = batchInfo(gyro);
        shortInfo = batchInfo(gyro, 19);
        set(gyro, 22, 0);  // streaming again from the next burst
        ZIV_scheduler_pause(100000);
        g_gyro.clear();
        ZIV_scheduler_pause(100000);
        streamed = g_gyro;
        afterMode = gyro_->reportMode();
        afterWatermark = board_->motion().watermark();
        afterInfo = batchInfo(gyro);
        afterPowerMode = gyro_->powerModeState();
        set(gyro, 0, 0);
        stoppedPowerMode = gyro_->powerModeState();
        stoppedBatchState = gyro_->batchIntervalState();
    });
    EXPECT_EQ(watermark, 10u);  // 50 ms of 5-ms frames
    EXPECT_EQ(chipWatermark, 10u);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(period, 50000u);
    EXPECT_EQ(powerMode, 2u);   // "LPM"
    EXPECT_EQ(batchState, 4u);  // the "50000" bucket
    EXPECT_EQ(afterPowerMode, 1u);
    EXPECT_EQ(stoppedPowerMode, 0u);
    EXPECT_EQ(stoppedBatchState, 10u);                                // "off"
    EXPECT_EQ(info, (std::vector<uint32_t>{50000, 50000, 0, 0, 0}));  // no host client here
    EXPECT_TRUE(shortInfo.empty());
    // Eight drains in 0.4 s, each of about ten frames 5 ms apart.
    ASSERT_GE(batched.sizes.size(), 7u);
    ASSERT_LE(batched.sizes.size(), 9u);
    for (size_t i = 1; i < batched.times.size(); ++i)
        EXPECT_NEAR(double(batched.times[i] - batched.times[i - 1]), 50000, 1000);
    for (size_t i = 1; i + 1 < batched.sizes.size(); ++i) EXPECT_NEAR(double(batched.sizes[i]), 10, 1);
    EXPECT_EQ(afterMode, 1u);
    EXPECT_EQ(afterWatermark, 1u);
    EXPECT_EQ(afterInfo[0], 5000u);  // one frame a batch
    // Streaming: the 20-ms drain brings about four frames each.
    Batches s = batches_of(streamed);
    EXPECT_GE(s.sizes.size(), 4u);
    EXPECT_GE(streamed.size(), 18u);
}

// The BMI282 decimates a sensor whose clients' rate value is 2 in the chip:
// the gyroscope at 20 ms beside the accelerometer at the chip's native
// 1.25 ms gets one frame in 16 until the value goes.
TEST_F(MotionBatching, TheBmi282DecimatesASensorWhoseClientsRateValueIsTwo) {
    board_->motion().set_variant(12);
    uint32_t factor = 0, reg28 = 0, reg23 = 0, afterFactor = 0, afterReg23 = 0;
    std::vector<uint32_t> mode(3, 9), shortMode(3, 9), afterMode(3, 9);
    std::vector<Delivery> decimated;
    start(700000, [&](QelServiceTableEntry* rows) {
        set(rows, 0, 20000);
        set(rows + 1, 84, 2);
        set(rows + 1, 0, 20000);
        ZIV_scheduler_pause(100000);
        g_gyro.clear();
        ZIV_scheduler_pause(400000);
        decimated = g_gyro;
        factor = chip_->gyroFactor();
        reg28 = board_->motion().reg(28);
        reg23 = board_->motion().reg(23);
        uint64_t room = 12;
        Qel_service_get_property(rows + 1, 52, mode.data(), &room, qel_arg(&g_client));
        room = 4;
        Qel_service_get_property(rows + 1, 52, shortMode.data(), &room, qel_arg(&g_client));
        set(rows + 1, 84, 0);
        ZIV_scheduler_pause(50000);
        afterFactor = chip_->gyroFactor();
        afterReg23 = board_->motion().reg(23);
        uint64_t after = 12;
        Qel_service_get_property(rows + 1, 52, afterMode.data(), &after, qel_arg(&g_client));
    });
    EXPECT_EQ(chip_->chipInterval(), 1250u);
    EXPECT_EQ(factor, 16u);
    EXPECT_EQ(reg28 & 3u, 3u);
    EXPECT_NE(reg23 & 0x80u, 0u);
    EXPECT_EQ(reg23 & 0x40u, 0u);  // the accelerometer is not decimated
    EXPECT_NEAR(double(decimated.size()), 20, 2);
    for (size_t i = 1; i < decimated.size(); ++i)
        EXPECT_NEAR(double(decimated[i].stamp - decimated[i - 1].stamp), 20000, 1250) << i;
    EXPECT_EQ(afterFactor, 1u);
    EXPECT_EQ(afterReg23 & 0x80u, 0u);
    // Property 52: the power mode and the factors read back from the chip.
    EXPECT_EQ(mode, (std::vector<uint32_t>{2, 0, 16}));
    EXPECT_EQ(shortMode, (std::vector<uint32_t>{2, 9, 9}));
    EXPECT_EQ(afterMode, (std::vector<uint32_t>{1, 0, 0}));
}

// The combination's clock trim: three periods read back, the window of
// rate x base, an older version ignored, the accelerometer's base in use
// while it runs alone; frames of a batch spaced by the trimmed period and
// the gyroscope's records 1600 us before their frame.
TEST_F(MotionBatching, TheClockTrimSetsTheSamplePeriodTheFramesAreStampedBy) {
    auto trim = [](QelServiceTableEntry* combo) {
        std::vector<uint32_t> w(3, 0);
        uint64_t length = 12;
        if (Qel_service_get_property(combo, 25, w.data(), &length, 0) != 0 || length != 12)
            return std::vector<uint32_t>{};
        return w;
    };
    auto setTrim = [](QelServiceTableEntry* combo, std::vector<uint32_t> words) {
        return Qel_service_set_property(combo, 25, words.data(), 4 * words.size(), 0);
    };
    std::vector<uint32_t> nominal, taken, accelAlone, both, test;
    uint32_t low = 0, edge = 1, older = 1, high = 0, badComponent = 0, shortTest = 0, clientTest = 1, testInterval = 0;
    uint32_t period = 0;
    std::vector<Delivery> gyro, accel;
    start(900000, [&](QelServiceTableEntry* rows) {
        QelServiceTableEntry* combo = rows + 2;
        nominal = trim(combo);
        low = setTrim(combo, {2, 8000, 100});
        edge = setTrim(combo, {2, 8001, 100});
        older = setTrim(combo, {1, 9000});
        high = setTrim(combo, {3, 12000, 100, 12000});  // 1200000: just past the window
        taken = trim(combo);
        setTrim(combo, {3, 10100, 100, 9000});
        set(rows, 22, 50000);  // batches of several gyroscope frames
        set(rows, 0, 10000);
        ZIV_scheduler_pause(30000);
        accelAlone = trim(combo);
        set(rows + 1, 22, 50000);
        set(rows + 1, 0, 10000);
        ZIV_scheduler_pause(150000);
        g_gyro.clear();
        g_accel.clear();
        ZIV_scheduler_pause(300000);
        gyro = g_gyro, accel = g_accel;
        both = trim(combo);
        period = chip_->samplePeriod();
        set(rows, 0, 0);
        set(rows + 1, 0, 0);
        const uint32_t bad[2] = {2, 10000}, ok[2] = {1, 20000};
        badComponent = Qel_service_set_property(combo, 240, bad, sizeof bad, 0);
        shortTest = Qel_service_set_property(combo, 240, ok, 4, 0);
        clientTest = Qel_service_set_property(combo, 240, ok, sizeof ok, 0);
        testInterval = gyro_->effectiveInterval();
    });
    EXPECT_EQ(nominal, (std::vector<uint32_t>{10000, 10000, 10000}));
    EXPECT_EQ(low, kQelBadArgument);  // 800000 is below the window
    EXPECT_EQ(edge, 0u);
    EXPECT_EQ(older, 0u);
    EXPECT_EQ(high, kQelBadArgument);
    EXPECT_EQ(taken, (std::vector<uint32_t>{8001, 8001, 8001}));
    EXPECT_EQ(accelAlone, (std::vector<uint32_t>{9000, 10100, 9000}));
    EXPECT_EQ(both, (std::vector<uint32_t>{10100, 10100, 9000}));
    // The accelerometer's filtered clients run the chip at 800 Hz: 100 x
    // 10100 / 800, and the gyroscope at 10 ms takes one frame in eight.
    EXPECT_EQ(period, 1262u);
    size_t inside = 0;
    for (size_t i = 1; i < gyro.size(); ++i) {
        if (gyro[i].at > gyro[i - 1].at + 2000) continue;  // another batch
        ++inside;
        EXPECT_EQ(gyro[i].stamp - gyro[i - 1].stamp, 8 * 1262u) << i;
    }
    EXPECT_GT(inside, 10u);
    size_t paired = 0;
    for (const Delivery& a : accel)
        for (const Delivery& g : gyro) paired += g.stamp + 1600 == a.stamp;
    EXPECT_GT(accel.size(), 10u);
    EXPECT_GE(paired + 1, accel.size());
    EXPECT_EQ(badComponent, kQelBadArgument);
    EXPECT_EQ(shortTest, kQelBadArgument);
    EXPECT_EQ(clientTest, 0u);
    EXPECT_EQ(testInterval, 20000u);
}

// The gyroscope at 1000 degrees per second: register 27 takes code 1, the
// chip's counts are twice those at 2000 and the records, calibrated at
// 2000 (3997 on the diagonal), carry count x 3997 x 1000 / 2000.
TEST_F(MotionBatching, TheGyroscopesRangeAndBandwidthReachTheChipAndScaleItsRecords) {
    uint32_t range = 0, bandwidth = 0, setRange = 1, ignoredTrim = 1, mask = 1;
    int32_t atFullRange = 0, atHalfRange = 0;
    std::vector<uint32_t> ranges(4), bandwidths(6);
    uint64_t rangesLength = 16, bandwidthsLength = 24;
    start(400000, [&](QelServiceTableEntry* rows) {
        QelServiceTableEntry* gyro = rows + 1;
        board_->motion().set_gyro(1000, 0, 0);
        set(gyro, 0, 10000);
        ZIV_scheduler_pause(100000);
        atFullRange = g_gyroX;
        setRange = set(gyro, 6, 1000);
        board_->motion().set_gyro(2000, 0, 0);  // the same turn at half the range
        ZIV_scheduler_pause(100000);
        atHalfRange = g_gyroX;
        set(gyro, 4, 50);
        uint64_t n = 4;
        Qel_service_get_property(gyro, 6, &range, &n, qel_arg(&g_client));
        n = 4;
        Qel_service_get_property(gyro, 4, &bandwidth, &n, qel_arg(&g_client));
        Qel_service_get_property(gyro, 54, ranges.data(), &rangesLength, qel_arg(&g_client));
        Qel_service_get_property(gyro, 55, bandwidths.data(), &bandwidthsLength, qel_arg(&g_client));
        ignoredTrim = set(gyro, 25, 7);
        set(gyro, 208, 1);
        mask = gyro_->requestMask();
        set(gyro, 0, 0);
    });
    // Within the dither of half a count (Qel_random's, on every delivery).
    EXPECT_NEAR(atFullRange, 1000 * 3997, 1998);
    EXPECT_EQ(setRange, 0u);
    EXPECT_EQ(board_->motion().reg(27) & 3, 1);
    EXPECT_NEAR(atHalfRange, 2000 * 3997 / 2, 999);
    EXPECT_EQ(range, 1000u);
    EXPECT_EQ(bandwidth, 50u);
    EXPECT_EQ(board_->motion().reg(26) & 0x17, 3);
    EXPECT_EQ(ranges, (std::vector<uint32_t>{250, 500, 1000, 2000}));
    EXPECT_EQ(rangesLength, 16u);
    EXPECT_EQ(bandwidths, (std::vector<uint32_t>{0, 25, 50, 100, 200, 400}));
    EXPECT_EQ(ignoredTrim, 0u);
    EXPECT_EQ(mask, 1u);
}

}  // namespace
