// QumbEndpointInterfaceClientBase: finds its endpoint by name or phandle,
// opens an interface on it, and serves the host's built-in property
// commands. Every command gets an answer; a payload that does not hold
// what its type needs is answered 0xe00002c2.
#include <stdlib.h>
#include <string.h>

#include "display/runtime/endpoint/qumb_endpoint.h"
#include "display/runtime/serialize/qumb_serialize.h"

// Casts answer for the client part too: the interface holds the client
// through it.
QumbClassRecord g_qumb_class_QumbEndpointInterfaceClientBase = {"QumbEndpointInterfaceClientBase", 0, 0};
QumbClassRecord* QumbEndpointInterfaceClientBase::classTypeName() {
    return &g_qumb_class_QumbEndpointInterfaceClientBase;
}
const QumbClassRecord* QumbEndpointInterfaceClientBase::getClassType() const {
    return &g_qumb_class_QumbEndpointInterfaceClientBase;
}

namespace {

constexpr const char* kSource = "QumbEndpointInterfaceClientBase";
QumbClassRecord g_qumb_class_QumbEndpointInterfaceClient = {"QumbEndpointInterfaceClient", 0, 0};
// Reply room for a generic command that brings neither a buffer nor a reply length of its own.
constexpr size_t kGenericReplyBytes = 512;
constexpr size_t kMaxKey = 63;

// The built-in types come in read and write pairs: 2 and 3 address a property by number, 0x40 and
// 0x41 by name with raw bytes, 0x42 and 0x43 by name with a serialized object. Other types go to
// handleGenericCommand.
enum BuiltinCommand : uint32_t {
    kGetNumbered = 2,
    kSetNumbered = 3,
    kGetProperty = 0x40,
    kSetProperty = 0x41,
    kGetSerialized = 0x42,
    kSetSerialized = 0x43,
};

// A key read within its bytes: 1 to 63 characters.
QumbString* read_key(const uint8_t* bytes, size_t room) {
    // The scan stops at room, so a key without a terminator is still accepted and takes all the
    // bytes given. An empty key or one of 64 characters or more gives null; a key that is returned
    // is the caller's to release.
    size_t n = strnlen(reinterpret_cast<const char*>(bytes), room);
    if (n == 0 || n > kMaxKey) return nullptr;
    return QumbString::withCString(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

QumbClassRecord* QumbEndpointInterfaceClient::classTypeName() { return &g_qumb_class_QumbEndpointInterfaceClient; }

// The result is a bare void pointer, so it must already be the right address for the class asked
// for. The static_cast moves it to the QumbEndpointInterfaceClient part; returning plain this
// there would give the address of the whole object instead.
void* QumbEndpointInterfaceClientBase::castToClass(const QumbClassRecord* record) {
    if (record == &g_qumb_class_QumbEndpointInterfaceClientBase) return this;
    if (void* as_service = QumbService::castToClass(record)) return as_service;
    if (record == &g_qumb_class_QumbEndpointInterfaceClient) return static_cast<QumbEndpointInterfaceClient*>(this);
    return nullptr;
}

void QumbEndpointInterfaceClientBase::free() {
    qumb_release(matching_);
    qumb_release(publish_notification_);
    QumbService::free();
}

// The publish callback captures this as a raw pointer, so the notification is removed at the start
// of termination, before the object goes away. The reference to it is kept until free().
void QumbEndpointInterfaceClientBase::willTerminate(QumbService* provider) {
    if (publish_notification_) publish_notification_->remove();
    QumbService::willTerminate(provider);
}

// Builds a one-entry matching dictionary from properties found by searching from this service. The
// two searched values and the dictionary are released here, because startMatching keeps its own
// reference to the dictionary.
bool QumbEndpointInterfaceClientBase::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    QumbObject* name = copyPropertySearch(kQumbKeyEndpointName(), 1, nullptr);
    QumbObject* number = copyPropertySearch(kQumbKeyEndpoint(), 1, nullptr);
    QumbDictionary* matching = QumbDictionary::create();
    // A string name wins over a number when both are present. With neither, the dictionary stays
    // empty and the callback in startMatching passes over every endpoint, though start still
    // succeeds.
    if (qumb_cast<QumbString>(name)) matching->setObject(kQumbKeyName(), name);
    else if (qumb_cast<QumbNumber>(number)) matching->setObject(kQumbKeyPhandle(), number);
    startMatching(matching);
    matching->release();
    qumb_release(name);
    qumb_release(number);
    return true;
}

// Keeps the dictionary and watches for published services. For each endpoint whose property equals
// the wanted one, the callback creates and opens an interface. A null dictionary is fatal.
void QumbEndpointInterfaceClientBase::startMatching(QumbDictionary* matching_properties) {
    if (!matching_properties)
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: matching props is null", kSource, __LINE__, "matching_properties");
    matching_ = static_cast<QumbDictionary*>(matching_properties->retain());
    publish_notification_ = QumbServiceAddNotification(
        QumbServiceNotification::Publish, [this](uint32_t, QumbService* service, QumbServiceNotification*) {
            auto* endpoint = qumb_cast<QumbEndpoint>(service);
            if (!endpoint || !matching_ || matching_->getCount() == 0) return true;
            // Only the first entry is compared, so a dictionary with two keys would match on one
            // of them alone. start() puts in at most one.
            const QumbDictionary::Entry& first = matching_->entry(0);
            QumbObject* value = endpoint->copyProperty(first.key, this);
            bool match = value && value->isEqualTo(first.value);
            qumb_release(value);
            if (!match) return true;
            // These properties are optional. Without a dictionary, null is passed on: the endpoint
            // then makes up the interface's properties itself, and the publish report carries the
            // name alone.
            QumbObject* found = copyPropertySearch(kQumbKeyEpIfProperties(), 1, nullptr);
            auto* properties = qumb_cast<QumbDictionary>(found);
            if (createEndpointInterface(endpoint, properties) != 0)
                QUMB_ERROR(kSource, "[Qumb][%s:#%llu] Failed to init EP interface", className(),
                           (unsigned long long)getServiceID());
            qumb_release(found);
            return true;
        });
    QUMB_ASSERT(publish_notification_, kSource);
}

// Returns 0 once the interface is both created and opened, otherwise kQumbError. Opening already
// sends the publish report, so the client can be notified from inside this call.
uint32_t QumbEndpointInterfaceClientBase::createEndpointInterface(QumbEndpoint* endpoint,
                                                                  QumbDictionary* interfaceProperties) {
    QumbEndpointInterface* interface = endpoint->createInterface(interfaceProperties);
    if (!interface) {
        QUMB_ERROR(kSource, "[Qumb]AssertMacros: %s error: %#x", "Failed to create EP interface", 0u);
        return kQumbError;
    }
    if (!interface->open(static_cast<QumbEndpointInterfaceClient*>(this), interfaceProperties)) {
        QUMB_ERROR(kSource, "[Qumb]AssertMacros: %s error: %#x", "Failed to open EP interface", 0u);
        return kQumbError;
    }
    return 0;
}

// Undoes createEndpointInterface in the opposite order: close first, so that the terminate report
// can still go out and the client hears of the close, then hand the interface back to the endpoint
// that made it. The pointer must not be used afterwards.
void QumbEndpointInterfaceClientBase::destroyEndpointInterface(QumbEndpointInterface* interface) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] destroyEndpointInterface", className(), static_cast<void*>(this));
    if (!interface) return;
    interface->close(static_cast<QumbEndpointInterfaceClient*>(this));
    auto* endpoint = qumb_cast<QumbEndpoint>(interface->getProvider());
    if (!endpoint) ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: ep interface provider error", kSource, __LINE__, "endpoint");
    endpoint->destroyInterface(interface);
}

