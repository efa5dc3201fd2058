// CorvaneLyxAVPowerController: the base of the power controllers that
// switch a display output's supplies for its AV controller (the provider).
// Its power operation runs the subclass's handleSetPower in the provider's
// gate and answers what it answers.
#pragma once
#include "display/runtime/service/qumb_service.h"

class LyxAVController;

class CorvaneLyxAVPowerController : public QumbService {
    QUMB_DECLARE_CLASS(CorvaneLyxAVPowerController)
public:
    explicit CorvaneLyxAVPowerController(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;

    virtual uint32_t handleSetPower(bool on) = 0;
    virtual uint32_t setPower(bool on);

protected:
    LyxAVController* avController_ = nullptr;
};
