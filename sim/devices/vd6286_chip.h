// The five-channel colour light sensor on an always-on bus. Identity: 0x92
// reads 0x00 (not the other part), 0xDF 0x1C, 0xE0..0xE3 the device
// identifier (little-endian). While register 0x38 has its two low bits set
// the chip integrates for (256 - reg 0x34) x 2780 us (0 meaning 256
// steps), then stores a sample at 0x42 (status, five channels of three
// bytes, most significant first) and raises its interrupt. A channel
// counts lux x weight(colour) x 2^gain x integration ms x 0.01, where the
// gain is register 0x33's value; a channel clipped at 0xFFFF sets status
// bit 2 (full saturation), otherwise the status is 0x02. Reading the
// sample block clears its status, so a read with nothing new answers 0.
// Register 0x60 holds the five auto-zero offsets (u16, bit 9 the sign).
// Tests and the host model set the light's level and colour.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/smbus_devices.h"

namespace sim {

class Vd6286Chip : public SmbusRegisterFile {
public:
    static constexpr uint8_t kGain = 0x33, kIntegration = 0x34, kEnable = 0x38, kSample = 0x42, kOffsets = 0x60;
    static constexpr uint8_t kOtherPart = 0x92, kIdentity = 0xDF, kDeviceId = 0xE0;
    static constexpr unsigned kChannels = 5, kSampleBytes = 16;
    static constexpr uint64_t kStepUs = 2780;
    static constexpr double kCountsPerLuxGainMs = 0.01;

    Vd6286Chip(Clock& clock, uint32_t device_id);
    ~Vd6286Chip() override;

    void set_light(double lux, double kelvin) {
        lux_ = lux;
        kelvin_ = kelvin;
    }
    void set_offsets(const std::array<int16_t, kChannels>& offsets);
    // Called at each integration's end (the board wires it to a sequencer
    // trigger).
    void on_interrupt(std::function<void()> fn) { interrupt_ = std::move(fn); }
    unsigned samples() const { return samples_; }
    bool enabled() const { return (reg(kEnable) & 3) == 3; }
    uint64_t integration_us() const;

    // The colour model: each channel's share of the light at `kelvin`
    // (linear in the colour, the shares summing to 1), and colour-temperature
    // coefficients c with sum(share x c) / sum(share) equal to the colour.
    static std::array<double, kChannels> weights(double kelvin);
    static std::array<double, kChannels> colour_coefficients();
    // A calibration block for this model as the host gives it (193 bytes):
    // the reference time and thresholds in ms, the gain indexes of modes 3,
    // 2 and 1; gain steps of exactly 2, no dark offsets, fudge factor 1, and
    // coefficients that give the model's light level (lux) and colour back.
    static std::vector<uint8_t> calibration(uint16_t reference_ms = 100, uint16_t short_ms = 50, uint16_t wake_ms = 20,
                                            uint8_t reference_gain = 8, uint8_t mode2_gain = 7, uint8_t mode1_gain = 6);

protected:
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;
    std::vector<uint8_t> read_source() override;
    void stop() override;

private:
    void schedule();
    void integrate();

    Clock& clock_;
    Clock::EventId event_ = 0;
    std::function<void()> interrupt_;
    double lux_ = 100, kelvin_ = 5000;
    std::array<uint8_t, kSampleBytes> sample_{};
    bool sample_read_ = false;
    unsigned samples_ = 0;
};

}  // namespace sim
