// Record delivery, the callback table and the ping-pong buffers.
//
// Registration and removal exclude delivery: they hold the delivery lock
// and wait until no delivery is in progress, so no new delivery can start
// meanwhile; deliveries themselves take the lock only to count themselves
// in, so callbacks run without it.
#include "alwayson/hub/service/data_records.h"

#include <stdlib.h>
#include <string.h>

#include "alwayson/hub/endpoints/adapter.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "ziv/lock.h"
#include "ziv/semaphore.h"
#include "ziv/trace.h"

namespace {

struct CallbackRecord {
    uint64_t owner;
    QelDataCallback function;
    void* context;
    uint16_t next;
};

CallbackRecord s_records[kQelCallbackRecords];
// Parallel to the records, allocated zeroed at the first delivery.
QelDeliveryStatistics* s_statistics;
_ziv_lock s_delivery_lock;
_ziv_semaphore s_idle;
uint32_t s_in_progress;
uint8_t s_sync_ready;

void sync_init() {
    if (s_sync_ready) return;
    s_sync_ready = 1;
    ZIV_lock_init(&s_delivery_lock);
    ZIV_semaphore_init(&s_idle);
}

bool by_reference(uint16_t type) { return type == 224 || type == 238 || type == 244 || type == 247; }

void enter_delivery() {
    sync_init();
    ZIV_lock_lock(&s_delivery_lock);
    if (s_statistics == nullptr)
        s_statistics = static_cast<QelDeliveryStatistics*>(calloc(kQelCallbackRecords, sizeof(QelDeliveryStatistics)));
    __atomic_fetch_add(&s_in_progress, 1, __ATOMIC_ACQ_REL);
    ZIV_lock_unlock(&s_delivery_lock);
}

void leave_delivery() {
    if (__atomic_sub_fetch(&s_in_progress, 1, __ATOMIC_ACQ_REL) == 0) ZIV_semaphore_signal(&s_idle);
}

// Keeps the lock: the caller changes the lists and then releases it.
void exclude_delivery() {
    sync_init();
    ZIV_lock_lock(&s_delivery_lock);
    while (__atomic_load_n(&s_in_progress, __ATOMIC_ACQUIRE) != 0) ZIV_semaphore_wait(&s_idle);
}

QelDeliveryStatistics* statistics_of(uint16_t index) { return s_statistics ? &s_statistics[index] : nullptr; }

void account(QelDeliveryStatistics* stats, uint64_t start, uint64_t end) {
    if (stats == nullptr) return;
    uint64_t took = end - start;
    ++stats->calls;
    stats->total += took;
    if (took > stats->longest) stats->longest = took > UINT32_MAX ? UINT32_MAX : uint32_t(took);
    stats->lastStart = start;
    stats->lastEnd = end;
}

uint16_t* tail_link(QelServiceTableEntry* row) {
    uint16_t* link = &row->callbacks;
    while (*link) link = &s_records[*link].next;
    return link;
}

}  // namespace

bool Qel_record_stays_local(uint16_t type) { return type == 211 || type == 213 || type == 244; }

namespace {
// `only` non-null: the callbacks of that context alone (a sensor's client).
void send_data(QelServiceTableEntry* row, const void* only, uint16_t type, uint32_t flags, uint64_t timestamp,
               const void* data, uint32_t length) {
    if (row == nullptr) return;
    uint8_t record[sizeof(QelRecordHeader) + kQelMaxInlinePayload];
    auto* header = reinterpret_cast<QelRecordHeader*>(record);
    qel_record_header_fill(header, type, length, 0, 0, timestamp);
    if ((type & 0xC0) == 0xC0) flags |= 0x80;
    const void* payload = data;
    uint64_t payload_length = length;
    if (!by_reference(type)) {
        if (length > kQelMaxInlinePayload) Qel_assert_fail(__FILE__, __LINE__, length);
        if (length) memcpy(record + sizeof(QelRecordHeader), data, length);
        payload = record;
        payload_length = length + sizeof(QelRecordHeader);
    }
    enter_delivery();
    for (uint16_t i = row->callbacks; i; i = s_records[i].next) {
        if (only && s_records[i].context != only) continue;
        uint64_t start = ZIV_tracekit_get_ticks();
        s_records[i].function(s_records[i].context, row, header, sizeof(QelRecordHeader), payload, payload_length,
                              flags);
        account(statistics_of(i), start, ZIV_tracekit_get_ticks());
    }
    leave_delivery();
}

}  // namespace

void Qel_service_send_data(QelServiceTableEntry* row, uint16_t type, uint32_t flags, uint64_t timestamp,
                           const void* data, uint32_t length) {
    send_data(row, nullptr, type, flags, timestamp, data, length);
}

void Qel_service_send_data_to(QelServiceTableEntry* row, const void* context, uint16_t type, uint32_t flags,
                              uint64_t timestamp, const void* data, uint32_t length) {
    if (context) send_data(row, context, type, flags, timestamp, data, length);
}

void Qel_service_send_event(QelServiceTableEntry* row, uint32_t flags, uint64_t timestamp, const void* data,
                            uint32_t length) {
    Qel_service_send_data(row, kQelEventType, flags, timestamp, data, length);
}

