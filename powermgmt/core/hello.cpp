// The hello with the capability word, and the wait for the init message's
// answer that ends it.
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/telemetry/telemetry.h"
#include "ziv/power.h"
#include "ziv/thread.h"

volatile uint32_t zura_hello_done;

namespace {
constexpr uint32_t kSamplerBit = 1u << 6;
constexpr uint32_t kPeakBit = 1u << 8, kSustainedBit = 1u << 9;
constexpr uint32_t kReportShift = 11;
}  // namespace

uint32_t zura_capabilities() {
    const zura_patch_values& p = zura_patch;
    uint32_t word = 0;
    if (p.pmon || p.pmut || p.pbat) word |= pm_telemetry_row_count() & 3;
    if (p.smpl) word |= kSamplerBit;
    if (p.pmon) {
        if (pm_pmon_controller_present(0)) word |= kPeakBit;
        if (pm_pmon_controller_present(1)) word |= kSustainedBit;
        word |= pm_pmon_report_flag() << kReportShift;
    }
    return word;
}

void zura_flag_set(volatile uint32_t* flag) {
    *flag = 1;
    _ziv_thread_wake_waiters(const_cast<uint32_t*>(flag));
}

// Wait on the word: the wait object is named before the flag is looked at,
// so a wake between the look and the block clears it and the block returns.
void zura_flag_wait(volatile uint32_t* flag) {
    while (!*flag) {
        ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT, reinterpret_cast<uintptr_t>(flag));
        if (*flag) {
            ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT, 0);
            return;
        }
        ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_WAIT_OBJECT);
    }
}

void zura_host_hello() {
    zura_send(zura_word(0, 0, zura_capabilities()));
    zura_flag_wait(&zura_hello_done);
    if (zura_patch.pwrg) ZIV_power_prevent_nap(false);
}

bool zura_initialised() { return zura_hello_done != 0; }
