// Device allocation (items 28/29 of the control endpoint): one shim channel
// and one DMA endpoint per port and direction of every device type in the
// host's device-type table. Service thread.
#pragma once
#include <stdint.h>

namespace vorio {

// Whether the last device-type table was refused because it named a channel
// number of 64 or above (nothing was created then); the control endpoint
// answers such an item with error 3.
bool deviceTableRefused();

}  // namespace vorio
