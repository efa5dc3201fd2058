/*
 * Turns register accesses into AUX transactions, interrupt status and a line level. Writing the
 * start bit makes on_write call start_aux, which captures the request and schedules finish_aux on
 * the clock; that plays a forced reply or asks the sink, and leaves the result in registers for
 * the firmware to read. Changes to status or enable bits end in update_line, which calls the line
 * callback only when the level changes. The wrap and PHY models finish their handshakes within the
 * write itself.
 */
#include "sim/devices/glazon_dptx.h"

namespace sim {

namespace {
constexpr uint64_t kState = 0x3C0, kSta1 = 0x3C4, kSta3 = 0x3CC, kSta4 = 0x3D0, kDpSta = 0x3DC;
constexpr uint64_t kEn1 = 0x3E0, kEn3 = 0x3E8, kEn4 = 0x3EC, kDpEn = 0x3F8;
constexpr uint64_t kSysCtl3 = 0x608;
constexpr uint64_t kAuxSta = 0x780, kRxComm = 0x78C, kBufCtl = 0x790, kReqLen = 0x794, kAddr0 = 0x798, kAddr1 = 0x79C,
                   kCtl1 = 0x7A0, kCtl2 = 0x7A4, kBuffer = 0xC00;
constexpr uint32_t kAuxErr = 1u << 0, kReply = 1u << 1, kIrqHpd = 1u << 6;
constexpr uint32_t kPlug = 1u << 0, kUnplug = 1u << 1, kChange = 1u << 2;
constexpr uint32_t kHpdLevel = 1u << 6;
constexpr uint32_t kStart = 1u << 0, kAddressOnly = 1u << 1;
constexpr uint32_t kBufferBytes = 16;

bool write_one_clears(uint64_t offset) {
    return offset == kSta1 || offset == kSta3 || offset == kSta4 || offset == kDpSta;
}
}  // namespace

void GlazonDPTXCore::set_hot_plug(bool level) {
    // Repeating the current level latches nothing. Bits stay until the firmware clears them, so an
    // unplug followed by a plug leaves 0x7.
    if (level == hot_plug_) return;
    hot_plug_ = level;
    raise(kSta4, (level ? kPlug : kUnplug) | kChange);
}

void GlazonDPTXCore::raise_irq_hpd() { raise(kDpSta, kIrqHpd); }

std::vector<uint32_t> writes_to(const GlazonRegisterBlock& block, uint64_t offset) {
    std::vector<uint32_t> out;
    for (const auto& [o, v] : block.writes())
        if (o == offset) out.push_back(v);
    return out;
}

std::vector<uint32_t> GlazonDPTXCore::writes_to(uint64_t offset) const { return sim::writes_to(*this, offset); }
std::vector<uint32_t> GlazonDPTXWrap::writes_to(uint64_t offset) const { return sim::writes_to(*this, offset); }

uint32_t GlazonDPTXCore::on_read(uint64_t offset, uint32_t value) {
    switch (offset) {
        case kState: {
            bool pending = (reg(kSta1) & reg(kEn1)) || (reg(kSta3) & reg(kEn3)) || (reg(kSta4) & reg(kEn4)) ||
                           (reg(kDpSta) & reg(kDpEn));
            return pending ? 1u : 0u;
        }
        case kSysCtl3: return hot_plug_ ? value | kHpdLevel : value & ~kHpdLevel;
        case kAuxSta: return aux_busy_ ? value | 0x10u : value;
        case kBufCtl: return buffer_count_ & 0x1FF;
        case kCtl2: return aux_busy_ ? value | kStart : value & ~kStart;
        default: return value;
    }
}

uint32_t GlazonDPTXCore::on_write(uint64_t offset, uint32_t old_value, uint32_t value) {
    if (write_one_clears(offset)) {
        // Writing 0x5 over 0x7 keeps 0x2. It is stored here because update_line reads the
        // registers, not the returned value.
        uint32_t kept = old_value & ~value;
        set_reg(offset, kept);
        update_line();
        return kept;
    }
    if (offset == kBufCtl && (value & 0x200)) buffer_count_ = 0;
    if (offset == kCtl2) {
        // A start during a running request is dropped. The value is stored before start_aux, which
        // reads the address-only bit from it; on_read supplies the start bit from aux_busy_.
        if ((value & kStart) && !aux_busy_) {
            set_reg(kCtl2, value & ~kStart);
            start_aux();
        }
        return value & ~kStart;
    }
    if (offset == kEn1 || offset == kEn3 || offset == kEn4 || offset == kDpEn) {
        set_reg(offset, value);
        update_line();
    }
    return value;
}

void GlazonDPTXCore::start_aux() {
    AuxRequest r;
    r.command = uint8_t(reg(kCtl1) & 0xF0);
    // With 0x90 in kCtl1, 0x01 in kAddr1 and 0x02 in kAddr0, the command is 0x90 and the address
    // 0x00102. A length register of 5 asks for 6 bytes.
    r.address = (reg(kCtl1) & 0xF) << 16 | (reg(kAddr1) & 0xFF) << 8 | (reg(kAddr0) & 0xFF);
    r.length = (reg(kCtl2) & kAddressOnly) ? 0 : (reg(kReqLen) & 0xFF) + 1;
    bool write = (r.command & 0x10) == 0;  // native write 0x80, I2C writes 0x00/0x40/0x20/0x60
    // Captured now, so buffer writes made while the request runs do not change it; at most 16
    // bytes are kept.
    if (write)
        for (uint32_t i = 0; i < r.length && i < kBufferBytes; ++i) r.written.push_back(uint8_t(reg(kBuffer + 4 * i)));
    r.started_us = clock_.ticks_to_us(clock_.now());
    aux_.push_back(r);
    aux_busy_ = true;
    clock_.schedule_after(clock_.us_to_ticks(kAuxReplyUs), [this] { finish_aux(); });
}

void GlazonDPTXCore::finish_aux() {
    aux_busy_ = false;
    // A forced reply bypasses the sink and uses up neither the silence nor the short-reply count.
    // Without interrupt bits, busy still drops but no status is raised.
    if (!forced_.empty()) {
        ForcedReply f = std::move(forced_.front());
        forced_.pop_front();
        for (size_t i = 0; i < f.data.size() && i < 0x100; ++i) set_reg(kBuffer + 4 * i, f.data[i]);
        buffer_count_ = f.count & 0x1FF;
        set_reg(kAuxSta, f.status & 0xF);
        set_reg(kRxComm, f.rx_comm);
        set_reg(0x784, f.accepted);
        if (f.interrupt_bits & 3) raise(kDpSta, f.interrupt_bits & 3);
        return;
    }
    const AuxRequest& r = aux_.back();
    bool native = (r.command & 0x80) != 0;
    // Checked when the reply is due, so a request in flight when the sink is detached goes
    // unanswered.
    if (!sink_ || silent_) {
        if (silent_) --silent_;
        set_reg(kAuxSta, 2);
        set_reg(kRxComm, 0);
        raise(kDpSta, kAuxErr);
        return;
    }
    uint8_t data[kBufferBytes] = {};
    uint32_t length = r.length > kBufferBytes ? kBufferBytes : r.length;
    // This initial ACK stands for I2C requests of length 0 and for I2C writes with command bit 5
    // set, neither of which reaches the sink.
    GlazonDPSink::Reply reply = GlazonDPSink::Reply::kAck;
    bool read = (r.command & 0x10) != 0;
    uint32_t returned = 0;
    if (native && read) {
        reply = sink_->aux_read(r.address, data, length);
        returned = length;
        // Only an acknowledged native read uses up a short reply: 16 bytes asked with short_bytes_
        // at 4 return 4.
        if (reply == GlazonDPSink::Reply::kAck && short_count_) {
            --short_count_;
            returned = short_bytes_ < length ? short_bytes_ : length;
        }
    } else if (native) {
        reply = sink_->aux_write(r.address, r.written.data(), uint32_t(r.written.size()));
    } else if (r.length && read) {
        reply = sink_->i2c_read(uint8_t(r.address), data, length);
        returned = length;
    } else if (r.length && (r.command & 0x20) == 0) {
        reply = sink_->i2c_write(uint8_t(r.address), r.written.data(), uint32_t(r.written.size()));
    }
    // An acknowledged write sets the count to 0; a NAK or DEFER leaves the buffer and its count
    // alone.
    if (reply == GlazonDPSink::Reply::kAck) {
        for (uint32_t i = 0; i < returned; ++i) set_reg(kBuffer + 4 * i, data[i]);
        buffer_count_ = returned;
    }
    answer(reply, !native);
}

// Status goes in before raise, which may run the line callback at once. I2C reply codes sit two
// bits higher: DEFER is 8 there and 2 for a native request.
void GlazonDPTXCore::answer(GlazonDPSink::Reply reply, bool i2c) {
    switch (reply) {
        case GlazonDPSink::Reply::kAck:
            set_reg(kAuxSta, 0);
            set_reg(kRxComm, 0);
            raise(kDpSta, kReply);
            return;
        case GlazonDPSink::Reply::kNak:
            set_reg(kAuxSta, i2c ? 8 : 1);
            set_reg(kRxComm, i2c ? 1u << 2 : 1u);
            break;
        case GlazonDPSink::Reply::kDefer:
            set_reg(kAuxSta, 4);
            set_reg(kRxComm, i2c ? 2u << 2 : 2u);
            break;
    }
    raise(kDpSta, kAuxErr);
}

void GlazonDPTXCore::raise(uint64_t status_offset, uint32_t bits) {
    set_reg(status_offset, reg(status_offset) | bits);
    update_line();
}

void GlazonDPTXCore::update_line() {
    // STATE is computed from the other registers, so its stored value is not used. level_ is
    // updated before the callback so that a nested call compares against the new level.
    bool level = on_read(kState, 0) != 0;
    if (level == level_) return;
    level_ = level;
    if (line_) line_(level);
}

uint32_t GlazonDPTXWrap::on_write(uint64_t offset, uint32_t, uint32_t value) {
    if (offset != kAgileCtl || !(value & 3)) return value;
    ++agile_updates_;
    return value & ~3u;
}

uint32_t GlazonLPDPPhy::on_write(uint64_t offset, uint32_t old_value, uint32_t value) {
    if (offset == 0x4600) {
        // Only a rising bit 1 calibrates: 0x02 written over 0 stores 0x42, or 0x02 when
        // calibration is set to fail.
        bool start = (value & 2) && !(old_value & 2);
        if (start) value = fail_calibration_ ? value & ~0x40u : value | 0x40u;
        return value;
    }
    // 0x0F acknowledges and locks, 0x08 acknowledges and unlocks. Clearing bit 3 drops the
    // acknowledgement but keeps the lock state.
    if (offset == 0x100C && !ignore_pll_) {
        bool issue = (value & 8) != 0;
        set_reg(0x1014, issue ? 1 : 0);
        if (issue) set_reg(0x1008, (value & 7) == 7 ? 0x8 : 0);
    }
    return value;
}

}  // namespace sim
