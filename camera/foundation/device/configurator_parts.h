// The parts this generation's configurator makes that other folders build,
// each through the factory its owner defines: the DEBUG probe of the
// modules' memories (camera/foundation/calibration/nv_storage_chips.h),
// beneath the host debug-file helper "DebugUtil" (debug_utility.h, which
// the back channel implements), and this generation's serial-link
// receiver, which the front end supplies.
#pragma once
#include "camera/foundation/device/camera_link.h"
#include "framework/object/object.h"

// The DEBUG probe object, a child of `parent`.
CObject* NVStorageProbeCreate(CObject* parent);
// The generation's serial-link receiver.
CLPDP* CLPDPRidezCreate(const char* name, CObject* parent, void* registerBase);
