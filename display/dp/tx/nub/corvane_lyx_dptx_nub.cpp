/*
 * Ties the nub to the wrap device that provides it and answers queries by asking that device.
 * start binds wrap_ and stop clears it; while it is null, each forwarding method returns a fixed
 * fallback instead of touching the wrap.
 */
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"

#include "display/dp/tx/wrap/corvane_lyx_dptx.h"
#include "display/runtime/object/qumb_values.h"

QUMB_DEFINE_CLASS(CorvaneLyxDPTXNub, LyxAVNub)

bool CorvaneLyxDPTXNub::start(QumbService* provider) {
    wrap_ = provider ? qumb_cast<CorvaneLyxDPTX>(provider) : nullptr;
    if (!wrap_) return false;
    if (!setRegisterMapping(record_.window)) return false;
    LyxAVNub::start(provider);
    // The property sets the default and the boot argument is parsed after it, so the boot argument
    // has the last word. Just the first byte of the property counts, and an empty one leaves the
    // flag as it was.
    QumbObject* value = provider->copyProperty("panic-on-assert-failure");
    if (auto* data = qumb_cast<QumbData>(value); data && data->getLength())
        panicOnAssert_ = *static_cast<const uint8_t*>(data->getBytesNoCopy());
    qumb_release(value);
    wrap_->parse_boot_argn("panic-on-assert-failure", &panicOnAssert_, 1);
    // Published last, so a client that finds this nub sees the registers mapped and the assert
    // setting final.
    registerService(0);
    return true;
}

void CorvaneLyxDPTXNub::stop(QumbService* provider) {
    LyxAVNub::stop(provider);
    wrap_ = nullptr;
}

uint32_t CorvaneLyxDPTXNub::isEmbeddedDisplay() { return wrap_ && wrap_->isEmbeddedDisplay() ? 1 : 0; }
bool CorvaneLyxDPTXNub::usesSharedInterrupt() { return wrap_ && wrap_->usesSharedInterrupt(); }
uint32_t CorvaneLyxDPTXNub::registerForSharedInterrupt(CorvaneLyxDPTXInterruptClient* client) {
    return wrap_ ? wrap_->registerForSharedInterrupt(client) : kQumbNotReady;
}
uint32_t CorvaneLyxDPTXNub::unregisterForSharedInterrupt(CorvaneLyxDPTXInterruptClient* client) {
    return wrap_ ? wrap_->unregisterForSharedInterrupt(client) : kQumbNotReady;
}
uint32_t CorvaneLyxDPTXNub::getNubLinkMode() { return wrap_ ? wrap_->getNubLinkMode(this) : 2; }
uint32_t CorvaneLyxDPTXNub::setPowerGated(uint32_t state) {
    return wrap_ ? wrap_->setPowerGated(this, state) : kQumbNotReady;
}
uint32_t CorvaneLyxDPTXNub::nubSupportsHPD() { return wrap_ ? wrap_->nubSupportsHPD(this) : 0; }
bool CorvaneLyxDPTXNub::parse_boot_argn(const char* name, void* out, int size) {
    return wrap_ && wrap_->parse_boot_argn(name, out, size);
}
