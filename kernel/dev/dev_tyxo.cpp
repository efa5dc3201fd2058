// Coprocessor control block (ZIV_dev_tyxo): the core's control registers A
// and B (two implementation-defined system registers, written together
// with their saved copies under the device spinlock), the wrapper control
// word, the chip-variant bit, and the host-patched register tunables.
//
// Contract: start maps the 4 MiB core window, applies the tunables for the
// chip revision, and then owns the controls: power-down states force A and
// B to all ones and block core access, resume restores what was saved.
// The setters and getters may be called from any context (they only take
// the spinlock); start, hibernate and resume run on the start-up or power
// thread. Tunables are host input: a block is used only when its header and
// all its entries lie inside the region the host patched, entries outside
// the window or misaligned are skipped, and a block marked 0xFFFFFFFF is
// never applied.
#include <string.h>

#include "arch/cpu.h"
#include "dev/dev_window.h"
#include "dev/power_view.h"
#include "dev/resume_hooks.h"
#include "dev/tyxo_internal.h"
#include "startup/image.h"
#include "startup/patchbay.h"
#include "startup/startup.h"

// The crash log joins the image through this (weak: without it no section
// is registered).
extern "C" ziv_status_t ZIV_crashlog_register_handler(uint32_t tag, uint32_t flags,
                                                      uint32_t (*writer)(void* context, void* data, uint32_t room),
                                                      void* context) __attribute__((weak));

namespace {

constexpr uint64_t kDefaultCoreBase = 0x24A000000ull;
constexpr uint64_t kWindowBytes = 4ull << 20;

constexpr uint32_t kControlA = ZIV_SYSREG(3, 7, 15, 4, 0);
constexpr uint32_t kControlB = ZIV_SYSREG(3, 5, 15, 7, 0);
constexpr uint64_t kControlsOn = 1;
constexpr uint64_t kControlsPoweredDown = ~0ull;

constexpr uint64_t kWrapperControl = 0x90004;
constexpr uint64_t kAccessControl = 0x150000;
constexpr uint64_t kAccessBlocked = 1ull << 39;

constexpr uint32_t kRevisionUnknown = 0xFFFFFFFFu;
constexpr uint32_t kRevisionLimitWhenMissing = 255;
constexpr uint64_t kDeepStateFrom = 10;
constexpr uint64_t kLastShallowState = 9;

constexpr uint32_t kCrashTag = ziv_tag("Ctyx");
constexpr uint32_t kCrashFlags = 0x100;

tyxo_device s_tyxo;
_ziv_resume_hook s_reapply_hook;

tyxo_device* as_tyxo(_ziv_device* device) { return reinterpret_cast<tyxo_device*>(device); }

// ---- registers ----

uint32_t read32(tyxo_device* tyxo, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&tyxo->base.rdi);
    return ZIV_reg_read32(tyxo->base.rdi.base + offset);
}

void write32(tyxo_device* tyxo, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&tyxo->base.rdi);
    ZIV_reg_write32(tyxo->base.rdi.base + offset, value);
}

void set_access_blocked(tyxo_device* tyxo, bool blocked) {
    uint64_t value = ziv_tyxo_v4_read64(tyxo, kAccessControl);
    value = blocked ? (value | kAccessBlocked) : (value & ~kAccessBlocked);
    ziv_tyxo_v4_write64(tyxo, kAccessControl, value);
}

// ---- tunables ----

struct tunables_block {
    ziv_tunables_header header;
    const uint8_t* entries;
};

bool is_wide(const tunables_block& b) { return (b.header.flags & ZIV_TUNABLES_FLAG_64BIT) != 0; }
uint32_t entry_bytes(bool wide) { return wide ? sizeof(ziv_tunable64) : sizeof(ziv_tunable32); }

// Walks the blocks of one region; false once no further complete block
// follows (end of region, a header of another format, or entries past the
// end).
bool next_block(const ziv_tunables_region& region, uint32_t* cursor, tunables_block* out) {
    const auto* bytes = static_cast<const uint8_t*>(region.start);
    if (bytes == nullptr || *cursor > region.bytes || region.bytes - *cursor < sizeof(ziv_tunables_header))
        return false;
    memcpy(&out->header, bytes + *cursor, sizeof out->header);
    if (out->header.version != ZIV_TUNABLES_VERSION) return false;
    uint32_t body = out->header.count * entry_bytes(is_wide(*out));
    uint32_t after_header = *cursor + sizeof(ziv_tunables_header);
    if (region.bytes - after_header < body) return false;
    out->entries = bytes + after_header;
    *cursor = after_header + body;
    return true;
}

