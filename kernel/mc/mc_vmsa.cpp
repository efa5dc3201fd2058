// Memory cookies on the translation tables: mapping a cookie's pages, the
// code hand-over, and the transient memory type.
//
// Mapping calls run under the memory-cookie spinlock and may be made from
// any context. Transient users nest: begin makes the transient type (0x40)
// cacheable on the first user, end makes it device memory again after the
// last, and an end without a begin stops the system. The power hook runs on
// the power thread.
#include "arch/cpu.h"
#include "mc/mc_internal.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/power.h"
#include "ziv/vm.h"

namespace {

constexpr uint32_t kPowerOn = 33;
// Notifications of states below this one are low-power periods.
constexpr uint32_t kLowPowerBelow = 9;

uint32_t s_transient_count;
// A low-power period turned transients off; running turns them on again.
bool s_transients_off_for_low_power;
bool s_power_hook_installed;

// Under the memory-cookie spinlock.
void begin_locked() {
    if (s_transient_count++ == 0) _ziv_mmu_set_transient_cacheable(1);
}
void end_locked() {
    if (s_transient_count == 0) ZIV_abort("Unbalanced transients");
    if (--s_transient_count == 0) _ziv_mmu_set_transient_cacheable(0);
}

// Transient memory follows the host's power state: the hook sits in the
// power-state machine's host-hook slot, which is told every host change
// and then told the new state once more (the repeated notification).
void register_power_hook() { ZIV_power_set_host_hook(_ziv_mc_transient_power_hook, nullptr); }

}  // namespace

ziv_status_t ziv_mc_map_pages(const _ziv_mc_mapping* mapping, uint32_t attributes) {
    ziv_status_t token = ziv_mc_lock();
    ziv_status_t status = ZIV_mmu_map(ZIV_mmu_page_for_address(mapping->paddr),
                                      ZIV_mmu_page_for_address(ziv_mc_address(mapping)), mapping->psize, attributes);
    ziv_mc_unlock(token);
    return status;
}

void ziv_mc_map_registered(const _ziv_mc_mapping* mapping) {
    bool whole_life = (mapping->flags & ZIV_MC_KIND_PERSISTENT) != 0;
    ziv_status_t status = ziv_mc_map_pages(mapping, whole_life ? mapping->attr : 0);
    ZIV_ASSERT(ZIV_ST_OK == status);
}

// The port has no clean to the point of unification; the clean to the
// point of coherency it does have reaches further, so fetches see the code.
void ziv_mc_sync_code(const _ziv_mc_mapping* mapping) {
    uint64_t line = ZIV_cache_get_line_size();
    if (line != 0) {
        uint64_t start = ziv_mc_address(mapping), end = start + mapping->size;
        for (uint64_t address = start & ~(line - 1); address < end; address += line) ziv_cpu_dc(ZIV_DC_CVAC, address);
        ziv_cpu_dsb_sy();
    }
    ziv_cpu_ic_iallu();
    ziv_cpu_dsb_sy();
    ziv_cpu_isb();
}

void ziv_mc_install_transient_power_hook(void) {
    ziv_status_t token = ziv_mc_lock();
    bool first = !s_power_hook_installed;
    s_power_hook_installed = true;
    ziv_mc_unlock(token);
    if (first) register_power_hook();
}

extern "C" {

void _ziv_mc_transients_begin(void) {
    ziv_status_t token = ziv_mc_lock();
    begin_locked();
    ziv_mc_unlock(token);
}

void _ziv_mc_transients_end(void) {
    ziv_status_t token = ziv_mc_lock();
    end_locked();
    ziv_mc_unlock(token);
}

// A repeated notification of a low-power state takes one reference away
// from the transient users (their memory is not kept cacheable while the
// core sleeps); the next return to running gives it back. With no users
// there is nothing to turn off, and nothing to give back later.
void _ziv_mc_transient_power_hook(void* context, uint32_t old_state, uint32_t new_state) {
    (void)context;
    ziv_status_t token = ziv_mc_lock();
    if (new_state == kPowerOn && old_state != kPowerOn) {
        if (s_transients_off_for_low_power) {
            s_transients_off_for_low_power = false;
            begin_locked();
        }
    } else if (old_state == new_state && new_state < kLowPowerBelow && !s_transients_off_for_low_power &&
               s_transient_count != 0) {
        end_locked();
        s_transients_off_for_low_power = true;
    }
    ziv_mc_unlock(token);
}

}  // extern "C"
