// The host's side of the motion services beside "zma": the report
// descriptors of "gesture" (21 bytes), "orientation" (48) and "devmotion6"
// (21, its instance as the usage); "devmotion6" asked
// for 10 ms reports (property 0) sends type-3 records of 52 bytes at
// 100 Hz, each checked from its layout (a unit attitude, the status word,
// the reserved bytes zero); its report size (property 81), its interval
// read back and the status string of property 57 by their layouts; and the
// compass calibration through "zma": command 37's external calibration
// reported at once as kind 4 with its offsets, command 20's reset as kind 0
// with one reset counted (packet 24); "devmotion"'s type-2 records of 88
// bytes at rest, each from its layout; optical stabilisation for the host
// (configure bytes 8 and 9): packet 22 every 5 ms, each record 94 bytes
// with a unit attitude; "devmotion10" given courses over ground (motion
// command 5) in the car, where course mode starts, and at rest, where no
// course is taken. The steps end before the run's 130 s.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kDescribe = 1, kSetProperty = 4, kGetProperty = 10, kMotionCommand = 32, kEventType = 196;
constexpr uint32_t kGestureSub = 0, kOrientationSub = 1;  // on "aggregate1"
constexpr uint8_t kGestureDescriptor[21] = {0x06, 0x0C, 0xFF, 0x09, 0x03, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                            0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02, 0xC0};
constexpr uint8_t kOrientationDescriptor[48] = {0x05, 0x20, 0x09, 0x8A, 0xA1, 0x01, 0x85, 0x02, 0x06, 0x0C, 0xFF, 0x19,
                                                0x64, 0x2A, 0x6A, 0x00, 0x15, 0x00, 0x26, 0x07, 0x00, 0x95, 0x01, 0x75,
                                                0x08, 0x81, 0x00, 0x06, 0x00, 0xFF, 0x0A, 0x23, 0x00, 0xA1, 0x00, 0x06,
                                                0x15, 0xFF, 0x09, 0x02, 0x95, 0x01, 0x75, 0x40, 0x81, 0x02, 0xC0, 0xC0};
// The three streams are driven alike: property 0 takes an interval in microseconds, 10000 to start
// and 0 to stop. They differ in the record: "devmotion6" is checked against type 3, the other two
// against type 2, so the offsets used for one do not fit the other.
constexpr uint32_t kDevmotion6 = 47, kDevmotion = 39, kDevmotion10 = 48;
constexpr double kAttitudeBoundDeg = 2.0;
constexpr uint8_t kRecordType3 = 3, kCompassKind = 24, kOisKind = 22;
constexpr uint8_t kConfigure = 6, kLevelByte = 10, kOisHostByte = 8, kOisModeByte = 9;
constexpr size_t kConfigBytes = 49;
// Offsets the checks below rely on: a type-3 record has its status word at 1 and its attitude at
// 12; a type-2 record has its status word at 2, its attitude at 28, its turn rates at 44, its
// heading at 68 and the heading's accuracy at 72.
constexpr size_t kRecord3Bytes = 52, kRecord2Bytes = 88, kStatusStringBytes = 21;
constexpr uint8_t kRecordType2 = 2;
// Masks for the status word of a type-2 record (bytes 2 and 3). The type-3 status word lies one
// byte earlier and is tested with its own mask, 0x100.
constexpr uint16_t kHeadingBit = 1u << 13, kCalibrationBit = 1u << 10;
constexpr uint16_t kCourseTakenBit = 1u << 5, kCourseModeBit = 1u << 11;
// At a 10 ms interval this gives about 50 records, and the checks accept 40 to 60. The course
// steps spend it in two halves, so their total has to stay the same for the same bounds to hold.
constexpr uint64_t kStreamUs = 500'000;

// Builds property payloads, one little-endian word after another: {0, 10000} becomes 00 00 00 00
// 10 27 00 00, property 0 followed by its value. A read passes the property number alone.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> v;
    for (uint32_t w : values) put_le(v, w);
    return v;
}

