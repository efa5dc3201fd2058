#include <stdlib.h>

#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"

QUMB_DEFINE_CLASS(QumbEventSourceBase, QumbObject)
QUMB_DEFINE_CLASS(QumbEventSource, QumbEventSourceBase)
QUMB_DEFINE_CLASS(QumbAsyncEventSource, QumbEventSource)
QUMB_DEFINE_CLASS(QumbTimerEventSource, QumbEventSource)
QUMB_DEFINE_CLASS(QumbInterruptEventSource, QumbEventSource)
QUMB_DEFINE_CLASS(QumbMailboxEventSource, QumbEventSource)

namespace {
constexpr const char* kSource = "QumbEventSource";
}

// ---- base and plain source ----

uint32_t QumbEventSourceBase::performAction() {
    action_.invoke_or(false, this);
    return 0;
}

void QumbEventSourceBase::free() {
    action_.reset();
    QumbObject::free();
}

bool QumbEventSource::init() {
    if (!QumbEventSourceBase::init()) return false;
    kernel_ = allocate_kernel_source();
    return kernel_ != nullptr;
}

_ziv_eventsource* QumbEventSource::allocate_kernel_source() {
    auto* source = static_cast<_ziv_eventsource*>(calloc(1, sizeof(_ziv_eventsource)));
    if (source) ZIV_eventsource_init(source, worker, this);
    return source;
}

void QumbEventSource::release_kernel_source() {
    if (!kernel_) return;
    ZIV_eventsource_remove(kernel_);
    ::free(kernel_);
    kernel_ = nullptr;
}

void QumbEventSource::free() {
    release_kernel_source();
    QumbEventSourceBase::free();
}

uint32_t QumbEventSource::worker(void* context) {
    auto* self = static_cast<QumbEventSource*>(context);
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] worker", self->className(), self);
    self->performAction();
    return 0;
}

void QumbEventSource::enable() { ZIV_eventsource_set_enabled(kernel_, 1); }

void QumbEventSource::disable() {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] disable", className(), this);
    ZIV_eventsource_set_enabled(kernel_, 0);
    ZIV_eventsource_clear(kernel_);
}

bool QumbEventSource::isPending() const { return ZIV_eventsource_is_pending(kernel_); }

uint32_t QumbEventSource::signal() {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] signal", className(), this);
    ziv_status_t status = ZIV_eventsource_signal(kernel_);
    if (status) QUMB_ERROR(kSource, "[Qumb][%s] signal:0x%x", className(), status);
    return status;
}

void QumbEventSource::clear() {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] clear", className(), this);
    ZIV_eventsource_clear(kernel_);
}

// ---- asynchronous work items ----

QumbAsyncEventSource* QumbAsyncEventSource::create() {
    auto* self = new QumbAsyncEventSource();
    mtx_init(&self->mutex_, ZIV_MTX_PLAIN);
    if (!self->init())
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: QumbAsyncEventSource", kSource, __LINE__, "self->init()");
    return self;
}

void QumbAsyncEventSource::free() {
    while (WorkItem* item = head_) {
        head_ = item->next;
        delete item;
    }
    tail_ = &head_;
    QumbEventSource::free();
}

void QumbAsyncEventSource::append(WorkItem* item) {
    item->next = nullptr;
    mtx_lock(&mutex_);
    *tail_ = item;
    tail_ = &item->next;
    mtx_unlock(&mutex_);
    signal();
}

void QumbAsyncEventSource::dispatch(std::function<bool(QumbEventSourceBase*)> function) {
    auto* item = new WorkItem();
    item->callable.set_function(std::move(function));
    append(item);
}

void QumbAsyncEventSource::dispatch(QumbBlock<bool, QumbEventSourceBase*>* block) {
    auto* item = new WorkItem();
    item->callable.set_block(block);
    append(item);
}

uint32_t QumbAsyncEventSource::performAction() {
    for (;;) {
        mtx_lock(&mutex_);
        WorkItem* item = head_;
        if (item) {
            head_ = item->next;
            if (!head_) tail_ = &head_;
        }
        mtx_unlock(&mutex_);
        if (!item) return 0;
        item->callable.invoke_or(false, this);
        delete item;
    }
}

// ---- timers ----

