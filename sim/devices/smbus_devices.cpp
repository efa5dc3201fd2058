/*
 * Plays the target side of an SMBus transfer, driven by calls for START, each byte and STOP.
 * Written bytes wait in written_ and reach the virtual store() at the next START or at STOP, while
 * a read START snapshots read_source() for read() to walk. The PEC device overrides those two
 * hooks, and the faulty device overrides the entry points and keys its faults on data_bytes().
 */
#include "sim/devices/smbus_devices.h"

#include "sim/core/bounded_log.h"

namespace sim {

namespace {
constexpr uint8_t kPolynomial = 0x07;
constexpr uint8_t kReadBit = 0x01;
constexpr unsigned kRegisters = 256;
}  // namespace

// Works bit by bit from the top bit; the single byte 0x01 from crc 0 gives 0x07. Passing an
// earlier result as `crc` continues that sum.
uint8_t smbus_crc8(const std::vector<uint8_t>& bytes, uint8_t crc) {
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ kPolynomial : crc << 1);
    }
    return crc;
}

// ---- register file ----

bool SmbusRegisterFile::start(uint8_t address_byte) {
    apply_writes(false);  // a repeated START ends the write phase
    bus_.push_back(address_byte);
    reading_ = (address_byte & kReadBit) != 0;
    if (reading_) {
        read_phase_seen_ = true;
        // The address byte must already be in bus_, because the PEC covers it.
        source_ = read_source();
        source_next_ = 0;
    }
    return true;
}

bool SmbusRegisterFile::write(uint8_t byte) {
    bus_.push_back(byte);
    ++data_bytes_;
    if (!have_command_) {
        command_ = byte;
        have_command_ = true;
    } else {
        written_.push_back(byte);
    }
    return true;
}

uint8_t SmbusRegisterFile::read() {
    uint8_t byte = source_next_ < source_.size() ? source_[source_next_] : 0xFF;
    ++source_next_;
    bus_.push_back(byte);
    ++data_bytes_;
    return byte;
}

void SmbusRegisterFile::stop() {
    // Must run before bus_ is cleared, since the PEC check sums bus().
    apply_writes(!read_phase_seen_);
    if (!bus_.empty()) transfers_.push_back(bus_);
    bound_log(transfers_, kKeptTransfers);
    bus_.clear();
    written_.clear();
    // command_ survives, so a later read without a command starts at the old register, though
    // never at a block.
    have_command_ = reading_ = read_phase_seen_ = false;
    data_bytes_ = 0;
}

void SmbusRegisterFile::apply_writes(bool transfer_ends) {
    // A lone command byte gets through only at STOP, where it empties last_write_.
    if (written_.empty() && !(transfer_ends && have_command_)) return;
    store(written_, transfer_ends);
    written_.clear();
}

void SmbusRegisterFile::store(const std::vector<uint8_t>& written, bool) {
    last_write_ = written;
    // Wraps at the end: three bytes from command 0xFE land in 0xFE, 0xFF and 0x00.
    for (size_t i = 0; i < written.size(); ++i) regs_[(command_ + i) % kRegisters] = written[i];
}

bool SmbusRegisterFile::block_selected() const { return have_command_ && blocks_.count(command_) != 0; }

std::vector<uint8_t> SmbusRegisterFile::read_source() {
    auto block = blocks_.find(command_);
    if (block_selected()) {
        std::vector<uint8_t> out{static_cast<uint8_t>(block->second.size())};
        out.insert(out.end(), block->second.begin(), block->second.end());
        return out;
    }
    std::vector<uint8_t> out;
    for (unsigned i = 0; i < kRegisters; ++i) out.push_back(regs_[(command_ + i) % kRegisters]);
    return out;
}

// ---- PEC ----

std::vector<uint8_t> SmbusPecDevice::read_source() {
    std::vector<uint8_t> data = SmbusRegisterFile::read_source();
    if (!block_selected() && data.size() > read_length_) data.resize(read_length_);
    // bus() holds the write address, command and read address here, so the sum starts with them.
    std::vector<uint8_t> covered = bus();
    covered.insert(covered.end(), data.begin(), data.end());
    uint8_t pec = smbus_crc8(covered);
    if (corrupt_) pec ^= 0x5A;
    corrupt_ = false;
    data.push_back(pec);
    return data;
}

// Only a write transfer ending at STOP with data after the command carries a
// PEC; the write phase before a repeated START has none.
void SmbusPecDevice::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    if (!transfer_ends || written.empty()) return SmbusRegisterFile::store(written, transfer_ends);
    ++pec_checked_;
    // The last byte on the bus is the PEC itself: for address, command, data, PEC the sum covers
    // the first three.
    std::vector<uint8_t> covered(bus().begin(), bus().end() - 1);
    if (smbus_crc8(covered) != written.back()) {
        ++pec_failures_;
        return;
    }
    SmbusRegisterFile::store(std::vector<uint8_t>(written.begin(), written.end() - 1), transfer_ends);
}

// ---- faults ----

bool SmbusFaultyDevice::start(uint8_t address_byte) {
    if (nak_address_) return false;
    return SmbusRegisterFile::start(address_byte);
}

bool SmbusFaultyDevice::write(uint8_t byte) {
    // A refused byte is not counted, so further writes in this transfer are refused too.
    if (data_bytes() == nak_byte_) return false;
    return SmbusRegisterFile::write(byte);
}

uint64_t SmbusFaultyDevice::stretch_ticks() { return data_bytes() >= stretch_byte_ ? stretch_ticks_ : 0; }

// Matches one position only, whereas stretching applies from its byte onwards.
uint32_t SmbusFaultyDevice::fault_bits() { return data_bytes() == fail_byte_ ? fail_bits_ : 0; }

}  // namespace sim
