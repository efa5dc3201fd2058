#include "camera/hardware/engine/power_control.h"

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/tunables.h"
#include "camera/hardware/engine/hw_state.h"
#include "camera/hardware/engine/warp_loaders.h"
#include "framework/log/logger.h"
#include "ziv/device.h"
#include "ziv/thread.h"

CPowerControlService* CPowerControlService::instance = nullptr;
uint32_t CPowerControlService::baseCalls = 0;

namespace {

constexpr uint32_t kRequestOn = 0x3FF, kRequestOff = 0x3F0, kStatus = 0xFF;
constexpr uint64_t kStride = 8;
constexpr int64_t kPauseUs = 1000;                  // 1000 timebase ticks of the kernel's pause
constexpr uint64_t kIspPowerWord = 0x22B800008ull;  // bit 0 set after every power-on
constexpr uint64_t kDomain8Word = 0x22C01E000ull;
constexpr uint32_t kBlockBytes = CPowerControlServiceRidez::kDomains * kStride;

// The engine's hardware state switches the back end through this.
void engineSwitch(uint32_t domain, bool on) {
    if (CPowerControlService::instance) CPowerControlService::instance->PowerControl(domain, on);
}

// The back end counts as powered unless this service manages domain 9.
bool backEndPowered() {
    auto* p = static_cast<CPowerControlServiceRidez*>(CPowerControlService::instance);
    if (!p || !p->IsPMUValid() || !p->IsPowerServiceEnabled(CPowerControlServiceRidez::kBackEnd)) return true;
    return p->GetPowerStatusBe();
}

// A tunables load holds the back end on: switched on only when it was
// off, and then off again after the load.
bool tunablesBackEnd(bool on) {
    CPowerControlService* p = CPowerControlService::instance;
    constexpr uint32_t kBackEnd = CPowerControlServiceRidez::kBackEnd;
    if (!p) return false;
    if (!on) {
        p->PowerControl(kBackEnd, false);
        return false;
    }
    if (p->GetPowerStatus(kBackEnd)) return false;
    return p->PowerControl(kBackEnd, true);
}

}  // namespace

CPowerControlService::CPowerControlService(const char* name, CObject* parent) : CObject(name, parent) {
    instance = this;
}

CPowerControlService::~CPowerControlService() {
    if (instance == this) instance = nullptr;
}

