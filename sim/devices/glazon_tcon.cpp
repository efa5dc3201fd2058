/*
 * Answers diagnostics commands from two in-memory stores, a sparse map for bcon and a flat byte
 * array for lume. A command is logged before it is decoded, and its handler checks the range
 * before touching a store, so a refused command changes nothing but the log.
 */
#include "sim/devices/glazon_tcon.h"

namespace sim {

GlazonTcon::GlazonTcon() : lume_(kLumeBytes, 0) {}

uint8_t GlazonTcon::bcon(uint32_t reg, uint32_t index) const {
    auto it = bcon_.find(reg << 16 | index);
    return it == bcon_.end() ? 0 : it->second;
}

void GlazonTcon::set_bcon(uint32_t reg, uint32_t index, uint8_t value) { bcon_[reg << 16 | index] = value; }

GlazonTcon::Answer GlazonTcon::execute(const Command& c) {
    log_.push_back(c);
    // The log already holds this command, so its size is the command's number counted from 1, and
    // 0 turns the fault off. The faulted command never reaches its store.
    if (fail_at_ && log_.size() == fail_at_) return {kFault, 0};
    switch (c.operation) {
        case 0:
        case 2: return bcon_access(c.operation == 0 ? c.address & 0xFFFF0000u : c.address, false, 0);
        case 1:
        case 3: return bcon_access(c.operation == 1 ? c.address & 0xFFFF0000u : c.address, true, c.data);
        case 4: return lume_read(c.address, c.data);
        case 5: return lume_write(c.address, c.data);
        default: return {kBadCommand, 0};
    }
}

GlazonTcon::Answer GlazonTcon::bcon_access(uint32_t address, bool write, uint32_t data) {
    const uint32_t reg = address >> 16, index = address & 0xFFFF;
    if (reg >= kBconRegisters || index >= kBconIndexes) return {kOutside, 0};
    if (write) {
        if (data > 0xFF) return {kBadCommand, 0};
        bcon_[address] = uint8_t(data);
        return {kOk, 0};
    }
    return {kOk, bcon(reg, index)};
}

GlazonTcon::Answer GlazonTcon::lume_read(uint32_t address, uint32_t bytes) const {
    // Subtracting from the size avoids a sum that could wrap: at 0xFFFE two bytes remain, so a
    // read of 4 is refused.
    if (bytes == 0 || address >= kLumeBytes || bytes > kLumeBytes - address) return {kOutside, 0};
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes && i < 4; ++i) value |= uint32_t(lume_[address + i]) << (8 * i);
    return {kOk, value};
}

GlazonTcon::Answer GlazonTcon::lume_write(uint32_t address, uint32_t value) {
    if (address >= kLumeBytes || kLumeBytes - address < 4) return {kOutside, 0};
    for (uint32_t i = 0; i < 4; ++i) lume_[address + i] = uint8_t(value >> (8 * i));
    return {kOk, 0};
}

}  // namespace sim
