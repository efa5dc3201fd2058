// CTuningParamService "tuning": the sensor tuning object of each channel
// and the default one, found by sensor id.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

class CSensorTuningParam;

class CTuningParamService : public CObject {
public:
    static constexpr uint32_t kChannels = 6;

    CTuningParamService(const char* name, CObject* parent);
    ~CTuningParamService() override;

    void TuningParamRegister(uint32_t ch, CSensorTuningParam* param);
    void DefaultTuningParamRegister(CSensorTuningParam* param) { mDefault = param; }
    void TuningParamUnregister(uint32_t ch);
    CSensorTuningParam* TuningParamsByID(uint32_t id) const;
    CSensorTuningParam* ChannelParam(uint32_t ch) const { return ch < kChannels ? mChannel[ch] : nullptr; }

    static CTuningParamService* instance;
    // The channel's tuning object, null without the service.
    static CSensorTuningParam* OfChannel(uint64_t ch) {
        return instance ? instance->ChannelParam(static_cast<uint32_t>(ch)) : nullptr;
    }

private:
    CSensorTuningParam* mChannel[kChannels] = {};
    CSensorTuningParam* mDefault = nullptr;
};
