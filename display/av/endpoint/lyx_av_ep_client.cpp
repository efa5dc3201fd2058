#include "display/av/endpoint/lyx_av_ep_client.h"

#include <stdlib.h>
#include <string.h>

#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/log/lyx_av_names.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(LyxAVEPClient, QumbEndpointInterfaceClientBase)

namespace {

constexpr const char* kSource = "LyxAVEPClient";
constexpr uint32_t kGeneralFailure = 0xe0000001;
constexpr uint32_t kNotReady = 0xe00002d8;
constexpr uint32_t kAVFamilyMask = 0xffffc0e0;
constexpr uint32_t kAVFamily = 0xe0114000;

void writeWord(LyxAVEPMessage* m, uint32_t at, uint32_t value) { memcpy(m->payload() + at, &value, 4); }
void writeWord64(LyxAVEPMessage* m, uint32_t at, uint64_t value) { memcpy(m->payload() + at, &value, 8); }
uint32_t readWord(LyxAVEPMessage* m, uint32_t at) {
    uint32_t value;
    memcpy(&value, m->payload() + at, 4);
    return value;
}

void notImplemented(LyxAVEPMessage* m, const char* what) {
    QUMB_LOG(kQumbLogDump, kSource, "[Qumb]%s() not implemented!", what);
    writeWord(m, 0, kQumbUnsupported);
}

}  // namespace

void LyxAVEPClearEventLog(LyxAVEPClient*, LyxAVEPMessage* m) { notImplemented(m, "clearEventLog"); }
void LyxAVEPSetEventLogMaxCapacity(LyxAVEPClient*, LyxAVEPMessage* m) { notImplemented(m, "setEventLogMaxCapacity"); }
void LyxAVEPSetEventLogCommandMask(LyxAVEPClient*, LyxAVEPMessage* m) { notImplemented(m, "setEventLogCommandMask"); }
void LyxAVEPSetEventLogEventMask(LyxAVEPClient*, LyxAVEPMessage* m) { notImplemented(m, "setEventLogEventMask"); }

void LyxAVEPGetLocation(LyxAVEPClient* c, LyxAVEPMessage* m) {
    writeWord(m, 16, c->delegate() ? c->delegate()->getLocation() : 0);
    writeWord(m, 0, 0);
}

void LyxAVEPGetUnit(LyxAVEPClient* c, LyxAVEPMessage* m) {
    writeWord64(m, 16, c->delegate() ? c->delegate()->getUnit() : 0);
    writeWord(m, 0, 0);
}

void LyxAVEPOpen(LyxAVEPClient* c, LyxAVEPMessage* m) {
    writeWord(m, 16, c->open(c) ? 1 : 0);
    writeWord(m, 0, 0);
}

void LyxAVEPClose(LyxAVEPClient* c, LyxAVEPMessage* m) {
    c->close(c);
    writeWord(m, 0, 0);
}

const LyxAVEPCommandEntry kLyxAVEPBuiltinCommands[kLyxAVEPBuiltinCount] = {LYX_AV_EP_BUILTIN_ROWS};

// A command of this client to the host, waiting on its sender's stack.
struct LyxAVEPClient::Waiter {
    Waiter* next;
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t length;
    uint32_t status;
    bool answered;
};

QumbStaticString* LyxAVEPClientEndpointNameKey() { return QUMB_STATIC_OBJECT(QumbStaticString, "endpoint-name"); }

LyxAVEPClient::LyxAVEPClient(QumbDictionary* properties) : QumbEndpointInterfaceClientBase(properties) {}

