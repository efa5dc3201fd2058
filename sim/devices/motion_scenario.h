// Motion behind the board's motion sensors: what an accelerometer (specific
// force in g, +1 g up on a device lying flat), a gyroscope (rad/s), a
// magnetometer (µT), a barometer (Pa) and a thermometer (°C) would read at
// a virtual time, with the ground truth (attitude, steps, altitude) kept
// beside it for tests. Either generated from a small story (still at a
// tilt, turning at a constant rate (for a while or without end), walking or running at a cadence, a
// vehicle's vibration, stairs or a lift as a climb, gyroscope bias and a
// temperature drift, seeded noise) or read from a CSV recording. The chip
// models quantise what they are given to their own range and rate.
#pragma once
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sim {

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;  // x, y, z, w: device to reference

struct MotionReading {
    Vec3 accel{0, 0, 1};
    Vec3 gyro{0, 0, 0};
    Vec3 field{20, 0, -40};
    double pressure = 101325;
    double temperature = 25;
};

struct MotionTruth {
    Quat attitude{0, 0, 0, 1};
    uint64_t steps = 0;
    double altitude = 0;  // metres above the start
};

class MotionScenario {
public:
    virtual ~MotionScenario() = default;
    // Readings at `seconds`; called in time order (noise is drawn per call).
    virtual MotionReading at(double seconds) = 0;
    virtual MotionTruth truth(double seconds) const = 0;
};

class GeneratedMotion : public MotionScenario {
public:
    enum class Kind { kStill, kTurning, kWalking, kRunning, kVehicle };
    struct Story {
        Kind kind = Kind::kStill;
        Quat start{0, 0, 0, 1};       // the held attitude
        Vec3 bodyRate{0, 0, 0};       // rad/s, kTurning
        double turnFrom = 0;          // s: the turn starts here
        double turnFor = 0;           // s: then holds its attitude (0: it goes on)
        double cadence = 1.8;         // steps/s, walking and running
        double bounce = 0.25;         // g, vertical at the cadence
        double walkFrom = 0;          // s: walking and running start here
        uint64_t walkSteps = 0;       // then stand after this many (0: they go on)
        double vibration = 0.03;      // g, kVehicle
        double climbRate = 0;         // m/s: 0.15 stairs, 1.5 a lift
        double climbFrom = 0;         // s: the climb starts here
        double climbHeight = 0;       // m: the climb ends there (0: it goes on)
        Vec3 gyroBias{0, 0, 0};       // rad/s
        double temperatureDrift = 0;  // °C/s from 25 °C
        double accelNoise = 0;        // g
        double gyroNoise = 0;         // rad/s
        uint32_t seed = 1;
    };
    explicit GeneratedMotion(const Story& story);
    MotionReading at(double seconds) override;
    MotionTruth truth(double seconds) const override;

private:
    Quat attitude(double seconds) const;
    double turned(double seconds) const;           // seconds of turning so far
    Vec3 user_acceleration(double seconds) const;  // reference frame, g
    double climbed(double seconds) const;          // metres
    double walked(double seconds) const;           // seconds of stepping so far
    bool stepping(double seconds) const;

    Story story_;
    std::mt19937 noise_;
    std::vector<std::array<double, 3>> vibration_;  // {axis, frequency, phase}
};

// Rows "t,ax,ay,az,gx,gy,gz,mx,my,mz,p,T" (s, g, rad/s, µT, Pa, °C), in
// time order; a reading holds the last row at or before the time. Lines
// that do not parse are counted and skipped.
class RecordedMotion : public MotionScenario {
public:
    explicit RecordedMotion(const std::string& csv);
    MotionReading at(double seconds) override;
    MotionTruth truth(double) const override { return {}; }
    size_t rows() const { return rows_.size(); }
    size_t skipped() const { return skipped_; }

private:
    std::vector<std::pair<double, MotionReading>> rows_;
    size_t skipped_ = 0;
    size_t next_ = 0;  // the first row after the last reading's time
};

Vec3 rotate_to_device(const Quat& q, const Vec3& reference);
Quat quat_from_rotation_vector(const Vec3& theta);
Quat quat_multiply(const Quat& a, const Quat& b);  // a ⊗ b

}  // namespace sim
