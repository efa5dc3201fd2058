// The calibration state's global curve slots as lookup tables: each
// channel's curve is composed from the host's curves of slots 2-7 (with
// the scaling, sRGB-domain and contrast wrappers of the mode), sampled by
// the descriptor and written to that channel's bank. A mode whose curves
// are not all there writes nothing.
#pragma once
#include <stdint.h>

#include "display/framebuffer/colour/calibration_state.h"
#include "display/framebuffer/colour/transfer_lut.h"

class CorvaneRegisterStream;

namespace GLB {

enum GammaExtendedMode : uint32_t { kExtendedBlend = 2, kExtendedRange = 3, kExtendedGamma = 5 };

// Modes 2 (slot 2, scaled by slot 4), 3 (slots 7 and 6 in the sRGB domain)
// and 5 (slot 5). `pre` and `post` are borrowed, or null; `external` is
// the pipe's answer whether it drives an external display (mode 5 only).
// False, with nothing written, unless the global location is valid and
// every channel has a curve.
bool buildGammaLUTsExtended(ColorCalibrationState* state, CorvaneRegisterStream* stream, uint32_t mode,
                            const LUTDescriptor& d, const TransferFunction* pre, const TransferFunction* post,
                            float scale, bool external);

}  // namespace GLB
