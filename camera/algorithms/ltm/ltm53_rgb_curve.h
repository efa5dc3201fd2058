// The LTM53 RGB tone curve: the curve-shaping primitive, the flare gamma
// curve moved through a highlight shoulder and BT.709-encoded (the global
// LUT re-expressed in the shoulder's domain so the two curves share one
// tone mapping), the HLG re-encoding of both, and the bypass curves.
// All curves are 257 samples at i / 256.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ltm/ltm53_records.h"

namespace ltm {

// The HLG pre-curve, k / 65535.
extern const uint16_t kGpre[kCurvePoints];

// f interpolated at v (its ends outside 0..1).
float CurveAt(const float f[kCurvePoints], float v);

// dst from src: 1 kept at the top, src's value at the knee lowered by the
// factor (1 - factor), linear above the knee and quadratic below it. A
// knee of 0, or a knee value of 1 (or of 0 above a knee of 0) that the
// shaping would divide by, copies src.
void makeScaleGTC(float dst[kCurvePoints], const float src[kCurvePoints], float knee, float factor);

// Reads the zone curves, rewrites the global LUT, writes the RGB curve.
void generateRGBToneCurve(const float localCurves[kZones][kZonePoints], float globalLut[kCurvePoints],
                          float rgb[kCurvePoints], float flareLevel, float flare, float flareRatio, float flashGamma,
                          float shoulderKnee);
void modifyGlobalCurvesForHLGEncoding(float globalLut[kCurvePoints], float rgb[kCurvePoints]);

// The bypass's RGB curve: i / 256 in the encoding (an unknown one linear).
void BypassRGBCurve(int encoding, float rgb[kCurvePoints]);

float Bt709(float v);
float Hlg(float v);

}  // namespace ltm