// The bits are copied rather than the pointer cast, which keeps clear of aliasing and alignment
// trouble at odd offsets such as 5 or 11. The record loops compare the size before they read
// through this.
float f32_of(const std::vector<uint8_t>& p, size_t at) {
    uint32_t bits = uint32_t(get_le(p, at, 4));
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// Copying the bits leaves a NaN a NaN on the wire, which the course of NaNs depends on.
std::vector<uint8_t> f32s(std::initializer_list<float> values) {
    std::vector<uint8_t> v;
    for (float f : values) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        put_le(v, bits);
    }
    return v;
}

// The angle (degrees) between the down direction a record's attitude
// (x, y, z, w at `at`: device to reference, z up) puts in device axes and
// that of a device lying flat, the chip's rest when it plays no scenario.
double tilt_error_deg(const std::vector<uint8_t>& p, size_t at) {
    // A turn about the vertical does not count: (0, 0, z, w) of unit length gives d = (0, 0, -1)
    // and an error of 0. A quarter turn about x, with x = w = 0.7071, gives d = (0, -1, 0) and 90
    // degrees. Four zeros also read as flat, so the callers count unit length separately.
    const double x = f32_of(p, at), y = f32_of(p, at + 4), z = f32_of(p, at + 8), w = f32_of(p, at + 12);
    // R(q)^T (0, 0, -1): minus the third row of R(q).
    const double d[3] = {-2 * (x * z - w * y), -2 * (y * z + w * x), -(1 - 2 * (x * x + y * y))};
    // A unit quaternion gives a length of 1, so dividing by n matters for one that is not quite
    // unit. With no direction at all the answer is the largest error, which fails the bound
    // instead of dividing by zero.
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (n == 0) return 180;
    // Rounding can push the quotient just past 1, where acos would give NaN. An attitude that
    // holds NaNs still comes out as NaN, and since NaN is not below the bound, such a record is
    // not counted as level.
    return std::acos(std::clamp(-d[2] / n, -1.0, 1.0)) * 180 / 3.14159265358979323846;
}

}  // namespace

// Records are appended in order of arrival, so a step that wants its own stretch of the stream
// notes the vector's size before its request and later reads from that index. The timestamp is
// kept for "devmotion6" alone, which is why its payload is reached through .second.
void WakrelPeer::keep_devmotion(uint32_t endpoint, const WakrelRecord& r) {
    if (r.type != kEventType || r.category != 0 || !keeps_records()) return;
    if (endpoint == kDevmotion6) devmotion_records_.push_back({r.timestamp, r.payload});
    if (endpoint == kDevmotion) north_records_.push_back(r.payload);
    if (endpoint == kDevmotion10) course_records_.push_back(r.payload);
}

namespace {

// Motion command 5 as a location fix gives it: the code, the kind (1, a
// course), the speed and its uncertainty (i32, 2^-24 m/s), the course and
// its uncertainty (f32 degrees), the age (f32 seconds).
std::vector<uint8_t> course_command(float course, float uncertainty, double speed, double speedUncertainty) {
    // The result is 24 bytes: 4 of head, two fixed-point words and three floats. A speed of 15 m/s
    // becomes 15 * 2^24 = 251658240 and an uncertainty of 1 becomes 16777216. A signed 32-bit word
    // in this scale holds speeds below 128 m/s.
    std::vector<uint8_t> c = {5, 1, 0, 0};
    put_le(c, uint32_t(int32_t(std::lround(speed * 16777216.0))));
    put_le(c, uint32_t(int32_t(std::lround(speedUncertainty * 16777216.0))));
    for (uint8_t b : f32s({course, uncertainty, 0})) c.push_back(b);
    return c;
}

}  // namespace

