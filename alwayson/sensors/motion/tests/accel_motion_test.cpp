// The accelerometer against the board's motion chip: software motion
// detection with per-client thresholds, the low-passed delivery at the
// native rate, and its own properties.
#include <map>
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

struct Seen {
    uint16_t type;
    uint32_t index;
    int32_t z;
    uint64_t at;
};
std::map<const void*, std::vector<Seen>> g_seen;  // client -> records
int g_clients[3];

void keep(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
          uint64_t length, uint32_t) {
    if (length < sizeof(QelRecordHeader) + 22) return;
    const auto* p = static_cast<const uint8_t*>(data) + sizeof(QelRecordHeader);
    Seen s{header->type, 0, 0, header->timestamp};
    memcpy(&s.index, p + 2, 4);
    memcpy(&s.z, p + 14, 4);
    g_seen[context].push_back(s);
}

uint64_t token(int i) { return qel_arg(&g_clients[i]); }

void wait_us(uint64_t us) { ZIV_scheduler_pause(us); }

std::vector<Seen> of(int client, uint16_t type, uint32_t index) {
    std::vector<Seen> out;
    for (const Seen& s : g_seen[&g_clients[client]])
        if (s.type == type && s.index == index) out.push_back(s);
    return out;
}

class Accel : public Hub {
protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        // Every delivery dithers from the random pool, seeded by these.
        ASSERT_TRUE(h.loader().patch_le("ECID", 0x1234, 8));
        ASSERT_TRUE(h.loader().patch_le("NONC", 0x5678, 8));
        g_seen.clear();
    }
    void TearDown() override { board_.reset(); }
    void start(uint64_t us, std::function<void(QelServiceTableEntry*)> body) {
        chip_ = new Bmi262;
        service_ = new AccelSensor(chip_);
        rows_ = new QelServiceTableEntry[1]{qel_row("accel", 0, service_)};
        QelServiceTableEntry* rows = rows_;
        run(
            rows_, 1,
            [rows, body] {
                for (auto& c : g_clients) Qel_service_register_data_callback(rows, keep, &c, 1);
                body(rows);
            },
            us, [] { ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr); });
    }
    static uint32_t set(QelServiceTableEntry* row, uint32_t id, std::vector<uint32_t> words, int client = 0) {
        return Qel_service_set_property(row, id, words.data(), 4 * words.size(), token(client));
    }
    static std::vector<uint32_t> get(QelServiceTableEntry* row, uint32_t id, uint32_t* status, uint64_t room = 64) {
        std::vector<uint32_t> out(16, 0);
        uint64_t length = room;
        *status = Qel_service_get_property(row, id, out.data(), &length, token(0));
        out.resize(*status ? 0 : length / 4);
        return out;
    }
    std::unique_ptr<sim::WakrelBoard> board_;
    Bmi262* chip_ = nullptr;
    AccelSensor* service_ = nullptr;
    QelServiceTableEntry* rows_ = nullptr;
};

constexpr uint32_t kTenthG = 6554, kTwentiethG = 3277;
constexpr int32_t kDither = 8;  // under half a count at 8 g

// Command 1 describes the 22-byte input report on the vendor page with
// usage 3, and a lookup by that pair finds the service (and no other).
TEST_F(Accel, ItDescribesItsReportAndIsFoundByItsUsage) {
    uint8_t descriptor[32] = {};
    uint64_t length = 0;
    uint32_t described = 1, tooSmall = 0;
    int found = 0, other = 0;
    QelServiceTableEntry* row = nullptr;
    start(20000, [&](QelServiceTableEntry* r) {
        length = sizeof descriptor;
        described = Qel_service_command(r, kQelCmdDescribe, 0, 0, qel_arg(descriptor), qel_arg(&length), 0);
        uint64_t small = 19;
        tooSmall = Qel_service_command(r, kQelCmdDescribe, 0, 0, qel_arg(descriptor + 20), qel_arg(&small), 0);
        QelServiceTableEntry* none = nullptr;
        found = Qel_service_find(0xFF00, 3, &row);
        other = Qel_service_find(0xFF00, 9, &none);
    });
    const uint8_t want[20] = {0x06, 0x00, 0xFF, 0x0A, 3,    0,    0xA1, 0x01, 0x15, 0x00,
                              0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 22,   0x81, 0x02, 0xC0};
    EXPECT_EQ(described, 0u);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(0, memcmp(descriptor, want, 20));
    EXPECT_EQ(tooSmall, kQelNoMemory);
    EXPECT_EQ(row, rows_);
    EXPECT_NE(found, 0);
    EXPECT_EQ(other, 0);
}

