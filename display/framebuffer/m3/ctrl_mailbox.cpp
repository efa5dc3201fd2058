/*
 * Serves the items a microcontroller posts through its outbox. Each outbox word names an item,
 * whose header selects between an event, two notifications, a log line and a fatal message. Events
 * are copied into a ring of descriptors and passed to the scheduler, which later runs deliver to
 * call the owner's callback and free the slot. Items are given back through acknowledgeItem once
 * their contents have been read. Callbacks, event mask and print switch have to be set beforehand:
 * without them events are only traced and log lines are dropped, though still acknowledged.
 */
#include "display/framebuffer/m3/ctrl_mailbox.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/abort.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

constexpr const char* kWhere = "CtrlMailboxHandler::outbox_read_callback";
// Four characters for each message word plus the terminating zero.
constexpr size_t kTextBytes = 4 * MailboxHandler::kMessageWords + 1;
constexpr size_t kLastCharacterLimit = 257;

// Extracts a field of count bits starting at bit from; count must stay below 32. For example,
// bits(0x1234, 8, 5) is 0x12.
uint32_t bits(uint32_t v, unsigned from, unsigned count) { return v >> from & ((1u << count) - 1); }

// Empty when the message ends its line, else a newline (judged within the
// first 257 characters).
const char* suffix(const char* text) {
    const size_t n = strnlen(text, kLastCharacterLimit);
    return n && text[n - 1] == '\n' ? "" : "\n";
}

}  // namespace

// The check looks at the callback alone, so passing null to an unset handler leaves it open for a
// later setting.
void CtrlMailboxHandler::setEventCallback(EventCallback callback, void* context) {
    if (eventCallback_) {
        GLB_LOG("GLB: can't change event handler if it's set already\n");
        return;
    }
    eventCallback_ = callback, eventContext_ = context;
}

void CtrlMailboxHandler::setInfoCallback(InfoCallback callback, void* context) {
    if (infoCallback_) {
        GLB_LOG("GLB: can't change info handler if it's set already\n");
        return;
    }
    infoCallback_ = callback, infoContext_ = context;
}

void CtrlMailboxHandler::didSendWord(uint32_t word) { _ziv_ktr_record(0x31800178, 1, word); }

// The consumed bit is written before the index is pushed, so whoever receives the index finds the
// header already marked. Index 5 has its header at 0xE4F8 + 20 = 0xE50C.
void CtrlMailboxHandler::acknowledgeItem(uint32_t index) {
    const uint32_t at = kHeaders + 4 * (index % kItems);
    const uint32_t header = window().read(at);
    window().write(at, header | kConsumed);
    if (!queue_push(index)) window().write(at, header & ~kConsumed);
}

void CtrlMailboxHandler::deliver(uint64_t handler, uint64_t record, uint64_t, uint64_t) {
    auto* self = reinterpret_cast<CtrlMailboxHandler*>(handler);
    auto* event = reinterpret_cast<event_descriptor_t*>(record);
    // An event queued under an earlier generation is dropped without a callback, but its slot is
    // still freed below.
    if (event->generation == self->generation() && self->eventCallback_)
        self->eventCallback_(self->eventContext_, *event);
    // Released only after the callback returns, because the callback reads the slot itself. The
    // release store pairs with the acquire load in read_event.
    __atomic_store_n(&event->inUse, 0, __ATOMIC_RELEASE);
}

