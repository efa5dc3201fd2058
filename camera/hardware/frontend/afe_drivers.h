// The AF-processing path of the front end: the phase-pixel processing
// block (CPDPDrvRidez), the AF engine with its extraction and correction
// stages (CAFEDrvRidez), and one AF-processing block in one register bank
// (CAFEProcDrvRidez), which chains a PDP block, a gain/offset/clip stage and
// an AF engine and writes the engine's elements by DMA into a buffer. They
// copy the phase-detection generator's records into the registers by the
// records' word positions; used from the AF-engine filter's task only.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/foundation/device/device_driver.h"

class CBuffer;
class CGOCDrvRidez;

class CPDPDrv : public CDeviceDriver {
public:
    using CDeviceDriver::CDeviceDriver;
    uint32_t Reset() override { return 1; }
    uint32_t Standby(bool) override { return 1; }
};

class CPDPDrvRidez : public CPDPDrv {
public:
    CPDPDrvRidez(const char* name, CObject* parent, void* base) : CPDPDrv(name, parent, base) {}
    CPDPDrvRidez(const char* name, CObject* parent, void* bank0, void* bank1) : CPDPDrv(name, parent, bank0, bank1) {}
    void PDPBypass(bool on);
    // Pattern positions move by (dx, dy), wrapping at 13 bits.
    void PDPSetParams(const PDAF::ISP::PDP& p, int dx, int dy);
    void PDPSetBlackLevel(int16_t level);
    ~CPDPDrvRidez() override;
    // The generator's record for this sensor and input, kept in the driver
    // (made at the first call: most blocks are programmed from their
    // owner's records), then programmed unmoved.
    void PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& in);
    const PDAF::ISP::PDP* Record() const { return mRecord; }

private:
    PDAF::ISP::PDP* mRecord = nullptr;
};

class CAFEDrvRidez : public CDeviceDriver {
public:
    CAFEDrvRidez(const char* name, CObject* parent, void* base) : CDeviceDriver(name, parent, base) {}
    uint32_t Reset() override { return 1; }
    uint32_t Standby(bool) override { return 0; }
    void Enable(bool on);
    void SetFPXTables(const PDAF::ISP::FPX& f);
    void SetFPX(const PDAF::ISP::FPX& f);
    void BypassFPX();
    void SetFPC(const PDAF::ISP::FPC& c);
    void BypassFPC();
    void SetAFE(const PDAF::ISP::AFE& a);
    void BypassAFE();
};

class CAFEProcDrvRidez : public CDeviceDriver {
public:
    // `unit` 0 or 1; `bank` 0 or 1 (another bank has no output DMA).
    CAFEProcDrvRidez(const char* name, CObject* parent, uint32_t unit, uint32_t bank);
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    uint32_t Unit() const { return mUnit; }
    uint32_t Bank() const { return mBank; }

    void SetInput(uint8_t select, uint16_t width, uint16_t height);
    void SetCrop(uint16_t w, uint16_t h, uint16_t a, uint16_t b, uint16_t c, uint16_t d, bool flag);
    void SetFPXTables(const PDAF::ISP::FPX& f);
    void AFEDMAEnable(bool on);
    void AFEDMASetByteSize(uint64_t bytes);
    void AFEDMASetDataPointer(void* data);
    // Passes the input through: a 128 x 64 crop, every stage off.
    void Bypass(uint8_t select, uint16_t width, uint16_t height);
    // Programs the block from the record; dmaOn tells whether the engine
    // writes its elements into `out` (only when it holds the record's size).
    void Setup(const PDAF::ISP::AFEProc& p, CBuffer* out, bool& dmaOn, bool loadTables);

    CPDPDrvRidez* PDP() const { return mPdp; }
    CGOCDrvRidez* GOC() const { return mGoc; }
    CAFEDrvRidez* AFE() const { return mAfe; }

private:
    uint32_t mUnit, mBank;
    CPDPDrvRidez* mPdp;
    CGOCDrvRidez* mGoc;
    CAFEDrvRidez* mAfe;
    uint64_t mDma = 0;  // the output DMA's registers, 0 without one
};
