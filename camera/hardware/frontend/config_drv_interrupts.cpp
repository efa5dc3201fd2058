// The interrupt half of the configuration driver: descriptors built from
// the line table, the dispatch of a line's pending sources, enable and
// mask operations, and the registrations.
//
// The dispatch walks a source's list without the driver's lock (it runs in
// interrupt context, on either CPU). A registration is linked in completely
// before it becomes the list head; an unregistration unlinks its record,
// then waits until no dispatch of the source is running before the record
// can be reused, since a running dispatch may still stand on it.
#include "camera/foundation/device/device_assert.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/platform/managers.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {
constexpr int64_t kDispatchWaitUs = 10;

int LineService(void* driver, int line) {
    return CConfigDrv::ISRCallbackWithSource(driver, static_cast<uint32_t>(line));
}
}  // namespace

void CConfigDrvRidez::BuildDescriptors() {
    mPlaceholder = {kAispNoLine, 0, 0, 0};
    for (const sAispInterruptSourceDesc*& d : mDesc) d = &mPlaceholder;
    for (const sAispInterruptLine& row : kAispInterruptLineTable)
        for (const sAispInterruptEntry& e : row.entries) {
            if (e.source == kAispRowEnd) break;
            auto* d = static_cast<sAispInterruptSourceDesc*>(_ruzMalloc(sizeof(sAispInterruptSourceDesc)));
            DEVICE_ASSERT(d != nullptr);
            *d = {row.line, e.status, e.enable, e.mask};
            mDesc[e.source] = d;
        }
}

void CConfigDrvRidez::RegisterLines() {
    for (uint32_t n = 0; n < kAispLineRows; ++n)
        mLineHandles[n] = CISRManager::instance ? CISRManager::instance->RegisterWithLine(
                                                      kAispInterruptLineTable[n].line, &LineService, this)
                                                : 0;
}

const sAispInterruptSourceDesc& CConfigDrvRidez::Descriptor(uint32_t source) const {
    DEVICE_ASSERT(source < kAispSources);
    return *mDesc[source];
}

void CConfigDrvRidez::ServiceRoutine(int line) {
    const int n = line - static_cast<int>(kAispFirstLine);
    DEVICE_ASSERT(n >= 0 && n < static_cast<int>(kAispLineRows));
    for (const sAispInterruptEntry& e : kAispInterruptLineTable[n].entries) {
        if (e.source == kAispRowEnd) break;
        DEVICE_ASSERT(e.source < kAispSources);
        const sAispInterruptSourceDesc& d = *mDesc[e.source];
        const uint32_t bits = RegRead32(d.status) & d.mask;
        if (!bits) continue;
        CallHandlers(e.source, bits);
        RegWrite32(d.status, bits);  // acknowledge exactly what was dispatched
    }
}

void CConfigDrvRidez::CallHandlers(uint32_t source, uint32_t bits) {
    if (source >= mSourceCount) return;
    mDispatching[source].fetch_add(1);
    for (sHandlerRecord* r = __atomic_load_n(&mSources[source].registered, __ATOMIC_SEQ_CST); r;
         r = __atomic_load_n(&r->next, __ATOMIC_SEQ_CST))
        if (r->callback) r->callback(r->context, bits, source);
    mDispatching[source].fetch_sub(1);
}

void CConfigDrvRidez::InterruptUnregister(uint32_t key) {
    const uint32_t source = key >> 8;
    if (source >= mSourceCount) return;
    Lock();
    if (sHandlerRecord* record = Unlink(source, key)) {
        WaitOutDispatch(source);
        Release(source, record);
    }
    const bool none = mSources[source].count == 0;
    Unlock();
    if (none && source < kAispSources) IRQDisable(source, mDesc[source]->mask);
}

void CConfigDrvRidez::WaitOutDispatch(uint32_t source) const {
    while (mDispatching[source].load() != 0) ZIV_scheduler_pause(kDispatchWaitUs);
}

void CConfigDrvRidez::IRQEnable(uint32_t source, uint32_t bits) {
    const sAispInterruptSourceDesc& d = Descriptor(source);
    if (d.line == kAispNoLine) return;
    RegModify32(d.enable, 0, bits & d.mask);
}

void CConfigDrvRidez::IRQDisable(uint32_t source, uint32_t bits) {
    const sAispInterruptSourceDesc& d = Descriptor(source);
    if (d.line == kAispNoLine) return;
    RegModify32(d.enable, bits & d.mask, 0);
}

void CConfigDrvRidez::IRQSet(uint32_t source) {
    const sAispInterruptSourceDesc& d = Descriptor(source);
    if (d.line == kAispNoLine) return;
    RegWrite32(d.status, d.mask);
}

void CConfigDrvRidez::IRQClearAll(uint32_t source) {
    const sAispInterruptSourceDesc& d = Descriptor(source);
    if (d.line == kAispNoLine) return;
    for (int i = 0; i < 8; ++i) {
        (void)RegRead32(d.status);
        RegWrite32(d.status, d.mask);
    }
}

void CConfigDrvRidez::Unmask(uint32_t source) {
    DEVICE_ASSERT(source < kMaskCounters);
    if (mMaskCount[source] != 0) {
        ++mMaskCount[source];
        return;
    }
    DEVICE_ASSERT(source < kAispSources);
    IRQEnable(source, mDesc[source]->mask);
    if (CISRManager::instance && mDesc[source]->line != kAispNoLine) CISRManager::instance->Unmask(mDesc[source]->line);
    ++mMaskCount[source];
}

// Several sources share a line: the line is masked only once none of them
// is unmasked, or masking one would silence the others.
void CConfigDrvRidez::Mask(uint32_t source) {
    DEVICE_ASSERT(source < kMaskCounters);
    if (--mMaskCount[source] != 0) return;
    DEVICE_ASSERT(source < kAispSources);
    const uint32_t line = mDesc[source]->line;
    if (CISRManager::instance && line != kAispNoLine && !LineUnmasked(line)) CISRManager::instance->Mask(line);
    IRQDisable(source, mDesc[source]->mask);
}

bool CConfigDrvRidez::LineUnmasked(uint32_t line) const {
    for (uint32_t s = 0; s < kAispSources; ++s)
        if (mDesc[s]->line == line && mMaskCount[s] > 0) return true;
    return false;
}
