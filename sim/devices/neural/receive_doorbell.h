// The neural engine's receive doorbell: the camera's rings on the media
// bus arrive on wrapper line 104, which stays up until the firmware clears
// it by writing bit 8 (0x100) to its pending-clear word, 0x26B40098C (word
// 3 of the wrapper's pending-clear registers: lines 96 to 127). Other bits
// of the word belong to lines nothing drives here; they are recorded only.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class NeuralReceiveDoorbell : public MmioDevice {
public:
    static constexpr uint64_t kAcknowledge = 0x26B40098Cull;
    static constexpr unsigned kLine = 104;
    static constexpr uint32_t kBit = 1u << (kLine % 32);

    explicit NeuralReceiveDoorbell(std::function<void(unsigned line, bool level)> line) : line_(std::move(line)) {}

    void attach(Bus& bus) { bus.map(kAcknowledge, 4, this); }
    void detach(Bus& bus) { bus.unmap(this); }

    // The peer rang: the line goes up (it stays up while already pending).
    void ring();
    bool pending() const { return pending_; }
    unsigned rings() const { return rings_; }
    const std::vector<uint32_t>& acknowledges() const { return acknowledges_; }

    uint64_t read(uint64_t, unsigned) override { return 0; }
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    std::function<void(unsigned, bool)> line_;
    bool pending_ = false;
    unsigned rings_ = 0;
    std::vector<uint32_t> acknowledges_;
};

}  // namespace sim