TEST_F(Accel, TheSmallestThresholdDetectsMotionAndModeZeroFromEitherClientEndsIt) {
    board_->motion().set_accel(0, 0, 287);  // 0.07 g: above 0.05 g, below 0.1 g
    std::vector<uint32_t> during, after;
    uint32_t s1 = 0, s2 = 0, s3 = 0, st = 0;
    uint8_t list[36 * 9] = {};
    size_t motionDuring = 0;
    start(400000, [&](QelServiceTableEntry* row) {
        s1 = set(row, 9, {kTenthG, 2500}, 0);
        s2 = set(row, 9, {kTwentiethG, 5000}, 1);
        set(row, 0, {20000}, 0);
        wait_us(150000);
        during = get(row, 85, &st);
        uint64_t room = sizeof list;
        Qel_service_command(row, 57, 0, 0, qel_arg(list), qel_arg(&room), 0);
        motionDuring = of(0, 194, 1).size();
        s3 = set(row, 85, {0, 0, 0}, 1);
        after = get(row, 85, &st);
        wait_us(100000);
    });
    ASSERT_TRUE(chip_->found());
    EXPECT_EQ(s1 | s2 | s3, 0u);
    EXPECT_EQ(during, (std::vector<uint32_t>{1, kTwentiethG, 2500, 0}));
    EXPECT_EQ(after, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_GT(motionDuring, 50u);                   // event samples reach the client beside its decimated ones
    EXPECT_EQ(of(0, 194, 1).size(), motionDuring);  // none after mode 0
    EXPECT_EQ(of(1, 194, 1).size(), motionDuring);  // every client receives them
    // The client list shows each client's threshold and duration.
    uint32_t threshold = 0, duration = 0;
    memcpy(&threshold, list + 36 * 2 + 24, 4);
    memcpy(&duration, list + 36 * 2 + 28, 4);
    EXPECT_EQ(list[36 * 2 + 23], 1);
    EXPECT_EQ(threshold, kTwentiethG);
    EXPECT_EQ(duration, 5000u);
}

TEST_F(Accel, ARunAsLongAsTheDurationIsNoMotionOneSampleMoreIs) {
    board_->motion().set_accel(0, 0, 4096);  // 1 g, always above 0.1 g
    start(60000, [&](QelServiceTableEntry* row) {
        set(row, 9, {kTenthG, 2500}, 0);  // two periods at 1250 us
        set(row, 0, {1250}, 0);
    });
    auto samples = of(0, 211, 0), motion = of(0, 194, 1);
    ASSERT_GE(samples.size(), 8u);
    ASSERT_FALSE(motion.empty());
    EXPECT_EQ(samples[1].at - samples[0].at, 1250u);
    EXPECT_EQ(motion.front().at, samples[3].at);  // 3750 us after the run began, not 2500
    EXPECT_EQ(motion.size(), samples.size() - 3);
}

TEST_F(Accel, ASlowClientAtTheNativeRateReceivesLowPassedSamples) {
    board_->motion().set_accel(0, 0, 4096);
    start(200000, [&](QelServiceTableEntry* row) {
        set(row, 0, {1250}, 0);
        set(row, 0, {5000}, 1);
    });
    EXPECT_EQ(service_->effectiveInterval(), 1250u);
    EXPECT_TRUE(service_->filteredHandle().filtering());
    auto raw = of(1, 211, 0), filtered = of(1, 194, 0), fast = of(0, 211, 0);
    ASSERT_GE(filtered.size(), 20u);
    EXPECT_NEAR(double(fast.size()) / double(raw.size()), 4.0, 0.3);
    for (const Seen& s : raw) EXPECT_NEAR(s.z, 65536, kDither);  // the copies keep the chip's values
    EXPECT_EQ(raw.size() - filtered.size(), 2u);                 // 8 samples of warm-up: two of this client's
    // Every published sample steps the filter (the fast client sees them
    // all): the slow client's values follow the low-pass response to the
    // step from rest, overshoot included, and settle on it.
    const double b[3] = {0.029954582, 0.059909165, 0.029954582}, a[2] = {-1.4542435, 0.57406193};
    std::vector<double> response;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < fast.size(); ++n) {
        double y = b[0] + b[1] * x1 + b[2] * x2 - a[0] * y1 - a[1] * y2;
        x2 = x1, x1 = 1.0, y2 = y1, y1 = y;
        response.push_back(y * 65536.0);
    }
    for (const Seen& f : filtered) {
        size_t n = 0;
        while (n < fast.size() && fast[n].at != f.at) ++n;
        ASSERT_LT(n, fast.size());
        EXPECT_GE(n, 8u);  // none during the warm-up
        EXPECT_NEAR(double(f.z), response[n], 4.0 + kDither) << n;
    }
    EXPECT_GT(filtered.front().z, 65536 + 200);  // the overshoot shows
    EXPECT_NEAR(double(filtered.back().z), 65536.0, 16.0 + kDither);
}

