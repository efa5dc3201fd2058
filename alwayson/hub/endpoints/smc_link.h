// The SMC link: the interrupt endpoint "smc" (kind 4) with two rings in
// host-assigned memory and a doorbell register in the SMC's page.
// "smc-control" lets the host set the link up through properties; "smc"
// queues key requests of other services, sends them one at a time and
// matches each answer to the oldest request.
#pragma once
#include <stdint.h>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"

inline constexpr uint64_t kSmcDoorbellPage = 0x23E440000ull;
inline constexpr uint32_t kSmcKeyCommand = 32;

constexpr uint32_t smc_key(const char (&k)[5]) {
    return uint32_t(uint8_t(k[0])) << 24 | uint32_t(uint8_t(k[1])) << 16 | uint32_t(uint8_t(k[2])) << 8 |
           uint32_t(uint8_t(k[3]));
}

using SmcKeyCallback = void (*)(void* context, uint32_t status, const void* data, uint32_t length);

struct SmcKeyRequest {
    SmcKeyCallback callback;
    void* context;
    uint32_t key;
    uint32_t write;
    uint8_t data[8];
    uint64_t size;
};
static_assert(sizeof(SmcKeyRequest) == 40, "a key request is 40 bytes");

// The link configuration of property 209 (72 bytes).
struct __attribute__((packed)) SmcLinkConfig {
    uint64_t reserved0;
    uint64_t doorbellAddress;
    uint32_t doorbellValue;
    uint32_t reserved1;
    uint64_t toSmcAddress;
    uint64_t toSmcSize;
    uint8_t reserved2[12];
    uint32_t interrupt;
    uint64_t fromSmcAddress;
    uint64_t fromSmcSize;
};
static_assert(sizeof(SmcLinkConfig) == 72, "the link configuration is 72 bytes");

class SmcService : public QelService {
public:
    static constexpr uint32_t kQueueSlots = 4;
    static constexpr uint64_t kAnswerTimeoutUs = 500000;
    static constexpr uint64_t kLinkTimeoutUs = 60000000;

    uint32_t start(RunLoop* runLoop) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override;

    // The doorbell the link's endpoint rings (armed by "smc-control").
    void armDoorbell(uint32_t offset, uint32_t value);
    static void ringDoorbell(void* argument);

    bool linkReady() const { return linkReady_ != 0; }
    uint32_t queued() const { return count_; }

private:
    uint32_t queue(const SmcKeyRequest& request);
    void sendNext();
    void endRequest(bool timedOut, const uint8_t* answer, uint32_t length);
    void notification(const QelRecordHeader& header, const uint8_t* payload);
    // The SMC's power state 3 without its flag: the always-on pads it names
    // go off and power domain 49 is switched off.
    static void powerDown();
    void sendRecord(uint16_t type, uint8_t command, uint32_t key, const uint8_t* data, uint8_t size);
    static uint32_t onCallout(void* context);

    RunLoop* runLoop_ = nullptr;
    SmcKeyRequest queue_[kQueueSlots] = {};
    uint32_t count_ = 0;
    uint8_t inFlight_ = 0, linkReady_ = 0, waiting_ = 0, armed_ = 0;
    uint32_t doorbellOffset_ = 0, doorbellValue_ = 0;
    Callout callout_ = {};
    uint16_t counter_ = 0;
    QelServiceTableEntry* compass_ = nullptr;
    QelServiceTableEntry* zma_ = nullptr;
};

class SmcControlService : public QelService {
public:
    explicit SmcControlService(SmcService* smc) : smc_(smc) {}
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;

private:
    uint32_t setLink(const void* data, uint64_t length);
    uint32_t setEnable(const void* data, uint64_t length);

    SmcService* smc_;
    InterruptSharedMemoryEndpoint* ring_ = nullptr;
    RunLoop* runLoop_ = nullptr;
    uint8_t enable_ = 0;
};

// GPIO through the SMC: a write of key 'gP12'.
uint32_t Qel_smc_gpio_set(uint32_t op, uint32_t mode, SmcKeyCallback callback, void* context);
