// The framework's own services: the system service and its host client
// (the registry for the host, dumps, diagnostics, the log mask), the base
// of the tree's nodes (QumbDTService), the remote memory allocator, and
// the test service with its endpoint client.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"

class QumbSystemService : public QumbService {
    QUMB_DECLARE_CLASS(QumbSystemService)
public:
    explicit QumbSystemService(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    // An override hides the base overloads of the same name; the using line below brings them
    // back.
    uint32_t setProperty(const QumbObject* key, const QumbObject* value, QumbService* requester) override;
    using QumbService::setProperty;
};

// Keeps no request state between calls; only the registry reply can outlive its handler, through a
// reference to the interface.
class QumbSystemServiceClient : public QumbEndpointInterfaceClientBase {
    QUMB_DECLARE_CLASS(QumbSystemServiceClient)
public:
    explicit QumbSystemServiceClient(QumbDictionary* properties) : QumbEndpointInterfaceClientBase(properties) {}
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                       uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) override;
    void handleReport(QumbEndpointInterface* interface, uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors,
                      uint32_t count) override;
    // Only logs the status; a response changes nothing here.
    void handleResponse(QumbEndpointInterface* interface, void* context, uint32_t status, uint64_t timestamp,
                        const Qumb_iovec* vectors, uint32_t count) override;

private:
    void logProperty(const Qumb_iovec* vectors, uint32_t count);
};

// start() fixes the order and subclasses add their setup in startDTService(), so they need not
// repeat the workloop and registration steps.
class QumbDTService : public QumbService {
    QUMB_DECLARE_CLASS(QumbDTService)
public:
    explicit QumbDTService(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    // Called after the base start and before registration; false makes start() fail. The default
    // accepts, so LyxTestService starts with no code of its own.
    virtual bool startDTService(QumbService*) { return true; }
};

class LyxTestService : public QumbDTService {
    QUMB_DECLARE_CLASS(LyxTestService)
public:
    explicit LyxTestService(QumbDictionary* properties) : QumbDTService(properties) {}
};

class LyxTestEPClient : public QumbEndpointInterfaceClientBase {
    QUMB_DECLARE_CLASS(LyxTestEPClient)
public:
    explicit LyxTestEPClient(QumbDictionary* properties) : QumbEndpointInterfaceClientBase(properties) {}
    void handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) override;
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                       uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) override;
    void free() override;

private:
    // Runs for command 0x81: each call adds one more service named "test2" beside the test
    // service, with one client of its own.
    void testDynamicEPConnection();
    QumbEndpointInterface* interface_ = nullptr;
};

// The class records "QumbDiagnostics" reports, in table order.
extern QumbClassRecord* const* const gQumbClassTable;
// The bound of the loop in class_statistics(), so it must not exceed the entries in the table.
extern const size_t gQumbClassTableCount;
