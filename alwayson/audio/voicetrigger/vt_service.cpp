#include "alwayson/audio/voicetrigger/vt_service.h"

#include <string.h>

#include "alwayson/hub/endpoints/adapter.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "ziv/abort.h"

namespace {

constexpr const char* kFile = "CorvaneRadezVoiceTriggerQelService";
constexpr uint32_t kSendKind = 9, kSendFlags = 2;

void put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

}  // namespace

uint32_t CorvaneRadezVoiceTriggerQelService::init(RunLoop*, QelServiceTableEntry*) {
    mController.setStateInit();
    return 0;
}

uint32_t CorvaneRadezVoiceTriggerQelService::start(RunLoop* argument) {
    mStartArgument = qel_arg(argument);
    return mController.start(_sSendTrigger, this);
}

uint32_t CorvaneRadezVoiceTriggerQelService::configure(RunLoop* runLoop) {
    const char* name = "radez-audio";
    if (!Qel_service_find_by_name(name, &mAudioService)) {
        mAudioService = nullptr;
        Qel_log(1, kFile, __LINE__, "failed to find %s service", name);
        return 0;
    }
    VtAudioCallback callback{qel_arg(reinterpret_cast<const void*>(&audioCallback)), qel_arg(this)};
    Qel_service_set_property(mAudioService, kAudioCallbackProperty, &callback, sizeof callback, qel_arg(this));
    uint8_t config[32] = {};
    uint64_t size = sizeof config;
    if (Qel_service_get_property(mAudioService, kAudioConfigProperty, config, &size, qel_arg(this)) == 0 &&
        size == sizeof config)
        mController.SetAudioConfig(config);
    mController.systemReady(runLoop);
    return 0;
}

uint32_t CorvaneRadezVoiceTriggerQelService::getProperty(uint32_t id, void* out, QelAnswerLength* length,
                                                         uint64_t client) {
    uint32_t value = 0, size = length ? uint32_t(length->capacity < 228 ? length->capacity : 228) : 0;
    uint32_t status = mController.getProperty(id, out ? &value : nullptr, length ? &size : nullptr);
    if (status == kQelUnsupported) return QelService::getProperty(id, out, length, client);
    if (status == 0) {
        memcpy(out, &value, 4);
        length->produced = 4;
    }
    return status;
}

uint32_t CorvaneRadezVoiceTriggerQelService::setProperty(uint32_t id, const void* data, uint64_t length,
                                                         uint64_t client) {
    uint32_t status = mController.setProperty(id, data, length);
    return status == kQelUnsupported ? QelService::setProperty(id, data, length, client) : status;
}

uint32_t CorvaneRadezVoiceTriggerQelService::command(uint32_t code, const void* in, uint64_t inLength, void* out,
                                                     QelAnswerLength* length) {
    uint64_t size = length ? length->capacity : 0;
    uint32_t status = mController.processCommand(code, in, inLength, out, length ? &size : nullptr);
    if (status == kQelUnsupported) return QelService::command(code, in, inLength, out, length);
    if (length) length->produced = size < length->capacity ? size : length->capacity;
    return status;
}

uint32_t CorvaneRadezVoiceTriggerQelService::audioCallback(uint64_t context, const void* packet, uint32_t bytes,
                                                           uint64_t timestamp, uint64_t sampleTime) {
    if (context == 0) return 0;
    return qel_ptr<CorvaneRadezVoiceTriggerQelService>(context)->mController.queueAudioPacket(packet, bytes, timestamp,
                                                                                              sampleTime);
}

uint32_t CorvaneRadezVoiceTriggerQelService::_sSendTrigger(void* context, uint32_t recordType, const void* payload,
                                                           uint64_t size, uint32_t eventNumber) {
    if (!context) ZIV_abort("null service in CorvaneRadezVoiceTriggerQelService::_sSendTrigger()");
    auto* self = static_cast<CorvaneRadezVoiceTriggerQelService*>(context);
    uint8_t header[24] = {};
    uint32_t payloadBytes = uint32_t(size);
    memcpy(header, &payloadBytes, 4);
    put16(header + 4, 2);
    put16(header + 6, uint16_t(recordType));
    put16(header + 8, uint16_t(eventNumber));
    uint64_t now = Qel_get_current_timestamp();
    memcpy(header + 10, &now, 8);
    const QelSegment segments[2] = {{header, sizeof header}, {payload, size}};
    // Before the hub attached the endpoint there is no one to tell.
    HostEndpoint* endpoint = self->endpoint();
    if (endpoint && endpoint->adapter()) endpoint->adapter()->send(self->row(), kSendKind, kSendFlags, segments, 2);
    return 0;
}
