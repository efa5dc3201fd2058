// The hub's steady load: accelerometer and gyroscope at 1250 us (the
// chip's 800 Hz), compass at 10 ms, barometer at 40 ms, the test detector
// configured and the voice trigger started, then a hold in which the host
// only reads what comes.
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kSetProperty = 4, kStart = 35;
constexpr uint32_t kAccelInterval = 1250, kGyroInterval = 1250, kCompassInterval = 10000, kPressureInterval = 40000;

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> v;
    for (uint32_t w : values) put_le(v, w);
    return v;
}

}  // namespace

void WakrelPeer::add_load_steps() {
    auto rate = [this](const char* what, uint32_t endpoint, uint32_t interval) {
        steps_.push_back({what,
                          [this, endpoint, interval] {
                              request(endpoint, 0, kSetProperty, words({0, interval}));
                          },
                          [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kSetProperty, tag_)) return false;
                              check(status_of(*r) == 0, std::string("load: ") + what + " accepted");
                              return true;
                          }});
    };
    rate("accelerometer at 1250 us", kAccel, kAccelInterval);
    rate("gyroscope at 1250 us", kGyro, kGyroInterval);
    rate("compass at 10 ms", kCompass, kCompassInterval);
    rate("barometer at 40 ms", kPressure, kPressureInterval);
    add_voicetrigger_configure_step("load: the voice trigger's test detector configured");
    add_accepted_step("load: the voice trigger started", kVoiceTrigger, kStart, {});
    steps_.push_back({"load: held", [this] { link_.say("wakrel: load: running"); }, nullptr, load_hold_us_});
}

}  // namespace sim
