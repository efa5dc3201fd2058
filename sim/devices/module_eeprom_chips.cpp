/*
 * Models storage chips on an SMBus, one kind driven byte by byte and one through a register
 * window. AddressedMemory sees a transfer as start, two address bytes, data and stop, and its
 * address survives into a following read. The window of Ncp6904cStorage keeps its offset in
 * registers 0x80 and 0x81, and a step written to 0x82 has to ripen on the clock before 0x83 yields
 * data.
 */
#include "sim/devices/module_eeprom_chips.h"

namespace sim {

void AddressedMemory::load(const std::vector<uint8_t>& image) {
    for (size_t i = 0; i < image.size() && i < memory_.size(); ++i) memory_[i] = image[i];
}

bool AddressedMemory::start(uint8_t address_byte) {
    reading_ = address_byte & 1;
    // A read start leaves address_ alone, so reading goes on from the address last sent or
    // reached.
    if (!reading_) {
        address_bytes_ = 0;
        address_ = 0;
    }
    run_ = 0;
    return true;
}

bool AddressedMemory::write(uint8_t byte) {
    if (address_bytes_ < 2) {
        // Bytes 0x12, 0x34 give 0x1234 when msb_first_ is set and 0x3412 otherwise.
        if (msb_first_) address_ = (address_ << 8) | byte;
        else address_ |= static_cast<uint32_t>(byte) << (8 * address_bytes_);
        ++address_bytes_;
        // Keeps the later index inside memory_: with 32768 bytes, 0x8005 becomes 5.
        if (address_bytes_ == 2) address_ %= memory_.size();
        return true;
    }
    memory_[address_] = byte;
    address_ = (address_ + 1) % memory_.size();
    if (++run_ > longest_write_) longest_write_ = run_;
    return true;
}

uint8_t AddressedMemory::read() {
    const uint8_t b = memory_[address_];
    address_ = (address_ + 1) % memory_.size();
    if (++run_ > longest_read_) longest_read_ = run_;
    return b;
}

void AddressedMemory::stop() {
    ++transfers_;
    run_ = 0;
}

Ncp6904cStorage::Ncp6904cStorage(Clock& clock, uint8_t chip_id) : window_(clock) { id_.set_reg(0, chip_id); }

void Ncp6904cStorage::load(const std::vector<uint8_t>& image) {
    for (size_t i = 0; i < image.size() && i < kBytes; ++i) window_.memory[i] = image[i];
}

std::vector<uint8_t> Ncp6904cStorage::Window::read_source() {
    // The register pointer is the first byte of the transfer after the address.
    const auto& b = bus();
    const uint8_t command = b.size() >= 2 ? b[1] : 0;
    if (command != 0x83) return {reg(command)};
    std::vector<uint8_t> word(4, 0xFF);
    // An early read changes neither the offset nor the step, so the same word can be fetched again
    // later.
    if (!stepped || clock.now() < ready_at) {
        ++early;
        return word;
    }
    const uint32_t offset = (static_cast<uint32_t>(reg(0x81) & 3) << 8) | reg(0x80);
    for (uint32_t i = 0; i < 4; ++i) word[i] = memory[(offset + i) % 1024];
    // The offset wraps at 1024: from 1022 the bytes come from 1022, 1023, 0 and 1, and the
    // registers then hold 2.
    const uint32_t next = offset + 4;
    set_reg(0x80, static_cast<uint8_t>(next));
    set_reg(0x81, static_cast<uint8_t>((next >> 8) & 3));
    stepped = false;
    return word;
}

void Ncp6904cStorage::Window::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    const auto& b = bus();
    if (b.size() < 2) return;
    const uint8_t command = b[1];
    if (command == 0x80 || command == 0x81) {
        SmbusRegisterFile::store(written, transfer_ends);
        return;
    }
    if (command == 0x82) {
        if (!written.empty() && written[0] == 0x0A) {
            stepped = true;
            // Another 0x0A before the read restarts the wait.
            ready_at = clock.now() + clock.us_to_ticks(kStepUs);
            ++steps;
        }
        return;
    }
    // A data write: the command byte and the next one are the address.
    if (!transfer_ends || written.empty()) return;
    // Command 0x10 followed by 0x02, a, b stores a at 0x210 and b at 0x211.
    const uint32_t address = command | static_cast<uint32_t>(written[0]) << 8;
    for (size_t i = 1; i < written.size(); ++i) memory[(address + i - 1) % kBytes] = written[i];
}

}  // namespace sim
