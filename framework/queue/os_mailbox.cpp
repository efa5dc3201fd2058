/*
 * Passes message pointers between tasks through a kernel queue, with an optional semaphore that
 * tells the receiver something has arrived. The first 64-bit word of each message is reserved: a
 * plain send stores a value there, while the waiting sends store the address of the semaphore that
 * os_mailbox_ack signals. Messages are not copied, so the sender must keep them valid until the
 * receiver has finished.
 */
#include "framework/queue/os_mailbox.h"

#include "framework/config/build.h"
#include "ziv/timer.h"

namespace {

void setFirstWord(void* message, uint64_t value) { *static_cast<volatile uint64_t*>(message) = value; }

void notifyReceiver(OSMAILBOX* mbox) {
    if (mbox->notify) ZIV_semaphore_signal(mbox->notify);
}

uint64_t nowUs() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

}  // namespace

ziv_status_t os_mailbox_queue_init(OSMAILBOX* mbox, uint32_t depth) {
    if (!mbox) return ZIV_ST_INVALID_PARAMETER;
    // Until os_mailbox_defsema is called, sends queue without signalling anyone.
    mbox->notify = nullptr;
    return ZIV_queue_init(&mbox->queue, depth, sizeof(void*));
}

ziv_status_t os_mailbox_defsema(OSMAILBOX* mbox, _ziv_semaphore* semaphore) {
    if (!mbox || !semaphore) return ZIV_ST_INVALID_PARAMETER;
    mbox->notify = semaphore;
    return ZIV_ST_OK;
}

ziv_status_t os_mailbox_queue_send(OSMAILBOX* mbox, void* message, uint64_t value) {
    if (!mbox || !message) return ZIV_ST_INVALID_PARAMETER;
    // Written before queueing, because the receiver may read the message as soon as it is in the
    // queue.
    setFirstWord(message, value);
    ziv_status_t st = ZIV_queue_try_add(&mbox->queue, &message);
    // A full queue fails at once, and the receiver is not signalled.
    if (st != ZIV_ST_OK) return st;
    notifyReceiver(mbox);
    return ZIV_ST_OK;
}

ziv_status_t os_mailbox_queue_sendw(OSMAILBOX* mbox, void* message, _ziv_semaphore* ack) {
    if (!mbox || !message || !ack) return ZIV_ST_INVALID_PARAMETER;
    setFirstWord(message, reinterpret_cast<uintptr_t>(ack));
    ziv_status_t st = ZIV_queue_add(&mbox->queue, &message);
    if (st != ZIV_ST_OK) return st;
    notifyReceiver(mbox);
    return ZIV_semaphore_wait(ack);
}

// The queueing and the acknowledgement share one time-out; the video-encoder
// build queues without waiting and gives the acknowledgement all of it.
ziv_status_t os_mailbox_queue_sendt(OSMAILBOX* mbox, void* message, int64_t microseconds, _ziv_semaphore* ack) {
    if (!mbox || !message || !ack) return ZIV_ST_INVALID_PARAMETER;
    if (microseconds < 0) return os_mailbox_queue_sendw(mbox, message, ack);  // no time-out: wait for ever
    setFirstWord(message, reinterpret_cast<uintptr_t>(ack));
    const uint64_t start = nowUs();
    ziv_status_t st = kRuzBuild.build == eRuzBuildVideoEncoder
                          ? ZIV_queue_try_add(&mbox->queue, &message)
                          : ZIV_queue_add_timeout(&mbox->queue, &message, microseconds);
    if (st != ZIV_ST_OK) return st;
    notifyReceiver(mbox);
    // With 1000 us allowed and 300 spent on queueing, 700 remain for the acknowledgement; an
    // overrun leaves 0, never a negative time.
    int64_t left = microseconds;
    if (kRuzBuild.build != eRuzBuildVideoEncoder) {
        int64_t spent = static_cast<int64_t>(nowUs() - start);
        left = microseconds > spent ? microseconds - spent : 0;
    }
    // A time-out does not withdraw the message, so it and the semaphore must stay valid until the
    // receiver is done with them.
    return ZIV_semaphore_wait_timeout(ack, left);
}

ziv_status_t os_mailbox_queue_receivew(OSMAILBOX* mbox, void** message) {
    if (!mbox || !message) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t st = ZIV_queue_remove(&mbox->queue, message);
    if (st != ZIV_ST_OK) return st;
    // A two-state semaphore keeps one signal: say again that more are waiting.
    if (kRuzBuild.build != eRuzBuildVideoEncoder && mbox->notify && ZIV_queue_count(&mbox->queue))
        ZIV_semaphore_signal(mbox->notify);
    return ZIV_ST_OK;
}

ziv_status_t os_mailbox_ack(void* message) {
    if (!message) return ZIV_ST_INVALID_PARAMETER;
    // The word is taken as a semaphore address unless it is 0, so a message from the plain send
    // may be acknowledged only if its value was 0.
    auto* ack = reinterpret_cast<_ziv_semaphore*>(*static_cast<volatile uint64_t*>(message));
    if (ack) ZIV_semaphore_signal(ack);
    return ZIV_ST_OK;
}

ziv_status_t os_mailbox_queue_destroy(OSMAILBOX* mbox) {
    if (!mbox) return ZIV_ST_INVALID_PARAMETER;
    // The notify semaphore belongs to the caller and is left alone.
    ZIV_queue_destroy(&mbox->queue);
    return ZIV_ST_OK;
}