void CPowerControlService::SetPMUBaseAddress(uint64_t base) {
    if (!base) return;
    ++baseCalls;
    if (base != kIspPmuBlock) {
        RUZ_ERR(__FILE__, "PMU base 0x%llx refused: the ISP's power manager is at 0x%llx (%u bytes)\n",
                static_cast<unsigned long long>(base), static_cast<unsigned long long>(kIspPmuBlock), kBlockBytes);
        return;
    }
    if (mPmuBase && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(__FILE__, "PMU address already set %d\n", static_cast<int>(baseCalls));
    mPmuBase = base;
    CLogger::Print("PowerControlSet: pPMUAddress %p\n", reinterpret_cast<void*>(base));
    ZIV_scheduler_pause(kPauseUs);
    CLogger::Print("PowerControlSet: Delay 1ms\n");
    PowerControl(CPowerControlServiceRidez::kDomain8, false);
}

CPowerControlServiceRidez::CPowerControlServiceRidez(const char* name, CObject* parent)
    : CPowerControlService(name, parent) {
    for (uint8_t& s : mState) s = 1;  // on until first switched off
    ruzMutexInit(&mLock);
    DbgLevelSet(30);
    CIspHWStateRidez::powerSwitch = &engineSwitch;
    CIspHWStateRidez::backEndPowered = &backEndPowered;
    RidezTunableManager::backEndPower = &tunablesBackEnd;
}

CPowerControlServiceRidez::~CPowerControlServiceRidez() {
    if (CIspHWStateRidez::powerSwitch == &engineSwitch) CIspHWStateRidez::powerSwitch = nullptr;
    if (CIspHWStateRidez::backEndPowered == &backEndPowered) CIspHWStateRidez::backEndPowered = nullptr;
    if (RidezTunableManager::backEndPower == &tunablesBackEnd) RidezTunableManager::backEndPower = nullptr;
}

bool CPowerControlServiceRidez::refused(uint32_t domain) const {
    if (!mPmuBase) return true;
    if (domain >= kDomains) {
        RUZ_ERR(__FILE__, "%s: no power domain %u\n", Name(), domain);
        return true;
    }
    return domain == kBackEnd && !mEnable;
}

// Polls the domain's register until it reads the asked state, 1 ms apart,
// at most kMaxPolls times.
bool CPowerControlServiceRidez::settle(uint64_t reg, bool on, uint32_t domain) {
    for (uint32_t poll = 0; poll <= kMaxPolls; ++poll) {
        const uint32_t status = ZIV_reg_read32(reg) & kStatus;
        if (on ? status == kStatus : status == 0) return true;
        if (poll < kMaxPolls) ZIV_scheduler_pause(kPauseUs);
    }
    RUZ_ERR(__FILE__, "%s: PMU domain %u hang: not %s after %u ms\n", Name(), domain, on ? "on" : "off", kMaxPolls);
    return false;
}

bool CPowerControlServiceRidez::PowerControl2(uint32_t domain, bool on) {
    if (refused(domain)) return false;
    CScopedLock hold(&mLock);
    const uint64_t reg = mPmuBase + kStride * domain;
    (void)ZIV_reg_read32(reg);
    if (mState[domain] == (on ? 1 : 0)) return true;
    (void)IspTimeCodeGet();
    if (!on) {
        if (domain == kWarp) {
            CISPBESProcDrvRidez::StopWarpM3();
            CISPMSProcDrvRidez::StopFWarpM3();
        }
        ++mOffCount;
        ZIV_reg_write32(reg, kRequestOff);
        if (!settle(reg, false, domain)) return false;
    } else {
        ++mOnCount;
        ZIV_reg_write32(reg, kRequestOn);
        if (!settle(reg, true, domain)) return false;
        if (domain == kWarp) {
            CISPBESProcDrvRidez::LoadWarpM3();
            CISPMSProcDrvRidez::LoadFWarpM3();
        }
        ZIV_reg_write32(kIspPowerWord, ZIV_reg_read32(kIspPowerWord) | 1);
        if (domain == kDomain8) ZIV_reg_write32(kDomain8Word, 1);
    }
    mState[domain] = on ? 1 : 0;
    return true;
}

bool CPowerControlServiceRidez::PowerControl(uint32_t domain, bool on) {
    if (domain != kBackEnd) return PowerControl2(domain, on);
    if (refused(kBackEnd)) return false;  // its group stays as it is too
    CScopedLock hold(&mLock);
    if (on) {
        const bool result = PowerControl2(kBackEnd, true);
        PowerControl2(kBackEnd2, true);
        PowerControl2(kWarp, true);
        return result;
    }
    PowerControl2(kWarp, false);
    PowerControl2(kBackEnd2, false);
    return PowerControl2(kBackEnd, false);
}

bool CPowerControlServiceRidez::GetPowerStatus(uint32_t domain) {
    if (refused(domain)) return false;
    CScopedLock hold(&mLock);
    return mState[domain] != 0;
}

void CPowerControlServiceRidez::Resume() {
    {
        CScopedLock hold(&mLock);
        mState[kDomain8] = 1;
    }
    PowerControl(kDomain8, false);
}

bool CPowerControlServiceRidez::RegisterDomainClientPriv(uint32_t domain, bool registering) {
    if (refused(domain)) return false;
    CScopedLock hold(&mLock);
    if (registering) {
        if (mClients[domain] == 0) PowerControl(domain, true);
        ++mClients[domain];
        return true;
    }
    if (mClients[domain] <= 0) {
        RUZ_ERR(__FILE__, "%s: domain %u has no client to release\n", Name(), domain);
        return false;
    }
    if (--mClients[domain] == 0) PowerControl(domain, false);
    return true;
}
