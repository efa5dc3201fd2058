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
    return COverlayService::instance;
}

void CAEAFE::SendMap(const char* name, const void* data, int stride, int columns, int rows, int gen, int mode) {
    if (COverlayService* o = DebugOverlay(kDebugMaps))
        o->setMap(aeChannel, name, data, stride, columns, rows, Gen(gen), Mode(mode));
}

// A statistics frame's tile colours: their averages, and white-balanced
// into bytes by the first tile's count; its luma histogram copied.
void CAEAFE::TileColours(const AE_Stats& st, sTileColours& out) const {
    const uint32_t across = st.tilesX < kStatGrid ? st.tilesX : kStatGrid;
    const uint32_t down = st.tilesY < kStatGrid ? st.tilesY : kStatGrid;
    const uint32_t count = st.tiles ? across * down : 0;
    _TILE_Stat_Elem first = {};
    if (count) memcpy(&first, st.tiles, sizeof first);
    const float inv = first.N[0] ? 1.0f / first.N[0] : 0.0f;
    const float gR = aeInput ? aeInput->wbGainR / 16384.0f : 1.0f, gB = aeInput ? aeInput->wbGainB / 16384.0f : 1.0f;
    const auto byte = [](float v) { return static_cast<uint8_t>(v < 255.0f ? (v > 0.0f ? v : 0.0f) : 255.0f); };
    for (uint32_t i = 0; i < count; ++i) {
        _TILE_Stat_Elem t;
        memcpy(&t, reinterpret_cast<const uint8_t*>(st.tiles) + size_t{i} * sizeof t, sizeof t);
        const uint32_t n = t.N[0] ? t.N[0] : 1;
        out.average[0][i] = static_cast<uint16_t>(t.R[0] / n);
        out.average[1][i] = static_cast<uint16_t>(t.G[0] / n);
        out.average[2][i] = static_cast<uint16_t>(t.B[0] / n);
        out.rgb[3 * i] = byte(t.R[0] * gR * inv);
        out.rgb[3 * i + 1] = byte(t.G[0] * inv);
        out.rgb[3 * i + 2] = byte(t.B[0] * gB * inv);
    }
    out.across = across;
    out.down = down;
    out.histogramValid = st.histogram != nullptr;
    if (st.histogram) memcpy(out.histogram, st.histogram, sizeof out.histogram);
}

void CAEAFE::SendPrimaryMaps() {
    COverlayService* o = DebugOverlay(kDebugPrimary);
    if (!o || !aeStats || !aeStats->tiles) return;
    TileColours(*aeStats, prim);
    const int ch = aeChannel;
    o->setMap(ch, "prim_RGB", prim.rgb, static_cast<int>(3 * prim.across), static_cast<int>(prim.across),
              static_cast<int>(prim.down), eDebugOverlay_genRGB8, eDebugOverlay_mapAutoGrey);
    o->setLut(ch, "prim_HistY", prim.histogram, 256, eDebugOverlay_genU32, eDebugOverlay_lutLogBars, -1);
}

// The short exposure's statistics, shown as the primary ones are, and
// its three colour planes.
void CAEAFE::ProcessSifr(const AE_Stats* st) {
    COverlayService* o = DebugOverlay(kDebugPrimary);
    if (!o || !st || !st->tiles) return;
    TileColours(*st, sifr);
    const int ch = aeChannel, w = static_cast<int>(sifr.across), h = static_cast<int>(sifr.down);
    o->setMap(ch, "sifr_RGB", sifr.rgb, 3 * w, w, h, eDebugOverlay_genRGB8, eDebugOverlay_mapAutoGrey);
    const char* const planes[3] = {"sifr_R", "sifr_G", "sifr_B"};
    for (int k = 0; k < 3; ++k)
        o->setMap(ch, planes[k], sifr.average[k], w, w, h, eDebugOverlay_genU16, eDebugOverlay_mapAutoGrey);
    if (sifr.histogramValid)
        o->setLut(ch, "sifr_HistY", sifr.histogram, 256, eDebugOverlay_genU32, eDebugOverlay_lutLogBars, -1);
}

void CAEAFE::SendUnitWeights() {
    if (aeChannel >= kOverlayChannels) return;
    COverlayService* o = COverlayService::instance;
    if (o && (o->Flags() & eDebugOverlay_flagFDAE))
        o->setMap(aeChannel, "unitWeights", tileWeights, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU32,
                  eDebugOverlay_mapGreyThenColour);
}

}  // namespace aecore
