// The least of the services the generation's configurator creates before
// they exist in full: the host debug-file helper "DebugUtil" (its dumps
// and traces stay silent until the host back channel exists) and the back
// channel's instance pointer; and the factory of this generation's
// serial-link receiver, which the front end supplies.
#pragma once
#include "camera/device/camera_link.h"
#include "framework/object/object.h"

class CDebugUtility : public CObject {
public:
    using CObject::CObject;
};

// The generation's serial-link receiver (camera/frontend/lpdp_ridez.h).
CLPDP* CLPDPRidezCreate(const char* name, CObject* parent, void* registerBase);
