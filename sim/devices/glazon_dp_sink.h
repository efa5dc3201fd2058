// A DisplayPort sink on the far end of Glazon's transmitter: its DPCD
// (the standard's register layout), its answers to link training, its
// EDID over I2C-over-AUX (address 50h, segment pointer 30h) and its HPD
// pulses. The transmitter reaches it through native and I2C AUX
// transactions of at most 16 bytes; every DPCD write is logged for tests.
// The interrupt vectors, the CEC interrupt flags and the DSC status
// registers clear the bits written as 1.
//
// Training: TRAINING_PATTERN_SET (102h) TPS1 starts clock recovery. CR
// completes after `cr_after_adjustments` writes of TRAINING_LANEx_SET
// (0: at once; negative: never), on at most `cr_lanes` lanes. While CR
// is not done the sink asks for the same levels every time or, with
// `changing_requests`, for new ones at each adjustment. Any other pattern
// runs channel equalisation: it succeeds at once unless LINK_BW_SET is
// above `eq_fail_above`, where CR holds but EQ, symbol lock and
// interlane alignment never come.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "sim/core/clock.h"

namespace sim {

class GlazonDPSink {
public:
    enum class Reply { kAck, kNak, kDefer };
    // What one read of an EDID block returns instead of the block.
    enum class EdidFault { kZero, kBadChecksum, kUnreadable };
    struct Write {
        uint32_t address;
        std::vector<uint8_t> bytes;
        uint64_t time_us = 0;  // with a clock, when the write came
    };
    struct Training {
        int cr_after_adjustments = 0;
        uint32_t cr_lanes = 8;
        bool changing_requests = false;
        uint8_t eq_fail_above = 0xff;
    };
    static constexpr uint32_t kDpcdBytes = 0x100000;
    static constexpr uint32_t kMaxAuxBytes = 16;
    static constexpr uint8_t kEdidAddress = 0x50, kSegmentAddress = 0x30, kScdcAddress = 0x54;

    // A DPCD 1.2 sink: 4 lanes at 5.4 Gbit/s, TPS3, enhanced framing, one
    // sink, powered (D0).
    GlazonDPSink();

    Reply aux_read(uint32_t address, uint8_t* out, uint32_t length);
    Reply aux_write(uint32_t address, const uint8_t* data, uint32_t length);
    // I2C over AUX: a write to 30h sets the segment, to 50h the offset; a
    // read of 50h streams from segment x 256 + offset. At 54h (SCDC) a
    // write's first byte is the offset and the rest is stored from there.
    Reply i2c_read(uint8_t device, uint8_t* out, uint32_t length);
    Reply i2c_write(uint8_t device, const uint8_t* data, uint32_t length);

    uint8_t dpcd(uint32_t address) const { return address < kDpcdBytes ? dpcd_[address] : 0; }
    void set_dpcd(uint32_t address, uint8_t value);
    void set_dpcd(uint32_t address, std::vector<uint8_t> bytes);
    const std::vector<Write>& writes() const { return writes_; }
    // The SoC's clock, so that each write is logged with its time.
    void set_clock(const Clock* clock) { clock_ = clock; }
    // Told after each native write the sink took.
    void on_write(std::function<void(uint32_t address, uint32_t length)> callback) { on_write_ = std::move(callback); }
    void clear_writes() { writes_.clear(); }
    // Native reads that covered `address`.
    uint32_t reads_of(uint32_t address) const;
    // The writes of one register, in order (the first byte of each write that covers it).
    std::vector<uint8_t> writes_to(uint32_t address) const;

    Training& training() { return training_; }
    uint32_t adjustments() const { return adjustments_; }
    // The next `count` transactions answer DEFER.
    void defer_next(uint32_t count) { defers_ = count; }
    // The next `count` transactions answer NAK.
    void nak_next(uint32_t count) { naks_ = count; }

