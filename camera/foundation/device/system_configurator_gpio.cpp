// The configurator's GPIO access over the board's GPIO map, its debug
// functions and report, and the algorithm control's misc object.
#include <stdio.h>

#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {
constexpr unsigned long long kDbgAux = 1010, kDbgGpioSet = 9910, kDbgGpioRead = 9911, kDbgGpioInfo = 9918;
constexpr unsigned long long kGpioInfoTable = 0x20180323, kGpioInfoLevels = 0x20180322;
}  // namespace

// ---- resolving an index

CGPIODriver* CSystemConfigurator::GpioResolve(uint32_t index, const sGpioMapEntry** entry, bool forSet) {
    const sGpioMapEntry* e = mTable && index < mTable->gpioCount ? mTable->GpioEntryGet(index) : nullptr;
    CGPIODriver* d = e && e->driver ? e->driver() : nullptr;
    if (!d) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print(forSet ? "gpio %d not exist!" : "gpio %d not exist!\n", static_cast<int>(index));
        return nullptr;
    }
    if (!d->IsValidLine(e->line)) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s invalid gpio index %d\n", d->Name(), static_cast<int>(index));
        return nullptr;
    }
    *entry = e;
    return d;
}

uint8_t CSystemConfigurator::GpioRefCount(uint32_t index) const {
    return mTable && mTable->refCounts && index < mTable->gpioCount ? mTable->refCounts[index] : 0;
}

uint32_t CSystemConfigurator::GpioSet(uint32_t index, bool on) {
    const sGpioMapEntry* e = nullptr;
    CGPIODriver* d = GpioResolve(index, &e, true);
    if (!d) return 1;
    if (!mTable->IsSharedGpio(index) || !mTable->refCounts) return d->GpioSet(e->line, on);
    CScopedLock hold(mGpioLock);
    uint8_t& count = mTable->refCounts[index];
    uint32_t st = 0;
    if (on) {
        if (count == 0) st = d->GpioSet(e->line, true);
        if (count < 0xFF) ++count;
        return st;
    }
    if (count == 0) {
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("gpio %d unbalanced ON/OFF\n", static_cast<int>(index));
    } else {
        --count;
    }
    if (count == 0) st = d->GpioSet(e->line, false);
    return st;
}

uint32_t CSystemConfigurator::GpioForceSet(uint32_t index, bool on) {
    if (!on && index == kAllGpioCounts) {
        for (uint16_t i = 0; mTable && mTable->refCounts && i < mTable->gpioCount; ++i) mTable->refCounts[i] = 0;
        return 0;
    }
    const sGpioMapEntry* e = nullptr;
    CGPIODriver* d = GpioResolve(index, &e, false);
    if (!d) return 1;
    uint8_t* count = mTable->refCounts ? &mTable->refCounts[index] : nullptr;
    if (on) {
        if (count && *count < 0xFF) ++*count;
        return d->GpioSet(e->line, true);
    }
    if (count) *count = 0;
    return d->GpioSet(e->line, false);
}

uint32_t CSystemConfigurator::GpioRead(uint32_t index) {
    const sGpioMapEntry* e = nullptr;
    CGPIODriver* d = GpioResolve(index, &e, false);
    if (!d) return 0;
    if (!mTable->IsSharedGpio(index)) return d->GpioRead(e->line);
    CScopedLock hold(mGpioLock);
    return d->GpioRead(e->line);
}

uint32_t CSystemConfigurator::GpioSetHiZ(uint32_t index) {
    const sGpioMapEntry* e = nullptr;
    CGPIODriver* d = GpioResolve(index, &e, false);
    return d ? d->GpioSetHiZ(e->line) : 1;
}

uint32_t CSystemConfigurator::getRCAMStrobeGpio(uint16_t& index) const {
    if (!mTable || mTable->rcamStrobeGpio >= mTable->gpioCount) return 0;
    index = mTable->rcamStrobeGpio;
    return 1;
}

uint32_t CSystemConfigurator::GpioIsrRegister(uint32_t index, volatile unsigned long* semaphore) {
    const sGpioMapEntry* e = nullptr;
    CGPIODriver* d = GpioResolve(index, &e, false);
    return d ? d->GpioInterruptRegister(e->line, semaphore) : 1;
}

uint32_t CSystemConfigurator::GpioIsrUnregister(uint32_t index, volatile unsigned long* semaphore) {
    const sGpioMapEntry* e = nullptr;
    CGPIODriver* d = GpioResolve(index, &e, false);
    return d ? d->GpioInterruptUnregister(e->line, semaphore) : 1;
}

