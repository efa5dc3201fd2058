// The IMX405 as the driver sees it over its control bus at 0x10: a 16-bit
// register file that answers only while the module's shutdown line is
// high, with the part's identity (04 05) and revision (0x0008: 2 for an
// ES2 part, 1 for ES1), frames timed from its frame-length (0x0155, 3 bytes of lines)
// and line-length (0x015A, pixel clocks) registers at 1.02 GHz while 0x0100
// is 1, counted at 0x0018, and the temperature latched into 0x012A by
// 0x0129. Each frame latches what was written before its latch line (4
// lines before its end): the next frame runs with that frame length and
// those gains, the one after it with that exposure.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/imx405_regs.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/link_exposure.h"
#include "sim/devices/register_write_log.h"
#include "sim/devices/serial_link_receiver.h"

namespace sim {

class Imx405Sensor : public SmbusRegisterFile16 {
public:
    struct Frame {
        uint32_t number;
        uint32_t frame_lines, line_pixels;  // as latched
        uint32_t coarse, analog_gain, digital_gain;
        uint64_t period_ns;
    };

    explicit Imx405Sensor(Clock& clock);
    ~Imx405Sensor() override;

    void set_powered(bool on);
    bool powered() const { return powered_; }
    void set_identity(uint8_t high, uint8_t low);
    void set_revision(uint8_t revision) { set_reg(imx405::kRevision, revision); }
    void set_temperature_raw(uint16_t raw) { temp_raw_ = raw; }
    // The receiver's DPCD as the AUX window reads it; by default the lane
    // status of a trained link (0x77 at 0x202 once the part trained).
    void set_dpcd(std::function<uint8_t(uint32_t)> fn) { dpcd_ = std::move(fn); }
    // The training start list (0x0500, then 0x0510 = 1 after 0x052C = 0x21)
    // with the link powered (0xD640 = 0) trains the link: state 0x4D, no
    // error; a lane that never locks leaves state 0x4C and the lanes at 0.
    void set_lane_never_locks(bool on) { lane_stuck_ = on; }
    bool link_trained() const { return trained_; }
    // The receiver's end of the link. The part trains over its AUX channel,
    // so without one it fails (state 0x4C) and its AUX window answers status
    // 2; its lanes (0x0511 bits 0-6) lock at 200 kHz times the code at
    // 0x0528 only where the receiver was set up for them, and the AUX window
    // reads the controller's DPCD.
    void set_link(SerialLinkReceiver::Port* port) { link_ = port; }
    unsigned link_lanes() const { return reg(imx405::kLinkLanes) & 0x7F; }
    uint64_t link_rate_hz() const { return uint64_t{word(imx405::kLinkFreq)} * 200000u; }
    // Told of each frame as its first line leaves the part.
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }
    uint32_t output_width() const { return word(imx405::kOutputWidth); }
    uint32_t output_height() const { return word(imx405::kOutputHeight); }
    uint64_t line_ns() const { return uint64_t{word(imx405::kLineLength)} * 1000000000ull / imx405::kPixelClockHz; }
    // The module's 6144-byte NVM (the rest 0), read a 64-byte page at a time:
    // 0x3202 the page, 0x3200 = 1 copies it into 0x3204-0x3243 and sets the
    // status 0x3201.
    void set_nvm(const std::vector<uint8_t>& image);
    size_t page_reads() const { return page_reads_; }

    bool streaming() const { return streaming_; }
    const std::vector<Frame>& frames() const { return frames_; }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
    uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(static_cast<uint16_t>(r + 1)); }
    // What a frame ran with, over lines of that time: its latched lines,
    // analog code and digital gain (32 = 1x).
    static LinkExposure exposure(const Frame& f, uint64_t line_ns) {
        return link_exposure(f.coarse, line_ns, analog_code_gain(f.analog_gain) * digital_code_gain(f.digital_gain));
    }
    uint64_t period_ns() const;
    // Bytes written to one register over the bus, in order.
    std::vector<uint8_t> written_to(uint16_t r) const { return writes_to(log_, r); }
    size_t bytes_written() const { return log_.size(); }

    bool start(uint8_t address_byte) override;

private:
    void written(uint16_t r, uint8_t v);
    void aux_request(uint8_t v);
    void start_list();
    void link_down();
    void begin_frames();
    void end_frames();
    void schedule(uint64_t ns);
    void latch();
    void frame();
    // What a frame runs with: the frame length and gains latched in the
    // frame before it, the exposure latched in the one before that.
    struct Timing {
        uint32_t frame_lines, coarse, analog, digital;
    };
    static constexpr uint64_t kLatchLines = 4;
    Timing written_timing() const;
    Timing latched_{}, prior_{};
    Clock::EventId latch_event_{};

    Clock& clock_;
    bool powered_ = false, streaming_ = false, trained_ = false, lane_stuck_ = false;
    std::function<uint8_t(uint32_t)> dpcd_;
    std::function<void(const Frame&)> on_frame_;
    SerialLinkReceiver::Port* link_ = nullptr;
    std::vector<uint8_t> nvm_ = std::vector<uint8_t>(imx405::kNvmImageBytes, 0);
    size_t page_reads_ = 0;
    uint16_t temp_raw_ = 0x0400;
    std::vector<Frame> frames_;
    RegisterWrites log_;
    Clock::EventId next_{};
    uint32_t count_ = 0;
};

}  // namespace sim
