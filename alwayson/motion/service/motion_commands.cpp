// The motion command processor: hub command 32 is checked against the
// motion code's exact length and queued; "zma" runs the queue.
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/alarms/alarm_module.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"
#include "alwayson/motion/service/motion_service.h"
#include "startup/patchbay.h"

extern "C" const char __ziv_client_version_string[];

namespace {

// Total bytes of each motion command, the code byte included; 0 refuses.
constexpr uint16_t kLengths[66] = {
    0,  5, 3,   16, 4,  24,  49, 0,  0,  3,  // 0-9
    28, 3, 81,  14, 16, 5,   52, 8,  13, 6,  // 10-19
    1,  2, 282, 1,  1,  2,   2,  0,  2,  0,  // 20-29
    13, 0, 53,  1,  3,  29,  2,  29, 9,  2,  // 30-39
    5,  0, 0,   0,  0,  0,   0,  0,  0,  0,  // 40-49
    0,  0, 0,   0,  0,  0,   0,  0,  0,  0,  // 50-59
    0,  0, 0,   0,  3,  200,                 // 60-65
};

enum : uint8_t {
    kPing = 1,
    kOverrideGpio = 2,
    kSetAlarm = 3,
    kConfigure = 6,
    kOnBodyParams = 12,
    kPressureBias = 14,
    kStateEcho = 16,
    kCommand35 = 35,
};

// Configure's payload bytes.
enum : uint8_t {
    kEnableActivity = 1,
    kEnableSteps = 2,
    kEnableThreshold = 5,
    kEnableOnBody = 6,
    kLogLevel = 10,
    kSendState = 29,
    kLastReplyTime = 30,
};

constexpr uint32_t kIdentityBytes = 128, kBuildBytes = 111, kBootValueBytes = 16;

}  // namespace

uint32_t mtq_command_length(uint8_t code) { return code < sizeof kLengths / sizeof kLengths[0] ? kLengths[code] : 0; }

uint32_t MtqQelService::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    const auto* data = static_cast<const uint8_t*>(in);
    uint8_t first[8] = {};
    if (data) memcpy(first, data, inLength < 8 ? inLength : 8);
    uint32_t* w = MtqBinaryLog::reserve(5);
    w[0] = code;
    w[1] = static_cast<uint32_t>(inLength);
    w[2] = length ? static_cast<uint32_t>(length->capacity) : 0;
    w[3] = mtq::read_le<uint32_t>(first);
    w[4] = mtq::read_le<uint32_t>(first + 4);
    MtqBinaryLog::commit(MTQ_FORMAT("MtqQelService::processCommand(%d, ..., %d, ..., *%d) [%08x %08x]"));
    if (code != kMtqMotionCommand) return kQelUnsupported;
    if (!isReady()) {
        MTQ_LOG0(1, "MtqQelService::processCommand() called when not ready.");
        return kQelUnsupported;
    }
    if (data == nullptr || inLength == 0 || inLength != mtq_command_length(data[0])) {
        MTQ_LOG_U32(1, "Received bad command. inBufferSize=%u", static_cast<uint32_t>(inLength));
        return kQelUnsupported;
    }
    {
        MtqScopedLock held(&queueLock_);
        if (queueCount_ < kMtqQueueCapacity) {
            Record& slot = queue_[(queueHead_ + queueCount_) % kMtqQueueCapacity];
            memcpy(slot.bytes, data, inLength);
            ++queueCount_;
            commandSource_.signal();
            if (length) length->produced = 0;
            return 0;
        }
    }
    MTQ_LOG0(1, "Command buffer full.");
    return kQelBusy;
}

bool MtqQelService::dequeue(Record* out) {
    MtqScopedLock held(&queueLock_);
    if (queueCount_ == 0) return false;
    *out = queue_[queueHead_];
    queueHead_ = static_cast<uint16_t>((queueHead_ + 1) % kMtqQueueCapacity);
    --queueCount_;
    return true;
}

