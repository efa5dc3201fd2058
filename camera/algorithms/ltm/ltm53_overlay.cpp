/*
 * Hands the debug overlay pointers to the driver's histograms and weight map, and unregisters them
 * by address when the input goes away. The two drawing functions do nothing unless the service
 * exists and their flag is set. Release ignores the flags, since one may have been cleared after
 * its array was shown.
 */
#include "camera/algorithms/ltm/ltm53_overlay.h"

#include "camera/frame/overlay/overlay_service.h"

namespace ltm {

namespace {
// The overlay's records are channels 0 to 4.
int OverlayChannel(uint64_t channel) { return channel < COverlayService::kChannels ? static_cast<int>(channel) : -1; }
}  // namespace

void OverlayStatistics(uint64_t channel, const sLtmComputeInput* in) {
    COverlayService* o = COverlayService::instance;
    if (!o || !in || !(o->Flags() & eDebugOverlay_flagLTMHistograms)) return;
    // A channel past the overlay's range is still passed on, as -1.
    o->setLTMHistograms(OverlayChannel(channel), &in->localHist[0][0], &in->fullHist[0][0]);
}

void OverlayWeightMap(uint64_t channel, const float* map) {
    COverlayService* o = COverlayService::instance;
    if (!o || !(o->Flags() & eDebugOverlay_flagCCMGrid)) return;
    const int ch = OverlayChannel(channel), w = 16, h = 16, rows = 12;
    o->setMap(ch, "sCCM.scmmWeight", map, w, h, rows, eDebugOverlay_genFloat, eDebugOverlay_mapAutoGrey);
}

void OverlayRelease(const sLtmComputeInput* in) {
    COverlayService* o = COverlayService::instance;
    if (!o || !in) return;
    o->Unregister(in->ccmWeightMap);
    o->Unregister(&in->localHist[0][0]);
    o->Unregister(&in->fullHist[0][0]);
}

}  // namespace ltm
