// Service data records and their delivery. A producer calls
// Qel_service_send_data on its row; every data callback registered on the
// row receives the 24-byte header and the payload in the producer's thread.
// The endpoint forwarder is the callback that carries a service's records
// to the host. One table of 64 callback records (record 0 unused) serves
// every row. Ping-pong buffers let a service write bulk records into host
// memory that the host reads at its own pace.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_types.h"
#include "ziv/mc.h"

struct QelServiceTableEntry;

using QelDataCallback = void (*)(void* context, QelServiceTableEntry* row, const QelRecordHeader* header,
                                 uint32_t headerLength, const void* data, uint64_t dataLength, uint32_t flags);

inline constexpr uint32_t kQelCallbackRecords = 64;
inline constexpr uint32_t kQelMaxInlinePayload = 232;
inline constexpr uint16_t kQelEventType = 196;

void Qel_service_send_data(QelServiceTableEntry* row, uint16_t type, uint32_t flags, uint64_t timestamp,
                           const void* data, uint32_t length);
// The same, to the callbacks registered with `context` only.
void Qel_service_send_data_to(QelServiceTableEntry* row, const void* context, uint16_t type, uint32_t flags,
                              uint64_t timestamp, const void* data, uint32_t length);
void Qel_service_send_event(QelServiceTableEntry* row, uint32_t flags, uint64_t timestamp, const void* data,
                            uint32_t length);
uint32_t Qel_service_register_data_callback(QelServiceTableEntry* row, QelDataCallback function, void* context,
                                            uint64_t owner);
void Qel_service_unregister_data_callback(QelServiceTableEntry* row, void* context, uint64_t owner);
// What the deliveries through one callback record took, in raw timebase
// ticks; cleared when the record is taken again.
struct QelDeliveryStatistics {
    uint32_t calls;
    uint32_t longest;
    uint64_t total;
    uint64_t lastStart;
    uint64_t lastEnd;
};
// The statistics of callback record `index` (1-63), or null before the
// first delivery or for another index.
const QelDeliveryStatistics* Qel_data_callback_statistics(uint32_t index);
// Records in use (for tests and diagnostics).
uint32_t Qel_data_callbacks_in_use();
// Forgets every registration (tests boot the hub more than once).
void Qel_data_callbacks_reset();

// The callback registered by command 265: context and owner are the endpoint.
void Qel_endpoint_forwarder(void* context, QelServiceTableEntry* row, const QelRecordHeader* header,
                            uint32_t headerLength, const void* data, uint64_t dataLength, uint32_t flags);
// Types the forwarder never carries to the host.
bool Qel_record_stays_local(uint16_t type);

struct PingPongMapping {
    _ziv_mc_cookie cookie;
    uint8_t* address;
    uint32_t recordSize;
    uint32_t halfSize;
    uint32_t writes;
};

class PingPongBuffer {
public:
    static constexpr uint32_t kControlBytes = 64;
    static constexpr uint32_t kEntryHeaderBytes = 12;
    static uint32_t halfSize(uint32_t recordSize) { return (recordSize + 75) & ~63u; }
    // Maps the host's buffer: 0; 0xE00002C2 when two halves do not fit,
    // 0xE00002C9 when the memory cannot be mapped (nothing is kept).
    static uint32_t map(uint64_t hostAddress, uint32_t bufferSize, uint32_t recordSize, PingPongMapping** out);
    static void unmap(PingPongMapping* mapping);
    static void write(PingPongMapping* mapping, uint64_t tag, const QelSegment& segment);
};
