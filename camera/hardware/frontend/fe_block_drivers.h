// The front end's block drivers that the real-time resource manager
// creates, resets and hands out: the statistics blocks' and the
// AF-processing blocks' drivers.
#pragma once
#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
