#include "display/runtime/service/qumb_service.h"

#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(QumbService, QumbObject)
QUMB_DEFINE_CLASS(QumbRootService, QumbService)

namespace {

constexpr const char* kSource = "QumbService";
uint32_t g_service_ids;

QumbArray* copy_with(const QumbArray* list, const QumbObject* added) {
    QumbArray* copy = list ? QumbArray::create(list) : QumbArray::create();
    if (added) copy->addObject(added);
    return copy;
}

QumbArray* copy_without(const QumbArray* list, const QumbObject* removed) {
    QumbArray* copy = QumbArray::create(list);
    int32_t index = copy->indexOfIdentical(removed);
    if (index >= 0) copy->removeObject(uint32_t(index));
    return copy;
}

bool holds(const QumbArray* list, const QumbObject* object) { return list && list->containsIdentical(object); }

}  // namespace

QUMB_STATIC_STRING(kQumbKeyName, "name")
QUMB_STATIC_STRING(kQumbKeyScore, "score")
QUMB_STATIC_STRING(kQumbKeyCategory, "category")
QUMB_STATIC_STRING(kQumbKeyDefault, "default")
QUMB_STATIC_STRING(kQumbKeyReRegistered, "re-registered")

QumbService::QumbService(QumbDictionary* properties) : properties_(properties) {
    mtx_init(&lock_, ZIV_MTX_PLAIN | ZIV_MTX_RECURSIVE);
}

QumbArray* QumbService::replace(uint32_t relation, QumbArray* list) {
    QumbArray* old = services_[relation];
    services_[relation] = list;
    return old;
}

uint32_t QumbService::getState() {
    lock();
    uint32_t state = state_;
    unlock();
    return state;
}

bool QumbService::init(QumbDictionary* properties) {
    id_ = __atomic_fetch_add(&g_service_ids, 1, __ATOMIC_RELAXED);
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] init", className(), this);
    QumbObject::init();
    for (QumbArray*& list : services_) {
        qumb_release(list);
        list = QumbArray::create();
    }
    lock();
    if (!properties_) {
        properties_ = properties ? QumbDictionary::create(properties) : QumbDictionary::create();
    } else if (properties) {
        for (uint32_t i = 0; i < properties->getCount(); ++i)
            properties_->setObject(properties->entry(i).key, properties->entry(i).value);
    }
    if (!properties_->getObject(kQumbKeyName())) {
        QumbString* name = QumbString::withCStringNoCopy(className());
        properties_->setObject(kQumbKeyName(), name);
        name->release();
    }
    unlock();
    return true;
}

void QumbService::free() {
    qumb_release(workloop_);
    qumb_release(properties_);
    for (size_t i = 0; i < 3; ++i) {
        QUMB_ASSERT_VALUES(services_[i] == __null || services_[i]->getCount() == 0, kSource, i, this);
        qumb_release(services_[i]);
    }
    QumbObject::free();
}

QumbDictionary* QumbService::copyDescription() const {
    auto* self = const_cast<QumbService*>(this);
    QumbDictionary* d = QumbDictionary::create(7);
    if (!d) return nullptr;
    auto put = [d](const char* key, QumbObject* value) {
        if (!value) return;
        d->setObject(key, value);
        value->release();
    };
    put("properties", self->copyProperties());
    put("class", QumbString::withCString(className()));
    put("id", QumbNumber::create(reinterpret_cast<uintptr_t>(this)));
    put("state", QumbNumber::create(self->getState()));
    put("retain", QumbNumber::create(uint64_t(int64_t(getRetainCount()))));
    if (QumbArray* clients = self->copyRelatives(kQumbServiceClients)) {
        if (clients->getCount()) {
            QumbArray* ids = QumbArray::create(clients->getCount());
            for (uint32_t i = 0; ids && i < clients->getCount(); ++i) {
                QumbNumber* n = QumbNumber::create(reinterpret_cast<uintptr_t>(clients->getObject(i)));
                if (n) ids->addObject(n);
                qumb_release(n);
            }
            put("clients", ids);
        }
        clients->release();
    }
    return d;
}

bool QumbService::serialize(QumbSerialize* serializer) const {
    QumbDictionary* d = copyDescription();
    if (!d) return false;
    if (QumbArray* children = const_cast<QumbService*>(this)->copyRelatives(kQumbServiceChildren)) {
        if (children->getCount()) d->setObject("children", children);
        children->release();
    }
    bool ok = d->serialize(serializer);
    if (!ok) QUMB_ERROR(kSource, "[Qumb][%s] serialize:%d", className(), 0);
    d->release();
    return ok;
}

QumbArray* QumbService::copyRelatives(uint32_t relation) {
    lock();
    QumbArray* list = services_[relation];
    QumbArray* copy = list ? QumbArray::create(list) : nullptr;
    unlock();
    return copy;
}

void QumbService::message(uint32_t type, void*, QumbService*) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] message:%d", className(), this, type);
}

