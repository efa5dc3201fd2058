/*
 * Assembles four-byte frames one word at a time and acts on the fourth, logging a write or
 * answering a read.
 */
#include "sim/devices/glazon_backlight_rt4541.h"

namespace sim {

namespace {
constexpr uint8_t kWrite = 0x00, kRead = 0x20;
constexpr uint16_t kVersion = 0x83;
}  // namespace

uint32_t GlazonBacklightRt4541::word(uint32_t sent) {
    uint8_t byte = uint8_t(sent);
    frame_[position_] = byte;
    uint16_t r = uint16_t(frame_[1] << 8 | frame_[2]);
    uint32_t answer = 0;
    if (position_ == 3) {
        if (frame_[0] == kWrite) {
            writes_.push_back({clock_.ticks_to_us(clock_.now()), r, byte});
            regs_[r] = byte;
        } else if (frame_[0] == kRead) {
            ++reads_;
            // The version comes from set_version, so a write to 0x83 is stored but does not change
            // the answer.
            answer = r == kVersion ? version_ : reg(r);
        }
    }
    position_ = (position_ + 1) % 4;
    return answer;
}

}  // namespace sim
