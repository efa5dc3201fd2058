// The power log: QumbPowerLogService takes power-relevant events (objects
// that serialize themselves) from any service, serializes each and hands it
// to its clients; while the host is not connected it keeps them, in order,
// in a fixed cache of {length, bytes} records. QumbPowerLogClient sends each
// event to the host as a report on its endpoint interface.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"

constexpr uint32_t kPowerLogConnection = 0x40004010;  // argument 0 up, 1 down
constexpr uint16_t kPowerLogReport = 0xC0;

class QumbPowerLogClientInterface {
public:
    static QumbClassRecord* classTypeName();
    virtual uint32_t postEvent(const void* bytes, uint32_t length) = 0;

protected:
    ~QumbPowerLogClientInterface() = default;
};

class QumbPowerLogService : public QumbService {
    QUMB_DECLARE_CLASS(QumbPowerLogService)
public:
    explicit QumbPowerLogService(QumbDictionary* properties) : QumbService(properties) {}
    void free() override;
    bool start(QumbService* provider) override;
    void message(uint32_t type, void* argument, QumbService* sender) override;

    // Queues the event; the poster does not wait.
    void postEvent(QumbObject* event);
    // The post step itself, gated: 0, 0xe00002bd, or 0xe00002d7.
    uint32_t postStep(QumbObject* event);

    bool isUp() const { return up_; }
    uint32_t cacheCursor() const { return cursor_; }
    uint64_t eventCount() const { return event_count_; }
    uint64_t postedEventCount() const { return posted_count_; }

private:
    void deliverCache();
    // Hands one serialized event to every client: false when a client
    // could not take it (or there is none to take it).
    bool deliver(const uint8_t* bytes, uint32_t length, uint32_t* status);
    bool serializeDebug(QumbSerialize* serializer);

    bool up_ = false;
    uint8_t* cache_ = nullptr;
    uint32_t size_ = 0;
    uint32_t cursor_ = 0;
    QumbAsyncEventSource* source_ = nullptr;
    uint64_t event_count_ = 0;
    uint64_t posted_count_ = 0;
};

class QumbPowerLogClient : public QumbEndpointInterfaceClientBase, public QumbPowerLogClientInterface {
    QUMB_DECLARE_CLASS(QumbPowerLogClient)
public:
    explicit QumbPowerLogClient(QumbDictionary* properties) : QumbEndpointInterfaceClientBase(properties) {}
    bool start(QumbService* provider) override;
    void handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) override;
    uint32_t postEvent(const void* bytes, uint32_t length) override;

private:
    QumbPowerLogService* service_ = nullptr;
    QumbEndpointInterface* interface_ = nullptr;
};

QumbStaticString* kPowerLogKeyTimestamp();
QumbStaticString* kPowerLogKeyLogEvent();
QumbStaticString* kPowerLogKeyClientId();
QumbStaticString* kPowerLogKeyServiceUp();
