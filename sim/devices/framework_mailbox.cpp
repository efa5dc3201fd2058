/*
 * Connects the firmware's bus windows to host-side calls. A Window forwards its accesses to
 * fw_read or fw_write with its index, and register and doorbell writes reach the host through
 * optional callbacks. In the other direction ring_firmware sets pending bits and the firmware
 * clears them; both paths end in update, which compares pending_ with raised_ and reports only
 * changes of the interrupt lines.
 */
#include "sim/devices/framework_mailbox.h"

namespace sim {

namespace {
constexpr uint64_t kGprWindow = 0x23C000000ull;
enum { kRegs = 0, kSet = 1, kClear = 2, kPending = 3 };
}  // namespace

const FrameworkMailbox::Layout FrameworkMailbox::kCamera = {
    0x22C104170ull, 0x22C1043F8ull, 0x22C1043F4ull, 0x22C1043F0ull, 4, false};
const FrameworkMailbox::Layout FrameworkMailbox::kVideoEncoder = {
    kGprWindow + 0x1050018, kGprWindow + 0x1050008, kGprWindow + 0x1050014, kGprWindow + 0x1050014, 24, true};
const FrameworkMailbox::Layout FrameworkMailbox::kNeuralEngine = {
    0x26B840048ull, 0x26B84C000ull, 0x26B848000ull, 0x26B848000ull, 17, true};

const FrameworkMailbox::Layout& FrameworkMailbox::layout_of_build(unsigned build) {
    // Build numbers other than 2 and 3 get the camera layout.
    return build == 2 ? kVideoEncoder : build == 3 ? kNeuralEngine : kCamera;
}

class FrameworkMailbox::Window : public MmioDevice {
public:
    Window(FrameworkMailbox& owner, int which) : owner_(owner), which_(which) {}
    uint64_t read(uint64_t offset, unsigned) override { return owner_.fw_read(which_, offset); }
    void write(uint64_t offset, unsigned, uint64_t value) override { owner_.fw_write(which_, offset, value); }

private:
    FrameworkMailbox& owner_;
    int which_;
};

FrameworkMailbox::FrameworkMailbox(const Layout& layout, std::function<void(unsigned, bool)> raise)
    : layout_(layout), raise_(std::move(raise)) {
    windows_.push_back(std::make_unique<Window>(*this, kRegs));
    windows_.push_back(std::make_unique<Window>(*this, kSet));
    windows_.push_back(std::make_unique<Window>(*this, kClear));
    // windows_ is indexed by the enum, so creation order matters and the optional pending window
    // comes last; with a shared address the clear window serves both.
    if (layout_.pending != layout_.clear) windows_.push_back(std::make_unique<Window>(*this, kPending));
}

FrameworkMailbox::~FrameworkMailbox() = default;

void FrameworkMailbox::attach(Bus& bus) {
    bus.map(layout_.registers, 32, windows_[kRegs].get());
    bus.map(layout_.set, 4, windows_[kSet].get());
    bus.map(layout_.clear, 4, windows_[kClear].get());
    if (windows_.size() > kPending) bus.map(layout_.pending, 4, windows_[kPending].get());
}

void FrameworkMailbox::detach(Bus& bus) {
    // The windows stay allocated, so attach can map the same ones again.
    for (auto& w : windows_) bus.unmap(w.get());
}

void FrameworkMailbox::set_reg(unsigned r, uint32_t v) {
    if (r < 8) regs_[r] = v;
}

void FrameworkMailbox::ring_firmware(unsigned group) {
    // Shifting a 32-bit value by 32 or more is undefined.
    if (group >= 32) return;
    pending_ |= 1u << group;
    update();
}

uint64_t FrameworkMailbox::fw_read(int which, uint64_t offset) {
    switch (which) {
        case kRegs: return offset % 4 == 0 && offset < 32 ? regs_[offset / 4] : 0;
        case kClear:  // the shared clear/pending register reads pending
        case kPending: return pending_;
        default: return 0;
    }
}

void FrameworkMailbox::fw_write(int which, uint64_t offset, uint64_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    switch (which) {
        case kRegs:
            if (offset % 4 || offset >= 32) return;
            // Stored before the callback runs, so a callback that calls reg() already sees the new
            // value.
            regs_[offset / 4] = v;
            if (on_register) on_register(static_cast<unsigned>(offset / 4), v);
            return;
        case kSet:
            if (on_doorbell && v) on_doorbell(v);
            return;
        case kClear:
            // Writing ones clears: pending 0b101 acknowledged with 0b001 leaves 0b100, so group 2
            // still holds its interrupt.
            pending_ &= ~v;
            update();
            return;
        default: return;
    }
}

void FrameworkMailbox::update() {
    if (!raise_) return;
    if (layout_.shared_line) {
        // One line stands for all 32 groups: a second doorbell while one is pending raises nothing
        // new, and the line drops only once the last bit is cleared.
        const uint32_t level = pending_ ? 1 : 0;
        if (level != raised_) raise_(layout_.line0, level != 0);
        raised_ = level;
        return;
    }
    // Without sharing, only groups 0-3 have lines; a higher group just shows in the pending word.
    for (unsigned k = 0; k < 4; ++k) {
        const uint32_t bit = 1u << k;
        if ((pending_ & bit) != (raised_ & bit)) raise_(layout_.line0 + k, (pending_ & bit) != 0);
    }
    raised_ = pending_ & 0xF;
}

}  // namespace sim
