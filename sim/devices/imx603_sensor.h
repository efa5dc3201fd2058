// The IMX603 as the driver sees it over its control bus at 0x10: a 16-bit
// register file that answers only while the module's shutdown line is
// high, with the part's identity (0x0603, or a blank part's 0 that echoes
// register 0x0510), revisions, frames timed from its frame-length and
// line-length registers at 1.02 GHz while 0x0100 is 1 (the counter 0x0018
// counts them), the temperature latched into 0x012A by 0x0129, and
// the OTP read page by page (0x3202 page, 0x3200 = 1, 0x3201 ready, 64
// bytes at 0x3204) over an 8192-byte image; link training phases and an
// AUX bridge onto the receiver's DPCD. Each frame latches the registers
// written before its latch line (4 lines before its end): the frame after
// it runs with that frame length and those gains, the one after that with
// that exposure.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/imx603_regs.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/link_exposure.h"
#include "sim/devices/sensor_sync_line.h"
#include "sim/devices/serial_link_receiver.h"

namespace sim {

class Imx603Sensor : public SmbusRegisterFile16 {
public:
    struct Frame {
        uint32_t number;
        uint32_t frame_lines, line_pixels;  // as latched
        uint32_t coarse, analog_gain, digital_gain;
        uint64_t period_ns;
    };

    explicit Imx603Sensor(Clock& clock);
    ~Imx603Sensor() override;

    // The shutdown line: unpowered, the part acknowledges nothing.
    void set_powered(bool on);
    bool powered() const { return powered_; }
    // 0 makes a blank part whose identity reads 0 and whose 0x0510 echoes.
    void set_identity(uint16_t id);
    void set_temperature_raw(uint16_t raw) { temp_raw_ = raw; }
    // The OTP image (at most 8192 bytes; the rest reads 0xFF).
    void set_otp(const std::vector<uint8_t>& image);
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }
    // Told "IMX603: ..." when the driver sets a test pattern (0x0600 with its
    // four colours) or the link's HS output codes (0x0518-0x0519).
    void set_on_note(std::function<void(const std::string&)> fn) { on_note_ = std::move(fn); }
    // The receiver's end of the link: its AUX channel, DPCD and lanes. The
    // link's lanes are those the driver wrote at 0x0511 (bits 0-6), its bit
    // rate 200 kHz times the code at 0x0528, the part's 4.15 Gbit/s while
    // that is 0. Fast training: the phases written at 0x052D (3 clock
    // recovery, 2 equalisation, then 0) train the receiver's lanes, and end
    // in link state 0x4D at 0x05C4 with no error at 0x05C7 when all of them
    // locked, else in error 0x01 and state 0x4C. Full training (the start
    // list after 0x052C = 0x21) trains over the AUX channel, so it fails
    // alike without one. AUX transactions without an AUX channel answer
    // status 2. Without a receiver end the link locks by itself, and the
    // AUX bridge answers from a DPCD of the model's own.
    void set_link(SerialLinkReceiver::Port* port) { link_ = port; }
    void set_lane_never_locks(bool on) { lane_stuck_ = on; }
    uint8_t dpcd(uint32_t address) const;
    void set_dpcd(uint32_t address, uint8_t value);
    unsigned link_lanes() const { return reg(imx603::kLinkStatus) & 0x7F; }
    uint64_t link_rate_hz() const;

    // The group's frame-sync line: by its sync control (0x0108) the part
    // drives it (2) or starts its frames at its edges (3).
    void set_sync_line(SensorSyncLine* line) {
        sync_.wire(
            line, "IMX603", [this] { return reg(imx603::kSyncControl); }, [this] { frame(); });
    }
    SyncPin& sync_pin() { return sync_; }

    bool streaming() const { return streaming_; }
    const std::vector<Frame>& frames() const { return frames_; }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(r + 1); }
    uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(r + 1); }
    // What a frame ran with, over lines of that time: its latched lines,
    // analog code and digital gain (32 = 1x).
    static LinkExposure exposure(const Frame& f, uint64_t line_ns) {
        return link_exposure(f.coarse, line_ns, analog_code_gain(f.analog_gain) * digital_code_gain(f.digital_gain));
    }
    // The period the current registers give, in nanoseconds (0 when unset).
    uint64_t period_ns() const;

    bool start(uint8_t address_byte) override;

private:
    void written(uint16_t r, uint8_t v);
    // What a frame runs with: the frame length and gains latched in the
    // frame before it, the exposure latched in the one before that.
    struct Timing {
        uint32_t frame_lines, coarse, analog, digital;
    };
    static constexpr uint64_t kLatchLines = 4;
    Timing written_timing() const;
    uint64_t line_ns() const;
    void begin_frames();
    void end_frames();
    void schedule(uint64_t ns);
    void latch();
    void frame();
    Timing latched_{}, prior_{};
    Clock::EventId latch_event_{};

    Clock& clock_;
    bool powered_ = false, streaming_ = false;
    uint16_t identity_ = imx603::kIdentityValue;
    uint16_t temp_raw_ = 0x03A8;
    std::vector<uint8_t> otp_;
    std::vector<Frame> frames_;
    std::function<void(const Frame&)> on_frame_;
    std::function<void(const std::string&)> on_note_;
    void note(const std::string& text) {
        if (on_note_) on_note_(text);
    }
    Clock::EventId next_{};
    uint32_t count_ = 0;
    SyncPin sync_;
    // A paced part between frames, waiting for the line's edge.
    bool awaiting_edge_ = false;
    bool lane_stuck_ = false;
    uint8_t last_phase_ = 0xFF;
    bool phase_locked_ = false;
    static constexpr uint64_t kLowLinkRateHz = 4150000000ull;
    std::map<uint32_t, uint8_t> dpcd_;
    SerialLinkReceiver::Port* link_ = nullptr;
    void aux(uint8_t command);
    // Trains the link's lanes to `phase`; true when all of them locked.
    bool train(SerialLinkReceiver::Phase phase);
    void trained(bool locked);
};

}  // namespace sim
