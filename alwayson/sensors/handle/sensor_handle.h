// A sensor's handle: derives the sensor's rate from its clients' requests
// in the sensor's mux and decides, per sample, which clients receive it.
// The owner delivers (the service row's data callbacks); the decisions are
// plain code, with times in microseconds passed in.
#pragma once
#include <stdint.h>

#include "alwayson/sensors/mux/sensor_mux.h"

enum SensorHandleMode : uint32_t {
    kHandleNormal = 0,
    kHandleUndecimated = 1,  // every sample to every client
    kHandleOff = 5,          // no demand
    kHandleTestSet = 8,
    kHandleOneClient = 9,  // follows only the watched client's interval
};

inline constexpr uint8_t kHandleDecimate = 1u << 3;
inline constexpr uint16_t kAccelCopyType = 211;
inline constexpr uint32_t kDeliverForced = 1u << 1;

// One record on its way to the clients: its type, time and payload.
struct SensorRecord {
    uint16_t type;
    uint64_t timestamp;
    const void* payload;
    uint32_t length;
};

class SensorHandle {
public:
    explicit SensorHandle(SensorMux& mux) : mux_(mux) {}
    virtual ~SensorHandle() = default;

    // The sensor's requested interval: 0 when off or nobody asks.
    virtual uint32_t currentInterval();
    // Stores the client's interval and rephases its slot against the
    // sensor's current period. kSensorMuxFull (nothing changed) when the
    // client has no slot and none is free.
    uint32_t setClientInterval(uint32_t interval, uint64_t client, uint32_t sensorPeriod);
    uint32_t setClientProperty(uint32_t property, uint32_t value, uint64_t client);
    // Smallest max(interval, latency) over active clients with a latency,
    // else the fastest interval.
    uint32_t fastestLatency() const;
    uint32_t fastestActiveInterval() const { return mux_.minimumOverClients(kMuxInterval, true); }
    // The sensor now runs at `period`: every active client keeps its phase.
    void sensorPeriodChanged(uint32_t period);
    // The flags changed: the earliest due time is worked out again.
    void reevaluate() { earliestDue_ = kUnknown; }

    using Sink = void (*)(void* context, uint64_t client);
    // Calls `sink` for every client that a sample stamped `timestamp`
    // reaches; `mode` non-zero (or kDeliverForced in flags) delivers to all
    // without moving their due times. Answers the number reached.
    uint32_t dispatch(uint64_t timestamp, uint32_t mode, uint32_t flags, Sink sink, void* context);

    // Hands a record to every client it reaches, each getting the records
    // the record makes (an accelerometer record goes with its type-211
    // copy, the copy first). Answers the number of clients reached.
    using RecordSink = void (*)(void* context, uint64_t client, const SensorRecord* records, uint32_t count);
    virtual uint32_t deliver(const SensorRecord& record, uint32_t mode, uint32_t flags, RecordSink sink, void* context);

    SensorMux& mux() { return mux_; }
    uint32_t mode = kHandleNormal;
    uint8_t flags = kHandleDecimate;
    uint64_t watchedClient = 0;
    uint32_t watchedDeliveries = 0;
    // Dither and the FingerID test (mode 8): the sensor sets `dither` (the
    // test amplitude in output units, 0 for none) and the random source
    // before each delivery; three values in [-(dither - 1), dither - 1]
    // are drawn per delivery and added to the axes of three-axis records,
    // or in mode 8 replace them (level 1) or set them to `dither` (level 0).
    uint32_t testLevel = 0;
    uint32_t testAmplitude = 32768;  // 16.16 chip counts
    int32_t dither = 0;
    uint32_t (*random)(uint32_t limit) = nullptr;

protected:
    uint32_t dispatchRecords(const SensorRecord* records, uint32_t count, uint32_t mode, uint32_t flags,
                             RecordSink sink, void* context);

private:
    static constexpr uint64_t kUnknown = ~0ull;
    uint64_t earliestDue();
    bool decimating() const { return (flags & kHandleDecimate) && mode != kHandleUndecimated; }

    SensorMux& mux_;
    uint64_t earliestDue_ = kUnknown;
};
