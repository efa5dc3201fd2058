/*
 * Connects one client to the CEC transport that a subclass supplies. Opening stores the client's
 * three callbacks and enables messages; closing disables them, waits for a transmit in progress
 * and clears the callbacks. Frames go out through sendCEC, and the transport reports incoming
 * frames, address and hot-plug changes through the receive and set methods. The shared fields are
 * read and written in the workloop gate, while callbacks are made outside it.
 */
#include "display/av/interfaces/lyx_av_cec_interface.h"

#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(LyxAVControlInterface, LyxAVInterface)
QUMB_DEFINE_CLASS(LyxAVCECInterface, LyxAVControlInterface)

namespace {
constexpr uint64_t kCloseWaitUs = 5000000;
}

bool LyxAVCECInterface::init(QumbDictionary* properties) {
    physicalAddress_ = 0xffffffffu;
    return LyxAVControlInterface::init(properties);
}

bool LyxAVCECInterface::open(QumbService* client, uint32_t, void* callbacks) {
    if (getState() & 1) return false;  // inactive
    uint32_t status = gated([&] { return openGated(client, static_cast<const LyxAVCECCallbacks*>(callbacks)); });
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status == 0;
}

uint32_t LyxAVCECInterface::openGated(QumbService* client, const LyxAVCECCallbacks* callbacks) {
    // Checked before the open, so a client with an incomplete set is refused without taking hold
    // of the interface. The set is copied below, so the caller's structure need not outlive the
    // call.
    if (!callbacks || !callbacks->messageReceived || !callbacks->hotPlug || !callbacks->physicalAddress)
        return kQumbBadArgument;
    if (!QumbService::open(client)) return kLyxAVStatusOpenedByOther;
    callbacks_ = *callbacks;
    callbacks_.client = client;
    uint32_t status = enableCECMessages();
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "enableCECMessages failed, ret=0x%08x", status);
    return status;
}

uint32_t LyxAVCECInterface::close(QumbService* client, uint32_t) {
    return gated([&] { return closeGated(client); });
}

uint32_t LyxAVCECInterface::closeGated(QumbService* client) {
    // Messages are disabled first; if that fails, the callbacks stay in place and the client still
    // holds the interface.
    uint32_t status = disableCECMessages();
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "disableCECMessages failed, ret=0x%08x", status);
        return status;
    }
    // busy_ serves both as flag and as sleep address: sendCEC clears it and wakes this address
    // when its transmit returns. The wait is bounded at 5000000 microseconds, or 5 s, and the
    // close goes on after it whatever the outcome.
    if (busy_ && getWorkloop()) getWorkloop()->sleep(&busy_, kCloseWaitUs);
    callbacks_ = {};
    QumbService::close(client);
    return 0;
}

uint32_t LyxAVCECInterface::sendCEC(const LyxAVCECMessage* message, uint8_t retries) {
    if (!message) return kQumbBadArgument;
    uint32_t status = gated([&] {
        busy_ = 1;
        uint32_t result = transmitCECMessage(message, retries);
        busy_ = 0;
        if (getWorkloop()) getWorkloop()->wakeup(&busy_, 0);
        return result;
    });
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

uint16_t LyxAVCECInterface::getPhysicalAddress() {
    uint32_t address = 0;
    gated([&] {
        address = physicalAddress_;
        return 0u;
    });
    // Until the transport reports an address the field is 0xffffffff, which is narrowed here to
    // 0xffff.
    return uint16_t(address);
}

uint8_t LyxAVCECInterface::getHPDStatus() {
    uint8_t status = 0;
    gated([&] {
        status = hpd_;
        return 0u;
    });
    return status;
}

LyxAVCECCallbacks LyxAVCECInterface::copyCallbacks() {
    LyxAVCECCallbacks copy{};
    gated([&] {
        copy = callbacks_;
        return 0u;
    });
    return copy;
}

// Callbacks run after the gate is left, with a copy taken under it.
void LyxAVCECInterface::receiveCEC(const LyxAVCECMessage* message) {
    // After a close the copy holds null pointers, so a late frame is dropped.
    LyxAVCECCallbacks c = copyCallbacks();
    if (c.messageReceived && message) c.messageReceived(c.client, this, message);
}

void LyxAVCECInterface::setPhysicalAddress(uint16_t address) {
    gated([&] {
        // Stored even when no client is open, so a client that comes later can read it with
        // getPhysicalAddress. A repeated value is reported again, as nothing compares it with the
        // old one.
        physicalAddress_ = address;
        return 0u;
    });
    LyxAVCECCallbacks c = copyCallbacks();
    if (c.physicalAddress) c.physicalAddress(c.client, this, address);
}

void LyxAVCECInterface::setHPDStatus(uint8_t status) {
    gated([&] {
        hpd_ = status;
        return 0u;
    });
    LyxAVCECCallbacks c = copyCallbacks();
    if (c.hotPlug) c.hotPlug(c.client, this, status);
}