uint32_t Qel_service_register_data_callback(QelServiceTableEntry* row, QelDataCallback function, void* context,
                                            uint64_t owner) {
    uint32_t status = 0;
    if (row == nullptr) status = QEL_REPORT(kQelBadArgument);
    if (function == nullptr) status = QEL_REPORT(kQelBadArgument);
    if (context == nullptr) status = QEL_REPORT(kQelBadArgument);
    if (owner == 0) status = QEL_REPORT(kQelBadArgument);
    if (status) return status;
    exclude_delivery();
    for (uint16_t i = row->callbacks; i; i = s_records[i].next)
        if (s_records[i].owner == owner && s_records[i].function == function && s_records[i].context == context) {
            ZIV_lock_unlock(&s_delivery_lock);
            return 0;
        }
    uint16_t free_index = 0;
    for (uint16_t i = 1; i < kQelCallbackRecords && !free_index; ++i)
        if (s_records[i].owner == 0) free_index = i;
    if (free_index == 0) QEL_FATAL("no free data-callback record");
    s_records[free_index] = {owner, function, context, 0};
    if (s_statistics) s_statistics[free_index] = {};
    *tail_link(row) = free_index;
    ZIV_lock_unlock(&s_delivery_lock);
    return 0;
}

void Qel_service_unregister_data_callback(QelServiceTableEntry* row, void* context, uint64_t owner) {
    if (row == nullptr || owner == 0) {
        QEL_REPORT(kQelBadArgument);
        return;
    }
    exclude_delivery();
    for (uint16_t* link = &row->callbacks; *link; link = &s_records[*link].next) {
        CallbackRecord& r = s_records[*link];
        if (r.owner != owner || r.context != context || r.function != Qel_endpoint_forwarder) continue;
        uint16_t index = *link;
        *link = r.next;
        s_records[index] = {};
        break;
    }
    ZIV_lock_unlock(&s_delivery_lock);
}

const QelDeliveryStatistics* Qel_data_callback_statistics(uint32_t index) {
    return s_statistics && index > 0 && index < kQelCallbackRecords ? &s_statistics[index] : nullptr;
}

uint32_t Qel_data_callbacks_in_use() {
    uint32_t n = 0;
    for (uint32_t i = 1; i < kQelCallbackRecords; ++i) n += s_records[i].owner != 0;
    return n;
}

void Qel_data_callbacks_reset() {
    memset(s_records, 0, sizeof s_records);
    if (s_statistics) memset(s_statistics, 0, kQelCallbackRecords * sizeof(QelDeliveryStatistics));
}

void Qel_endpoint_forwarder(void* context, QelServiceTableEntry* row, const QelRecordHeader* header,
                            uint32_t headerLength, const void* data, uint64_t dataLength, uint32_t flags) {
    if (Qel_record_stays_local(header->type)) return;
    auto* endpoint = static_cast<HostEndpoint*>(context);
    if (endpoint->adapter() == nullptr) return;
    QelSegment segments[2] = {{header, headerLength}, {data, dataLength}};
    bool inline_record = data == header;
    endpoint->adapter()->send(row, flags >> 16, flags, inline_record ? &segments[1] : segments, inline_record ? 1 : 2);
}

uint32_t PingPongBuffer::map(uint64_t hostAddress, uint32_t bufferSize, uint32_t recordSize, PingPongMapping** out) {
    uint32_t half = halfSize(recordSize);
    if (recordSize == 0 || uint64_t(kControlBytes) + 2ull * half > bufferSize) return kQelBadArgument;
    uint64_t address = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    if (ZIV_mc_register_remote(hostAddress, bufferSize, &address, &cookie, 0) != 0) return kQelInternalError;
    if (ZIV_mc_assume(cookie) != 0) {
        ZIV_mc_unregister(cookie);
        return kQelInternalError;
    }
    auto* mapping = static_cast<PingPongMapping*>(calloc(1, sizeof(PingPongMapping)));
    if (mapping == nullptr) {
        ZIV_mc_release(cookie, 0);
        ZIV_mc_unregister(cookie);
        return kQelNoMemory;
    }
    *mapping = {cookie, reinterpret_cast<uint8_t*>(address), recordSize, half, 0};
    *out = mapping;
    return 0;
}

void PingPongBuffer::unmap(PingPongMapping* mapping) {
    if (mapping == nullptr) return;
    ZIV_mc_release(mapping->cookie, 1);
    ZIV_mc_unregister(mapping->cookie);
    free(mapping);
}

void PingPongBuffer::write(PingPongMapping* m, uint64_t tag, const QelSegment& segment) {
    if (m == nullptr) QEL_FATAL("null ping-pong buffer");
    if (m->cookie == ZIV_MC_INVALID_COOKIE || m->address == nullptr) {
        QEL_REPORT(kQelNotReady);
        return;
    }
    uint32_t offset = kControlBytes + (m->writes & 1) * m->halfSize;
    ++m->writes;
    uint8_t header[kEntryHeaderBytes];
    uint32_t length = static_cast<uint32_t>(segment.length);
    memcpy(header, &tag, 8);
    memcpy(header + 8, &length, 4);
    uint64_t room = m->halfSize - kEntryHeaderBytes;
    uint64_t n = segment.length < room ? segment.length : room;
    ZIV_mc_invalidate_range(m->cookie, offset, m->halfSize);
    memcpy(m->address + offset, header, sizeof header);
    memcpy(m->address + offset + kEntryHeaderBytes, segment.address, n);
    ZIV_mc_clean_range(m->cookie, offset, m->halfSize);
    ZIV_mc_invalidate_range(m->cookie, 0, kControlBytes);
    memcpy(m->address, &offset, 4);
    ZIV_mc_clean_range(m->cookie, 0, kControlBytes);
}