bool LyxAVCreateEPClient(QumbService* provider, LyxAVEPClient* client, const char* name, const char* endpointName,
                         uint64_t unit, LyxAVEPClient** out) {
    if (out) *out = nullptr;
    if (!client) return false;
    bool started = false;
    QumbDictionary* properties = QumbDictionary::create();
    QumbString* nameString = QumbString::withCString(name ? name : "");
    QumbString* endpoint = QumbString::withCString(endpointName ? endpointName : "");
    properties->setObject("name", nameString);
    properties->setObject(LyxAVEPClientEndpointNameKey(), endpoint);
    client->setIdentity(nameString, unit);
    if (provider && provider->attachClient(client, properties)) {
        started = true;
        if (out) *out = static_cast<LyxAVEPClient*>(client->retain());
    }
    nameString->release();
    endpoint->release();
    properties->release();
    client->release();
    return started;
}

void LyxAVEPClient::setIdentity(QumbString* name, uint64_t unit) {
    if (name) name->retain();
    qumb_release(name_);
    name_ = name;
    unit_ = unit;
}

bool LyxAVEPClient::startClient(QumbService* provider, const LyxAVEPCommandEntry* table, uint32_t count,
                                LyxAVEPClientDelegate* delegate) {
    if (!provider) return false;
    provider->retain();
    qumb_release(provider_);
    provider_ = provider;
    delegate_ = delegate;
    if (!getWorkloop() && provider->getWorkloop()) setWorkloop(provider->getWorkloop());
    const char* name = name_ ? name_->getCStringNoCopy() : "static-opux";
    drainSource_ = LyxAVAsyncEventSource::withAction([this](LyxAVAsyncEventSource*) { drain(); }, this, name);
    if (!drainSource_) return false;
    getWorkloop()->addEventSource(drainSource_);
    ZIV_lock_init(&lock_);
    lockReady_ = true;
    table_ = table;
    count_ = count;
    return QumbEndpointInterfaceClientBase::start(provider);
}

uint32_t LyxAVEPClient::createEndpointInterface(QumbEndpoint* endpoint, QumbDictionary* properties) {
    if (!endpoint) return kGeneralFailure;
    QumbDictionary* p = properties ? QumbDictionary::create(properties) : QumbDictionary::create();
    if (!p) return kQumbNoMemory;
    QumbString* name = QumbString::withCString(name_ ? name_->getCStringNoCopy() : "static-opux");
    QumbNumber* unit = QumbNumber::create(unit_);
    QumbString* provider = QumbString::withCString(provider_ ? provider_->className() : "");
    p->setObject("OPUXName", name);
    p->setObject("OPUXUnit", unit);
    p->setObject("OPUXLocation", LyxAVLocationString(delegate_ ? delegate_->getLocation() : 0));
    p->setObject("OPUXProviderClass", provider);
    qumb_release(name);
    qumb_release(unit);
    qumb_release(provider);
    QumbEndpointInterface* interface = endpoint->createInterface(p);
    if (!interface) {
        p->release();
        return kQumbNoMemory;
    }
    if (!interface->open(static_cast<QumbEndpointInterfaceClient*>(this), p)) {
        endpoint->destroyInterface(interface);
        p->release();
        return 0xe00002cd;
    }
    interface_ = interface;
    p->release();
    return 0;
}

uint32_t LyxAVEPClient::validateCommand(const LyxAVEPMessage* m, size_t bufferLength) {
    const char* failure = nullptr;
    if (bufferLength < kLyxAVEPHeaderBytes || bufferLength - kLyxAVEPHeaderBytes < m->length)
        failure = "Buffer length verification failed!";
    else if (m->tag != kLyxAVEPTag) failure = "Magic verification failed!";
    else if (m->code >= count_) failure = "Command range verification failed!";
    else if ((m->flags & kLyxAVEPVariable) && m->length < table_[m->code].length)
        failure = "Variable payload verification failed!";
    else if (!(m->flags & kLyxAVEPVariable) && m->length != table_[m->code].length)
        failure = "Fixed payload verification failed!";
    else if (!table_[m->code].handler) failure = "Handler verification failed!";
    if (!failure) return 0;
    QUMB_ERROR(kSource, "[Qumb]%s", failure);
    return kGeneralFailure;
}

