// The IMX248 as its driver sees it at 0x36: a 16-bit register file that
// answers only while powered, its identity 02 48 at 0x0000, streaming while
// 0x0100 is 1, two register contexts (0x0150), and a temperature sensor: a
// 1 written to 0x0140 starts a conversion whose busy bit (0x0140 bit 0)
// clears after two reads, the result at 0x0141 (bit 7 valid). While it
// streams it sends a frame every frame length (0x0160) of line lengths
// (0x0162) at its 38.4 MHz pixel clock, of the output size at 0x016C and
// 0x016E, over the lanes 0x0114 selects, at the rate its output PLL gives
// (12 MHz / 0x0305 x 0x030C / 0x030B).
#pragma once
#include <cstdint>
#include <functional>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/periodic_frames.h"
#include "sim/devices/sensor_scene.h"

namespace sim {

class Imx248Sensor : public SmbusRegisterFile16 {
public:
    static constexpr uint8_t kAddress = 0x36;
    static constexpr uint16_t kModeSelect = 0x0100, kTempControl = 0x0140, kTempResult = 0x0141, kLaneMode = 0x0114,
                              kFrameLength = 0x0160, kLineLength = 0x0162, kOutputWidth = 0x016C,
                              kOutputHeight = 0x016E, kPllDivider = 0x0305, kOpSysDivider = 0x030B,
                              kOpMultiplier = 0x030C;
    static constexpr uint32_t kPixelClockHz = 38400000, kInputClockHz = 12000000;
    // Integration lines, analog gain code (gain 256 / (256 - code), the
    // code at most 224) and 8.8 digital gain, as a frame starts.
    static constexpr uint16_t kIntegration = 0x015A, kAnalogGain = 0x0157, kDigitalGain = 0x0158;
    // Its colour order: the readout starts on a red pixel (R G / G B),
    // which is the first-pixel type the camera's front end is set to for
    // this part (type 0: its driver names none of its own).
    static constexpr SensorScene::FirstPixel kFirstPixel = SensorScene::FirstPixel::R;
    struct Frame {
        uint32_t number, width, height;
        uint64_t line_ns;
        uint32_t exposure_lines;
        double gain;  // analog times digital
    };

    explicit Imx248Sensor(Clock& clock);
    ~Imx248Sensor() override;
    void set_powered(bool on) { powered_ = on; }
    bool powered() const { return powered_; }
    void set_identity(uint8_t high, uint8_t low);
    // The result byte a conversion gives (bit 7 valid, bits 0-6 degrees).
    void set_temperature(uint8_t result) { temperature_ = result; }
    // A conversion that never ends (the busy bit stays).
    void set_temperature_stuck(bool stuck) { stuck_ = stuck; }
    bool streaming() const { return reg(kModeSelect) == 1; }
    void set_on_stream(std::function<void(bool)> fn) { on_stream_ = std::move(fn); }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
    size_t transfers() const { return transfers_; }
    unsigned lanes() const { return (reg(kLaneMode) & 3) + 1; }
    uint64_t lane_rate() const;
    uint64_t period_ns() const;
    // Told of each frame as its first line leaves the part.
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }

    bool start(uint8_t address_byte) override;

private:
    void send(uint32_t number);

    bool powered_ = false;
    bool stuck_ = false;
    uint8_t temperature_ = 0x99;
    unsigned busy_reads_ = 0;
    size_t transfers_ = 0;
    std::function<void(bool)> on_stream_;
    std::function<void(const Frame&)> on_frame_;
    PeriodicFrames frames_;
};

}  // namespace sim