uint32_t CSystemConfigurator::GpioIsrClear(uint32_t index) {
    const sGpioMapEntry* e = nullptr;
    CGPIODriver* d = GpioResolve(index, &e, false);
    return d ? d->GpioInterruptClear(e->line) : 1;
}

uint32_t CSystemConfigurator::VavevoInterruptCtrl(bool enable, volatile unsigned long* semaphore) {
    uint32_t index = 0;
    if (!mTable || !mTable->GetVavevoIntIndex(index)) return 0;
    const uint32_t st = enable ? GpioIsrRegister(index, semaphore) : GpioIsrUnregister(index, semaphore);
    return st == 0 ? 1 : 0;
}

uint32_t CSystemConfigurator::VavevoIntEventClear() {
    uint32_t index = 0;
    if (!mTable || !mTable->GetVavevoIntIndex(index)) return 0;
    return GpioIsrClear(index) == 0 ? 1 : 0;
}

// ---- the drivers of the map

uint32_t CSystemConfigurator::GeneralGpioInit() {
    if (CResourcePool::instance && !mGpioLock) mGpioLock = CResourcePool::instance->Acquire();
    if (mTable) mTable->GpioMapInit(this);
    return 0;
}

void CSystemConfigurator::GpioReset() {
    for (uint32_t i = 0; mTable && i < CConnectivityTable::kGpioDrivers; ++i)
        if (mTable->gpioDrivers[i]) mTable->gpioDrivers[i]->Reset();
}

void CSystemConfigurator::GpioSuspend() {
    for (int i = CConnectivityTable::kGpioDrivers - 1; mTable && i >= 0; --i) {
        CGPIODriver* d = mTable->gpioDrivers[i];
        if (d && d->DeInitialize())
            CLogger::Print("%s: %s GPIO %lu deinit failed!\n", Name(), d->Name(), static_cast<unsigned long>(i));
    }
    GpioForceSet(kAllGpioCounts, false);
}

void CSystemConfigurator::GeneralGpioDeinit() {
    for (int i = CConnectivityTable::kGpioDrivers - 1; mTable && i >= 0; --i) {
        CGPIODriver*& d = mTable->gpioDrivers[i];
        if (!d) continue;
        if (d->DeInitialize())
            CLogger::Print("%s: %s GPIO %lu deinit failed!\n", Name(), d->Name(), static_cast<unsigned long>(i));
        delete d;
        d = nullptr;
    }
    if (CResourcePool::instance && mGpioLock) CResourcePool::instance->Return(mGpioLock);
}

// ---- report and debug functions

void CSystemConfigurator::Info() const {
    CObject::Info();
    Out()("statsMS=%d,IR-RGB=%d,rBWR=%d,wBWR=%d MBs,ZuraCtrlEn=%d\n", mStatsMaster, static_cast<int>(mIrRgbMode),
          static_cast<int>(mLastReadBandwidth), static_cast<int>(mLastWriteBandwidth), mZuraControlEnabled ? 1 : 0);
    if (mTable) mTable->Info(Out());
}

unsigned long long CSystemConfigurator::SpecialFn(unsigned long long, unsigned long long code, unsigned long long aux,
                                                  unsigned long long value) {
    switch (code) {
        case kDbgAux:
            CLogger::Print("vcList[%d].connectivity.AUX = %d\n", static_cast<int>(aux), static_cast<int>(value));
            if (!mTable || aux >= CConnectivityTable::kMaxChannels) {
                CLogger::Print("vc %d INVALID\n", static_cast<int>(aux));
                return 1;
            }
            mTable->vcList[aux].connectivity.AUX = static_cast<int32_t>(value);
            return 0;
        case kDbgGpioSet: return GpioSet(static_cast<uint32_t>(aux), value != 0);
        case kDbgGpioRead:
            CLogger::Print("gpio(%d) = %d\n", static_cast<int>(aux),
                           static_cast<int>(GpioRead(static_cast<uint32_t>(aux))));
            return 0;
        case kDbgGpioInfo:
            if (aux == kGpioInfoTable && mTable) mTable->GpioInfo();
            for (uint16_t i = 0; aux == kGpioInfoLevels && mTable && i < mTable->gpioCount; ++i)
                CLogger::Print("gpio(%02d) = %d\n", i, static_cast<int>(GpioRead(i)));
            return 0;
        default: return 0;
    }
}
