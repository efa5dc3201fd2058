// The host link's wire: 64-bit link messages on mailbox endpoint 55 and
// call frames in the 32 KiB stream buffers of the shared region. Both
// sides speak it; the checks here are the callee's view of a frame the
// other side wrote, in 64-bit arithmetic.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kLinkEndpoint = 55;
constexpr uint64_t kLinkRegionBytes = 0xc0000;
constexpr uint32_t kLinkHalfBytes = 0x40000;
constexpr uint32_t kLinkThirdOffset = 0x80000;
constexpr uint32_t kLinkStreamBytes = 32 * 1024;
constexpr uint32_t kLinkNestedOffset = 128 * 1024;
constexpr uint32_t kLinkStreams = 4;
constexpr uint32_t kLinkFrameHeader = 12;
constexpr uint32_t kLinkInitValue = 0x4c;
constexpr uint32_t kLinkFirmwareSide = 1;

enum LinkKind : uint32_t { kLinkInit = 0, kLinkInitReady = 1, kLinkCall = 2 };
enum LinkPhase : uint32_t { kLinkRequest = 0, kLinkReply = 1 };

struct LinkMessage {
    uint64_t word;
    uint32_t kind() const { return uint32_t(word & 3); }
    uint32_t phase() const { return uint32_t(word >> 6) & 3; }
    uint32_t side() const { return uint32_t(word >> 8) & 1; }
    bool isNew() const { return (word >> 9) & 1; }
    uint32_t stream() const { return uint32_t(word >> 10) & 0x3f; }
    uint32_t offset() const { return uint32_t(word >> 16) & 0xffff; }
    uint32_t size() const { return uint32_t(word >> 32) & 0xffff; }
    uint32_t value() const { return uint32_t(word >> 16); }  // bits 16-47
    uint16_t echo() const { return uint16_t(word >> 48); }
};

constexpr uint64_t link_message(uint32_t kind, uint32_t phase, uint64_t value) {
    return (kind & 3) | uint64_t(phase & 3) << 6 | (value & 0xffffffffull) << 16;
}
constexpr uint64_t link_call(uint32_t phase, bool is_new, uint32_t offset, uint32_t size) {
    return kLinkCall | uint64_t(phase & 3) << 6 | uint64_t(is_new) << 9 | uint64_t(offset & 0xffff) << 16 |
           uint64_t(size & 0xffff) << 32;
}

// Four characters, the first in the most significant byte.
constexpr uint32_t link_selector(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
// "A400" and the like (the buffer holds 5 bytes), unprintable bytes as '?'.
void link_selector_text(uint32_t selector, char text[5]);

struct LinkCallFrame {
    uint32_t selector;
    uint32_t input_size;
    uint32_t output_size;
};

enum class LinkFrameCheck {
    kOk,
    kTooBig,         // size above the buffer
    kTooSmall,       // size below the header
    kHeaderOutside,  // offset + header beyond the buffer
    kFrameOutside,   // offset + size beyond the buffer
    kMismatch,       // header + input + output differs from size
};
// The header at `offset` is read by the caller only once kHeaderOutside
// is excluded: pass header null for the first pass.
LinkFrameCheck link_check_frame(uint64_t offset, uint64_t size, uint64_t buffer_size, const LinkCallFrame* header);

enum LinkStatus : uint32_t {
    kLinkOk = 0,
    kLinkNotFound = 1,
    kLinkNotReady = 2,
    kLinkFailed = 3,
    kLinkUnsupported = 4,
    kLinkPayloadTooBig = 5,
    kLinkCopyFailed = 6,
    kLinkTimeout = 7,
    kLinkOther = 8,
};
LinkStatus link_status_from_kernel(uint32_t status);
// The callee's answer when the host's reply area cannot hold the record.
constexpr uint32_t kLinkReplyTooShort = 0x8000000e;
uint32_t link_status_to_kernel(uint32_t status);

// The host's alignment word: 0 (none) or a power of two up to a buffer.
bool link_host_alignment_ok(uint32_t alignment);
