// The raw mailbox endpoint: a kernel route of its own over a mailbox pair,
// one endpoint on it; every 64-bit message received is handed to each open
// client that takes raw messages (_QumbEndpointClient), and a client sends
// one 64-bit message at a time.
#pragma once
#include "display/runtime/service/qumb_service.h"
#include "ziv/mbi.h"

class _QumbEndpoint;

// The callback side of a raw endpoint's clients.
class _QumbEndpointClient {
public:
    static QumbClassRecord* classTypeName();
    virtual uint32_t receiveMessage(const Qumb_iovec* vectors, uint32_t count, _QumbEndpoint* endpoint) = 0;

protected:
    ~_QumbEndpointClient() = default;
};

class _QumbEndpoint : public QumbService {
    QUMB_DECLARE_CLASS(_QumbEndpoint)
public:
    virtual uint32_t deliverMessage(const Qumb_iovec* vectors, uint32_t count);
    virtual uint32_t sendMessage(const Qumb_iovec* vectors, uint32_t count) = 0;

protected:
    using QumbService::QumbService;
};

// The route's one endpoint and the mailbox pair it runs over.
struct QumbMailboxEndpointConfig {
    uint32_t number;  // the endpoint's number on its route
    uint32_t depth;   // receive queue depth in messages
    const char* name;
    _ziv_device* inbox;
    _ziv_device* outbox;
};

class QumbMailboxEndpoint : public _QumbEndpoint {
    QUMB_DECLARE_CLASS(QumbMailboxEndpoint)
public:
    QumbMailboxEndpoint(QumbDictionary* properties, const QumbMailboxEndpointConfig* config)
        : _QumbEndpoint(properties), config_(config) {}
    void free() override;
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;
    uint32_t sendMessage(const Qumb_iovec* vectors, uint32_t count) override;
    uint32_t endpointId() const { return endpoint_id_; }

private:
    void createRoute();
    bool drain();

    QumbMailboxEventSource* source_ = nullptr;
    uint32_t endpoint_id_ = 255;
    uint32_t route_index_ = 255;
    const QumbMailboxEndpointConfig* config_;
    // The route's endpoint table: the header word, one entry and the end.
    alignas(_ziv_mbi_config) uint8_t table_[sizeof(_ziv_mbi_config) + 2 * sizeof(_ziv_endpoint_config)] = {};
};
