// The least of three services the generation's configurator creates
// before they exist in full: the host debug-file helper "DebugUtil" (its
// dumps and traces stay silent until the host back channel exists), this
// generation's serial-link receiver (the base's operations, no link
// training yet) and the back channel's instance pointer.
#pragma once
#include "camera/device/camera_link.h"
#include "framework/object/object.h"

class CDebugUtility : public CObject {
public:
    using CObject::CObject;
};

class CLPDPRidez : public CLPDP {
public:
    CLPDPRidez(const char* name, CObject* parent, void* registerBase) : CLPDP(name, parent, registerBase) {}
};
