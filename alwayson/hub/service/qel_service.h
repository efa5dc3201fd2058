// The service model: every addressable function of the always-on firmware
// is a QelService reached only through numbered commands. A sender builds a
// completion record and calls the row's handler; the object's one dispatch
// operation maps the code onto a virtual operation, and the operation (or a
// later event on the service's run loop) completes the record exactly once.
//
// Command codes: 1 describe, 4 set property, 6/7 two-argument commands,
// 10 get property, 16 control, 17 query, 25/26 host buffers, 256-266 the
// life-cycle and endpoint codes, 274/275 packets from an endpoint, 277/278
// event-source hosting, 279, 288/289 requests; any other code is `command`.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/hub/service/qel_types.h"

class RunLoop;
class HostEndpoint;
struct QelServiceTableEntry;
class AggregateDictionary;
struct QelCompletion;

using QelCompletionFunction = void (*)(void* context, QelCompletion* record, uint32_t status,
                                       const QelSegment* segments, uint32_t count);

struct QelCompletion {
    QelCompletionFunction function;
    void* context;
    uint32_t code;
    uint64_t arg1;
    uint64_t arg2;
    void* output;
    uint64_t outputSize;
    uint64_t produced;
};

void Qel_command_complete(QelCompletion* record, uint32_t status, const QelSegment* segments, uint32_t count);
void Qel_command_complete_one(QelCompletion* record, uint32_t status, const void* address, uint64_t length);

enum : uint32_t {
    kQelCmdDescribe = 1,
    kQelCmdSetProperty = 4,
    kQelCmdCommand6 = 6,
    kQelCmdCommand7 = 7,
    kQelCmdGetProperty = 10,
    kQelCmdControl = 16,
    kQelCmdQuery = 17,
    kQelCmdAddBuffer = 25,
    kQelCmdRemoveBuffer = 26,
    kQelCmdConnectEndpoint = 256,
    kQelCmdInit = 257,
    kQelCmdPriority = 258,
    kQelCmdStart = 259,
    kQelCmdConfigure = 260,
    kQelCmdBroadcast = 261,
    kQelCmdReady = 262,
    kQelCmdEndpointState = 264,
    kQelCmdEndpointUp = 265,
    kQelCmdSendSegments = 266,
    kQelCmdPacketData = 274,
    kQelCmdPacketCommand = 275,
    kQelCmdAttachSource = 277,
    kQelCmdDetachSource = 278,
    kQelCmd279 = 279,
    kQelCmdRequest = 288,
    kQelCmdRequestWithReply = 289,
    // Record types from the host at or above this are internal codes.
    kQelFirstInternalCode = 256,
};

inline constexpr uint32_t kQelScratchBytes = 228;

// An answer's room and what an operation wrote into it. The dispatcher
// starts `produced` at 0, so an operation that writes nothing answers
// nothing, whatever the room.
struct QelAnswerLength {
    uint64_t capacity;
    uint64_t produced;
};

// Answers for a service in its place; 0xE00002C7 means "not mine".
class QelHandler {
public:
    virtual uint32_t init(RunLoop* runLoop) { return 0; }
    virtual uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
        return kQelUnsupported;
    }
    virtual uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
        return kQelUnsupported;
    }
    virtual uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
        return kQelUnsupported;
    }
    virtual uint32_t query(const char* name, void* out, QelAnswerLength* length, void* buffer) {
        return kQelUnsupported;
    }
    virtual uint32_t control(const char* name, const void* data, uint64_t length, void* buffer) {
        return kQelUnsupported;
    }
    QelHandler* next = nullptr;
};

// A host buffer given by command 25; with `mapping` the firmware mapped it
// as a ping-pong buffer (alwayson/hub/service/data_records.h).
struct PingPongMapping;
struct QelHostBuffer {
    QelHostBuffer* next;
    uint64_t id;
    uint32_t hostFlag;
    PingPongMapping* mapping;
    QelServiceTableEntry* row;
};

class QelService {
public:
    QelService() = default;
    virtual ~QelService() = default;

