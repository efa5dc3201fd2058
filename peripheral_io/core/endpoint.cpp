// Endpoint objects, their two lists and the 220-slot table. The default
// endpoint is constant-initialised as the first member of the inactive list,
// so it heads the list whatever order the static constructors run in.
#include "peripheral_io/core/endpoint.h"

#include "peripheral_io/core/diag_log.h"

namespace vorio {

namespace {

// The default endpoint's record, linked before any constructor runs.
struct DefaultEndpoint final : Endpoint {
    constexpr DefaultEndpoint() : Endpoint(kPrelinked) {}
};

}  // namespace

constinit DefaultEndpoint gDefaultEndpoint;
constinit EndpointList gInactiveEndpoints = {&gDefaultEndpoint, &gDefaultEndpoint.next};
constinit EndpointList gActiveEndpoints = {nullptr, &gActiveEndpoints.head};

Endpoint* gEndpointTable[kEndpointCount];

namespace {

struct TableFiller {
    TableFiller() {
        for (Endpoint*& slot : gEndpointTable) slot = &gDefaultEndpoint;
    }
};
TableFiller gTableFiller;

}  // namespace

Endpoint::Endpoint(uint32_t endpointIndex)
    : index(endpointIndex), active(0), next(nullptr), prevNext(nullptr), messageLog{}, logPosition(0) {
    appendTo(gInactiveEndpoints);
}

void Endpoint::record(uint64_t word) {
    messageLog[logPosition] = word;
    logPosition = (logPosition + 1) % kMessageLogEntries;
}

uint64_t Endpoint::loggedWord(uint32_t age) const {
    return messageLog[(logPosition + kMessageLogEntries - 1 - age % kMessageLogEntries) % kMessageLogEntries];
}

void Endpoint::dumpMessageLog() const {
    logPrint("EP Message Log\n");
    for (uint32_t i = 0; i < kMessageLogEntries; ++i) {
        IoMessage m = IoMessage::fromWord(messageLog[(logPosition + i) % kMessageLogEntries]);
        logPrint("T:%d O: %d P: %d D: 0x%08X\n", m.tag, m.type, m.subtype, m.value);
    }
}

void Endpoint::unlink() {
    if (!prevNext) return;
    *prevNext = next;
    if (next) {
        next->prevNext = prevNext;
    } else {
        // The last element leaves: the list's tail is the field that pointed to it.
        EndpointList& list = active ? gActiveEndpoints : gInactiveEndpoints;
        list.tail = prevNext;
    }
    next = nullptr;
    prevNext = nullptr;
}

void Endpoint::appendTo(EndpointList& list) {
    next = nullptr;
    prevNext = list.tail;
    *list.tail = this;
    list.tail = &next;
}

Endpoint* endpointFor(uint32_t index) {
    if (index >= kEndpointCount) return &gDefaultEndpoint;
    Endpoint* endpoint = gEndpointTable[index];
    return endpoint ? endpoint : &gDefaultEndpoint;
}

void registerEndpoints() {
    for (Endpoint* e = gInactiveEndpoints.head; e; e = e->next) {
        if (e->index < kEndpointCount) gEndpointTable[e->index] = e;
    }
}

}  // namespace vorio
