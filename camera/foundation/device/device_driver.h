// CDeviceDriver: the base of every device driver of the camera firmware
// (and of the neural engine's, which carries its own copy). A driver has a
// name in the object tree, an optional device identifier, one register
// block or a pair of banked blocks, an error counter, a standby state and
// module memory, and loads register tables. The virtual operations keep a
// fixed slot order (after CObject's five):
//   5 IDGet, 6 SubIDGet, 7 NVMSizeGet, 8 NVMDataPtrGet, 9 ErrorCountGet,
//   10 ErrorCountAdd, 11 ErrorCountClear, 12 RegisterBaseGet, 13 Reset,
//   14 Standby, 15 StandbyStateGet, 16 RegisterSettingsLoad,
//   17 RegisterBankSelect.
// Registers are reached through the kernel's accessors at register base +
// offset (the base is the block's physical or mapped address).
// CDeviceDriverPeripheral adds the control bus of an outside chip
// (slots 18 to 23).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

inline constexpr uint64_t kDeviceIdNone = 0xFFFFFFFFull;

enum eStandbyState : uint32_t {
    eStandbyReset = 0,
    eStandbyOn = 1,
    eStandbyActive = 2,
};

class CDeviceDriver : public CObject {
public:
    CDeviceDriver(const char* name, CObject* parent, void* registerBase);
    CDeviceDriver(const char* name, CObject* parent, void* bank0, void* bank1);
    CDeviceDriver(const char* name, CObject* parent, uint64_t deviceId);
    ~CDeviceDriver() override;

    using CObject::Info;
    void Info() const override;                                         // 4
    virtual uint64_t IDGet() const { return kDeviceIdNone; }            // 5
    virtual uint64_t SubIDGet() const { return kDeviceIdNone; }         // 6
    virtual uint32_t NVMSizeGet() const { return mModuleDataSize; }     // 7
    virtual uint8_t* NVMDataPtrGet() const { return mModuleData; }      // 8
    virtual uint32_t ErrorCountGet() const { return mErrorCount; }      // 9
    virtual void ErrorCountAdd(uint32_t n) { mErrorCount += n; }        // 10
    virtual void ErrorCountClear() { mErrorCount = 0; }                 // 11
    virtual void* RegisterBaseGet() const { return mRegisterBase; }     // 12
    virtual uint32_t Reset() = 0;                                       // 13
    virtual uint32_t Standby(bool on) = 0;                              // 14
    virtual uint32_t StandbyStateGet() const { return mStandbyState; }  // 15
    // A table of {offset, value} word pairs, `length` in bytes.
    virtual void RegisterSettingsLoad(const uint32_t* list, uint32_t length);  // 16
    virtual void RegisterBankSelect(uint32_t bank);                            // 17

    // The same table into another register block.
    static void RegisterSettingsLoad(void* base, const uint32_t* list, uint32_t length);

    uint32_t BankInUse() const { return mBankInUse; }
    bool UpperBank() const { return mUpperBank != 0; }

protected:
    uint32_t RegRead32(uint64_t offset) const;
    void RegWrite32(uint64_t offset, uint32_t value) const;
    // Read-modify-write: clears `clear`, then sets `set`.
    void RegModify32(uint64_t offset, uint32_t clear, uint32_t set) const;

    uint64_t mDeviceId;
    void* mRegisterBase;
    void* mBank0;
    void* mBank1;
    uint32_t mBankInUse;
    uint32_t mUpperBank;
    uint32_t mStandbyState;
    uint8_t* mModuleData;
    uint32_t mModuleDataSize;
    uint32_t mErrorCount;
};

class CSMBusController;
struct sPowerRailInfo;

// The copy a peripheral keeps of its power supply's rail record (22 bytes,
// all 0xFF until the supply gives one).
struct sPowerRailRecord {
    static constexpr size_t kBytes = 22;
    uint8_t bytes[kBytes];
    sPowerRailRecord();
    void Store(const sPowerRailInfo* rail);
};

class CDeviceDriverPeripheral : public CDeviceDriver {
public:
    CDeviceDriverPeripheral(const char* name, CObject* parent, void* registerBase);
    CDeviceDriverPeripheral(const char* name, CObject* parent, uint64_t deviceId, CSMBusController* bus);

    virtual void BusControllerSet(CSMBusController* bus) { mBus = bus; }  // 18
    virtual void BusControllerRestore() { mBus = mDefaultBus; }           // 19
    virtual void PeripheralHook() {}                                      // 20
    virtual void PowerRailUpdate(const sPowerRailInfo*) {}                // 21
    virtual void PowerOn() {}                                             // 22
    virtual void PowerOff() {}                                            // 23

    CSMBusController* BusController() const { return mBus; }

protected:
    CSMBusController* mBus;
    CSMBusController* mDefaultBus;
};
