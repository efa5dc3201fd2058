// Interrupt endpoints: rings in memory another firmware shares (the camera
// firmware's links, the SMC), an interrupt line for what arrives, and a
// doorbell callback for what the firmware wrote. Their services set them
// up from host-given ranges; Qel_init does not start them.
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "kernel/dev/intc.h"
#include "ziv/interrupts.h"

namespace {

// Maps one or two address ranges as rings, ties them to an interrupt line and drains incoming
// records on a run loop. setSharedMemoryFromHost and setInterrupt may come in either order, but
// both must succeed before start, which otherwise marks the endpoint failed. enable then switches
// the interrupt on or off and moves the state with it. The interrupt handler only signals the
// event source, whose handler does the draining.
constexpr uint32_t kTriggerOptions = ZIV_INTC_OPT_CLEAR_BEFORE_HANDLING;

}  // namespace

uint32_t InterruptSharedMemoryEndpoint::mapRange(uint64_t address, uint64_t size, uint8_t** local,
                                                 _ziv_mc_cookie* cookie) {
    uint64_t mapped = 0;
    if (ZIV_mc_register_remote(address, size, &mapped, cookie, 0) != 0) return kQelInternalError;
    if (ZIV_mc_assume(*cookie) != 0 || mapped == 0) {
        // The cookie is given up and reset here, and *local is written only on success, so a
        // caller has nothing to undo for the range that failed.
        ZIV_mc_unregister(*cookie);
        *cookie = ZIV_MC_INVALID_COOKIE;
        return kQelNoMemory;
    }
    *local = reinterpret_cast<uint8_t*>(mapped);
    return 0;
}

uint32_t InterruptSharedMemoryEndpoint::setSharedMemoryFromHost(uint64_t f2hAddress, uint64_t f2hSize,
                                                                uint64_t h2fAddress, uint64_t h2fSize) {
    if (f2hSet_ || h2fSet_) return kQelNotReady;
    // A range counts only with both address and size non-zero; one alone gives a one-way endpoint.
    bool f2h = f2hAddress && f2hSize, h2f = h2fAddress && h2fSize;
    if (!f2h && !h2f) return kQelBadArgument;
    _ziv_mc_cookie f2hCookie = ZIV_MC_INVALID_COOKIE, h2fCookie = ZIV_MC_INVALID_COOKIE;
    uint8_t *f2hLocal = nullptr, *h2fLocal = nullptr;
    if (f2h) {
        uint32_t status = mapRange(f2hAddress, f2hSize, &f2hLocal, &f2hCookie);
        if (status) return status;
    }
    // Both ranges are mapped before either ring is laid, so a failure here can still undo the
    // first mapping and leave the endpoint unset for another try.
    if (h2f) {
        uint32_t status = mapRange(h2fAddress, h2fSize, &h2fLocal, &h2fCookie);
        if (status) {
            if (f2h) {
                ZIV_mc_release(f2hCookie, 0);
                ZIV_mc_unregister(f2hCookie);
            }
            return status;
        }
    }
    if (f2h) {
        // Only this ring gets `this` as its notify target: the firmware writes it, so its writes
        // must reach ringWritten and the doorbell.
        f2hHooks_.bind(f2hCookie, 0, this);
        f2h_.lay(f2hLocal, f2hSize, 64, false, true, &f2hHooks_);
        // Half the data area, for example 8064 of 16128 bytes; passing it rings the doorbell once.
        threshold_ = f2h_.dataSize() / 2;
        f2hSet_ = f2h_.isSet();
        f2hPhysical_ = f2hAddress;
    }
    if (h2f) {
        h2fHooks_.bind(h2fCookie, 0, nullptr);
        h2f_.lay(h2fLocal, h2fSize, 64, false, true, &h2fHooks_);
        h2fSet_ = h2f_.isSet();
        h2fPhysical_ = h2fAddress;
    }
    return f2hSet_ || h2fSet_ ? uint32_t(kQelOk) : uint32_t(kQelBadArgument);
}

// Configures and attaches the line but leaves enabling it to enable(). A second call is refused,
// so the callback cannot be replaced.
uint32_t InterruptSharedMemoryEndpoint::setInterrupt(Doorbell callback, void* argument, uint32_t number) {
    if (interruptSet_) return kQelNotReady;
    callback_ = callback;
    argument_ = argument;
    interrupt_ = number;
    ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_CONFIGURE, ziv_intc_configure_t)
    (ZIV_dev_wrapper_icu, number, kTriggerOptions);
    ZIV_interrupt_attach(number, onInterrupt, this);
    interruptSet_ = 1;
    return 0;
}

void InterruptSharedMemoryEndpoint::onInterrupt(void* context) {
    auto* self = static_cast<InterruptSharedMemoryEndpoint*>(context);
    // Keeps interrupt-time work to a timestamp and a signal.
    self->lastInterruptUs_ = Qel_get_current_timestamp();
    self->source_.signal();
}

uint32_t InterruptSharedMemoryEndpoint::drainHandler(void* argument, RunLoopEventSource*) {
    static_cast<InterruptSharedMemoryEndpoint*>(argument)->drain();
    return 0;
}

void InterruptSharedMemoryEndpoint::start(RunLoop* runLoop) {
    if (!configured()) {
        markFailed("interrupt endpoint failed", interrupt_);
        return;
    }
    // A repeated start does nothing, so the source is added to a run loop only once.
    if (started_) return;
    RunLoopEventSource::setHandler(&source_, drainHandler, this);
    runLoop->addEventSource(&source_.source);
    started_ = 1;
    // Set before endpointUp so that the adapter already finds the endpoint ready.
    ready_ = 1;
    if (adapter_) adapter_->endpointUp();
}

void InterruptSharedMemoryEndpoint::enable(bool on) {
    if (on) {
        setState(kEndpointStarting);
        ZIV_interrupt_enable(interrupt_);
        ZIV_eventsource_set_enabled(&source_.source, 1);
        setState(kEndpointRunning);
        // Forces one drain for records that arrived while the interrupt was off.
        source_.signal();
        return;
    }
    setState(kEndpointStopping);
    ZIV_interrupt_disable(interrupt_);
    // Drops a signal raised before the interrupt was disabled.
    __atomic_store_n(&source_.source.pending, 0, __ATOMIC_RELEASE);
    setState(kEndpointStopped);
}

// The callback takes no value, so ordinary and half-full doorbells look the same to it.
void InterruptSharedMemoryEndpoint::doorbell(uint32_t) {
    if (callback_) callback_(argument_);
}

bool InterruptSharedMemoryEndpoint::enqueueReport(uint32_t subChannel, const QelSegment* segments, uint32_t count,
                                                  uint32_t reportFlags, uint32_t) {
    // Nothing is held for later here: outside the running state the report is refused, and the
    // sink and wake reason go unused.
    if (failed_ || state_ != kEndpointRunning || !f2hSet_) return false;
    ZIV_lock_lock(&lock_);
    bool written = writeToRing(subChannel, segments, count, reportFlags);
    ZIV_lock_unlock(&lock_);
    return written;
}
