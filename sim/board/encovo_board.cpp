#include "sim/board/encovo_board.h"

#include "sim/board/kernel_board.h"

namespace sim {

namespace {
// The framework mailbox model's words inside the window.
constexpr uint64_t kDoorbellSet = 0x1050008, kDoorbellClear = 0x1050014, kMailboxRegs = 0x1050018;
constexpr uint64_t kMailboxEnd = kMailboxRegs + 32;
}  // namespace

class EncovoBoard::TimeCode : public MmioDevice {
public:
    explicit TimeCode(EncovoBoard& owner) : owner_(owner) {}
    uint64_t read(uint64_t offset, unsigned width) override {
        const uint64_t t = owner_.time_code();
        return width == 8 ? t : offset >= 4 ? t >> 32 : t & 0xFFFFFFFFu;
    }
    void write(uint64_t, unsigned, uint64_t) override {}

private:
    EncovoBoard& owner_;
};

EncovoBoard::EncovoBoard(KernelBoard& board, uint32_t chip_version)
    : kernel_(board), time_code_(std::make_unique<TimeCode>(*this)) {
    regs_.poke(kChipVersion, chip_version << 16);
    regs_.poke(kTicksPerUs, kDefaultTicksPerUs);
    Bus& bus = board.soc().bus();
    // The always-on power manager and its DRAM status word sit inside this
    // window on the kernel board; the encoder has neither.
    board.power_manager().detach(bus);
    board.force_wakeup().detach(bus);
    regs_.attach(bus, kWindow,
                 {{0, kDoorbellSet},
                  {kDoorbellSet + 4, kDoorbellClear},
                  {kMailboxEnd, kTimeCode},
                  {kTimeCode + 8, kWindowBytes}});
    bus.map(kWindow + kTimeCode, 8, time_code_.get());
    blocks_ =
        std::make_unique<EncoderBlocks>(board.soc().clock(), regs_, board.soc().dram(),
                                        [&board](unsigned line, bool level) { board.intc().set_line(line, level); });
    regs_.set_on_write([this](uint64_t offset, uint32_t value) { blocks_->on_write(offset, value); });
}

EncovoBoard::~EncovoBoard() {
    regs_.set_on_write(nullptr);
    blocks_.reset();
    Bus& bus = kernel_.soc().bus();
    bus.unmap(time_code_.get());
    regs_.detach(bus);
}

uint64_t EncovoBoard::time_code() const {
    const Clock& clock = kernel_.soc().clock();
    return clock.ticks_to_us(clock.now()) * regs_.reg(kTicksPerUs);
}

}  // namespace sim