void LyxAVEPClient::handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) {
    if (type == kQumbEndpointReady) {
        ready_ = 1;
        if (delegate_) delegate_->endpointState(0);
    } else if (type == kQumbEndpointClosed) {
        ready_ = 0;
        if (delegate_) delegate_->endpointState(1);
    }
    if (type == kQumbEndpointGoingAway && interface == interface_) interface_ = nullptr;
    QumbEndpointInterfaceClientBase::handleNotification(interface, type, argument);
}

void LyxAVEPClient::freeVectors(Qumb_iovec* vectors, uint32_t count) {
    if (!vectors) return;
    for (uint32_t i = 0; i < count; ++i) ::free(vectors[i].base);
    ::free(vectors);
}

void LyxAVEPClient::enqueue(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                            uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) {
    // The host's buffers are copied: its memory is not kept.
    auto* copies = static_cast<Qumb_iovec*>(calloc(count ? count : 1, sizeof(Qumb_iovec)));
    bool copied = copies != nullptr;
    for (uint32_t i = 0; copied && i < count; ++i) {
        copies[i].length = vectors[i].length;
        copies[i].base = malloc(vectors[i].length ? vectors[i].length : 1);
        if (!copies[i].base) copied = false;
        else if (vectors[i].length) memcpy(copies[i].base, vectors[i].base, vectors[i].length);
    }
    bool queued = false, first = false;
    if (copied && lockReady_) {
        ZIV_lock_lock(&lock_);
        if (writeIndex_ - readIndex_ < capacity_) {
            ring_[writeIndex_ % capacity_] = {interface, command, type, timestamp, copies, count};
            ++writeIndex_;
            first = pending_++ == 0;
            queued = true;
        }
        ZIV_lock_unlock(&lock_);
    }
    if (!queued) {
        QUMB_LOG(kQumbLogDump, kSource, "[Qumb]Failed to enqueue command");
        if (command) interface->completeCommand(command, kQumbNoMemory, QumbAbsoluteTicks(), nullptr, 0);
        freeVectors(copies, count);
        return;
    }
    // Open while commands wait, so that the client cannot terminate under
    // them; the provider is not opened for it (only the host's Open does),
    // so an exclusive provider stays free for that.
    if (first) QumbService::open(interface);
    drainSource_->signalNow();
}

void LyxAVEPClient::handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                                  uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) {
    enqueue(interface, command, type, timestamp, vectors, count);
}

void LyxAVEPClient::handleReport(QumbEndpointInterface* interface, uint32_t type, uint64_t timestamp,
                                 const Qumb_iovec* vectors, uint32_t count) {
    enqueue(interface, nullptr, type, timestamp, vectors, count);
}

void LyxAVEPClient::drain() {
    for (;;) {
        ZIV_lock_lock(&lock_);
        if (readIndex_ == writeIndex_) {
            ZIV_lock_unlock(&lock_);
            getWorkloop()->wakeup(&pending_, 0);
            return;
        }
        Entry entry = ring_[readIndex_ % capacity_];
        ++readIndex_;
        ZIV_lock_unlock(&lock_);
        serve(entry);
        freeVectors(entry.vectors, entry.count);
        ZIV_lock_lock(&lock_);
        bool last = --pending_ == 0;
        ZIV_lock_unlock(&lock_);
        if (last) QumbService::close(entry.interface);
    }
}

void LyxAVEPClient::serve(Entry& e) {
    if (e.type != kLyxAVEPMessageType) {
        if (e.command)
            QumbEndpointInterfaceClientBase::handleCommand(e.interface, e.command, e.type, e.timestamp, e.vectors,
                                                           e.count);
        return;
    }
    uint32_t status = kGeneralFailure;
    if (e.count >= 1) {
        auto* m = static_cast<LyxAVEPMessage*>(e.vectors[0].base);
        status = validateCommand(m, e.vectors[0].length);
        if (status == 0) table_[m->code].handler(this, m);
    }
    if (e.command) e.interface->completeCommand(e.command, status, QumbAbsoluteTicks(), e.vectors, e.count);
}

