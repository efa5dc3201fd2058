/*
 * Stateless checks and conversions for the link's wire: callers pass in a frame's numbers, a
 * status or a selector and act on the result themselves.
 */
#include "display/runtime/link/link_protocol.h"

void link_selector_text(uint32_t selector, char text[5]) {
    for (int i = 0; i < 4; ++i) {
        char c = char(selector >> (24 - 8 * i));
        text[i] = c >= 0x20 && c < 0x7f ? c : '?';
    }
    text[4] = 0;
}

LinkFrameCheck link_check_frame(uint64_t offset, uint64_t size, uint64_t buffer_size, const LinkCallFrame* header) {
    if (size > buffer_size) return LinkFrameCheck::kTooBig;
    if (size < kLinkFrameHeader) return LinkFrameCheck::kTooSmall;
    if (offset + kLinkFrameHeader > buffer_size) return LinkFrameCheck::kHeaderOutside;
    if (offset + size > buffer_size) return LinkFrameCheck::kFrameOutside;
    // Widened before adding: in 32 bits, two sizes near 2^32 would wrap to a small sum.
    if (header && uint64_t(kLinkFrameHeader) + header->input_size + header->output_size != size)
        return LinkFrameCheck::kMismatch;
    return LinkFrameCheck::kOk;
}

namespace {
// The index is the LinkStatus value, so the order must follow that enum: 0x8000000c at index 1 is
// kLinkNotFound.
constexpr uint32_t kKernel[] = {0,          0x8000000c, 0x80000007, 0x8000000a, 0x8000000b,
                                0x80000001, 0x8000000e, 0x8000000f, 0x80020011};
}

LinkStatus link_status_from_kernel(uint32_t status) {
    for (uint32_t i = 0; i < sizeof kKernel / sizeof kKernel[0]; ++i)
        if (kKernel[i] == status) return LinkStatus(i);
    return kLinkFailed;
}

uint32_t link_status_to_kernel(uint32_t status) { return status <= 8 ? kKernel[status] : 0x8000000a; }

bool link_host_alignment_ok(uint32_t alignment) {
    // 48 & 47 is 32, not 0, so 48 is refused.
    return alignment == 0 || ((alignment & (alignment - 1)) == 0 && alignment <= kLinkStreamBytes);
}
