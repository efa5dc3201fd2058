/*
 * Carries register writes either straight to the hardware with CPU accesses or, when an engine is
 * bound and direct is off, to that engine in chunks its command buffer can hold. Offsets count
 * from baseOffset and are checked against the register map before anything is written. An
 * observer, if set, is told the values on both paths, while reads go to the registers by CPU. A
 * pinned buffer is begun, filled by ordinary writes through the same engine and then ended; begin
 * and end run inside the engine's command gate, and one buffer can be under construction at a
 * time.
 */
#include "display/framebuffer/regstream/register_stream.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/regstream/register_dma_regs.h"
#include "ziv/device.h"

using namespace GLB::regdma;

namespace {

constexpr uint32_t kLargeBufferWords = 8193;
constexpr uint32_t kLargestChunk = 4096;

// The two counts travel inside pointer arguments. They matter only for a buffer that has no memory
// yet, which is why rewrite can leave them out.
uint64_t run_begin(void* owner, void* buffer, void* dataWords, void* packetWords, void*) {
    auto* engine = static_cast<GLBCorvaneRegStmQPIODMA*>(owner);
    return engine->beginPinned_gated(static_cast<RegisterDmaPinnedBuffer*>(buffer), uint32_t(uintptr_t(dataWords)),
                                     uint32_t(uintptr_t(packetWords)));
}

uint64_t run_end(void* owner, void* out, void*, void*, void*) {
    *static_cast<RegisterDmaPinnedBuffer**>(out) = static_cast<GLBCorvaneRegStmQPIODMA*>(owner)->endPinned_gated();
    return 0;
}

}  // namespace

CorvaneRegisterStream* CorvaneRegisterStream::withDescriptor(const Descriptor* descriptor) {
    // The new engine is looked up before the old one is released, so binding the same engine again
    // cannot drop its last reference in between.
    GLBCorvaneRegStmQPIODMA* bound = GLBCorvaneRegStmQPIODMA::findOrCreate(descriptor);
    if (engine) engine->release();
    engine = bound;
    return this;
}

void CorvaneRegisterStream::clearEngine() {
    if (engine) engine->release();
    engine = nullptr;
}

void CorvaneRegisterStream::shadow_write(uint64_t window, WriteObserver* observer, uint32_t byteOffset,
                                         const uint32_t* values, uint32_t count, uint32_t stride) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = values[uint64_t(i) * stride];
        if (observer) observer->write(byteOffset + 4 * i, value);
        ZIV_reg_write32(window + byteOffset + 4ull * i, value);
    }
}

uint32_t CorvaneRegisterStream::write(uint32_t offset, const uint32_t* values, uint32_t count) {
    uint64_t start = uint64_t(baseOffset) + offset;
    // The sum is formed in 64 bits, so a large offset or count cannot wrap around and slip past
    // the bounds check.
    uint64_t end = start + 4ull * count;
    if (end > registerMap->length) ZIV_abort("write request out of bounds of register map\n");
    uint32_t address = uint32_t(start);
    if (direct || !engine) {
        shadow_write(window, observer, address, values, count, 1);
        return 0;
    }
    // The observer hears of the values when they are queued, which can be before the engine has
    // written them.
    if (observer)
        for (uint32_t i = 0; i < count; ++i) observer->write(address + 4 * i, values[i]);
    GLBCorvaneRegStmQPIODMA::WriteRequest request = {registerMap, address, 0, values, 1, 1};
    uint32_t words = engine->commandWords();
    // Either way a chunk is at most 4096 values, the most a direct packet can count. Half of a
    // smaller buffer leaves room for the packet's header word.
    uint32_t chunk = words > kLargeBufferWords ? kLargestChunk : words / 2;
    uint32_t shift = engine->registerValueActive() ? kRegisterValueWindowShift : kDirectWindowShift;
    uint32_t status = 0;
    // Window by window, so that no packet crosses a base-address window.
    for (uint64_t w = start >> shift; w <= end >> shift; ++w) {
        uint64_t from = w << shift > start ? w << shift : start;
        uint64_t to = (w + 1) << shift < end ? (w + 1) << shift : end;
        for (; from < to; from += 4ull * request.count) {
            request.count = uint32_t((to - from) / 4 < chunk ? (to - from) / 4 : chunk);
            status = engine->writeBlock(&request);
            request.values += request.count;
            request.address += 4 * request.count;
        }
    }
    return status;
}

uint32_t CorvaneRegisterStream::read(uint32_t offset) const {
    uint64_t address = uint64_t(baseOffset) + offset;
    if (address + 4 > registerMap->length) ZIV_abort("read request out of bounds of register map\n");
    // Reads the register as it is now, without regard to writes the engine still has queued.
    return ZIV_reg_read32(window + address);
}

uint32_t CorvaneRegisterStream::flush_gated(GLBCorvaneRegStmQPIODMA::FlushRequest* request) {
    return engine ? engine->flush(request) : 0;
}

uint32_t CorvaneRegisterStream::flushWait_gated() { return engine ? engine->flushWait() : 0; }

// ---- pinned buffers ----

bool CorvaneRegisterStream::beginPinnedBuffer(GLBCorvaneRegStmQPIODMA* engine, uint32_t dataWords,
                                              uint32_t packetWords) {
    if (!engine) {
        GLB_LOG("CorvaneRegisterStream::%s: Can't construct pinned buffer -- no QPIODMA\n", "beginPinnedBuffer");
        return false;
    }
    auto* buffer = new PinnedBuffer();
    buffer->engine_ = engine;
    buffer->next_ = engine->pinnedList_;
    if (buffer->next_) buffer->next_->link_ = &buffer->next_;
    // link_ points at whichever pointer leads to this buffer, so detach can unlink it without
    // walking the list. Linking comes before construction, so the delete after a failed begin
    // undoes it too.
    buffer->link_ = &engine->pinnedList_;
    engine->pinnedList_ = buffer;
    if (engine->gate_->runAction(run_begin, buffer, reinterpret_cast<void*>(uintptr_t(dataWords)),
                                 reinterpret_cast<void*>(uintptr_t(packetWords))))
        return true;
    delete buffer;
    return false;
}

bool CorvaneRegisterStream::rewrite(GLBCorvaneRegStmQPIODMA* engine, PinnedBuffer* buffer) {
    if (!engine) {
        GLB_LOG("CorvaneRegisterStream::%s: Can't rewrite pinned buffer -- no QPIODMA\n", "rewrite");
        return false;
    }
    // The buffer keeps its memory. Its old command word and base entries stay in force until the
    // new recording is finished.
    return engine->gate_->runAction(run_begin, buffer) != 0;
}

CorvaneRegisterStream::PinnedBuffer* CorvaneRegisterStream::endPinnedBuffer(GLBCorvaneRegStmQPIODMA* engine) {
    if (!engine) {
        GLB_LOG("CorvaneRegisterStream::%s: Can't complete pinned buffer -- no QPIODMA\n", "endPinnedBuffer");
        return nullptr;
    }
    PinnedBuffer* buffer = nullptr;
    // The buffer comes back through the pointer argument and stays null if no construction was in
    // progress.
    engine->gate_->runAction(run_end, &buffer);
    return buffer;
}
