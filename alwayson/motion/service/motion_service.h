// "zma", the motion library's front door. Host motion commands (hub command
// 32, byte 0 the motion code, its exact length checked) are queued, six
// records of 284 bytes, and run on the service's own run loop "zma": the
// service acts on its own codes, then offers every record to every registry
// object. Reports leave as packets in type-196 records whose byte 0 is the
// packet's kind; the motion log drains as kind-2 packets on the main run
// loop while the endpoint is on. The service turns the accelerometer on
// (10 ms) only while some component subscribes to its stream.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/motion/activity/relays.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/service/sensor_interface.h"
#include "ziv/lock.h"

inline constexpr uint32_t kMtqQueueCapacity = 6;
inline constexpr uint32_t kMtqConfigBytes = 49;
inline constexpr uint32_t kMtqStateEchoBytes = 52;
inline constexpr uint32_t kMtqAlarmTriggers = 22;
inline constexpr uint32_t kMtqAccelIntervalUs = 10000;
inline constexpr uint32_t kMtqRunLoopStack = 12288;
inline constexpr uint32_t kMtqRunLoopPriority = 11;
inline constexpr uint32_t kMtqMotionCommand = 32;

// Exact lengths of the motion commands (0: refused).
uint32_t mtq_command_length(uint8_t code);

class MtqSamplePreprocessor;

class MtqQelService : public QelService {
public:
    MtqQelService();

    uint32_t configure(RunLoop* main) override;  // 260: start
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t describe(void* out, QelAnswerLength* length) override;
    uint32_t request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    uint32_t endpointState(HostEndpoint* endpoint, uint32_t state) override;
    uint32_t broadcastEvent(uint64_t a, uint64_t b, uint64_t c, uint64_t client) override;

    // For motion objects.
    void send(const void* packet, uint32_t length, uint32_t value, uint64_t timestamp);
    void requestWake(uint8_t reason);

    bool isReady() const { return ready_ & 1; }
    uint32_t endpointStateWord() const { return endpointState_; }
    const uint8_t* configuration() const { return config_; }
    RunLoop* zmaLoop() const { return zma_; }
    uint32_t basebandMotionState() const { return basebandMotion_; }
    uint32_t lastGpioSent() const { return lastGpio_; }
    uint8_t orientation() const { return orientation_; }  // the last code request 2 gave

    // The motion state's sample views, for the spectrum listeners of other
    // motion objects (set by the motion state at its start).
    MtqSamplePreprocessor* preprocessor = nullptr;

    // Dispatchers the service publishes to.
    MtqDispatcher configurationChannel, pressureBiasChannel, command35Channel, onBodyParamsChannel, speedChannel,
        property212Channel, property214Channel, property215Channel, gyroIntervalChannel;

    // Trigger 20 and 21 flags for the step and activity service.
    static uint8_t s_trigger20, s_trigger21;

private:
    struct Record {
        uint8_t bytes[kMtqCommandRecordBytes];
    };

