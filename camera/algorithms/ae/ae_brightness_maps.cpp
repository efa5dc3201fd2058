// The scene measurement's debug maps: with debug bit 8 the frame's tile
// colours and luma histogram, with bit 5 the luma maps, the weights and
// the face map as the metering uses them; the unit weights under the
// overlay's exposure flag. Channels 0 to 4 only (the overlay's).
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/frame/overlay/overlay_service.h"

namespace aecore {
namespace {

constexpr uint32_t kDebugMaps = 1u << 5, kDebugPrimary = 1u << 8;
constexpr uint32_t kOverlayChannels = 5;

eDebugOverlay_genType Gen(int v) { return static_cast<eDebugOverlay_genType>(v); }
eDebugOverlay_mapMode Mode(int v) { return static_cast<eDebugOverlay_mapMode>(v); }

}  // namespace

COverlayService* CAEAFE::DebugOverlay(uint32_t bits) const {
    if (!(debugFlags & bits) || aeChannel >= kOverlayChannels) return nullptr;
    return COverlayService::Get();
}

void CAEAFE::SendMap(const char* name, const void* data, int stride, int columns, int rows, int gen, int mode) {
    if (COverlayService* o = DebugOverlay(kDebugMaps))
        o->setMap(aeChannel, name, data, stride, columns, rows, Gen(gen), Mode(mode));
}

// The statistics' tile colours (their averages, then white-balanced into
// bytes by the first tile's count) and the luma histogram.
void CAEAFE::SendPrimaryMaps() {
    COverlayService* o = DebugOverlay(kDebugPrimary);
    if (!o || !aeStats || !aeStats->tiles || !aeInput) return;
    _TILE_Stat_Elem first = {};
    if (tileCount) memcpy(&first, aeStats->tiles, sizeof first);
    const float inv = first.N[0] ? 1.0f / first.N[0] : 0.0f;
    const auto byte = [](float v) { return static_cast<uint8_t>(v < 255.0f ? (v > 0.0f ? v : 0.0f) : 255.0f); };
    for (uint32_t i = 0; i < tileCount; ++i) {
        _TILE_Stat_Elem t;
        memcpy(&t, reinterpret_cast<const uint8_t*>(aeStats->tiles) + size_t{i} * sizeof t, sizeof t);
        const uint32_t n = t.N[0] ? t.N[0] : 1;
        primAverage[0][i] = static_cast<uint16_t>(t.R[0] / n);
        primAverage[1][i] = static_cast<uint16_t>(t.G[0] / n);
        primAverage[2][i] = static_cast<uint16_t>(t.B[0] / n);
        primRGB[3 * i] = byte(t.R[0] * (aeInput->wbGainR / 16384.0f) * inv);
        primRGB[3 * i + 1] = byte(t.G[0] * inv);
        primRGB[3 * i + 2] = byte(t.B[0] * (aeInput->wbGainB / 16384.0f) * inv);
    }
    if (aeStats->histogram) memcpy(primHistogram, aeStats->histogram, sizeof primHistogram);
    const int ch = aeChannel;
    o->setMap(ch, "prim_RGB", primRGB, static_cast<int>(3 * tilesX), static_cast<int>(tilesX), static_cast<int>(tilesY),
              eDebugOverlay_genRGB8, eDebugOverlay_mapAutoGrey);
    o->setLut(ch, "prim_HistY", primHistogram, 256, eDebugOverlay_genU32, eDebugOverlay_lutLogBars, -1);
}

void CAEAFE::SendUnitWeights() {
    if (aeChannel >= kOverlayChannels) return;
    COverlayService* o = COverlayService::instance;
    if (o && (o->Flags() & eDebugOverlay_flagFDAE))
        o->setMap(aeChannel, "unitWeights", tileWeights, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU32,
                  eDebugOverlay_mapGreyThenColour);
}

}  // namespace aecore
