/*
 * Moves commands and notifications between the display driver and its firmware cores through
 * mailbox registers and a shared memory area. An interrupt filter notes what is pending, and
 * service_gated then works on it inside the workloop's gate. A word from the core either names a
 * descriptor slot, whose event or print is read out before the slot is given back, or, on the
 * diagnostics channel, answers the one outstanding command. Events and completions leave through
 * the asynchronous scheduler, so their receivers are called from there and not from the mailbox
 * read. Switching off flushes the channel before its interrupts go.
 */
#include "display/platform_pipe/comp_mailbox.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/event/event_sources.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "ziv/abort.h"

namespace GLB {

namespace {

constexpr uint32_t kConsumed = 1u << 3, kResetRequest = 1u << 4;
// Inbox and outbox interrupt bits by register set. Those of set 1 lie in the 0xF0 that the BLM
// filter collects for the channel.
constexpr uint32_t kSetBits[2][2] = {{0x1, 0x8}, {0x10, 0x80}};
constexpr size_t kTextBytes = 4 * MailboxHandler::kMessageWords + 1;

uint32_t bits(uint32_t v, unsigned from, unsigned count) { return v >> from & ((1u << count) - 1); }
const char* newline_unless_ended(const char* text) {
    const size_t n = strlen(text);
    return n && text[n - 1] == '\n' ? "" : "\n";
}

}  // namespace

// ---- the BLM core's HAL ----

bool BLMM3Hal::init(const descriptor& d) {
    if (!M3Hal_v1::init(d)) return false;
    const char* name = d.name ? d.name : "<name>";
    inbox1_ = MailboxHal::create(2, name, d.registerBase, 0x68, 0x70, 0x6C);
    outbox1_ = MailboxHal::create(3, name, d.registerBase, 0x74, 0x7C, 0x78);
    return inbox1_ && outbox1_;
}

void BLMM3Hal::free() {
    if (inbox1_) inbox1_->release();
    if (outbox1_) outbox1_->release();
    inbox1_ = outbox1_ = nullptr;
    M3Hal_v1::free();
}

// ---- channels ----

bool MailboxChannel::init(M3Hal_v1* hal, CorvaneRegisterStream* stream, uint32_t set, IntsCallback intsChange,
                          UPAsynchronousScheduler* scheduler) {
    const char* where = "MailboxChannel::init";
    if (!RefCounted::init() || !hal || !stream || !stream->registerMap || set > 1) return false;
    window_ = RegisterWindow::over(*stream);
    hal->configureWindow(window_);
    areaBase_ = hal->desc().dmemOffset;
    inbox_ = set ? hal->inbox1() : hal->inbox0();
    outbox_ = set ? hal->outbox1() : hal->outbox0();
    if (!inbox_) {
        GLB_LOG(set ? "%s: inbox1 is null\n" : "%s: inbox0 is null\n", where);
        return false;
    }
    if (!outbox_) {
        GLB_LOG(set ? "%s: outbox1 is null\n" : "%s: outbox0 is null\n", where);
        return false;
    }
    inbox_->retain();
    outbox_->retain();
    inboxBit_ = kSetBits[set][0], outboxBit_ = kSetBits[set][1];
    intsChange_ = intsChange;
    scheduler_ = scheduler;
    readIndex_ = writeIndex_ = 0;
    capacity_ = queueCapacity();
    // A capacity of 0 still gets one word, since the single-word mode of inbox_write uses slot 0.
    queue_ = static_cast<uint32_t*>(calloc(capacity_ ? capacity_ : 1, 4));
    if (!queue_) return false;
    intsEnabled_ = false;
    // Set last: service and flush_gated do nothing until the queue and both mailboxes exist.
    initialised_ = true;
    return true;
}

void MailboxChannel::free() {
    ::free(queue_);
    queue_ = nullptr;
    if (inbox_) inbox_->release();
    if (outbox_) outbox_->release();
    inbox_ = outbox_ = nullptr;
    RefCounted::free();
}

void MailboxChannel::set_ints_enabled(bool on) {
    intsEnabled_ = on;
    if (!intsChange_.function) return;
    if (!on) {
        intsChange_.function(intsChange_.context, inboxBit_ | outboxBit_, false);
        return;
    }
    intsChange_.function(intsChange_.context, outboxBit_, true);
    // The inbox interrupt is wanted only while words wait; with an empty queue there would be
    // nothing to send for it.
    if (readIndex_ != writeIndex_) intsChange_.function(intsChange_.context, inboxBit_, true);
}

// Only queues the word: enabling the inbox interrupt makes service run and carry it to the
// hardware.
bool MailboxChannel::inbox_write(uint32_t word, const char* where) {
    if (!intsEnabled_) {
        GLB_LOG("%s: mailbox interrupt not enabled\n", where);
        return false;
    }
    // A ring that keeps one slot free could hold nothing with one slot. Here the indices just
    // count up, and unequal means the one word is waiting.
    const bool single = capacity_ <= 1;
    const uint32_t next = single ? writeIndex_ + 1 : (writeIndex_ + 1) % capacity_;
    // One slot stays free so that full differs from empty: with capacity 4, read 0 and write 3,
    // next is 0 and a fourth word is refused.
    if (single ? writeIndex_ != readIndex_ : next == readIndex_) {
        GLB_LOG("%s: mailbox full\n", where);
        return false;
    }
    queue_[single ? 0 : writeIndex_] = word;
    writeIndex_ = next;
    if (intsChange_.function) intsChange_.function(intsChange_.context, inboxBit_, true);
    return true;
}

void MailboxChannel::service(uint32_t pending) {
    if (!initialised_) return;
    if (pending & inboxBit_) {
        while (readIndex_ != writeIndex_ && !(inbox_->status(window_) & MailboxHal::kFull)) {
            const bool single = capacity_ <= 1;
            inbox_->writeData(queue_[single ? 0 : readIndex_], window_);
            readIndex_ = single ? readIndex_ + 1 : (readIndex_ + 1) % capacity_;
        }
        // Words left behind by a full inbox keep the interrupt on, and the next one continues from
        // readIndex_.
        if (readIndex_ == writeIndex_ && intsChange_.function)
            intsChange_.function(intsChange_.context, inboxBit_, false);
    }
    if (pending & outboxBit_) drain_outbox("MailboxChannel::service");
}

// At most the FIFO's depth of words to the reader, until the outbox is empty.
void MailboxChannel::drain_outbox(const char* where) {
    // The depth bounds the pass, so a core that keeps answering cannot hold the caller here.
    for (uint32_t i = 0; i < outbox_->depth(); ++i) {
        const uint32_t flags = outbox_->status(window_);
        if (flags & MailboxHal::kEmpty) return;
        if (flags & MailboxHal::kUnderflow) {
            GLB_LOG("%s: mailbox underflow\n", where);
            return;
        }
        outbox_read_callback(outbox_->readData(window_));
    }
}

// The handler is switched off: what the core has answered still reaches the
// reader, what it has not taken from the inbox is discarded, and nothing
// stays queued.
void MailboxChannel::flush_gated() {
    if (!initialised_) return;
    const char* where = "MailboxChannel::flush_gated";
    outbox_->writeControl(1, window_);
    drain_outbox(where);
    outbox_->writeControl(0, window_);
    inbox_->discardWords(window_, where);
    readIndex_ = writeIndex_ = 0;
    memset(queue_, 0, (capacity_ ? capacity_ : 1) * 4);
}

// ---- diagnostics ----

void BLMDiagsMailboxChannel::free() {
    ::free(callback_);
    callback_ = nullptr;
    MailboxChannel::free();
}

void BLMDiagsMailboxChannel::free_completion(Completion* record) { ::free(record); }

// The copy replaces the old one only after its allocation succeeded; a callback without function
// or context is ignored and the old one stays.
void BLMDiagsMailboxChannel::set_callback(Callback callback) {
    if (!callback.function || !callback.context) return;
    auto* record = static_cast<Callback*>(malloc(sizeof(Callback)));
    if (!record) return;
    *record = callback;
    ::free(callback_);
    callback_ = record;
}

bool BLMDiagsMailboxChannel::send_cmd_gated(const Command& command) {
    const char* where = "BLMDiagsMailboxChannel::send_cmd_gated";
    if (!callback_) {
        GLB_LOG("%s: no callback set\n", where);
        return false;
    }
    if (!scheduler_) {
        GLB_LOG("%s: scheduler is null\n", where);
        return false;
    }
    if (command.type > 6) {
        GLB_LOG("%s: unknown command type %d\n", where, int(command.type));
        return false;
    }
    // Refused before the command words change: the core may still read them.
    if (outstanding_) {
        // An empty queue means the code went to the core and its answer is due; otherwise the code
        // itself has not left yet.
        GLB_LOG(queue_empty() ? "%s: previous command not answered\n" : "%s: mailbox full\n", where);
        return false;
    }
    static constexpr uint32_t kCodes[7] = {3, 4, 5, 6, 7, 8, 9};
    switch (command.type) {
        case 0:
        case 2: area_write(kArg0, command.arg0); break;
        case 1:
        case 3:
            area_write(kArg0, command.arg0);
            area_write(kArg1, command.arg1);
            break;
        case 4:
        case 5:
            // Only the low 16 bits travel, in the upper half: 0x12345 becomes 0x23450000.
            area_write(kArg0, (command.arg0 & 0xFFFF) << 16);
            area_write(kArg1, command.arg1);
            break;
        default: break;
    }
    // The arguments are in place before the code is queued. The codes fit in the low half, so this
    // also zeroes the upper half that the answer is read from.
    area_write(kCode, kCodes[command.type]);
    if (!inbox_write(kCodes[command.type], where)) return false;
    // Only after the word is queued: a refused one gets no answer and would block the next
    // commands.
    outstanding_ = true;
    return true;
}

void BLMDiagsMailboxChannel::set_ints_enabled(bool on) {
    // The core is stopped or restarted: what it was asked is not answered,
    // and a code still queued would go with a later command's words.
    if (!on) {
        outstanding_ = false;
        drop_queued();
    }
    MailboxChannel::set_ints_enabled(on);
}

void BLMDiagsMailboxChannel::complete(uint64_t channel, uint64_t record, uint64_t, uint64_t) {
    auto* self = reinterpret_cast<BLMDiagsMailboxChannel*>(channel);
    auto* completion = reinterpret_cast<Completion*>(record);
    if (self->callback_) self->callback_->function(self->callback_->context, completion);
    else ::free(completion);
}

void BLMDiagsMailboxChannel::outbox_read_callback(uint32_t) {
    const char* where = "BLMDiagsMailboxChannel::outbox_read_callback";
    // An answer nobody asked for would complete a later command with the
    // value of none.
    if (!outstanding_) {
        GLB_LOG("%s: answer without a command, dropping\n", where);
        return;
    }
    // Cleared before anything can fail, so a lost completion does not block the next command.
    outstanding_ = false;
    const uint32_t answer = area_read(kCode) >> 16;
    auto* record = static_cast<Completion*>(malloc(sizeof(Completion)));
    if (!record) {
        GLB_LOG("%s: no memory for the completion\n", where);
        return;
    }
    *record = {2, 0};
    // A zero answer reports status 0 with the value from kArg1; any other keeps the 2 and 0 set
    // above.
    if (answer == 0) *record = {0, area_read(kArg1)};
    else GLB_LOG("%s: cmd send failed - got back %x\n", where, answer);
    UPAsynchronousScheduler::ArgumentID id = 0;
    // An entry that was not created never runs complete, so the record is freed here and the
    // callback hears nothing.
    if (!scheduler_ || scheduler_->createArgumentEntry(complete, &id, reinterpret_cast<uint64_t>(this),
                                                       reinterpret_cast<uint64_t>(record), 0, 0))
        ::free(record);
}

// ---- the handlers' shared OutCmdQ and EventQ ----

bool PCC2DMailboxBase::init(M3Hal* hal, _ziv_device* provider, uint32_t irq, CorvaneRegisterStream* stream) {
    provider_ = provider;
    if (!MailboxHandler::init(hal, provider, irq, stream)) return false;
    if (hal->getType() != fourcc("M3HL")) return false;
    ring_ = static_cast<CompEventRecord*>(calloc(kRing, sizeof(CompEventRecord)));
    if (!ring_) return false;
    ringIndex_ = 0;
    areaBase_ = static_cast<M3Hal_v1*>(hal)->desc().dmemOffset;
    statusOffset_ = hal->interruptStatusOffset();
    return true;
}

void PCC2DMailboxBase::free() {
    if (source_) {
        // The source is switched off and detached first, so its action cannot run over the
        // listener and ring that go next.
        source_->disable();
        if (UPWorkloop* loop = source_->ownerWorkloop()) loop->removeEventSource(source_);
        source_->release();
        source_ = nullptr;
    }
    if (listener_) listener_->release();
    listener_ = nullptr;
    ::free(ring_);
    ring_ = nullptr;
    MailboxHandler::free();
}

// The handler takes over the caller's reference, which free drops; a refused listener stays the
// caller's.
bool PCC2DMailboxBase::set_event_listener(CompEventListener* listener) {
    if (listener_) {
        GLB_LOG("GLB: can't change event handler if it's set already\n");
        return false;
    }
    listener_ = listener;
    return true;
}

void PCC2DMailboxBase::set_active_gated(bool on) {
    setEnabled_gated(on);
    if (!source_) return;
    if (on) source_->enable();
    else source_->disable();
}

// The bit is set before the slot is queued, since the core may reuse the descriptor once it sees
// the slot. When the queue refuses, the bit goes back, so the slot does not count as returned.
void PCC2DMailboxBase::acknowledge(uint32_t slot) {
    const uint32_t at = areaBase_ + kDescriptors + 4 * slot;
    const uint32_t d = window().read(at);
    window().write(at, d | kConsumed);
    if (!queue_push(slot)) window().write(at, d & ~kConsumed);
}

// Runs on the scheduler. An event from an earlier generation is skipped, but its record is still
// freed; the listener must copy what it keeps, because the record can be refilled after the store.
void PCC2DMailboxBase::deliver(uint64_t handler, uint64_t record, uint64_t, uint64_t) {
    auto* self = reinterpret_cast<PCC2DMailboxBase*>(handler);
    auto* r = reinterpret_cast<CompEventRecord*>(record);
    if (r->epoch == self->generation() && self->listener_) self->listener_->event(*r);
    __atomic_store_n(&r->busy, 0, __ATOMIC_RELEASE);
}

void PCC2DMailboxBase::read_event(uint32_t descriptor, uint32_t slot) {
    const RegisterWindow& w = window();
    if (const uint32_t status = w.read(areaBase_ + kEventStatus); status & 0xFFFF) {
        GLB_LOG("%s: %u EventQ items dropped because queue was full\n", where(), status & 0xFFFF);
        w.write(areaBase_ + kEventStatus, 0);
    }
    const uint32_t k = bits(descriptor, 8, 5);
    const uint32_t a = w.read(areaBase_ + kEventA + 4 * k), b = w.read(areaBase_ + kEventB + 4 * k);
    const uint32_t c = w.read(areaBase_ + kEventControl + 4 * k), d = w.read(areaBase_ + kEventD + 4 * k);
    if ((eventMask_ >> (c & 0x1F) & 1) && listener_) {
        CompEventRecord& r = ring_[ringIndex_];
        // The index moves on even when the record is busy, so the next event tries the one after
        // it.
        ringIndex_ = (ringIndex_ + 1) % kRing;
        if (__atomic_load_n(&r.busy, __ATOMIC_ACQUIRE)) {
            GLB_LOG("%s: busy descriptor, dropping\n", where());
        } else {
            r = {b, a, c & 0x1F, argument(c), d, generation(), 1};
            UPAsynchronousScheduler::ArgumentID id = 0;
            if (!scheduler() || scheduler()->createArgumentEntry(deliver, &id, reinterpret_cast<uint64_t>(this),
                                                                 reinterpret_cast<uint64_t>(&r), 0, 0))
                __atomic_store_n(&r.busy, 0, __ATOMIC_RELEASE);
        }
    }
    // The words have been copied by now, so the core may reuse the entry, also when the event was
    // masked or dropped.
    if (acknowledges_events()) acknowledge(slot);
}

bool PCC2DMailboxBase::read_print(uint32_t descriptor, char* text) {
    // For 0x10503 the first word is 5 and the count 2: bits 8 to 14 and 15 to 21.
    const uint32_t first = bits(descriptor, 8, 7), count = bits(descriptor, 15, 7);
    if (!check_bounds(first, count)) {
        GLB_LOG("%s: message out of bounds (offset:0x%x length:%d)\n", where(), 4 * first, int(4 * count));
        return false;
    }
    // Zeroed, so text cut short at a zero byte below is already terminated.
    memset(text, 0, kTextBytes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = window().read(areaBase_ + kPrint + 4 * (first + i));
        memcpy(text + 4 * i, &word, 4);
        if (!(word & 0xFF) || !(word & 0xFF00) || !(word & 0xFF0000) || !(word & 0xFF000000)) break;
    }
    text[4 * count] = 0;
    return true;
}

void PCC2DMailboxBase::outbox_read_callback(uint32_t word) {
    const RegisterWindow& w = window();
    // Two drop counts share the word: 0x00020003 means 3 items lost to a full queue and 2 to a
    // full print buffer.
    if (const uint32_t status = w.read(areaBase_ + kOutStatus)) {
        if (status & 0xFFFF) GLB_LOG("%s: %u OutCmdQ items dropped because queue was full\n", where(), status & 0xFFFF);
        if (status >> 16)
            GLB_LOG("%s: %u OutCmdQ items dropped because print buffer was full\n", where(), status >> 16);
        w.write(areaBase_ + kOutStatus, 0);
    }
    const uint32_t slot = word & 0x7F;
    const uint32_t d = w.read(areaBase_ + kDescriptors + 4 * slot);
    // A slot already given back is a repeat: handling it again would
    // deliver its event twice and give the slot back twice.
    if (d & kConsumed) {
        GLB_LOG("%s: slot %u was already consumed, dropping\n", where(), slot);
        return;
    }
    char text[kTextBytes];
    switch (d & 7) {
        // read_event decides itself about giving the slot back, so the common acknowledge below is
        // skipped.
        case 0: read_event(d, slot); return;
        case 3:
            if (print_ && read_print(d, text)) {
                acknowledge(slot);
                GLB_LOG("pcc firmware: %s%s", text, newline_unless_ended(text));
                return;
            }
            break;
        case 4:
            if (!read_print(d, text)) break;
            if (d & kResetRequest) {
                GLB_LOG("pcc firmware: %s%s", text, newline_unless_ended(text));
                ZIV_abort("FIXME: hook up to M3 reset");
            } else {
                const size_t n = strlen(text);
                if (n && text[n - 1] == '\n') text[n - 1] = 0;
                ZIV_abort("pcc firmware: %s", text);
            }
        default: GLB_LOG("%s: unexpected command: %d\n", where(), int(d & 7)); break;
    }
    // Unknown commands and unreadable or unwanted prints give their slot back too, or the core
    // would run out of slots.
    acknowledge(slot);
}

// ---- the BLM handler ----

namespace {
void blm_action(void* owner, InterruptEventSource*, uint32_t) {
    static_cast<PCC2DBLMMailboxHandler*>(owner)->service_gated();
}
bool blm_filter(void* owner, InterruptEventSource*) {
    return static_cast<PCC2DBLMMailboxHandler*>(owner)->filterInterrupt();
}
void pcc_action(void* owner, InterruptEventSource*, uint32_t) {
    static_cast<PCC2DMailboxHandler*>(owner)->service_gated();
}
}  // namespace

bool PCC2DBLMMailboxHandler::setup_ints(uint32_t index) {
    UPWorkloop* loop = gate() ? gate()->ownerWorkloop() : nullptr;
    if (!loop) return false;
    source_ = new InterruptEventSource();
    if (!source_->init(this, blm_action, blm_filter, provider_, index)) {
        source_->release();
        source_ = nullptr;
        return false;
    }
    loop->addEventSource(source_);
    source_->disable();  // enabling the handler enables it
    return true;
}

void PCC2DBLMMailboxHandler::free() {
    if (channel_) channel_->release();
    channel_ = nullptr;
    PCC2DMailboxBase::free();
}

bool PCC2DBLMMailboxHandler::filterInterrupt() {
    if (!statusOffset_) return false;
    const uint32_t channelBits = window().read(statusOffset_) & mask() & 0xF0u;
    // Added with an atomic OR, because the filter can run while service_gated is taking the
    // earlier bits.
    if (channelBits) __atomic_or_fetch(&channelPending_, channelBits, __ATOMIC_ACQ_REL);
    // The base filter is called first, so it does its part even when only the channel has
    // something pending.
    return MailboxHandler::filterInterrupt() || channelBits;
}

void PCC2DBLMMailboxHandler::service_gated() {
    inbox_empty_irq_gated();
    // Taking and clearing in one step loses no bit the filter adds meanwhile. A disabled handler
    // drops what it took.
    const uint32_t pending = __atomic_exchange_n(&channelPending_, 0, __ATOMIC_ACQ_REL);
    if (channel_ && enabled()) channel_->service(pending);
}

void PCC2DBLMMailboxHandler::set_active_gated(bool on) {
    PCC2DMailboxBase::set_active_gated(on);
    if (!channel_) return;
    // Flushed while the channel still counts as on: a last answer completes the outstanding
    // command, which set_ints_enabled(false) would have forgotten.
    if (!on) channel_->flush_gated();
    channel_->set_ints_enabled(on);
}

void PCC2DBLMMailboxHandler::attach_channel(MailboxChannel* channel) {
    // The new one is retained first, so attaching the same channel again does not free it in
    // between.
    if (channel) channel->retain();
    if (channel_) channel_->release();
    channel_ = channel;
}

bool PCC2DBLMMailboxHandler::send_cmd_gated(void* command, uint32_t set) {
    // A BLMC channel takes the command as a diagnostics command inside the gate; anything else
    // goes to the base handler with the set.
    if (!command || !channel_ || channel_->getType() != fourcc("BLMC") || !gate())
        return MailboxHandler::send_cmd_gated(command, set);
    struct Call {
        BLMDiagsMailboxChannel* channel;
        const diags_cmd_t* command;
    } call = {static_cast<BLMDiagsMailboxChannel*>(channel_), static_cast<const diags_cmd_t*>(command)};
    // 1 only from the channel: a gate that cannot run the call answers a status.
    return gate()->runAction(
               [](void*, void* c, void*, void*, void*) -> uint64_t {
                   const Call& x = *static_cast<Call*>(c);
                   return x.channel->send_cmd_gated(*x.command) ? 1 : 0;
               },
               &call) == 1;
}

void PCC2DBLMMailboxHandler::ints_change(void* self, uint32_t bits, bool on) {
    static_cast<PCC2DBLMMailboxHandler*>(self)->setIntsEnabled(bits, on);
}

// ---- the LTM and LED handler ----

PCC2DMailboxHandler* PCC2DMailboxHandler::create(M3Hal* hal, _ziv_device* provider, CorvaneRegisterStream* stream) {
    auto* h = new PCC2DMailboxHandler();
    if (!h->init(hal, provider, 0, stream)) {
        h->release();
        return nullptr;
    }
    return h;
}

bool PCC2DMailboxHandler::setup_ints(uint32_t) {
    UPWorkloop* loop = gate() ? gate()->ownerWorkloop() : nullptr;
    source_ = new InterruptEventSource();
    // The source gets neither a filter nor a provider: filterInterrupt raises it through
    // interruptOccurred.
    if (!loop || !source_->init(this, pcc_action, nullptr, nullptr, 0)) {
        GLB_LOG("%s: Couldn't add interrupt event source to work loop\n", "PCC2DMailboxHandler::setup_ints");
        source_->release();
        source_ = nullptr;
        return false;
    }
    loop->addEventSource(source_);
    source_->disable();
    return true;
}

// Returns false even for its own interrupt: the work is passed on by signalling source_, and all
// interrupts stay off until service_gated turns the needed ones on again.
bool PCC2DMailboxHandler::filterInterrupt() {
    if (!MailboxHandler::filterInterrupt()) return false;
    if (source_) source_->interruptOccurred();
    setIntsEnabled(0xFF, false);
    return false;
}

// Words still queued keep their inbox-empty interrupt: the filter cleared
// it with the rest, and nothing else would send them.
void PCC2DMailboxHandler::service_gated() {
    inbox_empty_irq_gated();
    // Switched off in the meantime, the handler leaves its interrupts off.
    if (!enabled()) return;
    setIntsEnabled(kOutboxNotEmpty, true);
    if (queued()) setIntsEnabled(kInboxEmpty, true);
}

}  // namespace GLB