uint32_t MtqQelService::runCommands(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    Record record;
    while (s->dequeue(&record)) {
        s->execute(record.bytes);
        MtqRegistry::commandAll(record.bytes);
    }
    return 0;
}

void MtqQelService::execute(const uint8_t* r) {
    switch (r[0]) {
        case kPing: return ping(r);
        case kOverrideGpio: return overrideGpioCommand(r);
        case kSetAlarm: return setAlarm(r);
        case kConfigure: return configureCommand(r);
        case kOnBodyParams:
            MTQ_LOG0(1, "OnBodyDetectionParams");
            onBodyParamsChannel.publish(r + 4);
            return;
        case kPressureBias:
            MTQ_LOG_F32X2(1, "PressureBiasFit fMedianTemperatureOffsetCoefficient=%f, fPressureMedToc_FactoryTemp=%f",
                          mtq::read_le<float>(r + 4), mtq::read_le<float>(r + 8));
            pressureBiasChannel.publish(r);
            return;
        case kStateEcho:
            reported_ |= 4;
            memcpy(stateEcho_, r, sizeof stateEcho_);
            return;
        case kCommand35: command35Channel.publish(r); return;
        default:
            if (mtq_command_length(r[0]) == 0) MTQ_LOG_U32(1, "Unrecognized command 0x%02x", r[0]);
            return;
    }
}

void MtqQelService::ping(const uint8_t* r) {
    uint32_t value = mtq::read_le<uint32_t>(r + 1);
    MTQ_LOG_U32(1, "Ping %d", value);
    uint8_t packet[8] = {kMtqPacketPing};
    memcpy(packet + 1, &value, sizeof value);
    send(packet, sizeof packet, 1, Qel_get_current_timestamp());
}

void MtqQelService::overrideGpioCommand(const uint8_t* r) {
    MTQ_LOG_U32X2(1, "OverrideGpio,enabled,%d,value,%02x", r[1], r[2]);
    if (r[1] == 0) {
        overrideGpio(r);
        overrideUart(r);
    } else if (r[2] <= 4) {
        overrideGpio(r);
    } else if (r[2] <= 7) {
        overrideUart(r);
    }
}

void MtqQelService::setAlarm(const uint8_t* r) {
    uint8_t clear = r[1];
    uint32_t trigger = mtq::read_le<uint32_t>(r + 4);
    uint64_t duration = mtq::read_le<uint64_t>(r + 8);
    uint32_t* w = MtqBinaryLog::reserve(4);
    w[0] = clear;
    w[1] = trigger;
    MtqBinaryLog::putU64(w + 2, duration);
    MtqBinaryLog::commit(MTQ_FORMAT("SetAlarm clear=%d, trigger=%d, duration=%llu"));
    if (trigger >= kMtqAlarmTriggers) {
        MTQ_LOG_U32(1, "Invalid trigger: %d", trigger);
        return;
    }
    if (MtqAlarmModule* alarms = mtq_alarm_module()) {
        if (clear) alarms->table.clear(trigger);
        else alarms->table.arm(trigger, duration);
    }
    if (trigger == 20) s_trigger20 = !clear;
    if (trigger == 21) s_trigger21 = !clear;
}

