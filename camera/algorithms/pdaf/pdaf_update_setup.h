// The update set-up's pixel-engine part: from the sensor, the tuning set,
// the frame and the region-of-interest weight map, the per-input AF-engine
// geometry of a chunk, the band and cell layout of both correlation
// directions, the noise curve and every stage's thresholds and tables,
// written into the update (its header already filled by the channel).
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "camera/algorithms/pdaf/pdaf_roi.h"
#include "camera/algorithms/pdaf/pdaf_types.h"

namespace PDAF {

// The two input geometry records (2 x 48 bytes at `out`) of the chunk
// `rect` over the AF engine's two output windows.
void GetPixelEngineInputGeometryForCrop(const SensorDescr& descr, unsigned mode, unsigned rowPhaseMode,
                                        const Rect& rect, const Rect* windows, uint8_t* out);
// The standard deviation per signal level 16 i, in 1/64 units.
void NoiseCurve(const FrameInfo& f, uint16_t out[65]);
// Both direction setups of the context at `c` from its head.
void SetupDirections(uint8_t* c, uint32_t pattern);
// The AF-engine kinds (modes 2 and 3) and the shift-map kind (mode 4), on
// the update `u` whose head and context head are filled.
void SetupAFE(const Sensor& sensor, const FrameInfo& f, bool correlation, uint8_t mergeMode, uint32_t roiType,
              const FocusTuning::Engine& e, uint8_t* u);
// The fusion fields of the tuning's engine record, their confidence and
// exponent curves adjusted to the total gain and the light.
void SetupFusion(const FocusTuning::Engine& e, float total, float lux, uint8_t* c);
void SetupShiftMap(const Sensor& sensor, const FrameInfo& f, uint8_t* u);
void SetupWeightMap(const MiniMap& map, uint8_t* u);

}  // namespace PDAF