// The `_ziv_tunables` section as the records describe it; a record that
// points outside the image falls back to the section itself.
ziv_tunables_region section_region(void) {
    uint64_t link = reinterpret_cast<uintptr_t>(ziv_patch_read(_ziv_patch_tunables_start));
    uint32_t bytes = ziv_patch_read(_ziv_patch_tunables_size);
    if (ziv_link_in_image(link, bytes)) return ziv_tunables_region{ziv_host_from_link(link), bytes};
    return ziv_tunables_region{_ziv_platform_tyxo_tunables_block, ZIV_TUNABLES_BYTES};
}

uint32_t revision_limit(void) {
    if (_ziv_patch_ZIV_soc_revision.length == 0) return kRevisionLimitWhenMissing;
    uint32_t revision = ziv_patch_read(_ziv_patch_ZIV_soc_revision);
    return revision == kRevisionUnknown ? kRevisionLimitWhenMissing : revision;
}

bool applies(const tunables_block& b, uint32_t limit) {
    return b.header.revision != ZIV_TUNABLES_NEVER && b.header.revision <= limit;
}

// Highest applicable revision per entry width; the first of equals wins.
void choose_blocks(const ziv_tunables_region* regions, uint32_t count, uint32_t limit, tunables_block* narrow,
                   bool* have_narrow, tunables_block* wide, bool* have_wide) {
    *have_narrow = *have_wide = false;
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t cursor = 0;
        tunables_block b;
        while (next_block(regions[r], &cursor, &b)) {
            if (!applies(b, limit)) continue;
            tunables_block* best = is_wide(b) ? wide : narrow;
            bool* have = is_wide(b) ? have_wide : have_narrow;
            if (*have && b.header.revision <= best->header.revision) continue;
            *best = b;
            *have = true;
        }
    }
}

bool register_fits(tyxo_device* tyxo, uint32_t offset, uint32_t width) {
    return offset % width == 0 && offset <= tyxo->base.rdi.size && width <= tyxo->base.rdi.size - offset;
}

void apply_block(tyxo_device* tyxo, const tunables_block& b) {
    bool wide = is_wide(b);
    for (uint32_t i = 0; i < b.header.count; ++i) {
        const uint8_t* at = b.entries + i * entry_bytes(wide);
        if (wide) {
            ziv_tunable64 e;
            memcpy(&e, at, sizeof e);
            if (e.offset == ZIV_TUNABLES_END) return;
            uint32_t offset = e.offset & ZIV_TUNABLES_OFFSET_MASK;
            if (!register_fits(tyxo, offset, 8)) continue;
            uint64_t value = ziv_tyxo_v4_read64(tyxo, offset);
            ziv_tyxo_v4_write64(tyxo, offset, (value & ~e.clear_mask) | e.set_value);
        } else {
            ziv_tunable32 e;
            memcpy(&e, at, sizeof e);
            if (e.offset == ZIV_TUNABLES_END) return;
            uint32_t offset = e.offset & ZIV_TUNABLES_OFFSET_MASK;
            if (!register_fits(tyxo, offset, 4)) continue;
            uint32_t value = read32(tyxo, offset);
            write32(tyxo, offset, (value & ~e.clear_mask) | e.set_value);
        }
    }
}

void apply_tunables(tyxo_device* tyxo) {
    ziv_tunables_region section;
    const ziv_tunables_region* regions = tyxo->tunables;
    uint32_t count = tyxo->tunables_count;
    if (regions == nullptr) {
        section = section_region();
        regions = &section;
        count = 1;
    }
    tunables_block narrow, wide;
    bool have_narrow, have_wide;
    choose_blocks(regions, count, revision_limit(), &narrow, &have_narrow, &wide, &have_wide);
    if (have_narrow) apply_block(tyxo, narrow);
    if (have_wide) apply_block(tyxo, wide);
}