TEST_F(Accel, PropertiesAnswerWithinTheirBuffers) {
    struct Case {
        uint32_t id;
        std::vector<uint32_t> value;
        uint32_t status;
    };
    // `id` is the service's row id, which names its trim record.
    auto cases = [](uint32_t id) {
        return std::vector<Case>{
            {25, {1, 0}, 0xE00002C2},                         // a zero base
            {25, {2, 4000, 150}, 0},                          // base and percent
            {25, {3, 99, 1, 1, 0, 98, 1, 1, 0}, 0xE00002C2},  // no record names this service
            {25, {3, 99, 1, 1, 0, id, 6000, 100, 0}, 0},      // the record of this row
            {25, {7, 1}, 0xE00002C2},
            {85, {2, 1, 1}, 0xE00002C7},
            {85, {1, 1}, 0xE00002C2},  // shorter than 12 bytes
            {9, {1}, 0xE00002C2},      // shorter than 8 bytes
            {6, {16}, 0},
            {4, {100}, 0},
        };
    };
    std::vector<Case> sets;
    std::vector<uint32_t> statuses, trim, range, bandwidth, ranges, bandwidths, fixed;
    uint32_t st = 0, shortStatus = 0, matrixStatus = 1, shortMatrix = 0;
    std::vector<uint32_t> matrix;
    char report[256] = {};
    start(60000, [&](QelServiceTableEntry* row) {
        sets = cases(row->id);
        for (const Case& c : sets) statuses.push_back(set(row, c.id, c.value));
        trim = get(row, 25, &st);
        range = get(row, 6, &st);
        bandwidth = get(row, 4, &st);
        ranges = get(row, 54, &st);
        bandwidths = get(row, 55, &st);
        fixed = get(row, 81, &st);
        get(row, 85, &shortStatus, 15);
        matrix = get(row, 11, &matrixStatus, 36);  // the nine words exactly
        get(row, 11, &shortMatrix, 35);
        set(row, 9, {kTenthG, 7}, 0);
        uint64_t room = sizeof report;
        Qel_service_get_property(row, 60, report, &room, token(0));
    });
    for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(statuses[i], sets[i].status) << "case " << i;
    EXPECT_EQ(trim, (std::vector<uint32_t>{6000}));
    EXPECT_EQ(range, (std::vector<uint32_t>{16}));
    EXPECT_EQ(bandwidth, (std::vector<uint32_t>{100}));
    EXPECT_EQ(ranges, (std::vector<uint32_t>{4, 8, 16, 32}));
    EXPECT_EQ(bandwidths, (std::vector<uint32_t>{0, 25, 50, 100, 200, 400}));
    EXPECT_EQ(fixed, (std::vector<uint32_t>{34}));
    EXPECT_EQ(shortStatus, 0xE00002C2u);
    EXPECT_EQ(matrixStatus, 0u);
    EXPECT_EQ(matrix.size(), 9u);
    EXPECT_EQ(shortMatrix, 0xE00002C2u);
    EXPECT_NE(strstr(report, "motion-det: 1 hw=0 thr=6554 time=7"), nullptr) << report;
}

TEST_F(Accel, ARangeOtherThanTheCalibrationsScalesTheOutput) {
    board_->motion().set_accel(0, 0, 4096);
    start(60000, [&](QelServiceTableEntry* row) {
        set(row, 6, {16});
        set(row, 0, {1250}, 0);
    });
    auto raw = of(0, 211, 0);
    ASSERT_FALSE(raw.empty());
    EXPECT_NEAR(raw.back().z, 2 * 65536, 2 * kDither);  // counts at 16 g weigh twice those at 8 g
}

