// The host's side of the framework's shared log buffer: a register window
// through which the framework test images tell the host where the buffer
// is and ask it to read it back. The host decodes the buffer from DRAM,
// prints the unread messages oldest first, and advances the read offset
// to the write offset, as the host's log reader does.
//
// Registers (64-bit, window at kBase): 0x00 buffer physical address, 0x08
// size in bytes, 0x10 slot size, 0x18 write 1: read the buffer back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/core/bus.h"

namespace sim {

class KernelBoard;

// The unread messages of a log buffer image: slot 0 holds the write offset
// (bytes 0-3) and the read offset (bytes 4-7); every other slot one
// NUL-terminated text. Offsets outside the message slots make it invalid.
struct FrameworkLog {
    bool valid = false;
    uint32_t write = 0;
    uint32_t read = 0;
    std::vector<std::string> unread;
};
FrameworkLog decode_framework_log(const uint8_t* bytes, uint64_t size, uint32_t slot);

class FrameworkLogHost : public BoardExtension, public MmioDevice {
public:
    static constexpr uint64_t kBase = 0x23F100000ull;
    static constexpr uint64_t kWindowBytes = 0x20;

    explicit FrameworkLogHost(KernelBoard& board);
    ~FrameworkLogHost() override;
    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    void read_back();
    void say(const std::string& line);

    KernelBoard& board_;
    uint64_t address_ = 0, size_ = 0, slot_ = 0;
};

}  // namespace sim
