// CTrevTDDrv: reads and writes task descriptors (parse into the register
// image, patch headers, generate, stamp network ids). One instance
// (`pInstance`); the generation class CTrevTDDrvRidez implements the TD
// format of vekt_td.h. It touches memory only, no register.
//
// Slots after CDeviceDriver's (13 Reset and 14 Standby answer 1):
// 18 PrintTD, 19 ParseTD, 20 UpdateTDHdr, 21 GenerateTD,
// 22 Get_TD_Next_address_size.
//
// TDs come from the host's programs: ParseTD checks every block against the
// TD's size and the register image before it writes any register, and
// refuses (answers 0, register image unchanged) a TD that does not fit.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"
#include "neural/drivers/vekt_td.h"

class CTrevTDDrv : public CDeviceDriver {
public:
    CTrevTDDrv(const char* name, CObject* parent, void* registerBase);
    ~CTrevTDDrv() override;

    uint32_t Reset() override { return 1; }
    uint32_t Standby(bool) override { return 1; }

    virtual void PrintTD(const vekt_TD_HEADER_t* header, const VEKTRegs_t* regs, const char* text) = 0;  // 18
    // 1, or 0 for a TD refused by its blocks (see CheckTD); the header is
    // filled either way.
    virtual uint32_t ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header,
                             bool verbose) = 0;  // 19
    // 1, or 0 when `len` is smaller than the header (nothing changed).
    virtual uint32_t UpdateTDHdr(void* td, unsigned long len, const vekt_TD_HEADER_t* header, bool trace) = 0;  // 20
    // 1 with `len` the bytes written, 0 when `len` (the room) cannot hold the TD.
    virtual uint32_t GenerateTD(void* dst, unsigned long& len, const VEKTRegs_t* regs,
                                const vekt_TD_HEADER_t* header) = 0;  // 21
    virtual void Get_TD_Next_address_size(const void* td, unsigned tdSize, unsigned& next, unsigned& nextSize,
                                          unsigned& field) = 0;  // 22

    // Writes `nid` (1..255) into the TD's NetID and cleans the cache over it.
    uint32_t AssignNID(void* td, unsigned long tdSize, unsigned nid);
    // The TD's NetID (nonzero).
    uint32_t GetNID(const void* td, unsigned long tdSize);

    static CTrevTDDrv* pInstance;
};

class CTrevTDDrvRidez : public CTrevTDDrv {
public:
    using CTrevTDDrv::CTrevTDDrv;
    void PrintTD(const vekt_TD_HEADER_t* header, const VEKTRegs_t* regs, const char* text) override;
    uint32_t ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header,
                     bool verbose) override;
    uint32_t UpdateTDHdr(void* td, unsigned long len, const vekt_TD_HEADER_t* header, bool trace) override;
    uint32_t GenerateTD(void* dst, unsigned long& len, const VEKTRegs_t* regs, const vekt_TD_HEADER_t* header) override;
    void Get_TD_Next_address_size(const void* td, unsigned tdSize, unsigned& next, unsigned& nextSize,
                                  unsigned& field) override;
};

CTrevTDDrv* createCTrevTDDrv(const char* name, CObject* parent, void* registerBase);

// The TD format, shared by both TD drivers.
namespace vekt_td {
// Whether every block of the TD lies inside the TD and the register image.
eTdParseResult CheckTD(const void* td, unsigned long tdSize);
// Checked parse: the header always (when the TD holds it), the registers
// only when CheckTD passes. `onBlock` (optional) sees each block header
// before its values are written.
eTdParseResult ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header,
                       void (*onBlock)(void* context, uint32_t position, uint32_t blockHeader) = nullptr,
                       void* context = nullptr);
// 1 with `len` the bytes written, 0 when the room `len` is too small.
uint32_t GenerateTD(void* dst, unsigned long& len, const VEKTRegs_t* regs, const vekt_TD_HEADER_t* header);
}  // namespace vekt_td
