/*
 * Moves 32-bit words between a software send queue and two hardware mailbox FIFOs, driven by one
 * interrupt. filterInterrupt acknowledges the status register and collects the enabled bits in
 * pending_; the gated action takes them, runs send_loop, then reads the outbox. Both directions
 * share mask_: queueing a word turns the inbox-empty interrupt on and the outbox one off, and
 * emptying the queue turns them back. The queue and its indexes have no lock of their own and rely
 * on callers holding the gate, while pending_ crosses from the filter with atomics. After init,
 * queue_push still refuses words until setEnabled_gated(true).
 */
#include "display/framebuffer/m3/mailbox_handler.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/event/event_sources.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/workloop/up_workloop.h"

namespace GLB {

namespace {

constexpr uint32_t kStack = 16384, kPriority = 18;

bool filter(void* owner, InterruptEventSource*) { return static_cast<MailboxHandler*>(owner)->filterInterrupt(); }
void action(void* owner, InterruptEventSource*, uint32_t) {
    static_cast<MailboxHandler*>(owner)->inbox_empty_irq_gated();
}

}  // namespace

bool MailboxHandler::init(M3Hal* hal, _ziv_device* provider, uint32_t interruptIndex, CorvaneRegisterStream* stream) {
    const char* where = "MailboxHandler::init";
    if (!RefCounted::init()) return false;
    if (!provider) {
        GLB_LOG("%s: provider is NULL\n", where);
        return false;
    }
    provider_ = provider;
    gate_ = new UPGate();
    gate_->init(this);
    workloop_ = new UPWorkloop();
    if (!workloop_->init("glb_mailbox", nullptr, kStack, kPriority)) {
        GLB_LOG("%s: cannot allocate workloop\n", where);
        return false;
    }
    // The gate joins the workloop before setup_ints adds the interrupt source to the same
    // workloop.
    workloop_->addEventSource(gate_);
    if (!stream || !stream->registerMap) return false;
    window_ = RegisterWindow::over(*stream);
    window_.writeOffset = M3Hal_v1::kMirrorWindow;
    if (!setup_ints(interruptIndex)) {
        GLB_LOG("%s: failed to setup mailbox interrupts\n", where);
        return false;
    }
    if (!hal) {
        GLB_LOG("%s: m3_hal is null\n", where);
        return false;
    }
    hal_ = hal;
    hal_->retain();
    hal_->configureWindow(window_);
    // Both pointers are borrowed without a retain, so they rely on the reference to hal_ that is
    // held until free().
    inbox_ = hal_->inbox0();
    outbox_ = hal_->outbox0();
    if (!inbox_) GLB_LOG("%s: inbox0 is null\n", where);
    if (!outbox_) GLB_LOG("%s: outbox0 is null\n", where);
    if (!inbox_ || !outbox_) return false;
    statusOffset_ = hal_->interruptStatusOffset();
    scheduler_ = new UPAsynchronousScheduler();
    if (!scheduler_->init("glb_mailbox_async", 0, kStack, kPriority)) {
        GLB_LOG("%s: failed to allocate IOAsynchronousScheduler\n", where);
        return false;
    }
    capacity_ = queueCapacity();
    // A capacity of 0 still gets one word, because queue_push and send_loop treat any capacity up
    // to 1 as the single slot queue_[0].
    queue_ = static_cast<uint32_t*>(calloc(capacity_ ? capacity_ : 1, 4));
    if (!queue_) return false;
    head_ = tail_ = 0;
    enabled_ = false, receiveEnabled_ = true;
    generation_ = mask_ = 0;
    __atomic_store_n(&pending_, 0, __ATOMIC_RELEASE);
    return true;
}

bool MailboxHandler::setup_ints(uint32_t index) {
    irq_ = new InterruptEventSource();
    if (!irq_->init(this, action, filter, provider_, index)) {
        irq_->release();
        // Cleared so that free(), which also runs over a half-built handler, does not release the
        // source a second time.
        irq_ = nullptr;
        return false;
    }
    workloop_->addEventSource(irq_);
    irq_->disable();  // enabling the handler enables it
    return true;
}

void MailboxHandler::free() {
    // The interrupt source goes first, while the workloop it must be removed from still exists.
    // Each member is tested because init can return early at any step.
    if (irq_) {
        irq_->disable();
        if (workloop_) workloop_->removeEventSource(irq_);
        irq_->release();
        irq_ = nullptr;
    }
    if (gate_) {
        if (workloop_) workloop_->removeEventSource(gate_);
        gate_->release();
        gate_ = nullptr;
    }
    if (workloop_) workloop_->release();
    workloop_ = nullptr;
    ::free(queue_);
    queue_ = nullptr;
    if (scheduler_) scheduler_->release();
    scheduler_ = nullptr;
    if (hal_) hal_->release();
    hal_ = nullptr;
    RefCounted::free();
}

bool MailboxHandler::filterInterrupt() {
    const uint32_t status = window_.read(statusOffset_);
    if (status) window_.write(statusOffset_, status);
    // Bits are OR-ed onto those the action has not taken yet, so a second interrupt before it runs
    // loses nothing. With status 0x9 and mask 0x8, only 0x8 is kept.
    const uint32_t now = __atomic_or_fetch(&pending_, status & mask_, __ATOMIC_ACQ_REL);
    return now != 0;
}

void MailboxHandler::writeMask() {
    if (hal_) hal_->setInterruptMask(mask_, window_);
}

uint32_t MailboxHandler::queued() const {
    if (capacity_ <= 1) return tail_ - head_;
    // Adding the capacity first keeps the unsigned subtraction from wrapping: capacity 32, head 30
    // and tail 2 give 36 % 32 = 4 words. In single-slot mode the indexes are plain counters, hence
    // the bare difference above.
    return (tail_ + capacity_ - head_) % capacity_;
}

bool MailboxHandler::queue_push(uint32_t word) {
    if (!enabled_ || !queue_) return false;
    if (capacity_ <= 1) {
        if (tail_ != head_) return false;
        queue_[0] = word;
        ++tail_;
    } else {
        const uint32_t next = (tail_ + 1) % capacity_;
        // With 32 slots, head 0 and tail 31, next is 0 and the push is refused, so the ring holds
        // at most 31 words.
        if (next == head_) return false;  // full: one slot stays free
        queue_[tail_] = word;
        tail_ = next;
    }
    mask_ |= kInboxEmpty;
    writeMask();
    mask_ &= ~kOutboxNotEmpty;
    writeMask();
    return true;
}

void MailboxHandler::send_loop() {
    while (head_ != tail_) {
        const uint32_t flags = inbox_->status(window_);
        // Returns with the mask untouched: kInboxEmpty stays enabled, and the next empty interrupt
        // resumes from head_.
        if (flags & MailboxHal::kFull) return;
        if (flags & MailboxHal::kOverflow) {
            GLB_LOG("%s: mailbox overflow\n", "MailboxHandler::inbox_empty_irq_gated");
            return;
        }
        uint32_t word;
        if (capacity_ <= 1) {
            word = queue_[0];
            ++head_;
        } else {
            word = queue_[head_];
            head_ = (head_ + 1) % capacity_;
        }
        inbox_->writeData(word, window_);
        // The loop tests tail_ again after this call, so a word the hook pushes goes out in the
        // same pass.
        didSendWord(word);
    }
    mask_ &= ~kInboxEmpty;
    writeMask();
    mask_ |= kOutboxNotEmpty;
    writeMask();
}

void MailboxHandler::inbox_empty_irq_gated() {
    // Takes and clears all bits in one step; a bit the filter sets afterwards waits for the next
    // run. Working from the local copy also lets the outbox be served after send_loop has changed
    // mask_.
    const uint32_t pending = __atomic_exchange_n(&pending_, 0, __ATOMIC_ACQ_REL);
    if (!enabled_) return;
    if (pending & kInboxEmpty) send_loop();
    if (pending & kOutboxNotEmpty) outbox_not_empty_irq_gated();
}

void MailboxHandler::outbox_not_empty_irq_gated() {
    const uint32_t depth = outbox_->depth();
    // receiveEnabled_ is tested before each word, so a callback that turns reception off stops the
    // loop and leaves the remaining words in the FIFO.
    for (uint32_t i = 0; i < depth && receiveEnabled_; ++i) {
        const uint32_t flags = outbox_->status(window_);
        if (flags & MailboxHal::kEmpty) return;
        if (flags & MailboxHal::kUnderflow) {
            GLB_LOG("%s: mailbox underflow\n", "MailboxHandler::outbox_not_empty_irq_gated");
            return;
        }
        outbox_read_callback(outbox_->readData(window_));
    }
}

bool MailboxHandler::send_cmd_gated(void*, uint32_t) {
    GLB_LOG("%s: channel invalid\n", "MailboxHandler::send_cmd_gated");
    return false;
}

void MailboxHandler::setIntsEnabled(uint32_t bits, bool on) {
    mask_ = on ? mask_ | bits : mask_ & ~bits;
    writeMask();
}

void MailboxHandler::setReceiveEnabled(bool on) {
    // Counts only changes from on to off; turning reception off twice adds one.
    if (receiveEnabled_ && !on) ++generation_;
    receiveEnabled_ = on;
}

void MailboxHandler::setEnabled_gated(bool on) {
    if (on) {
        mask_ |= kOutboxNotEmpty;
        writeMask();
        // Set before the interrupt is enabled, since the action discards its pending bits while
        // enabled_ is false.
        enabled_ = true;
        if (irq_) irq_->enable();
        return;
    }
    if (irq_) irq_->disable();
    mask_ &= ~0xFFu;
    writeMask();
    // Cleared before the flush, so any word a callback tries to queue during the drain is refused
    // by queue_push.
    enabled_ = false;
    __atomic_store_n(&pending_, 0, __ATOMIC_RELEASE);
    flush_gated();
}

// The outbox is drained to the reader while reception is on; the inbox's
// words are read and discarded; the send queue is emptied.
void MailboxHandler::flush_gated() {
    outbox_->writeControl(1, window_);
    if (!(outbox_->status(window_) & MailboxHal::kEmpty)) outbox_not_empty_irq_gated();
    outbox_->writeControl(0, window_);
    inbox_->discardWords(window_, "MailboxHandler::flush_gated");
    head_ = tail_ = 0;
    if (queue_) memset(queue_, 0, (capacity_ ? capacity_ : 1) * 4);
}

bool MailboxHandler::check_bounds(uint32_t offset, uint32_t length) {
    // The sum is taken in 64 bits, as offset 0xFFFFFFFF with length 2 would wrap to 1 in 32.
    // Offset 100 with length 28 ends exactly at 128 and passes.
    if (uint64_t(offset) + length <= kMessageWords) return true;
    GLB_LOG("GLB: %s: offset (0x%x) or length (0x%x) out of bounds (0x%x-0x%x)\n", "check_bounds", offset, length, 0,
            kMessageWords);
    return false;
}

}  // namespace GLB
