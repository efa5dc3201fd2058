#include "display/backlight/panel_power/av_power_controller.h"

#include "display/av/controller/lyx_av_controller.h"

QUMB_DEFINE_CLASS(CorvaneLyxAVPowerController, QumbService)

bool CorvaneLyxAVPowerController::start(QumbService* provider) {
    avController_ = qumb_cast<LyxAVController>(provider);
    if (!avController_) return false;
    return QumbService::start(provider);
}

uint32_t CorvaneLyxAVPowerController::setPower(bool on) {
    QumbWorkloop* workloop = getWorkloop();
    if (!workloop) return handleSetPower(on);
    return workloop->runAction([this, on] { return handleSetPower(on); });
}
