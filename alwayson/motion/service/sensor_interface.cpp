#include "alwayson/motion/service/sensor_interface.h"

#include "alwayson/hub/service/service_table.h"
#include "alwayson/motion/core/binary_log.h"

namespace {

uint8_t s_flag216 = 0;
bool s_flag216Read = false;

// The service by its row's id: the host reads this log, and a pointer here
// would be the simulator's address of the row, another every run.
void log_get_failed(QelServiceTableEntry* service, uint32_t id, uint32_t status) {
    uint32_t* w = MtqBinaryLog::reserve(4);
    MtqBinaryLog::putU64(w, service ? service->id : 0);
    w[2] = id;
    w[3] = status;
    MtqBinaryLog::commit(MTQ_FORMAT("Qel_service_get_property(%llx, %d, ...) = %d."));
}

}  // namespace

bool MtqQelServiceInterface::findAndRegister(uint32_t usagePage, uint32_t usage, QelDataCallback callback,
                                             void* context) {
    if (!Qel_service_find(usagePage, usage, &service_)) {
        service_ = nullptr;
        MTQ_LOG_U32X2(1, "Qel_service_find(%u, %u) failed.", usagePage, usage);
        return false;
    }
    callback_ = callback;
    context_ = context;
    uint32_t status = Qel_service_register_data_callback(service_, deliver, this, requester());
    if (status != 0) {
        MTQ_LOG_U32(1, "Qel_service_register_data_callback() = %d.", status);
        return false;
    }
    return true;
}

void MtqQelServiceInterface::deliver(void* self, QelServiceTableEntry* row, const QelRecordHeader* header,
                                     uint32_t headerLength, const void* data, uint64_t length, uint32_t flags) {
    auto* s = static_cast<MtqQelServiceInterface*>(self);
    s->callback_(s->context_, row, header, headerLength, data, length, flags);
}

uint32_t MtqQelServiceInterface::setProperty(uint32_t id, uint32_t value) {
    uint32_t* w = MtqBinaryLog::reserve(4, 2);
    MtqBinaryLog::putU64(w, reinterpret_cast<uintptr_t>(service_));
    w[2] = id;
    w[3] = value;
    MtqBinaryLog::commit(MTQ_FORMAT("SENSOR,Generic,MtqQelServiceInterface{%llx} setProperty %d = %d"));
    uint32_t status = Qel_service_set_property(service_, id, &value, sizeof value, requester());
    if (status != 0) {
        w = MtqBinaryLog::reserve(4);
        MtqBinaryLog::putU64(w, reinterpret_cast<uintptr_t>(service_));
        w[2] = id;
        w[3] = status;
        MtqBinaryLog::commit(MTQ_FORMAT("Qel_service_set_property(%llx, %d, ...) = %d."));
    }
    return status;
}

uint32_t MtqQelServiceInterface::getBytes(uint32_t id, void* out, uint64_t* room) {
    uint32_t status = Qel_service_get_property(service_, id, out, room, requester());
    if (status != 0) log_get_failed(service_, id, status);
    return status;
}

uint32_t MtqQelServiceInterface::getU32(uint32_t id) {
    uint32_t value = 0;
    uint64_t size = sizeof value;
    uint32_t status = Qel_service_get_property(service_, id, &value, &size, requester());
    if (status == 0 && size == sizeof value) return value;
    log_get_failed(service_, id, status);
    return 0;
}

void MtqQelServiceInterface::readMagnetometerFlag216() {
    if (s_flag216Read) return;
    s_flag216Read = true;
    QelServiceTableEntry* compass = nullptr;
    if (!Qel_service_find(kMtqCompassPage, kMtqCompassUsage, &compass)) return;
    uint8_t byte = 0;
    uint64_t size = 1;
    uint32_t status = Qel_service_get_property(compass, 216, &byte, &size, 0);
    if (status != 0) log_get_failed(compass, 216, status);
    s_flag216 = status == 0 && size == 1 && byte != 0;
}

uint8_t MtqQelServiceInterface::magnetometerFlag216() { return s_flag216; }

const uint8_t* mtq_record_payload(const QelRecordHeader* header, const void* data, uint64_t length, uint32_t need,
                                  uint64_t* payloadLength) {
    if (header == nullptr || data == nullptr) return nullptr;
    const auto* p = static_cast<const uint8_t*>(data);
    if (data == header) {
        if (length < sizeof(QelRecordHeader)) return nullptr;
        p += sizeof(QelRecordHeader);
        length -= sizeof(QelRecordHeader);
    }
    if (length < need) return nullptr;
    if (payloadLength) *payloadLength = length;
    return p;
}
