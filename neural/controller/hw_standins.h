// The engine drivers' objects the controller and the program object call,
// in their least form and under the drivers' own names: the task-descriptor
// header and register image with the TD driver's parse and header update,
// the power-control service, and the chip and time helpers of the device
// model. The engine drivers, power control and device-model bases replace
// this one file.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

// ---- Task descriptors and the engine register image ----
// The header as eleven words (w[0] is Hdr0) and the flat register image.
union vekt_TD_HEADER_t {
    uint32_t w[11];
};
inline constexpr uint32_t kVektRegWords = 0xC0000;
struct VEKTRegs_t {
    uint32_t regs[kVektRegWords];
};
inline constexpr uint32_t kVektRegCommonCfg = 0x00034;

class CTrevTDDrv : public CObject {
public:
    CTrevTDDrv(const char* name, CObject* parent, void* registerBase);
    ~CTrevTDDrv() override;
    // 1, or 0 for a TD whose header or register blocks run past the TD or
    // the register image (nothing past them is read or written).
    virtual uint32_t ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header,
                             bool verbose);
    // 1, or 0 when len is smaller than the header.
    virtual uint32_t UpdateTDHdr(void* td, unsigned long len, const vekt_TD_HEADER_t* header, bool trace);
    static CTrevTDDrv* pInstance;
};
CTrevTDDrv* createCTrevTDDrv(const char* name, CObject* parent, void* registerBase);

// ---- Chip, time and clock helpers ----
uint32_t ChipIDGet();
uint32_t ChipRevGet();
uint64_t IspTimeCodeGet();
uint32_t IspTimestampFrequency();  // MHz
uint32_t ClockToMicroSecondConvert(uint32_t ticks);

// ---- Power control ----
inline constexpr uint64_t kPmuAddress = 0x23B70C008ull;
inline constexpr uint32_t kPowerDomains = 5;
class CPowerControlService : public CObject {
public:
    static CPowerControlService* Create(uint32_t chipId, uint32_t chipRevision, CObject* parent);
    ~CPowerControlService() override;
    virtual uint32_t Reset();
    virtual void SetPMUBaseAddress(void* address);
    virtual uint32_t PowerUp();
    virtual uint32_t PowerDown();
    uint32_t AddressSettings() const { return mSettings; }
    static CPowerControlService* instance;

private:
    CPowerControlService(const char* name, CObject* parent, bool created);
    uint32_t Switch(uint32_t domain, bool on);
    bool mCreated;
    uint64_t mPmu;
    uint32_t mSettings;
    bool mOn[kPowerDomains];
};