void QumbEndpointInterfaceClientBase::handleNotification(QumbEndpointInterface* interface, uint32_t type, void*) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] handleNotification %#x", className(), static_cast<void*>(this), type);
    // Closing sends a notification back into this method, but with kQumbEndpointClosed, which is
    // not acted on here, so the teardown does not repeat itself.
    if (type == kQumbEndpointGoingAway) destroyEndpointInterface(interface);
}

// The requester picks the object that answers. handleCommand passes this, so the host's reads
// reach the provider's properties, while other callers see the client's own.
QumbObject* QumbEndpointInterfaceClientBase::copyProperty(const QumbObject* key, QumbService* requester) {
    if (requester == this) {
        QumbService* provider = getProvider();
        return provider ? provider->copyProperty(key, requester) : nullptr;
    }
    return QumbService::copyProperty(key, requester);
}

// Routed like copyProperty: writes from the host land on the provider, and without a provider they
// are answered kQumbNotConnected.
uint32_t QumbEndpointInterfaceClientBase::setProperty(const QumbObject* key, const QumbObject* value,
                                                      QumbService* requester) {
    if (requester == this) {
        QumbService* provider = getProvider();
        return provider ? provider->setProperty(key, value, requester) : kQumbNotConnected;
    }
    QumbService::setProperty(key, value, requester);
    return 0;
}

