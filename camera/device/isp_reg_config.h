// The ISP engine's objects the system configurator and the tunables use:
// the shadow register configuration (camera/engine/reg_config.h), the
// engine clients' shared state (camera/engine/engine_client.h) and the
// engine server (camera/engine/engine_server.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/engine/engine_client.h"
#include "camera/engine/engine_server.h"
#include "camera/engine/reg_config.h"
#include "framework/object/object.h"
