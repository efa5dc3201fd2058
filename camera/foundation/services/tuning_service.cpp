/*
 * Keeps one tuning object per channel plus a default, held as plain pointers that are not deleted
 * here, and finds them by channel or sensor id. The constructor publishes the service as the
 * instance and hooks registrationOf into the real-time resource manager. That query goes back
 * through the instance to the channel's object, and answers false when either is absent.
 */
#include "camera/foundation/services/tuning_service.h"

#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/tuning_params.h"
#include "framework/log/logger.h"

CTuningParamService* CTuningParamService::instance = nullptr;

namespace {

// The real-time resources ask a channel's tuning whether it registers.
bool registrationOf(uint32_t ch) {
    const CTuningParamService* s = CTuningParamService::instance;
    CSensorTuningParam* t = s ? s->ChannelParam(ch) : nullptr;
    return t && t->isRegistrationSupported() != 0;
}

}  // namespace

CTuningParamService::CTuningParamService(const char* name, CObject* parent) : CObject(name, parent) {
    instance = this;
    CIspRTResourceManagerRidez::registrationGet = &registrationOf;
}

CTuningParamService::~CTuningParamService() {
    // If a later service has taken over the instance, its pointer and hook must survive this
    // destructor.
    if (instance != this) return;
    instance = nullptr;
    CIspRTResourceManagerRidez::registrationGet = nullptr;
}

void CTuningParamService::TuningParamRegister(uint32_t ch, CSensorTuningParam* param) {
    if (ch >= kChannels) {
        CLogger::Print("%s: tuning register: channel %u out of range\n", Name(), ch);
        return;
    }
    // A null param empties the channel's slot, like an unregister.
    mChannel[ch] = param;
    if (param) param->SetChannel(static_cast<uint8_t>(ch));
}

void CTuningParamService::TuningParamUnregister(uint32_t ch) {
    if (ch < kChannels) mChannel[ch] = nullptr;
}

CSensorTuningParam* CTuningParamService::TuningParamsByID(uint32_t id) const {
    // With the same id on two channels the lower channel wins; the result is null when nothing
    // matches and no default was registered.
    for (CSensorTuningParam* p : mChannel)
        if (p && p->IDGet() == id) return p;
    return mDefault;
}
