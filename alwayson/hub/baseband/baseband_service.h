// "baseband": the hub's side of the cellular baseband's UART link. It
// turns commands and requests of the firmware's services into packets for
// the baseband and the baseband's packets into requests, replies and
// records: type 0 is an echo (answered with the payload inverted as type
// 128), 32/160 a request and its reply between the baseband and "zma",
// 228 the same with "quilla-supervisor", 196 the motion records of "zma"
// both ways (as records of type 244 on the hub). The service runs only
// when the host patched 'bbOn'; otherwise the link stays in reset.
#pragma once
#include <stdint.h>

#include "alwayson/hub/baseband/uart_link.h"
#include "alwayson/hub/buses/baseband_packet.h"
#include "alwayson/hub/buses/gpio_source.h"
#include "alwayson/hub/service/qel_service.h"

// A pending reply: called as function(context, argument, data, length,
// flags) with flags bit 2 the wake flag.
struct QelReplyRecord {
    void (*function)(void* context, uint64_t argument, const void* data, uint64_t length, uint32_t flags);
    void* context;
    uint64_t argument;
};

struct __attribute__((packed)) BasebandStatistics {
    uint32_t quiesces;
    uint64_t lastQuiesceUs;
    uint32_t sent;
    uint32_t sentByClass[3];
    uint64_t lastSendUs;
    uint32_t received;
    uint32_t receiveErrors;
    uint32_t receivedByClass[3];
    uint64_t lastReceiveUs;
    uint32_t link[UartLink::kCounters];
};
static_assert(sizeof(BasebandStatistics) == 88, "the statistics record is 88 bytes");

class UartBasebandService : public QelService {
public:
    enum PacketType : uint8_t {
        kEcho = 0,
        kZmaRequest = 32,
        kEchoAnswer = 128,
        kZmaReply = 160,
        kMotion = 196,
        kSupervisor = 228,
    };
    static constexpr uint16_t kMotionRecord = 244;
    static constexpr uint32_t kLast128Bytes = 16;
    static constexpr uint32_t kMaxPacketData = 246;
    static constexpr uint32_t kEchoPrefix = 4;

    UartBasebandService(UartLink* link, int16_t basebandPin) : link_(link), pin_(basebandPin) {}

    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t start(RunLoop* runLoop) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    uint32_t request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) override;
    uint32_t endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) override;

    // Queues a packet of `type` carrying the part of `record` after its
    // 24-byte header, then `payload`: 0, 0xE00002D5 without a free transmit
    // packet, 0xE00002C2 when it would not fit one.
    uint32_t send(uint8_t type, const void* record, uint64_t recordLength, const void* payload, uint64_t length,
                  bool wake);
    const BasebandStatistics& statistics();
    UartLink* link() { return link_; }

private:
    static void received(void* argument, uint32_t status, UartBasebandPacket* packet);
    static void zmaReplied(void* context, uint64_t argument, const void* data, uint64_t length, uint32_t flags);
    static void zmaRecord(void* context, QelServiceTableEntry* row, const QelRecordHeader* header,
                          uint32_t headerLength, const void* data, uint64_t dataLength, uint32_t flags);
    static uint32_t onPin(void* argument, RunLoopEventSource* source);
    void armReceive();
    void handlePacket(UartBasebandPacket* packet);
    void quiesce(bool on);
    uint32_t requestFrom(QelReplyRecord* pending, uint8_t type, uint32_t id, const void* in, uint64_t inLength,
                         void* reply);

    UartLink* link_;
    UartBasebandPacket256 receive_;
    UartBasebandPacket16 control_;
    UartBasebandPacket256 transmit_[2];
    uint8_t claimed_[2] = {0, 0};
    QelServiceTableEntry* zma_ = nullptr;
    QelReplyRecord zmaPending_ = {};
    QelServiceTableEntry* supervisor_ = nullptr;
    QelReplyRecord supervisorPending_ = {};
    BasebandStatistics stats_ = {};
    GpioRunLoopEventSource pinSource_ = {};
    uint32_t pinMode_ = 2054;
    int16_t pin_;
    uint32_t sequence_ = 0;
    uint32_t gyroCoex_ = 0;
    uint32_t last128Length_ = 0;
    uint8_t last128_[kLast128Bytes] = {};
};
