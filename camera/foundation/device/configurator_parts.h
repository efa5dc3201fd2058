// The services the generation's configurator creates from elsewhere: the
// host debug-file helper "DebugUtil" (camera/foundation/backchannel/debug_utility.h;
// its dumps and traces go to host files through the back channel) and the
// factory of this generation's serial-link receiver, which the
// front end supplies.
#pragma once
#include "camera/foundation/backchannel/debug_utility.h"
#include "camera/foundation/device/camera_link.h"
#include "framework/object/object.h"

// The generation's serial-link receiver (camera/hardware/frontend/lpdp_ridez.h).
CLPDP* CLPDPRidezCreate(const char* name, CObject* parent, void* registerBase);
