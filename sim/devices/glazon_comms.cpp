/*
 * Serves bus accesses from an array of 32-bit words and logs the writes; set_word changes the same
 * words without logging.
 */
#include "sim/devices/glazon_comms.h"

namespace sim {

uint64_t GlazonComms::read(uint64_t offset, unsigned width) {
    unsigned index = unsigned(offset / 4);
    if (index >= kWords) return 0;
    uint64_t value = words_[index];
    // An 8-byte access at the last word covers that word alone, the upper half reading as zero.
    if (width == 8 && index + 1 < kWords) value |= uint64_t(words_[index + 1]) << 32;
    return value;
}

void GlazonComms::write(uint64_t offset, unsigned width, uint64_t value) {
    unsigned index = unsigned(offset / 4);
    if (index >= kWords) return;
    words_[index] = uint32_t(value);
    // An 8-byte write makes two log entries, low word first.
    writes_.push_back({index, uint32_t(value)});
    if (width == 8 && index + 1 < kWords) {
        words_[index + 1] = uint32_t(value >> 32);
        writes_.push_back({index + 1, uint32_t(value >> 32)});
    }
}

}  // namespace sim