    // Start-up steps.
    bool findSensors();
    void attachClients(RunLoop* main);
    // Command execution (motion_commands.cpp).
    static uint32_t runCommands(void* self, RunLoopEventSource*);
    bool dequeue(Record* out);
    void execute(const uint8_t* record);
    void ping(const uint8_t* record);
    void overrideGpioCommand(const uint8_t* record);
    void setAlarm(const uint8_t* record);
    void configureCommand(const uint8_t* record);
    void logConfiguration(const uint8_t* record);
    void sendFirmwareIdentity();
    void resendReports();
    void sendStateEcho();
    // Reports (motion_reports.cpp).
    static uint32_t onActivity(void* self, RunLoopEventSource*);
    static uint32_t onStepCount(void* self, RunLoopEventSource*);
    static uint32_t onElevation(void* self, RunLoopEventSource*);
    static uint32_t onClassifierByte(void* self, RunLoopEventSource*);
    static uint32_t onOnBody(void* self, RunLoopEventSource*);
    static uint32_t onCompassCalibration(void* self, RunLoopEventSource*);
    static uint32_t onClassifierTriple(void* self, RunLoopEventSource*);
    static uint32_t onMotionState(void* self, RunLoopEventSource*);
    void sendActivity(const uint8_t* a);
    void sendStepCount(const uint8_t* s);
    void sendOnBody(uint64_t w);
    // Baseband coexistence (motion_baseband.cpp).
    void setBasebandGpioMotion(uint32_t value, uint64_t time, bool forced);
    void sendUartMotion(uint32_t value, uint64_t time);
    void overrideGpio(const uint8_t* record);
    void overrideUart(const uint8_t* record);
    void internalRecord(uint8_t kind, uint64_t time, int value);
    static void onBasebandData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                               const void* data, uint64_t length, uint32_t);
    uint32_t uartRequest(const uint8_t* in, uint64_t inLength);
    // Wake, log drain, accelerometer.
    static uint32_t onWakeRequest(void* self, RunLoopEventSource*);
    void wakeHost(uint8_t reason);
    static uint32_t drainLog(void* self, RunLoopEventSource*);
    static uint32_t onAccelDemand(void* self, RunLoopEventSource*);
    static void onAccelSample(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                              const void* data, uint64_t length, uint32_t);

    MtqWakeBuffer wakeBuffer_;
    MtqQueueClient<uint8_t, kMtqWakeRing> wakeClient_{&mtq_channels::wakeRequest, &mtq_channels::wakeBuffer};
    RunLoop* main_ = nullptr;
    uint32_t endpointState_ = 2;
    uint8_t ready_ = 0;
    uint8_t config_[kMtqConfigBytes] = {};
    uint8_t configStatus_ = 0;
    uint8_t stateEcho_[kMtqStateEchoBytes] = {};
    uint8_t gpioOverrideOn_ = 0;
    uint32_t gpioOverrideValue_ = 1;
    uint32_t basebandMotion_ = 1;
    uint32_t lastGpio_ = 1;
    uint16_t uartConfig_ = 0;
    uint8_t orientation_ = 0;
    uint8_t uartOverrideOn_ = 0, uartOverrideValue_ = 0, lastUart_ = 0, uartDefault_ = 0;
    uint8_t elevation_[32] = {};
    uint32_t activitySequence_ = 0, stepSequence_ = 0;
    uint8_t reported_ = 0;
    uint8_t lastClassifierByte_ = 0;
    uint8_t lastClassifierHigh_ = 0;  // sent again with it
    uint8_t property212_ = 0;
    uint32_t property213_ = 5000;
    RunLoop* zma_ = nullptr;
    MtqQelServiceInterface accelInterface_;
    QelServiceTableEntry* gyro_ = nullptr;
    QelServiceTableEntry* tessor_ = nullptr;
    RunLoopEventSource drainSource_{};
    _ziv_lock queueLock_{};
    RunLoopEventSource commandSource_{};
    uint16_t queueHead_ = 0, queueCount_ = 0;
    Record queue_[kMtqQueueCapacity];
    MtqMailboxClient<120> activityClient_{&mtq_channels::changedActivity};
    MtqMailboxClient<64> stepClient_{&mtq_channels::hostStepCount};
    MtqMailboxClient<4> classifierClient_{&mtq_channels::classifierByte};
    MtqMailboxClient<32> elevationClient_{&mtq_channels::elevation};
    // The motion state record: the motion state module's activity stream,
    // one every batch.
    MtqMailboxClient<80> motionStateClient_{&mtq_channels::activityStream};
    MtqMailboxClient<12> classifierTripleClient_{&mtq_channels::classifierTriple};
    MtqMailboxClient<128> compassClient_{&mtq_channels::compassCalibration};
    MtqMailboxClient<8> onBodyClient_{&mtq_channels::onBody};
    MtqAccelBuffer accelBuffer_;
    MtqDispatcherListener accelListener_{&mtq_channels::accel};
};

// Packet kinds the service sends itself.
enum : uint8_t {
    kMtqPacketPing = 1,
    kMtqPacketLog = 2,
    kMtqPacketActivity = 3,
    kMtqPacketStep = 4,
    kMtqPacketRefused = 6,
    kMtqPacketWake = 8,
    kMtqPacketOnBody = 13,
    kMtqPacketStateEcho = 21,
    kMtqPacketCompass = 24,
    kMtqPacketIdentity = 27,
    kMtqPacketClassifier = 28,
    kMtqPacketSpeed = 33,
};
