// The init message and block. Every host region is taken only after its
// whole extent is found inside the host window; a block that fails any
// check is refused with the init failure, never dereferenced.
#include "graphics/host/init_data.h"

#include <string.h>

#include "graphics/host/host_window.h"
#include "time/time_devices.h"
#include "ziv/abort.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/timer.h"
#include "graphics/host/fields.h"

vrez_host_t vrez_host;

namespace vl = vrez_layout;

namespace {

using vrez_fields::get;

constexpr const char* kNoInitData = "Unable to grab init data from host";
constexpr uint64_t kRegionAlign = 8;
constexpr const char* kAllocationsDisabled = "Host-mapped FW allocations are disabled";

// Reads through h.hwconfig, so the caller must have checked that pointer. The values are copied
// once; a later change the host makes to its block does not reach these fields.
void take_configuration(vrez_host_t& h) {
    const uint8_t* c = h.hwconfig;
    h.time_offset = get<uint64_t>(c, vl::kHwTimeOffset);
    h.trace_mask = get<uint32_t>(c, vl::kHwTraceMask);
    h.poll_fatal = get<uint32_t>(c, vl::kHwPollFatal);
    h.progress_interval = get<uint32_t>(c, vl::kHwProgressInterval);
    h.secure_flush = get<uint32_t>(c, vl::kHwSecureFlush);
    h.stamp_option = get<uint32_t>(c, vl::kHwStampOption);
    h.timestamp_window = get<uint64_t>(c, vl::kHwTimestampWindow);
    h.chip_variant = get<uint32_t>(c, vl::kHwChipVariant);
}

}  // namespace

const char* vrezTakeInitBlock(uint64_t address) {
    vrez_host_t& h = vrez_host;
    // Cleared first and set only after the last check, so every refusal below leaves present false
    // even when some pointers are already stored.
    h.present = false;
    const void* block = vrezHostPtr(address, vl::kInitBlockBytes);
    if (!block) return kNoInitData;
    // The fields below are read from this copy, so the host cannot change one between its check
    // and its use.
    memcpy(h.init_area, block, vl::kInitBlockBytes);
    h.init_address = address;
    if (get<uint32_t>(h.init_area, vl::kInitAllocationsEnabled) == 0) return kAllocationsDisabled;
    // The regions' words are read in place: both regions start 8-aligned.
    h.runtime = static_cast<uint8_t*>(
        vrezHostPtr(get<uint64_t>(h.init_area, vl::kInitFirstRegion), vl::kFirstRegionBytes, kRegionAlign));
    h.second = static_cast<uint8_t*>(
        vrezHostPtr(get<uint64_t>(h.init_area, vl::kInitSecondRegion), vl::kSecondRegionBytes, kRegionAlign));
    h.request = vrezHostRecord<vl::HostRequest>(get<uint64_t>(h.init_area, vl::kInitRequestRecord));
    if (!h.runtime || !h.second || !h.request) return kNoInitData;
    // These two addresses are stored inside the runtime region itself, so they can be read only
    // after the null check above.
    h.hwconfig = vrezHostRecord<uint8_t>(get<uint64_t>(h.runtime, vl::kHwConfig), vl::kHwConfigBytes);
    h.recovery = vrezHostRecord<vl::RecoveryControl>(get<uint64_t>(h.runtime, vl::kRecoveryControl));
    if (!h.hwconfig || !h.recovery) return kNoInitData;
    h.init_sequence = get<uint64_t>(h.init_area, vl::kInitInitSequence);
    take_configuration(h);
    h.present = true;
    return nullptr;
}

void vrezFetchInitData() {
    uint64_t message = 0;
    // The endpoints take messages once the host's management link is up.
    ZIV_mgmt_wait_for_services();
    ziv_status_t st = ZIV_mbi_endpoint_receive_msg(vl::kMsgEndpoint, &message, ZIV_MBI_WAIT_FOREVER);
    if (st != ZIV_ST_OK || (message & vl::kInitTypeMask) != vl::kInitType) ZIV_abort("%s", kNoInitData);
    // vrezHostWindowMap puts the window at the top of the address space, where the upper address
    // bits are ones; the OR supplies such ones before the address is checked.
    uint64_t address = message | vl::kInitAddressOnes;
    const char* refusal = vrezTakeInitBlock(address);
    // Compares pointers, not text: it works because vrezTakeInitBlock returns this same constant.
    if (refusal == kAllocationsDisabled)
        ZIV_abort("Host-mapped FW allocations are disabled, but FW only supports enabled (init_data_addr=0x%llx)!",
                  (unsigned long long)address);
    if (refusal) ZIV_abort("%s", refusal);
}

// The address is read again from the runtime block on each call and that one reading is what gets
// checked, so callers must handle null every time, not just the first.
void* vrezRuntimePointer(uint32_t offset, uint64_t bytes, uint64_t align) {
    if (!vrezRuntimeField<uint32_t>(offset)) return nullptr;
    return vrezHostPtr(vrezRuntimeWord64(offset), bytes, align);
}

// The sum wraps at 64 bits, so an offset stored as a two's-complement negative moves the time
// back.
uint64_t vrezHostTime(uint64_t ticks) { return ticks + vrez_host.time_offset; }

// The argument is a mask, not a bit number: 0x2 tests bit 1.
bool vrezTraceEnabled(uint32_t bit) { return vrez_host.trace_mask & bit; }
