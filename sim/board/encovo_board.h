// The video-encoder image's board: the encoder's register window at
// 0x2_3C00_0000 (32 MiB; the chip's bus address 0x6600_0000), one model of
// plain 32-bit registers (a 64-bit access covers two) with an access log,
// claimed around the framework mailbox model's registers (the doorbell
// words at 0x1050008 and 0x1050014 and the eight registers at 0x1050018,
// which the image's host model brings). Presets: the chip version in bits
// 16-31 of 0x1110100 (13 unless the host asks for another), the timer's
// ticks per microsecond at 0x1960020; the time code at 0x1978000 (64-bit)
// counts those ticks. The tunables, the block reset register 0x1050000
// and the codec reset registers are plain registers whose writes the log
// keeps. The encoder's blocks (sim/devices/encoder/encoder_blocks.h)
// answer through the same registers and drive their lines on the kernel
// board's interrupt controller. The kernel board's always-on power
// manager, which would sit inside the window, leaves the bus.
#pragma once
#include <cstdint>
#include <memory>

#include "sim/board/board_extension.h"
#include "sim/core/bus.h"
#include "sim/devices/encoder/encoder_blocks.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class KernelBoard;

class EncovoBoard : public BoardExtension {
public:
    static constexpr uint64_t kWindow = 0x23C000000ull;
    static constexpr uint64_t kWindowBytes = 0x2000000ull;
    static constexpr uint64_t kChipVersion = 0x1110100, kTicksPerUs = 0x1960020, kTimeCode = 0x1978000;
    static constexpr uint32_t kDefaultTicksPerUs = 24;

    explicit EncovoBoard(KernelBoard& board, uint32_t chip_version = 13);
    ~EncovoBoard() override;

    RegisterFile& regs() { return regs_; }  // offsets in the window
    EncoderBlocks& blocks() { return *blocks_; }
    uint64_t time_code() const;

private:
    class TimeCode;
    KernelBoard& kernel_;
    RegisterFile regs_;
    std::unique_ptr<TimeCode> time_code_;
    std::unique_ptr<EncoderBlocks> blocks_;
};

}  // namespace sim
