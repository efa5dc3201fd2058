// The host's check of batching: the gyroscope enabled at 10 ms with a
// latency of 100 ms gathers ten frames in the motion chip per batch, and
// the host, rung once per batch, reads its records ten at a time 100 ms
// apart, each record stamped the trimmed sample period after the one
// before. Property 67
// reports the batch and the samples per batch, and stopping the sensor
// sets them back to 0.
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kSetProperty = 4, kGetProperty = 10;
constexpr uint32_t kInterval = 10000, kLatency = 100000, kPerBatch = kLatency / kInterval;
// The clock trim of 100 x 10100 (sim/host/wakrel_combo.cpp): 1 % slow.
constexpr uint32_t kTrimmedPeriod = 10100;

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> v;
    for (uint32_t w : values) put_le(v, w);
    return v;
}

}  // namespace

void WakrelPeer::add_batching_steps() {
    auto answered = [this](std::string what) {
        return [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kSetProperty, tag_)) return false;
            check(status_of(*r) == 0, what);
            return true;
        };
    };
    auto batch_report = [this](std::vector<uint32_t> want, std::string what) {
        return [this, want, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kGetProperty, tag_)) return false;
            bool ok = status_of(*r) == 0 && r->payload.size() >= 4 + 4 * want.size();
            std::string got;
            for (size_t i = 0; ok && i < want.size(); ++i) {
                uint32_t w = uint32_t(get_le(r->payload, 4 + 4 * i, 4));
                got += host_format(i ? " %u" : "%u", w);
                ok = w == want[i];
            }
            link_.say("wakrel: gyro batch report {" + got + "}");
            check(ok, what);
            return true;
        };
    };
    steps_.push_back({"gyroscope latency 100 ms (property 22)",
                      [this] {
                          request(kGyro, 0, kSetProperty, words({22, kLatency}));
                      },
                      answered("the gyroscope takes a latency of 100 ms")});
    steps_.push_back({"gyroscope enabled at 10 ms with its latency",
                      [this] {
                          request(kGyro, 0, kSetProperty, words({0, kInterval}));
                      },
                      answered("the gyroscope accepts an interval of 10 ms")});
    // The new watermark follows the first burst.
    steps_.push_back({"gyroscope batches settle for 0.25 s", [] {}, nullptr, 250000});
    steps_.push_back(
        {"batched gyroscope records for 1 s", [this] { axis_from_[kGyro] = axis_[kGyro].size(); }, nullptr, 1000000});
    steps_.push_back(
        {"gyroscope batch report (property 67)",
         [this] {
             check_axis_stream(kGyro, kInterval, 164 * 3997, "batched gyroscope records are stamped 10 ms apart", 1998);
             // Reads (doorbells) of the window: their times and sizes.
             const auto& at = axis_read_[kGyro];
             std::vector<uint64_t> reads;
             std::vector<size_t> sizes;
             for (size_t i = axis_from_[kGyro]; i < at.size(); ++i) {
                 if (reads.empty() || at[i] != reads.back()) {
                     reads.push_back(at[i]);
                     sizes.push_back(0);
                 }
                 ++sizes.back();
             }
             bool spaced = reads.size() >= 8 && reads.size() <= 12;
             for (size_t i = 1; spaced && i < reads.size(); ++i) spaced = reads[i] - reads[i - 1] >= 80000;
             // Inside one read the frames of a burst are stamped a
             // trimmed sample period apart (the trim taken before);
             // a read may reach into the next burst once.
             size_t inside = 0, trimmed = 0;
             for (size_t i = axis_from_[kGyro] + 1; i < at.size(); ++i) {
                 if (at[i] != at[i - 1]) continue;
                 ++inside;
                 trimmed += axis_[kGyro][i].first - axis_[kGyro][i - 1].first == kTrimmedPeriod;
             }
             link_.say(host_format("wakrel: gyro: %zu of %zu gaps inside a batch are %u us", trimmed, inside,
                                   kTrimmedPeriod));
             check(inside > 0 && trimmed + reads.size() >= inside && trimmed * 2 > inside,
                   "frames of a batch are spaced by the trimmed period");
             size_t records = at.size() - axis_from_[kGyro];
             link_.say(host_format("wakrel: gyro: %zu records in %zu reads", records, reads.size()));
             check(spaced && records >= 90 && records <= 110,
                   "the host reads the gyroscope's records in batches 100 ms apart");
             request(kGyro, 0, kGetProperty, words({67}));
         },
         batch_report({kLatency, kLatency, kLatency, kInterval, kPerBatch},
                      "property 67 gives the batch, the latencies, the interval and ten samples a batch")});
    steps_.push_back({"gyroscope stopped after batching",
                      [this] {
                          request(kGyro, 0, kSetProperty, words({0, 0}));
                      },
                      answered("the gyroscope accepts interval 0")});
    steps_.push_back({"gyroscope latency 0",
                      [this] {
                          request(kGyro, 0, kSetProperty, words({22, 0}));
                      },
                      answered("the gyroscope takes a latency of 0")});
    steps_.push_back({"gyroscope batch report when stopped", [this] { request(kGyro, 0, kGetProperty, words({67})); },
                      batch_report({0}, "a stopped sensor reports no batch")});
}

}  // namespace sim