void QumbService::willTerminate(QumbService*) {}

bool QumbService::attach(QumbService* provider) {
    bool result = false;
    QumbArray* old_children = nullptr;
    QumbArray* old_providers = nullptr;
    lock();
    if (!inactive() && !holds(services_[kQumbServiceProviders], provider)) {
        provider->lock();
        bool linked = false;
        if (!provider->inactive() && !holds(provider->services_[kQumbServiceChildren], this)) {
            old_children =
                provider->replace(kQumbServiceChildren, copy_with(provider->services_[kQumbServiceChildren], this));
            linked = true;
        }
        provider->unlock();
        if (linked) {
            old_providers = replace(kQumbServiceProviders, copy_with(services_[kQumbServiceProviders], provider));
            result = true;
        }
    }
    unlock();
    qumb_release(old_children);
    qumb_release(old_providers);
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] attach to [%s:%p] : %d", className(), this, provider->className(), provider,
               result);
    return result;
}

void QumbService::detach(QumbService* provider) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] detach from [%s:%p]", className(), this, provider->className(), provider);
    QumbArray* old = nullptr;
    lock();
    if (holds(services_[kQumbServiceProviders], provider)) {
        QumbArray* parents = copy_without(services_[kQumbServiceProviders], provider);
        QUMB_ASSERT_NAMED(parents, kSource, "detach");
        provider->detachChild(this);
        old = replace(kQumbServiceProviders, parents);
    }
    unlock();
    qumb_release(old);
}

void QumbService::detachChild(QumbService* child) {
    QumbArray* old = nullptr;
    lock();
    if (holds(services_[kQumbServiceChildren], child)) {
        QumbArray* children = copy_without(services_[kQumbServiceChildren], child);
        QUMB_ASSERT_NAMED(children, kSource, "detachChild");
        old = replace(kQumbServiceChildren, children);
    }
    unlock();
    qumb_release(old);
}

bool QumbService::start(QumbService*) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] start", className(), this);
    if (!workloop_) setWorkloop(getWorkloop());
    return true;
}

void QumbService::stop(QumbService*) { QUMB_DEBUG(kSource, "[Qumb][%s:%p] stop", className(), this); }

QumbWorkloop* QumbService::getWorkloop() {
    if (workloop_) return workloop_;
    QumbService* provider = getProvider();
    return provider ? provider->getWorkloop() : nullptr;
}

void QumbService::setWorkloop(QumbWorkloop* workloop) {
    if (workloop == workloop_) return;
    qumb_release(workloop_);
    if (workloop) workloop_ = static_cast<QumbWorkloop*>(workloop->retain());
}

QumbService* QumbService::getProvider() {
    lock();
    QumbArray* providers = services_[kQumbServiceProviders];
    QumbService* provider =
        providers && providers->getCount() ? static_cast<QumbService*>(providers->getObject(0)) : nullptr;
    unlock();
    return provider;
}

bool QumbService::open(QumbService* client) {
    bool result = false;
    QumbArray* old = nullptr;
    lock();
    if (!inactive() && !holds(services_[kQumbServiceClients], client) && handleOpen(client)) {
        old = replace(kQumbServiceClients, copy_with(services_[kQumbServiceClients], client));
        result = true;
    }
    unlock();
    qumb_release(old);
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] open by [%s:%p] : %d", className(), this, client->className(), client, result);
    return result;
}

void QumbService::close(QumbService* client) {
    QumbArray* old = nullptr;
    bool finalize = false;
    lock();
    if (holds(services_[kQumbServiceClients], client)) {
        QumbArray* clients = copy_without(services_[kQumbServiceClients], client);
        QUMB_ASSERT_NAMED(clients, kSource, "close");
        old = replace(kQumbServiceClients, clients);
        handleClose(client);
        uint32_t due = kQumbServiceTerminationRequested | kQumbServiceDidTerminate;
        finalize = inactive() && clients->getCount() == 0 && (state_ & due) == due &&
                   !(state_ & kQumbServiceTerminationDeferred);
    }
    unlock();
    qumb_release(old);
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] close by [%s:%p]", className(), this, client->className(), client);
    if (finalize) qumb_schedule_finalize(this);
}

bool QumbService::handleOpen(QumbService* client) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] handleOpen by [%s:%p]", className(), this, client->className(), client);
    return true;
}

void QumbService::handleClose(QumbService* client) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] handleClose by [%s:%p]", className(), this, client->className(), client);
}

bool QumbService::isOpen(QumbService* client) {
    lock();
    QumbArray* clients = services_[kQumbServiceClients];
    if (clients) clients->retain();
    unlock();
    if (!clients) return false;
    bool result = client ? clients->containsObject(client) : clients->getCount() > 0;
    clients->release();
    return result;
}

bool QumbService::terminatesWithProvider(QumbService* provider) {
    lock();
    QumbArray* providers = services_[kQumbServiceProviders];
    uint32_t count = providers ? providers->getCount() : 0;
    bool result = count == 0 || (count == 1 && providers->getObject(0) == provider);
    unlock();
    return result;
}

