// The host's side of the motion state's activity reports: the board's
// motion chip plays a device lying still, then walked up stairs at 2 Hz
// (the barometer following the climb), while "zma" sends activity, step
// and elevation reports, and every activity packet (kind 3) and step
// packet (kind 4) is decoded by its layout: the verdict of a still device,
// the reports' sequence numbers and times, a step report at each decision
// point, then walking named and its steps counted against the walk's own
// count, and the climb's pressure and elevation reports. Then a simulated
// walking verdict (motion command 19), a ride in a car with the GPS speed
// the host hears (command 5) until a vehicle is named, the gesture and
// orientation steps (wakrel_motion_poses.cpp), and the reports turned off
// again, so the chip is left at rest.
#include <memory>

#include "sim/board/kernel_board.h"
#include "sim/board/wakrel_board.h"
#include "sim/devices/motion_scenario.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kMotionCommand = 32, kSetProperty = 4;
// The accelerometer's calibrated output (property 13 = 0) through the
// identity matrix (16000 on the diagonal): earlier steps left the chip's
// raw counts selected and a level-1 matrix of twice the identity in force,
// which only a calibration of a higher sub-index replaces (property 39,
// level 2, sub-index 1: {sub-index, range word, matrix}; word 0 keeps the
// range).
constexpr uint32_t kRawPressure = 10;
constexpr uint32_t kCalibratedSelect = 13, kLevel2Calibration = 39, kWithWord = 1, kUnitDiagonal = 16000;
constexpr uint8_t kConfigure = 6, kSimulate = 19;
constexpr size_t kConfigBytes = 49, kSimulateBytes = 6;
constexpr uint8_t kActivityKind = 3, kStepKind = 4;
constexpr uint8_t kEnableActivity = 1, kEnableSteps = 2, kEnableOnBody = 6, kGainReports = 27;
// The classifier decides every 128 new 50 Hz samples once 256 are held.
constexpr uint64_t kFirstDecisionUs = 5120000, kDecisionEveryUs = 2560000;
constexpr uint64_t kStillPlayUs = kFirstDecisionUs + kDecisionEveryUs + 600000;
// Steep stairs, 25 cm at two steps a second, up from the walk's start:
// three flights of 3.4 m and a landing's step, then a flat walk.
constexpr double kClimbRate = 0.5, kClimbHeight = 3 * 3.4 + 0.6;
// A hundred steps at 2 Hz, then standing for two decisions, by which the
// count has settled: a walk is named once a decision's window is all
// walking, its steps once a bout of eight is confirmed, and the last ones
// at the decision after the walk ends. The floors climbed count once the
// height has stood still for three periods past the history's 5.12 s.
constexpr double kCadence = 2.0;
constexpr uint64_t kWalkSteps = 100;
constexpr uint64_t kWalkUs = uint64_t(kWalkSteps / kCadence * 1e6);
constexpr uint64_t kWalkPlayUs = kWalkUs + 2 * kDecisionEveryUs + 300000;
constexpr uint32_t kStepsSlack = 2;
// The classifier byte (packet 28): the carry class 0..3 and the fast
// regime flag.
constexpr uint8_t kClassifierKind = 28, kCarryClasses = 4;
constexpr uint32_t kStaticTrigger = 0;
// Short of the first decision, so the host is awake again for its reports.
constexpr uint64_t kAlarmAfterUs = 3'000'000;
constexpr uint32_t kOnBodyWindow = 1;
constexpr int32_t kRecordRate = 25;
constexpr uint64_t kRecordEveryUs = 40000;  // every 4th 100 Hz sample
constexpr double kAccelGain = 1;
constexpr uint64_t kStreamFillUs = 5'200'000;
constexpr uint32_t kStill = 0x1, kLying = 0x2, kWalking = 0x10, kDriving = 0x1000;
// A car at 15 m/s: its GPS speed (motion command 5, kind 4, in 2^-24 m/s)
// once a second. Fast with no step for 10 s makes it a vehicle at the next
// decision point.
constexpr uint8_t kGpsSpeed = 5, kGpsKind = 4;
constexpr size_t kGpsSpeedBytes = 24;
constexpr double kCarSpeed = 15;
constexpr int kCarSeconds = 11;

// The fields of an activity packet, by its layout.
struct ActivityReport {
    uint8_t confidence, mounted, quality;
    uint32_t type;
    uint8_t vehicular, moving;
    uint32_t sequence;
    uint64_t sent, state_time;
    uint32_t secondary_type;
    uint8_t secondary_confidence, flags, subKind;
};

