/*
 * Holds the state shared by device drivers and reaches registers by adding an offset to the
 * current base. The register accessors and the member table load use mRegisterBase, so a bank
 * switch redirects them. The static table load takes its own base and leaves the driver's state
 * alone. Peripherals add a control bus that can be replaced and later restored.
 */
#include "camera/foundation/device/device_driver.h"

#include <string.h>

#include "camera/foundation/device/device_assert.h"
#include "ziv/device.h"

namespace {
uint64_t address(const void* base, uint64_t offset) { return reinterpret_cast<uint64_t>(base) + offset; }
}  // namespace

CDeviceDriver::CDeviceDriver(const char* name, CObject* parent, void* registerBase)
    : CObject(name, parent),
      mDeviceId(kDeviceIdNone),
      mRegisterBase(registerBase),
      mBank0(nullptr),
      mBank1(nullptr),
      mBankInUse(0),
      mUpperBank(0),
      mStandbyState(eStandbyReset),
      mModuleData(nullptr),
      mModuleDataSize(0),
      mErrorCount(0) {
    // Drivers start at the warning level, so their errors print.
    mDbgLevel = kDbgLevelWarning;
}

CDeviceDriver::CDeviceDriver(const char* name, CObject* parent, void* bank0, void* bank1)
    : CDeviceDriver(name, parent, bank0) {
    mBank0 = bank0;
    mBank1 = bank1;
    // Bank 0 starts in use, so the flag is 1 when bank 0 has the higher address, for example bank0
    // at 0x2000 and bank1 at 0x1000; equal addresses also give 1, as in RegisterBankSelect.
    mUpperBank = reinterpret_cast<uintptr_t>(bank1) <= reinterpret_cast<uintptr_t>(bank0) ? 1 : 0;
}

CDeviceDriver::CDeviceDriver(const char* name, CObject* parent, uint64_t deviceId)
    : CDeviceDriver(name, parent, static_cast<void*>(nullptr)) {
    mDeviceId = deviceId;
    mStandbyState = eStandbyOn;
}

CDeviceDriver::~CDeviceDriver() = default;

void CDeviceDriver::Info() const {
    CObject::Info();
    RuzOutputter out = Out();
    if (!out) return;
    if (mRegisterBase) {
        out("  Base addr: %p (bank0 %p, bank1 %p)\n", mRegisterBase, mBank0, mBank1);
        out("  Register bank in use: %d\n", static_cast<int>(mBankInUse));
    }
    if (mDeviceId != kDeviceIdNone) out("  ID: %#08x\n", static_cast<unsigned>(mDeviceId));
}

void CDeviceDriver::RegisterSettingsLoad(void* base, const uint32_t* list, uint32_t length) {
    if (length <= 3 || !list) return;
    // The length counts bytes and a pair takes 8: a length of 20 writes two pairs and ignores the
    // last 4 bytes.
    for (uint32_t i = 0; i < length / 8; ++i) ZIV_reg_write32(address(base, list[2 * i]), list[2 * i + 1]);
}

void CDeviceDriver::RegisterSettingsLoad(const uint32_t* list, uint32_t length) {
    RegisterSettingsLoad(mRegisterBase, list, length);
}

// Needs a driver built with two banks: the other constructors leave both bank pointers null, and a
// selection would replace the register base with null.
void CDeviceDriver::RegisterBankSelect(uint32_t bank) {
    DEVICE_ASSERT(bank <= 1);
    mBankInUse = bank;
    void* chosen = bank ? mBank1 : mBank0;
    void* other = bank ? mBank0 : mBank1;
    mRegisterBase = chosen;
    mUpperBank = reinterpret_cast<uintptr_t>(chosen) >= reinterpret_cast<uintptr_t>(other) ? 1 : 0;
}

uint32_t CDeviceDriver::RegRead32(uint64_t offset) const { return ZIV_reg_read32(address(mRegisterBase, offset)); }

void CDeviceDriver::RegWrite32(uint64_t offset, uint32_t value) const {
    ZIV_reg_write32(address(mRegisterBase, offset), value);
}

// Bits in both masks end up set: 0xF0 with clear 0x30 and set 0x11 becomes 0xD1. The read and the
// write are separate accesses, so callers must keep other writers of the register out.
void CDeviceDriver::RegModify32(uint64_t offset, uint32_t clear, uint32_t set) const {
    RegWrite32(offset, (RegRead32(offset) & ~clear) | set);
}

CDeviceDriverPeripheral::CDeviceDriverPeripheral(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase), mBus(nullptr), mDefaultBus(nullptr) {}

CDeviceDriverPeripheral::CDeviceDriverPeripheral(const char* name, CObject* parent, uint64_t deviceId,
                                                 CSMBusController* bus)
    : CDeviceDriver(name, parent, deviceId), mBus(bus), mDefaultBus(bus) {}

sPowerRailRecord::sPowerRailRecord() { memset(bytes, 0xFF, sizeof bytes); }

// A null rail keeps the earlier contents; otherwise 22 bytes are read from it.
void sPowerRailRecord::Store(const sPowerRailInfo* rail) {
    if (rail) memcpy(bytes, rail, sizeof bytes);
}