void reapply_tunables(void* context) { apply_tunables(static_cast<tyxo_device*>(context)); }

// ---- controls ----

ziv_status_t lock_controls(tyxo_device* tyxo) { return ZIV_spinlock_lock(&tyxo->lock); }
void unlock_controls(tyxo_device* tyxo, ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&tyxo->lock);
}

void write_a(tyxo_device* tyxo, uint64_t value) {
    ziv_cpu_sysreg_write(kControlA, value);
    tyxo->saved_a = value;
    tyxo->a_set = 1;
}

void write_b(tyxo_device* tyxo, uint64_t value) {
    ziv_cpu_sysreg_write(kControlB, value);
    tyxo->saved_b = value;
    tyxo->b_set = 1;
}

void tyxo_set_controls(_ziv_device* device, uint64_t value) {
    tyxo_device* tyxo = as_tyxo(device);
    ziv_status_t token = lock_controls(tyxo);
    write_a(tyxo, value);
    write_b(tyxo, value);
    unlock_controls(tyxo, token);
}

void tyxo_set_control_b(_ziv_device* device, uint64_t value) {
    tyxo_device* tyxo = as_tyxo(device);
    ziv_status_t token = lock_controls(tyxo);
    write_b(tyxo, value);
    unlock_controls(tyxo, token);
}

uint64_t tyxo_get_control_a(_ziv_device*) { return ziv_cpu_sysreg_read(kControlA); }
uint64_t tyxo_get_control_b(_ziv_device*) { return ziv_cpu_sysreg_read(kControlB); }
void tyxo_nop(_ziv_device*) {}
uint64_t tyxo_zero(_ziv_device*) { return 0; }

void tyxo_set_wrapper_control(_ziv_device* device, uint64_t value) {
    tyxo_device* tyxo = as_tyxo(device);
    tyxo->saved_wrapper_control = static_cast<uint32_t>(value);
    write32(tyxo, kWrapperControl, tyxo->saved_wrapper_control);
}

uint64_t tyxo_get_wrapper_control(_ziv_device* device) { return read32(as_tyxo(device), kWrapperControl); }

void tyxo_set_variant_bit(_ziv_device* device, uint64_t on) {
    tyxo_device* tyxo = as_tyxo(device);
    tyxo->saved_variant_bit = on != 0;
    ziv_tyxo_variant_bit_set(tyxo, tyxo->saved_variant_bit);
}

uint64_t tyxo_get_variant_bit(_ziv_device* device) { return ziv_tyxo_variant_bit_get(as_tyxo(device)); }

ziv_status_t tyxo_get_fault_record(_ziv_device* device, ziv_tyxo_fault_record* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    ziv_tyxo_fault_record_fill(as_tyxo(device), out);
    return ZIV_ST_OK;
}

// ---- control ----

void register_once(tyxo_device* tyxo) {
    if (tyxo->registered) return;
    s_reapply_hook.fn = reapply_tunables;
    s_reapply_hook.context = tyxo;
    ZIV_resume_hook_add(&s_reapply_hook);
    if (ZIV_crashlog_register_handler)
        ZIV_crashlog_register_handler(kCrashTag, kCrashFlags, ziv_tyxo_crashlog_write, tyxo);
    tyxo->registered = 1;
}

void save_controls(tyxo_device* tyxo) {
    ziv_status_t token = lock_controls(tyxo);
    tyxo->saved_a = ziv_cpu_sysreg_read(kControlA);
    tyxo->saved_b = ziv_cpu_sysreg_read(kControlB);
    unlock_controls(tyxo, token);
    tyxo->saved_wrapper_control = read32(tyxo, kWrapperControl);
    tyxo->saved_variant_bit = ziv_tyxo_variant_bit_get(tyxo);
}

ziv_status_t start(tyxo_device* tyxo) {
    if (tyxo->base.rdi.base == 0) tyxo->base.rdi.base = kDefaultCoreBase;
    if ((tyxo->base.rdi.flags & ZIV_RDI_MAPPED) == 0) tyxo->base.rdi.size = kWindowBytes;
    ziv_status_t status = ziv_dev_map_window(&tyxo->base);
    if (ZIV_ST_IS_ERROR(status)) return status;
    apply_tunables(tyxo);
    register_once(tyxo);
    save_controls(tyxo);
    tyxo_set_controls(&tyxo->base, kControlsOn);
    set_access_blocked(tyxo, false);
    return ZIV_ST_OK;
}

