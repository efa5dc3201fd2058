/*
 * Relays port events to the single registered owner by calling the function pointer stored for
 * that event with the owner and the port. An event without a handler is logged as a warning and
 * still returns 0. The owner stays retained from its registration until it is replaced, cleared or
 * the port is freed; stopping the port does not drop it.
 */
#include "display/dp/device/lyx_dp_tx_port.h"

QUMB_DEFINE_CLASS(LyxDPTXPort, QumbService)

bool LyxDPTXPort::start(QumbService* provider) {
    log_.load("VidraController");
    if (!QumbService::start(provider)) return false;
    bool started = handleStart(provider);
    // The service is registered only once handleStart has succeeded. On failure stop() runs
    // handleStop as well, so an override must cope with a start that ended part way.
    if (started) registerService(0);
    else stop(provider);
    return started;
}

void LyxDPTXPort::stop(QumbService* provider) {
    handleStop(provider);
    QumbService::stop(provider);
}

void LyxDPTXPort::free() {
    qumb_release(owner_);
    QumbService::free();
}

uint32_t LyxDPTXPort::registerEventHandler(QumbObject* owner, Handler request, Handler release, HotPlugHandler hotPlug,
                                           Handler irq) {
    // Retaining comes before the release because registering the same owner again could otherwise
    // drop its last reference.
    if (owner) owner->retain();
    qumb_release(owner_);
    owner_ = owner;
    request_ = owner ? request : nullptr;
    release_ = owner ? release : nullptr;
    hotPlug_ = owner ? hotPlug : nullptr;
    irq_ = owner ? irq : nullptr;
    return 0;
}

uint32_t LyxDPTXPort::displayRequest() {
    if (request_) return request_(owner_, this);
    LYX_AV_LOG(log_, kLyxAVLogWarning, this, "ignoring display request with no action");
    return 0;
}

uint32_t LyxDPTXPort::displayRelease() {
    if (release_) return release_(owner_, this);
    LYX_AV_LOG(log_, kLyxAVLogWarning, this, "ignoring display release with no action");
    return 0;
}

uint32_t LyxDPTXPort::hotPlugDetectChangeOccurred(bool asserted) {
    if (hotPlug_) return hotPlug_(owner_, this, asserted);
    LYX_AV_LOG(log_, kLyxAVLogWarning, this, "ignoring hot plug event with no action, asserted=%u", asserted ? 1u : 0u);
    return 0;
}

uint32_t LyxDPTXPort::interruptRequestOccurred() {
    if (irq_) return irq_(owner_, this);
    LYX_AV_LOG(log_, kLyxAVLogWarning, this, "ignoring IRQ_HPD event with no action");
    return 0;
}
