// What the SAC controller asks of the agile panel display.
#include "display/dp/service/corvane_lyx_dp_display.h"
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"
#include "display/dp/tx/sac/corvane_lyx_dp_display_sac_controller.h"

namespace {

// Gives null both for a null service and for one of another class.
CorvaneLyxAgileDPDisplay* agile(QumbService* service) {
    return service ? qumb_cast<CorvaneLyxAgileDPDisplay>(service) : nullptr;
}

}  // namespace

// Takes any service. The four calls below use the cast's result unchecked, so their display must
// have passed this one first, as setDisplayAsync sees to.
QumbService* CorvaneLyxDPDisplaySACController::castToAgileDisplay(QumbService* service) { return agile(service); }

// The caller owns a reference to the returned table; initDomain keeps or releases it.
LyxDPSACAggressorTable* CorvaneLyxDPDisplaySACController::copyCDIAggressorTable(QumbService* display) {
    return agile(display)->copyCDIAggressorTable();
}

LyxDPAgileLinkRateTable* CorvaneLyxDPDisplaySACController::copyEDPAggressorTable(QumbService* display) {
    return agile(display)->copyEDPAggressorTable();
}

uint32_t CorvaneLyxDPDisplaySACController::selectDisplayCDIAggressor(QumbService* display, uint32_t index) {
    return agile(display)->selectCDIAggressor(index);
}

uint32_t CorvaneLyxDPDisplaySACController::selectDisplayEDPAggressor(QumbService* display, uint32_t index) {
    return agile(display)->selectEDPAggressor(index);
}
