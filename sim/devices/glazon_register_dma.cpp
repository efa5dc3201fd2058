/*
 * Queues a command when the kick register is written and runs it at once or when complete() is
 * called. Running it walks the packets in DRAM and hands each register write, once its address is
 * checked, to the sink. Completion and errors set status bits that stay until written with 1, and
 * the interrupt line is then recomputed. Base registers are read while a packet runs, so they must
 * be programmed before that, not merely before the kick.
 */
#include "sim/devices/glazon_register_dma.h"

#include <cstring>

#include "sim/core/bounded_log.h"

namespace sim {

namespace {

enum Reg : uint64_t {
    kControl = 0x00,
    kIrqStatus = 0x04,
    kIrqEnable = 0x08,
    kStatus = 0x0C,
    kBase0 = 0x24,
    kKickLow = 0x4C,
    kKickHigh = 0x50,
    kKickCommand = 0x54,
    kVersion = 0xB4,
};

constexpr uint32_t kDone = 1u << 0;
constexpr uint32_t kParseError = 1u << 1;
constexpr uint32_t kBoundsError = 1u << 4;
constexpr uint32_t kBusy = 1u << 31;
constexpr uint32_t kRunCommand = 0x11;
constexpr uint32_t kResetSequencer = 7;
constexpr unsigned kBusyReads = 2;

constexpr uint32_t kRegValuePattern = 0x0002C007;
constexpr uint32_t kRegValueMask = 0x0002C007;
constexpr uint32_t kJumpPattern = 0x3;
constexpr uint32_t kJumpMask = 0xF;

}  // namespace

uint32_t GlazonRegisterDma::read(uint64_t offset) {
    switch (offset) {
        case kIrqStatus: return status_;
        case kStatus: {
            // Tested before the countdown, so a reset reads busy exactly twice; a waiting command
            // keeps the bit high however often it is read.
            uint32_t busy = (busy_reads_ > 0 || !waiting_.empty()) ? kBusy : 0;
            if (busy_reads_) --busy_reads_;
            return busy | counter_ << 16;
        }
        case kVersion: return version_;
        default: return offset < kWindowBytes ? regs_[offset / 4] : 0;
    }
}

void GlazonRegisterDma::write(uint64_t offset, uint32_t value) {
    if (offset >= kWindowBytes) return;
    switch (offset) {
        case kIrqStatus:
            status_ &= ~value;
            update_line();
            return;
        case kStatus:
        case kVersion: return;  // read only
        case kControl:
            if (value & 1) busy_reads_ = kBusyReads;
            break;
        case kKickCommand:
            if (value == kResetSequencer) {
                busy_reads_ = kBusyReads;
            } else if ((value & kRunCommand) == kRunCommand) {
                // The address is captured now, so later writes to the address registers do not
                // move a waiting command. Command word 0x411 runs 4 words.
                uint64_t address = uint64_t(regs_[kKickHigh / 4] & 0x3FF) << 32 | regs_[kKickLow / 4];
                kicks_.emplace_back(address, value);
                bound_log(kicks_, kLogKeep);
                waiting_.push_back(Kick{address, (value >> 8) & 0x3FFFFF});
                // This runs the oldest command, which is not this one if others still wait from
                // manual mode.
                if (auto_complete_) complete(1);
            }
            break;
        case kIrqEnable:
            regs_[offset / 4] = value;
            update_line();
            return;
        default: break;
    }
    regs_[offset / 4] = value;
}

unsigned GlazonRegisterDma::complete(unsigned n) {
    unsigned ran = 0;
    for (; ran < n && !waiting_.empty(); ++ran) {
        Kick kick = waiting_.front();
        // Removed before it runs, so a sink that asks for the status or waiting() sees only the
        // commands behind it.
        waiting_.pop_front();
        run(kick);
    }
    return ran;
}

void GlazonRegisterDma::run(const Kick& kick) {
    // After an error the counter stays put, but writes already performed are not undone.
    if (!parse(kick.address, kick.words, true)) return;
    counter_ = (counter_ + 1) & 63;
    raise(kDone);
}

bool GlazonRegisterDma::read_word(uint64_t address, uint32_t* out) {
    if (address + 4 > dram_.size()) return false;
    std::memcpy(out, dram_.host(address, 4), 4);
    return true;
}

bool GlazonRegisterDma::perform(uint64_t register_address, uint32_t value) {
    uint64_t offset = register_address;
    // Absolute addresses become offsets, others are taken as offsets already: with a base of
    // 0x1000000, both 0x1000040 and 0x40 mean 0x40.
    if (register_address >= space_base_ && register_address - space_base_ < space_bytes_) offset -= space_base_;
    if (offset >= space_bytes_ || (offset & 3)) {
        raise(kBoundsError);
        return false;
    }
    performed_.emplace_back(offset, value);
    bound_log(performed_, kLogKeep);
    sink_(offset, value);
    return true;
}

bool GlazonRegisterDma::parse(uint64_t address, uint64_t words, bool allow_jump) {
    uint64_t at = 0;
    auto word = [&](uint32_t* out) {
        if (at >= words || !read_word(address + 4 * at, out)) return false;
        ++at;
        return true;
    };
    while (at < words) {
        uint32_t header = 0;
        // If the header lies outside DRAM it stays 0 and the position does not move, so the direct
        // branch fails on the same address and reports a parse error.
        word(&header);
        if ((header & 2) == 0) {  // direct
            uint32_t entry = header >> 30;
            // The OR needs the base's low 18 bits clear. Base register 0x8000 and header
            // 0x00040005 write two values, to 0x80004 and 0x80008.
            uint64_t target = uint64_t(regs_[(kBase0 / 4) + entry]) << 4 | (header & 0x3FFFC);
            uint32_t count = ((header >> 18) & 0xFFF) + 1;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t value = 0;
                if (!word(&value)) return raise(kParseError), false;
                if (!perform(target, value)) return false;
                if (header & 1) target += 4;
            }
        } else if ((header & kRegValueMask) == kRegValuePattern) {
            uint32_t w1 = 0, w2 = 0, bytes = 0;
            if (!word(&w1) || !word(&w2) || !word(&bytes) || (bytes & 3)) return raise(kParseError), false;
            // Both addresses straddle words: header 0x4002C007, w1 0x40123456 and w2 0x8 give
            // values at 0x12345640 and target 0x84.
            uint64_t values = uint64_t(w1 & 0xFFFFFF) << 8 | header >> 24;
            uint64_t target = uint64_t(w2 & 0xFFFFFFF) << 4 | w1 >> 28;
            for (uint32_t i = 0; i < bytes / 4; ++i) {
                uint32_t value = 0;
                // The values lie outside the command, so they use read_word and do not count
                // towards its length; a failure here is a bounds error.
                if (!read_word(values + 4 * i, &value)) return raise(kBoundsError), false;
                if (!perform(target + 4 * i, value)) return false;
            }
        } else if ((header & kJumpMask) == kJumpPattern && allow_jump) {
            uint32_t low = 0;
            // A jump must be the command's last packet, since nothing returns to the words after
            // it.
            if (!word(&low) || at != words) return raise(kParseError), false;
            uint64_t start = uint64_t(header >> 28) << 32 | low;
            // Passing false makes a second jump a parse error, so chained buffers cannot loop or
            // recurse deeper. Header 0x80000103 goes on for 16 words with address bits 32-35 equal
            // to 8.
            return parse(start, (header >> 4) & 0x3FFFFF, false);
        } else {
            return raise(kParseError), false;
        }
    }
    return true;
}

void GlazonRegisterDma::raise(uint32_t bits) {
    status_ |= bits;
    update_line();
}

void GlazonRegisterDma::update_line() {
    // The callback gets the current level even when it has not changed.
    if (line_) line_((status_ & regs_[kIrqEnable / 4]) != 0);
}

}  // namespace sim
