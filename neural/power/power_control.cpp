/*
 * Switches the engine's power domains one at a time and keeps a cached state for each, which is
 * compared with the hardware register before it is relied on. A caller makes the object with
 * Create, gives it the PMU address, and then has to power down, by Reset or PowerDown, before the
 * first PowerUp, because the cache starts with every domain on. PowerUp and PowerDown check all
 * domains through GetPowerStatus and then switch them through PowerControl, which waits for the
 * hardware. A state that contradicts the cache stops the firmware, while a domain that does not
 * settle only makes the call answer 0.
 */
#include "neural/power/power_control.h"

#include <stdarg.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/device_assert.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "neural/drivers/engine_map.h"
#include "neural/drivers/vekt_trace.h"
#include "ziv/device.h"
#include "ziv/thread.h"

CPowerControlService* CPowerControlService::instance = nullptr;

namespace {

// Compared with the low byte of the status only, so a register reading 0x3FF counts as on.
constexpr uint32_t kStatusOn = 0xFF;
// The two values differ in bit 0 alone: 0x10 and 0x11.
constexpr uint32_t kDpeOff = 16, kDpeOn = 17;
constexpr uint32_t kPowerWordAValue = 0x3FFF, kPowerWordBValue = 15;

// The one PMU address the code works with; the checks below compare mPMUAddress with it.
void* fixedPmu() { return reinterpret_cast<void*>(kVektPmuBase); }

bool hasDomains(uint32_t chipId, uint32_t revision) {
    return chipId == 12 || chipId == 13 || (chipId == 10 && revision != 0);
}

// Indexed by domain number, so the order must follow ePowerDomainId; a failed check in PowerUp
// then names the domain at fault. kAllOn does the same for PowerDown.
constexpr const char* kAllOff[] = {"false == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_BASE)",
                                   "false == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET1)",
                                   "false == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET2)",
                                   "false == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET3)",
                                   "false == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET4)"};
constexpr const char* kAllOn[] = {
    "true == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_BASE)", "true == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET1)",
    "true == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET2)", "true == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET3)",
    "true == GetPowerStatus(PowerDomain_Id_Ridez_VEKT_SET4)"};

}  // namespace

// ---- the base, and the dummy of chips without the domains ----

CPowerControlService::CPowerControlService(const char* name, CObject* parent, bool created)
    : CObject(name, parent),
      mCreated(created),
      mMutex(nullptr),
      mPMUAddress(nullptr),
      mAddressSettings(0),
      mSwitchOns(0),
      mSwitchOffs(0) {
    mDbgLevel = kDbgLevelWarning;
    // The dummy ends here: it takes no mutex from the pool, and mMutex stays null.
    if (!created) return;
    if (CResourcePool::instance) mMutex = CResourcePool::instance->Acquire();
    DEVICE_ASSERT_TEXT(mMutex != nullptr, "mutex != (OVKMUTEX) 0");
}

CPowerControlService::~CPowerControlService() {
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
    // Lets Create be called again once the object is deleted.
    if (instance == this) instance = nullptr;
}

CPowerControlService* CPowerControlService::Create(uint32_t chipId, uint32_t chipRevision, CObject* parent) {
    // A second Create while an instance lives stops here. The dummy is made without a parent,
    // whatever the caller passed.
    DEVICE_ASSERT_TEXT(instance == nullptr, "instance == __null");
    instance = hasDomains(chipId, chipRevision) ? PowerControlManager(parent, chipRevision)
                                                : new CPowerControlService("dummy", nullptr, false);
    return instance;
}

namespace {
// Reached when a created object, one of a generation class, runs a base operation it should have
// overridden. The dummy has mCreated false and passes by.
[[noreturn]] void notOverloaded() {
    CLogger::Print("MSG: should be overloaded!\n");
    DeviceAssertFailed(__FILE_NAME__, __LINE__, "0");
}
}  // namespace

uint32_t CPowerControlService::Reset() {
    if (mCreated) notOverloaded();
    return 0;
}

uint32_t CPowerControlService::PowerUp() {
    if (mCreated) notOverloaded();
    return 1;
}

uint32_t CPowerControlService::PowerDown() {
    if (mCreated) notOverloaded();
    return 1;
}

// The argument is only tested for null; the stored address is the fixed one.
void CPowerControlService::SetPMUBaseAddress(void* address) {
    if (!mCreated || !address) return;
    ++mAddressSettings;
    mPMUAddress = fixedPmu();
}

// ---- the generation's five domains ----

CPowerControlService* PowerControlManager(CObject* parent, uint32_t revision) {
    return new CPowerControlServiceVektRidez(parent, revision);
}

CPowerControlServiceVektRidez::CPowerControlServiceVektRidez(CObject* parent, uint32_t)
    : CPowerControlService("PowerControl_Ridez", parent, true), mDynamicPowerGating(1), mSpare{} {
    // Every domain counts as on from the start, so a PowerUp before any power-down stops at its
    // first check.
    for (uint8_t& on : mDomainOn) on = 1;
}

void CPowerControlServiceVektRidez::Trace(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    VektTraceV(DbgLevel(), format, args);
    va_end(args);
}

