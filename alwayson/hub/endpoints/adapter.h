// The packet adapter of one endpoint: routes ring sub-channels to service
// rows, turns received sub-packets into commands and requests, builds the
// packets services send, and answers host requests. Each route has one
// request context, so a service has at most one request outstanding per
// route.
#pragma once
#include <stdint.h>

#include "alwayson/hub/endpoints/packet.h"
#include "alwayson/hub/service/qel_service.h"
#include "ziv/mc.h"

class HostEndpoint;

struct EndpointRoute;
class EndpointAdapter;
struct EndpointRequestContext {
    QelCompletion record;  // first: the service completes this
    EndpointAdapter* adapter;
    EndpointRoute* route;
    uint16_t value;
    uint16_t type;
    uint8_t busy;
    uint8_t hostBuffers;
    uint64_t outputLength;
    uint64_t outputAddress;
    _ziv_mc_cookie inputCookie;
    _ziv_mc_cookie outputCookie;
    void* output;
};

struct EndpointRoute {
    uint32_t subChannel;
    QelServiceTableEntry* row;
    EndpointRequestContext request;
};

class EndpointAdapter {
public:
    EndpointAdapter(HostEndpoint* endpoint, EndpointRoute* routes, uint8_t capacity)
        : endpoint_(endpoint), routes_(routes), capacity_(capacity) {}

    virtual void attach(QelServiceTableEntry* row, uint32_t subChannel);
    virtual void endpointUp();
    virtual uint32_t receive(uint32_t subChannel, const uint8_t* packet, uint64_t length, uint32_t recordFlags);
    virtual bool send(QelServiceTableEntry* row, uint32_t wakeReason, uint32_t reportFlags, const QelSegment* segments,
                      uint32_t count);
    virtual void endpointStateChanged(uint32_t code);

    // A response to a request context (also used by services that answer
    // a category-1 request themselves).
    void sendResponse(EndpointRequestContext* context, uint32_t status, const QelSegment* segments, uint32_t count);

    uint8_t routeCount() const { return count_; }
    const EndpointRoute* route(uint8_t i) const { return &routes_[i]; }
    uint16_t packetCounter() const { return static_cast<uint16_t>(packets_); }
    uint32_t dropped() const { return dropped_; }

private:
    EndpointRoute* routeFor(uint32_t subChannel);
    EndpointRoute* routeOf(QelServiceTableEntry* row);
    void onSubPacket(EndpointRoute* route, const SubPacketView& sub, uint32_t recordFlags);
    void inlineRequest(EndpointRoute* route, const SubPacketView& sub);
    void hostBufferRequest(EndpointRoute* route, const SubPacketView& sub);
    void refuse(EndpointRoute* route, const SubPacketView& sub, uint32_t status);
    static void onSubPacketThunk(void* context, const SubPacketView& sub);

    HostEndpoint* endpoint_;
    EndpointRoute* routes_;
    uint8_t capacity_;
    uint8_t count_ = 0;
    uint32_t packets_ = 0;
    uint32_t dropped_ = 0;
    uint32_t lastStatus_ = 0;
    // The receive in progress (sub-packets are visited through a thunk).
    EndpointRoute* receiving_ = nullptr;
    uint32_t receivingFlags_ = 0;
};

// Adapter and route storage in one object, as every endpoint builds it.
template <uint8_t N>
struct EndpointAdapterWithRoutes : EndpointAdapter {
    explicit EndpointAdapterWithRoutes(HostEndpoint* endpoint) : EndpointAdapter(endpoint, storage, N) {}
    EndpointRoute storage[N] = {};
};