std::vector<uint32_t> matrix(int32_t d) { return {uint32_t(d), 0, 0, 0, uint32_t(d), 0, 0, 0, uint32_t(d)}; }
std::vector<uint32_t> cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Accel, CalibrationsOfEachLevelAreTakenIgnoredOrComposedByLevelAndIndex) {
    struct Step {
        uint32_t id;
        std::vector<uint32_t> value;
        uint32_t status;
        std::vector<uint32_t> after;  // property 39: {index, word (range), m[0]}
    };
    const uint32_t other = 0xFFFF;  // a record for no service
    auto steps = [&](uint32_t id) {
        return std::vector<Step>{
            {11, matrix(1000), 0, {0, 8, 1000}},
            {11, matrix(2000), 0, {0, 8, 1000}},            // index 0 again: ignored
            {39, cat({0}, matrix(3000)), 0, {0, 8, 1000}},  // not above index 0
            {39, cat({2, other, 0}, cat(matrix(1), cat({other, 0}, matrix(1)))), 0xE00002C2, {0, 8, 1000}},
            {39, cat({1, 16}, matrix(4000)), 0, {1, 16, 4000}},  // the word sets the range
            {39, cat({2, other, 0}, cat(matrix(1), cat({id, 4}, matrix(5000)))), 0, {2, 4, 5000}},
            {75, cat({1, 0}, matrix(0x20000)), 0, {1, 4, 0x20000}},  // level 3 replaces level 2
            {75, cat({0, 0}, matrix(0x30000)), 0, {1, 4, 0x20000}},  // below the index in force
            {76, cat({1}, matrix(0x30000)), 0, {1, 4, 0x60000}},     // composed: 3 x 2
            {76, cat({2}, matrix(1)), 0xE00002C2, {1, 4, 0x60000}},
            {39, cat({1, 0}, matrix(7)), 0, {1, 4, 0x60000}},  // a lower level: ignored
            {75, {1, 0}, 0xE00002C2, {1, 4, 0x60000}},         // short
        };
    };
    std::vector<uint32_t> statuses;
    std::vector<std::vector<uint32_t>> afters;
    std::vector<Step> run;
    std::vector<uint32_t> offset;
    uint32_t st = 0;
    start(30000, [&](QelServiceTableEntry* row) {
        run = steps(row->id);
        for (const Step& step : run) {
            statuses.push_back(set(row, step.id, step.value));
            std::vector<uint32_t> got = get(row, 39, &st);
            afters.push_back(got.size() >= 3 ? std::vector<uint32_t>{got[0], got[1], got[2]} : got);
        }
        set(row, 26, {0x10011, 0xFFFF, 0, 1, 1, 1, row->id, 0, 7, 8, 9});
        offset = get(row, 26, &st);
    });
    ASSERT_EQ(statuses.size(), run.size());
    for (size_t i = 0; i < run.size(); ++i) {
        EXPECT_EQ(statuses[i], run[i].status) << "step " << i;
        EXPECT_EQ(afters[i], run[i].after) << "step " << i;
    }
    EXPECT_EQ(offset, (std::vector<uint32_t>{7, 8, 9}));
}

TEST_F(Accel, TestMode2HoldsTheSensorUntilItEnds) {
    std::vector<size_t> counts;
    uint32_t inMode = 0, refused = 0, hold = 0, ended = 0;
    uint32_t held = 0;
    start(500000, [&](QelServiceTableEntry* row) {
        set(row, 0, {5000});
        ZIV_scheduler_pause(100000);
        inMode = set(row, 80, {2});
        held = RuvinSensor::heldSensors();
        counts.push_back(of(0, 211, 0).size());
        ZIV_scheduler_pause(100000);
        counts.push_back(of(0, 211, 0).size());
        refused = set(row, 0, {10000});
        hold = set(row, 53, {1});
        ended = set(row, 80, {0});
        ZIV_scheduler_pause(100000);
        counts.push_back(of(0, 211, 0).size());
    });
    EXPECT_EQ(inMode, 0u);
    EXPECT_EQ(held, 1u);
    EXPECT_EQ(RuvinSensor::heldSensors(), 0u);
    EXPECT_EQ(refused, 0xE00002D8u);
    EXPECT_EQ(hold, 0xE00002C5u);
    EXPECT_EQ(ended, 0u);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_GT(counts[0], 5u);
    EXPECT_LE(counts[1], counts[0] + 1);  // at most the drain in flight
    EXPECT_GT(counts[2], counts[1] + 5);  // the client's request runs again
}

TEST_F(Accel, StatisticsCountSamplesTheirExtremesIntervalsAndDelaysUntilCleared) {
    board_->motion().set_accel(0, 0, 4096);
    uint32_t enabled = 0, shortRead = 0, st = 0;
    CorvaneAxisSensor::Statistics stats{}, cleared{};
    start(200000, [&](QelServiceTableEntry* row) {
        set(row, 82, {1});
        enabled = get(row, 82, &st)[0];
        set(row, 0, {1250});
        wait_us(60000);
        uint64_t room = sizeof stats;
        Qel_service_get_property(row, 83, &stats, &room, token(0));
        room = sizeof stats - 1;
        shortRead = Qel_service_get_property(row, 83, &cleared, &room, token(0));
        set(row, 83, {0});
        room = sizeof cleared;
        Qel_service_get_property(row, 83, &cleared, &room, token(0));
    });
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(shortRead, 0xE00002C2u);
    EXPECT_GE(stats.samples, 8u);
    EXPECT_EQ(stats.minInterval, 1250u);
    EXPECT_EQ(stats.maxInterval, 1250u);
    EXPECT_LE(stats.minZ, stats.maxZ);
    EXPECT_NEAR(stats.maxZ, 65536, 4 * kDither * 16);  // 1 g in 16.16
    EXPECT_LE(stats.minDelay, stats.maxDelay);
    EXPECT_EQ(stats.eventSamples, 0u);
    EXPECT_EQ(cleared.samples, 0u);
    EXPECT_EQ(cleared.maxInterval, 0u);
}

