// The host's side of the elevation service, read while the board's
// barometer follows a walk up stairs: every pressure report (kind 52)
// decoded by its layout and held to the barometric pressure of the climb at
// the time it stands for, the elevation gains (kind 23) against the height
// climbed, and the elevation fields the step reports (kind 4) carry:
// metres up and down, floors of 3.4 m, the temperature and the mean
// pressure.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint8_t kPressureKind = 52, kGainKind = 23, kStepKind = 4;
constexpr double kSeaLevelPa = 101325, kFloorMetres = 3.4, kCelsius = 25;
// The filter's window (164 samples at 50 Hz) stands for its middle: past
// this after the climb's start the window holds only the ramp.
constexpr double kSettledS = 3.0;
constexpr double kPressureBoundPa = 1.5, kMetresBound = 0.3;

float f32_at(const std::vector<uint8_t>& p, size_t at) {
    uint32_t bits = uint32_t(get_le(p, at, 4));
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// The standard atmosphere's pressure at a height above sea level.
double pressure_at(double metres) { return kSeaLevelPa * std::pow(1 - 2.25577e-5 * metres, 5.25588); }

}  // namespace

void WakrelPeer::check_elevation(size_t from, double climb_from_s, double rate, double height) {
    auto climbed = [=](double s) { return std::min(height, rate * std::max(0.0, s - climb_from_s)); };
    const double climb_end_s = climb_from_s + height / rate;
    size_t reports = 0, laid_out = 0, settled = 0, on_ramp = 0;
    double worst = 0;
    for (size_t i = from; i < zma_packets_.size(); ++i) {
        const std::vector<uint8_t>& p = zma_packets_[i];
        if (p[0] != kPressureKind || p.size() != 41) continue;
        ++reports;
        const uint64_t at = get_le(p, 5, 8), now = get_le(p, 33, 8);
        const double celsius = f32_at(p, 13);
        laid_out += f32_at(p, 17) == 0.0f && f32_at(p, 21) == FLT_MAX && get_le(p, 25, 8) == 0 && at <= now &&
                    std::fabs(celsius - kCelsius) < 0.5;
        const double s = double(at) * 1e-6;
        // Near the climb's start and end the window holds both slopes.
        if (s < climb_from_s + kSettledS || std::fabs(s - climb_end_s) < kSettledS) continue;
        ++settled;
        const double error = double(f32_at(p, 1)) - pressure_at(climbed(s));
        worst = std::max(worst, std::fabs(error));
        on_ramp += std::fabs(error) <= kPressureBoundPa;
    }
    link_.say(host_format("wakrel zma: %zu pressure reports, %zu on the climb, worst %.2f Pa off the ramp", reports,
                          settled, worst));
    check(
        reports > 0 && laid_out == reports,
        "zma: every pressure report (52) holds its time, 25 C, 0.0, the largest float and zeros where its layout says");
    check(settled >= 10 && on_ramp == settled,
          "zma: the filtered pressure follows the barometer's ramp within 1.5 Pa at the time it stands for");

    uint32_t gain = 0;
    bool gains_ok = true;
    size_t gains = 0;
    for (size_t i = from; i < zma_packets_.size(); ++i) {
        const std::vector<uint8_t>& p = zma_packets_[i];
        if (p[0] != kGainKind || p.size() != 21) continue;
        ++gains;
        const uint32_t cm = uint32_t(get_le(p, 17, 4));
        const double s = double(zma_read_us_[i]) * 1e-6;
        gains_ok &= get_le(p, 1, 8) == get_le(p, 9, 8) && cm != gain && cm > gain &&
                    double(cm) <= (climbed(s) + kMetresBound) * 100;
        gain = cm;
    }
    link_.say(host_format("wakrel zma: %zu elevation gain reports, last %u cm", gains, gain));
    check(
        gains > 0 && gains_ok,
        "zma: a walked climb reports its elevation gain (23), growing, twice its time, never above the height climbed");

    // The step reports' elevation fields: net metres against the climb by
    // the report's reading (the pressure it stands for lags by the window).
    size_t steps = 0, fields_ok = 0, height_ok = 0;
    double first_net = NAN, first_s = 0;
    uint32_t floors = 0;
    for (size_t i = from; i < zma_packets_.size(); ++i) {
        const std::vector<uint8_t>& p = zma_packets_[i];
        if (p[0] != kStepKind || p.size() != 65) continue;
        ++steps;
        const uint32_t up = uint32_t(get_le(p, 8, 4)), down = uint32_t(get_le(p, 12, 4));
        const double net = (double(uint32_t(get_le(p, 16, 4))) - double(uint32_t(get_le(p, 20, 4)))) / 100;
        const int16_t tenths = int16_t(get_le(p, 51, 2));
        const double mean = f32_at(p, 57), s = double(zma_read_us_[i]) * 1e-6;
        fields_ok += down == 0 && std::abs(tenths - int16_t(kCelsius * 10)) <= 5 &&
                     mean <= pressure_at(climbed(s - 5)) + kPressureBoundPa &&
                     mean >= pressure_at(climbed(s)) - kPressureBoundPa;
        floors = up;
        if (std::isnan(first_net)) {
            first_net = net, first_s = s;
            ++height_ok;
            continue;
        }
        const double rose = net - first_net;
        height_ok += rose <= climbed(s) - climbed(first_s - 5) + kMetresBound &&
                     rose >= climbed(s - 5) - climbed(first_s) - kMetresBound;
        link_.say(host_format("wakrel zma: step report: %u floors up, %.2f m net, %.2f m of %.2f climbed", up, net,
                              rose, climbed(s)));
    }
    check(steps >= 2 && fields_ok == steps,
          "zma: the step reports' elevation fields: no floor down, 25.0 C, the mean pressure of the last period");
    check(steps >= 2 && height_ok == steps, "zma: the step reports' net metres follow the climb within a period");
    const uint32_t flights = uint32_t(height / kFloorMetres);
    check(floors == flights,
          host_format("zma: the %u flights climbed are counted as %u floors up once the climb ends", flights, flights));
}

}  // namespace sim
