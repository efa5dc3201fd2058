/*
 * Passes the driver's statistics and weight map to the debug overlay; each call does nothing
 * unless the service exists and its own flag is set.
 */
#include "camera/ltm/ltm53_overlay.h"

#include "camera/flow/standins/service_standins.h"

namespace ltm {

void OverlayStatistics(uint64_t channel, const sLtmComputeInput* in) {
    COverlayService* o = COverlayService::instance;
    if (!o || !(o->flags & COverlayService::kStatsOverlay)) return;
    o->setLtmDebug(channel, in, &in->fullHist[0][0]);
}

void OverlayWeightMap(uint64_t channel, const float* map) {
    COverlayService* o = COverlayService::instance;
    if (!o || !(o->flags & COverlayService::kMapOverlay)) return;
    // Compared as 64 bits before the cast, so 0x100000000 becomes -1 and not channel 0.
    const int ch = channel < 5 ? static_cast<int>(channel) : -1, w = 16, h = 16, rows = 12, gen = 6, mode = 1;
    o->setMap(ch, "sCCM.scmmWeight", map, w, h, rows, gen, mode);
}

}  // namespace ltm
