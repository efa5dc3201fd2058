// The IMX590 time-of-flight sensor as its driver sees it at 0x10: a 16-bit
// register file that answers while powered, device id (0x0590) at 0x0000,
// the chip revision in bits 0-2 of 0x0008 (4: ES3), the VT-PLL multiplier
// at 0x0122, the temperature code at 0x010C, streaming while 0x0022 is 0.
// Four banks of 1,636 bytes sit behind registers 0x0300 onward: the 32-bit
// command at 0x01FC-0x01FF (most significant byte first; its last byte
// acts) opens a transfer (command 1: target bank in bits 16-18, a source
// bank in bits 0-2 other than the target copied into it), routes the
// bank writes to the target until the end command (2: bits 0-15 the
// CRC-16 of the bank, bit 16 none asked), which sets 0x01E6 (TBCERR) to 1
// on a checksum that does not match; command 3 moves the open bank's 144
// spots (X bits 16-23, Y bits 0-7, modulo 256). 0x01E4 (TBCBSY) reads busy for two
// reads after each command. The CRC is the sensor documentation's: least
// significant bit first, polynomial 0xB400, initial 0.
// Register 0x01EA wakes the laser emitter on the same module (2: awake).
// A frame trigger (0x01F8 = 1) sets the transmit-bank counter (0x01D1) to
// the schedule's length (0x01D0, the last byte of the schedule at 0x01CC).
// In its own sync a trigger starts one schedule cycle: as many frames as
// the counter took, back to back (an exposure, then the blanking), the
// counter counting down as each exposure ends, or for frames of modes
// (0x01E0 not 0) as each blanking ends, so that at a frame's start it
// still counts that frame (the driver's burst question reads 1 there for
// the cycle's last frame of modes, 0 for one without); with free run
// (0xD2A4 = 1) a cycle that ends starts the next. A frame takes the bank of its
// schedule slot (0x01CC on) as its exposure begins, and that bank's frame
// number (its first two bytes, most significant first); a bank with a
// transfer open as the exposure begins is taken as the transfer ends (its
// end command), or as it stands at the exposure's end, the exposure's
// length counted from its start either way. Its time is its
// pulses': the bank's frame pulse count (u32 at bank byte 0x638) and, for
// the exposure, its exposure pulse count (0x63C), both most significant
// byte first, each pulse some periods of the VT clock (1.2 GHz x PLL / 800,
// the PLL 0x0122-0x0123). With modes (0x01E0, 1 or 2) every pulse of mode
// i takes the PRI of the transmit block's entry i; with none the entries
// 0 to 0x012F's last play in turn, each its reps times. Entry k is 4 bytes
// at 0x0130 + 4k: the PRI at its second, the reps (most significant first)
// at its third and fourth. A bank whose frame takes no time (never
// programmed) keeps the reset timing, kFrameUs with kBlankingUs of
// blanking; an exposure longer than its frame leaves no blanking. The link carries
// it from its exposure's end (its start) for kReadoutUs (its end, with its
// side band: kSideBandBytes on stream id kStreamId). The side band begins with
// the time stamp in 0.1 us (u32), the frame number (u16 at 4), the valid
// byte (1 at 6), the flag byte (0x0C at 7: the frame whole), the
// temperature code (u8 at 8) and the VBD reading (u16 at 12), least
// significant byte first. A trigger while a cycle runs starts nothing: the
// cycle and its counter go on (one cycle a trigger).
// The DNL self-test: 0x4005 = 1 starts it, 0 or standby (0x0022 = 1)
// ends it. Its frames need no trigger and run free at the self-test's
// rate, kSelfTestFrameNs apart (its configuration sets no frame pulse
// count, so the 120 frames a second its modes state): each frame is
// numbered kDnlFrameBase plus the self-test frame k its frame table
// chose (the frame register pair 0x0300/0x0301 that table writes, 8 + k;
// k 0 while none was written), carries k as its bank, and leaves its DNL
// value, the low byte of the frames sent, at 0x0951 as its side band
// ends.
// The link's result registers: 0x02C4 the state letter ('A'), 0x02C5-0x02C7
// the AUX error, last training result and training code (0), 0x0110 the
// output state (3: streaming with AUX); a test sets them with set_reg.
// The fast training's phases (0xA598 = 3 clock recovery, 2 equalisation)
// train the receiver port it is given: the lanes of 0x0211's low bits at
// the rate of 0x0228 (a 16-bit value in 200 kHz units).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/serial_link_receiver.h"

