/*
 * Keeps a use count for each interrupt source, so that several users can share one, and reads the
 * engine's time base from fixed registers. Mask and Unmask drive the count and reach the hardware
 * through the source's descriptor, first or last user only.
 */
#include "neural/drivers/config_drv_kusk.h"

#include "framework/platform/managers.h"
#include "neural/drivers/engine_map.h"
#include "ziv/device.h"

// The zero mask is what keeps the zero offsets harmless: each register write is guarded by a test
// of the mask.
const CConfigDrvKusk::sIrqDescriptor CConfigDrvKusk::kDefaultDescriptor = {kNoInterrupt, 0, 0, 0};

CConfigDrvKusk::CConfigDrvKusk(const char* name, CObject* parent, void* registerBase)
    : CConfigDrv(name, parent, registerBase) {
    // Filling each slot lets the other methods follow the table pointer without a null check.
    for (uint32_t s = 0; s < kSources; ++s) {
        mTable[s] = &kDefaultDescriptor;
        mUseCount[s] = 0;
    }
}

uint32_t CConfigDrvKusk::InterruptRegister(uint32_t source, ConfigDrvCallback callback, void* context) {
    return CConfigDrv::InterruptRegister(source, callback, context);
}

void CConfigDrvKusk::InterruptUnregister(uint32_t key) {
    CConfigDrv::InterruptUnregister(key);
    // Tested after the base class has dropped the handler, so the source is disabled once no
    // handler of source 0 remains.
    if (HandlerCount(0) == 0) IRQDisable(0, mTable[0]->mask);
}

void CConfigDrvKusk::IRQSet(uint32_t source) {
    if (source >= kSources) return;
    const sIrqDescriptor* d = mTable[source];
    if (d->mask) RegWrite32(d->setOffset, d->mask);
}

void CConfigDrvKusk::IRQEnable(uint32_t source, uint32_t bits) {
    if (source >= kSources) return;
    const sIrqDescriptor* d = mTable[source];
    if (bits & d->mask) RegModify32(d->enableOffset, 0, bits & d->mask);
}

void CConfigDrvKusk::IRQDisable(uint32_t source, uint32_t bits) {
    if (source >= kSources) return;
    const sIrqDescriptor* d = mTable[source];
    if (bits & d->mask) RegModify32(d->enableOffset, bits & d->mask, 0);
}

void CConfigDrvKusk::Unmask(uint32_t source) {
    if (source >= kSources) return;
    const sIrqDescriptor* d = mTable[source];
    // Two Unmask calls followed by one Mask leave the count at 1 and the source enabled.
    if (mUseCount[source] == 0) {
        IRQEnable(source, d->mask);
        if (d->interrupt != kNoInterrupt && CISRManager::instance) CISRManager::instance->Unmask(d->interrupt);
    }
    ++mUseCount[source];
}

void CConfigDrvKusk::Mask(uint32_t source) {
    // The zero test stops an unmatched Mask from wrapping the unsigned count.
    if (source >= kSources || mUseCount[source] == 0) return;
    const sIrqDescriptor* d = mTable[source];
    if (--mUseCount[source] != 0) return;
    if (d->interrupt != kNoInterrupt && CISRManager::instance) CISRManager::instance->Mask(d->interrupt);
    IRQDisable(source, d->mask);
}

void CConfigDrvKusk::TimeCodeGet(uint32_t* low, uint32_t* high) {
    const uint32_t l = ZIV_reg_read32(kVektTimeCodeLow);
    const uint32_t h = ZIV_reg_read32(kVektTimeCodeHigh);
    if (low) *low = l;
    if (high) *high = h;
}

uint32_t CConfigDrvKusk::IspTimerFrequency() { return ZIV_reg_read32(kVektTimerFrequency); }

uint32_t CConfigDrvKusk::ClockToMicroSecondConvert(uint32_t clocks) {
    const uint32_t frequency = IspTimerFrequency();
    // Whole-number division drops the remainder: 100 clocks at a reading of 24 give 4. A reading
    // of 0 gives 0 instead of dividing by zero.
    return frequency ? clocks / frequency : 0;
}

CConfigDrv* CConfigDrvZaroInit(CObject* parent) {
    return new CConfigDrvKusk("KuskConfigDrv", parent, reinterpret_cast<void*>(kVektEngineBase));
}
