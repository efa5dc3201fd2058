// The IMX314 as its driver sees it at 0x10: a 16-bit register file, its
// identity 03 14 at 0x0000, the die's identity at 0xD400 (03 14 on an ES2
// die), the revision at 0x0008, the fab code at 0x1007 (16 ES1, 22 ES2)
// and the chip version at 0x0002, and a 2176-byte NVM read through a
// 64-byte window (0x3204-0x3243) onto the page 0x3202 selects once 0x3200
// has been written 1.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/periodic_frames.h"

namespace sim {

class Imx314Sensor : public SmbusRegisterFile16 {
public:
    static constexpr uint8_t kAddress = 0x10;
    static constexpr uint16_t kNvmEnable = 0x3200, kNvmPage = 0x3202, kNvmWindow = 0x3204;
    static constexpr uint32_t kNvmBytes = 2176, kPageBytes = 64;

    // While 0x0100 is 1 a frame every frame length (0x0166) of line lengths
    // (0x016A) at the 349.714284 MHz pixel clock, of the output size at
    // 0x0174/0x0176 (all big-endian), over the lanes 0x0114 selects (its
    // low bits + 1) at the PLL's rate (12 MHz x 0x030C / 0x0305).
    static constexpr uint16_t kModeSelect = 0x0100, kLaneMode = 0x0114, kPllDivider = 0x0305, kPllMultiplier = 0x030C,
                              kFrameLength = 0x0166, kLineLength = 0x016A, kOutputWidth = 0x0174,
                              kOutputHeight = 0x0176;
    static constexpr uint32_t kPixelClockHz = 349714284, kInputClockHz = 12000000;
    struct Frame {
        uint32_t number, width, height;
        uint64_t line_ns;
    };

    explicit Imx314Sensor(Clock& clock);
    ~Imx314Sensor() override;
    bool streaming() const { return frames_.running(); }
    uint32_t frames_sent() const { return frames_.sent(); }
    uint64_t lane_rate() const;
    unsigned lanes() const { return (reg(kLaneMode) & 3) + 1; }
    uint64_t period_ns() const;
    // Told of each frame as its first line leaves the part.
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }
    void set_powered(bool on) { powered_ = on; }
    void set_identity(uint8_t high, uint8_t low);
    void set_die(uint8_t high, uint8_t low);
    // Revision (0x0008's low nibble), fab code (0x1007) and chip version.
    void set_revision(uint8_t revision, uint8_t fab, uint8_t chip_version);
    // The module image (at most 2176 bytes, the rest 0).
    void set_nvm(const std::vector<uint8_t>& image);
    // Pages selected so far, in order.
    const std::vector<uint8_t>& pages_selected() const { return pages_; }
    size_t transfers() const { return transfers_; }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }

    bool start(uint8_t address_byte) override;

private:
    void send(uint32_t number);

    bool powered_ = true;
    bool enabled_ = false;
    size_t transfers_ = 0;
    std::vector<uint8_t> nvm_ = std::vector<uint8_t>(kNvmBytes, 0);
    std::vector<uint8_t> pages_;
    std::function<void(const Frame&)> on_frame_;
    PeriodicFrames frames_;
};

}  // namespace sim
