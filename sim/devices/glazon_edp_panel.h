// The internal panel behind the eDP transmitter: a DisplayPort sink with
// an eDP receiver's capabilities, its EDID, the vendor brightness
// registers and the power sequence a panel of its kind needs.
//
// DPCD: revision 1.4, 4 lanes at up to 5.4 Gbit/s with enhanced framing
// and downspread, the eDP configuration capabilities at 00Dh (alternate
// scrambler reset, framing change, display control through the DPCD), the
// supported link-rate table at 010h (1.62, 2.7 and 5.4 Gbit/s in 200 kHz
// units), eDP revision 1.4 at 700h and TCON backlight adjustment at 701h.
// Brightness: the 16-bit big-endian level at 4000h, 0 to 1184; a level
// above that is refused (the previous one stays).
//
// Vendor registers: ALPM capable (02Eh); the agile taps at 450h (slow
// adaptive clocking supported, current tap 45 of taps 43-50, 54 MHz
// apart, each 1% wide: the board's 2.43 Gbit/s link sits on tap 45), the
// agile control at 451h and the tap written with a rate change at 453h;
// the CDI clock at 4A0h (supported; 4 rows from 140 MHz 1 MHz apart and
// 1 row at 150 MHz), its enable at 4A1h and row index at 4A2h; the TCON
// interrupt status at 420h (announced as SINK_SPECIFIC_IRQ) and the
// virtual temperature at 422h.
//
// Power: the panel logic supply ("lcd") comes first; HPD is asserted
// `kHpdDelayUs` after it (the board answers AUX only while it is). The
// backlight supply and its power IC follow the logic supply and go off
// before it; the logic supply stays off at least `min_off_us` before it
// comes back. Every step out of that order is recorded as a fault.
//
// Picture: the panel shows what the link carries only while the logic and
// backlight supplies are up, the link is trained on every configured
// lane and the stream is on; otherwise it is black. A frame the stream
// carries is taken as its attributes say: the active width and height it
// names (pixels beyond the source black), RGB only (another colour format
// is a fault and shows black), each channel cut to the stream's depth
// where it is below 8 bits. The panel keeps each frame it shows (its
// sequence number, frame id, size and CRC-32 of its pixels, each 0x00RRGGBB
// word little-endian, row by row) and the pixels of the last.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/bounded_log.h"
#include "sim/devices/glazon_dp_sink.h"

namespace sim {

class GlazonEdpPanel : public GlazonDPSink {
public:
    enum class Supply { kLcd, kBacklight, kPmic };
    static constexpr uint32_t kBrightnessAddress = 0x4000;
    static constexpr uint16_t kBrightnessMax = 1184;
    static constexpr uint64_t kHpdDelayUs = 90000;
    static constexpr uint64_t kDefaultMinOffUs = 125000;
    // The panel's native mode (the board's timing generator drives it).
    static constexpr uint32_t kWidth = 2560, kHeight = 1600;

    GlazonEdpPanel();

    // A supply switched at `now_us`; the HPD level the panel now drives
    // changes only through hpd_level().
    void set_supply(Supply supply, bool on, uint64_t now_us);
    bool supply(Supply supply) const { return supplies_[int(supply)]; }
    // Whether the panel drives HPD high at `now_us`.
    bool hpd_level(uint64_t now_us) const;
    void set_min_off_us(uint64_t us) { min_off_us_ = us; }

    // The level the writes to 4000h-4001h left, in their order (a write of
    // one byte changes that byte only); levels above the maximum are refused.
    uint16_t brightness() const { return levels().level; }
    uint32_t refused_levels() const { return levels().refused; }
    // All configured lanes have clock recovery, equalisation and symbol
    // lock, interlane alignment is done and the sink is in D0.
    bool link_trained() const;
    // The stream as the transmitter reports it (the panel sees video).
    void set_stream(bool on) { stream_ = on; }
    bool showing() const;

    // The stream's attributes: active size, colour format (0 RGB) and bits
    // per component.
    struct Stream {
        uint32_t width = 0, height = 0, format = 0, depth = 8;
        bool operator==(const Stream&) const = default;
    };
    // One frame on the stream: its source pixels (0x00RRGGBB, row by row)
    // and a number that changes whenever they do.
    struct Carried {
        uint64_t sequence = 0;
        uint32_t frame_id = 0, width = 0, height = 0;
        const std::vector<uint32_t>* rgb = nullptr;
        uint64_t composition = 0;
    };
    struct Shown {
        uint64_t sequence = 0;
        uint32_t frame_id = 0, width = 0, height = 0, crc = 0;
    };
    // Shown and kept while showing(); otherwise the panel stays black. An
    // active size past kMaxActive either way is a fault and shows nothing.
    static constexpr uint32_t kMaxActive = 8192;
    void carry(const Carried& frame, const Stream& stream);
    // The frames shown, oldest first: at least the latest kShownKeep.
    static constexpr size_t kShownKeep = 4096;
    const std::vector<Shown>& shown() const { return shown_; }
    const std::vector<uint32_t>& picture() const { return picture_; }

    // A TCON interrupt: its status at 420h, SINK_SPECIFIC_IRQ and a short HPD pulse.
    void raise_tcon_interrupt(uint8_t status);
    static constexpr uint32_t kAgileTapsAddress = 0x450, kCdiAddress = 0x4A0;
    static constexpr uint8_t kAgileBaseTap = 43, kAgileCurrentTap = 45, kAgileTapCount = 8;
    static constexpr uint32_t kAgileStepHz = 54000000;
    static constexpr uint32_t kAgileRange = 167772;  // 0.01 in 8.24

    const std::vector<std::string>& faults() const { return faults_; }
    static std::vector<uint8_t> make_edid();

private:
    void fault(const std::string& what) { faults_.push_back(what); }
    struct Levels {
        uint16_t level = 0;
        uint32_t refused = 0;
    };
    Levels levels() const;

    void decode(const Carried& frame, const Stream& stream);

    bool supplies_[3] = {};
    bool stream_ = false;
    std::vector<Shown> shown_;
    std::vector<uint32_t> picture_;
    uint32_t picture_crc_ = 0;
    uint64_t decoded_composition_ = 0;
    Stream decoded_stream_;
    bool decoded_ = false;
    bool lcd_was_off_ = false;
    uint64_t lcd_on_at_ = 0, lcd_off_at_ = 0;
    uint64_t min_off_us_ = kDefaultMinOffUs;
    std::vector<std::string> faults_;
};

}  // namespace sim
