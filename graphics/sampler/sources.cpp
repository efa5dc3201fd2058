// The counter sources: set-up after power-up, the kick start, the stops and
// the trigger block.
#include "graphics/sampler/sources.h"

#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/pstate/pstate.h"
#include "graphics/sampler/sampler.h"
#include "ziv/cache.h"

namespace {

constexpr uint32_t kSetupPatchCount = 16504;
constexpr uint32_t kTraceSampler = 0x40;

template <typename T>
void set_field(uint8_t* source, uint32_t offset, T v) {
    memcpy(source + offset, &v, sizeof v);
}
uint32_t reg_field(const uint8_t* s, uint32_t offset) { return vrezSourceField<uint32_t>(s, offset); }
uint32_t data_count(const uint8_t* s) {
    uint32_t n = reg_field(s, kSrcDataCount);
    return n > kVrezDataWordRoom ? kVrezDataWordRoom : n;
}
void wait_masked(uint32_t offset, uint64_t mask) {
    if (!offset) return;
    while ((vrezGpuRead64(offset) & mask) && !vrez.fault_latched) vrezSpin();
}
void zero_trigger(const uint8_t* s) {
    uint32_t t = reg_field(s, kSrcTrigger);
    for (uint32_t k = 0; k < 7; ++k) vrezGpuWrite64(t + 8 * k, 0);
    vrezGpuWrite64(t + 56, 0);
}
void select_configuration(const uint8_t* s, uint32_t c) {
    if (uint32_t sel = reg_field(s, kSrcSelect))
        vrezGpuWrite64(sel, uint64_t(c - reg_field(s, kSrcFirst)) << reg_field(s, kSrcSelectShift));
}

// Stop, recovery and power-off of a source ≥ 1 are one sequence.
uint32_t stop_source(uint32_t i, uint32_t c) {
    vrez_sources all;
    if (!vrezSourcesTake(&all)) return 1;
    uint8_t* s = all.source(i);
    uint8_t* config = all.configuration(c);
    if (!s || !config) return 1;
    if (c == reg_field(s, kSrcFirst)) {
        if (uint32_t sel = reg_field(s, kSrcSelect))
            vrezGpuWrite64(sel, vrezSourceField<uint64_t>(s, kSrcSelectDefault));
        if (vrezGpuRead32(reg_field(s, kSrcRunning))) {
            vrezGpuWrite64(reg_field(s, kSrcControl), 0);
            zero_trigger(s);
            wait_masked(reg_field(s, kSrcBusy), vrezSourceField<uint64_t>(s, kSrcBusyMask));
            wait_masked(reg_field(s, kSrcDrain), vrezSourceField<uint64_t>(s, kSrcDrainMask));
            vrezGpuWrite32(reg_field(s, kSrcRunning), 0);
        }
    }
    select_configuration(s, c);
    uint64_t read = vrezGpuRead64(reg_field(s, kSrcConfigRegisters + 20));
    uint64_t write = vrezGpuRead64(reg_field(s, kSrcConfigRegisters + 16));
    memcpy(config + 24, &read, 8);
    memcpy(config + 32, &write, 8);
    return 1;
}

void clean_source0_buffer(const uint8_t* s0) {
    uint64_t buffer = vrezSourceField<uint64_t>(s0, kSrcBuffer);
    uint32_t bytes = reg_field(s0, kSrcBufferBytes);
    if (!buffer) return;
    if (void* p = vrezHostPtr(buffer, bytes)) ZIV_cache_clean_invalidate(p, bytes);
    else vrezFirmwareLog("sampler: buffer outside host memory: not cleaned");
}

}  // namespace

uint8_t* vrez_sources::source(uint32_t i) const {
    if (i >= count) return nullptr;
    return static_cast<uint8_t*>(vrezHostPtr(sources + uint64_t(i) * kVrezSourceBytes, kVrezSourceBytes, 8));
}
uint8_t* vrez_sources::configuration(uint32_t index) const {
    if (!configurations) return nullptr;
    return static_cast<uint8_t*>(
        vrezHostPtr(configurations + uint64_t(index) * kVrezConfigurationBytes, kVrezConfigurationBytes, 8));
}

bool vrezSourcesTake(vrez_sources* s) {
    uint64_t sources = vrezSecondGet<uint64_t>(kVrezSources);
    if (!sources) return false;
    s->sources = sources;
    s->configurations = vrezSecondGet<uint64_t>(kVrezConfigurations);
    uint32_t n = vrezSecondGet<uint32_t>(kVrezSourceCount);
    s->count = n > kVrezSourceRoom ? kVrezSourceRoom : n;
    return true;
}

bool vrezSourceValid(const uint8_t* s) { return reg_field(s, kSrcValid) != 0; }