void LyxAVEPClient::handleResponse(QumbEndpointInterface*, void* context, uint32_t status, uint64_t,
                                   const Qumb_iovec* vectors, uint32_t count) {
    QumbWorkloop* loop = getWorkloop();
    if (!loop) return;
    loop->runAction([&] {
        // Only a sender still waiting takes the answer.
        for (Waiter* w = waiters_; w; w = w->next) {
            if (w != context) continue;
            // An answer longer than the command keeps only what fits.
            size_t n = 0;
            for (uint32_t i = 0; i < count && n < w->capacity; ++i) {
                size_t part = vectors[i].length < w->capacity - n ? vectors[i].length : w->capacity - n;
                memcpy(w->buffer + n, vectors[i].base, part);
                n += part;
            }
            w->length = uint32_t(n);
            w->status = status;
            w->answered = true;
            loop->wakeup(w, 0);
            break;
        }
        return 0u;
    });
}

uint32_t LyxAVEPClient::sendCommand(LyxAVEPMessage* message) {
    QumbWorkloop* loop = getWorkloop();
    if (!loop || !message) return kNotReady;
    return loop->runAction([&]() -> uint32_t {
        if (!interface_ || !ready_) return kNotReady;
        uint32_t bytes = kLyxAVEPHeaderBytes + message->length;
        Qumb_iovec v = {message, bytes};
        if (message->flags & kLyxAVEPReport) return interface_->sendReport(kLyxAVEPMessageType, 0, &v, 1, 0);
        Waiter w = {waiters_, reinterpret_cast<uint8_t*>(message), bytes, 0, 0, false};
        waiters_ = &w;
        ++outstanding_;
        uint32_t status = interface_->sendCommand(&w, kLyxAVEPMessageType, 0, &v, 1, 0, 0);
        while (status == 0 && !w.answered) {
            uint64_t started = QumbSystemTimeMicroseconds();
            uint32_t slept = loop->sleep(&w, kLyxAVEPCommandTimeoutUs);
            if (w.answered) break;
            if (slept == kQumbTimeout || QumbSystemTimeMicroseconds() - started >= kLyxAVEPCommandTimeoutUs) {
                status = kQumbTimeout;
                QUMB_ERROR(kSource, "[Qumb]No answer to command %u from the host", message->code);
            }
        }
        for (Waiter** link = &waiters_; *link; link = &(*link)->next)
            if (*link == &w) {
                *link = w.next;
                break;
            }
        --outstanding_;
        loop->wakeup(&outstanding_, 0);
        return status;
    });
}

void LyxAVEPClient::message(uint32_t type, void* argument, QumbService* sender) {
    if (type == kQumbMessageServiceIsTerminated && sender && sender == provider_) {
        // The host's hold goes with the object: its termination, deferred
        // while held, completes, and so does this client's.
        if (QumbWorkloop* loop = getWorkloop())
            loop->runAction([&] {
                if (isOpen(this)) close(this);
                return 0u;
            });
        return;
    }
    if ((type & kAVFamilyMask) != kAVFamily) return QumbEndpointInterfaceClientBase::message(type, argument, sender);
    if (!interface_ || !ready_) return;
    struct {
        LyxAVEPMessage header;
        uint8_t payload[48];
    } report = {};
    report.header.flags = kLyxAVEPReport;
    report.header.length = 48;
    report.header.tag = kLyxAVEPTag;
    writeWord(&report.header, 16, type);
    writeWord64(&report.header, 32, reinterpret_cast<uint64_t>(argument));
    Qumb_iovec v = {&report, sizeof report};
    uint32_t status = interface_->sendReport(kLyxAVEPMessageType, 0, &v, 1, 0);
    if (status)
        QUMB_LOG(kQumbLogDump, kSource, "[Qumb]Failed to enqueue report, type=0x%08x, ret=0x%08x", type, status);
}