ActivityReport activity_of(const std::vector<uint8_t>& p) {
    ActivityReport r{};
    r.confidence = p[1];
    r.mounted = p[2];
    r.quality = p[3];
    r.type = uint32_t(get_le(p, 4, 4));
    r.vehicular = p[9];
    r.moving = p[10];
    r.sequence = uint32_t(get_le(p, 12, 4));
    r.sent = get_le(p, 16, 8);
    r.state_time = get_le(p, 24, 8);
    r.secondary_type = uint32_t(get_le(p, 32, 4));
    r.secondary_confidence = p[36];
    r.flags = p[37];
    r.subKind = p[100];
    return r;
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) put_le(out, v);
    return out;
}

std::vector<uint8_t> reports(bool on) {
    std::vector<uint8_t> c(kConfigBytes, 0);
    c[0] = kConfigure;
    c[kEnableActivity] = on;
    c[kEnableSteps] = on;
    c[kGainReports] = on;
    c[kEnableOnBody] = on;
    return c;
}

std::unique_ptr<GeneratedMotion>& scenario() {
    static std::unique_ptr<GeneratedMotion> held;
    return held;
}

double seconds(uint64_t us) { return double(us) * 1e-6; }

std::vector<uint8_t> gps_speed(double metres_per_second) {
    std::vector<uint8_t> c = {kGpsSpeed, kGpsKind, 0, 0};
    put_le(c, uint32_t(int32_t(metres_per_second * 16777216.0)));
    c.resize(kGpsSpeedBytes, 0);  // no uncertainty, age 0
    return c;
}

}  // namespace

// Packet 28 from its layout: the carry class of counted steps and the
// fast flag, zeros after. A walk from a still device changes it once, and
// a change is all that is sent.
void WakrelPeer::check_classifier_byte(const std::vector<std::vector<uint8_t>>& packets) {
    bool laid = true;
    for (const auto& p : packets) {
        link_.say(host_format("wakrel zma: classifier byte %u, fast %u", p[1], p[2]));
        laid &= p.size() == 8 && p[1] < kCarryClasses && p[2] <= 1 && get_le(p, 3, 4) == 0 && p[7] == 0;
    }
    check(laid, "zma: packet 28 holds a carry class 0..3, the fast flag and zeros");
    check(packets.size() == 1, "zma: walking from a still device changes the classifier byte once");
}

// The walk over, the device rides in a car: its vibration and the GPS
// speed the host hears, until the activity report names a vehicle.
void WakrelPeer::add_zma_car_steps(std::shared_ptr<size_t> from) {
    steps_.push_back({"zma activity: the device rides in a car",
                      [=, this] {
                          GeneratedMotion::Story story;
                          story.kind = GeneratedMotion::Kind::kVehicle;
                          story.start = quat_from_rotation_vector({0.5, 0.2, 0});
                          story.accelNoise = 0.01;
                          scenario() = std::make_unique<GeneratedMotion>(story);
                          board_->motion().set_scenario(scenario().get());
                          board_->barometer().set_scenario(scenario().get(), &board_->kernel().soc().clock());
                          *from = zma_packets_.size();
                      },
                      nullptr, 1});
    for (int s = 0; s < kCarSeconds; ++s) {
        add_accepted_step(host_format("zma: GPS speed 15 m/s (command 5), second %d", s), kZma, kMotionCommand,
                          gps_speed(kCarSpeed));
        steps_.push_back({"zma activity: a second in the car", [] {}, nullptr, 1'000'000});
    }
    steps_.push_back({"zma activity: the car checked",
                      [=, this] {
                          auto activity = zma_packets_of(*from, kActivityKind);
                          size_t vehicular = 0;
                          bool walked_on = false;
                          for (const auto& a : activity) {
                              ActivityReport r = activity_of(a);
                              vehicular += r.type == kDriving && r.vehicular == 1 && r.moving == 1 && r.subKind != 0;
                              walked_on |= r.type == kWalking && vehicular > 0;
                          }
                          link_.say(host_format("wakrel zma: %zu activity reports in the car, %zu vehicular",
                                                activity.size(), vehicular));
                          check(!activity.empty() && activity_of(activity.back()).type == kDriving &&
                                    activity_of(activity.back()).vehicular == 1,
                                "zma: a car ends in a vehicular verdict (0x1000, vehicular)");
                          check(vehicular > 0 && !walked_on,
                                "zma: the vehicle is reported moving with its sub-kind, and stays a vehicle");
                          // The first two decisions' windows still hold the walk's end.
                          auto steps = zma_packets_of(*from, kStepKind);
                          uint32_t riding = 0;
                          for (size_t i = 2; i < steps.size(); ++i) riding += steps[i][36];
                          check(steps.size() > 2 && riding == 0, "zma: the car's vibration counts no steps");
                      },
                      nullptr, 1});
}

