// The host's checks of the two ambient-light services: each is given the
// model's calibration (a block of the wrong size is refused first), run at
// 100 ms, and its light reports must carry the lux and colour temperature
// the board's light sets, "als" in light bright enough that its automatic
// gain has to come down from the reference gain (its debug lines on for the
// run, so the saturation steps are logged).
#include <cmath>
#include <cstring>

#include "sim/board/wakrel_board.h"
#include "sim/devices/vd6286_chip.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kSetProperty = 4, kGetProperty = 10;
constexpr uint32_t kCalibrationProperty = 11, kModeProperty = 215, kLogLevelProperty = 225;
// Covers every offset read from a stored report below, the last being the four bytes at 53.
constexpr uint32_t kReportBytes = 69;
// One light under test. The lux and kelvin serve twice, first as what the board's light is set to
// and later as what the reports must show.
struct LightCase {
    uint32_t endpoint;
    const char* name;
    unsigned instance;
    double lux, kelvin;
    uint16_t gain;  // the nominal gain the ranging settles on
};
const LightCase kCases[] = {{WakrelPeer::kAls2, "als2", 1, 200, 4000, 256},
                            {WakrelPeer::kAls, "als", 2, 2000, 6500, 64}};

// Builds a property request, the id first with its low byte leading, then the data unchanged. For
// example, id 225 with {7, 0, 0, 0} becomes E1 00 00 00 07 00 00 00.
std::vector<uint8_t> property(uint32_t id, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> v;
    put_le(v, id);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// Copies the bytes because the report's floats sit at odd offsets, where a direct float read could
// be misaligned. There is no bounds check, so the caller must know that at + 4 lies within the
// payload.
float float_at(const std::vector<uint8_t>& p, size_t at) {
    float f;
    std::memcpy(&f, p.data() + at, 4);
    return f;
}

}  // namespace

// Gathers what the "stopped" steps judge later; records of other endpoints, types or categories
// are passed over.
void WakrelPeer::keep_light(uint32_t endpoint, const WakrelRecord& r) {
    if ((endpoint != kAls && endpoint != kAls2) || r.type != 196 || r.category != 0) return;
    LightReports& reports = light_[endpoint];
    ++reports.count;
    // One bad report keeps this false until the entry is reset. The size is compared before byte 0
    // is read, so an empty payload is never indexed.
    reports.well_formed = reports.well_formed && r.payload.size() == kReportBytes && r.payload[0] == 0xEC;
    reports.last = r.payload;
}

void WakrelPeer::add_light_steps() {
    // This runs while the steps are being queued, so both lights are already set when the first
    // request goes out.
    for (const LightCase& c : kCases) board_->light(c.instance).set_light(c.lux, c.kelvin);
    // Makes the reply handler for a property write. It returns false, leaving the step waiting,
    // until the response to the current tag_ arrives; a wrong status fails the check but still
    // ends the step.
    auto answered = [this](std::string what, uint32_t want) {
        return [this, what, want](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kSetProperty, tag_)) return false;
            check(status_of(*r) == want, what);
            return true;
        };
    };
    std::vector<uint8_t> calibration = Vd6286Chip::calibration();
    // Only the last byte is dropped, so the size is the one thing that differs from the block
    // accepted later.
    std::vector<uint8_t> short_block(calibration.begin(), calibration.end() - 1);
    steps_.push_back({"als calibration of 192 bytes (refused)",
                      [=, this] { request(kAls, 0, kSetProperty, property(kCalibrationProperty, short_block)); },
                      answered("a light calibration of the wrong size is refused with 0xe00002bc", 0xE00002BC)});
    // "als" logs its ranging decisions (debug lines, log level 7).
    steps_.push_back({"als log level 7 (property 225)",
                      [this] {
                          request(kAls, 0, kSetProperty, property(kLogLevelProperty, {7, 0, 0, 0}));
                      },
                      answered("als takes log level 7", 0)});
    for (const LightCase& c : kCases) {
        std::string name = c.name;
        steps_.push_back(
            {name + " calibration (property 11)",
             [=, this] { request(c.endpoint, 0, kSetProperty, property(kCalibrationProperty, calibration)); },
             answered(name + " takes the model's calibration", 0)});
        steps_.push_back({name + " enabled at 100 ms",
                          [=, this] {
                              // The interval is in microseconds, low byte first: A0 86 01 00 is
                              // 0x000186A0, or 100000 us.
                              request(c.endpoint, 0, kSetProperty, property(0, {0xA0, 0x86, 0x01, 0x00}));
                          },
                          answered(name + " accepts an interval of 100 ms", 0)});
    }
    steps_.push_back({"light reports for 1 s",
                      [this] {
                          // Clearing the entries as the hold begins keeps earlier reports, from
                          // the time the lights were being enabled, out of the count.
                          for (const LightCase& c : kCases) light_[c.endpoint] = {};
                      },
                      nullptr, 1000000});
    for (const LightCase& c : kCases) {
        std::string name = c.name;
        steps_.push_back({name + " stopped",
                          [=, this] {
                              // The reports are judged before the request that stops this light is
                              // sent, and the step then waits only for that request's answer.
                              const LightReports& all = light_[c.endpoint];
                              // One second at 100 ms gives about ten reports; 7 to 11 leaves room
                              // for start-up and for where the hold's edges fall.
                              bool ok = all.count >= 7 && all.count <= 11 && all.well_formed;
                              float lux = 0, kelvin = 0;
                              uint16_t gain = 0;
                              // well_formed guarantees that the last payload has all 69 bytes, so
                              // the fixed offsets are in range. Otherwise the zeros stay, are
                              // logged, and the check fails.
                              if (ok) {
                                  const auto& p = all.last;
                                  lux = float_at(p, 33);
                                  kelvin = float_at(p, 53);
                                  gain = uint16_t(get_le(p, 51, 2));
                              }
                              link_.say(host_format("wakrel: %s: %zu light reports, lux %.1f, %.0f K, gain %u", c.name,
                                                    all.count, lux, kelvin, gain));
                              // Lux may be off by less than 3 percent, so 2000 passes between 1940
                              // and 2060 and 200 between 194 and 206. The colour temperature must
                              // be within 60 K, and the gain must match exactly.
                              check(ok && std::fabs(lux - c.lux) < c.lux * 0.03 && std::fabs(kelvin - c.kelvin) < 60 &&
                                        gain == c.gain,
                                    name + " reports the light's lux and colour temperature at the gain it ranged to");
                              request(c.endpoint, 0, kSetProperty, property(0, {0, 0, 0, 0}));
                          },
                          answered(name + " accepts interval 0", 0)});
    }
    steps_.push_back({"als log level 0 (property 225)",
                      [this] {
                          request(kAls, 0, kSetProperty, property(kLogLevelProperty, {0, 0, 0, 0}));
                      },
                      answered("als takes log level 0", 0)});
    steps_.push_back(
        {"als mode (property 215)", [this] { request(kAls, 0, kGetProperty, property(kModeProperty, {})); },
         [this](uint32_t, const WakrelRecord* r, uint64_t) {
             if (!response(r, kGetProperty, tag_)) return false;
             // The payload is four bytes of status followed by the single mode byte, five in all.
             check(status_of(*r) == 0 && r->payload.size() == 4 + 1, "the light mode is answered in one byte");
             return true;
         }});
}

}  // namespace sim