    void set_edid(std::vector<uint8_t> bytes) { edid_ = std::move(bytes); }
    // Faults applied in order to the next reads of `block` (a read of a
    // block starts at its first byte).
    void add_edid_faults(uint32_t block, std::vector<EdidFault> faults);
    uint32_t edid_block_reads(uint32_t block) const;
    // Registers served at I2C address 54h (an HDMI sink's SCDC).
    void set_scdc(std::vector<uint8_t> bytes) { scdc_ = std::move(bytes); }
    const std::vector<uint8_t>& scdc() const { return scdc_; }

    // CEC tunnelled over AUX (3000h-302Fh): a frame the source sends (its
    // send bit set in CEC_TX_MESSAGE_INFO) ends at once with `cec_tx_flags`
    // in CEC_TUNNELING_IRQ_FLAGS (sent by default), CEC_IRQ in ESI1 and a
    // short HPD pulse; with `cec_tx_stuck` the send bit stays set.
    struct Cec {
        uint8_t tx_flags = 0x10;
        bool tx_stuck = false;
        bool interrupt = true;  // pulse HPD when something happened
    };
    Cec& cec() { return cec_; }
    const std::vector<std::vector<uint8_t>>& cec_sent() const { return cec_sent_; }
    // A frame from the display: into the receive buffer, acknowledged or not.
    void cec_receive(const std::vector<uint8_t>& frame, bool acked);

    // A DisplayPort-to-HDMI converter: a branch with one HDMI port (300 MHz,
    // 4:2:2 pass-through), its OUI at 500h, and the maker's handshake: the
    // `query` written at 300h is answered with `answer` at 310h. The EDID
    // and SCDC served are then the HDMI sink's behind it; its vendor
    // registers (510h-52Fh) are plain DPCD.
    void make_converter(std::vector<uint8_t> query, std::vector<uint8_t> answer, const uint8_t oui[3]);

    // The maker's lane extension of an embedded panel: version at 470h, its
    // control and quality bits at 471h-472h, up to `lanes` more lanes (328h)
    // set at 35Fh and trained through 310h-313h (levels), 32Fh-330h (status)
    // and 335h-336h (requests). The sink OUI (400h) is the test's to set.
    void add_lane_extension(uint8_t version, uint8_t lanes);

    // HPD: a long pulse (plug or unplug) or a short one (an IRQ), as the
    // transmitter's pin sees it.
    void on_hpd(std::function<void(bool long_pulse)> callback) { hpd_ = std::move(callback); }
    void pulse_hpd(bool long_pulse);
    // Sets DEVICE_SERVICE_IRQ_VECTOR bits and pulses HPD short.
    void raise_irq(uint8_t vector_bits);

private:
    const Clock* clock_ = nullptr;
    void write_byte(uint32_t address, uint8_t value);
    void on_training_write(uint32_t first, uint32_t last);
    void update_status();
    uint32_t lane_count() const;
    bool take_fault(Reply* reply);
    void apply_edid_fault(uint32_t start, uint8_t* out, uint32_t length, bool* unreadable);

    std::vector<uint8_t> dpcd_;
    std::vector<Write> writes_;
    std::function<void(uint32_t, uint32_t)> on_write_;
    std::vector<std::pair<uint32_t, uint32_t>> reads_;  // {address, length}
    Training training_;
    uint32_t adjustments_ = 0;
    uint32_t requests_ = 0;
    bool cr_done_ = false;
    uint32_t defers_ = 0, naks_ = 0;
    std::vector<uint8_t> edid_;
    std::vector<uint8_t> scdc_;
    uint8_t segment_ = 0, offset_ = 0, scdc_offset_ = 0;
    std::map<uint32_t, std::vector<EdidFault>> edid_faults_;
    std::map<uint32_t, uint32_t> edid_reads_;
    std::map<uint32_t, int> active_faults_;  // block -> fault + 1, 0 none
    std::function<void(bool)> hpd_;
    Cec cec_;
    std::vector<std::vector<uint8_t>> cec_sent_;
    std::vector<uint8_t> handshake_query_, handshake_answer_;
    bool lane_extension_ = false;
    void on_cec_send();
};

}  // namespace sim
