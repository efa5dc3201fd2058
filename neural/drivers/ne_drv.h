// CTrevNEDrv: the engine-core driver ("TrevNEDrv"): pulses the engine-core
// reset and tells whether the engine keeps its kernel across an abort
// (rewind mode). The chip revision is read once, at construction.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"

class CTrevNEDrv : public CDeviceDriver {
public:
    CTrevNEDrv(const char* name, CObject* parent, void* registerBase);

    // Writes 4, then 0, to the engine-core reset register; answers 0.
    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 1; }
    // False on revision 0 (no register read); else the kernel
    // configuration's KeepKernel.
    bool isRewindMode();

    uint32_t ChipRevision() const { return mChipRev; }

private:
    uint32_t mChipRev;
};
