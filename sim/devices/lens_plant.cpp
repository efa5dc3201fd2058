/*
 * Moves a simulated lens as a damped spring whose rest point follows the coil current. set_drive()
 * sets the current, advance() integrates position and velocity, and hall() turns the position back
 * into drive codes. place() and follow() bypass the spring and instead choose the drive that would
 * hold the lens where they put it.
 */
#include "sim/devices/lens_plant.h"

#include <algorithm>
#include <cmath>

namespace sim {

double LensPlant::rest_um(double ma) const {
    const double* c = o_.cubic;
    return c[0] + ma * (c[1] + ma * (c[2] + ma * c[3]));
}

double LensPlant::current_for(double z_um) const {
    // Bisection needs rest_um() to rise over the whole range, about ±150 mA, as the default cubic
    // does. Positions beyond either end give that end's current.
    double lo = -1024 * kMaPerCode, hi = 1024 * kMaPerCode;
    if (z_um <= rest_um(lo)) return lo;
    if (z_um >= rest_um(hi)) return hi;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (rest_um(mid) < z_um ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

int16_t LensPlant::hall() const {
    // z_ has the sag taken off and current_for() leaves it out, so it is added back. A lens at
    // rest on drive 100 reads 100.
    const double code = std::round(current_for(z_ + o_.sag_um) / kMaPerCode);
    const auto h = static_cast<int16_t>(std::clamp(code, -2048.0, 2047.0));
    if (trace_on_) events_.push_back({traced_s_, false, h});
    return h;
}

void LensPlant::place(double z_um) {
    z_ = z_um;
    v_ = 0;
    settled_ = true;
    drive_ = static_cast<int>(std::lround(current_for(z_um + o_.sag_um) / kMaPerCode));
}

void LensPlant::follow(double z_um, double tau_s, double dt) {
    const auto lag = [&](double piece) { z_ += (z_um - z_) * (1 - std::exp(-piece / tau_s)); };
    if (!trace_on_) {
        lag(dt);
    } else {
        for (; dt > 0;) {
            // The next whole millisecond: from 0.0025 s it is 0.003 s. The 1e-9 stops a time
            // rounded just below a boundary from yielding that boundary again.
            const double next = (std::floor(traced_s_ * 1000 + 1e-9) + 1) / 1000,
                         piece = std::min(dt, next - traced_s_);
            lag(piece);
            traced_s_ += piece, dt -= piece;
            if (std::fabs(traced_s_ - next) < 1e-12) trace_.push_back(z_);
        }
    }
    place(z_);
}

// x = z − target with target constant over the step: the exact solution of
// x'' + 2ζω x' + ω² x = 0 from (x, v).
void LensPlant::advance(double dt) {
    const double target = rest_um(drive_ * kMaPerCode) - o_.sag_um;
    if (!settled_) {  // the lens starts at rest where the power-on current holds it
        // Comes before the dt check, so advance(0) also puts the lens at rest.
        z_ = std::max(target, bottom_stop_um());
        settled_ = true;
    }
    if (dt <= 0) return;
    if (!trace_on_) return step(dt);
    // Cut at each millisecond: the pieces compose to the same exact step.
    while (dt > 0) {
        const double next = (std::floor(traced_s_ * 1000 + 1e-9) + 1) / 1000, piece = std::min(dt, next - traced_s_);
        step(piece);
        traced_s_ += piece, dt -= piece;
        if (std::fabs(traced_s_ - next) < 1e-12) trace_.push_back(z_);
    }
}

void LensPlant::step(double dt) {
    const double target = rest_um(drive_ * kMaPerCode) - o_.sag_um;
    const double w = 2 * M_PI * o_.f0_hz, zeta = 0.5 / o_.q;
    // Valid only for q above 0.5, where the root stays real; q = 5 gives zeta 0.1.
    const double wd = w * std::sqrt(1 - zeta * zeta), e = std::exp(-zeta * w * dt);
    const double c = std::cos(wd * dt), s = std::sin(wd * dt);
    const double x = z_ - target, v = v_;
    const double a11 = e * (c + zeta * w / wd * s), a12 = e * s / wd;
    const double a21 = -e * w * w / wd * s, a22 = e * (c - zeta * w / wd * s);
    z_ = target + a11 * x + a12 * v;
    v_ = a21 * x + a22 * v;
    // The stop removes downward speed only, so the lens can still leave it upwards.
    if (z_ < bottom_stop_um()) z_ = bottom_stop_um(), v_ = std::max(v_, 0.0);
}

}  // namespace sim
