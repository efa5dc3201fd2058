// This generation's channel-command rows past the switch's own file, in
// the base's table form: each names how far the message must reach.
#pragma once
#include <stdint.h>

#include "camera/control/controller/ds_channel_cmd.h"

class CDSControllerRidez;

namespace ridezrows {

struct sRow {
    uint16_t id, bytes;
    int (*run)(CDSControllerRidez&, sDSCCmd&);
};

// Null for an id these rows do not name.
const sRow* Find(uint16_t id);
// The visual-inertial rows past the configuration (ds_controller_ridez_vio.cpp).
const sRow* FindVio(uint16_t id);
// The exposure ratio, face authentication and depth-engine rows
// (ds_controller_ridez_exposure_depth.cpp).
const sRow* FindExposureDepth(uint16_t id);
// Focus now (0x8415, ds_controller_cmd_af.cpp): kept in the channel record; answers 0.
int FocusNow(CDSControllerRidez& s, sDSCCmd& c);
// Phase detection's rows of the same block (ds_controller_cmd_af.cpp):
// focus-pixels control (0x8411), focus hint (0x8413), tracking (0x8414).
int FocusPixelsControl(CDSControllerRidez& s, sDSCCmd& c);
int FocusHint(CDSControllerRidez& s, sDSCCmd& c);
int FocusTrackingEnable(CDSControllerRidez& s, sDSCCmd& c);

}  // namespace ridezrows
