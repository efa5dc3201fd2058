// The host's side of the gyro bias reports: the board's motion chip plays a
// device lying still at 25 °C with 0.2°/s of bias on every axis, the host
// loads a linear temperature model that knows none of it, asks for the bias
// report (motion command 21) with range tracking on (configure byte 8), and
// decodes by their layouts the bias reports (kind 29, at most one a
// second), the one-second reports (kind 17, one a second: only the
// estimation with the model speaks) and, once property 212 turns tracking
// off, the one range report (kind 53): the learnt bias against the
// scenario's own, its covariance converged.
#include <cmath>
#include <cstring>
#include <memory>

#include "sim/board/wakrel_board.h"
#include "sim/devices/motion_scenario.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kMotionCommand = 32, kSetProperty = 4;
constexpr uint8_t kConfigure = 6, kLinearModel = 10, kBiasReport = 21;
constexpr size_t kConfigBytes = 49, kLinearModelBytes = 28;
constexpr uint8_t kLevelByte = 10, kRangeTrackingByte = 8;
constexpr uint32_t kRangeTrackingProperty = 212;
constexpr uint8_t kBiasKind = 29, kSecondKind = 17, kRangeKind = 53;
constexpr double kRadPerDegree = 3.14159265358979 / 180;
constexpr double kBiasDps = 0.2, kBiasBoundDps = 0.02, kConverged = 7e-06;
constexpr uint64_t kPlayUs = 6'000'000;
constexpr size_t kBiasBytes = 32, kSecondBytes = 36, kRangeBytes = 20;
// Still, the chip reads 25 °C; the bound leaves room for its own steps.
constexpr double kLowest = 24, kHighest = 26;

float f32_of(const std::vector<uint8_t>& p, size_t at) {
    uint32_t bits = uint32_t(get_le(p, at, 4));
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

std::vector<uint8_t> configure(bool tracking) {
    std::vector<uint8_t> c(kConfigBytes, 0);
    c[0] = kConfigure;
    c[kLevelByte] = 0;
    c[kRangeTrackingByte] = tracking;
    return c;
}

// No slope, no intercept, fitted an hour ago.
std::vector<uint8_t> empty_linear_model() {
    std::vector<uint8_t> m(kLinearModelBytes, 0);
    m[0] = kLinearModel;
    m[1] = 1;
    return m;
}

std::unique_ptr<GeneratedMotion>& scenario() {
    static std::unique_ptr<GeneratedMotion> held;
    return held;
}

bool near_bias(const std::vector<uint8_t>& p, size_t at, double scale) {
    bool ok = true;
    for (int i = 0; i < 3; ++i) ok &= std::fabs(double(f32_of(p, at + 4 * i)) * scale - kBiasDps) <= kBiasBoundDps;
    return ok;
}

}  // namespace

