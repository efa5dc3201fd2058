// The power log service and its endpoint client. The post step and the
// cache's delivery run in the service's gate.
#include "display/runtime/platform/power_log.h"

#include <stdlib.h>
#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(QumbPowerLogService, QumbService)
QUMB_DEFINE_CLASS_RECORD(QumbPowerLogClient)
QUMB_STATIC_STRING(kPowerLogKeyTimestamp, "timestamp")
QUMB_STATIC_STRING(kPowerLogKeyLogEvent, "logEvent")
QUMB_STATIC_STRING(kPowerLogKeyClientId, "clientId")
QUMB_STATIC_STRING(kPowerLogKeyServiceUp, "service-up")

namespace {
constexpr const char* kSource = "QumbPowerLogService";
constexpr uint32_t kDebugCacheLimit = 16384;
QumbClassRecord g_qumb_class_QumbPowerLogClientInterface = {"QumbPowerLogClientInterface", 0, 0};

void set_number(QumbDictionary* d, const char* key, uint64_t value) {
    QumbNumber* n = QumbNumber::create(value);
    d->setObject(key, n);
    n->release();
}
}  // namespace

QumbClassRecord* QumbPowerLogClientInterface::classTypeName() { return &g_qumb_class_QumbPowerLogClientInterface; }

void QumbPowerLogService::free() {
    qumb_release(source_);
    ::free(cache_);
    cache_ = nullptr;
    QumbService::free();
}

bool QumbPowerLogService::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    up_ = false;
    setProperty(kPowerLogKeyServiceUp(), QumbFalseValue(), this);
    size_ = 0;
    if (auto* data = qumb_cast<QumbData>(properties_->getObject("cache-size")); data && data->getLength() >= 4)
        memcpy(&size_, data->getBytesNoCopy(), 4);
    cursor_ = 0;
    if (size_) {
        cache_ = static_cast<uint8_t*>(malloc(size_));
        if (!cache_) {
            size_ = 0;
            return false;
        }
    }
    QumbSerializer* debug = QumbSerializer::create([this](QumbSerialize* s) { return serializeDebug(s); });
    setProperty("debug", debug);
    debug->release();
    source_ = QumbAsyncEventSource::create();
    getWorkloop()->addEventSource(source_);
    registerService(0);
    return true;
}

bool QumbPowerLogService::serializeDebug(QumbSerialize* serializer) {
    QumbDictionary* d = QumbDictionary::create();
    set_number(d, "event-count", event_count_);
    set_number(d, "posted-event-count", posted_count_);
    if (size_ <= kDebugCacheLimit) {
        QumbData* cache = QumbData::withBytesNoCopy(cache_, size_);
        d->setObject("cache-buffer", cache);
        cache->release();
    }
    set_number(d, "cache-cursor", cursor_);
    bool ok = serializer->serialize(d);
    d->release();
    return ok;
}

void QumbPowerLogService::postEvent(QumbObject* event) {
    event->retain();
    source_->dispatch([this, event](QumbEventSourceBase*) {
        postStep(event);
        event->release();
        return false;
    });
}

bool QumbPowerLogService::deliver(const uint8_t* bytes, uint32_t length, uint32_t* status) {
    bool delivered = false, failed = false;
    applyToRelatives(
        [&](QumbObject* client) {
            auto* sink = qumb_cast<QumbPowerLogClientInterface>(client);
            if (!sink) return false;
            *status = sink->postEvent(bytes, length);
            ++posted_count_;
            if (*status) failed = true;
            else delivered = true;
            return false;
        },
        kQumbServiceClients);
    return delivered && !failed;
}

