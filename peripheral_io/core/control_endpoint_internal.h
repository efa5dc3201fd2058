// The control endpoint's record, shared by its message handler and the
// platform configuration it applies (device ranges, tunables, forwarding).
#pragma once
#include <stdint.h>

#include "peripheral_io/core/endpoint.h"
#include "peripheral_io/core/shared_buffer.h"
#include "ziv/device.h"

namespace vorio {

// A region named by a page number and a count of fixed-size units.
struct CountedRegion {
    uint64_t physical;
    uint32_t count;
    uint64_t mapped;
};

class ControlEndpoint final : public Endpoint {
public:
    ControlEndpoint();
    void handleMessage(uint64_t word) override;

    CountedRegion segmentList;
    CountedRegion responseBuffer;
    SharedBuffer log;
    SharedBuffer deviceRanges;
    SharedBuffer shimBlockTable;
    SharedBuffer deviceTypeTable;
    SharedBuffer tunablesA;
    SharedBuffer tunablesB;
    SharedBuffer powerRegisters;
    SharedBuffer irqForwarding;
    uint32_t logOffset;
    uint8_t devicesAllocated;
    uint8_t interruptsForwarded;

private:
    static bool isDeviceTypeItem(uint8_t item);
    bool setItem(uint8_t item, uint32_t value);
    // The item's step (mapping, applying its table); false when the table
    // was refused.
    bool afterItem(uint8_t item);
};

extern ControlEndpoint gControlEndpoint;

// Platform configuration (platform_config.cpp).
void applyDeviceRanges(const SharedBuffer& ranges);
void applyTunables(const SharedBuffer& table, _ziv_device* device);
void forwardInterrupts(const SharedBuffer& table);

}  // namespace vorio
