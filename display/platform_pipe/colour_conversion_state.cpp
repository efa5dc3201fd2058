/*
 * Supplies the fixed conversion matrices, seeds the pipe's calibration with two of them and
 * repeats a layer's colour change to the listeners when the layer shows.
 */
#include "display/platform_pipe/colour_conversion_state.h"

#include <string.h>

// From the spaces' primaries and D65 white; XYZ adapted to D50 with the
// Bradford transform.
const float PipeColourState::kXYZD50ToP3[9] = {2.4039341f, -0.9900304f, -0.3976136f, -0.8422700f, 1.7989580f,
                                               0.0160456f, 0.0481938f,  -0.0973852f, 1.2736714f};
// The rows sum to the D50 white's X, Y and Z, about 0.9643, 1 and 0.8251, so P3 white (1, 1, 1)
// lands on that white.
const float PipeColourState::kP3ToXYZD50[9] = {0.5151464f, 0.2920100f,  0.1571393f, 0.2412003f, 0.6922225f,
                                               0.0665771f, -0.0010501f, 0.0418783f, 0.7842765f};
// Rows sum to 1, which keeps white and greys neutral.
const float PipeColourState::kSRGBToP3[9] = {0.8224620f, 0.1775380f, 0.0f,       0.0331942f, 0.9668058f,
                                             0.0f,       0.0170826f, 0.0723974f, 0.9105199f};
const float PipeColourState::kP3ToSRGB[9] = {1.2249402f, -0.2249402f, 0.0f,        -0.0420570f, 1.0420570f,
                                             0.0f,       -0.0196376f, -0.0786360f, 1.0982736f};

PipeColourState::PipeColourState(void* pipe) {
    memcpy(calibration_.D0, kXYZD50ToP3, sizeof calibration_.D0);
    memcpy(calibration_.D1, kP3ToXYZD50, sizeof calibration_.D1);
    calibration_.pipe = pipe;
}

void PipeColourState::layer_shown(uint32_t slot) {
    if (layer_dirty(slot)) calibration_.retell(slot);
}
