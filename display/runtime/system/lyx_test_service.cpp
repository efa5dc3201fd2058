// The host's test endpoint: echo, a no-op, a second test service built at
// run time, and a client that closes its own interface.
#include <string.h>

#include "display/runtime/system/qumb_system_service.h"

QUMB_DEFINE_CLASS(LyxTestService, QumbDTService)
QUMB_DEFINE_CLASS(LyxTestEPClient, QumbEndpointInterfaceClientBase)

namespace {

// Command types on the test endpoint; other values go to the base class.
enum : uint32_t {
    kEcho = 0,
    kNothing = 0x80,
    kDynamicConnection = 0x81,
    kCloseAndRemove = 0x82,
};

// Eight bytes to a line; a short last line is padded with zeros.
void dump(const Qumb_iovec& v) {
    const auto* p = static_cast<const uint8_t*>(v.base);
    for (size_t at = 0; at < v.length; at += 8) {
        // Zeroed anew for each line: a vector of 12 bytes prints 8, then the last 4 followed by
        // four zeros.
        uint8_t b[8] = {};
        memcpy(b, p + at, v.length - at < 8 ? v.length - at : 8);
        QUMB_LOG(kQumbLogDump, "LyxTestEPClient", "0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x\n", b[0], b[1], b[2], b[3],
                 b[4], b[5], b[6], b[7]);
    }
}

// The caller owns the returned dictionary and releases it. The string is released here once the
// dictionary holds it.
QumbDictionary* named(const char* name) {
    QumbDictionary* d = QumbDictionary::create();
    QumbString* text = QumbString::withCStringNoCopy(name);
    d->setObject(kQumbKeyName(), text);
    text->release();
    return d;
}

}  // namespace

void LyxTestEPClient::free() {
    // No release goes with this, because handleNotification() stored the pointer without taking a
    // reference.
    interface_ = nullptr;
    QumbEndpointInterfaceClientBase::free();
}

void LyxTestEPClient::handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) {
    // Ready is dealt with here and not passed on to the base class.
    if (type == kQumbEndpointReady) {
        interface_ = interface;
        return;
    }
    QumbEndpointInterfaceClientBase::handleNotification(interface, type, argument);
}

void LyxTestEPClient::handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                                    uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) {
    switch (type) {
        case kEcho:
            for (uint32_t i = 0; i < count; ++i) dump(vectors[i]);
            // The answer reuses the request's own vectors; nothing is copied here.
            interface->completeCommand(command, 0, 0, vectors, count);
            return;
        case kNothing: interface->completeCommand(command, 0, 0, nullptr, 0); return;
        case kDynamicConnection:
            // The command is answered with 0 whether or not the second service could be attached.
            testDynamicEPConnection();
            interface->completeCommand(command, 0, 0, nullptr, 0);
            return;
        case kCloseAndRemove: {
            // The answer goes first; the endpoint then drops the interface's
            // creation reference.
            interface->completeCommand(command, 0, 0, nullptr, 0);
            // Forgets the interface before it is closed and destroyed, so no stale pointer stays
            // behind.
            if (interface_ == interface) interface_ = nullptr;
            interface->close(static_cast<QumbEndpointInterfaceClient*>(this));
            if (auto* endpoint = qumb_cast<QumbEndpoint>(interface->getProvider()))
                endpoint->destroyInterface(interface);
            return;
        }
        default: QumbEndpointInterfaceClientBase::handleCommand(interface, command, type, timestamp, vectors, count);
    }
}

// Adds a second test service beside the one this client serves, under the same parent, and below
// it a client for the endpoint name "test-ep".
void LyxTestEPClient::testDynamicEPConnection() {
    QumbService* provider = getProvider();
    if (!qumb_cast<LyxTestService>(provider)) return;
    QUMB_LOG(kQumbLogNote, "LyxTestService", "%s", "testDynamicEPConnection");
    QumbService* parent = provider->getProvider();
    QumbDictionary* a = named("test2");
    auto* service = new LyxTestService(nullptr);
    // Without a parent nothing is attached, and the new service is released below.
    bool attached = parent && parent->attachClient(service, a);
    a->release();
    if (attached) {
        QumbDictionary* b = named("test2-opux");
        QumbString* endpoint = QumbString::withCStringNoCopy("test-ep");
        b->setObject(kQumbKeyEndpointName(), endpoint);
        endpoint->release();
        auto* client = new LyxTestEPClient(nullptr);
        // Released only on failure; after a successful attach the client stays in the tree.
        if (!service->attachClient(client, b)) client->release();
        b->release();
    } else {
        service->release();
    }
    QumbService::printRegistry();
}
