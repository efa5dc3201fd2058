// The front end's AF-engine processing block driver in its least form (a
// named driver over its register bank that the real-time resource manager
// creates, resets and hands out), beside the statistics block's driver.
#pragma once
#include <stdint.h>

#include "camera/device/device_driver.h"
#include "camera/frontend/fe_stats_drv.h"

class CAFEProcDrvRidez : public CDeviceDriver {
public:
    CAFEProcDrvRidez(const char* name, CObject* parent, uint32_t unit, uint32_t bank)
        : CDeviceDriver(name, parent, static_cast<uint64_t>(unit)), mUnit(unit), mBank(bank) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    uint32_t Unit() const { return mUnit; }
    uint32_t Bank() const { return mBank; }

private:
    uint32_t mUnit, mBank;
};