void vrezHALPerfCtrSourceSetup() {
    ZIV_lock_lock(&vrezRegisterLock);
    const uint32_t gates[] = {0x100E8, 0x100E0, 0x100F0};
    for (uint32_t r : gates) vrezGpuWrite32(r, 256);
    for (uint32_t r = 0x1A4F0; r <= 0x1A508; r += 8) vrezGpuWrite64(r, 0x3FFF0000);
    vrezGpuWrite64(0x10278, 0x3FFF0000);
    vrezGpuWrite64(0x10048, 0x3FFF0000);
    vrezGpuWrite64(0x1310, 0);
    vrezGpuWrite32(0x11300, (vrezGpuRead32(0x11300) & ~4u) | 1);
    vrezSamplerResetLast();
    if (vrez_host.second) {
        uint32_t count;
        memcpy(&count, vrez_host.second + kSetupPatchCount, 4);
        vrezPatchListApply(vrez_host.second + kVrezSourceDescriptors, count, kVrezSetupPatchRoom);
    }
    vrezGpuWrite64(0x10A8, 0xFEEDCBA987654321ull);
    ZIV_lock_unlock(&vrezRegisterLock);
}

void vrezPerfCountersInit() {
    uint64_t baselines = vrezSecondGet<uint64_t>(kVrezBaselines);
    uint32_t length = vrezSecondGet<uint32_t>(kVrezBaselineCount);
    if (baselines)
        if (void* p = vrezHostPtr(baselines, 8ull * length, 8)) memset(p, 0, 8ull * length);
    vrezHALPerfCtrSourceSetup();
    vrez_sources all;
    if (!vrezSourcesTake(&all)) return;
    for (uint32_t i = 1; i < all.count; ++i) {
        uint8_t* s = all.source(i);
        if (!s) continue;
        uint32_t first = reg_field(s, kSrcFirst), n = reg_field(s, kSrcConfigurations);
        if (n > kVrezConfigurationRoom) n = kVrezConfigurationRoom;
        uint32_t valid = reg_field(s, kSrcFlags) ? 1 : 0;
        for (uint32_t c = first; valid && c < first + n; ++c) {
            uint8_t* config = all.configuration(c);
            uint64_t base = config ? vrezSourceField<uint64_t>(config, 16) : 0;
            uint32_t size = config ? vrezSourceField<uint32_t>(config, 8) : 0;
            if (!base || !size) valid = 0;
        }
        set_field<uint32_t>(s, kSrcValid, valid);
        if (valid)
            for (uint32_t c = first; c < first + n; ++c) vrezHALPerfCtrSourceSamplerSetup(i, c);
    }
    if (uint8_t* s0 = all.source(0)) set_field<uint32_t>(s0, kSrcValid, reg_field(s0, kSrcFlags) ? 1 : 0);
}

uint32_t vrezHALPerfCtrSourceSamplerSetup(uint32_t i, uint32_t c) {
    vrez_sources all;
    if (i == 0 || !vrezSourcesTake(&all)) return 1;
    uint8_t* s = all.source(i);
    uint8_t* config = all.configuration(c);
    if (!s || !config) return 1;
    select_configuration(s, c);
    uint64_t mask = vrezSourceField<uint64_t>(s, kSrcAddressMask), bits = vrezSourceField<uint64_t>(s, kSrcAddressBits);
    uint64_t base = vrezSourceField<uint64_t>(config, 16) & mask;
    uint32_t size = vrezSourceField<uint32_t>(config, 8);
    uint32_t r = kSrcConfigRegisters;
    vrezGpuWrite64(reg_field(s, r),
                   uint64_t(vrezSourceField<uint16_t>(config, 4)) << 8 | vrezSourceField<uint16_t>(config, 6));
    vrezGpuWrite64(reg_field(s, r + 4), base);
    vrezGpuWrite64(reg_field(s, r + 8), mask & (base + size - 16));
    uint64_t write = mask & vrezSourceField<uint64_t>(config, 32);
    vrezGpuWrite64(reg_field(s, r + 12), write);
    vrezGpuWrite64(reg_field(s, r + 16), write);
    vrezGpuWrite64(reg_field(s, r + 20), mask & vrezSourceField<uint64_t>(config, 24));
    vrezGpuWrite64(reg_field(s, r + 24), bits | (vrezSourceField<uint64_t>(config, 40) & mask));
    vrezGpuWrite64(reg_field(s, r + 28), bits | (vrezSourceField<uint64_t>(config, 48) & mask));
    if (c != reg_field(s, kSrcFirst)) return 1;
    if (uint32_t sel = reg_field(s, kSrcSelect)) vrezGpuWrite64(sel, vrezSourceField<uint64_t>(s, kSrcSelectDefault));
    uint32_t n = data_count(s), flags = reg_field(s, kSrcFlags);
    for (uint32_t k = 0; k < n; ++k)
        vrezGpuWrite32(reg_field(s, kSrcData) + 4 * k, reg_field(s, kSrcDataWords + 4 * k));
    if (n && (reg_field(s, kSrcExtraControl) || (flags & 9))) {
        uint32_t control = reg_field(s, kSrcControl);
        uint64_t v = vrezGpuRead64(control), value = vrezSourceField<uint64_t>(s, kSrcControlValue);
        if (flags & 2) v |= 0x3DFFE00000000ull;
        if (flags & 8) v = (v & ~0x1FFFFFFFFull) | ((value | 0x100000000ull) & 0x1FFFFFFFFull);
        else if (flags & 1) {
            vrezGpuWrite64(reg_field(s, kSrcSecondaryControl), value + 0x100000000ull);
            v |= 0x4000000000000ull;
        }
        vrezGpuWrite64(control, v);
    }
    return 1;
}

