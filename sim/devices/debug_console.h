// A write-only debug console: bytes written to its data register are
// collected into lines and handed to the host side.
#pragma once
#include <functional>
#include <string>

#include "sim/core/bus.h"

namespace sim {

class DebugConsole : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x10;
    std::function<void(const std::string&)> on_line;

    uint64_t read(uint64_t, unsigned) override { return 0; }
    void write(uint64_t offset, unsigned, uint64_t value) override;

private:
    std::string line_;
};

}  // namespace sim
