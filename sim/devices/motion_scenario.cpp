/*
 * Computes what motion sensors would read at a given second, from a parametric story or from CSV
 * rows. GeneratedMotion::at works out attitude and acceleration in the reference frame, turns them
 * into device axes and then adds bias and noise; truth uses the same helpers without noise, so the
 * two agree. The helpers depend only on the time and the story, but at draws from a shared
 * generator, so noisy readings depend on the order of calls. RecordedMotion parses all rows up
 * front and moves a cursor through them.
 */
#include "sim/devices/motion_scenario.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr Vec3 kUp = {0, 0, 1};
constexpr Vec3 kField = {20, 0, -40};
constexpr double kSeaLevelPa = 101325, kRoomCelsius = 25;
constexpr int kVibrationTones = 6;

// Gives 101325 Pa at 0 m and about 120 Pa less at 10 m. The base of the power must stay positive,
// which holds below about 44,330 m.
double pressure_at(double metres) { return kSeaLevelPa * std::pow(1 - 2.25577e-5 * metres, 5.25588); }

}  // namespace

// The scalar part is last, and the order of the operands matters: as a rotation, the product
// applies b first and then a.
Quat quat_multiply(const Quat& a, const Quat& b) {
    return {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Quat quat_from_rotation_vector(const Vec3& t) {
    double angle = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    // Without this a zero rotation would divide 0 by 0 below.
    if (angle == 0) return {0, 0, 0, 1};
    double s = std::sin(angle / 2) / angle;
    return {t[0] * s, t[1] * s, t[2] * s, std::cos(angle / 2)};
}

// R(q)^T v: a reference-frame vector in device axes.
Vec3 rotate_to_device(const Quat& q, const Vec3& v) {
    // The conjugate is the inverse only for a unit quaternion; another length would scale the
    // result too.
    Quat inverse = {-q[0], -q[1], -q[2], q[3]};
    Quat p = quat_multiply(quat_multiply(inverse, {v[0], v[1], v[2], 0}), q);
    return {p[0], p[1], p[2]};
}

GeneratedMotion::GeneratedMotion(const Story& story) : story_(story), noise_(story.seed) {
    // The tones have their own generator, so drawing them leaves the noise sequence untouched, and
    // the same seed gives the same vibration. The six tones fall two to an axis through i % 3.
    std::mt19937 tones(story.seed ^ 0x5eedu);
    std::uniform_real_distribution<double> frequency(8, 30), phase(0, 2 * kPi);
    for (int i = 0; i < kVibrationTones; ++i) vibration_.push_back({double(i % 3), frequency(tones), phase(tones)});
}

double GeneratedMotion::turned(double s) const {
    const double t = std::max(0.0, s - story_.turnFrom);
    // With turnFrom 2 and turnFor 3 this is 0 at second 1, 2 at second 4 and 3 from second 5 on.
    return story_.turnFor > 0 ? std::min(t, story_.turnFor) : t;
}

Quat GeneratedMotion::attitude(double s) const {
    if (story_.kind != Kind::kTurning) return story_.start;
    const Vec3& w = story_.bodyRate;
    const double t = turned(s);
    // The turn is the right-hand factor because bodyRate is given in device axes; swapping the
    // factors would turn about the reference axes.
    return quat_multiply(story_.start, quat_from_rotation_vector({w[0] * t, w[1] * t, w[2] * t}));
}

double GeneratedMotion::walked(double s) const {
    const double t = std::max(0.0, s - story_.walkFrom);
    // Nine steps at a cadence of 1.8 last 5 seconds.
    return story_.walkSteps > 0 ? std::min(t, double(story_.walkSteps) / story_.cadence) : t;
}

bool GeneratedMotion::stepping(double s) const {
    if (story_.kind != Kind::kWalking && story_.kind != Kind::kRunning) return false;
    // The first test is needed because walked is 0 before the start, which would pass as still
    // below the limit.
    return s >= story_.walkFrom && (story_.walkSteps == 0 || walked(s) < double(story_.walkSteps) / story_.cadence);
}

Vec3 GeneratedMotion::user_acceleration(double s) const {
    Vec3 a = {0, 0, 0};
    double w = 2 * kPi * story_.cadence;
    switch (story_.kind) {
        case Kind::kWalking:
        case Kind::kRunning:
            if (!stepping(s)) break;
            // Time counts from walkFrom, so the gait begins at the same phase whenever it starts.
            s -= story_.walkFrom;
            a[2] = story_.bounce * (std::sin(w * s) + 0.3 * std::sin(2 * w * s + 0.7));
            a[0] = 0.3 * story_.bounce * std::sin(w * s + 1.1);
            // Half the cadence: one sideways sway spans two steps.
            a[1] = 0.2 * story_.bounce * std::sin(w / 2 * s);
            break;
        case Kind::kVehicle:
            for (const auto& t : vibration_) a[int(t[0])] += story_.vibration * std::sin(2 * kPi * t[1] * s + t[2]);
            break;
        default: break;
    }
    return a;
}

double GeneratedMotion::climbed(double s) const {
    const double h = story_.climbRate * std::max(0.0, s - story_.climbFrom);
    return story_.climbHeight > 0 ? std::min(h, story_.climbHeight) : h;
}

MotionReading GeneratedMotion::at(double s) {
    Quat q = attitude(s);
    Vec3 user = user_acceleration(s);
    MotionReading r;
    // The 1 g upwards is added before rotating, as both vectors are in the reference frame; a
    // level device at rest reads {0, 0, 1}.
    r.accel = rotate_to_device(q, {user[0] + kUp[0], user[1] + kUp[1], user[2] + kUp[2]});
    r.field = rotate_to_device(q, kField);
    const bool turning = story_.kind == Kind::kTurning && s >= story_.turnFrom &&
                         (story_.turnFor <= 0 || s < story_.turnFrom + story_.turnFor);
    r.gyro = turning ? story_.bodyRate : Vec3{0, 0, 0};
    // A normal distribution requires a positive deviation, so 1 stands in when noise is off; the
    // checks in the loop then draw nothing from it.
    std::normal_distribution<double> accelNoise(0, story_.accelNoise > 0 ? story_.accelNoise : 1);
    std::normal_distribution<double> gyroNoise(0, story_.gyroNoise > 0 ? story_.gyroNoise : 1);
    for (int i = 0; i < 3; ++i) {
        r.gyro[i] += story_.gyroBias[i];
        if (story_.accelNoise > 0) r.accel[i] += accelNoise(noise_);
        if (story_.gyroNoise > 0) r.gyro[i] += gyroNoise(noise_);
    }
    r.pressure = pressure_at(climbed(s));
    r.temperature = kRoomCelsius + story_.temperatureDrift * s;
    return r;
}

MotionTruth GeneratedMotion::truth(double s) const {
    MotionTruth t;
    t.attitude = attitude(s);
    bool walking = story_.kind == Kind::kWalking || story_.kind == Kind::kRunning;
    // The small addition keeps a product that rounds to just under a whole number, such as
    // 8.9999999999, from losing a step.
    t.steps = walking ? uint64_t(std::floor(story_.cadence * walked(s) + 1e-9)) : 0;
    t.altitude = climbed(s);
    return t;
}

RecordedMotion::RecordedMotion(const std::string& csv) {
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double v[12];
        char comma = 0;
        bool ok = true;
        for (int i = 0; i < 12 && ok; ++i) {
            ok = bool(fields >> v[i]);
            // Eleven commas are required between the twelve numbers; text after the last number is
            // ignored.
            if (ok && i < 11) ok = bool(fields >> comma) && comma == ',';
        }
        // Times must not fall, since at scans forward. Equal times are kept, and the later row
        // wins.
        if (!ok || (!rows_.empty() && v[0] < rows_.back().first)) {
            ++skipped_;
            continue;
        }
        MotionReading r;
        r.accel = {v[1], v[2], v[3]};
        r.gyro = {v[4], v[5], v[6]};
        r.field = {v[7], v[8], v[9]};
        r.pressure = v[10];
        r.temperature = v[11];
        rows_.push_back({v[0], r});
    }
}

MotionReading RecordedMotion::at(double s) {
    if (next_ > 0 && rows_[next_ - 1].first > s) next_ = 0;  // asked about an earlier time
    while (next_ < rows_.size() && rows_[next_].first <= s) ++next_;
    // Before the first row, or with no rows, the default reading is returned.
    return next_ ? rows_[next_ - 1].second : MotionReading{};
}

}  // namespace sim
