// The camera-link services: rings to the camera firmware that the host sets
// up between the two, with a doorbell in the camera block's register page.
// "vaskel" and "vaskel_full_rate" carry motion samples, "ispcontrol" a
// request/response channel, "ispzuriri" depth-projector signals;
// "vaskelcontrol" fans host properties and commands out to them by index.
#pragma once
#include <stdint.h>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/qel_service.h"

inline constexpr uint64_t kCameraDoorbellPage = 0x22B45C000ull;

// The ring configuration of property 211 (72 bytes, little-endian).
struct __attribute__((packed)) IspRingConfig {
    uint64_t reserved0;
    uint64_t doorbellAddress;
    uint32_t doorbellValue;
    uint32_t reserved1;
    uint64_t toCameraAddress;
    uint32_t toCameraLength;
    uint8_t reserved2[16];
    uint32_t interrupt;
    uint64_t fromCameraAddress;
    uint32_t fromCameraLength;
    uint32_t reserved3;
};
static_assert(sizeof(IspRingConfig) == 72, "the ring configuration is 72 bytes");

struct __attribute__((packed)) IspResponseRecord {
    uint64_t requestSentUs;
    uint64_t lastIncomingUs;
    uint64_t responseUs;
    uint8_t present;
    uint8_t length;
    uint8_t text[63];
};
static_assert(sizeof(IspResponseRecord) == 89, "the response record is 89 bytes");

class IspService : public QelService {
public:
    explicit IspService(const char* logName) : logName_(logName) {}

    uint32_t configure(RunLoop* runLoop) override;
    uint32_t start(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override;

    // Writes one packet to the camera: 0, 0xE00002D7 when not enabled or
    // without an endpoint, 0xE00002DB when the ring refuses it.
    uint32_t send(const void* data, uint32_t length, uint16_t type, uint8_t category, uint16_t value);

    bool enabled() const { return enabled_ != 0; }
    bool suspended() const { return suspended_ != 0; }
    InterruptSharedMemoryEndpoint* ringEndpoint() const { return ring_; }

protected:
    virtual const char* linkedName() const { return nullptr; }
    static void ringDoorbell(void* argument);
    uint32_t setRings(const void* data, uint64_t length);
    uint32_t setEnable(const void* data, uint64_t length);

    RunLoop* runLoop_ = nullptr;
    QelServiceTableEntry* linked_ = nullptr;
    InterruptSharedMemoryEndpoint* ring_ = nullptr;
    const char* logName_;
    uint8_t enabled_ = 0;
    uint8_t suspended_ = 0;
    uint16_t sequence_ = 0;
    uint32_t requests_ = 0;
    uint16_t commands_ = 0;
    uint8_t doorbellPresent_ = 0;
    uint64_t doorbellOffset_ = 0;
    uint32_t doorbellValue_ = 0;
    uint32_t sent_ = 0, smallest_ = 0, largest_ = 0;
    IspResponseRecord response_ = {};
    uint64_t packetTimestamp_ = 0;
};

class IspMotionService : public IspService {
public:
    using IspService::IspService;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;

protected:
    const char* linkedName() const override { return "zma"; }
};

class IspControlService : public IspService {
public:
    IspControlService() : IspService("IspControl") {}
    uint32_t start(RunLoop* runLoop) override;

protected:
    const char* linkedName() const override { return "i2c"; }
};

// "ispzuriri": the depth-projector link (its projector state messages and
// the projector control forwarded to "prox").
class IspZuririService : public IspService {
public:
    static constexpr uint16_t kProjectorRecord = 231;
    static constexpr uint16_t kProjectorState = 234;

    IspZuririService() : IspService("Zuriri") {}
    uint32_t start(RunLoop* runLoop) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t broadcast(uint32_t op, uint64_t a, uint64_t b, uint64_t c, uint64_t client) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override;
    RunLoop* zuririLoop() const { return loop_; }
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) override;

    // A camera message as a 24-byte projector state record: 0; 0xE00002BC
    // too short for its kind; 0xE00002C7 an unknown kind.
    static uint32_t projectorState(const uint8_t* data, uint64_t length, uint8_t (&record)[24], uint64_t now);
    // One line of the debug dump: up to 16 bytes as two-digit hexadecimal
    // numbers, a space between two.
    static constexpr uint32_t kDumpPerLine = 16, kDumpLineChars = 3 * kDumpPerLine;
    static void dumpLine(const uint8_t* bytes, uint32_t count, char (&text)[kDumpLineChars]);

protected:
    const char* linkedName() const override { return "i2c"; }

private:
    uint32_t projectorControl(uint8_t kind, uint8_t subscribe, void* out, QelAnswerLength* length);
    void received(const QelRecordHeader& header, const uint8_t* payload);
    void dumpPayload(const uint8_t* payload, uint32_t length);

    uint8_t debugDump_ = 0;
    uint8_t last_[32] = {};
    uint8_t lastLength_ = 0;
    RunLoop* loop_ = nullptr;
    QelServiceTableEntry* prox_ = nullptr;
};

class VaskelControl : public QelService {
public:
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
};