void CtrlMailboxHandler::read_event(uint32_t header) {
    const RegisterWindow& w = window();
    if (const uint32_t drops = w.read(kEventDrops) & 0xFFFF) {
        lastEventDropTime_ = QumbAbsoluteTicks(), lastEventDrops_ = drops;
        w.write(kEventDrops, 0);
    }
    const uint32_t k = bits(header, 8, 5);
    const uint32_t high = w.read(kEventHigh + 4 * k), low = w.read(kEventLow + 4 * k);
    const uint32_t info = w.read(kEventInfo + 4 * k), args = w.read(kEventArgs + 4 * k), d = w.read(kEventD + 4 * k);
    const uint64_t now = QumbAbsoluteTicks();
    // The offset is applied for the trace only; the descriptor carries the raw timestamp.
    const uint64_t stamp = (uint64_t(high) << 32 | low) + __atomic_load_n(&timestampOffset_, __ATOMIC_ACQUIRE);
    const uint32_t id = bits(info, 0, 5), byte = bits(info, 8, 8);
    const uint32_t first = id << 16 | byte;
    _ziv_ktr_record(0x31800140, 4, first, uint32_t(stamp >> 32), uint32_t(stamp), d);
    _ziv_ktr_record(0x31800144, 4, first, uint32_t(now >> 32), uint32_t(now), 0u);
    _ziv_ktr_record(0x31800148, 4, first, bits(info, 16, 16), bits(args, 16, 8), bits(args, 0, 16));
    // Checked after tracing, so masked events and events without a callback still leave trace
    // records.
    if (!(eventMask_ >> id & 1) || !eventCallback_) return;
    event_descriptor_t& slot = ring_[ringWrite_];
    // Moves on even when the slot is busy. That event is lost and its time kept, and the next
    // event tries the following slot.
    ringWrite_ = (ringWrite_ + 1) % kRing;
    if (__atomic_load_n(&slot.inUse, __ATOMIC_ACQUIRE)) {
        lastRingDrop_ = now;
        return;
    }
    slot = {uint64_t(high) << 32 | low,
            id,
            byte,
            bits(args, 0, 16),
            bits(args, 16, 8),
            bits(info, 16, 16),
            d,
            generation(),
            1};
    UPAsynchronousScheduler::ArgumentID entry = 0;
    // If nothing was queued, deliver will not run, so the slot has to be freed here or it would
    // stay busy.
    if (!scheduler() || scheduler()->createArgumentEntry(deliver, &entry, reinterpret_cast<uint64_t>(this),
                                                         reinterpret_cast<uint64_t>(&slot), 0, 0))
        __atomic_store_n(&slot.inUse, 0, __ATOMIC_RELEASE);
}

bool CtrlMailboxHandler::read_text(uint32_t header, char* text, size_t size) {
    const uint32_t offset = bits(header, 8, 7), length = bits(header, 15, 7);
    if (!check_bounds(offset, length)) {
        GLB_LOG("%s: message out of bounds (offset:0x%x length:%d)\n", kWhere, 4 * offset, int(4 * length));
        return false;
    }
    memset(text, 0, size);
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t word = window().read(kMessages + 4 * (offset + i));
        memcpy(text + 4 * i, &word, 4);
        // A zero byte anywhere in the word ends the text; the rest of the buffer is already zero.
        if (!(word & 0xFF) || !(word & 0xFF00) || !(word & 0xFF0000) || !(word & 0xFF000000)) break;
    }
    text[4 * length] = 0;
    return true;
}

void CtrlMailboxHandler::outbox_read_callback(uint32_t word) {
    const RegisterWindow& w = window();
    if (const uint32_t drops = w.read(kDrops)) {
        // The two counts share one word: 0x00020003 means 3 items lost to a full queue and 2 to a
        // full print buffer.
        if (drops & 0xFFFF) GLB_LOG("%s: %u OutCmdQ items dropped because queue was full\n", kWhere, drops & 0xFFFF);
        if (drops >> 16) GLB_LOG("%s: %u OutCmdQ items dropped because print buffer was full\n", kWhere, drops >> 16);
        w.write(kDrops, 0);
    }
    _ziv_ktr_record(0x31800174, 1, word);
    const uint32_t index = word & 0x7F;
    const uint32_t header = w.read(kHeaders + 4 * index);
    char text[kTextBytes];
    switch (header & 7) {
        case 0: read_event(header); break;
        case 1: activeq_callback_notify_gated(bits(header, 8, 5)); break;
        case 2: info_callback_notify_gated(bits(header, 8, 5)); break;
        case 3:
            if (!print_) break;
            if (!read_text(header, text, sizeof text)) break;
            // The text has been copied out, so the item is given back before the logging. The
            // return below keeps it from being acknowledged twice.
            acknowledgeItem(index);
            GLB_LOG("omkv firmware: %s%s", text, suffix(text));
            return;
        case 4: {
            if (!read_text(header, text, sizeof text)) break;
            if (header & kResetRequest) {
                GLB_LOG("omkv firmware: %s%s", text, suffix(text));
                ZIV_abort("FIXME: hook up to M3 reset");
            }
            const size_t n = strlen(text);
            if (n && text[n - 1] == '\n') text[n - 1] = 0;
            ZIV_abort("omkv firmware: %s", text);
        }
        default: GLB_LOG("%s: unexpected command: %d\n", kWhere, int(header & 7)); break;
    }
    acknowledgeItem(index);
}

}  // namespace GLB
