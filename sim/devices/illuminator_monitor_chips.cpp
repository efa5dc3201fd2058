/*
 * Answers bus transfers for three monitor chips by storing the bytes written and then applying
 * rules to them, with conversions and measurements finishing within the write that starts them.
 * The first two chips build on a shared register file and act in store, after the base class has
 * taken the bytes. The third handles the bus byte by byte: it collects a 2-byte pointer and data,
 * and commits the data as one write at the next start or stop.
 */
#include "sim/devices/illuminator_monitor_chips.h"

namespace sim {

namespace {
constexpr uint8_t kReadBit = 0x01;
// Murvane control bits.
constexpr uint8_t kToSleep = 0x80, kToIdle = 0x04, kToActive = 0x02, kAdcGo = 0x01;
constexpr uint8_t kAdcDone = 0x02, kBistBusy = 0x40, kContextDone = 0x80;
// 37 registers from 0xDB end at 0xFF, the last 8-bit address.
constexpr unsigned kFactoryCount = 37;
constexpr uint8_t kWendarWake = 220, kWendarSleep = 101;
constexpr uint16_t kMapRowFirst = 0x40, kMapRowLast = 0x46;
}  // namespace

// ---- Murvane ----

MurvaneChip::MurvaneChip() {
    set_reg(0x13, 0x4D);
    set_reg(0x14, 0x56);
    set_reg(kStatus, kContextDone);
    set_reg(kEepIdle, 1);
    for (unsigned i = 0; i < kFactoryCount; ++i) set_reg(static_cast<uint8_t>(kFactoryFirst + i), factory_value(i));
}

void MurvaneChip::set_state3_codes(uint16_t resistance, uint16_t temperature) {
    // A 12-bit code is split as its upper 8 bits, then its low 4: 0xABC is stored as 0xAB and
    // 0x0C.
    set_reg(0x78, static_cast<uint8_t>(resistance >> 4));
    set_reg(0x79, static_cast<uint8_t>(resistance & 0xF));
    set_reg(0x7A, static_cast<uint8_t>(temperature >> 4));
    set_reg(0x7B, static_cast<uint8_t>(temperature & 0xF));
}

void MurvaneChip::set_eeprom_busy(bool busy) { set_reg(kEepIdle, busy ? 0 : 1); }

void MurvaneChip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    if (written.empty() || bus().size() < 2) return SmbusRegisterFile::store(written, transfer_ends);
    const uint8_t first = bus()[1];
    std::vector<uint8_t> old;
    // The old values are saved before the store because the rules need them, to see the ADC go bit
    // rise and to undo writes to locked trims.
    for (size_t i = 0; i < written.size(); ++i) old.push_back(reg(static_cast<uint8_t>(first + i)));
    SmbusRegisterFile::store(written, transfer_ends);
    for (size_t i = 0; i < written.size(); ++i) on_write(static_cast<uint8_t>(first + i), written[i], old[i]);
}

void MurvaneChip::on_write(uint8_t r, uint8_t value, uint8_t old) {
    if (r == kControl) return control_written(value, old);
    if (r == kTestAccess) {
        // Keeps the last three bytes written, oldest first, so the sequence may follow other
        // bytes. A later 0x80 to the go register with a different sequence in the window locks the
        // trims again.
        access_ = {access_[1], access_[2], value};
        return;
    }
    if (r == kTestGo && value == 0x80) {
        trims_open_ = access_ == std::array<uint8_t, 3>{0x5A, 0xA5, 0x3C};
        return;
    }
    if ((r == 0x20 || r == 0x46 || r == 0x47) && !trims_open_) return set_reg(r, old);
    // Only a rise of the go bit converts, so it must be written 0, which also clears done, before
    // the next conversion. Value 0x05 picks channel 2; with code 0xABC the results are 0xAB and
    // 0x2C, the channel sitting above the low 4 bits.
    if (r == kAdcControl && (value & kAdcGo) && !(old & kAdcGo)) {
        const unsigned channel = (value >> 1) & 3;
        const uint16_t code = adc_[channel];
        const unsigned tag = wrong_channel_ >= 0 ? static_cast<unsigned>(wrong_channel_) : channel;
        set_reg(0x8E, static_cast<uint8_t>(code >> 4));
        set_reg(0x8F, static_cast<uint8_t>(tag << 4 | (code & 0xF)));
        set_reg(kStatus, reg(kStatus) | kAdcDone);
        return;
    }
    if (r == kAdcControl && !(value & kAdcGo)) set_reg(kStatus, reg(kStatus) & ~kAdcDone);
    if (r == kEepGo && value == 0x20) {
        // Word numbers start at 22: 22 gives bytes 0-3 and 73 gives bytes 204-207. A number below
        // 22 wraps in 8 bits to a large index, so it reads 0xFF like one past the end.
        const unsigned word = static_cast<uint8_t>(reg(kEepWord) - 22);
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned at = word * 4 + i;
            set_reg(static_cast<uint8_t>(kEepData + i), at < kEepBytes ? eeprom_[at] : 0xFF);
        }
        ++eep_reads_;
    }
}

