#include "sim/devices/zura/pstate_banks.h"

#include "sim/core/bounded_log.h"
#include "sim/devices/zura/pstate_map.h"

namespace sim {

namespace {
constexpr uint64_t kTicksPerUs = 24;
}

PstateBanks::PstateBanks(Clock& clock, std::function<void(unsigned, bool)> set_line)
    : clock_(clock), set_line_(std::move(set_line)), banks_(kPstateBankCount), transition_us_(kPstateTransitionUs) {}

void PstateBanks::attach(Bus& bus) { bus.map(kPstateBankBase, kPstateBankStride * kPstateBankCount, this); }

uint64_t PstateBanks::read(uint64_t offset, unsigned) {
    // The bank index is not checked: it relies on offsets staying inside the four strides that
    // attach maps.
    unsigned bank = unsigned(offset / kPstateBankStride);
    uint64_t reg = offset % kPstateBankStride;
    const Bank& b = banks_[bank];
    if (reg == kPstateStatusOffset)
        return (b.busy ? kPstateStatusBusy : 0) | (uint32_t(b.encoding) << kPstateStatusLevelShift);
    if (reg == kPstateRequestOffset) return b.request;
    return 0;
}

void PstateBanks::write(uint64_t offset, unsigned, uint64_t value) {
    unsigned bank = unsigned(offset / kPstateBankStride);
    uint64_t reg = offset % kPstateBankStride;
    if (reg == kPstateRequestOffset) {
        start(bank, uint32_t(value));
    } else if (reg == kPstateAckOffset && (value & 1) && kPstateCompletionLine[bank]) {
        set_line_(kPstateCompletionLine[bank], false);
    } else if (reg == kPstateMirrorOffset && bank == 0) {
        mirror_.push_back(uint32_t(value));
        bound_log(mirror_, kModelLogKeep);
    }
}

void PstateBanks::start(unsigned bank, uint32_t value) {
    Bank& b = banks_[bank];
    b.request = value;
    b.requests.push_back(value & 0xF);
    bound_log(b.requests, kModelLogKeep);
    b.busy = true;
    // A request made during a transition replaces it: the old event is cancelled, the full time
    // starts again and only the newest encoding takes effect. A done of 0 means no event is
    // scheduled.
    if (b.done) clock_.cancel(b.done);
    // With the default 30 us this is 30 * 24 = 720 ticks.
    b.done = clock_.schedule_after(transition_us_ * kTicksPerUs, [this, bank] { finish(bank); });
}

void PstateBanks::finish(unsigned bank) {
    Bank& b = banks_[bank];
    // The event has fired, so its id is dropped before a later start could try to cancel it.
    b.done = 0;
    b.busy = false;
    b.encoding = b.request & 0xF;
    // Raised last, so whatever reacts to the line already reads the new level and busy clear.
    if (kPstateCompletionLine[bank]) set_line_(kPstateCompletionLine[bank], true);
}

// Takes effect at once, with no log entry, busy period or completion line. A transition already
// running still ends later, with this encoding, because finish takes it from request.
void PstateBanks::set_encoding(unsigned bank, uint32_t encoding) {
    banks_[bank].encoding = encoding & 0xF;
    banks_[bank].request = encoding & 0xF;
}
uint32_t PstateBanks::encoding(unsigned bank) const { return banks_[bank].encoding; }
bool PstateBanks::busy(unsigned bank) const { return banks_[bank].busy; }
const std::vector<uint32_t>& PstateBanks::requests(unsigned bank) const { return banks_[bank].requests; }

// A device of its own because the doorbell window is mapped apart from the words; its state stays
// in the owner, which must outlive it.
class RequestRegisters::Doorbell : public MmioDevice {
public:
    explicit Doorbell(RequestRegisters& owner) : owner_(owner) {}
    uint64_t read(uint64_t offset, unsigned) override {
        return offset == kRequestDoorbellPending ? owner_.pending_ : 0;
    }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        if (offset == kRequestDoorbellRing) owner_.ring(uint32_t(value));
        if (offset == kRequestDoorbellClear) owner_.clear(uint32_t(value));
    }

private:
    RequestRegisters& owner_;
};

RequestRegisters::RequestRegisters(std::function<void(unsigned, bool)> set_line)
    : set_line_(std::move(set_line)), doorbell_(std::make_unique<Doorbell>(*this)) {}

// Defined here, where Doorbell is a complete type, as the unique_ptr needs to delete it.
RequestRegisters::~RequestRegisters() = default;

void RequestRegisters::attach(Bus& bus) {
    // Sizes the store to 4096 words and zeroes it. Before attach it is empty, so put drops values
    // and get returns 0.
    words_.assign(kRequestBankCount * kRequestBankBytes / 4, 0);
    bus.map(kRequestRegisterBase, kRequestBankCount * kRequestBankBytes, this);
    bus.map(kRequestDoorbellBase, kRequestDoorbellBytes, doorbell_.get());
}

void RequestRegisters::detach(Bus& bus) {
    bus.unmap(this);
    bus.unmap(doorbell_.get());
}

void RequestRegisters::request(uint32_t n, uint32_t value) {
    put(4ull * n, value);
    ring(pm_doorbell_bit(n));
}

void RequestRegisters::ring(uint32_t bits) {
    bits &= 0xFF;
    pending_ |= bits;
    for (unsigned b = 0; b < 8; ++b)
        if (bits & (1u << b)) set_line_(kRequestFirstIndex + b, true);
}

void RequestRegisters::clear(uint32_t bits) {
    bits &= pending_;
    pending_ &= ~bits;
    for (unsigned b = 0; b < 8; ++b)
        if (bits & (1u << b)) set_line_(kRequestFirstIndex + b, false);
}
uint64_t RequestRegisters::read(uint64_t offset, unsigned) { return get(offset); }
void RequestRegisters::write(uint64_t offset, unsigned, uint64_t value) { put(offset, uint32_t(value)); }
void RequestRegisters::put(uint64_t offset, uint32_t value) {
    if (offset / 4 < words_.size()) words_[offset / 4] = value;
}
uint32_t RequestRegisters::get(uint64_t offset) const { return offset / 4 < words_.size() ? words_[offset / 4] : 0; }

// set_line is copied into both members, not moved, since each needs its own.
PstateModels::PstateModels(Clock& clock, Bus& bus, std::function<void(unsigned, bool)> set_line)
    : bus_(bus), banks_(clock, set_line), requests_(set_line) {
    banks_.attach(bus);
    requests_.attach(bus);
}

// Unmaps while the members still exist, so the bus is not left pointing at destroyed devices.
PstateModels::~PstateModels() {
    bus_.unmap(&banks_);
    requests_.detach(bus_);
}

}  // namespace sim
