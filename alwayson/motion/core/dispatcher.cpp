/*
 * Links clients and listeners into a dispatcher's lists and walks those lists under its lock. A
 * state change signals the listeners, whose handlers can then ask activeSubscribers() whether
 * anyone still wants the data.
 */
#include "alwayson/motion/core/dispatcher.h"

MtqScopedLock::MtqScopedLock(_ziv_lock* lock) : lock_(lock) { ZIV_lock_lock(lock_); }
MtqScopedLock::~MtqScopedLock() { ZIV_lock_unlock(lock_); }

void MtqDispatcher::publish(const void* value) {
    MtqScopedLock held(&lock);
    deliverLocked(value);
}

void MtqDispatcher::deliverLocked(const void* value) {
    for (MtqDispatcherClient* c = subscribers; c; c = c->next) c->deliver(value);
}

uint64_t MtqDispatcher::activeSubscribersLocked() const {
    uint64_t n = 0;
    // Adds the demand bit itself: active (3) contributes 1, passive (2) and inactive (0)
    // contribute 0.
    for (const MtqDispatcherClient* c = subscribers; c; c = c->next) n += c->state & kMtqCountsAsDemand;
    return n;
}

void MtqDispatcher::signalListenersLocked() {
    for (MtqDispatcherListener* l = listeners; l; l = l->next) l->source.signal();
}

void MtqDispatcherClient::setHandler(RunLoopEventSource::Handler handler, void* context) {
    MtqScopedLock held(&dispatcher->lock);
    RunLoopEventSource::setHandler(&source, handler, context);
    // The client goes in at the head, so the latest one linked is delivered to first. Link each
    // client once: relinking the head would make it its own successor.
    next = dispatcher->subscribers;
    dispatcher->subscribers = this;
}

void MtqDispatcherClient::attach(RunLoop* loop) { loop->addEventSource(&source.source); }

void MtqDispatcherClient::setState(uint8_t s) {
    MtqScopedLock held(&dispatcher->lock);
    state = s;
    dispatcher->signalListenersLocked();
}

void MtqDispatcherListener::attach(RunLoopEventSource::Handler handler, void* context, RunLoop* loop) {
    {
        MtqScopedLock held(&dispatcher->lock);
        RunLoopEventSource::setHandler(&source, handler, context);
        next = dispatcher->listeners;
        dispatcher->listeners = this;
    }
    // The inner scope has released the dispatcher's lock by now, so the run loop is entered
    // without it.
    loop->addEventSource(&source.source);
}

uint64_t MtqDispatcherListener::activeSubscribers() {
    MtqScopedLock held(&dispatcher->lock);
    return dispatcher->activeSubscribersLocked();
}
