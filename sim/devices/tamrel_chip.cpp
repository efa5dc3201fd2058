/*
 * Models an I2C target whose frames reach a small memory map, plus the firmware that answers a
 * report mailbox there. Bytes from write() gather in frame_, and memory changes only when stop()
 * or the next start() calls finish_frame(), which keeps a read window, starts an image or pokes
 * the data. A read start then serves the window kept from the last set-up frame. Mailbox commands
 * run inside finish_frame(), so their answer is in place when it returns.
 */
#include "sim/devices/tamrel_chip.h"

namespace sim {

namespace {

constexpr uint8_t kFrameWrite = 0x01, kFrameRead = 0x00;
constexpr unsigned kFrameHeader = 6;
constexpr uint8_t kCommandMagic = 0xF1, kSet = 0x03, kGet = 0x02, kInputType = 0x10;
constexpr uint8_t kDeclined = 0x02, kNothingQueued = 0x03;
constexpr uint32_t kMagic = 0x4C524D54;  // "TMRL"
constexpr unsigned kImageHeader = 12;
const std::vector<uint8_t> kVersion = {0x02, 0x01, 0x00, 0x07};

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

}  // namespace

TamrelChip::TamrelChip() : load_(kLoadBytes, 0xFF), crashlog_(kCrashlogBytes) {
    for (unsigned i = 0; i < kCrashlogBytes; ++i) crashlog_[i] = uint8_t(0xC0 + i);
}

std::vector<uint8_t> TamrelChip::make_image(uint32_t bytes) {
    if (bytes < kImageHeader) bytes = kImageHeader;
    std::vector<uint8_t> image(bytes);
    uint32_t sum = 0;
    // Adds the byte as stored, after truncation to 8 bits, since run_image() sums stored bytes.
    // For 14 bytes the data is 87 and 94, so the header carries length 14 and sum 181.
    for (uint32_t i = kImageHeader; i < bytes; ++i) sum += image[i] = uint8_t(i * 7 + 3);
    uint32_t words[3] = {kMagic, bytes, sum};
    for (unsigned w = 0; w < 3; ++w)
        for (unsigned b = 0; b < 4; ++b) image[4 * w + b] = uint8_t(words[w] >> (8 * b));
    return image;
}

void TamrelChip::queue_input(std::vector<uint8_t> report) {
    inputs_.push_back(std::move(report));
    update_line();
}

void TamrelChip::update_line() {
    // Reports queued while the chip is stopped wait in inputs_, and the line rises once
    // run_image() succeeds.
    if (line_) line_(running_ && !inputs_.empty());
}

bool TamrelChip::accessible(uint32_t address, uint32_t length) const {
    if (failing_) return false;
    // The end is computed in 64 bits because an address near 0xFFFFFFFF plus a length would wrap
    // in 32 bits and could pass the range checks.
    uint64_t end = uint64_t(address) + length;
    if (address >= kLoadBase && end <= uint64_t(kLoadBase) + kLoadBytes) return true;
    if (address >= kCrashlogBase && end <= uint64_t(kCrashlogBase) + kCrashlogBytes) return true;
    if (address >= kMailboxWrite && end <= kMailboxEnd + 4) return running_;
    return (address == kRunRegister || address == kHealthRegister) && length == 4;
}

uint8_t TamrelChip::peek(uint32_t address) const {
    if (address >= kLoadBase && address < kLoadBase + kLoadBytes) return load_[address - kLoadBase];
    if (address >= kCrashlogBase && address < kCrashlogBase + kCrashlogBytes) return crashlog_[address - kCrashlogBase];
    if (address >= kHealthRegister && address < kHealthRegister + 4)
        return uint8_t((vboost_ << 11) >> (8 * (address - kHealthRegister)));
    if (address >= kRunRegister && address < kRunRegister + 4) return address == kRunRegister ? running_ : 0;
    auto it = mailbox_.find(address);
    return it == mailbox_.end() ? 0 : it->second;
}

void TamrelChip::poke(uint32_t address, uint8_t value) {
    if (address >= kLoadBase && address < kLoadBase + kLoadBytes) {
        load_[address - kLoadBase] = value;
        ++bytes_loaded_;
    } else if (address >= kMailboxWrite && address <= kMailboxEnd) {
        mailbox_[address] = value;
    }
}

bool TamrelChip::start(uint8_t address_byte) {
    // A repeated start also ends the frame before it, so a read set-up must be committed here
    // before the read window is checked.
    finish_frame();
    frame_.clear();
    if (address_byte & 1) {
        if (!accessible(read_address_, read_length_)) {
            ++refused_;
            return false;
        }
        if (read_address_ >= kLoadBase && read_address_ < kLoadBase + kLoadBytes) load_reads_.push_back(read_length_);
        if (read_address_ >= kCrashlogBase && read_address_ < kCrashlogBase + kCrashlogBytes)
            crashlog_reads_.push_back(read_length_);
        reading_ = true;
        read_done_ = 0;
        return true;
    }
    reading_ = false;
    return true;
}

bool TamrelChip::write(uint8_t byte) {
    frame_.push_back(byte);
    if (frame_.size() == kFrameHeader) {
        uint32_t address = le32(frame_, 1), length = uint32_t(frame_[5]) + 1;
        // The sixth byte completes the address and length, the first point at which access can be
        // judged. Data bytes after it are acknowledged without a count, as finish_frame() checks
        // the total.
        if ((frame_[0] == kFrameWrite || frame_[0] == kFrameRead) && accessible(address, length)) return true;
        ++refused_;
        return false;
    }
    return frame_[0] == kFrameWrite || frame_[0] == kFrameRead;
}

uint8_t TamrelChip::read() {
    uint8_t b = read_done_ < read_length_ ? peek(read_address_ + read_done_) : 0xFF;
    ++read_done_;
    return b;
}

void TamrelChip::stop() {
    finish_frame();
    frame_.clear();
    reading_ = false;
}

void TamrelChip::finish_frame() {
    if (frame_.size() < kFrameHeader) return;
    uint32_t address = le32(frame_, 1), length = uint32_t(frame_[5]) + 1;
    if (frame_[0] == kFrameRead && frame_.size() == kFrameHeader) {
        read_address_ = address;
        read_length_ = length;
    }
    // Access is checked again because the chip may have stopped or begun failing since the header
    // was acknowledged. The size must match exactly: a length byte of 3 means 4 data bytes and a
    // 10-byte frame.
    if (frame_[0] != kFrameWrite || frame_.size() != kFrameHeader + length || !accessible(address, length)) {
        frame_.clear();
        return;
    }
    if (address >= kLoadBase && address < kLoadBase + kLoadBytes) load_writes_.push_back(length);
    if (address == kRunRegister) {
        // accessible() admits this register only with length 4, so the four bytes le32() needs are
        // present.
        if (le32(frame_, kFrameHeader) == 1) run_image();
    } else {
        for (uint32_t i = 0; i < length; ++i) poke(address + i, frame_[kFrameHeader + i]);
        // A command runs only when the write begins at the buffer's first byte, and after its
        // bytes are stored.
        if (address == kMailboxWrite) mailbox_command();
    }
    frame_.clear();
}

void TamrelChip::run_image() {
    // Cleared first so that a failed check leaves the chip stopped even if firmware was running
    // before.
    running_ = false;
    if (le32(load_, 0) == kMagic) {
        uint32_t length = le32(load_, 4), sum = 0;
        if (length >= kImageHeader && length <= kLoadBytes) {
            for (uint32_t i = kImageHeader; i < length; ++i) sum += load_[i];
            running_ = sum == le32(load_, 8);
        }
    }
    if (running_) ++starts_;
    update_line();
}

void TamrelChip::answer(uint8_t status, const std::vector<uint8_t>& payload) {
    mailbox_[kMailboxStatus] = status;
    mailbox_[kMailboxStatus + 1] = uint8_t(payload.size());
    mailbox_[kMailboxStatus + 2] = uint8_t(payload.size() >> 8);
    // Copying stops at 64 bytes, which fill 0x20030048 to 0x20030087. Bytes beyond a shorter
    // answer keep their old contents.
    for (size_t i = 0; i < payload.size() && i < 64; ++i) mailbox_[uint32_t(kMailboxPayload + i)] = payload[i];
}

void TamrelChip::mailbox_command() {
    std::vector<uint8_t> c;
    for (uint32_t a = kMailboxWrite; a < kMailboxWrite + 64; ++a) c.push_back(peek(a));
    if (c[0] != kCommandMagic) return answer(kDeclined, {});
    uint8_t type = c[2], command = c[3], id = c[4];
    if (command == kSet) {
        uint16_t n = uint16_t(c[5] | c[6] << 8);
        // The 64-byte buffer leaves 57 bytes after the 7-byte header, so a stated length of 100 is
        // cut to 57.
        std::vector<uint8_t> payload(c.begin() + 7, c.begin() + 7 + (n < 57 ? n : 57));
        set_reports_.push_back({id, payload});
        features_[id] = payload;
        return answer(0, {});
    }
    if (command != kGet) return answer(kDeclined, {});
    if (type == kInputType) {
        if (inputs_.empty()) return answer(kNothingQueued, {});
        std::vector<uint8_t> report = {1};
        report.insert(report.end(), inputs_.front().begin(), inputs_.front().end());
        inputs_.pop_front();
        answer(0, report);
        update_line();
        return;
    }
    // Checked before features_, so a set report with this id is stored but does not change the
    // version answered.
    if (id == kVersionReport) return answer(0, kVersion);
    auto it = features_.find(id);
    if (it == features_.end()) return answer(kDeclined, {});
    answer(0, it->second);
}

}  // namespace sim
