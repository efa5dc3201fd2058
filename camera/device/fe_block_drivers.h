// The front end's statistics and AF-engine processing block drivers in
// their least form: named drivers over their register bank that the
// real-time resource manager creates, resets and hands out.
#pragma once
#include <stdint.h>

#include "camera/device/device_driver.h"

class CFEStatsDrvRidez : public CDeviceDriver {
public:
    CFEStatsDrvRidez(const char* name, CObject* parent, uint32_t statsIndex, uint32_t bank)
        : CDeviceDriver(name, parent, static_cast<uint64_t>(statsIndex)), mStatsIndex(statsIndex), mBank(bank) {}
    uint32_t Reset() override {
        ++mResets;
        return 0;
    }
    uint32_t Standby(bool) override { return 0; }
    uint32_t StatsIndex() const { return mStatsIndex; }
    uint32_t Bank() const { return mBank; }
    uint32_t Resets() const { return mResets; }

private:
    uint32_t mStatsIndex, mBank, mResets = 0;
};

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
