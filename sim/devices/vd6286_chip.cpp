#include "sim/devices/vd6286_chip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

constexpr double kWarm = 2000, kCool = 8000;
// Shares at 2000 K and 8000 K (each set sums to 1).
constexpr std::array<double, 5> kWarmShares = {0.30, 0.20, 0.05, 0.35, 0.10};
constexpr std::array<double, 5> kCoolShares = {0.10, 0.20, 0.25, 0.40, 0.05};
constexpr uint8_t kReady = 0x02, kSaturated = 0x04;
constexpr uint32_t kClip = 0xFFFF;

}  // namespace

Vd6286Chip::Vd6286Chip(Clock& clock, uint32_t device_id) : clock_(clock) {
    set_reg(kOtherPart, 0x00);
    set_reg(kIdentity, 0x1C);
    for (unsigned i = 0; i < 4; ++i) set_reg(uint8_t(kDeviceId + i), uint8_t(device_id >> (8 * i)));
}

Vd6286Chip::~Vd6286Chip() {
    if (event_) clock_.cancel(event_);
}

void Vd6286Chip::set_offsets(const std::array<int16_t, kChannels>& offsets) {
    for (unsigned c = 0; c < kChannels; ++c) {
        int16_t v = offsets[c];
        uint16_t word = uint16_t((v < 0 ? 0x200 : 0) | (std::abs(v) & 0x1FF));
        set_reg(uint8_t(kOffsets + 2 * c), uint8_t(word));
        set_reg(uint8_t(kOffsets + 2 * c + 1), uint8_t(word >> 8));
    }
}

uint64_t Vd6286Chip::integration_us() const {
    unsigned steps = reg(kIntegration) ? 256u - reg(kIntegration) : 256u;
    return steps * kStepUs;
}

std::array<double, 5> Vd6286Chip::weights(double kelvin) {
    double t = (kelvin - kWarm) / (kCool - kWarm);
    std::array<double, 5> w{};
    for (unsigned c = 0; c < kChannels; ++c) w[c] = kWarmShares[c] + t * (kCoolShares[c] - kWarmShares[c]);
    return w;
}

// With shares a + b K (sum a = 1, sum b = 0), coefficients in the span of a
// and b solving a.c = 0, b.c = 1 give sum(share c) = K.
std::array<double, 5> Vd6286Chip::colour_coefficients() {
    std::array<double, 5> a{}, b{};
    for (unsigned c = 0; c < kChannels; ++c) {
        b[c] = (kCoolShares[c] - kWarmShares[c]) / (kCool - kWarm);
        a[c] = kWarmShares[c] - kWarm * b[c];
    }
    double aa = 0, ab = 0, bb = 0;
    for (unsigned c = 0; c < kChannels; ++c) aa += a[c] * a[c], ab += a[c] * b[c], bb += b[c] * b[c];
    // alpha aa + beta ab = 0, alpha ab + beta bb = 1
    double det = aa * bb - ab * ab, alpha = -ab / det, beta = aa / det;
    std::array<double, 5> k{};
    for (unsigned c = 0; c < kChannels; ++c) k[c] = alpha * a[c] + beta * b[c];
    return k;
}

std::vector<uint8_t> Vd6286Chip::calibration(uint16_t reference_ms, uint16_t short_ms, uint16_t wake_ms,
                                             uint8_t reference_gain, uint8_t mode2_gain, uint8_t mode1_gain) {
    std::vector<uint8_t> c(193, 0);
    auto put16 = [&c](size_t at, uint16_t v) {
        c[at] = uint8_t(v);
        c[at + 1] = uint8_t(v >> 8);
    };
    auto put_float = [&c](size_t at, float v) { std::memcpy(&c[at], &v, 4); };
    put16(12, 16384);
    put16(14, reference_ms);
    put16(16, short_ms);
    put16(18, wake_ms);
    c[22] = reference_gain;
    c[23] = mode2_gain;
    c[24] = mode1_gain;
    c[26] = kChannels;
    // Compensated channels are the counts at the reference gain and steps.
    unsigned steps = std::min(255u, unsigned(reference_ms) * 1000u / unsigned(kStepUs));
    double per_lux = std::ldexp(1.0, reference_gain) * steps * double(kStepUs) / 1000.0 * kCountsPerLuxGainMs;
    std::array<double, 5> k = colour_coefficients();
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        put_float(28 + 4 * ch, float(1.0 / per_lux));
        put_float(48 + 4 * ch, float(k[ch]));
        for (unsigned step = 0; step < 9; ++step) put16(68 + 25 * ch + 7 + 2 * step, 32768);
    }
    return c;
}

void Vd6286Chip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    bool was = enabled();
    SmbusRegisterFile::store(written, transfer_ends);
    if (was == enabled()) return;
    if (event_) clock_.cancel(event_);
    event_ = 0;
    if (enabled()) schedule();
}

void Vd6286Chip::schedule() {
    event_ = clock_.schedule_after(clock_.us_to_ticks(integration_us()), [this] {
        event_ = 0;
        integrate();
        if (enabled()) schedule();
    });
}

void Vd6286Chip::integrate() {
    double scale = lux_ * std::ldexp(1.0, reg(kGain) & 0x1F) * double(integration_us()) / 1000.0 * kCountsPerLuxGainMs;
    std::array<double, 5> w = weights(kelvin_);
    uint8_t status = kReady;
    sample_[0] = 0;
    for (unsigned c = 0; c < kChannels; ++c) {
        double counts = std::max(0.0, scale * w[c]);
        uint32_t v = counts >= kClip ? kClip : uint32_t(counts);
        if (v == kClip) status |= kSaturated;
        sample_[1 + 3 * c] = uint8_t(v >> 16);
        sample_[2 + 3 * c] = uint8_t(v >> 8);
        sample_[3 + 3 * c] = uint8_t(v);
    }
    sample_[0] = status;
    ++samples_;
    if (interrupt_) interrupt_();
}

std::vector<uint8_t> Vd6286Chip::read_source() {
    const auto& b = bus();
    if (b.size() >= 2 && b[1] == kSample) {
        sample_read_ = true;
        return std::vector<uint8_t>(sample_.begin(), sample_.end());
    }
    return SmbusRegisterFile::read_source();
}

void Vd6286Chip::stop() {
    if (sample_read_) sample_[0] = 0;
    sample_read_ = false;
    SmbusRegisterFile::stop();
}

}  // namespace sim
