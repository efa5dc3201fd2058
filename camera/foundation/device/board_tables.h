// The boards' connectivity tables: one subclass of CConnectivityTable per
// board, chosen by the platform identifier, each loading its channel and
// multi-camera records and answering the board operations (power supply,
// SPMI buses, extra SMBus controllers, optical identification, strobe
// supply, SMBus timing). The GPIO maps and the drivers behind them are in
// board_gpio_maps.cpp, the power supplies in board_power_supplies.*.
//
// Two-variant boards (Y6x, K9x) load the development table for board
// revisions 0x11, 0x21, 0x31 and 0x41 and the production one otherwise;
// the variants differ only in PHY tuning words (and one polarity on Y62A).
// U227q and R500 list fourteen records; the six that fit are the ones the
// firmware uses. The subclasses add no fields: board differences are
// answered by virtual operations.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/connectivity_table.h"

class CSMBusController;

// The board's table for a platform identifier (the bring-up platforms get a
// base table loaded with their built-in records), or null for an identifier
// that names no board; 65765 also prints the bring-up line.
CConnectivityTable* BoardConnectivityTableCreate(uint32_t platformId, CObject* parent);

// The development variant's revisions: 0x11, 0x21, 0x31, 0x41.
bool IsDevBoardRevision(uint32_t revision);

class CConnectivityTableKaltroBoard : public CConnectivityTable {
public:
    CConnectivityTableKaltroBoard(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    uint32_t GpioMapAppend(CObject*) override { return 0; }
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    CGPIODriver* GpioDriverInit(const char* name, CObject* parent, uint32_t spmiBus) override;
    uint32_t SpmiBusUsed(uint32_t bus) const override { return bus <= 1; }
};

// K704, K86x and U6642: one front camera and one SMBus expander.
class CConnectivityTableSingle : public CConnectivityTable {
public:
    uint32_t GpioMapInit(CObject* parent) override;

protected:
    CConnectivityTableSingle(const char* name, CObject* parent, uint32_t board, const char* className,
                             const char* code);
    // The board's expander on SMBus controller 2.
    virtual CGPIODriver* CreateExpander(CObject* parent, CSMBusController* bus) = 0;
    virtual void MapSet() = 0;
};

// `skip`: the capture side skips device discovery on the board.
#define ZIV_SINGLE_CAMERA_BOARD(NAME, SKIP)                                           \
    class NAME : public CConnectivityTableSingle {                                    \
    public:                                                                           \
        NAME(const char* name, CObject* parent);                                      \
        CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;      \
        uint32_t SkipDeviceDiscovery() const override { return SKIP; }                \
                                                                                      \
    protected:                                                                        \
        CGPIODriver* CreateExpander(CObject* parent, CSMBusController* bus) override; \
        void MapSet() override;                                                       \
    }
ZIV_SINGLE_CAMERA_BOARD(CConnectivityTableK704, 1);
ZIV_SINGLE_CAMERA_BOARD(CConnectivityTableK86x, 1);
ZIV_SINGLE_CAMERA_BOARD(CConnectivityTableU6642, 0);
#undef ZIV_SINGLE_CAMERA_BOARD

// Y61A, Y62A, Y62B, Y63B: bridge chips on SPMI, a one-line expander on
// SMBus controller 7, optical card identification lines.
class CConnectivityTableY6x : public CConnectivityTable {
public:
    uint32_t GpioMapAppend(CObject* parent) override;
    void SmbDeviceAppend(uint32_t& usedSmbMask) override { usedSmbMask |= 1u << kExpanderBus; }
    uint32_t SpmiBusUsed(uint32_t bus) const override { return bus <= 1; }
    void OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect select) override;
    void GetFStrobeSettings(sFlashStrobeSetting* setting) override;

    static constexpr uint32_t kExpanderBus = 7;

protected:
    CConnectivityTableY6x(const char* name, CObject* parent, uint32_t board, const char* className, const char* code);
    // The one-line expander's probe (Quav on all but Y63B).
    virtual CGPIODriver* ProbeExpander(CObject* parent, CSMBusController* bus);
    // The optical id that selects the version-1 wiring, and that wiring.
    virtual uint32_t OpticalV1Id() const { return 3; }
    // The map entry of the card's first identification line (the second
    // follows it).
    virtual uint32_t OpticalIdEntry() const { return 3; }
    virtual uint32_t OpticalV2Id() const { return 2; }
    virtual void OpticalV1Apply();
};

