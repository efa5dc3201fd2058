/*
 * Runs an action in the owner's workloop some time after it is signalled. A signal arms a flag and
 * a timer on the source's own workloop; when the timer fires, that thread enters the owner's gate
 * and deliver runs the action if the flag is still set. One busy byte keeps signal and cancel from
 * overlapping, and a second flag lets cancel wait for an action in progress.
 */
#include "display/av/event/lyx_av_async_event_source.h"

#include <string.h>

#include "display/runtime/object/qumb_log.h"
#include "display/runtime/service/qumb_service.h"
#include "display/runtime/startup/boot_args.h"

QUMB_DEFINE_CLASS(LyxAVAsyncEventSource, QumbEventSource)

namespace {

constexpr const char* kSource = "lyx_av_async_event_source";
constexpr uint64_t kMinimumDelayUs = 5;
// Limits one wait in cancel, not the whole cancel: after a normal wake-up with the action still
// running, a new wait begins.
constexpr uint64_t kCancelWaitUs = 10000000;
constexpr size_t kOwnStack = 16384;
constexpr const char kSignalDuringCancel[] = "Detected unexpected event signaling during cancellation. Skipping!";

}  // namespace

LyxAVAsyncEventSource* LyxAVAsyncEventSource::withAction(Action action, QumbService* owner, const char* name) {
    LyxAVAsyncEventSource* source = new LyxAVAsyncEventSource();
    source->work_ = std::move(action);
    if (!source->initWithOwner(owner, name)) {
        // Release leads to free on a partly built source, which is why cancel accepts a missing
        // timer or owner loop.
        source->release();
        return nullptr;
    }
    return source;
}

bool LyxAVAsyncEventSource::initWithOwner(QumbService* owner, const char* name) {
    QumbWorkloop* loop = owner ? owner->getWorkloop() : nullptr;
    if (!loop) return false;
    // Copies at most 15 characters into the zero-filled 16-byte array, so a longer name is cut and
    // still ends in a null.
    if (name) strncpy(name_, name, sizeof name_ - 1);
    // The base's own action is never run: the work goes through the timer.
    action().set_function([](QumbEventSourceBase*) {
        QUMB_LOG(kQumbLogDump, kSource, "[Qumb]dummy");
        return true;
    });
    if (!QumbEventSource::init()) return false;
    owner_ = owner;
    ownerLoop_ = loop;
    // Only the loop is retained, not the owner; free gives this reference back.
    ownerLoop_->retain();
    ownLoop_ = QumbWorkloop::create(nullptr, name_, kOwnStack);
    timer_ = QumbTimerEventSource::create([this](QumbEventSourceBase*) {
        ownerLoop_->runAction([this] {
            deliver();
            return 0u;
        });
        return true;
    });
    if (!ownLoop_ || !timer_) return false;
    // Enabling a framework timer arms it; the first signal does that.
    ownLoop_->addEventSource(timer_);
    enable();
    uint8_t failHard = 0;
    if (parse_boot_arg("av_async_event_fail_hard", &failHard, 1)) failHard_ = failHard;
    return true;
}

void LyxAVAsyncEventSource::deliver() {
    inFlight_ = 1;
    if (armed_) {
        // Disarmed before the action runs, so an action that signals its own source arms it afresh
        // and that request is kept.
        __atomic_store_n(&armed_, 0, __ATOMIC_RELEASE);
        if (work_) work_(this);
    } else {
        QUMB_LOG(kQumbLogDump, kSource, "[Qumb]Dropping disarmed request on %s", name_);
    }
    inFlight_ = 0;
    // Wakes a cancel sleeping on this address; the flag must be cleared first, or the sleeper
    // would see it set and wait again.
    ownerLoop_->wakeup(&inFlight_, 0);
}

void LyxAVAsyncEventSource::signal(uint64_t delayUs) {
    // A second signal waits for the first, so its request is not lost;
    // only a running cancel turns a signal away.
    for (;;) {
        // Set again on each turn, because a failed exchange overwrites expected with the current
        // holder.
        uint8_t expected = kFree;
        if (__atomic_compare_exchange_n(&busy_, &expected, kSignalling, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            break;
        if (expected == kCancelling) {
            if (failHard_) QumbPanic(kSignalDuringCancel);
            QUMB_ERROR(kSource, "[Qumb]%s", kSignalDuringCancel);
            return;
        }
        if (expected == kSignalling) QumbDelay(1, 1000000);
    }
    // A delay of 0, as from signalNow, becomes 5, and 6 stays 6.
    delay_ = delayUs > kMinimumDelayUs ? delayUs : kMinimumDelayUs;
    // Armed before the timer starts; in the other order a quick timer could find the flag clear
    // and drop the request.
    __atomic_store_n(&armed_, 1, __ATOMIC_RELEASE);
    timer_->setTimeout(delay_, false);
    __atomic_store_n(&busy_, kFree, __ATOMIC_RELEASE);
}

void LyxAVAsyncEventSource::cancel() {
    if (!timer_ || !ownerLoop_) return;
    for (;;) {
        // Unlike signal, this waits for any holder, another cancel included.
        uint8_t expected = kFree;
        if (__atomic_compare_exchange_n(&busy_, &expected, kCancelling, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            break;
        QumbDelay(1, 1000000);
    }
    // Stops the timer first, then disarms in the owner's gate, so a firing that had already left
    // the timer finds the flag clear and skips the action.
    timer_->cancel();
    ownerLoop_->runAction([this] {
        __atomic_store_n(&armed_, 0, __ATOMIC_RELEASE);
        while (inFlight_) {
            uint32_t status = ownerLoop_->sleep(&inFlight_, kCancelWaitUs);
            if (status == 0) continue;
            QUMB_LOG(kQumbLogDump, kSource, "[Qumb]%s, ret=0x%08x",
                     status == kQumbTimeout ? "Timed out waiting for action to complete" : "Unexpected wait result",
                     status);
            // The action may have finished just as the wait failed; only if it is still running
            // does this panic or give up, depending on failHard_.
            if (inFlight_) {
                if (failHard_) QumbPanic("Unrecoverable error waiting for action completion!");
                QUMB_LOG(kQumbLogDump, kSource, "[Qumb]Giving up!");
            }
            break;
        }
        return 0u;
    });
    // From here signals are accepted again; cancelling does not shut the source down.
    __atomic_store_n(&busy_, kFree, __ATOMIC_RELEASE);
}

void LyxAVAsyncEventSource::disable() {
    cancel();
    QumbEventSource::disable();
}

void LyxAVAsyncEventSource::free() {
    cancel();
    if (ownLoop_ && timer_) ownLoop_->removeEventSource(timer_);
    // Calls the base version directly, since the override would run cancel a second time.
    if (kernel_) QumbEventSource::disable();
    qumb_release(ownerLoop_);
    qumb_release(timer_);
    qumb_release(ownLoop_);
    QumbEventSource::free();
}
