/*
 * Models the registers of the camera boards' GPIO, regulator, bias and bridge chips, with the side
 * effects that follow a write: status bits, fault clearing, locks, ADC results and interrupts. The
 * byte chips pass each written byte through filter before the register file keeps it, while the
 * bridge chip sorts out its addresses in its own read and write. Both log a write before filters
 * or locks apply, so their logs show what the controller tried, not what was kept. Callbacks carry
 * line changes and interrupts to the rest of the board.
 */
#include "sim/devices/camera_power_chips.h"

namespace sim {

// ---- ISP GPIO block

uint64_t IspGpioBlock::read(uint64_t offset, unsigned) {
    if (offset == kInputs) {
        uint32_t bits = 0;
        for (unsigned i = 0; i < kLines; ++i) {
            // A driven line reads back its own drive; with any other word the board's level shows.
            const bool level = words_[i] == 0x41 ? true : words_[i] == 0x40 ? false : inputs_[i];
            if (level) bits |= 1u << i;
        }
        return bits;
    }
    const uint64_t i = offset / 4;
    return i < kLines ? words_[i] : 0;
}

void IspGpioBlock::write(uint64_t offset, unsigned, uint64_t value) {
    const uint64_t i = offset / 4;
    // The input word at 0x40 would be index 16, so writes to it are dropped.
    if (offset % 4 || i >= kLines) return;
    words_[i] = static_cast<uint32_t>(value);
    writes_.emplace_back(static_cast<unsigned>(i + 4), words_[i]);
    // Taken from the input word, so releasing a line reports the board's level.
    if (on_change_) on_change_(static_cast<unsigned>(i + 4), (read(kInputs, 4) >> i) & 1u);
}

void IspGpioBlock::set_input(unsigned line, bool level) {
    // The level is kept while the line is driven and shows after release; on_change_ is not
    // called.
    if (line >= 4 && line < 20) inputs_[line - 4] = level;
}

// ---- byte-register chips

std::vector<uint8_t> PowerChip8::stored(uint8_t r) const {
    std::vector<uint8_t> out;
    for (auto& [reg, value] : stores_)
        if (reg == r) out.push_back(value);
    return out;
}

void PowerChip8::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    std::vector<uint8_t> kept;
    const uint8_t first = command();
    for (size_t i = 0; i < written.size(); ++i) {
        // Successive bytes go to successive registers, wrapping from 0xFF to 0x00.
        const uint8_t r = static_cast<uint8_t>(first + i);
        stores_.emplace_back(r, written[i]);
        // Filtering runs over the whole burst before anything is stored, so reg() inside filter
        // still gives values from before this store.
        kept.push_back(filter(r, written[i]));
    }
    SmbusRegisterFile::store(kept, transfer_ends);
}

LdoExpanderChip::LdoExpanderChip(uint8_t enable_reg, uint8_t id0, uint8_t id1) : enable_reg_(enable_reg) {
    set_reg(0, id0);
    set_reg(1, id1);
}

uint8_t LdoExpanderChip::filter(uint8_t r, uint8_t value) {
    if (r != enable_reg_) return value;
    // The status bits come from the enables, whatever the controller wrote there: 0x05 with
    // regulator 2 faulty is kept as 0x15. A change by hold_faulty shows at the next write.
    uint8_t out = value & 0x0F;
    for (unsigned bit = 0; bit < 4; ++bit)
        if ((value >> bit) & 1u && !faulty_[bit]) out |= static_cast<uint8_t>(1u << (bit + 4));
    return out;
}

Cd3710Chip::Cd3710Chip() {
    set_reg(0x00, 0x37);
    set_reg(0x01, 0x10);
    set_reg(0x1E, 0x50);  // VPOS limit
    set_reg(0x23, 0x01);  // VNEG limit 0x1FF
    set_reg(0x24, 0xFF);
    set_reg(0x53, 0x44);
    set_reg(0x54, 0x00);
    set_reg(0x55, 0x88);
    set_reg(0x25, 0x02);  // configuration bits beside the VNEG code's bit 8
    set_reg(0x43, 0x20);  // reset seen since power-up, cleared at start
}

