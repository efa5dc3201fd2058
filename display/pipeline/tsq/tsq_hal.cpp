/*
 * Sets the queue's clock from the kernel's and moves entry times from one to the other.
 * start_timebase writes the current ticks, then measures how far the queue lags and keeps that in
 * offset_. write_entry subtracts offset_ from each time it is given, so the timebase has to be
 * started, or an offset stored, before entries are written.
 */
#include "display/pipeline/tsq/tsq_hal.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace GLB {

namespace {
constexpr unsigned kDetectReads = 8;
void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }
}  // namespace

uint64_t UPTSQ_Hal_v1::read_time(const CorvaneRegisterStream& stream) {
    const uint32_t low = stream.read(kTimeLow), high = stream.read(kTimeHigh);
    return uint64_t(high) << 26 | low >> 6;
}

void UPTSQ_Hal_v1::write_time(CorvaneRegisterStream* stream, uint64_t time) {
    // The low register holds the time's low 26 bits shifted up by 6. For (1 << 26) + 5 the high
    // word is 1 and the low word is 5 << 6 = 320.
    put(stream, kTimeHigh, uint32_t(time >> 26));
    put(stream, kTimeLow, uint32_t((time & 0x3FFFFFF) << 6));
}

uint32_t UPTSQ_Hal_v1::start_timebase(CorvaneRegisterStream* stream) {
    write_time(stream, QumbAbsoluteTicks());
    const uint32_t status = detect_timebase_offset_fast(stream);
    if (status)
        GLB_LOG("%s: detect_timebase_offset_fast failed with 0x%x\n",
                "virtual GLBStatus UPTSQ_Hal_v1::start_timebase(CorvaneRegisterStream*)", status);
    GLB_LOG("GLB: timebase_offset = %lld\n", static_cast<long long>(offset_));
    return status;
}

// The smallest of eight differences: the pair read closest together.
uint32_t UPTSQ_Hal_v1::detect_timebase_offset_fast(CorvaneRegisterStream* stream) {
    // With detection off this still reports success, leaves a stored offset alone and does not
    // call the callback.
    if (!detect_) return kSuccess;
    int64_t best = INT64_MAX;
    for (unsigned i = 0; i < kDetectReads; ++i) {
        const uint64_t block = read_time(*stream);
        // The queue is read before the kernel, so any delay between the two reads only enlarges
        // the difference; the smallest one holds the least delay.
        const int64_t d = int64_t(QumbAbsoluteTicks() - block);
        if (d < best) best = d;
    }
    offset_ = best;
    if (callback_) callback_(context_, offset_);
    return kSuccess;
}

uint32_t UPTSQ_Hal_v1::arm(uint32_t value, CorvaneRegisterStream* stream, ArmTarget* target) {
    put(stream, kArmB, 1);
    put(stream, kArmA, 1);
    return target ? target->armed(value) : kSuccess;
}

uint32_t UPTSQ_Hal_v1::control_word(uint32_t kind, uint64_t id, uint8_t flagA, uint8_t flagB) {
    // Only parts of the id fit: bits 0-7, bits 32-39 and bit 31. For 0x5580000012 they give 0x12,
    // 0x55 << 8 and 1 << 21.
    return uint32_t(id & 0xFF) | uint32_t(id >> 32 & 0xFF) << 8 | (kind & 0xF) << 16 | (flagA ? 1u << 20 : 0) |
           uint32_t(id >> 31 & 1) << 21 | (flagB ? 1u << 22 : 0) | 1u << 30;
}

void UPTSQ_Hal_v1::write_entry(CorvaneRegisterStream* stream, uint64_t time, uint64_t, uint32_t a, uint32_t b, uint64_t,
                               uint32_t kind, uint64_t id, uint8_t flagA, uint8_t flagB) {
    // A time before a positive offset becomes 0 instead of wrapping to a huge value: with offset
    // 100, time 50 gives 0. A negative offset is added, through unsigned arithmetic.
    const uint64_t entry = offset_ > 0 && time < uint64_t(offset_) ? 0 : time - uint64_t(offset_);
    put(stream, kEntryLow, uint32_t(entry));
    put(stream, kEntryHigh, uint32_t(entry >> 32));
    put(stream, kEntryA, a);
    put(stream, kEntryB, b);
    put(stream, kEntryControl, control_word(kind, id, flagA, flagB));
}

}  // namespace GLB