    // Slots 0..23 in order; slot 24 is dispatch.
    virtual uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row);
    virtual uint32_t priority(uint32_t* prio) { return 0; }
    virtual uint32_t start(RunLoop* runLoop) { return 0; }
    virtual uint32_t addBuffer(QelHostBuffer* descriptor) { return kQelUnsupported; }
    virtual uint32_t removeBuffer(QelHostBuffer* descriptor) { return kQelUnsupported; }
    virtual uint32_t configure(RunLoop* runLoop) { return 0; }
    virtual uint32_t ready(RunLoop* runLoop);
    virtual uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client);
    virtual uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client);
    virtual uint32_t query(const char* name, void* out, QelAnswerLength* length, void* buffer);
    virtual uint32_t control(const char* name, const void* data, uint64_t length, void* buffer);
    virtual uint32_t describe(void* out, QelAnswerLength* length) { return kQelUnsupported; }
    virtual uint32_t command6(uint64_t a1, uint64_t a2, void* out, QelAnswerLength* length, QelCompletion* record) {
        return kQelUnsupported;
    }
    virtual uint32_t command7(uint64_t a1, uint64_t a2, void* out, QelAnswerLength* length, QelCompletion* record) {
        return kQelUnsupported;
    }
    virtual void runCommand6(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record);
    virtual void runCommand7(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record);
    virtual uint32_t request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) {
        return kQelUnsupported;
    }
    virtual uint32_t broadcast(uint32_t op, uint64_t a, uint64_t b, uint64_t c, uint64_t client);
    virtual uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length);
    virtual uint32_t endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b);
    virtual uint32_t endpointState(HostEndpoint* endpoint, uint32_t state) { return 0; }
    virtual uint32_t broadcastEvent(uint64_t a, uint64_t b, uint64_t c, uint64_t client) { return 0; }
    virtual uint32_t matches(uint32_t a, uint32_t b) { return 0; }
    virtual uint32_t command279(uint32_t a1, uint64_t a2, uint64_t a3) { return 0; }
    virtual void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client);
    // The dictionary the late board set-up appends to this service's chain
    // ("prox" and "ttw"); none for the others.
    virtual AggregateDictionary* boardDictionary() { return nullptr; }

    void addHandler(QelHandler* handler);
    uint32_t sendReport(HostEndpoint* endpoint, QelServiceTableEntry* row, uint32_t tag, const QelSegment* segments,
                        uint32_t count);

    QelServiceTableEntry* row() const { return row_; }
    HostEndpoint* endpoint() const { return endpoint_; }
    QelHandler* handlers() const { return handlerHead_; }

protected:
    // The handler chain's answer: the first that is not 0xE00002C7.
    uint32_t chainCommand(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length);
    uint32_t chainGetProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client);
    uint32_t chainSetProperty(uint32_t id, const void* data, uint64_t length, uint64_t client);

    void dispatchGeneric(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client);

private:
    void addBufferCommand(const void* in, uint64_t inLength, QelCompletion* record);
    // The host buffer a command's leading u64 id names (null for 0 or none).
    QelHostBuffer* bufferFor(const uint8_t* in);
    void removeBufferCommand(const void* in, uint64_t inLength, QelCompletion* record);

    QelServiceTableEntry* row_ = nullptr;
    HostEndpoint* endpoint_ = nullptr;
    QelHandler* handlerHead_ = nullptr;
    QelHandler* handlerTail_ = nullptr;
    QelHostBuffer* bufferHead_ = nullptr;
    QelHostBuffer* bufferTail_ = nullptr;
};

// A row that answers every command "not found": the rows whose services
// come with later subsystems start and stay silent.
class QelAbsentService : public QelService {
public:
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override;
};

// Senders. Each runs in the calling thread and, when the service completes
// later, serves the caller's run loop until it has.
uint32_t Qel_service_command(QelServiceTableEntry* row, uint32_t code, uint64_t a1, uint64_t a2, uint64_t a3,
                             uint64_t a4, uint64_t client);
uint32_t Qel_service_send_command(QelServiceTableEntry* row, uint32_t code, uint64_t a1, uint64_t a2, uint64_t a3,
                                  uint64_t a4, uint64_t client);
uint32_t Qel_service_set_property(QelServiceTableEntry* row, uint32_t id, const void* data, uint64_t length,
                                  uint64_t client);
uint32_t Qel_service_get_property(QelServiceTableEntry* row, uint32_t id, void* out, uint64_t* length, uint64_t client);
// The same for an operation passing its own answer on to another service:
// the room is the answer's, what the other wrote becomes its produced
// length.
uint32_t Qel_service_get_property_into(QelServiceTableEntry* row, uint32_t id, void* out, QelAnswerLength* length,
                                       uint64_t client);
uint32_t Qel_service_command_into(QelServiceTableEntry* row, uint32_t code, const void* in, uint64_t inLength,
                                  void* out, QelAnswerLength* length, uint64_t client);
uint32_t Qel_service_request(QelServiceTableEntry* row, uint32_t id, const void* in, uint64_t inLength,
                             uint64_t client);
void Qel_service_broadcast(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t client);

inline uint64_t qel_arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }
template <typename T>
T* qel_ptr(uint64_t v) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
}
