// The lens every simulated focus chip moves: a resonant second-order
// plant in Z (µm) driven by the coil current (drive code × 0.14655593 mA),
// whose rest position is the module's position cubic of that current less
// the gravity sag; its Hall reading is the cubic's inverse of the position,
// in drive-code steps. Integrated exactly (zero-order hold of the current)
// over the time between the chip's bus events, on the chip's own clock.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

class LensPlant {
public:
    static constexpr double kMaPerCode = 0.14655593;
    struct Options {
        double f0_hz = 80;  // 70-95 Hz
        double q = 5;
        double sag_um = 20;                           // face up: the lens sits lower by this
        double cubic[4] = {0, 1.5, 0.002, -0.00001};  // µm from mA: c0 + c1·e + c2·e² + c3·e³
    };
    // The bottom end stop: where zero current leaves the lens face up. A
    // lens driven below it rests on it, still.
    double bottom_stop_um() const { return rest_um(0) - o_.sag_um; }

    explicit LensPlant(const Options& o) : o_(o) {}
    LensPlant() : LensPlant(Options{}) {}
    const Options& options() const { return o_; }
    void set_options(const Options& o) { o_ = o; }

    // The coil current from a signed drive code (−1023..1023).
    void set_drive(int code) {
        drive_ = code;
        if (trace_on_) events_.push_back({traced_s_, true, code});
    }
    int drive() const { return drive_; }
    void advance(double seconds);

    // An ideal position loop: the lens at z, still, its coil holding it.
    void place(double z_um);
    // An ideal position loop over dt seconds: the lens lags towards z with
    // time constant tau, its coil holding it; the trace goes on meanwhile.
    void follow(double z_um, double tau_s, double dt);
    double position_um() const { return z_; }
    double velocity() const { return v_; }
    double rest_um(double ma) const;
    // The current whose rest position (sag left out) is z: the cubic's
    // inverse, by bisection over the drive range.
    double current_for(double z_um) const;
    // The Hall reading: the inverse cubic of the position in code steps,
    // within the sensor's signed 12 bits.
    int16_t hall() const;
    // From now on the true position at every millisecond of the plant's own
    // time (the trace a host model prints beside what the firmware measured).
    void set_trace(bool on) { trace_on_ = on, trace_.clear(), events_.clear(), traced_s_ = 0; }
    const std::vector<double>& trace() const { return trace_; }
    // With the trace on, also each drive the chip sets and each Hall reading
    // it takes, at the plant's time since the trace started: the bus's own
    // timing, which a reference simulation of the loop needs.
    struct Event {
        double s;
        bool drive;  // else a Hall reading
        int value;
    };
    const std::vector<Event>& events() const { return events_; }

private:
    void step(double dt);
    Options o_;
    int drive_ = 0;
    double z_ = 0, v_ = 0;
    bool settled_ = false;
    bool trace_on_ = false;
    double traced_s_ = 0;  // plant time since the trace started
    std::vector<double> trace_;
    mutable std::vector<Event> events_;
};

}  // namespace sim
