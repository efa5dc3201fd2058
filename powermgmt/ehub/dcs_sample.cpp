// One DCS/DRAM sample: the rows' counts since the last sample through the
// DRAM model, the DCS and DRAM nodes' accounting, the limit stops and the
// utilisation histograms.
#include <string.h>

#include "powermgmt/config/perf_chip.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/dram_model.h"
#include "powermgmt/ehub/ehub.h"
#include "ziv/abort.h"
#include "ziv/mgmt.h"

namespace {

// Turns the DRAM rows' running counters into energy, power and utilisation for one interval.
// pm_dcs_sample takes the change since the previous reading, weighs it with the model held in
// dram_model.cpp, and hands the totals to EHUB accounting, the limit checks, the histograms and,
// with logging on, two rings. Previous counts and time are shared without a lock here, so baseline
// and sample calls must not overlap.
constexpr uint32_t kRowRegs[] = {kDramRowRead,    kDramRowWrite,  kDramRowCas,       kDramRowRas,       kDramRowActive,
                                 kDramRowRefresh, kDramRowCycles, kDramRowReadBytes, kDramRowWriteBytes};
constexpr uint32_t kRegCount = sizeof(kRowRegs) / sizeof(kRowRegs[0]);
// Indices into kRowRegs and the delta arrays; the order must match that table, or counts get
// another event's weight.
enum { kRead, kWrite, kCas, kRas, kActive, kRefresh, kCycles, kReadBytes, kWriteBytes };
constexpr uint64_t kEnergyThresholdFactor = 1200;  // a limit in mW over 50 us, in nJ

uint64_t s_previous_counts[kDramRowsModelled][kRegCount];
uint64_t s_previous_time;
bool s_baselined;
pm_dcs_status s_status;
pm_dcs_log s_history[2][kDcsLogEntries];
uint32_t s_history_next[2];

struct sample_totals {
    uint64_t dcs_nj, dram_nj;
    uint64_t counts[kRegCount];  // summed over the rows
};

// Storing the new count consumes the interval, so one reader per interval. Unsigned subtraction
// stays right across a 64-bit wrap.
void read_row(const pm_perf_driver* rows, uint32_t r, uint64_t* delta) {
    for (uint32_t i = 0; i < kRegCount; ++i) {
        uint64_t now = pm_perf_read64(rows, r * kDramRowStride + kRowRegs[i]);
        delta[i] = now - s_previous_counts[r][i];
        s_previous_counts[r][i] = now;
    }
}

void model_row(uint32_t r, const uint64_t* d, uint64_t interval, sample_totals& t) {
    for (uint32_t i = 0; i < kRegCount; ++i) t.counts[i] += d[i];
    uint64_t active = interval ? d[kActive] * 100 / interval : 0;
    s_status.active_pct[r] = uint32_t(active > 100 ? 100 : active);
    // Counts and active percentages are recorded by now, so without a model the histograms still
    // work, while energies stay 0 and trip no limit.
    if (!pm_dram_model_loaded()) return;
    const pm_dram_row_model& m = pm_dram_row(r);
    uint64_t dram = d[kRead] * m.read + d[kWrite] * m.write + d[kRas] * m.act + d[kCas] * m.cas +
                    d[kRefresh] * m.refresh + ((d[kActive] * m.active_rate + d[kCycles] * m.background_rate) >> 20);
    uint64_t dcs = d[kRead] * m.dcs_read + d[kWrite] * m.dcs_write;
    // 1000 reads at 100 pJ give 1000 * 1600 / 16000 = 100 nJ; the remainder is dropped per row and
    // sample.
    t.dram_nj += dram / 16000;  // 1/16 pJ to nJ
    t.dcs_nj += dcs / 16000;
    s_status.row_energy_nj[r] += dram / 16000;
}

bool host_awake() { return _ziv_mgmt && _ziv_mgmt->link_state >= 3 && _ziv_mgmt->services; }

void check_limits(const pm_dram_config* cfg, uint32_t dcs_mw, uint64_t dcs_nj, uint32_t dram_mw, uint64_t dram_nj) {
    // A nonzero DENP switches off all four stops below. The record is read again only while the
    // host is awake; otherwise the stored value decides.
    uint32_t denp = host_awake() ? zura_reread_denp() : zura_patch.denp;
    if (denp) return;
    uint32_t l1 = cfg->dcs_limit_mw, l2 = cfg->dram_limit_mw;
    if (l1 && l1 < dcs_mw) ZIV_abort("DCS power greater than threshold power = %u mw", l1);
    if (l1 && uint64_t(l1) * kEnergyThresholdFactor < dcs_nj)
        ZIV_abort("DCS energy greater than threshold energy = %u nj", unsigned(uint64_t(l1) * kEnergyThresholdFactor));
    if (l2 && l2 < dram_mw) ZIV_abort("DRAM power greater than threshold power = %u mw", l2);
    if (l2 && uint64_t(l2) * kEnergyThresholdFactor < dram_nj)
        ZIV_abort("DRAM energy greater than threshold energy = %u nj", unsigned(uint64_t(l2) * kEnergyThresholdFactor));
}

// Divides by the longer of cycles * 24 and the interval. With 2400 bytes, 50 cycles and interval
// 1200: 2400 * 32 / 1200 = 64, then 64 * 46875 >> 16 = 45.
uint64_t utilisation(uint64_t bytes, uint64_t cycles, uint64_t interval) {
    uint64_t span = cycles * 24 > interval ? cycles * 24 : interval;
    if (!span) return 0;
    return (bytes * 32 / span) * 46875 >> 16;
}

// Reads s_previous_time as the interval's start, so it must run before pm_dcs_sample moves that
// on. Slot 79 is followed by slot 0.
void log_sample(uint32_t which, uint64_t energy, uint64_t now, uint64_t interval, uint32_t power) {
    uint32_t& next = s_history_next[which];
    s_history[which][next] = pm_dcs_log{energy, now, interval, s_previous_time, power};
    next = (next + 1) % kDcsLogEntries;
}

// nJ per microsecond is mW, at 24 ticks per microsecond: 5000 nJ over 1200 ticks is 100 mW.
// Saturates instead of truncating.
uint32_t power_of(uint64_t nj, uint64_t interval) {
    if (!interval) return 0;
    uint64_t mw = nj * 24 / interval;
    return mw > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(mw);
}

}  // namespace

