/*
 * Follows every write to the three cores through a small state machine kept for each of them.
 * on_write picks the core and whether its memory or control is meant; memory_write takes the phase
 * from kStopped through kClearing to kLoading, and control_write on to kReset, kRunning and back
 * to kStopped. The field next carries progress between calls and counts clears or program words
 * depending on the phase. A step out of order ends in fault.
 */
#include "sim/devices/mcu_loads.h"

namespace sim {

// The offending write is used up here: a zero into word 0 of a running core only stops it, and the
// clear has to begin with another one.
void McuLoads::fault(Core& c, const std::string& why) {
    c.phase = Phase::kStopped, c.next = 0;
    if (note_) note_(std::string("engine: ") + c.name + " load out of sequence: " + why);
}

void McuLoads::memory_write(Core& c, uint32_t word, uint32_t value) {
    switch (c.phase) {
        case Phase::kStopped:
            if (word == 0 && value == 0) {
                c.phase = Phase::kClearing, c.next = 1;
                return;
            }
            return fault(c, "memory written before its clear");
        case Phase::kClearing:
            if (word == c.next && value == 0) {
                // The count starts over because the program goes in from word 0 too. With
                // clear_words 1023, the zero into word 1022 makes next 1023 and switches the
                // phase.
                if (++c.next == c.clear_words) c.phase = Phase::kLoading, c.next = 0;
                return;
            }
            return fault(c, "cleared " + std::to_string(c.next) + " words, not " + std::to_string(c.clear_words));
        case Phase::kLoading:
            // Only the position is checked, not the value.
            if (word == c.next && word < c.program_words) {
                ++c.next;
                return;
            }
            return fault(c, "program word " + std::to_string(word) + " after " + std::to_string(c.next) + " of " +
                                std::to_string(c.program_words));
        case Phase::kReset: return fault(c, "memory written while held in reset");
        case Phase::kRunning: return fault(c, "memory written while running");
    }
}

void McuLoads::control_write(Core& c, uint32_t value) {
    if (value == kReset) {
        if (c.phase == Phase::kRunning) {
            c.phase = Phase::kStopped, c.next = 0;
            if (note_) note_(std::string("engine: ") + c.name + " stopped");
            return;
        }
        if (c.phase == Phase::kLoading && c.next == c.program_words) {
            c.phase = Phase::kReset, c.reset_at = now_ ? now_() : 0;
            return;
        }
        if (c.phase == Phase::kStopped) return;  // held in reset again
        return fault(c, "reset after " + std::to_string(c.next) + " of " +
                            std::to_string(c.phase == Phase::kLoading ? c.program_words : c.clear_words) + " words");
    }
    if (value == kRun && c.phase == Phase::kReset) {
        const uint64_t waited = (now_ ? now_() : 0) - c.reset_at;
        // A wait of 999 ticks is refused and one of 1000 accepted; a refusal means a whole new
        // load, not just a later start.
        if (waited < kPauseTicks) return fault(c, "started " + std::to_string(waited) + " ticks after its reset");
        c.phase = Phase::kRunning;
        if (note_)
            note_(std::string("engine: ") + c.name + " loaded " + std::to_string(c.program_words) + " words, running");
        return;
    }
    fault(c,
          "control " + std::to_string(value) + (c.phase == Phase::kRunning ? " while running" : " before its reset"));
}

void McuLoads::on_write(uint64_t offset, uint32_t value) {
    for (Core& c : cores_) {
        if (offset == c.control) return control_write(c, value);
        // Offset 0x20010 is word 4 of the second core. Unaligned offsets and those outside the
        // ranges are ignored.
        if (offset >= c.memory && offset < c.memory + c.memory_bytes && offset % 4 == 0)
            return memory_write(c, static_cast<uint32_t>((offset - c.memory) / 4), value);
    }
}

}  // namespace sim
