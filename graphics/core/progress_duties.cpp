#include "graphics/core/progress_duties.h"

#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/progress.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/command_path.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/live_config.h"
#include "graphics/sched/sched.h"
#include "graphics/stats/utilization.h"
#include "ziv/cache.h"

vrez_duty_state vrez_duties;

namespace {

constexpr uint32_t kTranslatorCommand = 0x18030, kTranslatorStatus = 0x18038, kTranslatorValue = 0x1f7377;
constexpr uint32_t kGroupCommit = 0x10190, kPixelToggleRegister = 0x1118;
constexpr uint32_t kCreditRegisters[] = {0x1138, 0x10198, 0x101a0, 0x101a8};
constexpr uint32_t kClusterStride = 0x1000000;
constexpr uint32_t kUscRegisters = 6;
const char* const kUscNames[kUscRegisters] = {
    "ZELK_CR_USC_VDM_SERV: 0x%llx",         "ZELK_CR_USC_PDM_SERV: 0x%llx",
    "ZELK_CR_USC_CDM_SERV: 0x%llx",         "ZELK_CR_USC_VDM_DEBUG_STATUS: 0x%llx",
    "ZELK_CR_USC_PDM_DEBUG_STATUS: 0x%llx", "ZELK_CR_USC_CDM_DEBUG_STATUS: 0x%llx",
};

bool due(uint32_t period_word, uint32_t tick) {
    uint32_t period = vrezHwConfig(period_word);
    return period && tick % period == 0;
}

void set_bit0(uint32_t reg) { vrezGpuWrite32(reg, vrezGpuRead32(reg) | 1); }

void stop_compute_slots() {
    vrez_hold gpu(vrezGpuLock);
    for (uint32_t s = 0; s < kSlotsOf[2]; ++s)
        if (vrez_slots.state[2][s] == 1 && !(vrez_progress.timed_out & (1u << s))) vrezComputeWatchdogStop(s);
}

void translator_command() {
    vrezGpuWrite32(kTranslatorCommand, kTranslatorValue);
    while ((vrezGpuRead32(kTranslatorStatus) & 2) && !vrez.fault_latched) vrezSpin();
    ++vrez_duties.translator_commands;
}

void second_toggle() {
    uint32_t options = vrezHwConfig(kHwToggleOptions);
    if (options & 8) {
        vrez_duties.pixel_toggle ^= 1;
        uint32_t v = vrezGpuRead32(kPixelToggleRegister);
        vrezGpuWrite32(kPixelToggleRegister, (v & ~(3u << 20)) | (vrez_duties.pixel_toggle & 3) << 20);
    } else if (options & 0x80) {
        uint32_t credits = vrezHwConfig(kHwToggleCredits) & 0xffff;
        for (uint32_t reg : kCreditRegisters)
            vrezGpuWrite32(reg, (vrezGpuRead32(reg) & ~(0xffffu << 8)) | credits << 8);
    }
    if (options & 0x88) set_bit0(kGroupCommit);
}

void group_duties(uint32_t tick) {
    bool first = due(kHwTogglePeriod, tick), second = due(kHwToggleSecondPeriod, tick);
    if (first || second) {
        vrez_duties.compute_toggle ^= 1;
        vrezArbiterGroupToggle(vrez_duties.compute_toggle);
    }
    if (second) second_toggle();
    if (vrezHwConfig(kHwGroupDefaults) && !vrez_duties.defaults_done) {
        vrezArbiterGroupsDefault();
        set_bit0(kGroupCommit);
        vrez_duties.defaults_done = 1;
        if (volatile uint32_t* w = vrezSecondField<uint32_t>(0x48)) *w = 2;
        vrezLiveConfigSet(0x48, 2);
    }
    if (due(kHwGroupLevelsPeriod, tick)) {
        vrezArbiterGroupLevels(vrezSecondGet<uint64_t>(kLevelsRequestWord), vrezArbitrationOn());
    }
}

}  // namespace

uint32_t vrezHwConfig(uint32_t offset) {
    uint32_t v = 0;
    if (vrez_host.hwconfig) memcpy(&v, vrez_host.hwconfig + offset, 4);
    return v;
}

void vrezProgressDuties(uint32_t tick, uint64_t now) {
    if (due(kHwStopPeriod, tick)) stop_compute_slots();
    if (due(kHwUtilizationPeriod, tick)) vrezStatsPostUtilization();
    if (due(kHwSchedulerPeriod, tick)) vrezSchedulerDuty(tick, now);
    if (due(kHwTranslatorPeriod, tick)) translator_command();
    group_duties(tick);
}

void vrezPreemptionDuty(uint32_t tick) {
    if (!due(kHwPreemptPeriod, tick)) return;
    uint32_t masters = vrezHwConfig(kHwPreemptMasters);
    bool any = false;
    vrez_hold gpu(vrezGpuLock);
    for (uint32_t dm = 0; dm < 3; ++dm) {
        if (!(masters & (1u << dm)) || vrezPreemptDisabled(dm)) continue;
        vrezPreemptSlots(dm, (1u << kSlotsOf[dm]) - 1, ~0ull);
        any = true;
    }
    if (any && !vrez.fault_latched) vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
}

void vrezUscStateDump() {
    volatile uint32_t* word = vrezSecondField<uint32_t>(kDumpUscWord);
    if (!word || !*word) return;
    {
        vrez_hold gpu(vrezGpuLock);
        vrez_hold registers(vrezRegisterLock);
        uint32_t pipes = vrezHwConfig(kHwUscPipes);
        for (uint32_t p = 0; p < 32; ++p) {
            if (!(pipes & (1u << p))) continue;
            vrezFirmwareLog("===================================");
            vrezFirmwareLog("   USC Pipe %u State Overview", p);
            vrezFirmwareLog("===================================");
            vrezGpuWrite32(kUscPipeSelect, p);
            for (uint32_t r = 0; r < kUscRegisters; ++r)
                vrezFirmwareLog(kUscNames[r], (unsigned long long)vrezGpuRead64(kUscPipeSelect + 8 * (r + 1)));
        }
    }
    *word = 0;
    ZIV_cache_clean(const_cast<uint32_t*>(word), 4);
    ++vrez_duties.usc_dumps;
}

uint64_t vrezSignatureRanges(uint32_t dm) {
    if (dm > 2) return 0;
    const uint32_t base = kHwSignatureRanges + kSignatureRangeBytes * dm;
    uint32_t count = vrezHwConfig(base);
    if (count > kSignatureRanges) count = kSignatureRanges;
    uint32_t cores = vrezHwConfig(kHwCoreMask + 4 * dm);
    if (!cores) cores = 1;
    uint32_t clusters = vrez.gpu_clusters ? vrez.gpu_clusters : 1;
    if (clusters < 32) cores &= (1u << clusters) - 1;
    uint64_t sum = 0;
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t offset = vrezHwConfig(base + 4 + 8 * r), words = vrezHwConfig(base + 8 + 8 * r);
        if (words > kSignatureWordsLimit) words = kSignatureWordsLimit;
        // Only registers of the GPU block's window are read.
        if (offset >= kClusterStride) continue;
        for (uint32_t c = 0; c < 8; ++c) {
            if (!(cores & (1u << c))) continue;
            for (uint32_t i = 0; i < words; ++i) sum += vrezIndirectRead(uint64_t(c) * kClusterStride + offset + 4 * i);
        }
    }
    return sum;
}

uint32_t vrezSlotFaultKinds() { return vrezGpuRead32(kSlotFaultKinds) & vrezHwConfig(kHwFaultKinds) & 0x7f; }
