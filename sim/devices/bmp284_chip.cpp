/*
 * Answers measurement reads with two 20-bit readings, either set directly or worked back from a
 * scenario's pressure and temperature. The forward model takes the trim words out of the registers
 * and converts readings to °C and Pa; readings_for inverts it by bisection. Temperature comes
 * first in both directions, because its fine value feeds the pressure formula.
 */
#include "sim/devices/bmp284_chip.h"

#include <cmath>

namespace sim {

Bmp284Chip::Bmp284Chip() {
    set_reg(128, 228);
    set_reg(129, 40);
    uint8_t r = kTrimRegister;
    // Low byte first: 27504 is 0x6B70, so register 139 gets 0x70 and 140 gets 0x6B. After twelve
    // words r stands at 163, the place of P10.
    for (int16_t w : kDefaultTrim) {
        set_reg(r++, uint8_t(uint16_t(w) & 0xFF));
        set_reg(r++, uint8_t(uint16_t(w) >> 8));
    }
    set_reg(r, uint8_t(kDefaultP10));
}

void Bmp284Chip::set_readings(uint32_t adc_pressure, uint32_t adc_temperature) {
    adc_p_ = adc_pressure & 0xFFFFF;
    adc_t_ = adc_temperature & 0xFFFFF;
}

Bmp284Chip::Trim Bmp284Chip::trim() const {
    auto word = [this](unsigned i) {
        return uint16_t(reg(uint8_t(kTrimRegister + 2 * i)) | reg(uint8_t(kTrimRegister + 2 * i + 1)) << 8);
    };
    Trim t;
    t.t[0] = word(0);  // T1 and P1 unsigned, the rest signed
    t.t[1] = int16_t(word(1));
    t.t[2] = int16_t(word(2));
    // The default P1, stored as -29059, reads back here as 36477.
    t.p[0] = word(3);
    for (unsigned i = 1; i < 9; ++i) t.p[i] = int16_t(word(3 + i));
    t.p[9] = int8_t(reg(uint8_t(kTrimRegister + 24)));
    return t;
}

namespace {

struct Temperature {
    double celsius, fine;
};

Temperature temperature_of(const double* t, double adc) {
    double var1 = (adc / 16384 - t[0] / 1024) * t[1];
    double d = adc / 131072 - t[0] / 8192;
    double var2 = d * d * t[2];
    return {(var1 + var2) / 5120, std::trunc(var1 + var2)};
}

double pressure_of(const double* p, double adc, double fine) {
    double var1 = fine / 2 - 64000;
    double var2 = var1 * var1 * p[5] / 32768 + 2 * var1 * p[4];
    var2 = var2 / 4 + p[3] * 65536;
    var1 = (1 + (p[2] * var1 * var1 / 524288 + p[1] * var1) / 524288 / 32768) * p[0];
    // Avoids a division by zero, as when P1 is 0.
    if (var1 == 0) return 0;
    double pa = (1048576 - adc - var2 / 4096) * 6250 / var1;
    double cube = pa / 256;
    return pa + (p[8] * pa * pa / 2147483648.0 + p[7] * pa / 32768 + cube * cube * cube * p[9] / 131072 + p[6]) / 16;
}

// The 20-bit value whose image under a monotonic `f` lies nearest `target`.
template <typename F>
uint32_t invert(F f, double target, bool increasing) {
    // The range halves about 20 times until lo and hi are neighbours, then the closer one wins,
    // the lower on a tie. A target out of reach gives 0 or 0xFFFFF.
    uint32_t lo = 0, hi = 0xFFFFF;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        bool below = increasing ? f(mid) < target : f(mid) > target;
        (below ? lo : hi) = mid;
    }
    return std::fabs(f(lo) - target) <= std::fabs(f(hi) - target) ? lo : hi;
}

}  // namespace

void Bmp284Chip::compensate(uint32_t adc_p, uint32_t adc_t, double* pa, double* celsius) const {
    Trim t = trim();
    Temperature temperature = temperature_of(t.t, adc_t);
    *celsius = temperature.celsius;
    *pa = pressure_of(t.p, adc_p, temperature.fine);
}

void Bmp284Chip::readings_for(double pa, double celsius, uint32_t* adc_p, uint32_t* adc_t) const {
    Trim t = trim();
    *adc_t = invert([&](uint32_t a) { return temperature_of(t.t, a).celsius; }, celsius, t.t[1] > 0);
    // Uses the rounded temperature reading, not the requested value, so that compensate arrives at
    // the same fine value.
    double fine = temperature_of(t.t, *adc_t).fine;
    *adc_p = invert([&](uint32_t a) { return pressure_of(t.p, a, fine); }, pa, false);
}

std::vector<uint8_t> Bmp284Chip::read_source() {
    const auto& b = bus();
    if (b.size() < 2 || b[1] != kDataRegister) return SmbusRegisterFile::read_source();
    ++samples_read_;
    if (scenario_ && clock_) {
        MotionReading r = scenario_->at(double(clock_->ticks_to_us(clock_->now())) * 1e-6);
        readings_for(r.pressure, r.temperature, &adc_p_, &adc_t_);
    }
    // The lowest four bits go first, in the top of a byte: 0x12345 becomes 50 34 12.
    auto pack = [](uint32_t v) {
        return std::array<uint8_t, 3>{uint8_t((v & 0xF) << 4), uint8_t(v >> 4), uint8_t(v >> 12)};
    };
    auto p = pack(adc_p_), t = pack(adc_t_);
    return {p[0], p[1], p[2], t[0], t[1], t[2]};
}

}  // namespace sim
