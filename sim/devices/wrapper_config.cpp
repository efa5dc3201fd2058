/*
 * Gives each of five scattered registers its own 4-byte bus device, which passes accesses back to
 * the owner with the register's window offset. The values sit in one array in kRegisters order,
 * found by index_of(). Bus reads and writes are logged, while reg() and poke() reach the same
 * values without a log entry.
 */
#include "sim/devices/wrapper_config.h"

#include "sim/core/bounded_log.h"

namespace sim {

// One claimed register of the wrapper window.
class WrapperConfig::Register : public MmioDevice {
public:
    Register(WrapperConfig& owner, uint64_t offset) : owner_(owner), offset_(offset) {}
    // The bus offset and width are ignored: an access acts on the whole register.
    uint64_t read(uint64_t, unsigned) override { return owner_.read(offset_); }
    void write(uint64_t, unsigned, uint64_t value) override { owner_.write(offset_, value); }

private:
    WrapperConfig& owner_;
    uint64_t offset_;
};

WrapperConfig::WrapperConfig() = default;
WrapperConfig::~WrapperConfig() = default;

void WrapperConfig::attach(Bus& bus, uint64_t wrapper_base) {
    for (uint64_t offset : kRegisters) {
        // The bus is handed a raw pointer; holding the devices by unique_ptr keeps their addresses
        // fixed while the vector grows.
        registers_.push_back(std::make_unique<Register>(*this, offset));
        bus.map(wrapper_base + offset, sizeof(uint32_t), registers_.back().get());
    }
}

int WrapperConfig::index_of(uint64_t offset) {
    for (size_t i = 0; i < kRegisters.size(); ++i)
        if (kRegisters[i] == offset) return static_cast<int>(i);
    return -1;
}

uint32_t WrapperConfig::reg(uint64_t offset) const {
    int i = index_of(offset);
    return i < 0 ? 0 : values_[i];
}

void WrapperConfig::poke(uint64_t offset, uint32_t value) {
    int i = index_of(offset);
    if (i >= 0) values_[i] = value;
}

uint64_t WrapperConfig::read(uint64_t offset) {
    uint32_t value = reg(offset);
    log_.push_back({offset, false, value});
    bound_log(log_, kModelLogKeep);
    return value;
}

void WrapperConfig::write(uint64_t offset, uint64_t value) {
    uint32_t word = static_cast<uint32_t>(value);
    poke(offset, word);
    log_.push_back({offset, true, word});
    bound_log(log_, kModelLogKeep);
}

}  // namespace sim
