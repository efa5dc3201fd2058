/*
 * Ties the life of an interface to its provider and to the client that holds it. Starting keeps
 * the provider, runs the subclass's handleStart and publishes; opening the interface opens the
 * provider as well, and the close gives it back. deferred_ links close and termination:
 * didTerminate sets it while a client remains, and handleClose then resumes the termination. Its
 * address is also what stop sleeps on.
 */
#include "display/av/interfaces/lyx_av_interface.h"

#include "display/av/log/lyx_av_names.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(LyxAVInterface, QumbService)

namespace {
constexpr uint32_t kTraceState = 1, kTraceOpen = 8;
constexpr uint32_t kAVFamily = 0xe0114000, kAVFamilyBits = 0x3f1f;
}  // namespace

// Without a workloop the body runs directly on the calling thread, with no serialization.
uint32_t LyxAVInterface::gated(const std::function<uint32_t()>& body) {
    QumbWorkloop* loop = getWorkloop();
    return loop ? loop->runAction(body) : body();
}

bool LyxAVInterface::start(QumbService* provider) {
    if (!provider) return false;
    // Retained before the old one is released, so starting again with the same provider cannot
    // free it in between.
    provider->retain();
    qumb_release(provider_);
    provider_ = provider;
    if (!QumbService::start(provider)) return false;
    log_.load("VidraInterface");
    bool result = handleStart(provider);
    if (!result) {
        // Undoes a failed handleStart through the full stop, so a subclass's handleStop must cope
        // with a start that got only part of the way.
        stop(provider);
    } else {
        // Read after handleStart because overrides may answer through a service found there.
        // Registration comes last, so the properties are in place when the interface is published.
        setProperty("Location", LyxAVLocationString(getLocation()));
        QumbNumber* unit = QumbNumber::create(getUnit());
        if (unit) {
            setProperty("Unit", unit);
            unit->release();
        }
        registerInterface(0);
    }
    LYX_AV_DEBUG(log_, kTraceState, this, "result=%d", int(result));
    return result;
}

void LyxAVInterface::stop(QumbService* provider) {
    QumbWorkloop* loop = getWorkloop();
    gated([&]() -> uint32_t {
        // Any wakeup other than a timeout tests again whether the interface is open. On timeout
        // the stop proceeds although a client still holds it.
        while (loop && isOpen(nullptr)) {
            LYX_AV_DEBUG(log_, kTraceOpen, this, "Waiting for client to close us.");
            uint32_t status = loop->sleep(&deferred_, kLyxAVInterfaceStopWaitUs);
            if (status == kQumbTimeout) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "timeout while waiting for service close, ret=0x%08x", status);
                break;
            }
        }
        return 0;
    });
    handleStop(provider);
    QumbService::stop(provider);
}

void LyxAVInterface::free() {
    qumb_release(provider_);
    QumbService::free();
}

void LyxAVInterface::message(uint32_t type, void* argument, QumbService* sender) {
    // The bits in 0x3f1f are ignored in the comparison: 0xe0114105 reduces to 0xe0114000 and is
    // relayed, while 0xe0114020 keeps its 0x20 and goes to the base class. Clients see this
    // interface as the sender.
    if ((type & ~kAVFamilyBits) != kAVFamily) return QumbService::message(type, argument, sender);
    QumbArray* clients = copyRelatives(kQumbServiceClients);
    if (!clients) return;
    for (uint32_t i = 0; i < clients->getCount(); ++i)
        if (QumbService* client = qumb_cast<QumbService>(clients->getObject(i))) client->message(type, argument, this);
    clients->release();
}

bool LyxAVInterface::open(QumbService* client, uint32_t, void*) {
    uint32_t status = gated([&]() -> uint32_t { return QumbService::open(client) ? 0 : kLyxAVStatusOpenedByOther; });
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "openGated failed, ret=0x%x", status);
    return status == 0;
}

uint32_t LyxAVInterface::close(QumbService* client, uint32_t) {
    gated([&]() -> uint32_t {
        QumbService::close(client);
        LYX_AV_DEBUG(log_, kTraceState, this, "isOpen=%d", int(isOpen(nullptr)));
        return 0;
    });
    return 0;
}

bool LyxAVInterface::handleOpen(QumbService* client) {
    QumbService::handleOpen(client);
    if (isOpen(nullptr)) return false;  // one client at a time
    bool result = provider_ && provider_->open(this);
    LYX_AV_DEBUG(log_, kTraceOpen, this, "open: result=%d", int(result));
    // The provider refused, so the base class's handleOpen above is taken back.
    if (!result) QumbService::handleClose(client);
    return result;
}

void LyxAVInterface::handleClose(QumbService* client) {
    if (!isOpen(nullptr) && provider_) {
        provider_->close(this);
        if (QumbWorkloop* loop = getWorkloop()) loop->wakeup(&deferred_, 0);
        if (deferred_) {
            // Cleared before the call because didTerminate works it out anew from whether the
            // interface is still open.
            deferred_ = false;
            bool defer = false;
            didTerminate(provider_, &defer);
        }
    }
    QumbService::handleClose(client);
}

void LyxAVInterface::didTerminate(QumbService* provider, bool* defer) {
    // The self test's own hold on the interface goes with it.
    if (isOpen(this)) close(this, 0);
    deferred_ = isOpen(nullptr);
    if (deferred_ && defer) *defer = true;
    LYX_AV_DEBUG(log_, kTraceOpen, this, "*defer=%d", int(defer && *defer));
    QumbService::didTerminate(provider, defer);
}