QumbTimerEventSource* QumbTimerEventSource::create(std::function<bool(QumbEventSourceBase*)> action) {
    auto* self = new QumbTimerEventSource();
    self->action_.set_function(std::move(action));
    QUMB_ASSERT(self && self->init(), kSource);
    return self;
}

_ziv_eventsource* QumbTimerEventSource::allocate_kernel_source() {
    auto* source = static_cast<_ziv_eventsource_timer*>(calloc(1, sizeof(_ziv_eventsource_timer)));
    if (!source) return nullptr;
    ZIV_eventsource_timer_init(source, worker, this);
    return &source->source;
}

void QumbTimerEventSource::release_kernel_source() {
    if (kernel_) ZIV_eventsource_timer_cancel(timer());
    QumbEventSource::release_kernel_source();
}

void QumbTimerEventSource::setTimeout(uint64_t interval_us, bool repeating) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] set timer fire interval :%llu us, repeating: %x", className(), this,
               static_cast<unsigned long long>(interval_us), repeating);
    interval_us_ = interval_us;
    repeating_ = repeating;
    enable();
}

void QumbTimerEventSource::enable() {
    ZIV_eventsource_set_enabled(kernel_, 1);
    if (repeating_) ZIV_eventsource_timer_arm_every(timer(), interval_us_);
    else ZIV_eventsource_timer_arm(timer(), interval_us_);
}

void QumbTimerEventSource::cancel() {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] cancel", className(), this);
    ZIV_eventsource_timer_cancel(timer());
}

void QumbTimerEventSource::disable() {
    cancel();
    ZIV_eventsource_clear(kernel_);
    ZIV_eventsource_set_enabled(kernel_, 0);
}

uint32_t QumbTimerEventSource::performAction() {
    retain();
    action_.invoke_or(false, this);
    release();
    return 0;
}

// ---- interrupts ----

QumbInterruptEventSource* QumbInterruptEventSource::create(std::function<bool(QumbEventSourceBase*)> action,
                                                           std::function<bool(QumbEventSourceBase*)> filter,
                                                           uint32_t interrupt) {
    auto* self = new QumbInterruptEventSource();
    self->action_.set_function(std::move(action));
    self->filter_.set_function(std::move(filter));
    self->word_ = interrupt;
    QUMB_ASSERT(self && self->init(), kSource);
    return self;
}

bool QumbInterruptEventSource::init() {
    if (!QumbEventSource::init()) return false;
    ZIV_interrupt_attach(uint32_t(word_), handler, this);
    return true;
}

void QumbInterruptEventSource::free() {
    ZIV_interrupt_detach(uint32_t(word_));
    filter_.reset();
    QumbEventSource::free();
}

void QumbInterruptEventSource::enable() {
    ZIV_interrupt_enable(uint32_t(word_));
    ZIV_eventsource_set_enabled(kernel_, 1);
}

void QumbInterruptEventSource::disable() {
    ZIV_interrupt_disable(uint32_t(word_));
    QumbEventSource::disable();
    clear();
}

// Interrupt context: the filter decides whether the workloop is signalled.
void QumbInterruptEventSource::handler(void* context) {
    auto* self = static_cast<QumbInterruptEventSource*>(context);
    ZIV_eventsource_clear(self->kernel_);
    if (self->filter_.invoke_or(true, self)) ZIV_eventsource_signal(self->kernel_);
}

// ---- mailbox endpoints ----

QumbMailboxEventSource* QumbMailboxEventSource::create(std::function<bool(QumbEventSourceBase*)> action,
                                                       uint32_t endpoint) {
    auto* self = new QumbMailboxEventSource();
    self->action_.set_function(std::move(action));
    self->word_ = endpoint;
    if (self->init()) return self;
    self->release();
    return nullptr;
}

bool QumbMailboxEventSource::init() {
    if (!QumbEventSource::init()) return false;
    ziv_status_t status = ZIV_mbi_endpoint_attach(uint32_t(word_), receive, this);
    if (status & 0x90000000u) {
        QUMB_ERROR(kSource, "[Qumb][%s] error: attach failed: %#x", className(), status);
        return false;
    }
    return true;
}

uint32_t QumbMailboxEventSource::receive(void* context, uint64_t) {
    auto* self = static_cast<QumbMailboxEventSource*>(context);
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] endpoint_rcv_callback", self->className(), self);
    self->signal();
    return 0;
}