uint32_t QumbPowerLogService::postStep(QumbObject* event) {
    return getWorkloop()->runAction([&]() -> uint32_t {
        ++event_count_;
        if (size_) {
            if (size_ - cursor_ < 4) return kQumbNoMemory;
            QumbSerialize* s = QumbSerialize::binarySerializer(cache_ + cursor_ + 4, size_ - cursor_ - 4, 0);
            bool ok = s && s->serialize(event);
            uint32_t length = ok ? uint32_t(s->getLength()) : 0;
            qumb_release(s);
            if (!ok) return kQumbNoMemory;
            memcpy(cache_ + cursor_, &length, 4);
            cursor_ += 4 + length;
            if (up_) deliverCache();
            return 0;
        }
        if (!up_) {
            qumb_check_failed(kSource, __LINE__);
            return kQumbNotConnected;
        }
        QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
        if (!s || !s->serialize(event)) {
            qumb_release(s);
            qumb_check_failed(kSource, __LINE__);
            return kQumbNoMemory;
        }
        uint32_t status = 0;
        deliver(static_cast<const uint8_t*>(s->getBytes()), uint32_t(s->getLength()), &status);
        s->release();
        return status;
    });
}

// Records go out in order; a record some client could not take stays, with
// everything after it, at the front of the cache for the next delivery.
void QumbPowerLogService::deliverCache() {
    getWorkloop()->runAction([&]() -> uint32_t {
        uint32_t position = 0;
        while (position < cursor_) {
            QUMB_ASSERT(position < size_, kSource);
            uint32_t length;
            memcpy(&length, cache_ + position, 4);
            QUMB_ASSERT(position + 4 + uint64_t(length) <= cursor_, kSource);
            uint32_t status = 0;
            if (!deliver(cache_ + position + 4, length, &status)) break;
            position += 4 + length;
        }
        memmove(cache_, cache_ + position, cursor_ - position);
        cursor_ -= position;
        return 0;
    });
}

void QumbPowerLogService::message(uint32_t type, void* argument, QumbService* sender) {
    if (type != kPowerLogConnection) return QumbService::message(type, argument, sender);
    uintptr_t state = reinterpret_cast<uintptr_t>(argument);
    if (state == 1) {
        up_ = false;
    } else if (state == 0) {
        bool was_up = up_;
        up_ = true;
        if (!was_up && size_) deliverCache();
    }
    setProperty(kPowerLogKeyServiceUp(), QumbBoolValue(up_), this);
    messageRelatives(kQumbServiceClients, kPowerLogConnection, argument);
}

// ---- the client ----

void* QumbPowerLogClient::castToClass(const QumbClassRecord* record) {
    if (record == &g_qumb_class_QumbPowerLogClient) return this;
    if (record == QumbPowerLogClientInterface::classTypeName()) return static_cast<QumbPowerLogClientInterface*>(this);
    return QumbEndpointInterfaceClientBase::castToClass(record);
}

bool QumbPowerLogClient::start(QumbService* provider) {
    if (!QumbEndpointInterfaceClientBase::start(provider)) return false;
    service_ = qumb_cast<QumbPowerLogService>(provider);
    if (!service_) {
        qumb_check_failed("QumbPowerLogClient", __LINE__);
        return true;
    }
    if (!service_->open(this)) {
        qumb_check_failed("QumbPowerLogClient", __LINE__);
        service_ = nullptr;
        return false;
    }
    return true;
}

void QumbPowerLogClient::handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) {
    if (type != kQumbEndpointReady && type != kQumbEndpointClosed)
        return QumbEndpointInterfaceClientBase::handleNotification(interface, type, argument);
    interface_ = type == kQumbEndpointReady ? interface : nullptr;
    if (service_)
        service_->message(kPowerLogConnection, reinterpret_cast<void*>(uintptr_t(type == kQumbEndpointClosed ? 1 : 0)),
                          this);
}

uint32_t QumbPowerLogClient::postEvent(const void* bytes, uint32_t length) {
    if (!interface_) return kQumbNotReady;
    Qumb_iovec vector{const_cast<void*>(bytes), length};
    return interface_->sendReport(kPowerLogReport, QumbAbsoluteTicks(), &vector, 1, 0);
}