// Default for types that are not built in: no bytes and kQumbUnsupported. An override gets the
// buffer's capacity in reply_length and must store there how many bytes it wrote.
uint32_t QumbEndpointInterfaceClientBase::handleGenericCommand(uint32_t, const void*, size_t, void*,
                                                               size_t* reply_length) {
    *reply_length = 0;
    return kQumbUnsupported;
}

void QumbEndpointInterfaceClientBase::reply(QumbEndpointInterface* interface, QumbEndpointCommand* command,
                                            uint32_t status, const Qumb_iovec* vectors, uint32_t count) {
    // completeCommand falls back to a status-only answer itself.
    interface->completeCommand(command, status, QumbAbsoluteTicks(), vectors, count);
}

// Each path must reply exactly once, because completeCommand asserts that there are never more
// responses than commands. Values and buffers named in a reply vector are released only after
// reply returns, since the vector points into them.
void QumbEndpointInterfaceClientBase::handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command,
                                                    uint32_t type, uint64_t, const Qumb_iovec* vectors,
                                                    uint32_t count) {
    if (count != 1) return reply(interface, command, kQumbUnsupported, nullptr, 0);
    const auto* p = static_cast<const uint8_t*>(vectors[0].base);
    size_t length = vectors[0].length;
    uint32_t number;
    switch (type) {
        case kGetProperty:
        case kGetSerialized: {
            QumbString* key = read_key(p, length);
            if (!key) return reply(interface, command, kQumbBadArgument, nullptr, 0);
            QumbObject* value = copyProperty(key, this);
            key->release();
            if (type == kGetProperty) {
                // Stays unsupported for a missing property and for one that is neither data nor a
                // string, so both look the same to the host.
                uint32_t status = kQumbUnsupported;
                Qumb_iovec v = {};
                if (auto* data = qumb_cast<QumbData>(value)) {
                    v = {const_cast<void*>(data->getBytesNoCopy()), data->getLength()};
                    status = 0;
                } else if (auto* text = qumb_cast<QumbString>(value)) {
                    // The extra byte sends the terminator too: the string "abc" goes out as 4
                    // bytes.
                    v = {const_cast<char*>(text->getCStringNoCopy()), text->getLength() + 1};
                    status = 0;
                }
                reply(interface, command, status, status ? nullptr : &v, status ? 0 : 1);
                qumb_release(value);
                return;
            }
            if (!value) return reply(interface, command, kQumbBadArgument, nullptr, 0);
            // Serializes straight into the command's reply buffer when it has one, bounded by the
            // reply length; otherwise the serializer is asked for storage of its own.
            QumbSerialize* s = command->replyBuffer()
                                   ? QumbSerialize::binarySerializer(command->replyBuffer(), command->replyLength(), 0)
                                   : QumbSerialize::binarySerializer(0, 0);
            if (!s) {
                value->release();
                return reply(interface, command, kQumbNoMemory, nullptr, 0);
            }
            if (!s->serialize(value)) {
                reply(interface, command, kQumbError, nullptr, 0);
            } else {
                Qumb_iovec v = {const_cast<void*>(s->getBytes()), size_t(s->getLength())};
                reply(interface, command, 0, &v, 1);
            }
            s->release();
            value->release();
            return;
        }
        case kSetProperty:
        case kSetSerialized: {
            // Layout: 4 bytes of key length, the key, then the value. This check comes first so
            // that length - 4 below cannot wrap around.
            if (length < 5) return reply(interface, command, kQumbBadArgument, nullptr, 0);
            memcpy(&number, p, 4);
            // The key must leave at least one byte of value. With length 12, 8 bytes follow the
            // count: 7 is the largest key length accepted, and 5 puts the key at offset 4 and a
            // 3-byte value at offset 9.
            if (number == 0 || number >= length - 4) return reply(interface, command, kQumbBadArgument, nullptr, 0);
            // The key may end at a terminator before number bytes are used up, but the value still
            // starts after all of them.
            QumbString* key = read_key(p + 4, number);
            if (!key) return reply(interface, command, kQumbBadArgument, nullptr, 0);
            const uint8_t* rest = p + 4 + number;
            size_t rest_length = length - 4 - number;
            QumbObject* value = type == kSetProperty ? QumbData::withBytes(rest, uint32_t(rest_length))
                                                     : QumbSerialize::unserializeBinary(rest, rest_length);
            // Bytes that do not unserialize give a null value, which is answered as a bad argument
            // without touching the property.
            uint32_t status = value ? setProperty(key, value, this) : kQumbBadArgument;
            key->release();
            qumb_release(value);
            return reply(interface, command, status, nullptr, 0);
        }
        case kGetNumbered: {
            // The payload is the property number and nothing else, so any other length is refused.
            if (length != 4) return reply(interface, command, kQumbBadArgument, nullptr, 0);
            memcpy(&number, p, 4);
            QumbNumber* key = QumbNumber::create(number);
            QumbObject* value = copyProperty(key, this);
            key->release();
            auto* data = qumb_cast<QumbData>(value);
            // Only data is sent back for a numbered property; a string or a missing value is
            // answered kQumbUnsupported.
            Qumb_iovec v = {data ? const_cast<void*>(data->getBytesNoCopy()) : nullptr, data ? data->getLength() : 0u};
            reply(interface, command, data ? 0 : kQumbUnsupported, data ? &v : nullptr, data ? 1 : 0);
            qumb_release(value);
            return;
        }
        case kSetNumbered: {
            // Four bytes of number and at least one of value: a 10-byte payload sets 6 bytes.
            if (length < 5) return reply(interface, command, kQumbBadArgument, nullptr, 0);
            memcpy(&number, p, 4);
            QumbNumber* key = QumbNumber::create(number);
            QumbData* value = QumbData::withBytes(p + 4, uint32_t(length - 4));
            uint32_t status = setProperty(key, value, this);
            key->release();
            value->release();
            return reply(interface, command, status, nullptr, 0);
        }
        default: {
            void* buffer = command->replyBuffer();
            // The command's own buffer is used at its stated length. Without one, a heap buffer of
            // the requested length is made, or of 512 bytes if the length is 0.
            size_t capacity = buffer ? command->replyLength()
                                     : (command->replyLength() ? command->replyLength() : kGenericReplyBytes);
            void* heap = nullptr;
            if (!buffer) {
                heap = malloc(capacity);
                if (!heap) return reply(interface, command, kQumbNoMemory, nullptr, 0);
                buffer = heap;
            }
            size_t written = capacity;
            uint32_t status = handleGenericCommand(type, p, length, buffer, &written);
            // A handler may report more than it had room for; the reply must not run past the
            // buffer.
            if (written > capacity) written = capacity;
            Qumb_iovec v = {buffer, written};
            reply(interface, command, status, &v, 1);
            ::free(heap);
            return;
        }
    }
}