class CConnectivityTableY61A : public CConnectivityTableY6x {
public:
    CConnectivityTableY61A(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    CGPIODriver* GpioDriverInit(const char* name, CObject* parent, uint32_t spmiBus) override;
    uint32_t SpmiBusUsed(uint32_t bus) const override { return bus == 0; }

protected:
    uint32_t OpticalV1Id() const override { return 1; }
    uint32_t OpticalV2Id() const override { return 0; }
    void OpticalV1Apply() override;
};

class CConnectivityTableY62A : public CConnectivityTableY6x {
public:
    CConnectivityTableY62A(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    CGPIODriver* GpioDriverInit(const char* name, CObject* parent, uint32_t spmiBus) override;
    uint32_t SpmiBusUsed(uint32_t bus) const override { return bus == 0 || (bus == 1 && boardRevision == 0x10); }
};

class CConnectivityTableY62B : public CConnectivityTableY6x {
public:
    CConnectivityTableY62B(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    CGPIODriver* GpioDriverInit(const char* name, CObject* parent, uint32_t spmiBus) override;
    uint32_t GetVavevoIntIndex(uint32_t& index) const override {
        index = 40;
        return 1;
    }

protected:
    uint32_t OpticalIdEntry() const override { return 5; }
};

class CConnectivityTableY63B : public CConnectivityTableY6x {
public:
    CConnectivityTableY63B(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    CGPIODriver* GpioDriverInit(const char* name, CObject* parent, uint32_t spmiBus) override;
    uint32_t GetVavevoIntIndex(uint32_t& index) const override {
        index = 39;
        return 1;
    }

protected:
    CGPIODriver* ProbeExpander(CObject* parent, CSMBusController* bus) override;
    uint32_t OpticalIdEntry() const override { return 4; }
};

// K71x and K81x: two cameras on the ISP's own lines and tighter SMBus timing.
class CConnectivityTableK7x : public CConnectivityTable {
public:
    void GetSMBPhysChannelSettings(uint32_t bus, sSMBSetupRegs& regs) const override;

protected:
    CConnectivityTableK7x(const char* name, CObject* parent, uint32_t board);
};

class CConnectivityTableK71x : public CConnectivityTableK7x {
public:
    CConnectivityTableK71x(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
};

class CConnectivityTableK81x : public CConnectivityTableK7x {
public:
    CConnectivityTableK81x(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    void OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect select) override;
};

// K9x, U227q and R500: bridge chips on SPMI 0 and 1 (the K9x driver
// classes) and the bias DAC's SMBus controller 10.
class CConnectivityTableK9xFamily : public CConnectivityTable {
public:
    uint32_t GpioMapAppend(CObject* parent) override;
    void SmbDeviceAppend(uint32_t& usedSmbMask) override { usedSmbMask |= 1u << kDacBus; }
    CGPIODriver* GpioDriverInit(const char* name, CObject* parent, uint32_t spmiBus) override;
    uint32_t SpmiBusUsed(uint32_t bus) const override { return bus <= 1; }

    static constexpr uint32_t kDacBus = 10;

protected:
    CConnectivityTableK9xFamily(const char* name, CObject* parent) : CConnectivityTable(name, parent) {}
    uint32_t EmptyMapInit(CObject* parent);
};

class CConnectivityTableK9x : public CConnectivityTableK9xFamily {
public:
    CConnectivityTableK9x(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    void GetFStrobeSettings(sFlashStrobeSetting* setting) override;
};

class CConnectivityTableU227q : public CConnectivityTableK9xFamily {
public:
    CConnectivityTableU227q(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    void OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect select) override;
};

class CConnectivityTableR500 : public CConnectivityTableK9xFamily {
public:
    CConnectivityTableR500(const char* name, CObject* parent);
    uint32_t GpioMapInit(CObject* parent) override;
    CPowerSupply* PowerDiscover(const char* name, CObject* parent) override;
    void OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect select) override;
};
