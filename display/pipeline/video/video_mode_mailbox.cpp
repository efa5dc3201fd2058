/*
 * Carries entries of two queues, info and active, from a register window to the registered
 * callbacks in two steps. A notify method copies the entry at the given index into the next record
 * of a ring and schedules a job, which later calls the callback and frees the record. The inUse
 * flag hands a record from one side to the other, with release stores and acquire loads. A busy
 * record means the new entry is dropped and the time noted. Each record carries the generation of
 * its capture, and a job from another generation skips the callback but still frees the record.
 */
#include "display/pipeline/video/video_mode_mailbox.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {
// Bits are counted from the lowest, and count must stay below 32: bits(0x00A50000, 16, 4) is 5.
uint32_t bits(uint32_t v, unsigned from, unsigned count) { return v >> from & ((1u << count) - 1); }
}  // namespace

void VideoModeMailboxHandler::setActiveCallback(ActiveCallback callback, void* context) {
    // The first callback stays. Even a null cannot replace it here.
    if (activeCallback_) {
        GLB_LOG("GLB: can't change active handler if it's set already\n");
        return;
    }
    activeCallback_ = callback, activeContext_ = context;
}

bool VideoModeMailboxHandler::schedule(void (*deliver)(uint64_t, uint64_t, uint64_t, uint64_t), void* record) {
    UPAsynchronousScheduler::ArgumentID entry = 0;
    // False means that no job will run, so the caller has to free the record itself. The handler
    // and the record travel as plain integers, and no reference is taken here.
    return scheduler() && scheduler()->createArgumentEntry(deliver, &entry, reinterpret_cast<uint64_t>(this),
                                                           reinterpret_cast<uint64_t>(record), 0, 0) == 0;
}

void VideoModeMailboxHandler::info_callback_notify_gated(uint32_t index) {
    if (!infoCallback_) return;
    if (index >= kQueueEntries) {
        GLB_LOG("%s: wrong InfoQ index: %u\n", "VideoModeMailboxHandler::info_callback_notify_gated", index);
        return;
    }
    const RegisterWindow& w = window();
    if (const uint32_t drops = w.read(kInfoDrops) & 0xFFFF) {
        infoDropTime_ = QumbAbsoluteTicks(), infoDrops_ = drops;
        // Zeroed after reading, so the next notification sees only newer drops.
        w.write(kInfoDrops, 0);
    }
    uint32_t word[14] = {};
    // Words 6 and 13 are read further down, once a free record is found. A dropped entry leaves
    // them unread but is still traced.
    for (unsigned i = 0; i < 14; ++i)
        if (i != 6 && i != 13) word[i] = w.read(kInfoWords[i] + 4 * index);
    _ziv_ktr_record(0x31800184, 4, bits(word[2], 16, 4), word[5], word[0], word[1]);
    InfoRecord& r = info_[infoWrite_];
    // Moves on before the busy check, so a record still in use is passed over and the next entry
    // tries the one after it.
    infoWrite_ = (infoWrite_ + 1) % kQueueEntries;
    if (__atomic_load_n(&r.inUse, __ATOMIC_ACQUIRE)) {
        lastInfoDrop_ = QumbAbsoluteTicks();
        return;
    }
    word[6] = w.read(kInfoWords[6] + 4 * index);
    word[13] = w.read(kInfoWords[13] + 4 * index);
    const uint32_t w5 = word[5], w6 = word[6];
    r.timestamp = uint64_t(word[0]) << 32 | word[1];
    r.w13 = word[13], r.w7 = word[7], r.w8 = word[8];
    r.w3 = uint16_t(word[3]);
    r.w2 = uint8_t(bits(word[2], 16, 4)), r.w6 = uint8_t(bits(w6, 4, 4)), r.w4 = uint8_t(word[4]);
    r.w5High = uint8_t(w5 >> 24), r.w5Mid = uint8_t(w5 >> 16);
    // Gathers scattered bits of w5 and w6 into one 16-bit word. With w5 0x0900 and w6 0, bits 8
    // and 11 land in bits 0 and 3, giving 0x0009.
    r.flags = uint16_t(bits(w5, 8, 3) | bits(w5, 11, 2) << 3 | bits(w6, 1, 3) << 5 | bits(w6, 8, 4) << 8 |
                       bits(w5, 6, 1) << 12 | bits(w5, 0, 1) << 13 | bits(w6, 0, 1) << 14 | bits(w5, 13, 1) << 15);
    // Only the low two bits are replaced; the others keep what the record held before.
    r.moreFlags = uint8_t((r.moreFlags & ~3u) | bits(w5, 14, 1) | bits(w5, 15, 1) << 1);
    for (unsigned i = 0; i < 5; ++i) r.timing.words[i] = word[8 + i];
    r.generation = generation();
    // Stored last, so a reader that sees the flag also sees the filled fields. If scheduling fails
    // the flag is cleared again, or the record would stay busy for good.
    __atomic_store_n(&r.inUse, 1, __ATOMIC_RELEASE);
    if (!schedule(deliver_info, &r)) __atomic_store_n(&r.inUse, 0, __ATOMIC_RELEASE);
}

