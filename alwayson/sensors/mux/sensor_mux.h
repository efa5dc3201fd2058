// Per-client requests of one sensor and their decimation. Every client
// that enables a sensor holds a slot {interval, latency, two flag bytes,
// next due time}; the sensor runs at the fastest interval asked for and
// each client receives a sample when its next due time lies before the
// sample's, then is due one interval later less half a sensor period, so
// each client is served at its own rate with half a period of tolerance.
// Plain code: times are microseconds passed in by the caller.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kSensorMuxSlots = 8;
inline constexpr uint32_t kSensorMuxFull = 0xE00002BE;  // no free slot: nothing changed

enum SensorMuxProperty : uint32_t {
    kMuxFlag1 = 1,
    kMuxInterval = 2,
    kMuxLatency = 3,
    kMuxFlag4 = 4,
    kMuxMotionThreshold = 256,
    kMuxMotionDuration = 257,
};

class SensorMuxSlot {
public:
    virtual ~SensorMuxSlot() = default;
    virtual void set(uint32_t property, uint32_t value);
    virtual uint32_t get(uint32_t property) const;
    // Frees the slot: every field 0, flag1 1.
    virtual void clear();
    bool active() const { return client != 0 && interval != 0; }

    uint64_t client = 0;  // 0: free
    uint32_t sensorInterval = 0;
    uint64_t nextDue = 0;
    uint32_t interval = 0;
    uint32_t latency = 0;
    uint8_t flag1 = 1;
    uint8_t flag4 = 0;
};

class MotionMuxSlot : public SensorMuxSlot {
public:
    void set(uint32_t property, uint32_t value) override;
    uint32_t get(uint32_t property) const override;
    void clear() override;

    uint32_t motionThreshold = 0;
    uint32_t motionDuration = 0;
};

class SensorMux {
public:
    // The storage binds its kSensorMuxSlots slots (plain or motion ones).
    void bind(uint32_t i, SensorMuxSlot* slot) { slots_[i] = slot; }

    SensorMuxSlot* find(uint64_t client) const;
    // The client's slot, or the first free one claimed for it; null when
    // the table is full (the caller refuses the request).
    SensorMuxSlot* slotForClient(uint64_t client);
    // 0 on success (nothing for client 0), kSensorMuxFull.
    uint32_t setForClient(uint32_t property, uint32_t value, uint64_t client);
    uint32_t getForClient(uint32_t property, uint64_t client) const;
    // Smallest non-zero value over slots with a client (and, with
    // activeOnly, an interval); 0 when none.
    uint32_t minimumOverClients(uint32_t property, bool activeOnly) const;

    SensorMuxSlot& slot(uint32_t i) const { return *slots_[i]; }
    uint32_t count() const { return kSensorMuxSlots; }

private:
    SensorMuxSlot* slots_[kSensorMuxSlots] = {};
};

template <class Slot = SensorMuxSlot>
class SensorMuxStorage : public SensorMux {
public:
    SensorMuxStorage() {
        for (uint32_t i = 0; i < kSensorMuxSlots; ++i) bind(i, &slots_[i]);
    }

private:
    Slot slots_[kSensorMuxSlots];
};