TEST_F(Accel, HandleFlagPropertiesSwitchDecimationAndTheReadOnlyBitStays) {
    board_->motion().set_accel(0, 0, 4096);
    uint32_t st = 0, decimating = 0, afterOff = 0, readOnly = 0, bit0 = 0;
    size_t fastBefore = 0, slowBefore = 0;
    start(200000, [&](QelServiceTableEntry* row) {
        decimating = get(row, 36, &st)[0];
        set(row, 0, {1250}, 0);
        set(row, 0, {10000}, 1);
        wait_us(50000);
        fastBefore = of(0, 194, 0).size();
        slowBefore = of(1, 194, 0).size();
        set(row, 36, {0});
        afterOff = get(row, 36, &st)[0];
        readOnly = set(row, 43, {1});
        set(row, 34, {1});
        bit0 = get(row, 34, &st)[0];
        g_seen.clear();
        wait_us(50000);
    });
    EXPECT_EQ(decimating, 1u);
    EXPECT_EQ(afterOff, 0u);
    EXPECT_EQ(readOnly, 0xE00002C7u);
    EXPECT_EQ(bit0, 1u);
    EXPECT_LT(slowBefore * 4, fastBefore);  // decimated to its own interval
    // Undecimated, the slow client receives every sample the fast one does.
    EXPECT_GT(of(1, 194, 0).size(), 20u);
    EXPECT_EQ(of(1, 194, 0).size(), of(0, 194, 0).size());
}

TEST_F(Accel, ReportWhenAsleepAndTheClientRateValueFollowTheirProperties) {
    board_->motion().set_accel(0, 0, 4096);
    size_t awake = 0, asleep = 0, again = 0;
    uint32_t st = 0, flag4 = 0, facing = 0, overridden = 0, restored = 0;
    start(300000, [&](QelServiceTableEntry* row) {
        set(row, 0, {1250}, 0);
        wait_us(60000);
        awake = of(0, 194, 0).size();
        set(row, 61, {0});  // the board's platform flag is clear: nothing is reported
        g_seen.clear();
        wait_us(30000);
        asleep = of(0, 194, 0).size();
        set(row, 61, {1});
        wait_us(30000);
        again = of(0, 194, 0).size();
        set(row, 84, {3}, 0);
        flag4 = get(row, 84, &st)[0];
        facing = service_->clientRateValue();
        set(row, 89, {7});
        overridden = service_->clientRateValue();
        set(row, 89, {0});
        restored = service_->clientRateValue();
    });
    EXPECT_GT(awake, 3u);
    EXPECT_EQ(asleep, 0u);
    EXPECT_GT(again, 3u);
    EXPECT_EQ(flag4, 3u);
    EXPECT_EQ(facing, 3u);
    EXPECT_EQ(overridden, 7u);
    EXPECT_EQ(restored, 3u);
}

TEST_F(Accel, FingerIdSetsOrRandomisesTheAxesAtTheTestAmplitude) {
    // 4 counts (16.16) at 8 g: 16 x 0x40000 >> 16 = 64.
    std::vector<Seen> level0, level1;
    start(400000, [&](QelServiceTableEntry* row) {
        set(row, 0, {5000});
        set(row, 80, {8, 0, 0x40000});
        ZIV_scheduler_pause(100000);
        level0 = of(0, 194, 0);
        set(row, 80, {8, 1, 0x40000});
        g_seen.clear();
        ZIV_scheduler_pause(100000);
        level1 = of(0, 194, 0);
    });
    ASSERT_GT(level0.size(), 3u);
    ASSERT_GT(level1.size(), 3u);
    for (const Seen& s : level0) EXPECT_EQ(s.z, 64);
    bool varied = false;
    for (const Seen& s : level1) {
        EXPECT_LE(std::abs(s.z), 63);
        varied |= s.z != level1[0].z;
    }
    EXPECT_TRUE(varied);
}

}  // namespace