void WakrelPeer::add_motion_service_steps() {
    // Makes the predicate that ends a step: records other than the answer to the step's own
    // request are passed over, then the status is checked and the verdict looks at the payload. It
    // captures `this` and not the tag, because tag_ must be read when a record arrives; at the
    // time the steps are built the request has not yet been sent.
    auto got = [this](std::string what, uint16_t type, std::function<void(const WakrelRecord&)> verdict) {
        return [this, what, type, verdict](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, type, tag_)) return false;
            check(status_of(*r) == 0, what + " is answered");
            verdict(*r);
            return true;
        };
    };
    // Adds its step at once, so the order of the calls below is the order of the requests. The
    // name and the bytes are captured by value, since the lambdas run after this function has
    // returned.
    auto descriptor = [this](std::string what, uint32_t endpoint, uint32_t sub, std::vector<uint8_t> bytes) {
        steps_.push_back({what + " report descriptor", [=, this] { request(endpoint, sub, kDescribe, {}); },
                          [=, this](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kDescribe, tag_)) return false;
                              // The answer has four bytes ahead of the descriptor, and they must
                              // be zero. The whole payload is compared, so a wrong length fails
                              // too: 21 descriptor bytes need a payload of exactly 25.
                              std::vector<uint8_t> want = {0, 0, 0, 0};
                              want.insert(want.end(), bytes.begin(), bytes.end());
                              check(r->payload == want, host_format("%s: the report descriptor is its %zu bytes",
                                                                    what.c_str(), bytes.size()));
                              return true;
                          }});
    };
    descriptor("gesture", kAggregate1, kGestureSub, {std::begin(kGestureDescriptor), std::end(kGestureDescriptor)});
    descriptor("orientation", kAggregate1, kOrientationSub,
               {std::begin(kOrientationDescriptor), std::end(kOrientationDescriptor)});
    std::vector<uint8_t> devmotion6 = {0x06, 0x0C, 0xFF, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                       0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x58, 0x81, 0x02, 0xC0};
    descriptor("devmotion6", kDevmotion6, 0, devmotion6);
    // Optical stabilisation for the host (configure byte 8) with its records
    // as packets (mode 1, byte 9): every 5 ms once the gyroscope bias is in.
    auto ois = std::make_shared<size_t>(0);
    // Every call sends a full 49-byte configuration, not a change to the last one. Switching
    // stabilisation off is therefore the same command with bytes 8 and 9 left at 0.
    auto configure_ois = [](bool on) {
        std::vector<uint8_t> c(kConfigBytes, 0);
        c[0] = kConfigure;
        c[kLevelByte] = 0;
        c[kOisHostByte] = on;
        c[kOisModeByte] = on;
        return c;
    };
    // The packet count is noted before the request goes out, so that packets arriving ahead of the
    // answer still belong to this stretch.
    steps_.push_back({"zma: optical stabilisation for the host (configure bytes 8, 9)",
                      [=, this] {
                          *ois = zma_packets_.size();
                          request(kZma, 0, kMotionCommand, configure_ois(true));
                      },
                      got("zma configure for stabilisation", kMotionCommand, [](const WakrelRecord&) {})});
    // The gyroscope bias comes in after about a second (gravity settled).
    steps_.push_back({"zma: stabilisation records for 1.5 s", [] {}, nullptr, 1'500'000});
    steps_.push_back(
        {"zma: stabilisation off",
         [=, this] {
             // The packets are judged before the request at the end of this action turns the
             // stream off; the step then ends with the answer to that request.
             auto records = zma_packets_of(*ois, kOisKind);
             size_t well_formed = 0, unit = 0, spaced = 0;
             for (size_t i = 0; i < records.size(); ++i) {
                 const auto& p = records[i];
                 // A packet is its kind byte and 94 more, with the time at 3 and the attitude at
                 // 11. One of another size is skipped before its floats are read, and well_formed
                 // then falls short of the total, so the check below fails.
                 if (p.size() != 95 || p[2] != 94) continue;
                 ++well_formed;
                 double q2 = 0;
                 // The squared length is compared with 1, which saves the root. The sum is taken
                 // in double, and a NaN in any component makes the comparison false.
                 for (int k = 0; k < 4; ++k) q2 += double(f32_of(p, 11 + 4 * k)) * f32_of(p, 11 + 4 * k);
                 unit += std::fabs(q2 - 1) < 1e-3;
                 // The chip's trimmed period makes four samples a little over 5 ms.
                 const uint64_t gap = get_le(p, 3, 8) - get_le(records[i - 1 + (i == 0)], 3, 8);
                 // The first record has no predecessor: its index works out to 0, the gap is taken
                 // against itself and is 0, and i > 0 keeps it out of the count.
                 if (i > 0 && gap >= 4900 && gap <= 5200) ++spaced;
             }
             link_.say(
                 host_format("wakrel zma: %zu stabilisation records, %zu well formed, %zu unit, %zu about 5 ms apart",
                             records.size(), well_formed, unit, spaced));
             // At 5 ms, 1.5 s would hold 300 records, but none are due until the gyroscope bias is
             // in after about a second, which leaves about 100. The lower bound of 50 allows for a
             // later start.
             check(records.size() >= 50 && records.size() <= 310,
                   "zma: stabilisation records reach the host in mode 1 once the bias is in");
             check(well_formed == records.size() && unit == records.size(),
                   "zma: every stabilisation record is 94 bytes behind its kind, with a unit attitude");
             // The mean telescopes to last minus first over n - 1, for example 495000 us over 99
             // gaps for 100 records. With fewer than two records it is 0, which fails the range
             // below instead of dividing by zero.
             const double mean_gap =
                 records.size() > 1
                     ? double(get_le(records.back(), 3, 8) - get_le(records.front(), 3, 8)) / double(records.size() - 1)
                     : 0;
             link_.say(host_format("wakrel zma: stabilisation records %.0f us apart on average", mean_gap));
             // Two conditions work together: the mean alone could hide uneven gaps that cancel
             // out, while the count of good gaps, which must pass half, tolerates a few stray
             // ones.
             check(mean_gap >= 4900 && mean_gap <= 5200 && spaced * 2 > records.size(),
                   "zma: the stabilisation records come every 5 ms");
             request(kZma, 0, kMotionCommand, configure_ois(false));
         },
         got("zma configure without stabilisation", kMotionCommand, [](const WakrelRecord&) {})});

    // Held by a shared pointer because one step's action writes the index and a later step's
    // action reads it, both after this function has returned. A plain size_t captured by value
    // would give each lambda its own copy, still 0.
    auto from = std::make_shared<size_t>(0);
    steps_.push_back(
        {"devmotion6 report size (property 81)", [this] { request(kDevmotion6, 0, kGetProperty, words({81})); },
         got("devmotion6 property 81", kGetProperty, [this](const WakrelRecord& r) {
             // A property answer is four bytes and then the value, so a single word makes 8 bytes
             // with the value at offset 4.
             check(r.payload.size() == 8 && get_le(r.payload, 4, 4) == 88, "devmotion6: the report size is 88 bytes");
         })});
    steps_.push_back({"devmotion6 reports every 10 ms (property 0)",
                      [=, this] {
                          *from = devmotion_records_.size();
                          request(kDevmotion6, 0, kSetProperty, words({0, 10000}));
                      },
                      got("devmotion6 property 0 = 10000", kSetProperty, [](const WakrelRecord&) {})});
    steps_.push_back({"devmotion6 records for 0.5 s", [] {}, nullptr, kStreamUs});
    steps_.push_back(
        {"devmotion6 interval read back",
         [=, this] {
             size_t n = 0, well_formed = 0, unit = 0, ready = 0, level = 0;
             for (size_t i = *from; i < devmotion_records_.size(); ++i) {
                 const std::vector<uint8_t>& p = devmotion_records_[i].second;
                 // Counted before the size and type are tested, so a malformed record raises n but
                 // not the other counts, and the comparisons with n below catch it.
                 ++n;
                 if (p.size() != kRecord3Bytes || p[0] != kRecordType3) continue;
                 bool zeros = p[3] == 0;
                 for (size_t k = 4; k < 12; ++k) zeros &= p[k] == 0;
                 well_formed += zeros;
                 double q2 = 0;
                 for (int k = 0; k < 4; ++k) q2 += double(f32_of(p, 12 + 4 * k)) * f32_of(p, 12 + 4 * k);
                 unit += std::fabs(q2 - 1) < 1e-3;
                 // One ready record in the stretch is enough, unlike the form and the attitude,
                 // which are required of every record.
                 ready += (get_le(p, 1, 2) & 0x100) != 0;
                 level += tilt_error_deg(p, 12) < kAttitudeBoundDeg;
             }
             link_.say(host_format("wakrel devmotion6: %zu records in 0.5 s, %zu well formed, %zu unit, %zu ready", n,
                                   well_formed, unit, ready));
             // The tests for n > 0 in the checks that follow matter because 0 == 0 would otherwise
             // let an empty stream pass them.
             check(n >= 40 && n <= 60, "devmotion6: about 100 records a second at a 10 ms interval");
             check(n > 0 && well_formed == n, "devmotion6: every record is type 3, 52 bytes, reserved bytes zero");
             check(n > 0 && unit == n, "devmotion6: every record's attitude is a unit quaternion");
             check(ready > 0, "devmotion6: the records say the filter is ready");
             check(n > 0 && level == n,
                   "devmotion6: every record's attitude is within 2 degrees of the device lying flat");
             // The interval is read back while the stream still runs; the next step but one sets
             // it to 0.
             request(kDevmotion6, 0, kGetProperty, words({0}));
         },
         got("devmotion6 property 0", kGetProperty, [this](const WakrelRecord& r) {
             check(r.payload.size() == 8 && get_le(r.payload, 4, 4) == 10000,
                   "devmotion6: property 0 answers the 10 ms interval");
         })});
    steps_.push_back(
        {"devmotion6 status string (property 57)", [this] { request(kDevmotion6, 0, kGetProperty, words({57})); },
         got("devmotion6 property 57", kGetProperty, [this](const WakrelRecord& r) {
             const std::vector<uint8_t>& p = r.payload;
             // Counted from the payload's start, the string's bytes are 2 at 4, the bits at 5 to
             // 20, '-' at 21, the two zeros at 22 and 23 and the NUL at 24. The size is tested
             // first, so a short answer is not indexed, and `ok` stops the loop below for the same
             // reason.
             bool ok = p.size() == 4 + kStatusStringBytes && p[4] == 2 && p[4 + 17] == '-' && p[4 + 18] == '0' &&
                       p[4 + 19] == '0' && p[4 + 20] == 0;
             for (size_t k = 0; ok && k < 16; ++k) ok = p[5 + k] == '0' || p[5 + k] == '1';
             check(ok, "devmotion6: the status string is 2, sixteen bits, '-', the fast-path count 00, NUL");
         })});
    steps_.push_back({"devmotion6 reports off (property 0 = 0)",
                      [this] {
                          request(kDevmotion6, 0, kSetProperty, words({0, 0}));
                      },
                      got("devmotion6 property 0 = 0", kSetProperty, [](const WakrelRecord&) {})});

    auto compass = std::make_shared<size_t>(0);
    // The payload is 29 bytes: the code, six floats and a closing word of 1. The first three
    // floats are the offsets expected back in the report.
    std::vector<uint8_t> external = {37};
    for (uint8_t b : f32s({10, -20, 30, 1, 1, 1})) external.push_back(b);
    put_le(external, uint32_t(1));
    steps_.push_back({"zma: an external compass calibration (command 37)",
                      [=, this] {
                          *compass = zma_packets_.size();
                          request(kZma, 0, kMotionCommand, external);
                      },
                      got("zma command 37", kMotionCommand, [](const WakrelRecord&) {})});
    steps_.push_back({"zma: the calibration is reported", [] {}, nullptr, 50000});
    // This action first judges the report of command 37 and then moves the mark, so that the first
    // packet found afterwards belongs to the reset and not to the external calibration.
    steps_.push_back({"zma: the compass calibration reset (command 20)",
                      [=, this] {
                          auto reports = zma_packets_of(*compass, kCompassKind);
                          check(!reports.empty(), "zma: command 37 is reported as a calibration (packet 24)");
                          if (!reports.empty()) {
                              const auto& p = reports.front();
                              link_.say(host_format("wakrel zma: calibration kind %u, offsets %.2f %.2f %.2f", p[1],
                                                    f32_of(p, 5), f32_of(p, 9), f32_of(p, 13)));
                              // Comparing floats exactly is sound here, because 10, -20 and 30
                              // have exact binary forms and are expected back unchanged.
                              check(p[1] == 4 && f32_of(p, 5) == 10 && f32_of(p, 9) == -20 && f32_of(p, 13) == 30,
                                    "zma: the external calibration is adopted at once as kind 4 with its offsets");
                          }
                          *compass = zma_packets_.size();
                          request(kZma, 0, kMotionCommand, {20});
                      },
                      got("zma command 20", kMotionCommand, [](const WakrelRecord&) {})});
    steps_.push_back({"zma: the reset is reported", [] {}, nullptr, 50000});
    steps_.push_back({"zma: the reset calibration",
                      [=, this] {
                          auto reports = zma_packets_of(*compass, kCompassKind);
                          // The kind is byte 1 and the count of resets is byte 2; the empty test
                          // comes first because front() needs an element.
                          check(!reports.empty() && reports.front()[1] == 0 && reports.front()[2] == 1,
                                "zma: command 20 resets to an empty calibration with one reset counted");
                      },
                      nullptr, 1});
    // "devmotion": the north-referenced records (type 2, 88 bytes) of the
    // device at rest with no compass calibration.
    auto north = std::make_shared<size_t>(0);
    // These steps must stay behind the compass reset: the record check requires the calibration
    // bit to be clear, and the external calibration of command 37 would otherwise still be in
    // force.
    steps_.push_back({"devmotion reports every 10 ms (property 0)",
                      [=, this] {
                          *north = north_records_.size();
                          request(kDevmotion, 0, kSetProperty, words({0, 10000}));
                      },
                      got("devmotion property 0 = 10000", kSetProperty, [](const WakrelRecord&) {})});
    steps_.push_back({"devmotion records for 0.5 s", [] {}, nullptr, kStreamUs});
    steps_.push_back(
        {"devmotion records checked",
         [=, this] {
             size_t n = 0, well_formed = 0, unit = 0, still = 0, heading = 0, level = 0;
             for (size_t i = *north; i < north_records_.size(); ++i) {
                 const std::vector<uint8_t>& p = north_records_[i];
                 ++n;
                 if (p.size() != kRecord2Bytes || p[0] != kRecordType2) continue;
                 const uint16_t status = uint16_t(get_le(p, 2, 2));
                 bool zeros = get_le(p, 4, 8) == 0 && p[1] == 0 && !(status & kCalibrationBit);
                 well_formed += zeros;
                 double q2 = 0, w2 = 0;
                 for (int k = 0; k < 4; ++k) q2 += double(f32_of(p, 28 + 4 * k)) * f32_of(p, 28 + 4 * k);
                 for (int k = 0; k < 3; ++k) w2 += double(f32_of(p, 44 + 4 * k)) * f32_of(p, 44 + 4 * k);
                 unit += std::fabs(q2 - 1) < 1e-3;
                 // Squares are compared on both sides, so the bound is 0.01 rad/s on the length of
                 // the whole rate vector and not on each axis.
                 still += w2 < 0.01 * 0.01;
                 level += tilt_error_deg(p, 28) < kAttitudeBoundDeg;
                 const float deg = f32_of(p, 68), accuracy = f32_of(p, 72);
                 // The status bit decides which form is right. With it set, 0 up to but not
                 // including 360 degrees and an accuracy above 0 and up to 180 are required;
                 // without it, exactly -1 and 180. A NaN fails in both cases.
                 heading += (status & kHeadingBit) ? deg >= 0 && deg < 360 && accuracy > 0 && accuracy <= 180
                                                   : deg == -1 && accuracy == 180;
             }
             link_.say(host_format(
                 "wakrel devmotion: %zu records in 0.5 s, %zu well formed, %zu unit, %zu still, %zu headings in form",
                 n, well_formed, unit, still, heading));
             check(n >= 40 && n <= 60, "devmotion: about 100 records a second at a 10 ms interval");
             check(n > 0 && well_formed == n,
                   "devmotion: every record is type 2, 88 bytes, reserved bytes zero, no calibration after the reset");
             check(n > 0 && unit == n, "devmotion: every record's attitude is a unit quaternion");
             check(n > 0 && still == n, "devmotion: a device at rest turns at less than 0.01 rad/s");
             check(n > 0 && level == n,
                   "devmotion: every record's attitude is within 2 degrees of the device lying flat");
             check(n > 0 && heading == n,
                   "devmotion: a heading in degrees with its accuracy, or -1 and 180 without one, as the status says");
             request(kDevmotion, 0, kSetProperty, words({0, 0}));
         },
         got("devmotion property 0 = 0", kSetProperty, [](const WakrelRecord&) {})});
    add_course_steps();
}

