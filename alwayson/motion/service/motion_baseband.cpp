// Coexistence with the baseband: the motion state drives the radio
// coexistence lines (unless the host overrides them), and, when the
// baseband asked for them, goes to it as 'A' and 'C' records.
#include <string.h>

#include "alwayson/hub/baseband/baseband_service.h"
#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/service/motion_service.h"

namespace {

constexpr uint16_t kInternalType = 244;
constexpr uint32_t kInternalValue = 4;
constexpr uint8_t kUartRequest = 0x40;
constexpr uint16_t kUartARecords = 1, kUartCRecords = 2;
constexpr uint32_t kSpeedRecordBytes = 5;

}  // namespace

void MtqQelService::internalRecord(uint8_t kind, uint64_t time, int value) {
    uint8_t record[12] = {0, 12};
    memcpy(record + 2, &time, sizeof time);
    record[10] = kind;
    record[11] = static_cast<uint8_t>(value);
    Qel_service_send_data(row(), kInternalType, kInternalValue, time, record, sizeof record);
}

void MtqQelService::setBasebandGpioMotion(uint32_t value, uint64_t time, bool forced) {
    uint32_t current = gpioOverrideOn_ ? gpioOverrideValue_ : basebandMotion_;
    if (!forced && current == lastGpio_) return;
    uint32_t requested = value == 4 ? 1 : value;
    uint32_t status = radio_coex_request(requested);
    if (status) MTQ_LOG_U32X2(1, "setBasebandGpioMotion,context,0x%x,result,0x%08x", requested, status);
    if (uartConfig_ & kUartARecords) internalRecord('A', time, static_cast<int>(value));
    lastGpio_ = value;
    if (tessor_) {
        uint8_t state[5] = {static_cast<uint8_t>(basebandMotion_)};
        Qel_service_request(tessor_, 0, state, sizeof state, qel_arg(this));
    }
}

void MtqQelService::sendUartMotion(uint32_t value, uint64_t time) {
    if (uartConfig_ & kUartCRecords) internalRecord('C', time, static_cast<int>(value));
}

void MtqQelService::overrideGpio(const uint8_t* r) {
    gpioOverrideValue_ = r[2];
    uint32_t value = r[1] ? r[2] : basebandMotion_;
    bool changed = (r[1] != 0) != (gpioOverrideOn_ != 0);
    gpioOverrideOn_ = r[1] != 0;
    setBasebandGpioMotion(value, Qel_get_current_timestamp(), changed);
}

void MtqQelService::overrideUart(const uint8_t* r) {
    uint8_t mapped = r[2] == 6 ? 0x81 : r[2] == 7 ? 1 : 0;
    uartOverrideValue_ = mapped;
    uint8_t value = r[1] ? mapped : uartDefault_;
    bool on = r[1] != 0;
    if (on == (uartOverrideOn_ != 0) && value == lastUart_) {
        uartOverrideOn_ = on;
        return;
    }
    sendUartMotion(value, Qel_get_current_timestamp());
    lastUart_ = value;
    uartOverrideOn_ = on;
}

uint32_t MtqQelService::request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void* reply) {
    const auto* p = static_cast<const uint8_t*>(in);
    if (reply == nullptr) {
        // Request 2 (from "orientation"): the code is both the input and
        // its length; the input is a buffer holding it.
        if (id != 2 || p == nullptr || inLength == 0 || p[0] != inLength) return kQelError;
        orientation_ = p[0];
        return 0;
    }
    if (!isReady()) return kQelError;
    uint32_t result = uartRequest(p, inLength);
    if (result == kQelUnsupported) return result;
    auto* record = static_cast<QelReplyRecord*>(reply);
    uint8_t answer[5];
    memcpy(answer, &result, sizeof result);
    answer[4] = kUartRequest;
    if (record->function)
        record->function(record->context, record->argument, answer, sizeof answer,
                         (uartConfig_ & kUartARecords) ? 0 : 4);
    return result;
}

uint32_t MtqQelService::uartRequest(const uint8_t* p, uint64_t inLength) {
    if (p == nullptr || inLength != 3 || p[0] != kUartRequest) return kQelUnsupported;
    uint16_t config;
    memcpy(&config, p + 1, sizeof config);
    uint32_t result = config < 4 ? 0u : uint32_t(kQelBadArgument);
    // Out-of-range values are refused and leave the configuration as it was.
    if (result == 0) uartConfig_ = config;
    MTQ_LOG_U32X2(1, "recvBBUartConfig,config,0x%02x,result,0x%08x", config, result);
    if (result == 0) {
        uint32_t current = gpioOverrideOn_ ? gpioOverrideValue_ : basebandMotion_;
        uint64_t now = Qel_get_current_timestamp();
        setBasebandGpioMotion(current, now, true);
        sendUartMotion(uartOverrideOn_ ? uartOverrideValue_ : uartDefault_, now);
    }
    return result;
}

void MtqQelService::onBasebandData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                   const void* data, uint64_t length, uint32_t) {
    auto* s = static_cast<MtqQelService*>(context);
    uint64_t payload = 0;
    const uint8_t* p = mtq_record_payload(header, data, length, 0, &payload);
    if (p == nullptr || payload != kSpeedRecordBytes || p[0] != 'A') {
        MTQ_LOG0(1, "Invalid speed packet!");
        return;
    }
    s->speedChannel.publish(p);
    uint8_t packet[8] = {kMtqPacketSpeed, p[1], p[2], p[3], p[4]};
    s->send(packet, sizeof packet, 1, Qel_get_current_timestamp());
}