void QumbService::applyToRelatives(const RelativeBlock& block, uint32_t relation) {
    lock();
    QumbArray* list = services_[relation];
    if (list) list->retain();
    unlock();
    if (!list) return;
    for (uint32_t i = 0; i < list->getCount(); ++i)
        if (block(list->getObject(i))) break;
    list->release();
}

void QumbService::messageRelatives(uint32_t relation, uint32_t type, void* argument) {
    applyToRelatives(
        [this, type, argument](QumbObject* member) {
            static_cast<QumbService*>(member)->message(type, argument, this);
            return false;
        },
        relation);
}

QumbObject* QumbService::copyProperty(const QumbObject* key, QumbService*) {
    lock();
    QumbObject* value = properties_ ? properties_->copyObject(key) : nullptr;
    unlock();
    return value;
}

QumbObject* QumbService::copyProperty(const char* key) {
    QumbString* k = QumbString::withCStringNoCopy(key);
    QumbObject* value = copyProperty(k, nullptr);
    k->release();
    return value;
}

QumbObject* QumbService::copyPropertySearch(const QumbObject* key, uint32_t flags, QumbService* requester) {
    QumbObject* value = copyProperty(key, requester);
    if (value || !(flags & 1)) return value;
    applyToRelatives(
        [&](QumbObject* member) {
            value = static_cast<QumbService*>(member)->copyPropertySearch(key, flags, requester);
            return value != nullptr;
        },
        kQumbServiceProviders);
    return value;
}

uint32_t QumbService::setProperty(const QumbObject* key, const QumbObject* value, QumbService*) {
    lock();
    if (value) properties_->setObject(key, value);
    else properties_->removeObject(key);
    unlock();
    return 0;
}

uint32_t QumbService::setProperty(const QumbObject* key, uint64_t value) {
    QumbNumber* n = QumbNumber::create(value);
    uint32_t result = setProperty(key, n, nullptr);
    n->release();
    return result;
}

uint32_t QumbService::setProperty(const char* key, const QumbObject* value) {
    QumbString* k = QumbString::withCString(key);
    uint32_t result = setProperty(k, value, nullptr);
    k->release();
    return result;
}

QumbDictionary* QumbService::copyProperties() {
    lock();
    QumbDictionary* copy = properties_ ? QumbDictionary::create(properties_) : QumbDictionary::create();
    unlock();
    return copy;
}

bool QumbService::handlePowerStateChange(const uint32_t*, const uint32_t*, void*) { return true; }

QumbService* QumbService::attachClient(QumbService* client, QumbDictionary* properties) {
    if (!client) return nullptr;
    if (!client->init(properties) || !client->attach(this)) return nullptr;
    if (!client->start(this)) {
        client->detach(this);
        return nullptr;
    }
    return client;
}

namespace {

uint32_t sleep_on_target(void* argument) {
    auto* wait = static_cast<std::pair<QumbWorkloop*, const uint32_t*>*>(argument);
    return wait->first->sleep(const_cast<uint32_t*>(wait->second), 0);
}

}  // namespace

// Power-down travels children first, power-up parent first.
void QumbService::powerStateChange(const uint32_t* target, const uint32_t* change, void* completion) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] powerStateChange:%d,%d,%d,%p", className(), this, target[0], change[0],
               change[1], completion);
    bool on = change[1] == QumbPowerStateChange::StateOn;
    auto walk_children = [&] {
        applyToRelatives(
            [&](QumbObject* child) {
                static_cast<QumbService*>(child)->powerStateChange(target, change, completion);
                return false;
            },
            kQumbServiceChildren);
    };
    if (!on) walk_children();
    // The answer and the sleep share one hold of the gate: work that ends
    // in between (and wakes the target) cannot be missed.
    if (QumbWorkloop* workloop = getWorkloop()) {
        std::pair<QumbWorkloop*, const uint32_t*> wait{workloop, target};
        workloop->runAction([&]() -> uint32_t {
            return handlePowerStateChange(target, change, completion) ? 0 : sleep_on_target(&wait);
        });
    } else {
        handlePowerStateChange(target, change, completion);
    }
    if (on) walk_children();
}

// ---- root ----

QumbRootService* QumbRootService::create(QumbWorkloop* workloop) {
    mtx_t* registry = qumb_registry_lock();
    mtx_lock(registry);
    QumbService* existing = gRoot;
    mtx_unlock(registry);
    if (existing)
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: gRoot", "QumbSystem", __LINE__, "QumbService::gRoot == __null");
    workloop->retain();
    QumbRootService* root = qumb_create<QumbRootService>("QumbRootService", workloop);
    mtx_lock(registry);
    gRoot = root;
    mtx_unlock(registry);
    return root;
}

bool QumbRootService::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    registerService(0);
    return true;
}

void QumbRootService::free() {
    qumb_release(root_workloop_);
    QumbService::free();
}
