// The IMX364 as its driver sees it at 0x10: a 16-bit register file that
// answers only while powered, its identity 03 14 at 0x0000 (the first
// byte's high nibble free), a temperature byte at 0x4101, and while
// 0x0100 is 1 a frame every frame length (0x0166) of line lengths
// (0x016A) at its 349.714284 MHz pixel clock, of the output size at
// 0x0174/0x0176 (all big-endian), over one lane at the PLL's rate
// (12 MHz x 0x030C / 0x0305).
#pragma once
#include <cstdint>
#include <functional>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/periodic_frames.h"
#include "sim/devices/sensor_scene.h"

namespace sim {

class Imx364Sensor : public SmbusRegisterFile16 {
public:
    static constexpr uint8_t kAddress = 0x10;
    static constexpr uint16_t kModeSelect = 0x0100, kPllDivider = 0x0305, kPllMultiplier = 0x030C,
                              kFrameLength = 0x0166, kLineLength = 0x016A, kOutputWidth = 0x0174,
                              kOutputHeight = 0x0176, kTemperature = 0x4101, kLaneMode = 0x0114;
    static constexpr uint32_t kPixelClockHz = 349714284, kInputClockHz = 12000000;
    // Integration lines, analog gain code (gain 256 / (256 - code), the
    // code at most 224) and 8.8 digital gain, as a frame starts.
    static constexpr uint16_t kIntegration = 0x015E, kAnalogGain = 0x0157, kDigitalGain = 0x0158;
    // Its colour order: the readout starts on a red pixel (R G / G B),
    // which is the first-pixel type the camera's front end is set to for
    // this part (type 0: its driver names none of its own).
    static constexpr SensorScene::FirstPixel kFirstPixel = SensorScene::FirstPixel::R;
    // Its optical black, big-endian: the total at 0x041A and the four
    // colours at bytes 0, 4, 8 and 12 from 0x0422, again for the second
    // reading at 0x0442 and 0x044A; every one the pedestal its frames carry
    // (the board's black of 64 at ten bits, 256 at its twelve).
    static constexpr uint16_t kBlackTotal = 0x041A, kBlackColours = 0x0422, kBlackSecondTotal = 0x0442,
                              kBlackSecondColours = 0x044A, kPedestal = 256;
    struct Frame {
        uint32_t number, width, height;
        uint64_t line_ns;
        uint32_t exposure_lines;
        double gain;  // analog times digital
    };

    explicit Imx364Sensor(Clock& clock);
    ~Imx364Sensor() override;
    void set_powered(bool on) { powered_ = on; }
    bool powered() const { return powered_; }
    void set_identity(uint8_t high, uint8_t low);
    void set_temperature(uint8_t raw) { set_reg(kTemperature, raw); }
    bool streaming() const { return frames_.running(); }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
    size_t transfers() const { return transfers_; }
    uint32_t frames_sent() const { return frames_.sent(); }
    uint64_t lane_rate() const;
    // The CSI-2 lanes the lane-mode register selects (its low bits + 1).
    unsigned lanes() const { return (reg(kLaneMode) & 3) + 1; }
    uint64_t period_ns() const;
    // Told of each frame as its first line leaves the part.
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }

    bool start(uint8_t address_byte) override;

private:
    void send(uint32_t number);

    bool powered_ = false;
    size_t transfers_ = 0;
    std::function<void(const Frame&)> on_frame_;
    PeriodicFrames frames_;
};

}  // namespace sim
