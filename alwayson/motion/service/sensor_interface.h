// A motion component's hold on one sensor service: found by its usage pair,
// with the component's data callback registered on it and every property
// call logged on failure. The wrapper's own address is the requester, so
// each component is its own client of the sensor.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/data_records.h"

struct QelServiceTableEntry;

inline constexpr uint32_t kMtqAccelPage = 0xFF00, kMtqAccelUsage = 3;
inline constexpr uint32_t kMtqGyroPage = 0xFF00, kMtqGyroUsage = 9;
inline constexpr uint32_t kMtqCompassPage = 0xFF00, kMtqCompassUsage = 10;
inline constexpr uint32_t kMtqPressurePage = 0x20, kMtqPressureUsage = 0x31;

class MtqQelServiceInterface {
public:
    bool findAndRegister(uint32_t usagePage, uint32_t usage, QelDataCallback callback, void* context);
    uint32_t setProperty(uint32_t id, uint32_t value);
    uint32_t setReportInterval(uint32_t us) { return setProperty(0, us); }
    uint32_t setBatchInterval(uint32_t us) { return setProperty(22, us); }
    uint32_t getU32(uint32_t id);
    // Property `id` into `out` (at most `room` bytes): the status.
    uint32_t getBytes(uint32_t id, void* out, uint64_t* room);

    QelServiceTableEntry* service() const { return service_; }
    uint64_t requester() const { return reinterpret_cast<uintptr_t>(this); }

    // The magnetometer's property 216, read once.
    static void readMagnetometerFlag216();
    static uint8_t magnetometerFlag216();

private:
    // Sensors deliver to the callbacks registered under the requesting
    // client, so the wrapper registers itself and passes records on.
    static void deliver(void* self, QelServiceTableEntry* row, const QelRecordHeader* header, uint32_t headerLength,
                        const void* data, uint64_t length, uint32_t flags);

    QelServiceTableEntry* service_ = nullptr;
    QelDataCallback callback_ = nullptr;
    void* context_ = nullptr;
};

// A delivered record's payload (inline records carry their header first,
// the others come by reference), or null when it is shorter than `need`.
const uint8_t* mtq_record_payload(const QelRecordHeader* header, const void* data, uint64_t length, uint32_t need,
                                  uint64_t* payloadLength = nullptr);