// Sleep, naps that keep state and the shallow states keep the core powered:
// controls only get a first value. Deeper states power it down.
bool keeps_power(uint64_t state) {
    return ziv_power_targets_sleep() || state >= kDeepStateFrom ||
           (state == ZIV_POWER_STATE_NAP && ziv_power_nap_mode() == ZIV_POWER_NAP_MODE_RETENTION);
}

ziv_status_t hibernate(tyxo_device* tyxo, uint64_t state) {
    ziv_status_t token = lock_controls(tyxo);
    if (keeps_power(state)) {
        if (!tyxo->a_set) write_a(tyxo, kControlsOn);
        if (!tyxo->b_set) write_b(tyxo, kControlsOn);
        unlock_controls(tyxo, token);
        return ZIV_ST_OK;
    }
    // The saved copies stay: resume restores them.
    ziv_cpu_sysreg_write(kControlA, kControlsPoweredDown);
    ziv_cpu_sysreg_write(kControlB, kControlsPoweredDown);
    unlock_controls(tyxo, token);
    set_access_blocked(tyxo, true);
    return ZIV_ST_OK;
}

ziv_status_t resume(tyxo_device* tyxo, uint64_t state) {
    bool left_sleep = state <= kLastShallowState && ziv_power_targets_sleep();
    if (!left_sleep) {
        ziv_early_cpu_setup();
        apply_tunables(tyxo);
    }
    ziv_status_t token = lock_controls(tyxo);
    ziv_cpu_sysreg_write(kControlB, tyxo->saved_b);
    ziv_cpu_sysreg_write(kControlA, tyxo->saved_a);
    ziv_cpu_sysreg_write(kControlB, tyxo->saved_b);
    unlock_controls(tyxo, token);
    write32(tyxo, kWrapperControl, tyxo->saved_wrapper_control);
    ziv_tyxo_variant_bit_set(tyxo, tyxo->saved_variant_bit);
    set_access_blocked(tyxo, false);
    return ZIV_ST_OK;
}

ziv_status_t tyxo_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    tyxo_device* tyxo = as_tyxo(device);
    switch (op) {
        case ZIV_DEV_START: return start(tyxo);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART: return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: return hibernate(tyxo, argument);
        case ZIV_DEV_RESUME: return resume(tyxo, argument);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_TYXO_SLOTS, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_tyxo_dispatch[ZIV_TYXO_SLOTS] = {
    ZIV_METHOD(&tyxo_control),              // 0
    ZIV_METHOD(&_ziv_dev_bad_method),       // 1
    ZIV_METHOD(&_ziv_dev_bad_method),       // 2
    ZIV_METHOD(&tyxo_set_controls),         // 3
    ZIV_METHOD(&tyxo_get_control_a),        // 4
    ZIV_METHOD(&tyxo_nop),                  // 5
    ZIV_METHOD(&tyxo_zero),                 // 6
    ZIV_METHOD(&tyxo_set_wrapper_control),  // 7
    ZIV_METHOD(&tyxo_get_wrapper_control),  // 8
    ZIV_METHOD(&tyxo_set_variant_bit),      // 9
    ZIV_METHOD(&tyxo_get_variant_bit),      // 10
    ZIV_METHOD(&tyxo_get_fault_record),     // 11
    ZIV_METHOD(&tyxo_set_control_b),        // 12
    ZIV_METHOD(&tyxo_get_control_b),        // 13
};

_ziv_device* const ZIV_dev_tyxo = &s_tyxo.base;

void _ziv_tyxo_install(void) {
    s_tyxo.base.methods = ZIV_dev_tyxo_dispatch;
    ZIV_spinlock_init(&s_tyxo.lock);
}

void ZIV_dev_tyxo_set_tunables(const ziv_tunables_region* regions, uint32_t count) {
    s_tyxo.tunables = count ? regions : nullptr;
    s_tyxo.tunables_count = count;
}

}  // extern "C"
