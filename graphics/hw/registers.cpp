#include "graphics/hw/registers.h"

#include <string.h>

#include "arch/cpu.h"
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/command_path.h"
#include "graphics/power/mtr.h"
#include "time/timebase_device.h"
#include "ziv/cache.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/thread.h"

namespace vl = vrez_layout;

vrez_register_window vrezRegisterWindowTable[kVrezWindows];
vrez_counter_selection vrezCounterSelection;
uint32_t vrezUnitBound;

namespace {

constexpr uint32_t kIndirectSelect = 0x4000, kIndirectData = 0x4008;
constexpr uint32_t kHolvoIdentification = 0x401C, kClusterShift = 12, kClusterMask = 0xFF;
constexpr uint32_t kCounterBlockConstant = 0x11000;
constexpr uint32_t kGpuLine = 0x10000, kAlarmLine = 0x10008;
constexpr uint32_t kMaskedLines[] = {0x10001, 0x10002, 0x10003};
constexpr uint32_t kPresenceWord = 16;  // the trailer's first word
constexpr uint32_t kFaultMaskDefault = 0x7, kFaultMaskVariant = 0xF;
constexpr uint32_t kFaultStatus = 0x10a10;

// A register outside its window (or of a window the host did not give)
// reads as all ones and is not written.
bool reach(uint32_t window, uint32_t offset, uint32_t bytes, uint64_t* address) {
    if (window >= kVrezWindows) return false;
    const vrez_register_window& w = vrezRegisterWindowTable[window];
    if (!w.base || offset > w.bytes || bytes > w.bytes - offset) return false;
    *address = w.base + offset;
    return true;
}

// The chip's registers lie in its device window; a host-given window
// elsewhere would turn every access into a bus error.
constexpr uint64_t kDeviceWindowBase = 0x200000000ull, kDeviceWindowBytes = 0x100000000ull;
bool in_device_window(const vrez_register_window& w) {
    return w.base >= kDeviceWindowBase && w.bytes != 0 && w.base - kDeviceWindowBase < kDeviceWindowBytes &&
           w.bytes <= kDeviceWindowBytes - (w.base - kDeviceWindowBase);
}

void gpu_interrupt(void*) {
    vrezPostEvent(&vrezInterruptEvents, bit(31));
    ZIV_interrupt_disable(kGpuLine);  // the interrupt thread enables it again
    if (vrezGpuRead64(kFaultStatus) & vrezFaultBits()) vrezPostEvent(&vrezRecoveryEvents, bit(kRecoveryFault));
}

}  // namespace

void vrezSpin() { (void)ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0); }

uint64_t vrezTicks() {
    if (ZIV_DEV_TIMEBASE) return ziv_generic_timebase_read(ZIV_DEV_TIMEBASE);
    return ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0);
}

uint32_t vrezRead32(uint32_t window, uint32_t offset) {
    uint64_t a;
    if (reach(window, offset, 4, &a)) return ZIV_reg_read32(a);
    vrezSpin();  // a poll on a missing window must still see time pass
    return ~0u;
}
uint64_t vrezRead64(uint32_t window, uint32_t offset) {
    uint64_t a;
    if (reach(window, offset, 8, &a)) return ZIV_reg_read64(a);
    vrezSpin();
    return ~0ull;
}
void vrezWrite32(uint32_t window, uint32_t offset, uint32_t value) {
    uint64_t a;
    if (reach(window, offset, 4, &a)) ZIV_reg_write32(a, value);
}
void vrezWrite64(uint32_t window, uint32_t offset, uint64_t value) {
    uint64_t a;
    if (reach(window, offset, 8, &a)) ZIV_reg_write64(a, value);
}

uint32_t vrezIndirectWindow() {
    static constexpr uint32_t kByChannel[] = {0xD0, 0xE0, 0xC0, 0xA0, 0xB0, 0xF0};
    return kByChannel[vrezLogChannel()];
}
uint64_t vrezIndirectRead(uint64_t select) {
    uint32_t w = vrezIndirectWindow();
    vrezGpuWrite64(w | kIndirectSelect, select);
    return vrezGpuRead64(w | kIndirectData);
}
void vrezIndirectWrite(uint64_t select, uint64_t value) {
    uint32_t w = vrezIndirectWindow();
    vrezGpuWrite64(w | kIndirectSelect, select);
    vrezGpuWrite64(w | kIndirectData, value);
}

void vrezCopyRegisterWindows() {
    memset(vrezRegisterWindowTable, 0, sizeof vrezRegisterWindowTable);
    const uint8_t* d = vrez_host.hwconfig + vl::kHwWindowDescriptors;
    for (uint32_t i = 0; i < vl::kHwWindowCount; ++i, d += vl::kHwWindowDescriptorBytes) {
        uint32_t present;
        memcpy(&present, d + kPresenceWord, 4);
        if (!present) continue;
        vrez_register_window w;
        memcpy(&w, d, sizeof w);
        if (!in_device_window(w)) {
            vrezFirmwareLog("register window %u at 0x%llx (0x%llx bytes) outside the chip's device window: not used", i,
                            (unsigned long long)w.base, (unsigned long long)w.bytes);
            continue;
        }
        vrezRegisterWindowTable[i] = w;
    }
}

void vrezStartupValues() {
    vrezFirmwareLog("Grafel initializing");
    memcpy(&vrezUnitBound, vrez_host.hwconfig + vl::kHwUnitBound, 4);
    vrez.gpu_clusters = (vrezRead32(kWindowHolvo, kHolvoIdentification) >> kClusterShift) & kClusterMask;
}

void vrezCopyCounterSelection() {
    uint32_t n;
    memcpy(&n, vrez_host.hwconfig + vl::kHwCounterCount, 4);
    if (n > vl::kHwCounterMax) n = vl::kHwCounterMax;
    vrezCounterSelection.count = n;
    vrezCounterSelection.unit_bound = vrezUnitBound;
    vrezCounterSelection.block_constant = kCounterBlockConstant;
    memcpy(vrezCounterSelection.entries, vrez_host.hwconfig + vl::kHwCounterSelection, 4 * n);
    ZIV_cache_clean(&vrezCounterSelection, sizeof vrezCounterSelection);
}

uint64_t vrezFaultBits() { return vrez_host.chip_variant == 2 ? 3ull << 34 : 1ull << 35; }

void vrezGpuInterruptsEnable() {
    vrezGpuWrite64(kVrezInterruptEnable, vrezEnabledInterrupts);
    ZIV_interrupt_enable(kGpuLine);
    ZIV_interrupt_enable(kAlarmLine);
}

void vrezGpuInterruptsSetup() {
    for (uint32_t line : kMaskedLines) ZIV_interrupt_disable(line);
    ZIV_interrupt_attach(kAlarmLine, vrezMTRAlarmHandler, nullptr);
    ZIV_interrupt_attach(kGpuLine, gpu_interrupt, nullptr);
    vrez.fault_mask = vrez_host.chip_variant ? kFaultMaskVariant : kFaultMaskDefault;
}
