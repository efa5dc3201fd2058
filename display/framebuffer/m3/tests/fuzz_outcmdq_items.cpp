// The timing microcontroller's OutCmdQ items under the fuzzing engine: one
// input is one item as the microcontroller leaves it. Byte 0 is the word
// it writes into its outbox, bytes 1-4 the item's header, 5-8 its drop
// counters, 9-28 the five words of the event slot the header names, and
// the rest the message area from word 0. Whatever they hold, the firmware
// never stops and every item is given back (consumed bit set in its
// header). A fatal message (type 4) stops the firmware by design; the
// target turns it into a log line (type 3), whose text path is the same.
#include <string.h>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/ctrl_mailbox.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/testing/qumb_test.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/device.h"

namespace {

using Ctrl = GLB::CtrlMailboxHandler;
constexpr uint64_t kRegs = block_test::kSpace, kMirror = kRegs + 0x800000;
constexpr int kInputsPerBoot = 1000;
const uint8_t kByte[] = {0};
const GLB::M3Chunk kChunk[] = {{kByte, 1}};
const GLB::M3Segment kSegments[] = {{4, kChunk, 1}, {4, kChunk, 1}};

uint32_t u32(const uint8_t* data, size_t size, size_t at) {
    uint8_t b[4] = {};
    for (size_t i = 0; i < 4 && at + i < size; ++i) b[i] = data[at + i];
    uint32_t v;
    memcpy(&v, b, 4);
    return v;
}

void put(uint32_t reg, uint32_t v) { ZIV_reg_write32(kRegs + reg, v); }

void gated(Ctrl* h, void (*f)(Ctrl*, uint32_t), uint32_t arg) {
    struct Call {
        void (*f)(Ctrl*, uint32_t);
        uint32_t arg;
    } call = {f, arg};
    h->gate()->runAction(
        [](void* o, void* c, void*, void*, void*) -> uint64_t {
            auto* x = static_cast<Call*>(c);
            x->f(static_cast<Ctrl*>(o), x->arg);
            return 0;
        },
        &call);
}

void item(Ctrl* h, const uint8_t* data, size_t size) {
    if (!size) return;
    const uint32_t word = data[0];
    uint32_t header = u32(data, size, 1);
    if ((header & 7) == 4) header = (header & ~7u) | 3;
    const uint32_t index = word & 0x7F;
    put(Ctrl::kHeaders + 4 * index, header);
    put(Ctrl::kDrops, u32(data, size, 5));
    const uint32_t k = header >> 8 & 0x1F;
    const uint32_t slots[5] = {Ctrl::kEventHigh, Ctrl::kEventLow, Ctrl::kEventInfo, Ctrl::kEventArgs, Ctrl::kEventD};
    for (unsigned i = 0; i < 5; ++i) put(slots[i] + 4 * k, u32(data, size, 9 + 4 * i));
    for (uint32_t w = 0; w < Ctrl::kMessageWords; ++w) put(Ctrl::kMessages + 4 * w, u32(data, size, 29 + 4 * w));
    ZIV_reg_write32(kMirror + Ctrl::kHeaders + 4 * index, 0);
    gated(
        h, [](Ctrl* x, uint32_t w) { x->outbox_read_callback(w); }, word);
    if (!(ZIV_reg_read32(kMirror + Ctrl::kHeaders + 4 * index) & Ctrl::kConsumed))
        ziv_fuzz::fail("an item not given back");
    // The queued index goes, as the next inbox-empty interrupts would send it.
    gated(
        h, [](Ctrl* x, uint32_t) { x->setEnabled_gated(false); }, 0);
    gated(
        h, [](Ctrl* x, uint32_t) { x->setEnabled_gated(true); }, 0);
}

void on_event(void*, const Ctrl::event_descriptor_t&) {}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    bool more = true;
    while (more) {
        ziv_test::KernelHarness h;
        sim::GlazonBoard board(h.board());
        h.run_as_thread(
            [&] {
                qumb_test::capture_log();
                block_test::Stream s;
                auto* hal = new GLB::M3Hal_v1();
                hal->GLB::RefCounted::init();
                if (!hal->init(
                        GLB::M3Hal::descriptor{"omkv", kSegments, 0x2E0000, 0x400, 0x2F0000, 0x40, 0x2F4000, 0x40}))
                    ziv_fuzz::fail("no HAL");
                auto* handler = new Ctrl();
                if (!handler->init(hal, ZIV_dev_wrapper_icu, 12, &s.stream)) ziv_fuzz::fail("no handler");
                handler->setPrintEnabled(true);
                handler->setEventMask(~0u);
                handler->setEventCallback(on_event, nullptr);
                gated(
                    handler, [](Ctrl* x, uint32_t) { x->setEnabled_gated(true); }, 0);
                const uint8_t* data;
                size_t size;
                for (int taken = 0; taken < kInputsPerBoot && (more = inputs.next(data, size)); ++taken) {
                    qumb_test::g_lines.clear();
                    item(handler, data, size);
                }
                handler->release();
                hal->release();
            },
            0, 30);
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    }
}
