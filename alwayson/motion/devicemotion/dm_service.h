// The device-motion services "devmotion6" (instance 5, 6-axis, type-3
// records), "devmotion" (4) and "devmotion10" (8) (north-referenced, type
// 2): each decides whether to stream, at which rate and to whom (up to 16
// fast-path double buffers and, decimated, the host), and attaches its
// client record to the shared container, which runs the sensors and the
// client's attitude filter and hands back ready-made records.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/devicemotion/dm_north_filter.h"
#include "alwayson/motion/devicemotion/dm_records.h"
#include "alwayson/motion/fusion/attitude_filter.h"

class MtqQelDMService;
class MtqQelDMContainer;
struct PingPongMapping;

// A service's attachment to the container; every client links itself into
// one list at construction, newest first.
struct MtqQelDMClient {
    MtqQelDMClient();
    static MtqQelDMClient* head();

    MtqQelDMClient* nextClient = nullptr;
    MtqQelDMContainer* container = nullptr;
    MtqQelDMService* attachedService = nullptr;
    uint8_t mode = 0;  // 1: continuous reports wanted
    uint8_t fullDM = 0;
    uint8_t visualLocalization = 0;
    uint8_t kind = 1;
    uint16_t status = 0;
    // The 6-axis filter for "devmotion6", the north-referenced one for the
    // others; bound to the container's context when it starts.
    MtqAttitudeFilter sixAxis{nullptr};
    MtqNorthFilter north{nullptr};
    MtqAttitudeFilter* filter = &sixAxis;
};

class MtqQelDMService : public QelService {
public:
    explicit MtqQelDMService(uint8_t instance);

    uint32_t configure(RunLoop* loop) override;  // 260: start
    uint32_t addBuffer(QelHostBuffer* descriptor) override;
    uint32_t removeBuffer(QelHostBuffer* descriptor) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t describe(void* out, QelAnswerLength* length) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    uint32_t endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) override;

    // The container's calls: every record built for this service, and the
    // internal attitude records (devmotion6 publishes them).
    void deliverRecord(const uint8_t* record, uint32_t length, uint64_t timestamp);
    virtual void publishAccelRate(const MtqAttitudeRecord&) {}
    virtual void publishGyroRate(const MtqGyroAttitudeRecord&) {}

    uint8_t instance() const { return instance_; }
    bool isReady() const { return ready_; }
    uint8_t fastPathCount() const { return fastPathCount_; }
    uint32_t activeInterval() const { return activeInterval_; }
    uint32_t decimation() const { return decimation_; }

    uint8_t alwaysOnQel = 0, qelClient = 0;
    MtqQelDMClient client;

protected:
    void applyConfiguration(bool visualLocalizationChanged);

private:
    static uint32_t onRelease(void* self);
    uint32_t subCommand(const uint8_t* in, uint64_t length);
    void attach();
    void detach();

    uint8_t instance_;
    uint8_t alwaysOnAP_ = 0, visualLocalization_ = 0, deliveryEnabled_ = 1, ready_ = 0;
    uint32_t decimation_ = 1, decimationCounter_ = 0;
    uint8_t fastPathCount_ = 0;
    uint32_t requestedInterval_ = 0, activeInterval_ = 0;
    PingPongMapping* fastPath_[kMtqDMFastPathClients] = {};
    uint64_t endpointHandle_ = 0;
    TimerRunLoopEventSource release_{};
};

// "devmotion6": its attitude records to other motion objects, and it
// streams for them while they subscribe.
class MtqQelDM6Service final : public MtqQelDMService {
public:
    MtqQelDM6Service();
    uint32_t configure(RunLoop* loop) override;
    void publishAccelRate(const MtqAttitudeRecord& r) override { accelRate_.publishSample(r); }
    void publishGyroRate(const MtqGyroAttitudeRecord& r) override { gyroRate_.publishSample(r); }

private:
    static uint32_t onDemand(void* self, RunLoopEventSource*);

    MtqAttitudeBuffer accelRate_;
    MtqGyroAttitudeBuffer gyroRate_;
    MtqDispatcherListener accelDemand_{&mtq_channels::attitudeAccelRate};
    MtqDispatcherListener gyroDemand_{&mtq_channels::attitudeGyroRate};
};
