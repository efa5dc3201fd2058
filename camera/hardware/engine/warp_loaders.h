// The loaders of the back end's three small microcontrollers: the scaler
// block's warp and sensor cores and the multi-scale block's warp core. A
// load clears the core's memory, copies its program in and starts it by
// its control register (14 holds it in reset, 1 runs it); a stop puts it
// back in reset. Each core has one process-wide loaded flag, so loading a
// loaded core or stopping a stopped one writes nothing. The programs are
// placeholders of the right sizes: no core here runs their words.
#pragma once
#include <stdint.h>

// The drivers whose class-wide loaders these are.
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"

namespace warpm3 {

struct sCore {
    uint64_t memory;      // bus address of the core's memory
    uint32_t clearWords;  // words cleared before a load
    const uint32_t* program;
    uint32_t programWords;
    uint64_t control;  // bus address of its control register
};

inline constexpr uint32_t kControlReset = 14, kControlRun = 1;
inline constexpr uint32_t kWarpProgramWords = 589, kSensorProgramWords = 446;

}  // namespace warpm3