void WakrelPeer::add_zma_bias_steps() {
    auto from = std::make_shared<size_t>(0);
    auto of_kind = [=, this](uint8_t kind) { return zma_packets_of(*from, kind); };
    auto command = [this](std::string what, std::vector<uint8_t> c) {
        add_accepted_step("zma: " + what, kZma, kMotionCommand, c);
    };
    steps_.push_back({"zma bias: the device lies still with a gyroscope bias",
                      [=, this] {
                          GeneratedMotion::Story story;
                          const double b = kBiasDps * kRadPerDegree;
                          story.gyroBias = {b, b, b};
                          story.gyroNoise = 0.001;  // dithers the chip's steps
                          story.accelNoise = 0.001;
                          scenario() = std::make_unique<GeneratedMotion>(story);
                          board_->motion().set_scenario(scenario().get());
                          *from = zma_packets_.size();
                      },
                      nullptr, 1});
    command("configure with range tracking", configure(true));
    command("a linear temperature model of no bias", empty_linear_model());
    command("bias reports on", {kBiasReport, 1});
    steps_.push_back({"zma bias: still for 6 s", [] {}, nullptr, kPlayUs});
    steps_.push_back(
        {"zma bias: reports checked",
         [=, this] {
             auto reports = of_kind(kBiasKind);
             auto seconds = of_kind(kSecondKind);
             link_.say(host_format("wakrel zma: %zu bias and %zu one-second reports", reports.size(), seconds.size()));
             check(reports.size() >= 4 && reports.size() <= kPlayUs / 1'000'000 + 1,
                   "zma: bias reports come at most once a second while asked for");
             bool fields = !reports.empty();
             for (const auto& p : reports) fields &= p.size() == kBiasBytes && p[1] <= 1 && p[2] <= 3 && p[3] == 0;
             check(fields, "zma: a bias report's ready flag, gate bits and reserved byte are in range");
             if (reports.empty()) return;
             const auto& last = reports.back();
             const double t = f32_of(last, 28);
             link_.say(host_format("wakrel zma: bias %.4f %.4f %.4f deg/s, P %.2e, %.2f C",
                                   f32_of(last, 4) / kRadPerDegree, f32_of(last, 8) / kRadPerDegree,
                                   f32_of(last, 12) / kRadPerDegree, double(f32_of(last, 16)), t));
             check(last[1] == 1 && near_bias(last, 4, 1 / kRadPerDegree),
                   "zma: the learnt bias is within 0.02 deg/s of the scenario's 0.2 on every axis");
             bool converged = true;
             for (int i = 0; i < 3; ++i)
                 converged &= f32_of(last, 16 + 4 * i) > 0 && f32_of(last, 16 + 4 * i) < kConverged;
             check(converged, "zma: the bias covariance has converged below 7e-06");
             check(t > kLowest && t < kHighest, "zma: the bias report's temperature is the still device's");
             // The scenario's steps before the check add at most a second.
             bool well_formed = seconds.size() >= kPlayUs / 1'000'000 && seconds.size() <= kPlayUs / 1'000'000 + 1,
                  said_converged = false;
             for (const auto& p : seconds) {
                 if (p.size() != kSecondBytes) {
                     well_formed = false;
                     continue;
                 }
                 const uint8_t status = p[3];
                 well_formed &= p[1] == 1 && status >= 1 && status <= 5 && p[2] == (status >= 3);
                 if (status == 1 && near_bias(p, 8, 1 / kRadPerDegree)) said_converged = true;
             }
             check(well_formed, "zma: one one-second report a second, 36 bytes, status 1..5 and its end flag agreeing");
             check(said_converged, "zma: a one-second report says converged with the learnt dynamic bias");
             *from = zma_packets_.size();
         },
         nullptr, 1});
    command("bias reports off", {kBiasReport, 0});
    std::vector<uint8_t> off;
    put_le(off, kRangeTrackingProperty);
    put_le(off, uint32_t(0));
    add_accepted_step("zma: range tracking off (property 212)", kZma, kSetProperty, off);
    steps_.push_back({"zma bias: the range report", [] {}, nullptr, 200000});
    steps_.push_back({"zma bias: range checked",
                      [=, this] {
                          auto ranges = of_kind(kRangeKind);
                          // From the estimation with the model, which tracked its errors.
                          bool one_tracked = false;
                          for (const auto& p : ranges) {
                              if (p.size() != kRangeBytes) continue;
                              const float lo = f32_of(p, 4), hi = f32_of(p, 8);
                              const int32_t cold = int32_t(get_le(p, 12, 4)), warm = int32_t(get_le(p, 16, 4));
                              if (lo > 0 && lo <= hi && hi < 2 && cold <= warm && cold >= kLowest - 1 &&
                                  warm <= kHighest)
                                  one_tracked = true;
                          }
                          check(ranges.size() == 1 && one_tracked,
                                "zma: tracking off sends one range report, with the errors and whole degrees seen");
                      },
                      nullptr, 1});
    command("configure without tracking", configure(false));
    steps_.push_back(
        {"zma bias: the chip at rest again", [this] { board_->motion().set_scenario(nullptr); }, nullptr, 1});
}

}  // namespace sim
