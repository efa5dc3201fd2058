// The ISP engine's objects the system configurator and the tunables use:
// the shadow register configuration (camera/engine/reg_config.h) and, in
// the least form until it is built, the engine clients' shared state
// (its size and an "initialised" flag), and the engine server
// (camera/engine/engine_server.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/engine/engine_server.h"
#include "camera/engine/reg_config.h"
#include "framework/object/object.h"

class CIspEngineClientRidez {
public:
    static void InitShared(uint32_t slots) {
        sharedSlots = slots;
        staticInit = 1;
    }
    static void DestroyShared() {
        sharedSlots = 0;
        staticInit = 0;
    }
    static uint32_t sharedSlots;
    static uint8_t staticInit;
};
