// A doorbell register page of another processor (the camera block's, the
// SMC's): every 32-bit write is recorded and handed to the listener, which
// plays the processor that the doorbell wakes. Reads answer 0.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class DoorbellPage : public MmioDevice {
public:
    static constexpr uint64_t kBytes = 0x1000;
    using Listener = std::function<void(uint64_t offset, uint32_t value)>;

    void set_listener(Listener listener) { listener_ = std::move(listener); }
    const std::vector<std::pair<uint64_t, uint32_t>>& writes() const { return writes_; }

    uint64_t read(uint64_t, unsigned) override { return 0; }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        writes_.emplace_back(offset, uint32_t(value));
        if (listener_) listener_(offset, uint32_t(value));
    }

private:
    Listener listener_;
    std::vector<std::pair<uint64_t, uint32_t>> writes_;
};

}  // namespace sim
