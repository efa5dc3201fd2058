// The image's own kernel devices: the fabric device (its register 0 orders
// shim register writes; tunables B go to it), the power manager's always-on
// block ("PMGR_AON", read by the crash dump) and the forwarding interrupt
// controller (the image's own interrupt-controller kind, which raises lines
// towards another processor). Their windows come from the host's device
// register ranges (configuration items 26/27).
#pragma once
#include <stdint.h>

#include "ziv/device.h"

namespace vorio {

extern _ziv_device* const fabricDevice;
extern _ziv_device* const pmgrAonDevice;
extern _ziv_device* const irqForwardDevice;

// Lines of the forwarding controller.
constexpr uint32_t kForwardLines = 256;

// Register map of the forwarding controller (offsets in its window).
constexpr uint64_t kForwardControl = 0x000;     // bit 0 enable (written at start)
constexpr uint64_t kForwardRaise = 0x004;       // write a line number: raise it
constexpr uint64_t kForwardConfigBase = 0x100;  // + 4 x line: the line's options

}  // namespace vorio
