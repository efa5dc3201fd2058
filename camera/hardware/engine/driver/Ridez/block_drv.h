// The register-writing layer of this generation's block drivers, over the
// block interface each implements: offsets are relative to the block base,
// and every access is a raw image access of the channel's working shadow
// register configuration (never owned).
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/driver/isp_driver.h"

class CIspHWRegConfig;

template <class Interface>
class CISPBlockDrvOn : public Interface {
public:
    CISPBlockDrvOn(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base = 0)
        : Interface(name, parent), mConfig(config), mBase(base) {}
    // Blocks without a reset table of their own keep the image as it is.
    int Reset() override { return 0; }
    uint32_t Base() const { return mBase; }
    CIspHWRegConfig* Config() const { return mConfig; }

protected:
    // The configuration the driver reads and writes from now; the former one.
    CIspHWRegConfig* SwapConfig(CIspHWRegConfig* config) {
        CIspHWRegConfig* was = mConfig;
        mConfig = config;
        return was;
    }
    uint32_t readReg32(uint32_t offset) const;
    void writeReg32(uint32_t offset, uint32_t value);
    void writeField(uint32_t offset, uint32_t mask, uint32_t value) {
        writeReg32(offset, (readReg32(offset) & ~mask) | (value & mask));
    }
    void setBit(uint32_t offset, uint32_t bit, bool on) { writeField(offset, 1u << bit, on ? 1u << bit : 0); }
    // `count` entries into (or out of) table `table`, component 0; nothing
    // without a configuration or entries.
    void table16(uint32_t table, uint16_t* entries, uint32_t count, bool write);
    void table32(uint32_t table, uint32_t* entries, uint32_t count, bool write);
    void table8(uint32_t table, uint8_t* entries, uint32_t count, bool write);

private:
    CIspHWRegConfig* mConfig;
    uint32_t mBase;
};

// The blocks whose interface is the plain driver's.
class CISPBlockDrvRidez : public CISPBlockDrvOn<CISPDriver> {
public:
    using CISPBlockDrvOn<CISPDriver>::CISPBlockDrvOn;
};

extern template class CISPBlockDrvOn<CISPDriver>;
extern template class CISPBlockDrvOn<CISPRawScaleDrv>;
extern template class CISPBlockDrvOn<CISPRawProcDrv>;
