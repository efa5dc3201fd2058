// The internal panel's timing controller as the pipe's microcontroller
// reaches it: two register spaces behind its diagnostics commands.
//
// "bcon": byte registers named by a register number (0-0xFF) and an index
// (0-0xFF), addressed as the word register << 16 | index; a plain access
// is index 0. "lume": a 64 KiB byte space, read up to four bytes at a
// time (little-endian into the answer's value) and written four bytes at
// a time. An access outside either space answers status 3.
//
// Commands {operation, address word, data} (operations 0 bcon read, 1 bcon
// write, 2 indexed read, 3 indexed write, 4 lume read of `data` bytes,
// 5 lume write of the 32-bit `data`) answer {status, value}; status 0 is
// success. A test may make the n-th command (from 1) fail with status 1.
// Every command is logged.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class GlazonTcon {
public:
    static constexpr uint32_t kOk = 0, kFault = 1, kBadCommand = 2, kOutside = 3;
    static constexpr uint32_t kBconRegisters = 0x100, kBconIndexes = 0x100, kLumeBytes = 0x10000;
    struct Command {
        uint32_t operation, address, data;
    };
    struct Answer {
        uint32_t status, value;
    };

    GlazonTcon();
    Answer execute(const Command& command);
    void fail_command(uint32_t n) { fail_at_ = n; }
    const std::vector<Command>& log() const { return log_; }

    uint8_t bcon(uint32_t reg, uint32_t index = 0) const;
    void set_bcon(uint32_t reg, uint32_t index, uint8_t value);
    uint8_t lume(uint32_t address) const { return address < kLumeBytes ? lume_[address] : 0; }
    void set_lume(uint32_t address, uint8_t value) {
        if (address < kLumeBytes) lume_[address] = value;
    }

private:
    Answer bcon_access(uint32_t address, bool write, uint32_t data);
    Answer lume_read(uint32_t address, uint32_t bytes) const;
    Answer lume_write(uint32_t address, uint32_t value);

    std::map<uint32_t, uint8_t> bcon_;
    std::vector<uint8_t> lume_;
    std::vector<Command> log_;
    uint32_t fail_at_ = 0;
};

}  // namespace sim
