// The host's checks of the motion sensors' descriptions and of the chip's
// combination service: each of the accelerometer, gyroscope, compass and
// pressure services describes itself (command 1) with its 20-byte report
// descriptor; the combination (row "bmi262", reached through the
// application's forwarding command 39 since it has no endpoint of its
// own) reads its clock trim as three periods (property 25), refuses a
// trim outside its window and takes one inside it, refuses a client test
// for a component it does not have and answers the accelerometer
// handle's 218 as unsupported. The gyroscope lists its four ranges
// (property 54), takes 1000 degrees per second (property 6), reads it
// back and goes back to 2000.
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kDescribe = 1, kSetProperty = 4, kGetProperty = 10, kForward = 39;
constexpr uint32_t kRanges = 54, kRange = 6;
constexpr uint32_t kSubApp = 0;
constexpr uint32_t kGet = 0, kSet = 1;  // forwarding modes
constexpr uint32_t kTrim = 25, kClientTest = 240, kHandleProperty = 218;
constexpr uint32_t kBadArgument = 0xE00002C2, kUnsupported = 0xE00002C7;

// Vendor page 0xFF00 with the sensor's usage, or the sensor page's
// atmospheric pressure; one input report of 22 (or 10) bytes.
std::vector<uint8_t> vendor_descriptor(uint8_t usage) {
    return {0x06, 0x00, 0xFF, 0x0A, usage, 0x00, 0xA1, 0x01, 0x15, 0x00,
            0x26, 0xFF, 0x00, 0x75, 0x08,  0x95, 0x16, 0x81, 0x02, 0xC0};
}
const std::vector<uint8_t> kPressureDescriptor = {0x06, 0x20, 0x00, 0x0A, 0x31, 0x00, 0xA1, 0x01, 0x15, 0x00,
                                                  0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x0A, 0x81, 0x02, 0xC0};

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> v;
    for (uint32_t w : values) put_le(v, w);
    return v;
}

}  // namespace

void WakrelPeer::add_combo_steps() {
    struct Described {
        uint32_t endpoint;
        const char* name;
        std::vector<uint8_t> descriptor;
    };
    const Described described[] = {{kAccel, "accelerometer", vendor_descriptor(3)},
                                   {kGyro, "gyroscope", vendor_descriptor(9)},
                                   {kCompass, "compass", vendor_descriptor(10)},
                                   {kPressure, "pressure", kPressureDescriptor}};
    for (const Described& d : described) {
        std::string name = d.name;
        steps_.push_back({name + " report descriptor (command 1)", [this, d] { request(d.endpoint, 0, kDescribe, {}); },
                          [this, d, name](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kDescribe, tag_)) return false;
                              std::vector<uint8_t> got(r->payload.begin() + std::min<size_t>(4, r->payload.size()),
                                                       r->payload.end());
                              check(status_of(*r) == 0 && got == d.descriptor,
                                    "the " + name + " describes its 20-byte report");
                              return true;
                          }});
    }
    // The combination's row ("bmi262") has no endpoint and is never
    // announced; it comes just before "compass" in the service table, whose
    // ids count up by row, so its id is one below the compass's.
    auto forward = [this](uint32_t mode, uint32_t code, std::vector<uint8_t> payload) {
        auto compass = announced_ids_.find("compass");
        uint32_t id = compass == announced_ids_.end() ? 0 : compass->second - 1;
        std::vector<uint8_t> in = words({id, mode, code});
        in.insert(in.end(), payload.begin(), payload.end());
        request(kMisc, kSubApp, kForward, in);
    };
    auto trim_reads = [this](std::vector<uint32_t> want, std::string what) {
        return [this, want, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kForward, tag_)) return false;
            bool ok = status_of(*r) == 0 && r->payload.size() == 4 + 12;
            for (size_t i = 0; ok && i < 3; ++i) ok = get_le(r->payload, 4 + 4 * i, 4) == want[i];
            link_.say(host_format("wakrel: clock trim {%u %u %u}", uint32_t(get_le(r->payload, 4, 4)),
                                  uint32_t(get_le(r->payload, 8, 4)), uint32_t(get_le(r->payload, 12, 4))));
            check(ok, what);
            return true;
        };
    };
    auto status_is = [this](uint32_t want, std::string what) {
        return [this, want, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kForward, tag_)) return false;
            check(status_of(*r) == want, what);
            return true;
        };
    };
    steps_.push_back(
        {"motion chip clock trim (combination property 25)", [=] { forward(kGet, kTrim, {}); },
         trim_reads({10000, 10000, 10000}, "the untrimmed clock gives the nominal 10000 in three periods")});
    steps_.push_back({"motion chip trim of 100 x 8000 (refused)",
                      [=] {
                          forward(kSet, kTrim, words({2, 8000, 100}));
                      },
                      status_is(kBadArgument, "a trim below the window is refused with 0xe00002c2")});
    steps_.push_back({"motion chip trim of 100 x 10100",
                      [=] {
                          forward(kSet, kTrim, words({2, 10100, 100}));
                      },
                      status_is(0, "a trim inside the window is taken")});
    steps_.push_back({"motion chip trim read back", [=] { forward(kGet, kTrim, {}); },
                      trim_reads({10100, 10100, 10100}, "the trim in force reads back")});
    steps_.push_back({"motion chip trim of an older version (ignored)",
                      [=] {
                          forward(kSet, kTrim, words({1, 9000}));
                      },
                      status_is(0, "a trim of an older version is ignored without error")});
    steps_.push_back({"motion chip client test of component 2 (refused)",
                      [=] {
                          forward(kSet, kClientTest, words({2, 10000}));
                      },
                      status_is(kBadArgument, "a client test of a component above 1 is refused")});
    steps_.push_back({"motion chip accelerometer handle property 218", [=] { forward(kGet, kHandleProperty, {}); },
                      status_is(kUnsupported, "the accelerometer handle answers 218 as unsupported")});
    auto gyro_words = [this](std::vector<uint32_t> want, std::string what) {
        return [this, want, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kGetProperty, tag_)) return false;
            bool ok = status_of(*r) == 0 && r->payload.size() == 4 + 4 * want.size();
            for (size_t i = 0; ok && i < want.size(); ++i) ok = get_le(r->payload, 4 + 4 * i, 4) == want[i];
            check(ok, what);
            return true;
        };
    };
    auto gyro_set = [this](std::string what) {
        return [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kSetProperty, tag_)) return false;
            check(status_of(*r) == 0, what);
            return true;
        };
    };
    steps_.push_back({"gyroscope ranges (property 54)", [this] { request(kGyro, 0, kGetProperty, words({kRanges})); },
                      gyro_words({250, 500, 1000, 2000}, "the gyroscope lists 250, 500, 1000 and 2000 degrees/s")});
    steps_.push_back({"gyroscope range 1000 degrees/s (property 6)",
                      [this] {
                          request(kGyro, 0, kSetProperty, words({kRange, 1000}));
                      },
                      gyro_set("the gyroscope takes a range of 1000 degrees/s")});
    steps_.push_back({"gyroscope range read back", [this] { request(kGyro, 0, kGetProperty, words({kRange})); },
                      gyro_words({1000}, "the gyroscope's range reads back 1000 degrees/s")});
    steps_.push_back({"gyroscope range 2000 degrees/s again",
                      [this] {
                          request(kGyro, 0, kSetProperty, words({kRange, 2000}));
                      },
                      gyro_set("the gyroscope goes back to 2000 degrees/s")});
}

}  // namespace sim
