/*
 * Serves the time code and the frequency register through two small bus devices that ignore
 * writes. Both read the owner's fields at each access, so a new offset or frequency shows at the
 * next read. attach gives the bus raw pointers to devices this object owns.
 */
#include "sim/devices/neural/time_base.h"

#include "sim/core/clock.h"

namespace sim {

class NeuralTimeBase::TimeCode : public MmioDevice {
public:
    explicit TimeCode(NeuralTimeBase& owner) : owner_(owner) {}
    uint64_t read(uint64_t offset, unsigned) override {
        const uint64_t code = owner_.clock_.now() + owner_.offset_;
        // A code of 0x100000005 reads 5 at offset 0 and 1 at offset 4, each from its own clock
        // sample.
        return offset < 4 ? static_cast<uint32_t>(code) : static_cast<uint32_t>(code >> 32);
    }
    void write(uint64_t, unsigned, uint64_t) override {}

private:
    NeuralTimeBase& owner_;
};

class NeuralTimeBase::Frequency : public MmioDevice {
public:
    explicit Frequency(NeuralTimeBase& owner) : owner_(owner) {}
    uint64_t read(uint64_t, unsigned) override { return owner_.frequency_; }
    void write(uint64_t, unsigned, uint64_t) override {}

private:
    NeuralTimeBase& owner_;
};

NeuralTimeBase::NeuralTimeBase(Clock& clock)
    : clock_(clock),
      time_code_(std::make_unique<TimeCode>(*this)),
      frequency_window_(std::make_unique<Frequency>(*this)) {}
NeuralTimeBase::~NeuralTimeBase() = default;

void NeuralTimeBase::attach(Bus& bus) {
    bus.map(kTimeCodeBase, 8, time_code_.get());
    bus.map(kFrequencyReg, 4, frequency_window_.get());
}

void NeuralTimeBase::detach(Bus& bus) {
    bus.unmap(time_code_.get());
    bus.unmap(frequency_window_.get());
}

}  // namespace sim