void WakrelPeer::add_zma_activity_steps() {
    auto from = std::make_shared<size_t>(0);
    auto of_kind = [=, this](uint8_t kind) { return zma_packets_of(*from, kind); };
    auto accepted = [this](std::string what, uint32_t endpoint, uint16_t type, std::vector<uint8_t> data) {
        add_accepted_step(what, endpoint, type, data);
    };
    auto command = [=](std::string what, std::vector<uint8_t> c) { accepted("zma: " + what, kZma, kMotionCommand, c); };
    auto accel_property = [=](std::string what, std::vector<uint8_t> v) {
        accepted("accel: " + what, kAccel, kSetProperty, v);
    };
    accel_property("the calibrated output again", words({kCalibratedSelect, 0}));
    // The sensor steps left the barometer's raw readings selected (property 10).
    accepted("pressure: compensated readings again", kPressure, kSetProperty, words({kRawPressure, 0}));
    accel_property("the identity calibration (level 2)", words({kLevel2Calibration, kWithWord, 0, kUnitDiagonal, 0, 0,
                                                                0, kUnitDiagonal, 0, 0, 0, kUnitDiagonal}));
    steps_.push_back({"zma activity: the device lies still",
                      [=, this] {
                          GeneratedMotion::Story story;
                          story.accelNoise = 0.001;
                          scenario() = std::make_unique<GeneratedMotion>(story);
                          board_->motion().set_scenario(scenario().get());
                          board_->barometer().set_scenario(scenario().get(), &board_->kernel().soc().clock());
                          *from = zma_packets_.size();
                      },
                      nullptr, 1});
    // The motion stream still holds the sensor steps' samples of twice g,
    // which the motion state would read first as motion: the accelerometer
    // runs for the host a while so that the stream holds the still device.
    accel_property("records every 10 ms while the device lies still", words({0, 10000}));
    steps_.push_back({"zma activity: the stream fills", [] {}, nullptr, kStreamFillUs});
    accel_property("records off again", words({0, 0}));
    command("configure with activity and step reports", reports(true));
    command("on-body parameters, a vote over one window (command 12)", off_body_parameters(kOnBodyWindow));
    add_alarm_asleep_steps(kStaticTrigger, kAlarmAfterUs);
    steps_.push_back({"zma activity: still for 8.3 s", [] {}, nullptr, kStillPlayUs});
    steps_.push_back(
        {"zma activity: still checked",
         [=, this] {
             auto activity = of_kind(kActivityKind);
             auto steps = of_kind(kStepKind);
             link_.say(host_format("wakrel zma: %zu activity and %zu step reports", activity.size(), steps.size()));
             check(activity.size() >= 2 && steps.size() == 2,
                   "zma: an activity and a step report at each of the two decision points");
             bool ordered = !activity.empty(), timed = ordered;
             for (size_t i = 0; i < activity.size(); ++i) {
                 ActivityReport r = activity_of(activity[i]);
                 ordered &= r.sequence == activity_of(activity[0]).sequence + i;
                 timed &= r.state_time <= r.sent && (i == 0 || r.state_time >= activity_of(activity[i - 1]).state_time);
             }
             check(ordered, "zma: activity reports are numbered one after another");
             check(timed,
                   "zma: an activity report's state time is not later than its sending, nor earlier than the last");
             check_alarm(*from, kStaticTrigger, kAlarmAfterUs, kDecisionEveryUs, false);
             check_off_body(*from, kOnBodyWindow);
             if (activity.empty()) return;
             ActivityReport last = activity_of(activity.back());
             link_.say(host_format("wakrel zma: activity 0x%x confidence %u moving %u mounted %u", last.type,
                                   last.confidence, last.moving, last.mounted));
             check((last.type == kStill || last.type == kLying) && last.moving == 0 && last.vehicular == 0 &&
                       last.subKind == 0,
                   "zma: a device lying still is reported static (0x1 or 0x2), not moving, not in a vehicle");
             for (const auto& s : steps)
                 check(get_le(s, 4, 4) == 0 && s[36] == 0 && get_le(s, 44, 4) == 0,
                       "zma: a still device's step reports count no steps and no bout");
             *from = zma_packets_.size();
         },
         nullptr, 1});
    auto walk_from = std::make_shared<double>(0);
    auto steps_before = std::make_shared<uint32_t>(0);
    auto recording_from = std::make_shared<uint64_t>(0);
    steps_.push_back({"zma: the recorder takes every 4th accelerometer sample (command 18, rate 25)",
                      [=, this] {
                          *recording_from = link_.now_us();
                          request(kZma, 0, kMotionCommand, recorder_rates(kRecordRate, 0, 0));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kMotionCommand, tag_)) return false;
                          check(status_of(*r) == 0, "zma: command 18 is accepted");
                          return true;
                      }});
    steps_.push_back({"zma activity: the device is walked up stairs at 2 Hz",
                      [=, this] {
                          *steps_before = 0;
                          for (size_t i = 0; i < zma_packets_.size(); ++i)
                              if (zma_packets_[i][0] == kStepKind)
                                  *steps_before = uint32_t(get_le(zma_packets_[i], 4, 4));
                          GeneratedMotion::Story story;
                          story.kind = GeneratedMotion::Kind::kWalking;
                          story.start = quat_from_rotation_vector({0.5, 0.2, 0});  // held at a tilt
                          story.cadence = kCadence;
                          story.walkFrom = seconds(link_.now_us());
                          story.walkSteps = kWalkSteps;
                          story.bounce = 0.35;
                          story.accelNoise = 0.01;
                          story.climbRate = kClimbRate;
                          story.climbHeight = kClimbHeight;
                          story.climbFrom = seconds(link_.now_us());
                          scenario() = std::make_unique<GeneratedMotion>(story);
                          board_->motion().set_scenario(scenario().get());
                          board_->barometer().set_scenario(scenario().get(), &board_->kernel().soc().clock());
                          *walk_from = seconds(link_.now_us());
                      },
                      nullptr, kWalkPlayUs});
    steps_.push_back(
        {"zma activity: walking checked",
         [=, this] {
             auto activity = of_kind(kActivityKind);
             auto steps = of_kind(kStepKind);
             bool named = false;
             for (const auto& a : activity) named |= activity_of(a).type == kWalking && activity_of(a).moving == 1;
             check(named, "zma: a walk is reported as walking (0x10), moving");
             const GeneratedMotion& walk = *scenario();
             const uint64_t walked = walk.truth(seconds(link_.now_us())).steps - walk.truth(*walk_from).steps;
             uint32_t total = steps.empty() ? 0 : uint32_t(get_le(steps.back(), 4, 4)), added = 0;
             for (const auto& st : steps) added += st[36];
             link_.say(host_format("wakrel zma: %u steps reported of %llu walked", total - *steps_before,
                                   (unsigned long long)walked));
             check(walked == kWalkSteps, "zma: the scenario walked its hundred steps");
             check(total >= *steps_before + walked - kStepsSlack && total <= *steps_before + walked + kStepsSlack,
                   "zma: a hundred steps walked are reported as 100 +- 2");
             check(!steps.empty() && steps.back()[36] == 0,
                   "zma: standing after the walk, the count has settled (the last report adds none)");
             check(added == total - *steps_before,
                   "zma: each step report carries the steps since the last, which add up to its total");
             check_classifier_byte(of_kind(kClassifierKind));
             check_elevation(*from, *walk_from, kClimbRate, kClimbHeight);
             check_accel_recording(*from, kRecordEveryUs, *recording_from, kAccelGain);
             *from = zma_packets_.size();
         },
         nullptr, 1});
    command("the recorder stopped (command 18, rate 0)", recorder_rates(0, 0, 0));
    std::vector<uint8_t> simulate(kSimulateBytes, 0);
    simulate[0] = kSimulate;
    simulate[1] = 1;
    simulate[2] = kWalking;
    command("a simulated walking verdict", simulate);
    steps_.push_back({"zma activity: simulated", [] {}, nullptr, 400000});
    steps_.push_back({"zma activity: simulated checked",
                      [=, this] {
                          auto activity = of_kind(kActivityKind);
                          bool named = !activity.empty();
                          if (named) {
                              ActivityReport r = activity_of(activity.front());
                              named = r.type == kWalking && r.confidence == 2 && r.quality == 2 && r.subKind == 2 &&
                                      r.secondary_confidence == 2 && r.secondary_type == 0;
                          }
                          check(named,
                                "zma: the simulated verdict is reported at once: walking, confidence 2, sub-kind 2");
                      },
                      nullptr, 1});
    simulate[1] = 0;
    command("simulation off", simulate);
    add_zma_car_steps(from);
    add_motion_pose_steps();
    command("configure without reports", reports(false));
    steps_.push_back({"zma activity: the chip at rest again",
                      [this] {
                          board_->motion().set_scenario(nullptr);
                          board_->barometer().set_scenario(nullptr, nullptr);
                      },
                      nullptr, 1});
}

}  // namespace sim