namespace sim {

class Imx590Sensor : public SmbusRegisterFile16 {
public:
    static constexpr uint8_t kAddress = 0x10;
    static constexpr unsigned kBanks = 4, kBankBytes = 1636, kSpots = 144;
    static constexpr uint16_t kBusy = 0x01E4, kError = 0x01E6, kCommand = 0x01FC, kBankBase = 0x0300, kWake = 0x01EA,
                              kStandby = 0x0022, kTemperature = 0x010C, kTbcLength = 0x01D0, kTbcCount = 0x01D1,
                              kTbcSchedule = 0x01CC, kModes = 0x01E0, kTrigger = 0x01F8, kFreeRun = 0xD2A4,
                              kFastPhase = 0xA598, kDnlStart = 0x4005, kDnlFrameValue = 0x0951,
                              kDnlFrameNumber = 0x0300, kDnlFrameBase = 0xCC00;
    static constexpr unsigned kDnlFrames = 5;
    static constexpr uint64_t kSelfTestFrameNs = 1000000000u / 120u;
    static constexpr uint64_t kFrameUs = 8333, kBlankingUs = 2000, kReadoutUs = 1000;
    static constexpr size_t kSideBandBytes = 63088;
    static constexpr uint8_t kSideBandValid = 1, kSideBandWhole = 0x0C;
    static constexpr uint8_t kStreamId = 8;
    struct Frame {
        uint32_t sent;  // frames sent since power-up, this one included
        uint16_t number;
        uint8_t bank;
        const std::vector<uint8_t>* side_band;  // at the frame's end only
        uint64_t period_ns;                     // exposure and blanking
    };
    struct Timing {
        uint64_t frame_ns, exposure_ns;
    };

    Imx590Sensor();
    // The clock is the rig's; the part keeps no time of its own.
    explicit Imx590Sensor(Clock& clock) : Imx590Sensor() { clock_ = &clock; }
    ~Imx590Sensor() override;
    // Frames need the rig's clock; without one a trigger only fills the
    // counter.
    void set_clock(Clock* clock) { clock_ = clock; }
    // Told of each frame's start (side_band null) and end.
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }
    void set_vbd(uint16_t code) { vbd_ = code; }
    unsigned frames_sent() const { return sent_; }
    void set_powered(bool on) { powered_ = on; }
    void set_device_id(uint16_t id);
    void set_revision(uint8_t bits) { set_reg(0x0008, bits); }
    void set_temperature_code(uint8_t code) { set_reg(kTemperature, code); }
    // The OTP (2,048 bytes): 0x3200 = 1 copies page 0x3202 (64 bytes) into
    // 0x3204 onward and sets 0x3201 bit 0; stuck, the bit never comes.
    void set_otp(const std::array<uint8_t, 2048>& otp) { otp_ = otp; }
    void set_otp_stuck(bool stuck) { otp_stuck_ = stuck; }
    // Frame triggers leave the transmit-bank counter alone (missed).
    void set_trigger_missed(bool missed) { trigger_missed_ = missed; }
    // The busy register never clears.
    void set_busy_stuck(bool stuck) { busy_stuck_ = stuck; }
    // The next n write transfers into the bank window are refused at their
    // first data byte (no acknowledge): nothing of them reaches the bank.
    void set_bank_writes_refused(unsigned n) { bank_refusals_ = n; }
    void set_on_wake(std::function<void(bool)> fn) { on_wake_ = std::move(fn); }
    void set_link(SerialLinkReceiver::Port* port) { link_ = port; }
    unsigned link_lanes() const { return reg(0x0211) & 0x7F; }
    uint64_t link_rate_hz() const { return (uint64_t{reg(0x0228)} << 8 | reg(0x0229)) * 200000u; }
    const std::array<uint8_t, kBankBytes>& bank(unsigned n) const { return banks_.at(n); }
    unsigned transfers_ended() const { return ends_; }
    unsigned bank_bytes_written() const { return bank_bytes_; }
    bool streaming() const { return reg(kStandby) == 0 && started_; }
    bool self_testing() const { return self_test_; }
    static uint16_t crc16(const uint8_t* bytes, size_t n);
    // A frame on `bank` as the registers stand now.
    Timing timing(unsigned bank) const;

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;

private:
    void command(uint32_t word);
    void trigger();
    void frame_begin();
    void take_bank();
    uint16_t bank_number(unsigned bank) const { return static_cast<uint16_t>(banks_[bank][0] << 8 | banks_[bank][1]); }
    void exposed();
    void readout();
    void stop_frames();
    void self_test(bool on);
    void self_test_frame();
    double pulses_seconds(uint32_t pulses) const;
    uint64_t ns_to_ticks(uint64_t ns) const;
    bool powered_ = true, busy_stuck_ = false, open_ = false, started_ = false, otp_stuck_ = false,
         trigger_missed_ = false, self_test_ = false;
    std::array<uint8_t, 2048> otp_{};
    unsigned target_ = 0, busy_reads_ = 0, ends_ = 0, bank_bytes_ = 0, bank_refusals_ = 0;
    unsigned transfer_bytes_ = 0;  // written since the transfer's START
    uint16_t transfer_pointer_ = 0;
    std::array<std::array<uint8_t, kBankBytes>, kBanks> banks_{};
    std::function<void(bool)> on_wake_;
    SerialLinkReceiver::Port* link_ = nullptr;
    Clock* clock_ = nullptr;
    Clock::EventId frame_event_ = 0, readout_event_ = 0, count_event_ = 0;
    std::function<void(const Frame&)> on_frame_;
    uint16_t vbd_ = 1000;
    unsigned sent_ = 0, slot_ = 0;
    uint8_t cycle_left_ = 0;  // frames of the cycle still to expose
    Frame exposing_{}, current_{};
    uint64_t blanking_ns_ = 0;
    uint64_t exposure_began_ = 0;  // in clock ticks
    bool awaiting_bank_ = false;   // the exposing frame's bank has a transfer open
    std::vector<uint8_t> side_band_;
};

}  // namespace sim
