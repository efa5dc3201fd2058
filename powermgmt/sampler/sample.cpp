// One sample: the registers read with interrupts masked so that one time
// stamp covers them all, then SPMI, then the records of every output, each
// written to ktr only when it changed.
#include <string.h>

#include "powermgmt/config/hist_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/hist/hist.h"
#include "powermgmt/sampler/sampler_config.h"
#include "powermgmt/sampler/slots.h"
#include "powermgmt/thermal/outputs.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/spmi.h"
#include "ziv/status.h"

namespace sampler {

namespace {

constexpr uint32_t kKtrRecord = 0x86b00000;
constexpr uint32_t kSpmiBusFlags = 15;
constexpr uint32_t kStableReads = 8;
constexpr uint32_t kLogLevel = 3, kLogLine = 187;
constexpr uint64_t kTicksPerUs = 24;

// The offset is checked first so that the subtraction cannot wrap. With a length of 0x100, offset
// 0xFC passes for 4 bytes but not for 8; a length of 0 refuses every offset.
bool in_window(uint64_t offset, uint32_t bytes) {
    return offset < g_window.length && bytes <= g_window.length - offset;
}

uint64_t read32_at(uint32_t address) {
    uint64_t offset = uint64_t(address) * 4;
    return in_window(offset, 4) ? ZIV_reg_read32(g_window.base + offset) : 0;
}

// Stable entries count in 4-byte units and plain ones in 8-byte units: address 0x10 is byte 0x40
// or byte 0x80.
uint64_t read64_at(uint32_t address, bool stable) {
    uint64_t offset = uint64_t(address) * (stable ? 4 : 8);
    if (!in_window(offset, 8)) return 0;
    return stable ? read_stable64(g_window.base + offset) : ZIV_reg_read64(g_window.base + offset);
}

void read_registers(slot& s) {
    const read_lists& l = s.prog->lists;
    for (uint32_t i = 0; i < l.count[kReg32]; ++i) s.now[s.base[kReg32] + i] = read32_at(l.reg32[i]);
    // Both 64-bit kinds share one list and one run of values; stable[i] tells them apart.
    uint32_t n64 = l.count[kReg64] + l.count[kReg64Stable];
    for (uint32_t i = 0; i < n64; ++i) s.now[s.base[kReg64] + i] = read64_at(l.reg64[i], l.stable[i]);
}

void read_sources(slot& s, uint64_t& t0, uint64_t& t1) {
    uint32_t irq = ZIV_disable_interrupts();
    t0 = pm_now_ticks();
    read_registers(s);
    t1 = pm_now_ticks();
    ZIV_restore_interrupts(irq);
    const read_lists& l = s.prog->lists;
    // Interrupts are back on here, so bus time counts neither in t1 - t0 nor as masked time.
    for (uint32_t i = 0; i < l.count[kSpmi]; ++i) s.now[s.base[kSpmi] + i] = read_spmi(l.spmi[i]);
    for (uint32_t i = 0; i < l.count[kStamp]; ++i) s.now[s.base[kStamp] + i] = t0;
}

record build(slot& s, const output& o, uint64_t d) {
    record r{0, 0};
    uint32_t position = 0;
    for (uint32_t f = 0; f < o.count; ++f) {
        uint32_t kind = kind_of(o.fields[f].source), flags = o.fields[f].flags;
        uint32_t at = s.base[kind] + index_of(o.fields[f].source);
        // On the first sample after a start prev is still all zero, so a difference field carries
        // the whole register value.
        uint64_t v = field_value(flags, kind != kReg32, s.now[at], s.prev[at], d);
        position = place(r, position, v, output_width_of(flags), unmasked(flags));
    }
    return r;
}

}  // namespace

// Brackets the low half between two high reads. If high reads 1, low reads 5 after a carry and
// high then reads 2, the pass is repeated with high = 2 and ends in 0x2_00000005. After eight
// mismatches the last halves read are returned.
uint64_t read_stable64(uint64_t address) {
    uint32_t high = ZIV_reg_read32(address + 4), low = 0;
    for (uint32_t i = 0; i < kStableReads; ++i) {
        low = ZIV_reg_read32(address);
        uint32_t again = ZIV_reg_read32(address + 4);
        if (again == high) break;
        high = again;
    }
    return (uint64_t(high) << 32) | low;
}

uint64_t read_spmi(uint32_t entry) {
    pm_sampler_config* c = pm_config.sampler;
    if (!c || !c->spmi) return 0;
    uint16_t address = uint16_t(entry & 0xFFFF);
    uint32_t bytes = (entry >> 24) & 0x3F;
    uint8_t buffer[8] = {};
    if (bytes == 0 || bytes > sizeof buffer) return 0;
    ziv_status_t st = ZIV_spmi_read_long(c->spmi, kSpmiBusFlags, address, buffer, bytes);
    if (st == ZIV_ST_CHECKSUM_MISMATCH)
        pm_out.log(kLogLevel, "sampler", kLogLine,
                   "Sampler:%s:SPMI: Ignoring parity error on SPMI long read from id=0x%x address=0x%x\n", "sample",
                   kSpmiBusFlags, address);
    if (st != ZIV_ST_OK) return 0;
    uint64_t v = 0;
    // A short read fills the low bytes and leaves the rest zero: bytes CD AB give 0xABCD.
    memcpy(&v, buffer, bytes);
    return v;
}

void sample(slot& s) {
    uint64_t t0, t1;
    read_sources(s, t0, t1);
    if (s.latency) pm_hist_sample(&pm_hist_sampler, (t1 - t0) / kTicksPerUs);
    uint64_t d = t0 - s.prev_t0;
    for (uint32_t m = 0; m < kOutputs; ++m) {
        if (!(s.prog->outputs_mask & (1u << m))) continue;
        record r = build(s, s.prog->outputs[m], d);
        // The records are zeroed at the start, so a first record of all zeros is not traced
        // either.
        if (r == s.records[m]) continue;
        pm_out.ktr(kKtrRecord + (m << 16), uint32_t(r.lo), r.lo >> 32, uint32_t(r.hi), r.hi >> 32);
        s.records[m] = r;
    }
    // Swapping the buffers makes this sample the next one's reference without a copy. The old
    // values left in now do no harm, because read_sources overwrites every entry before build
    // runs.
    uint64_t* t = s.prev;
    s.prev = s.now;
    s.now = t;
    s.prev_t0 = t0;
}

}  // namespace sampler