// In the car (vehicle-mounted from its eighth second) "devmotion10"
// streams and hears two courses over ground, 90 degrees within 5 at
// 15 m/s within 1: the first starts course mode, the second is taken.
void WakrelPeer::add_car_course_start() {
    steps_.push_back({"devmotion10 reports every 10 ms in the car (property 0)",
                      [this] {
                          // The mark is a member here, not a shared pointer, because separate
                          // methods add the starting and the checking step. The start has to run
                          // before the courses are sent and the check after them.
                          car_course_from_ = course_records_.size();
                          request(kDevmotion10, 0, kSetProperty, words({0, 10000}));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0, "devmotion10 property 0 = 10000 is answered");
                          return true;
                      }});
}

void WakrelPeer::add_car_course(int second) {
    // The number goes only into the step's name; the command's bytes are the same for each call.
    add_accepted_step(host_format("zma: a course over ground in the car (command 5), second %d", second), kZma,
                      kMotionCommand, course_command(90, 5, 15, 1));
}

void WakrelPeer::add_car_course_check() {
    steps_.push_back(
        {"devmotion10 in the car checked",
         [this] {
             size_t n = 0, mode = 0, taken = 0;
             for (size_t i = car_course_from_; i < course_records_.size(); ++i) {
                 const std::vector<uint8_t>& p = course_records_[i];
                 if (p.size() != kRecord2Bytes || p[0] != kRecordType2) continue;
                 // Counted after the test of size and type, so here n is the number of well-formed
                 // records. It is only logged, and the checks rest on the two status bits.
                 ++n;
                 mode += (get_le(p, 2, 2) & kCourseModeBit) != 0;
                 taken += (get_le(p, 2, 2) & kCourseTakenBit) != 0;
             }
             link_.say(host_format("wakrel devmotion10: %zu records in the car, %zu in course mode, %zu course taken",
                                   n, mode, taken));
             // Records from before the first course are part of the stretch and need not show
             // course mode, so one record with the bit is enough. The same holds for the course
             // taken.
             check(mode > 0, "devmotion10: a usable course on a vehicle-mounted device starts course mode");
             check(taken > 0, "devmotion10: a course in course mode is taken (status bit 5)");
             request(kDevmotion10, 0, kSetProperty, words({0, 0}));
         },
         [this](uint32_t, const WakrelRecord* r, uint64_t) {
             if (!response(r, kSetProperty, tag_)) return false;
             check(status_of(*r) == 0, "devmotion10 property 0 = 0 is answered");
             return true;
         }});
}

