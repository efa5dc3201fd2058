// Built-in EDIDs that replace the sink's in the virtual EDID mode.
#pragma once
#include <stdint.h>

extern const uint8_t kLyxAVVirtualEDIDMonitor[256];
extern const uint8_t kLyxAVVirtualEDIDTelevision[256];