void VideoModeMailboxHandler::deliver_info(uint64_t handler, uint64_t record, uint64_t, uint64_t) {
    auto* self = reinterpret_cast<VideoModeMailboxHandler*>(handler);
    auto* r = reinterpret_cast<InfoRecord*>(record);
    if (r->generation == self->generation() && self->infoCallback_) {
        // Both pointers lead into the record, which may be filled anew once inUse is cleared, so
        // the callback must copy what it wants to keep.
        self->infoCallback_(self->infoContext_, kInfoTiming, &r->timing);
        self->infoCallback_(self->infoContext_, kInfoRecord, r);
    }
    __atomic_store_n(&r->inUse, 0, __ATOMIC_RELEASE);
}

void VideoModeMailboxHandler::activeq_callback_notify_gated(uint32_t index) {
    const char* where = "VideoModeMailboxHandler::activeq_callback_notify_gated";
    if (!activeCallback_) {
        GLB_LOG("%s: m_active_callback is null\n", where);
        return;
    }
    if (index >= kQueueEntries) {
        GLB_LOG("%s: wrong ActiveQ index: %u\n", where, index);
        return;
    }
    const RegisterWindow& w = window();
    if (const uint32_t drops = w.read(kActiveDrops) & 0xFFFF) {
        activeDropTime_ = QumbAbsoluteTicks(), activeDrops_ = drops;
        w.write(kActiveDrops, 0);
    }
    const uint32_t high = w.read(kActiveHigh + 4 * index), low = w.read(kActiveLow + 4 * index);
    const uint32_t state = w.read(kActiveState + 4 * index);
    ActiveRecord& r = active_[activeWrite_];
    activeWrite_ = (activeWrite_ + 1) % kQueueEntries;
    if (__atomic_load_n(&r.inUse, __ATOMIC_ACQUIRE)) {
        lastActiveDrop_ = QumbAbsoluteTicks();
        return;
    }
    r.timestamp = uint64_t(high) << 32 | low;
    r.state = bits(state, 0, 4);
    // Bits 4 to 11 become one byte each: 0x0013 gives state 3 with flags[0] set to 1.
    for (unsigned i = 0; i < 8; ++i) r.flags[i] = uint8_t(bits(state, 4 + i, 1));
    r.generation = generation();
    __atomic_store_n(&r.inUse, 1, __ATOMIC_RELEASE);
    if (!schedule(deliver_active, &r)) __atomic_store_n(&r.inUse, 0, __ATOMIC_RELEASE);
}

void VideoModeMailboxHandler::deliver_active(uint64_t handler, uint64_t record, uint64_t, uint64_t) {
    auto* self = reinterpret_cast<VideoModeMailboxHandler*>(handler);
    auto* r = reinterpret_cast<ActiveRecord*>(record);
    if (r->generation == self->generation() && self->activeCallback_)
        self->activeCallback_(self->activeContext_, *r, r->generation);
    __atomic_store_n(&r->inUse, 0, __ATOMIC_RELEASE);
}

}  // namespace GLB
