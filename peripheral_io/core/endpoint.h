// Endpoints: every message on endpoint 32 is dispatched by its byte 0 to one
// endpoint object of a 220-slot table. Each object keeps a log of the last
// 16 words it received or sent and sits on one of two lists: the active list
// (endpoints with work, served on every loop iteration) or the inactive list.
// Everything here runs on the service thread, except signalWork, which any
// producer of work may call, also from an interrupt.
#pragma once
#include <stdint.h>

#include "peripheral_io/core/message.h"
#include "ziv/semaphore.h"

namespace vorio {

constexpr uint32_t kEndpointCount = 220;
constexpr uint32_t kControlEndpointIndex = 0;
constexpr uint32_t kPerfEndpointIndex = 3;
constexpr uint32_t kMessageLogEntries = 16;

class Endpoint;

// A doubly linked list: head pointer and the address of the last element's
// next field (the head itself while empty).
struct EndpointList {
    Endpoint* head;
    Endpoint** tail;
};

extern EndpointList gActiveEndpoints;
extern EndpointList gInactiveEndpoints;

class Endpoint {
public:
    // Links itself at the end of the inactive list.
    explicit Endpoint(uint32_t index);
    // Endpoints live for ever: no virtual destructor, so the four operations
    // below hold slots 0..3.

    // The default endpoint's form: index 0, already linked as the head of
    // the inactive list at static initialisation.
    struct Prelinked {};
    static constexpr Prelinked kPrelinked{};
    constexpr explicit Endpoint(Prelinked)
        : index(0), active(0), next(nullptr), prevNext(&gInactiveEndpoints.head), messageLog{}, logPosition(0) {}

    // Virtual operations in slot order.
    virtual void dump() {}
    virtual void service() {}
    virtual void handleMessage(uint64_t word) { record(word); }
    virtual void finish() {}

    // Writes the word at the log position, which then advances (wraps at 16).
    void record(uint64_t word);
    // The log's word `age` entries before the newest (0 = newest).
    uint64_t loggedWord(uint32_t age) const;
    // Prints "EP Message Log" and the entries, oldest first.
    void dumpMessageLog() const;

    // List moves: unlink from the list the active flag names (call it before
    // changing the flag), append at the end of `list`.
    void unlink();
    void appendTo(EndpointList& list);

    uint32_t index;
    uint8_t active;
    Endpoint* next;
    Endpoint** prevNext;
    uint64_t messageLog[kMessageLogEntries];
    uint32_t logPosition;
};

// The table of 220 slots; every slot holds an endpoint (the default one where
// nothing else registered). A DMA endpoint created at run time stores itself.
extern Endpoint* gEndpointTable[kEndpointCount];
// The endpoint a message with byte 0 = `index` goes to (default above 219).
Endpoint* endpointFor(uint32_t index);
// Stores every member of the inactive list at its own index (later members win).
void registerEndpoints();
// The name of an endpoint index ("Control", "SPI0_TX", ..., "Unknown",
// "Out Of Range" above 219).
const char* endpointName(uint32_t index);

// Replies. sendReply logs the word then sends it on endpoint 32, waiting as
// long as the outgoing mailbox needs.
void sendReply(Endpoint& endpoint, uint64_t word);
// Reply 101 (value = the request's type) or 103 (byte 3 = the request's
// subtype, value given); any other type stops the firmware.
void acknowledge(Endpoint& endpoint, const IoMessage& request, uint8_t type, uint32_t value);
// Reply 102 with `code` (1..9, anything else stops the firmware); for code 1
// the value is the request's byte 0 and byte 0 is 0.
void sendError(Endpoint& endpoint, const IoMessage& request, uint8_t code, uint32_t value);

// The 16-byte response slot of (endpoint index, buffer tag), or null when the
// response buffer is not mapped or the slot lies beyond the registered slot
// count. A tag outside 1..32 or an index above 219 stops the firmware.
uint8_t* responseSlot(uint32_t index, uint32_t tag);

// Whether the outgoing mailbox direction has room; when it is full, asks the
// mailbox for an interrupt once it drains and answers false.
bool outboxHasRoom();

// Work flag and the semaphore the service loop sleeps on.
extern volatile uint8_t gWorkPending;
extern _ziv_semaphore gServiceSemaphore;
// Flags work and wakes the loop: any context.
void signalWork();

}  // namespace vorio