const pm_dcs_status& pm_dcs_last() { return s_status; }

const pm_dcs_log* pm_dcs_history(uint32_t which, uint32_t* next) {
    if (which > 1) return nullptr;
    if (next) *next = s_history_next[which];
    return s_history[which];
}

// The rows count from their reset: the first reading is only the start,
// or the first interval would carry everything since power-on (and stop
// the processor on a limit).
void pm_dcs_baseline(uint64_t now) {
    const pm_dram_config* cfg = pm_config.dram;
    if (!cfg || !cfg->rows) return;
    uint64_t delta[kRegCount];
    // The deltas are thrown away; the call matters for the counts read_row stores.
    for (uint32_t r = 0; r < kDramRowsModelled; ++r) read_row(cfg->rows, r, delta);
    s_previous_time = now;
    s_baselined = true;
}

void pm_dcs_sample(uint64_t interval, uint64_t now) {
    const pm_dram_config* cfg = pm_config.dram;
    if (!cfg || !cfg->rows) return;
    if (!s_baselined) return pm_dcs_baseline(now);
    sample_totals t{};
    for (uint32_t r = 0; r < kDramRowsModelled; ++r) {
        uint64_t delta[kRegCount];
        read_row(cfg->rows, r, delta);
        model_row(r, delta, interval, t);
    }
    uint32_t dcs_mw = power_of(t.dcs_nj, interval), dram_mw = power_of(t.dram_nj, interval);
    // A late sample skips accounting and limits, yet its counts are consumed and still reach the
    // row totals, histograms, status and logs.
    if (interval < kDcsMaxInterval) {
        pm_ehub_account(kEhubNodeDcs, 0, 1, now, t.dcs_nj, dcs_mw, 0, 0, 0);
        pm_ehub_account(kEhubNodeDram, 0, 1, now, t.dram_nj, dram_mw, 0, 0, 0);
        check_limits(cfg, dcs_mw, t.dcs_nj, dram_mw, t.dram_nj);
    }
    if (cfg->dcs_read_hist)
        pm_hist_residency(cfg->dcs_read_hist, utilisation(t.counts[kReadBytes], t.counts[kCycles], interval), now);
    if (cfg->dcs_write_hist)
        pm_hist_residency(cfg->dcs_write_hist, utilisation(t.counts[kWriteBytes], t.counts[kCycles], interval), now);
    s_status.dcs_power_mw = dcs_mw;
    s_status.dram_power_mw = dram_mw;
    if (cfg->logging) {
        log_sample(0, t.dcs_nj, now, interval, dcs_mw);
        log_sample(1, t.dram_nj, now, interval, dram_mw);
    }
    s_previous_time = now;
}