void Cd3710Chip::raise(unsigned index, uint8_t bits) {
    if (index < 3) set_reg(static_cast<uint8_t>(0x43 + index), reg(static_cast<uint8_t>(0x43 + index)) | bits);
}

uint8_t Cd3710Chip::filter(uint8_t r, uint8_t value) {
    static constexpr uint8_t kUnlock[3] = {0x4C, 0x4F, 0x4B};
    if (r >= 0x43 && r <= 0x45) return reg(r) & static_cast<uint8_t>(~value);  // write one to clear
    if (r == 0x50) {
        // The bytes 4C 4F 4B must arrive in a row at 0x50. A wrong byte goes back to step 0, and
        // any byte after the third locks again.
        unlock_step_ = unlock_step_ < 3 && value == kUnlock[unlock_step_] ? unlock_step_ + 1 : 0;
        return value;
    }
    if (r == 0x4A && !unlocked()) return reg(r);  // protected
    return value;
}

// ---- 16-bit register chips

bool PowerChip16::start(uint8_t address_byte) {
    // Each address phase uses up one refusal, even while present_ is false.
    if (absent_for_) {
        --absent_for_;
        return false;
    }
    return present_ && SmbusRegisterFile16::start(address_byte);
}

QuavChip::QuavChip() {
    set_reg(0x110B, 0x51);
    set_reg(0x1111, 0x02);
}

void QuavChip::stop() {
    SmbusRegisterFile16::stop();
    // seen_ marks how much of the write log is done, so each write is mirrored once. The size
    // check passes over entries too short to hold a data byte.
    for (; seen_ < writes().size(); ++seen_) {
        const auto& w = writes()[seen_];
        if (w.size() >= 3 && w[0] == 0x20 && w[1] == 0x00) set_reg(0x2002, w[2]);  // the converter follows
    }
}

BrannikChip::BrannikChip() {
    set_reg(0x0000, 0xB1);
    set_reg(0x2000, 0x38);  // 1800 mV
    set_reg(0x2001, 0x00);  // 1240 mV
    set_reg(0x2002, 0xFF);  // 3790 mV
}

// ---- bridge chip

namespace {
constexpr uint16_t kPowerTest = 0x0103, kNotActive = 0x1401, kTestKey = 0x9001, kTestExit = 0x9000,
                   kAdcChannel = 0x4000, kAdcResult = 0x4001, kAdcStart = 0x4085, kAdcDone = 0x408A;
constexpr uint8_t kKey[4] = {'T', 'E', 'S', 'T'};

constexpr uint16_t kSibBase = 0x3000, kSibEnd = 0x3400, kSibEvent = 0x3400;
constexpr unsigned kSibs = 4;
bool b0_revision(uint8_t r) { return r == 0x10 || r == 0xC9; }

bool needs_test_mode(uint16_t a) { return a == 0x230B || (a >= 0x1260 && a <= 0x127D); }
}  // namespace

VorodChip::VorodChip(uint8_t revision, uint8_t trim) {
    regs_[0x0000] = revision;
    regs_[0x0001] = trim;
    regs_[0x4064] = 0x08;
    regs_[0x4065] = 0x00;
    regs_[kNotActive] = 1;
    // raise looks at interrupt_ when it is called, so the callback can be set after construction.
    for (unsigned n = 0; n < kSibs; ++n)
        sibs_.push_back(std::make_unique<VorodSib>(n, b0_revision(revision), [this](uint8_t irq) { raise(irq); }));
}

void VorodChip::set_reg(uint16_t address, uint8_t value) {
    // Direct access: no log, callback or lock applies. A new revision is passed on to the SIBs.
    regs_[address] = value;
    if (address == 0x0000)
        for (auto& s : sibs_) s->set_b0(b0_revision(value));
}

