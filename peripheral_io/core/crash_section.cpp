// Crash-log section "Cstr": in the crash path the firmware prints its
// endpoints, shim channels, shim bus errors and power-manager registers into
// the host's log buffer and copies that buffer into the crash log. Every
// register read stays inside the window the host configured.
#include "peripheral_io/core/crash_section.h"

#include <string.h>

#include "peripheral_io/core/control_endpoint.h"
#include "peripheral_io/core/devices.h"
#include "peripheral_io/core/diag_log.h"
#include "peripheral_io/core/dma_hooks.h"
#include "peripheral_io/core/endpoint.h"
#include "ziv/crashlog.h"

namespace vorio {

namespace {

constexpr uint32_t kCrashBusError = 3;
constexpr uint32_t kCrashBusAndPower = 4;
constexpr uint32_t kCrashPower = 10;

constexpr uint64_t kAxiErrorStatus = 0xFC004;
constexpr uint64_t kAxiErrorLast = 0xFC014;
constexpr uint64_t kRegisterBytes = 4;

bool windowHolds(const _ziv_device* device, uint64_t offset, uint64_t bytes) {
    return ZIV_dev_is_mapped(device) && offset + bytes <= device->rdi.size;
}

uint32_t readRegister(const _ziv_device* device, uint64_t offset) { return ZIV_reg_read32(device->rdi.base + offset); }

void dumpBusErrors() {
    for (uint32_t b = 0; b < kShimBlockCount; ++b) {
        if (!shimBlockUsable(b)) continue;
        const _ziv_device* block = shimBlockDevice(b);
        if (!block || !windowHolds(block, kAxiErrorLast, kRegisterBytes)) continue;
        if (readRegister(block, kAxiErrorStatus) == 0) continue;
        logPrint("Shim machine check: AXI_Error_Status 0x%08x  AWADDR 0x%08x AWID 0x%08x ARADDR 0x%08x ARID 0x%08x",
                 readRegister(block, 0xFC004), readRegister(block, 0xFC008), readRegister(block, 0xFC00C),
                 readRegister(block, 0xFC010), readRegister(block, 0xFC014));
    }
}

// Devices in the order the power dump numbers them.
const _ziv_device* powerDumpDevice(uint32_t number) {
    switch (number) {
        case 0: return fabricDevice;
        case 1: return shimBlockDevice(2);
        case 2: return shimBlockDevice(0);
        case 3: return shimBlockDevice(1);
        case 4: return shimBlockDevice(4);
        case 5: return shimBlockDevice(3);
        default: return pmgrAonDevice;
    }
}
constexpr uint32_t kPowerDumpDevices = 7;

void dumpPowerRegisters() {
    for (uint32_t n = 0; n < kPowerDumpDevices; ++n) {
        const _ziv_device* device = powerDumpDevice(n);
        if (device && ZIV_dev_is_mapped(device)) continue;
        logPrint("Device %d not mapped, pbase=%p\n", n, device ? reinterpret_cast<void*>(device->rdi.base) : nullptr);
    }
    if (!ZIV_dev_is_mapped(pmgrAonDevice)) {
        logPrint("PMGR_AON not mapped; skipping PS reg dump\n");
        return;
    }
    const SharedBuffer& list = powerRegisterListBuffer();
    if (!list.isMapped) {
        logPrint("PS reg buffer not mapped; skipping PS reg dump\n");
        return;
    }
    const uint8_t* bytes = list.bytes();
    for (uint64_t at = 0; at + sizeof(uint32_t) <= list.size; at += sizeof(uint32_t)) {
        uint32_t offset;
        memcpy(&offset, bytes + at, sizeof offset);
        if (!windowHolds(pmgrAonDevice, offset, kRegisterBytes)) {
            logPrint("PMGR_AON[0x%x] outside the window\n", offset);
            continue;
        }
        logPrint("PMGR_AON[0x%x] = 0x%x\n", offset, readRegister(pmgrAonDevice, offset));
    }
}

void dumpEndpoints() {
    logPrint("---Active Endpoints---\n");
    for (Endpoint* e = gActiveEndpoints.head; e; e = e->next) {
        logPrint("Endpoint(%d) : %s\n", e->index, endpointName(e->index));
        e->dumpMessageLog();
        e->dump();
        logPrint("\n");
    }
    logPrint("---Inactive Endpoints---\n");
    for (Endpoint* e = gInactiveEndpoints.head; e; e = e->next) {
        logPrint("Endpoint(%d) : %s\n", e->index, endpointName(e->index));
        e->dumpMessageLog();
        logPrint("\n");
    }
}

void dumpShims() {
    logPrint("Shim states:\n");
    for (uint32_t c = 0; c < kShimChannelCount; ++c) {
        if (shimChannelExists(c, kDirectionM2D)) {
            logPrint("Index %d: M2D\n", c);
            dumpShimChannel(c, kDirectionM2D);
        }
        if (shimChannelExists(c, kDirectionD2M)) {
            logPrint("Index %d: D2M\n", c);
            dumpShimChannel(c, kDirectionD2M);
        }
    }
}

}  // namespace

uint32_t writeCrashSection(void*, void* destination, uint32_t maximum) {
    const SharedBuffer& log = logBuffer();
    if (!log.isMapped) return 0;
    uint32_t length = log.size < maximum ? static_cast<uint32_t>(log.size) : maximum;
    uint32_t type = ZIV_crashlog_get_crashlog_type();
    if (type == kCrashBusError || type == kCrashBusAndPower) dumpBusErrors();
    if (type == kCrashPower || type == kCrashBusAndPower) dumpPowerRegisters();
    dumpEndpoints();
    dumpShims();
    memcpy(destination, log.bytes(), length);
    return length;
}

}  // namespace vorio