// The main state machine: sleep (0) and idle (1) from anywhere; idle to
// standby (2) when the idle request drops; standby and active (3) by the
// active request.
void MurvaneChip::control_written(uint8_t value, uint8_t) {
    // Each write moves at most one step, and sleep wins over idle. From idle, 0x02 reaches only
    // standby, and a second 0x02 is needed for active; from sleep, a write without either request
    // bit changes nothing.
    const uint8_t s = state();
    if (value & kToSleep) return set_state(0);
    if (value & kToIdle) return set_state(1);
    if (s == 1) return set_state(2);
    if (s == 2 && (value & kToActive)) return set_state(3);
    if (s == 3 && !(value & kToActive)) return set_state(2);
}

// ---- Wendar ----

WendarChip::WendarChip() { set_reg(kIdentity, 0xA0); }

void WendarChip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    SmbusRegisterFile::store(written, transfer_ends);
    // Only single-byte writes trigger the rules; a longer burst is stored without any effect on
    // the state machine or the ADC.
    if (written.size() != 1 || bus().size() < 2) return;
    const uint8_t r = bus()[1], value = written[0];
    if (r == kKick) kick(value);
    if (r == 0x3F && value == kWendarWake) set_reg(kFsm, 1);
    if (r == 0x3E && value == kWendarSleep) set_reg(kFsm, 0);
}

// Writing 0 clears done, and any other value latches the three codes, high 4 bits first. When
// stuck, the results are still refreshed but done keeps its earlier value.
void WendarChip::kick(uint8_t value) {
    if (value == 0) return set_reg(kDone, 0);
    ++kicks_;
    for (unsigned pair = 0; pair < 3; ++pair) {
        set_reg(static_cast<uint8_t>(kResults + 2 * pair), static_cast<uint8_t>(codes_[pair] >> 8 & 0x0F));
        set_reg(static_cast<uint8_t>(kResults + 2 * pair + 1), static_cast<uint8_t>(codes_[pair]));
    }
    if (!stuck_) set_reg(kDone, 1);
}

// ---- TollUp ----

TollUpChip::TollUpChip() { set_word(kIdentity, 0x015952A0); }

void TollUpChip::set_word(uint16_t r, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) regs_[static_cast<uint16_t>(r + i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t TollUpChip::word(uint16_t r) const {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) {
        auto it = regs_.find(static_cast<uint16_t>(r + i));
        v = v << 8 | (it == regs_.end() ? 0 : it->second);
    }
    return v;
}

void TollUpChip::queue_status(std::vector<uint32_t> words) { status_.assign(words.begin(), words.end()); }

bool TollUpChip::start(uint8_t address_byte) {
    // A repeated start must commit the write before it, and this has to come before writing_
    // changes, since finish_write tests it.
    finish_write();
    writing_ = (address_byte & kReadBit) == 0;
    read_offset_ = 0;
    if (writing_) {
        pointer_bytes_ = 0;
        return true;
    }
    // The queued word is loaded once per read transfer, so its four bytes belong together. The
    // last word is not popped and keeps answering.
    if (pointer_ == kStatus) {
        ++status_reads_;
        if (!status_.empty()) {
            set_word(kStatus, status_.front());
            if (status_.size() > 1) status_.pop_front();
        }
    }
    return true;
}

bool TollUpChip::write(uint8_t byte) {
    if (pointer_bytes_ < 2) {
        pointer_ = static_cast<uint16_t>(pointer_bytes_ == 0 ? byte << 8 : (pointer_ & 0xFF00) | byte);
        ++pointer_bytes_;
        return true;
    }
    data_.push_back(byte);
    return true;
}

uint8_t TollUpChip::byte_at(uint16_t at) {
    auto it = regs_.find(at);
    return it == regs_.end() ? 0 : it->second;
}

uint8_t TollUpChip::read() {
    const unsigned row = pointer_ >> 8;
    const unsigned offset = read_offset_++;
    // Row 0x40 starts at map byte 0 and row 0x46 at 192, so the last row has 24 bytes and reads
    // past them give 0xFF. The pointer itself does not move: a new start reads from the same place
    // again.
    if ((pointer_ & 0xFF) == 0 && row >= kMapRowFirst && row <= kMapRowLast) {
        const unsigned at = (row << 5) - 0x800 + offset;
        ++map_bytes_read_;
        return at < kMapBytes ? map_[at] : 0xFF;
    }
    return byte_at(static_cast<uint16_t>(pointer_ + offset));
}

void TollUpChip::stop() {
    finish_write();
    writing_ = false;
}

void TollUpChip::finish_write() {
    // A transfer that only sets the pointer for a later read has no data and is not recorded.
    // Clearing data_ below keeps the same write from being committed twice.
    if (!writing_ || data_.empty()) return;
    uint32_t value = 0;
    for (uint8_t b : data_) value = value << 8 | b;
    for (size_t i = 0; i < data_.size(); ++i) regs_[static_cast<uint16_t>(pointer_ + i)] = data_[i];
    word_writes_.emplace_back(pointer_, value);
    data_.clear();
    // Any other value written here disables measurements again.
    if (pointer_ == kEnable) enabled_ = value == kEnableWord;
    // Done is raised at once and not cleared by a new measurement; it stays set until the done
    // register is written.
    if ((pointer_ == kControlB && value == 3) || pointer_ == kTriggerB) {
        if (finishes_ && enabled_) set_word(kDone, word(kDone) | 1);
    }
}

}  // namespace sim
