// The camera services' shared shape for a service still to come: a named
// object under its own class with its class-wide instance pointer. Every
// service it stood for is built; the header still brings the motion, lens
// and noise-model services its older users include it for.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/flow/services/lens_service.h"
#include "camera/flow/services/motion_service.h"
#include "camera/flow/services/noise_model.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/object/object.h"

// The common shape: the instance pointer names the object while it lives
// (every service clears it on the way out, so none is left dangling).
template <typename Self>
class CServiceStandin : public CObject {
public:
    CServiceStandin(const char* name, CObject* parent) : CObject(name, parent) {
        Self::instance = static_cast<Self*>(this);
    }
    ~CServiceStandin() override {
        if (Self::instance == this) Self::instance = nullptr;
    }
};