bool LyxAVEPClient::open(QumbService* client) {
    if (!QumbService::open(client)) return false;
    if (provider_ && !provider_->open(client)) {
        QumbService::close(client);
        return false;
    }
    return true;
}

void LyxAVEPClient::close(QumbService* client) {
    if (provider_) provider_->close(client);
    QumbService::close(client);
}

void LyxAVEPClient::willTerminate(QumbService* provider) {
    if (ready_ && isOpen(nullptr)) terminationHook();
    QumbEndpointInterfaceClientBase::willTerminate(provider);
}

void LyxAVEPClient::didTerminate(QumbService* provider, bool* defer) {
    // Every command to the host ends, answered or timed out: the wait is bounded.
    if (QumbWorkloop* loop = getWorkloop())
        loop->runAction([&] {
            while (outstanding_) loop->sleep(&outstanding_, kLyxAVEPCommandTimeoutUs);
            return 0u;
        });
    bool open = isOpen(nullptr);
    deferredTermination_ = open;
    if (defer) *defer = open;
    if (!open && interface_) interface_->close(static_cast<QumbEndpointInterfaceClient*>(this));
    QumbEndpointInterfaceClientBase::didTerminate(provider, defer);
}

bool LyxAVEPClient::handleOpen(QumbService* client) { return QumbEndpointInterfaceClientBase::handleOpen(client); }

void LyxAVEPClient::handleClose(QumbService* client) {
    if (deferredTermination_ && !isOpen(nullptr)) {
        deferredTermination_ = 0;
        bool defer = false;
        didTerminate(getProvider(), &defer);
    }
    QumbEndpointInterfaceClientBase::handleClose(client);
}

void LyxAVEPClient::stop(QumbService* provider) {
    if (QumbWorkloop* loop = getWorkloop())
        loop->runAction([&] {
            while (pending_) loop->sleep(&pending_, kLyxAVEPCommandTimeoutUs);
            return 0u;
        });
    if (drainSource_) drainSource_->disable();
    // A termination may have closed the interface already: it is then
    // only destroyed, not closed a second time.
    if (interface_ && interface_->isOpen(this)) {
        destroyEndpointInterface(interface_);
    } else if (interface_) {
        if (auto* endpoint = qumb_cast<QumbEndpoint>(interface_->getProvider())) endpoint->destroyInterface(interface_);
    }
    interface_ = nullptr;
    QumbEndpointInterfaceClientBase::stop(provider);
}

void LyxAVEPClient::free() {
    if (drainSource_) {
        if (QumbWorkloop* loop = getWorkloop()) loop->removeEventSource(drainSource_);
        qumb_release(drainSource_);
    }
    qumb_release(name_);
    qumb_release(provider_);
    QumbEndpointInterfaceClientBase::free();
}

uint32_t LyxAVCopySerializedObject(LyxAVEPMessage* message, const QumbObject* object) {
    if (!object) return kQumbBadArgument;
    QumbSerialize* s = QumbSerialize::binarySerializer(4096, 0);
    if (!s) return 0xe00002db;
    uint32_t status = 0;
    if (!s->serialize(object)) {
        status = 0xe00002ca;
    } else {
        // The host's capacity counts only where its buffer has room.
        uint32_t capacity = readWord(message, 0);
        uint32_t room = message->length > 48 ? message->length - 48 : 0;
        if (capacity > room) capacity = room;
        if (s->getLength() > capacity) {
            status = kQumbNoMemory;
        } else {
            memcpy(message->payload() + 48, s->getBytes(), size_t(s->getLength()));
            writeWord(message, 32, uint32_t(s->getLength()));
            writeWord(message, 16, 0);
        }
    }
    s->release();
    return status;
}