void MtqQelService::logConfiguration(const uint8_t* r) {
    uint32_t* w = MtqBinaryLog::reserve(11);
    const uint8_t first[] = {2, 1, 3, 4, 5, 6, 7, 9};
    for (int i = 0; i < 8; ++i) w[i] = r[first[i]];
    w[8] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(r[kLogLevel])));
    w[9] = r[kSendState];
    w[10] = r[46];
    MtqBinaryLog::commit(MTQ_FORMAT(
        "Configure enableStepCounting=%u enableActivity=%u activityForceCodeTransition=%u "
        "stepCountingForceCodeTransition=%u enableThreshold=%u enableOnBodyDetection=%u stickyISP=%u ISPMode=%u "
        "LogLevel=%d sendState=%u consumeBasebandSpeedInActivity=%u"));
    w = MtqBinaryLog::reserve(7);
    for (int i = 0; i < 5; ++i) w[i] = r[38 + i];
    MtqBinaryLog::putU64(w + 5, mtq::read_le<uint64_t>(r + kLastReplyTime));
    MtqBinaryLog::commit(
        MTQ_FORMAT("Configure fallStatsMode=%u fallStatsSensorRecordingActive=%u simulateEvent=%u "
                   "userStudyPressureDataCollection=%u detectorEnabled=%u lastReplyRadezTimestamp=%llu"));
    MTQ_LOG_U32X2(1, "Configure ignoreDynamicBias=%d gyroCoexDuringBasebandFirmwareLoad=%u", r[26], r[48]);
}

void MtqQelService::configureCommand(const uint8_t* r) {
    logConfiguration(r);
    if (r[kEnableThreshold]) {
        MTQ_LOG0(1, "Bad configuration.");
        uint8_t packet[8] = {kMtqPacketRefused};
        send(packet, sizeof packet, 1, Qel_get_current_timestamp());
        return;
    }
    activityClient_.enable(r[kEnableActivity]);
    stepClient_.enable(r[kEnableSteps]);
    classifierClient_.enable(r[kEnableSteps]);
    elevationClient_.enable(r[kEnableSteps]);
    onBodyClient_.enable(r[kEnableOnBody]);
    const uint8_t bytes[] = {kEnableActivity, kEnableSteps, kEnableOnBody};
    const uint8_t bits[] = {1, 2, 8};
    for (int i = 0; i < 3; ++i)
        if (config_[bytes[i]] == 0 && r[bytes[i]] != 0) reported_ &= static_cast<uint8_t>(~bits[i]);
    MtqBinaryLog::setThreshold(static_cast<int8_t>(r[kLogLevel]));
    memcpy(config_, r, kMtqConfigBytes);
    configStatus_ = 0;
    if (r[kSendState]) {
        sendFirmwareIdentity();
        resendReports();
    }
    configurationChannel.publish(r);
}

void MtqQelService::sendFirmwareIdentity() {
    uint8_t packet[kIdentityBytes] = {kMtqPacketIdentity};
    strncpy(reinterpret_cast<char*>(packet + 1), __ziv_client_version_string, kBuildBytes - 1);
    // The platform's boot value: the chip identity and the boot nonce.
    uint64_t boot[2] = {ziv_patch_read(_ziv_patch_ecid), ziv_patch_read(_ziv_patch_nonce)};
    static_assert(sizeof boot == kBootValueBytes);
    memcpy(packet + 1 + kBuildBytes, boot, sizeof boot);
    send(packet, sizeof packet, 1, Qel_get_current_timestamp());
}

void MtqQelService::resendReports() {
    if (reported_ & 1) {
        uint8_t a[120];
        activityClient_.read(a);
        sendActivity(a);
    }
    if (reported_ & 2) {
        uint8_t s[64];
        stepClient_.read(s);
        sendStepCount(s);
        uint8_t packet[8] = {kMtqPacketClassifier, lastClassifierByte_, lastClassifierHigh_};
        send(packet, sizeof packet, 1, Qel_get_current_timestamp());
    }
    if (reported_ & 4) sendStateEcho();
    if (reported_ & 8) {
        uint64_t w;
        onBodyClient_.read(&w);
        sendOnBody(w);
    }
}

void MtqQelService::sendStateEcho() {
    uint8_t packet[44] = {kMtqPacketStateEcho};
    memcpy(packet + 1, stateEcho_ + 1, 5);
    memcpy(packet + 8, stateEcho_ + 8, 32);
    memcpy(packet + 40, stateEcho_ + 40, 4);
    send(packet, sizeof packet, 1, Qel_get_current_timestamp());
}
