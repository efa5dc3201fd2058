// One DisplayPort transmitter core of Glazon (a 0x4000-byte window of
// 32-bit registers), its AUX engine wired to a sink model, its hot-plug pin
// and its interrupt line. Every register is storage that logs the
// firmware's writes; these behave as the core does:
//   0x3C0 STATE: bit 0 while any status bit below is set and enabled.
//   0x3C4, 0x3CC, 0x3D0, 0x3DC status (write 1 to clear); enables at 0x3E0,
//         0x3E8, 0x3EC, 0x3F8. The line is high while STATE bit 0 is.
//         0x3D0: bit 0 plug, bit 1 unplug, bit 2 change; 0x3DC: bit 0
//         AUX_ERR, bit 1 RPLY_RECEIV, bit 6 IRQ_HPD.
//   0x608 SYS_CTL_3: bit 6 reads the hot-plug level.
//   0x780 AUX_CH_STA: bits 3:0 the last transaction's status (0 ok, 1 NACK,
//         2 no answer, 4 DEFER, 8 I2C NACK), bit 4 busy while one runs.
//   0x78C AUX_RX_COMM: native reply in bits 1:0, I2C reply in bits 3:2.
//   0x790 buffer: a write of bit 9 empties it; bits 8:0 read the bytes in it.
//   0x794 length - 1; 0x798, 0x79C, 0x7A0 bits 3:0 the address; 0x7A0 bits
//         7:4 the request command; 0x7A4 bit 0 starts (reads 1 until the
//         reply, kAuxReplyUs later), bit 1 an address-only request.
//   0xC00 + 4i: byte i of the data buffer.
// Faults for the firmware's retry paths: short replies (an ACK carrying
// fewer bytes than asked), silence (status 2) and defers.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/glazon_dp_sink.h"
#include "sim/devices/glazon_pmgr.h"

namespace sim {

// The values written to `offset` of a block, in order.
std::vector<uint32_t> writes_to(const GlazonRegisterBlock& block, uint64_t offset);

class GlazonDPTXCore : public GlazonRegisterBlock {
public:
    static constexpr uint64_t kWindowBytes = 0x4000;
    static constexpr uint64_t kAuxReplyUs = 20;
    using Line = std::function<void(bool level)>;

    struct AuxRequest {
        uint8_t command;  // bits 7:4 of AUX_CH_CTL_1
        uint32_t address;
        uint32_t length;  // 0: address only
        std::vector<uint8_t> written;
        uint64_t started_us = 0;  // when the firmware started it
    };

    GlazonDPTXCore(Clock& clock, Line line) : clock_(clock), line_(std::move(line)) {}

    // The sink at the far end of the cable, or none (AUX requests go unanswered).
    void attach_sink(GlazonDPSink* sink) { sink_ = sink; }
    // The hot-plug pin: a level change sets the plug or unplug status bit.
    void set_hot_plug(bool level);
    void raise_irq_hpd();

    // The next `count` native reads are answered with an ACK carrying `bytes` bytes.
    void short_replies(uint32_t count, uint32_t bytes) { short_count_ = count, short_bytes_ = bytes; }
    // The next `count` requests go unanswered.
    void silence_next(uint32_t count) { silent_ = count; }
    // A reply given in place of the sink's: the status, reply command and
    // byte count registers, the interrupt bits raised (none: the engine
    // never completes) and the buffer's bytes.
    struct ForcedReply {
        uint8_t status, rx_comm, interrupt_bits;
        uint16_t count;
        uint32_t accepted;  // AUX_ERR_NUM
        std::vector<uint8_t> data;
    };
    void force_reply(ForcedReply reply) { forced_.push_back(std::move(reply)); }
    size_t forced_left() const { return forced_.size(); }
    void clear_forced() { forced_.clear(); }

    const std::vector<AuxRequest>& aux_requests() const { return aux_; }
    void clear_aux_requests() { aux_.clear(); }
    // The values the firmware wrote to `offset`, in order.
    std::vector<uint32_t> writes_to(uint64_t offset) const;
    bool line() const { return level_; }

protected:
    uint32_t on_read(uint64_t offset, uint32_t value) override;
    uint32_t on_write(uint64_t offset, uint32_t old_value, uint32_t value) override;

private:
    void start_aux();
    void finish_aux();
    void answer(GlazonDPSink::Reply reply, bool i2c);
    void raise(uint64_t status_offset, uint32_t bits);
    void update_line();

    Clock& clock_;
    Line line_;
    GlazonDPSink* sink_ = nullptr;
    bool hot_plug_ = false;
    bool level_ = false;
    bool aux_busy_ = false;
    uint32_t buffer_count_ = 0;
    uint32_t short_count_ = 0, short_bytes_ = 0, silent_ = 0;
    std::vector<AuxRequest> aux_;
    std::deque<ForcedReply> forced_;
};

// The wrap around the transmitter cores ("DP_TX_WRAP", 0x1000 bytes):
// storage with the firmware's writes logged; the link-rate update bits of
// AGILE_CTL (0x44, bit 0 deferred, bit 1 immediate) are taken at once and
// read back clear.
class GlazonDPTXWrap : public GlazonRegisterBlock {
public:
    static constexpr uint64_t kWindowBytes = 0x1000;
    static constexpr uint64_t kAgileCtl = 0x44;
    uint32_t agile_updates() const { return agile_updates_; }
    std::vector<uint32_t> writes_to(uint64_t offset) const;

protected:
    uint32_t on_write(uint64_t offset, uint32_t old_value, uint32_t value) override;

private:
    uint32_t agile_updates_ = 0;
};

// The low-power DisplayPort PHY (0x10000 bytes): storage with the
// firmware's writes logged, plus the two handshakes it answers:
//   0x4600 bit 1 starts the impedance calibration; bit 6 reads 1 once done.
//   0x100C bit 3 issues the PLL command in bits 2:0 (7 up, 0 down): 0x1014
//   bit 0 acknowledges while bit 3 is set, 0x1008 bit 3 reads locked after
//   an up command.
class GlazonLPDPPhy : public GlazonRegisterBlock {
public:
    static constexpr uint64_t kWindowBytes = 0x10000;
    void fail_calibration(bool on) { fail_calibration_ = on; }
    void ignore_pll_commands(bool on) { ignore_pll_ = on; }
    bool pll_locked() const { return (reg(0x1008) >> 3) & 1; }
    std::vector<uint32_t> writes_to(uint64_t offset) const { return sim::writes_to(*this, offset); }

protected:
    uint32_t on_write(uint64_t offset, uint32_t old_value, uint32_t value) override;

private:
    bool fail_calibration_ = false, ignore_pll_ = false;
};

}  // namespace sim
