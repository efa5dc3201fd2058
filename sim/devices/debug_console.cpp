/*
 * Gathers the low byte of writes to offset 0 and passes on_line the text before each newline.
 */
#include "sim/devices/debug_console.h"

namespace sim {

void DebugConsole::write(uint64_t offset, unsigned, uint64_t value) {
    if (offset != 0) return;
    char ch = static_cast<char>(value & 0xFF);
    if (ch != '\n') {
        line_.push_back(ch);
        return;
    }
    if (on_line) on_line(line_);
    line_.clear();
}

}  // namespace sim
