// The parts this generation's configurator makes that other folders build,
// each through the factory its owner defines: the host debug-file helper
// "DebugUtil" (camera/foundation/backchannel/debug_utility.h; its dumps and
// traces go to host files through the back channel), the DEBUG probe of
// the modules' memories beneath it
// (camera/foundation/calibration/nv_storage_chips.h) and this generation's
// serial-link receiver, which the front end supplies.
#pragma once
#include "camera/foundation/device/camera_link.h"
#include "framework/object/object.h"

// The host debug-file helper, a child of `parent`.
CObject* DebugUtilityCreate(const char* name, CObject* parent);
// The DEBUG probe object, a child of `parent`.
CObject* NVStorageProbeCreate(CObject* parent);
// The generation's serial-link receiver.
CLPDP* CLPDPRidezCreate(const char* name, CObject* parent, void* registerBase);
