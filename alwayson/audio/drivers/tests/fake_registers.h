// Registers in memory for the driver tests: pending bits settle at once
// unless held, a power-state word reaches the level it asks for, and every
// write is kept in order.
#pragma once
#include <map>
#include <utility>
#include <vector>

#include "alwayson/audio/drivers/register_block.h"

struct FakeRegisters : af::RegisterBlock {
    std::map<uint32_t, uint32_t> words;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    uint32_t settleMask = 1u << 30 | 1u << 18 | 1u << 1;  // pending bits cleared on write
    uint32_t stuckMask = 0;                               // pending bits that never clear
    bool powerStates = false;                             // actual level follows manual level
    int64_t settleOnlyAt = -1;                            // when set, only this offset settles

    uint32_t read(uint32_t offset, uint32_t& value) override {
        value = words[offset] | stuckMask;
        return af::kOk;
    }
    uint32_t write(uint32_t offset, uint32_t value) override {
        if (settleOnlyAt < 0 || offset == uint32_t(settleOnlyAt)) value &= ~settleMask;
        if (powerStates) value = (value & ~0xF0u) | (value & 0xF) << 4;
        words[offset] = value;
        writes.emplace_back(offset, value);
        return af::kOk;
    }
};
