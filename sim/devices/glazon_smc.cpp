/*
 * Commands arrive as a pair of register writes, run against the key store and the shared DRAM
 * window, and leave a 64-bit answer in the inbox, which the firmware reads as payload, then
 * endpoint. Whatever changes the inbox or the mask ends in update(), which recomputes both
 * interrupt lines. While held, commands queue up unexecuted.
 */
#include "sim/devices/glazon_smc.h"

#include <algorithm>
#include <cstring>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {
constexpr uint64_t kMaskSet = 0x100, kMaskClear = 0x108, kInboxControl = 0x110, kOutboxControl = 0x114;
constexpr uint64_t kInboxRead = 0x810, kOutboxSend = 0x820;
constexpr uint32_t kEnable = 1, kEmpty = 1u << 17;
constexpr unsigned kWaitingShift = 53;

// Result in byte 0, size in byte 2, data in bytes 4-7: a two-byte value 0x1234 gives
// 0x0000123400020000.
uint64_t response(uint8_t result, uint8_t size, uint32_t data) {
    return uint64_t(result) | uint64_t(size) << 16 | uint64_t(data) << 32;
}
}  // namespace

GlazonSmc::GlazonSmc(WrapperIntc& intc, Dram& dram, uint64_t shared_phys)
    : intc_(intc), dram_(dram), shared_phys_(shared_phys) {
    update();
}

const std::vector<uint8_t>* GlazonSmc::key(uint32_t key) const {
    auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : &it->second;
}

void GlazonSmc::hold(bool on) {
    holding_ = on;
    if (!on) {
        // Held commands execute here, in sending order, so they see the keys and the window as
        // they are at release, not at sending.
        for (const Command& c : held_) push(c.endpoint, answer(c.payload));
        held_.clear();
    }
    update();
}

uint64_t GlazonSmc::answer(uint64_t payload) {
    uint8_t opcode = uint8_t(payload);
    uint8_t length = uint8_t(payload >> 16);
    uint32_t key = uint32_t(payload >> 32);
    switch (opcode) {
        case kSharedAddress: return shared_phys_;
        case kRead: {
            auto it = keys_.find(key);
            if (it == keys_.end()) return response(kUnknownKey, 0, 0);
            const std::vector<uint8_t>& v = it->second;
            uint32_t data = 0;
            // Short values leave the upper data bytes zero; longer ones answer zero data and
            // overwrite the start of the window.
            if (v.size() <= 4) std::memcpy(&data, v.data(), v.size());
            else dram_.write(shared_phys_, v.data(), std::min<size_t>(v.size(), kSharedBytes));
            return response(0, uint8_t(v.size()), data);
        }
        case kWrite: {
            // Checked before the DRAM read, so that stays within the window: 120 bytes pass, 121
            // answer kTooLong.
            if (length > kSharedBytes) return response(kTooLong, 0, 0);
            auto failing = failing_.find(key);
            if (failing != failing_.end()) return response(failing->second, 0, 0);
            std::vector<uint8_t> v(length);
            dram_.read(shared_phys_, v.data(), v.size());
            // The log copies the value, so this must precede the move below.
            if (clock_) key_writes_.push_back({clock_->ticks_to_us(clock_->now()), key, v});
            keys_[key] = std::move(v);
            if (on_key_write_) on_key_write_(key, keys_[key]);
            return response(0, 0, 0);
        }
        default: return response(kBadOpcode, 0, 0);
    }
}

void GlazonSmc::push(uint32_t endpoint, uint64_t payload) { inbox_.push_back({endpoint, payload}); }

void GlazonSmc::update() {
    uint32_t status = kOutboxNotFull | (inbox_.empty() ? 0 : kInboxNotEmpty);
    uint32_t active = status & ~mask_;
    intc_.set_internal_line(kInboxLine, (active & kInboxNotEmpty) != 0);
    intc_.set_internal_line(kOutboxLine, (active & kOutboxNotFull) != 0);
}

uint64_t GlazonSmc::read(uint64_t offset, unsigned) {
    switch (offset) {
        case kMaskSet:
        case kMaskClear: return mask_;
        case kInboxControl: return enable_[0] | (inbox_.empty() ? kEmpty : 0);
        case kOutboxControl: return enable_[1];
        case kInboxRead: return inbox_.empty() ? 0 : inbox_.front().payload;
        case kInboxRead + 8: {
            if (inbox_.empty()) return 0;
            Command c = inbox_.front();
            inbox_.pop_front();
            // Counted after the pop and capped at 7: ten queued answers leave nine, reported as 7.
            uint64_t waiting = std::min<uint64_t>(inbox_.size(), 7);
            update();
            return uint64_t(c.endpoint) | waiting << kWaitingShift;
        }
        default: return 0;
    }
}

void GlazonSmc::write(uint64_t offset, unsigned, uint64_t value) {
    uint32_t word = uint32_t(value);
    switch (offset) {
        case kMaskSet: mask_ |= word; break;
        case kMaskClear: mask_ &= ~word; break;
        case kInboxControl:
        case kOutboxControl: enable_[offset == kInboxControl ? 0 : 1] = word & kEnable; break;
        // Only latched; the second word sends it, and no interrupt state changes yet.
        case kOutboxSend: pending_word0_ = value; return;
        case kOutboxSend + 8: {
            Command c{uint32_t(value & 0xFF), pending_word0_};
            commands_.push_back(c);
            if (holding_) held_.push_back(c);
            else push(c.endpoint, answer(c.payload));
            break;
        }
        default: return;
    }
    update();
}

}  // namespace sim