uint8_t VorodChip::reg(uint16_t address) const {
    auto it = regs_.find(address);
    return it == regs_.end() ? 0 : it->second;
}

std::vector<uint8_t> VorodChip::written(uint16_t address) const {
    std::vector<uint8_t> out;
    for (auto& [a, v] : writes_)
        if (a == address) out.push_back(v);
    return out;
}

bool VorodChip::fixed_address(uint16_t a) const {
    // Matches the low byte in each of the four blocks, so 0x32E1 qualifies and 0x32E4 does not.
    return a >= kSibBase && a < kSibEnd && (a & 0xFF) >= 0xE0 && (a & 0xFF) <= 0xE3;
}

uint8_t VorodChip::read(uint16_t address) {
    // The second hex digit picks the block: 0x3210 is SIB 2, offset 0x10.
    if (address >= kSibBase && address < kSibEnd) return sibs_[(address - kSibBase) >> 8]->read(address & 0xFF);
    if (address == kSibEvent) {
        uint8_t events = 0;
        for (unsigned n = 0; n < kSibs; ++n) events |= sibs_[n]->nack_event() ? 1u << n : 0u;
        return events;
    }
    return reg(address);
}

void VorodChip::write(uint16_t address, uint8_t value) {
    writes_.emplace_back(address, value);
    // The callback also hears of writes that a lock then refuses.
    if (on_write_) on_write_(address, value);
    if (address >= kSibBase && address < kSibEnd) {
        const uint8_t offset = address & 0xFF;
        if (offset >= 0x09 && offset <= 0x0F && !test_mode_) return;  // pads and timing need the key
        return sibs_[(address - kSibBase) >> 8]->write(offset, value);
    }
    if (address == kSibEvent) {
        for (unsigned n = 0; n < kSibs; ++n)
            if (value & (1u << n)) sibs_[n]->clear_nack_event();
        return;
    }
    if (needs_test_mode(address) && !test_mode_) return;  // locked without the key
    regs_[address] = value;
    if (address >= kTestKey && address < kTestKey + 4) {
        // Rechecked at each key write, so the order of the bytes does not matter and spoiling one
        // leaves test mode.
        test_mode_ = true;
        for (unsigned i = 0; i < 4; ++i) test_mode_ = test_mode_ && reg(kTestKey + i) == kKey[i];
    } else if (address == kTestExit && value == 0) {
        test_mode_ = false;
        // Clears the key so that entering again takes all four bytes.
        for (unsigned i = 0; i < 4; ++i) regs_[kTestKey + i] = 0;
    } else if (address == kNotActive && value == 0) {
        raise(kIrqActive);
    } else if (address == kAdcStart) {
        regs_[kAdcDone] = 0;
    } else if (address == kAdcChannel) {
        // Choosing the channel completes the conversion, so the start write, which clears the done
        // flag, has to come first. A count of 0xABC gives 0x0C and 0xAB; an unset channel gives 0.
        const uint16_t count = adc_.count(value) ? adc_[value] : 0;
        regs_[kAdcResult] = count & 0x0F;
        regs_[kAdcResult + 1] = static_cast<uint8_t>(count >> 4);
        regs_[kAdcDone] = 1;
    }
}

void VorodChip::set_reset(bool level) {
    // A repeated high is no release and raises nothing.
    const bool released = level && !reset_released_;
    reset_released_ = level;
    if (!level) {
        regs_[kPowerTest] = 0;
        regs_[kNotActive] = 1;
        return;
    }
    if (!released) return;
    auto idle = [this] {
        // Set before the interrupt, so a handler that reads it sees the idle chip.
        regs_[kPowerTest] = 0x02;
        raise(kIrqIdle);
    };
    if (later_) later_(idle);
    else idle();
}

void VorodChip::set_powered() {
    // Marks the reset as released already, so a later set_reset(true) does not raise 0xC4.
    reset_released_ = true;
    regs_[kPowerTest] = 0x02;
    regs_[kNotActive] = 0;
}

}  // namespace sim
