// A channel's distortion configuration from its camera's static distortion
// description: the record found through the camera's first lens pair (its
// second lens first), or the camera's own record when it is in no pair.
#pragma once
#include <stdint.h>

class CDistMultiDrv;
struct sDistStatic;
struct sGdcCfg;

namespace ridez {

// The configuration from the record's calibration: centres, the four
// polynomials with their order bytes, the pixel pitch and radius as
// given; strength 0.5 for an ultra-wide correction, else 1.0; the weight
// the thin-lens image distance of an object at 1 m. False (cfg untouched)
// for a calibration layout the distortion model does not read.
bool GdcConfigFromStatic(const sDistStatic& s, bool ultraWide, sGdcCfg* cfg);

}  // namespace ridez
