// The neural engine's control block at 0x26B840000, the words below the
// framework mailbox registers (0x48): offset 0 the chip-identification
// register (bits 16-31 the chip code; preset to a chip the firmware
// supports), offset 4 the engine-core reset; the rest plain storage.
#pragma once
#include <cstdint>

#include "sim/devices/neural/register_file.h"

namespace sim {

class NeuralEngineControl {
public:
    static constexpr uint64_t kBase = 0x26B840000ull;
    static constexpr uint64_t kBytes = 0x48;
    static constexpr uint64_t kChipId = 0x0;
    static constexpr uint64_t kCoreReset = 0x4;
    // Chip code 11 (chip 13, the generation with the five power domains).
    static constexpr uint32_t kDefaultChipId = 0x000B0000u;

    NeuralEngineControl() { regs_.poke(kChipId, kDefaultChipId); }
    void attach(Bus& bus) { regs_.attach(bus, kBase, {{0, kBytes}}); }
    void detach(Bus& bus) { regs_.detach(bus); }
    void set_chip_id(uint32_t value) { regs_.poke(kChipId, value); }
    RegisterFile& regs() { return regs_; }

private:
    RegisterFile regs_;
};

}  // namespace sim
