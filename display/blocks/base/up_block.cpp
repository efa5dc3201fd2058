/*
 * Keeps the state common to blocks and carries interrupts from the status register to the block's
 * work: handleInterruptAt collects masked status bits, and takeInterruptWork later empties them in
 * one exchange. Both may meet on the pending word, so it is touched atomically.
 */
#include "display/blocks/base/up_block.h"

#include <stdlib.h>

#include "ziv/abort.h"
#include "ziv/ktr.h"

bool UPBlock::init(GLB::UPPipe* pipe) {
    pipe_ = pipe;
    flags_ &= uint8_t(~kOverride);
    return true;
}

// The hardware lost its state: everything is programmed again.
bool UPBlock::did_power_on(CorvaneRegisterStream*) {
    __atomic_store_n(&pending_, 0, __ATOMIC_RELEASE);
    irq_enabled_ = 0;
    flags_ |= kProgramAll;
    return true;
}

void UPBlock::enableInterruptsAt(CorvaneRegisterStream* stream, uint32_t enableOffset, bool on) {
    irq_enabled_ = on;
    // Bits left from an earlier enable are dropped before the register is written, so they cannot
    // trigger work.
    if (on) __atomic_store_n(&pending_, 0, __ATOMIC_RELEASE);
    uint32_t value = on ? irq_mask_ : 0;
    stream->write(enableOffset, &value, 1);
}

bool UPBlock::handleInterruptAt(CorvaneRegisterStream* stream, uint32_t statusOffset) {
    uint32_t status = stream->read(statusOffset);
    // At once and without the stream's lock: this runs at interrupt level.
    if (status)
        CorvaneRegisterStream::shadow_write(stream->window, stream->observer, stream->baseOffset + statusOffset,
                                            &status, 1, 1);
    // Or-ed in, so unserviced bits survive and the answer can be true even when status reads 0.
    uint32_t pending = __atomic_or_fetch(&pending_, status & irq_mask_, __ATOMIC_ACQ_REL);
    return pending != 0;
}

bool UPBlock::takeInterruptWork() {
    uint32_t taken = __atomic_exchange_n(&pending_, 0, __ATOMIC_ACQ_REL);
    return irq_enabled_ && (taken & 1);
}

bool UPBlock::offer_brightness(uint32_t value) {
    const uint32_t moved = value > brightness_.last ? value - brightness_.last : brightness_.last - value;
    if (!moved || moved < brightness_.threshold) return false;
    // Moves only with an accepted value, so small steps add up: with last 100 and threshold 10,
    // 105 is refused and 110 passes.
    brightness_.last = value;
    brightness_changed(value);
    return true;
}

UPBlock::ProgramTrace::ProgramTrace(uint32_t traceId, const GLB::SwapRequest* swap)
    : traceId_(traceId), swapId_(swap ? swap->body.swapId : 0) {
    _ziv_ktr_record(kTraceProgramStart, 3, 5u, traceId_, swapId_);
}

UPBlock::ProgramTrace::~ProgramTrace() { _ziv_ktr_record(kTraceProgramEnd, 3, 5u, traceId_, swapId_); }