// "devmotion10" streaming while "zma" is given courses over ground: a
// usable one (90 degrees within 5, 10 m/s within 1) and one of nothing but
// NaNs. A device at rest on a table is not vehicle-mounted, so neither is
// taken, and neither may disturb the records.
void WakrelPeer::add_course_steps() {
    auto got = [this](std::string what, uint16_t type) {
        return [this, what, type](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, type, tag_)) return false;
            check(status_of(*r) == 0, what + " is answered");
            return true;
        };
    };
    auto from = std::make_shared<size_t>(0);
    steps_.push_back({"devmotion10 reports every 10 ms (property 0)",
                      [=, this] {
                          *from = course_records_.size();
                          request(kDevmotion10, 0, kSetProperty, words({0, 10000}));
                      },
                      got("devmotion10 property 0 = 10000", kSetProperty)});
    steps_.push_back({"devmotion10 records before the course", [] {}, nullptr, kStreamUs / 2});
    steps_.push_back({"zma: a course over ground (command 5)",
                      [this] { request(kZma, 0, kMotionCommand, course_command(90, 5, 10, 1)); },
                      got("zma command 5", kMotionCommand)});
    const float nan = std::nanf("");
    // The course and its uncertainty are NaN, while the speed stays at 10 m/s within 1: it goes
    // through lround, which has no defined result for a NaN.
    steps_.push_back({"zma: a course of NaNs (command 5)",
                      [=, this] { request(kZma, 0, kMotionCommand, course_command(nan, nan, 10, 1)); },
                      got("zma command 5 of NaNs", kMotionCommand)});
    steps_.push_back({"devmotion10 records after the courses", [] {}, nullptr, kStreamUs / 2});
    steps_.push_back(
        {"devmotion10 records checked",
         [=, this] {
             // The stretch spans both halves, 0.25 s before the courses and 0.25 s after them, so
             // the totals cover records from either side of the two commands.
             size_t n = 0, well_formed = 0, unit = 0, course = 0;
             for (size_t i = *from; i < course_records_.size(); ++i) {
                 const std::vector<uint8_t>& p = course_records_[i];
                 ++n;
                 if (p.size() != kRecord2Bytes || p[0] != kRecordType2) continue;
                 ++well_formed;
                 double q2 = 0;
                 for (int k = 0; k < 4; ++k) q2 += double(f32_of(p, 28 + 4 * k)) * f32_of(p, 28 + 4 * k);
                 unit += std::fabs(q2 - 1) < 1e-3;
                 course += (get_le(p, 2, 2) & kCourseTakenBit) != 0;
             }
             link_.say(host_format("wakrel devmotion10: %zu records in 0.5 s, %zu well formed, %zu unit, %zu taken", n,
                                   well_formed, unit, course));
             check(n >= 40 && n <= 60, "devmotion10: about 100 records a second at a 10 ms interval");
             check(n > 0 && well_formed == n, "devmotion10: every record is type 2, 88 bytes");
             // Had the NaNs reached the attitude, the squared length would be NaN and its test
             // false, so unit would drop below n.
             check(n > 0 && unit == n, "devmotion10: every record's attitude is a unit quaternion, the NaN course too");
             // The bit must be clear in every well-formed record, the reverse of the check in the
             // car, where the same command on a mounted device has to set it.
             check(course == 0, "devmotion10: a device not vehicle-mounted takes no course (status bit 5)");
             request(kDevmotion10, 0, kSetProperty, words({0, 0}));
         },
         got("devmotion10 property 0 = 0", kSetProperty)});
}

}  // namespace sim
