// The transmitter block's place in the image: the register windows and
// interrupt lines of its cores, wraps and PHY, and the driver-table
// entries that create a controller on every core nub and a port on every
// port nub.
#pragma once
#include <stddef.h>

#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_root_nub.h"

namespace glazon_tx {

constexpr uint64_t kEdpCoreBase = 0x2B1000000ull;
constexpr uint64_t kEdpWrapBase = 0x2B1010000ull;
constexpr uint64_t kEdpPhyBase = 0x2B1100000ull;
constexpr uint64_t kExternalCoreBase = 0x2B1200000ull;
constexpr uint64_t kExternalCoreStride = 0x4000;
constexpr uint64_t kExternalWrapBase = 0x2B1210000ull;
constexpr uint64_t kCoreBytes = 0x4000, kWrapBytes = 0x1000, kPhyBytes = 0x10000;
// The block lines as the kernel numbers external interrupts.
constexpr uint32_t kEdpInterrupt = 0x10000 + 8;
constexpr uint32_t kExternalInterrupt = 0x10000 + 9;

// The driver entries that belong right after the node `after` (null: at
// the table's end).
struct Driver {
    const char* after;
    uint32_t (*match)(QumbService* provider, void* argument);
    QumbService* (*start)(QumbService* provider, void* argument);
};
extern const Driver kDrivers[];
extern const size_t kDriverCount;

}  // namespace glazon_tx