// Registers lie 8 bytes apart: domain 4 is 32 bytes past the PMU address. The address must be set,
// or the result is a bare offset.
uint64_t CPowerControlServiceVektRidez::DomainRegister(uint32_t domain) const {
    return reinterpret_cast<uint64_t>(mPMUAddress) + 8ull * domain;
}

// A null address changes nothing and skips the pause. Any other value counts as a setting and
// blocks the caller for kPmuSettleUs, 1000 microseconds, even when the address was already set.
void CPowerControlServiceVektRidez::SetPMUBaseAddress(void* address) {
    DEVICE_ASSERT_TEXT(mCreated, "mPowerControlServiceCreated");
    if (!address) {
        Trace("PMU Address is NULL");
        return;
    }
    ++mAddressSettings;
    if (mPMUAddress && DbgLevel() > 9) CLogger::Print("PMU address already set %d\n", mAddressSettings);
    // The host names the block; the chip's own address is the one written to.
    mPMUAddress = fixedPmu();
    Trace("PowerControlSet: pAddr=%p", address);
    ZIV_scheduler_pause(kPmuSettleUs);
    Trace("PowerControlSet: Delay 1ms, pPMUAddress %p", mPMUAddress);
}

// Without a PMU address the answer is false before anything is checked, so false alone does not
// prove a domain is off. Otherwise the register must agree with the cache: with the cache on,
// 0x3FF returns true, while 0x300 has low byte 0x00 and stops.
bool CPowerControlServiceVektRidez::GetPowerStatus(ePowerDomainId domain) {
    DEVICE_ASSERT_TEXT(mCreated, "mPowerControlServiceCreated");
    if (!mPMUAddress) return false;
    DEVICE_ASSERT_TEXT(mPMUAddress == fixedPmu(), "pPMUAddress == (size_t*)(0x23b70c008)");
    DEVICE_ASSERT_TEXT(domain >= PowerDomain_Id_Ridez_VEKT_START && domain < PowerDomain_Id_Ridez_VEKT_END,
                       "powerDomain >= PowerDomain_Id_Ridez_VEKT_START && powerDomain < PowerDomain_Id_Ridez_VEKT_END");
    const uint32_t status = ZIV_reg_read32(DomainRegister(domain));
    if (mDomainOn[domain]) DEVICE_ASSERT_TEXT(kStatusOn == (status & 0xFF), "0xFF == (powerstatus & 0xFF)");
    else DEVICE_ASSERT_TEXT(0x00 == (status & 0xFF), "0x00 == (powerstatus & 0xFF)");
    Trace("PowerControlGet: Domain: %d status %s", domain, mDomainOn[domain] ? "on" : "off");
    return mDomainOn[domain] != 0;
}

uint32_t CPowerControlServiceVektRidez::PowerControl(ePowerDomainId domain, bool on) {
    DEVICE_ASSERT_TEXT(mCreated, "mPowerControlServiceCreated");
    if (!mPMUAddress) return 0;
    DEVICE_ASSERT_TEXT(domain >= PowerDomain_Id_Ridez_VEKT_START && domain < PowerDomain_Id_Ridez_VEKT_END,
                       "powerDomain >= PowerDomain_Id_Ridez_VEKT_START && powerDomain < PowerDomain_Id_Ridez_VEKT_END");
    const uint64_t reg = DomainRegister(domain);
    uint32_t status = ZIV_reg_read32(reg);
    Trace("PowerControlSet: Pre-set status: 0x%x, Target %s", status, on ? "True" : "False");
    if (mDomainOn[domain]) DEVICE_ASSERT_TEXT(kStatusOn == (status & 0xFF), "0xFF == (powerstatus & 0xFF)");
    else DEVICE_ASSERT_TEXT(0x00 == (status & 0xFF), "0x00 == (powerstatus & 0xFF)");
    // t2 starts equal to t1, so a call that changes nothing reports 0 ms.
    uint64_t t1 = IspTimeCodeGet(), t2 = t1;
    // Asking for the cached state writes nothing and still answers 1. The counters below run over
    // all domains together and include a switch that later hangs.
    if ((mDomainOn[domain] != 0) != on) {
        const uint32_t want = on ? kStatusOn : 0x00;
        if (on) ++mSwitchOns;
        else ++mSwitchOffs;
        ZIV_reg_write32(reg, on ? kDomainOn : kDomainOff);
        uint32_t polls = 0;
        // Each turn reads the register afresh. The limit is tested after a mismatch, so up to
        // 100,001 reads are made: a match on the last one still succeeds, a mismatch there is the
        // hang.
        while (((status = ZIV_reg_read32(reg)) & 0xFF) != want) {
            if (++polls > kDomainPolls) {
                RUZ_ERR(__FILE_NAME__, "PMU domain %d hang: still 0x%x after %u polls (target %s)", domain, status,
                        kDomainPolls, on ? "on" : "off");
                return 0;
            }
        }
        // Set only after the hardware has confirmed the new state, so a hang leaves the old value
        // here.
        mDomainOn[domain] = on ? 1 : 0;
        t2 = IspTimeCodeGet();
    }
    // The division drops the remainder, so a switch of 999 microseconds is shown as 0 ms.
    Trace("PowerControlSet: Base %p index %d : 0x%x using %d ms", mPMUAddress, domain, status,
          static_cast<int>(ClockToMicroSecondConvert(static_cast<uint32_t>(t2 - t1)) / 1000));
    if (on) Trace("PowerControlSet: Domain: %d On %d times, Used %d", domain, mSwitchOns, 1);
    else Trace("PowerControlSet: Domain: %d Off %d times, Used %d", domain, mSwitchOffs, 0);
    return 1;
}

