// What the SAC controller asks of the agile panel display. No agile
// display service is built into this firmware yet, so no published service
// is one and the controller never holds a display.
#include "display/dp/tx/sac/corvane_lyx_dp_display_sac_controller.h"

#include "display/runtime/object/qumb_log.h"

QumbService* CorvaneLyxDPDisplaySACController::castToAgileDisplay(QumbService*) { return nullptr; }

LyxDPSACAggressorTable* CorvaneLyxDPDisplaySACController::copyCDIAggressorTable(QumbService*) { return nullptr; }

LyxDPAgileLinkRateTable* CorvaneLyxDPDisplaySACController::copyEDPAggressorTable(QumbService*) { return nullptr; }

uint32_t CorvaneLyxDPDisplaySACController::selectDisplayCDIAggressor(QumbService*, uint32_t) {
    return kQumbUnsupported;
}

uint32_t CorvaneLyxDPDisplaySACController::selectDisplayEDPAggressor(QumbService*, uint32_t) {
    return kQumbUnsupported;
}
