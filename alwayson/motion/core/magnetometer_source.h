// The magnetometer sample source: the compass service's field records
// (type 195) published as samples at 10 ms, and the largest and smallest
// field magnitude reported to the host every 180,000 samples.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/service/sensor_interface.h"

class MtqMagnetometerSource : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;
    void command(const uint8_t* record) override;
    static void onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                       uint64_t length, uint32_t);

    float minimum() const { return minimum_; }
    float maximum() const { return maximum_; }
    uint32_t counter() const { return counter_; }

private:
    void resetStatistics();
    void account(float magnitude);

    MtqFieldBuffer buffer_;
    float minimum_ = 3.4028235e38f, maximum_ = -1.0f;
    uint32_t counter_ = 0;
    MtqQelService* service_ = nullptr;
    MtqQelServiceInterface sensor_;
};

// Command 5 (24 bytes) to its subscribers.
class MtqCommand5Relay : public MtqRegistryEntry {
public:
    void start(RunLoop*, MtqQelService*) override { dispatcher_ = &mtq_channels::command5; }
    void command(const uint8_t* record) override {
        if (record[0] == 5 && dispatcher_) dispatcher_->publish(record);
    }

private:
    MtqDispatcher* dispatcher_ = nullptr;
};