uint32_t vrezHALPerfCtrSourceSamplerRDESetupTrigger(uint32_t i) {
    vrez_sources all;
    if (!vrezSourcesTake(&all)) return 1;
    const uint8_t* s = all.source(i);
    if (!s || !data_count(s)) return 1;
    zero_trigger(s);
    wait_masked(reg_field(s, kSrcBusy), vrezSourceField<uint64_t>(s, kSrcBusyMask));
    uint64_t base = uint64_t(data_count(s) - 1) << 44;
    uint32_t flags = reg_field(s, kSrcFlags), t = reg_field(s, kSrcTrigger);
    if (flags & 4) vrezGpuWrite64(t, base | 0x8000);
    if (flags & 2) {
        const uint64_t words[6] = {0x28, 0x14, 0xA80, 0x540, 0x142000, 0xA1000};
        for (uint32_t k = 0; k < 6; ++k) vrezGpuWrite64(t + 8 * (k + 1), base | words[k]);
    }
    vrezGpuWrite64(t + 56, base | ((flags & 8) ? 2 : 0) | ((flags & 1) ? 0x200000 : 0));
    return 1;
}

uint32_t vrezHALPerfCtrSourceSamplerKickStart(uint32_t i, uint32_t c, uint32_t kind, uint32_t slot, uint32_t high,
                                              uint32_t low, const uint32_t* command) {
    vrez_sources all;
    if (!vrezSourcesTake(&all)) return 1;
    const uint8_t* s = all.source(i);
    if (!s) return 1;
    uint32_t flags = reg_field(s, kSrcFlags);
    if (i == 0) {
        if (flags & 2) vrezSamplerCollect(c, 1, kind, slot, high, low, command);
        if (!(flags & 9)) return 1;
        if (vrezTraceEnabled(kTraceSampler)) vrezTraceEvent(1557, kind, slot, 0, 0, 0);
        vrez.sampling_active = 1;
        vrezPostEvent(&vrezSamplerEvents, 1u << 0);
        return 1;
    }
    if (c != reg_field(s, kSrcFirst)) return 1;
    if (uint32_t sel = reg_field(s, kSrcSelect)) vrezGpuWrite64(sel, vrezSourceField<uint64_t>(s, kSrcSelectDefault));
    uint32_t trigger = kind <= 2 ? reg_field(s, kSrcKickTrigger + 4 * kind) : 0;
    if (!s[kSrcFixedTrigger]) trigger += 8 * slot;
    vrezGpuWrite64(trigger, uint64_t(high) << 32 | low);
    uint32_t running = reg_field(s, kSrcRunning);
    if (!vrezGpuRead32(running)) {
        vrezHALPerfCtrSourceSamplerRDESetupTrigger(i);
        vrezGpuWrite32(running, 1);
    }
    return 1;
}

uint32_t vrezHALPerfCtrSourceSamplerStop(uint32_t i, uint32_t c) {
    if (i != 0) return stop_source(i, c);
    vrez_sources all;
    if (!vrezSourcesTake(&all)) return 1;
    vrez.sampling_active = 0;
    vrezPostEvent(&vrezSamplerEvents, 1u << 1);
    ZIV_semaphore_wait(&vrezSamplerStoppedSemaphore);
    if (const uint8_t* s0 = all.source(0)) clean_source0_buffer(s0);
    return 1;
}

uint32_t vrezHALPerfCtrSourceSamplerRecovery(uint32_t i, uint32_t c) {
    if (i != 0) return stop_source(i, c);
    vrez_sources all;
    if (vrezSourcesTake(&all))
        if (const uint8_t* s0 = all.source(0)) clean_source0_buffer(s0);
    return 1;
}

uint32_t vrezHALPerfCtrSourceSamplerPowerOff(uint32_t i, uint32_t c) { return i == 0 ? 1 : stop_source(i, c); }
