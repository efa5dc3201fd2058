// The VPS extension of a stream of at most two layers, as far as its
// record carries the values: what would announce data the record lacks
// (view ids, per-layer sub-layer counts, dependency types, further
// profile entries, rep-format values, the VPS VUI, extension bytes) or
// layer sets whose output flags and picture buffers a decoder counts per
// layer is refused, so a unit written always reads back as it was meant.
#include <string.h>

#include <bit>
#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/bitstream/record_fields.h"
#include "framework/log/logger.h"

using namespace hevc_vps;
using orvo_record::u16;
using orvo_record::u32;

namespace {

constexpr uint32_t kMaxLayersMinus1 = 1;

bool refuse(const char* what, uint32_t value) {
    CLogger::Print("ORVO ERROR: HEVC parameter set refused: VPS extension %s %u\n", what, value);
    return false;
}
uint32_t f8(const uint8_t* r, uint32_t at) { return r[at] != 0; }
uint32_t layers(const uint8_t* v) { return u32(v, kMaxLayers) + 1; }
uint32_t scalabilityTypes(const uint8_t* v) { return static_cast<uint32_t>(std::popcount(u16(v, kScalabilityMask))); }
uint32_t lenTypes(const uint8_t* v) {
    const uint32_t n = scalabilityTypes(v), split = f8(v, kSplitting);
    return n > split ? n - split : 0;
}
bool dependent(const uint8_t* v) {
    for (uint32_t i = 1; i < layers(v); ++i)
        for (uint32_t j = 0; j < i; ++j)
            if (f8(v, kDirectDependency + 2 * i + j)) return true;
    return false;
}

// The flags whose values would follow them in the unit.
bool carriesItsData(const uint8_t* v) {
    if (v[kViewIdLen]) return refuse("view_id_len (no view ids)", v[kViewIdLen]);
    if (f8(v, kSubLayersMaxPresent)) return refuse("vps_sub_layers_max_minus1_present_flag", 1);
    if (dependent(v)) return refuse("direct dependency (no dependency types)", 1);
    if (f8(v, kDependencyAllLayers)) return refuse("direct_dependency_all_layers_flag", 1);
    if (v[kNumPtlMinus1] > f8(v, kBaseInternal)) return refuse("vps_num_profile_tier_level_minus1", v[kNumPtlMinus1]);
    if (f8(v, kChromaBitDepthPresent) || f8(v, kConformanceWindowVps))
        return refuse("rep_format values (none in the record)", 1);
    if (f8(v, kRepFormatIdxPresent)) return refuse("rep_format_idx_present_flag (no indices)", 1);
    if (v[kNonVuiExtensionLength]) return refuse("vps_non_vui_extension_length", v[kNonVuiExtensionLength]);
    if (f8(v, kVpsVuiPresent)) return refuse("vps_vui_present_flag", 1);
    return true;
}

}  // namespace

bool HevcVpsExtensionCheck(const uint8_t* v) {
    if (u32(v, kMaxLayers) > kMaxLayersMinus1) return refuse("layers", layers(v));
    // Layer sets past the first bring output layer sets whose flags and
    // picture buffers a decoder reads per layer and per dependency.
    const uint32_t layerSets = (u32(v, kNumLayerSets) & 0xFF) + v[kNumAddLayerSets] + 1;
    if (layerSets > 1) return refuse("layer sets", layerSets);
    if (v[kNumAddOlss]) return refuse("num_add_olss (one layer set)", v[kNumAddOlss]);
    for (uint32_t j = 0; j < lenTypes(v); ++j)
        if (v[kDimensionIdLen + j] > 7) return refuse("dimension_id_len_minus1", v[kDimensionIdLen + j]);
    for (uint32_t i = 1; i < layers(v); ++i) {
        if (v[kLayerIdInNuh + i] > 63) return refuse("layer_id_in_nuh", v[kLayerIdInNuh + i]);
        for (uint32_t j = 0; !f8(v, kSplitting) && j < scalabilityTypes(v); ++j)
            if (v[kDimensionId + 16 * i + j] >> (v[kDimensionIdLen + j] + 1))
                return refuse("dimension_id wider than its length", v[kDimensionId + 16 * i + j]);
    }
    return carriesItsData(v);
}

void HevcVpsExtension(WriteBits* w, const uint8_t* v) {
    const uint32_t maxLayers = u32(v, kMaxLayers);
    if (maxLayers != 0 && f8(v, kBaseInternal)) HevcProfileTierLevel(w, v + kPtl, false, u32(v, kMaxSubLayers));
    w->write_u(f8(v, kSplitting), 1);
    for (uint32_t i = 0; i < 16; ++i) w->write_u((u16(v, kScalabilityMask) >> i) & 1, 1);
    for (uint32_t j = 0; j < lenTypes(v); ++j) w->write_u(v[kDimensionIdLen + j], 3);
    w->write_u(f8(v, kNuhLayerIdPresent), 1);
    for (uint32_t i = 1; i <= maxLayers; ++i) {
        if (f8(v, kNuhLayerIdPresent)) w->write_u(v[kLayerIdInNuh + i], 6);
        for (uint32_t j = 0; !f8(v, kSplitting) && j < scalabilityTypes(v); ++j)
            w->write_u(v[kDimensionId + 16 * i + j], v[kDimensionIdLen + j] + 1u);
    }
    w->write_u(v[kViewIdLen], 4);
    for (uint32_t i = 1; i <= maxLayers; ++i)
        for (uint32_t j = 0; j < i; ++j) w->write_u(f8(v, kDirectDependency + 2 * i + j), 1);
    // Two independent layers: the added layer sets (none).
    if (maxLayers == 1) w->write_ue(v[kNumAddLayerSets]);
    for (uint32_t at : {kSubLayersMaxPresent, kMaxTidRefPresent, kDefaultRefLayersActive}) w->write_u(f8(v, at), 1);
    w->write_ue(v[kNumPtlMinus1]);
    w->write_ue(v[kNumRepFormatsMinus1]);
    for (uint32_t i = 0; i <= v[kNumRepFormatsMinus1]; ++i) {
        w->write_u(u16(v, kPicWidthVps), 16);
        w->write_u(u16(v, kPicHeightVps), 16);
        w->write_u(f8(v, kChromaBitDepthPresent), 1);
        w->write_u(f8(v, kConformanceWindowVps), 1);
    }
    // The index flag only with more than one format, as a decoder reads it.
    if (v[kNumRepFormatsMinus1] > 0) w->write_u(f8(v, kRepFormatIdxPresent), 1);
    w->write_u(f8(v, kMaxOneActiveRefLayer), 1);
    w->write_u(0, 1);  // vps_poc_lsb_aligned_flag
    // A decoder reads poc_lsb_not_present_flag for each layer above the
    // base that depends on none (every one here); the record holds no such
    // flag, so each layer's POC LSBs are present.
    for (uint32_t i = 1; i <= maxLayers; ++i) w->write_u(0, 1);
    w->write_ue(v[kDirectDepTypeLen]);
    w->write_u(f8(v, kDependencyAllLayers), 1);
    w->write_ue(v[kNonVuiExtensionLength]);
    w->write_u(f8(v, kVpsVuiPresent), 1);
}
