// The host's PHY driver behind the external cores' remote ports
// (endpoint 42, "lyxdptx-port"): the firmware's commands 0-19, each a
// 64-byte header (flags in the top half of +0, the code at +4, the body
// length at +8, the tag "ipcx" at +12, zeros to +64) and a body from +64
// (+0x40 first word, +0x50 the argument, drive entries from +0x60). Every
// command is checked against that layout before it is answered; the answer
// is the command's own size with the status at +0x40 and the value at
// +0x50. The PHY keeps what a real one would: its rate, lane count,
// downspread and the per-lane drive entries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class GlazonRemotePhy {
public:
    static constexpr uint32_t kTag = 0x69706378;
    static constexpr size_t kHeader = 0x40;
    static constexpr uint32_t kLastCode = 19;
    static constexpr uint8_t kMaxRate = 0x1E;

    using Bytes = std::vector<uint8_t>;

    // The answer to `command`; false and the reason when it breaks the layout
    // (no answer is given then: a real driver drops such a message).
    bool answer(const Bytes& command, Bytes* out, std::string* error);

    uint32_t commands() const { return commands_; }
    // The code and answered status of the last command taken.
    uint32_t last_code() const { return last_code_; }
    uint32_t last_status() const { return last_status_; }
    uint32_t activations() const { return activations_; }
    uint8_t rate() const { return rate_; }
    uint8_t lanes() const { return lanes_; }

private:
    uint32_t commands_ = 0, activations_ = 0, last_code_ = 0, last_status_ = 0;
    uint8_t rate_ = 0x0A, lanes_ = 4;
    bool downspread_ = false;
    uint64_t drive_[8] = {};
};

}  // namespace sim
