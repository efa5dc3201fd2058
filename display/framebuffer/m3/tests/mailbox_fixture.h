// A mailbox handler on a two-segment HAL over the test's register space,
// the test playing the timing microcontroller: it writes the shared area's
// read side (put) and reads what the handler gives back through the mirror.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/ctrl_mailbox.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/framebuffer/m3/tests/gated.h"
#include "kernel/dev/intc.h"
#include "ziv/device.h"

namespace mailbox_test {

constexpr uint64_t kRegs = block_test::kSpace, kMirror = kRegs + 0x800000;

inline void put(uint32_t reg, uint32_t v) { ZIV_reg_write32(kRegs + reg, v); }

// The events a handler's callback hands over, in order.
struct Events {
    std::vector<GLB::CtrlMailboxHandler::event_descriptor_t> seen;
    static void on(void* self, const GLB::CtrlMailboxHandler::event_descriptor_t& e) {
        static_cast<Events*>(self)->seen.push_back(e);
    }
};

template <class H>
struct Made {
    GLB::M3Hal_v1* hal;
    H* h;
};

using m3_test::gated;

template <class H>
Made<H> make(block_test::Stream& s, H* h, bool enabled = true) {
    static const uint8_t kByte[] = {0};
    static const GLB::M3Chunk kChunk[] = {{kByte, 1}};
    static const GLB::M3Segment kSegments[] = {{4, kChunk, 1}, {4, kChunk, 1}};
    auto* hal = new GLB::M3Hal_v1();
    hal->GLB::RefCounted::init();
    EXPECT_TRUE(hal->init(GLB::M3Hal::descriptor{"omkv", kSegments, 0x2E0000, 0x400, 0x2F0000, 0x40, 0x2F4000, 0x40}));
    EXPECT_TRUE(h->init(hal, ZIV_dev_wrapper_icu, 12, &s.stream));
    if (enabled) gated(h, [](H* x) { x->setEnabled_gated(true); });
    return {hal, h};
}

template <class H>
void done(Made<H> m) {
    m.h->release();
    m.hal->release();
}

}  // namespace mailbox_test
