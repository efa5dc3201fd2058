/*
 * Turns a store to the raise register into a log entry and a callback, or into a refusal count,
 * depending on what earlier stores left in the control and option registers.
 */
#include "sim/devices/vorio_irq_forward.h"

namespace sim {

uint64_t VorioIrqForward::read(uint64_t offset, unsigned) {
    if (offset == kControl) return control_;
    if (offset >= kConfigBase && offset < kConfigBase + 4ull * kLines) return options_[(offset - kConfigBase) / 4];
    return 0;
}

void VorioIrqForward::write(uint64_t offset, unsigned, uint64_t value) {
    if (offset == kControl) {
        control_ = static_cast<uint32_t>(value) & 1;
        return;
    }
    if (offset == kRaise) {
        uint64_t line = value;
        if (!enabled() || line >= kLines || options_[line] == 0) {
            ++refused_;
            return;
        }
        raised_.push_back(static_cast<uint32_t>(line));
        if (on_raise) on_raise(static_cast<uint32_t>(line));
        return;
    }
    if (offset >= kConfigBase && offset < kConfigBase + 4ull * kLines)
        options_[(offset - kConfigBase) / 4] = static_cast<uint32_t>(value);
}

}  // namespace sim
