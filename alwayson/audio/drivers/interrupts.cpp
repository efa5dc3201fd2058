#include "alwayson/audio/drivers/interrupts.h"

#include "alwayson/audio/drivers/driver_log.h"
#include "ziv/interrupts.h"

namespace af {

namespace {

InterruptHandler* g_handlers = nullptr;
uint32_t g_handlerCount = 0;

uint32_t kernelFailure(const char* call, ziv_status_t status) {
    logLine(__FILE__, __LINE__, "Nuvex expression failed status: 0x%x, %s() line %d \"%s\"", unsigned(status),
            "InterruptEventsource", __LINE__, call);
    return kGeneral;
}

}  // namespace

uint32_t InterruptEventsource::init(_ziv_workloop* workloop, ziv_eventsource_action_t action, void* context) {
    if (mAttached) return kOk;
    ZIV_eventsource_init(&mEventsource, action, context);
    if (!workloop) return kOk;
    ziv_status_t status = ZIV_workloop_add(workloop, &mEventsource);
    if (status != 0) return kernelFailure("ZIV_workloop_add(inWorkloop, &mEventsource)", status);
    mAttached = true;
    return kOk;
}

uint32_t InterruptEventsource::signal() {
    ziv_status_t status = ZIV_eventsource_signal(&mEventsource);
    if (status != 0) return kernelFailure("ZIV_eventsource_signal(&mEventsource)", status);
    return kOk;
}

InterruptHandler::InterruptHandler(uint32_t irq, InterruptEventsource* source, ZIVMutex* lock)
    : mIrq(irq), mEventSource(source), mLock(lock) {
    mNext = g_handlers;
    g_handlers = this;
    g_handlerCount++;
}

InterruptHandler::~InterruptHandler() {
    for (InterruptHandler** link = &g_handlers; *link; link = &(*link)->mNext)
        if (*link == this) {
            *link = mNext;
            g_handlerCount--;
            break;
        }
}

InterruptHandler* InterruptHandler::find(uint32_t irq) {
    for (InterruptHandler* h = g_handlers; h; h = h->mNext)
        if (h->mIrq == irq) return h;
    return nullptr;
}

uint32_t InterruptHandler::count() { return g_handlerCount; }

uint32_t InterruptHandler::attach(_ziv_workloop* workloop) {
    uint32_t status = attachSource(workloop);
    return status ? status : attachLine();
}

uint32_t InterruptHandler::attachSource(_ziv_workloop* workloop) {
    uint32_t status = mEventSource->init(workloop, deliver, this);
    if (status) return DRV_EXPR("mEventSource->init(workloop, deliver, this)", status);
    return kOk;
}

uint32_t InterruptHandler::attachLine() {
    ziv_status_t k = ZIV_interrupt_attach(mIrq, firstLevel, this);
    if (k != 0) return kernelFailure("ZIV_interrupt_attach(mIrq, firstLevel, this)", k);
    return kOk;
}

// Interrupt context: the line stays masked until its drivers have run.
void InterruptHandler::firstLevel(void* context) {
    auto* self = static_cast<InterruptHandler*>(context);
    ZIV_interrupt_disable(self->mIrq);
    self->fire();
}

void InterruptHandler::fire() { mEventSource->signal(); }

uint32_t InterruptHandler::deliver(void* context) {
    auto* self = static_cast<InterruptHandler*>(context);
    {
        GuardLock guard(self->mLock);
        for (InterruptEventHandler* e = self->mCallbacks; e; e = e->mNext)
            if (e->mContext) e->mContext->handleInterrupt(self->mIrq);
    }
    if (self->mEnableCount.count() != 0) ZIV_interrupt_enable(self->mIrq);
    return 0;
}

uint32_t InterruptHandler::switchLine(void* self, bool on) {
    uint32_t irq = static_cast<InterruptHandler*>(self)->mIrq;
    if (on) ZIV_interrupt_enable(irq);
    else ZIV_interrupt_disable(irq);
    return kOk;
}

uint32_t InterruptHandler::setEnable(bool enable) {
    GuardLock guard(mLock);
    uint32_t status = mEnableCount.modify(enable, switchLine, this);
    if (status)
        return DRV_EXPR(
            "mInterruptHandlerEnableCtr.modifyRefCountAndCb<TYPE_VAL(&InterruptHandler::_performSetEnable)>"
            "(inEnable, isOutStateChanged, this)",
            status);
    return kOk;
}

uint32_t InterruptEventHandler::registerCallback(Component* component) {
    InterruptHandler* handler = InterruptHandler::find(mIrq);
    if (!handler) return DRV_NULL("mInterruptHandler", kNoDevice);
    mInterruptHandler = handler;
    mContext = component;
    GuardLock guard(handler->mLock);
    mNext = handler->mCallbacks;
    handler->mCallbacks = this;
    return kOk;
}

uint32_t InterruptEventHandler::setEnable(bool enable) {
    if (!mInterruptHandler) return DRV_FAILED(kBadArgument);
    uint32_t status = mInterruptHandler->setEnable(enable);
    if (status) return DRV_EXPR("mInterruptHandler->setEnable(inEnable)", status);
    mEnabled = enable;
    return kOk;
}

InterruptEventHandler::~InterruptEventHandler() {
    if (!mInterruptHandler) return;
    if (mEnabled) setEnable(false);
    GuardLock guard(mInterruptHandler->mLock);
    for (InterruptEventHandler** link = &mInterruptHandler->mCallbacks; *link; link = &(*link)->mNext)
        if (*link == this) {
            *link = mNext;
            break;
        }
    mInterruptHandler = nullptr;
}

}  // namespace af
