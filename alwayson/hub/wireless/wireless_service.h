// "wireless_chrg": the always-on side of the wireless-charging chip. It
// brings the chip's firmware up (AHBBootloader, with the image the host
// gives in its address book), carries HID reports between the host and
// the chip, turns the chip's input reports into events for the host, into
// requests to "ttw" or into aggregate-dictionary commands to itself,
// forwards "ttw"'s requests to the chip, watches the chip's boost voltage
// and drives the keep-alive line. Every failure ends in a bootload
// attempt. Its components' log lines go to the host as type-208 records.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/aggregate_dictionary.h"
#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/hub/wireless/ahb_bootloader.h"
#include "alwayson/hub/wireless/ahb_hid_transport.h"
#include "alwayson/hub/wireless/tamrel_health.h"
#include "ziv/lock.h"

// The chip's components: built once for the image (a guarded
// function-local construction) unless a test gives its own.
struct WirelessComponents {
    WirelessComponents();
    TamrelAHBRegisterAccess access;
    AHBBootloader bootloader;
    TamrelAHBHIDOverI2C hid;
    TamrelAHBHealthCheck health;
    TamrelKeepAlive keepAlive;
};

class CorvaneWirelessChargingService : public QelService {
public:
    explicit CorvaneWirelessChargingService(WirelessComponents* components = nullptr) : given_(components) {}

    enum Counter : uint32_t {
        kSetReport,
        kGetReport,
        kInputReport,
        kBootloadAttempt,
        kBootloadSuccess,
        kBootloadFailure,
        kBootloadLackDat,
        kBlSkipOngoingBl,
        kBootloadIgnored,
        kCounters
    };
    static constexpr uint32_t kEventFlags = 0x1B0002;
    static constexpr uint16_t kLogType = 208;
    static constexpr uint32_t kLogTag = 1;
    static constexpr uint32_t kQueueEntries = 4, kMaxRequest = 16;
    static constexpr uint64_t kCounterGroup = 0x5962726E00003030ull;  // "Ybrn" and the index "00"
    static constexpr uint32_t kResetKey = 0x57435253;                 // 'WCRS'

    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t start(RunLoop* runLoop) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t describe(void* out, QelAnswerLength* length) override;
    uint32_t command6(uint64_t a1, uint64_t a2, void* out, QelAnswerLength* length, QelCompletion* record) override;
    uint32_t command7(uint64_t a1, uint64_t a2, void* out, QelAnswerLength* length, QelCompletion* record) override;
    uint32_t request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) override;
    uint32_t broadcastEvent(uint64_t a, uint64_t b, uint64_t c, uint64_t client) override;

    void attemptBootloadWithCooling(bool withCooling);
    void handleInputReport(uint64_t timestamp, const uint8_t* bytes, uint32_t length);
    uint64_t counter(Counter c);
    AHBBootloader* bootloader() const { return bootloader_; }
    TamrelAHBHIDOverI2C* transport() const { return hid_; }
    TamrelAHBHealthCheck* healthCheck() const { return health_; }
    TamrelKeepAlive* keepAlive() const { return keepAlive_; }
    AggregateDictionary& dictionary() { return dictionary_; }
    uint32_t logLines() const { return logLines_; }
    const char* lastLogLine() const { return lastLog_; }

private:
    struct QueuedRequest {
        uint64_t length;
        uint8_t bytes[kMaxRequest];
    };
    static_assert(sizeof(QueuedRequest) == 24, "a queued request is 24 bytes");
    struct CounterChannel {
        CorvaneWirelessChargingService* owner;
        uint32_t index;
    };

    void count(Counter c);
    void sendEvent(uint64_t timestamp, const void* data, uint32_t length);
    uint32_t sendFeature(const uint8_t* data, uint32_t length);
    uint32_t handleBootloadInstruction(const uint8_t* data, uint64_t length);
    void handleBootloadFinished();
    void handleFWPreparationRequest();
    void logLine(const char* text);
    static void onLog(void* context, const char* text);
    static void onInput(void* context, uint64_t timestamp, const uint8_t* data, uint32_t length);
    static void onInputFailure(void* context, uint64_t timestamp, uint32_t status);
    static void onUnprepared(void* context);
    static void onFinished(void* context);
    static void onSkipped(void* context);
    static void onHealthFailure(void* context);
    static uint32_t onQueue(void* argument, RunLoopEventSource* source);
    static uint64_t counterValue(void* context);

    AggregateDictionaryStorage dictionary_;
    WirelessComponents* given_;
    TamrelAHBRegisterAccess* access_ = nullptr;
    AHBBootloader* bootloader_ = nullptr;
    TamrelAHBHIDOverI2C* hid_ = nullptr;
    TamrelAHBHealthCheck* health_ = nullptr;
    TamrelKeepAlive* keepAlive_ = nullptr;
    QelServiceTableEntry* ttw_ = nullptr;
    QueuedRequest queue_[kQueueEntries] = {};
    uint32_t queueHead_ = 0, queueCount_ = 0;
    RunLoopEventSource queueSource_{};
    _ziv_lock lock_{};
    uint64_t counters_[kCounters] = {};
    CounterChannel channels_[kCounters] = {};
    uint32_t logLines_ = 0;
    char lastLog_[kTamrelLogBytes] = {};
    bool dictionaryAttached_ = false;
};
