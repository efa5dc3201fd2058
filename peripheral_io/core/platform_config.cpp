// Platform configuration the control endpoint applies from host tables:
// device register ranges (items 26/27), tunables (30..33) and interrupt
// forwarding (38/39). Tables are read only within their mapped size;
// malformed tables end the firmware, as the protocol has no reply for a
// table that was accepted as an address and a size.
#include <stdlib.h>
#include <string.h>

#include "kernel/dev/intc.h"
#include "peripheral_io/core/control_endpoint_internal.h"
#include "peripheral_io/core/devices.h"
#include "peripheral_io/core/diag_log.h"
#include "peripheral_io/core/dma_hooks.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"

namespace vorio {

namespace {

struct DeviceRange {
    uint64_t base;
    uint64_t size;
};
static_assert(sizeof(DeviceRange) == 16);
constexpr uint32_t kDeviceRangeRecords = 5;
enum RangeRecord : uint32_t { kRangePmgrAon, kRangeShimBlock4, kRangeShimBlock3, kRangeFabric, kRangeIrqForward };

struct Tunable {
    uint32_t offset;
    uint32_t width;
    uint64_t mask;
    uint64_t value;
};
static_assert(sizeof(Tunable) == 24);

struct ForwardEntry {
    uint32_t local;
    uint32_t forwarded;
};
static_assert(sizeof(ForwardEntry) == 8);

constexpr uint32_t kForwardOptions = 0x200;

uint32_t wrapperLine(uint32_t number) { return (number & 0x3FF) | 0x10000; }

// The ranges are applied after every item 26/27 message: a window already
// mapped is kept, since configuring it again would mark it unmapped under
// its users.
bool configureOnce(_ziv_device* device, const DeviceRange& r) {
    if (ZIV_dev_is_mapped(device)) return false;
    ZIV_dev_configure_mmio(device, r.base, r.size);
    return true;
}

bool configureAndMap(_ziv_device* device, const DeviceRange& r) {
    if (!configureOnce(device, r)) return false;
    ZIV_dev_map_registers(device);
    return true;
}

void noForwardHandler(void*) {}

// Runs in interrupt context: the local line stays disabled for good.
void forwardInterrupt(void* context) {
    const ForwardEntry* entry = static_cast<const ForwardEntry*>(context);
    ZIV_interrupt_disable(wrapperLine(entry->local));
    ZIV_DEVICE_METHOD(irqForwardDevice, ZIV_INTC_RAISE, ziv_intc_raise_t)(irqForwardDevice, entry->forwarded);
}

bool tunableInsideWindow(const Tunable& t, const _ziv_device* device) {
    return uint64_t(t.offset) + t.width <= device->rdi.size;
}

void applyTunable(const Tunable& t, _ziv_device* device) {
    uint64_t address = device->rdi.base + t.offset;
    uint64_t reg = t.width == 4 ? ZIV_reg_read32(address) : ZIV_reg_read64(address);
    if ((reg & t.mask) == (t.value & t.mask)) return;
    uint64_t updated = (reg & ~t.mask) | (t.value & t.mask);
    if (t.width == 4) {
        ZIV_reg_write32(address, static_cast<uint32_t>(updated));
    } else {
        ZIV_reg_write64(address, updated);
    }
}

}  // namespace

void applyDeviceRanges(const SharedBuffer& ranges) {
    uint64_t records = ranges.size / sizeof(DeviceRange);
    if (records > kDeviceRangeRecords) records = kDeviceRangeRecords;
    const auto* table = reinterpret_cast<const DeviceRange*>(ranges.bytes());
    for (uint32_t i = 0; i < records; ++i) {
        DeviceRange r = table[i];
        if (r.base == 0 || r.size == 0) continue;
        switch (i) {
            case kRangePmgrAon: configureAndMap(pmgrAonDevice, r); break;
            case kRangeShimBlock4:
            case kRangeShimBlock3:
                if (_ziv_device* block = shimBlockDevice(i == kRangeShimBlock4 ? 4 : 3)) configureOnce(block, r);
                break;
            case kRangeFabric: configureAndMap(fabricDevice, r); break;
            case kRangeIrqForward:
                if (configureAndMap(irqForwardDevice, r))
                    ZIV_DEVICE_CONTROL(irqForwardDevice, ZIV_DEV_START, 0, nullptr);
                break;
        }
    }
}

void applyTunables(const SharedBuffer& table, _ziv_device* device) {
    if (table.size < sizeof(Tunable)) return;
    if (table.size % sizeof(Tunable) != 0) ZIV_abort("Invalid tunable buffer size: %lu\n", (unsigned long)table.size);
    if (!ZIV_dev_is_mapped(device)) {
        logPrint("Tunables for an unmapped device skipped\n");
        return;
    }
    const auto* entries = reinterpret_cast<const Tunable*>(table.bytes());
    for (uint64_t i = 0; i < table.size / sizeof(Tunable); ++i) {
        Tunable t = entries[i];
        if (t.width == 0) continue;
        if (t.width != 4 && t.width != 8) ZIV_abort("Invalid tunable size: %u\n", t.width);
        if (!tunableInsideWindow(t, device)) ZIV_abort("Invalid tunable offset: 0x%x\n", t.offset);
        applyTunable(t, device);
    }
}

void forwardInterrupts(const SharedBuffer& table) {
    if (table.size % sizeof(ForwardEntry) != 0)
        ZIV_abort("Invalid IRQ forwarding buffer size: %lu\n", (unsigned long)table.size);
    uint64_t count = table.size / sizeof(ForwardEntry);
    // The interrupt handlers keep their entries for ever: copy them out of
    // host memory so the host cannot change a line under a handler.
    auto* entries = static_cast<ForwardEntry*>(malloc(count * sizeof(ForwardEntry)));
    if (!entries) ZIV_abort("No memory for %lu forwarded interrupts\n", (unsigned long)count);
    memcpy(entries, table.bytes(), count * sizeof(ForwardEntry));
    for (uint64_t i = 0; i < count; ++i) {
        ForwardEntry* e = &entries[i];
        _ziv_device* fwd = irqForwardDevice;
        ziv_status_t status =
            ZIV_DEVICE_METHOD(fwd, ZIV_INTC_ATTACH, ziv_intc_attach_t)(fwd, e->forwarded, noForwardHandler, nullptr);
        if (status == ZIV_ST_OK)
            status =
                ZIV_DEVICE_METHOD(fwd, ZIV_INTC_CONFIGURE, ziv_intc_configure_t)(fwd, e->forwarded, kForwardOptions);
        if (status != ZIV_ST_OK) {
            logPrint("IRQ %u not forwarded to %u: 0x%x\n", e->local, e->forwarded, status);
            continue;
        }
        ZIV_interrupt_attach(wrapperLine(e->local), forwardInterrupt, e);
        ZIV_interrupt_enable(wrapperLine(e->local));
    }
}

}  // namespace vorio
