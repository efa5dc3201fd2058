/*
 * Register writes only store values until a nonzero value reaches the go register, and that write
 * runs the whole read-back before it returns. read_back copies the buffer out of DRAM, lets
 * decode_framework_log check and walk the copy, prints through say and stores one word back.
 * Address, size and slot must therefore be set before go.
 */
#include "sim/host/framework_log_host.h"

#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

namespace {

constexpr uint64_t kRegAddress = 0x00, kRegSize = 0x08, kRegSlot = 0x10, kRegGo = 0x18;
constexpr uint64_t kMaxBytes = 1 << 20;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Offset 0 fails because slot 0 holds the offsets themselves. With 128-byte slots in 1024 bytes,
// 128 to 896 pass in steps of 128, while 200 and 1024 fail.
bool message_offset(uint32_t v, uint64_t size, uint32_t slot) { return v >= slot && v < size && v % slot == 0; }

}  // namespace

FrameworkLog decode_framework_log(const uint8_t* bytes, uint64_t size, uint32_t slot) {
    FrameworkLog log;
    if (slot < 8 || size < 2ull * slot) return log;
    log.write = le32(bytes);
    log.read = le32(bytes + 4);
    if (!message_offset(log.write, size, slot) || !message_offset(log.read, size, slot)) return log;
    log.valid = true;
    // Equal offsets mean nothing is unread. With size 512, slot 128, read 384 and write 128, the
    // loop takes the message at 384, wraps to 128 past the offset slot, and stops.
    for (uint32_t at = log.read; at != log.write;) {
        const char* text = reinterpret_cast<const char*>(bytes + at);
        std::string message(text, strnlen(text, slot));
        while (!message.empty() && message.back() == '\n') message.pop_back();
        log.unread.push_back(message);
        at += slot;
        if (at >= size) at = slot;
    }
    return log;
}

FrameworkLogHost::FrameworkLogHost(KernelBoard& board) : board_(board) {
    board_.soc().bus().map(kBase, kWindowBytes, this);
}

FrameworkLogHost::~FrameworkLogHost() { board_.soc().bus().unmap(this); }

uint64_t FrameworkLogHost::read(uint64_t offset, unsigned) {
    switch (offset) {
        case kRegAddress: return address_;
        case kRegSize: return size_;
        case kRegSlot: return slot_;
        default: return 0;
    }
}

void FrameworkLogHost::write(uint64_t offset, unsigned, uint64_t value) {
    switch (offset) {
        case kRegAddress: address_ = value; break;
        case kRegSize: size_ = value; break;
        case kRegSlot: slot_ = value; break;
        case kRegGo:
            if (value) read_back();
            break;
        default: break;
    }
}

void FrameworkLogHost::say(const std::string& line) {
    if (board_.on_console_line) board_.on_console_line("host: " + line);
}

void FrameworkLogHost::read_back() {
    if (size_ == 0 || size_ > kMaxBytes || slot_ == 0 || slot_ > size_) {
        say(host_format("log buffer of %llu bytes in %llu-byte slots refused", ull(size_), ull(slot_)));
        return;
    }
    std::vector<uint8_t> bytes(size_);
    if (!board_.soc().dram().read(address_, bytes.data(), bytes.size())) {
        say(host_format("log buffer at 0x%llx is outside DRAM", ull(address_)));
        return;
    }
    // The check above keeps the slot within 1 MiB, so the narrowing loses nothing.
    FrameworkLog log = decode_framework_log(bytes.data(), size_, static_cast<uint32_t>(slot_));
    if (!log.valid) {
        say(host_format("log buffer at 0x%llx has offsets outside its slots", ull(address_)));
        return;
    }
    say(host_format("log buffer at 0x%llx: write offset %u, read offset %u, %zu unread", ull(address_), log.write,
                    log.read, log.unread.size()));
    for (const std::string& text : log.unread) say("log: " + text);
    const uint8_t read[4] = {uint8_t(log.write), uint8_t(log.write >> 8), uint8_t(log.write >> 16),
                             uint8_t(log.write >> 24)};
    // Only the read word at +4 is stored, after printing, so a second go without new messages
    // reports 0 unread. Refused or invalid buffers return earlier and keep their offset.
    board_.soc().dram().write(address_ + 4, read, sizeof read);
}

}  // namespace sim