// No address gives 0, but an address other than the fixed one stops.
uint32_t CPowerControlServiceVektRidez::PowerUp() {
    DEVICE_ASSERT_TEXT(mCreated, "mPowerControlServiceCreated");
    if (mPMUAddress != fixedPmu()) {
        DEVICE_ASSERT_TEXT(mPMUAddress == nullptr, "pPMUAddress == (size_t*)(0x23b70c008)");
        Trace("PMU address is not set");
        return 0;
    }
    // All domains are checked before the first is switched, so a wrong state stops the call with
    // nothing changed.
    for (uint32_t d = 0; d < PowerDomain_Id_Ridez_VEKT_END; ++d)
        DEVICE_ASSERT_TEXT(false == GetPowerStatus(static_cast<ePowerDomainId>(d)), kAllOff[d]);
    // Ascending, base domain first. There is no undo: a hang at domain 2 leaves 0 and 1 on.
    for (uint32_t d = 0; d < PowerDomain_Id_Ridez_VEKT_END; ++d)
        if (!PowerControl(static_cast<ePowerDomainId>(d), true)) return 0;
    return 1;
}

uint32_t CPowerControlServiceVektRidez::PowerDown() {
    DEVICE_ASSERT_TEXT(mCreated, "mPowerControlServiceCreated");
    if (!mPMUAddress) {
        Trace("PMU address is not set");
        return 0;
    }
    // Answers 0 as a hang does, but with no domain or register touched.
    if (!mDynamicPowerGating) {
        Trace("Dymanic PowerGating is disabled");
        return 0;
    }
    DEVICE_ASSERT_TEXT(mPMUAddress == fixedPmu(), "pPMUAddress == (size_t*)(0x23b70c008)");
    // Needs every domain on, so a second PowerDown in a row stops here.
    for (uint32_t d = 0; d < PowerDomain_Id_Ridez_VEKT_END; ++d)
        DEVICE_ASSERT_TEXT(true == GetPowerStatus(static_cast<ePowerDomainId>(d)), kAllOn[d]);
    // The engine registers are written while their domains still have power, ahead of the first
    // switch-off.
    ZIV_reg_write32(kVektDpeReg, kDpeOff);
    ZIV_reg_write32(kVektPptReg, 0);
    ZIV_reg_write32(kVektLeeControlReg, 0);
    // The test comes before the decrement takes effect in the body, so the unsigned counter runs
    // 4, 3, 2, 1, 0 and ends without wrapping into the loop.
    for (uint32_t d = PowerDomain_Id_Ridez_VEKT_END; d-- > 0;)
        if (!PowerControl(static_cast<ePowerDomainId>(d), false)) return 0;
    return 1;
}

void CPowerControlServiceVektRidez::TurnOnDPE() {
    ZIV_reg_write32(kVektDpeReg, kDpeOn);
    ZIV_reg_write32(kVektPptReg, 1);
    // Sets bit 0 and keeps the others: 0x40 becomes 0x41. PowerDown, by contrast, clears the whole
    // register.
    ZIV_reg_write32(kVektLeeControlReg, ZIV_reg_read32(kVektLeeControlReg) | 1);
    Trace("[DPE enabled] DPE (0x%lx) 0x%x", static_cast<unsigned long>(kVektDpeReg), ZIV_reg_read32(kVektDpeReg));
    Trace("[DPE enabled] PPT (0x%lx) 0x%x", static_cast<unsigned long>(kVektPptReg), ZIV_reg_read32(kVektPptReg));
    Trace("[DPE enabled] LeeControl (0x%lx) 0x%x", static_cast<unsigned long>(kVektLeeControlReg),
          ZIV_reg_read32(kVektLeeControlReg));
    ZIV_reg_write32(kVektPowerWordA, kPowerWordAValue);
    ZIV_reg_write32(kVektPowerWordB, kPowerWordBValue);
}

// Switches no domain itself; it only decides whether later calls of PowerDown, and of Reset
// through it, go ahead.
void CPowerControlServiceVektRidez::SwitchDynamicPowerGate(bool enable) {
    Trace(enable ? "Enabling the Dymanic PowerGating..." : "Disabling the Dymanic PowerGating...");
    mDynamicPowerGating = enable ? 1 : 0;
}

// Overwrites the cache and leaves the proof to PowerDown, whose checks compare it with the
// registers. It therefore suits hardware with all domains on; with an address set and gating
// enabled, domains already off would stop it.
uint32_t CPowerControlServiceVektRidez::Reset() {
    for (uint8_t& on : mDomainOn) on = 1;
    return PowerDown();
}
