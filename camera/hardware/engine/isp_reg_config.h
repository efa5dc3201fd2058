// The ISP engine's objects the system configurator and the tunables use:
// the shadow register configuration (camera/hardware/engine/reg_config.h), the
// engine clients' shared state (camera/hardware/engine/engine_client.h) and the
// engine server (camera/hardware/engine/engine_server.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/object/object.h"
