// The face-aware exposure's debug overlays: the scene maps at entry, five
// rolling histories of the face's brightness and weight per channel, and
// the tracker's tile maps. Registered only while the overlay's face flags
// are set; the histories and the trackers' maps live for the run, and the
// core's own maps are unregistered by the core when it goes.
#include <math.h>

#include "camera/algorithms/ae/ae_fd_exposure.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace aecore {

namespace {

constexpr uint32_t kOverlayChannels = 5, kHistories = 5, kSamples = 60;
const char* const kHistoryNames[kHistories] = {"faceAvg", "faceEV", "faceWeight", "nF.faceAvg", "nF.faceWeight"};
int16_t gHistory[kOverlayChannels][kHistories][kSamples];
int32_t gCounter[kOverlayChannels] = {-1, -1, -1, -1, -1};

COverlayService* Overlay(uint32_t channel, uint32_t flags) {
    COverlayService* o = COverlayService::instance;
    return o && channel < kOverlayChannels && (o->Flags() & flags) ? o : nullptr;
}

int16_t Sample(double v) { return v >= 32767 ? 32767 : v > -32768 ? static_cast<int16_t>(v) : v < 0 ? -32768 : 0; }

}  // namespace

void publishFDAEMaps(const sFDExposureArgs& a) {
    COverlayService* o = Overlay(a.channel, eDebugOverlay_flagFDAE);
    if (!o) return;
    const int ch = a.channel, cols = static_cast<int>(a.size16.width), rows = static_cast<int>(a.size16.height);
    o->setMap(ch, "Weights", a.weights16, 16, cols, rows, eDebugOverlay_genU32, eDebugOverlay_mapGreyThenColour);
    o->setMap(ch, "Matrix", a.luma16, 16, cols, rows, eDebugOverlay_genU32, eDebugOverlay_mapAutoGrey);
}

void publishFDAEHistories(uint32_t channel, float faceAverage, uint64_t EIT, int32_t blend,
                          const sNonFilterParameters& nf, bool trace) {
    COverlayService* o = Overlay(channel, eDebugOverlay_flagFDAE);
    if (!o) return;
    const int32_t counter = ++gCounter[channel];
    double ev = 0;
    if (EIT && faceAverage > 0) {
        const double at = static_cast<double>(EIT) / 1.02e8;
        ev = 100 * log2(static_cast<double>(faceAverage) / at);
        if (ev < 0) ev = 0;
        if (trace)
            CLogger::Print("FDAE[%d]:avg=%.1f eit=%llu =%.3f => faceEV=%u\n", static_cast<int>(channel),
                           static_cast<double>(faceAverage), static_cast<unsigned long long>(EIT), at,
                           static_cast<unsigned>(ev));
    }
    const double v[kHistories] = {faceAverage, ev, static_cast<double>(blend), static_cast<double>(nf.faceAverage),
                                  static_cast<double>(nf.faceWeight)};
    for (uint32_t k = 0; k < kHistories; ++k) {
        gHistory[channel][k][static_cast<uint32_t>(counter) % kSamples] = Sample(v[k]);
        o->setLut(static_cast<int>(channel), kHistoryNames[k], gHistory[channel][k], kSamples, eDebugOverlay_genU16,
                  eDebugOverlay_lutHistory, counter);
    }
}

void CZERXAETracking::publishDebugMaps(const uint32_t* stats) {
    COverlayService* o = Overlay(channel, eDebugOverlay_flagFDAE | eDebugOverlay_flagFDAETracking);
    if (!o || !stats) return;
    const int ch = channel, cols = static_cast<int>(mapSize.width), rows = static_cast<int>(mapSize.height);
    for (uint32_t y = 0; y < mapSize.height; ++y)
        for (uint32_t x = 0; x < mapSize.width; ++x)
            facesTiles[y * mapSize.width + x] =
                catMap[y][x] == 'f' ? static_cast<uint16_t>(stats[y * mapSize.stride + x]) : 0;
    o->setMap(ch, "FD.aeTiles", stats, static_cast<int>(mapSize.stride), cols, rows, eDebugOverlay_genU32,
              eDebugOverlay_mapGammaGrey);
    o->setMap(ch, "FD.cat", catMap, kMaxGrid + 1, cols, rows, eDebugOverlay_genS8, eDebugOverlay_mapColour);
    o->setMap(ch, "facesTiles", facesTiles, cols, cols, rows, eDebugOverlay_genU16, eDebugOverlay_mapGammaGrey);
    o->setMap(ch, "FD.wght", weightMap, kMaxGrid, cols, rows, eDebugOverlay_genU16, eDebugOverlay_mapColour);
}

}  // namespace aecore
