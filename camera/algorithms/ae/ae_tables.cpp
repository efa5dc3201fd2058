// Exposure-gain tables (stored per type, entries in ticks), the lookup that
// splits an EIT into integration time and gain with flicker quantisation,
// the SIFR turn-off search, the tele rescaling and the EIT boundaries.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

// Stores exposure-gain tables, splits a target EIT into an exposure and a gain by them, and
// derives the frame limits that both depend on. SetEITBoundaries() only keeps a record;
// UpdateEITBoundaries() makes it current and thereby sets the clock, line length, caps and flicker
// period that the lookup reads. LookUpExposureParamsFromTable() handles short targets itself and
// otherwise has WalkTable() find the segment and BoundAndQuantise() fit it to the limits and to
// whole flicker periods. Main and SIFR tables are reached through pointers that may name the same
// storage, so a change to one can be a change to both.
constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";
constexpr uint8_t kSelectorUserSupply = 1;

// The 128-bit product can't overflow, half a unit is added to round to nearest, and a result past
// 64 bits is held at the maximum. One million ns at 100 MHz are 100,000 ticks.
uint64_t NsToTicks(uint64_t ns, uint32_t clock) {
    const unsigned __int128 t = (static_cast<unsigned __int128>(ns) * clock + 500000000u) / 1000000000u;
    return t > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(t);
}

// The types that may be set or read through the interface; a new type has to be added here before
// the setter and getter accept it.
bool HasStorage(uint32_t type) {
    return type == 0 || type == 1 || type == 4 || type == 5 || type == 6 || type == 10 || type == 15;
}

uint64_t Min64(uint64_t a, uint64_t b) { return a < b ? a : b; }

}  // namespace

// Trusts count to be within kTableEntries, which the callers check. The ticks hold for the
// pixelClock at the time of storing, so the clock has to be set first.
void CAEAFE::StoreTable(sExposureGainLUT* to, uint8_t kind, uint32_t count, const sCAEExpGainEntry* entries) {
    to->kind = kind;
    to->count = static_cast<uint16_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        sExposureGainLUTEntry& e = to->entries[i];
        e.integrationNs = entries[i].integrationNs;
        e.gain = entries[i].gain;
        memset(e.reserved, 0, sizeof e.reserved);
        e.ticks = NsToTicks(e.integrationNs, pixelClock);
    }
}

// Host lists are checked whole before anything is stored: a count above
// the table, a type without storage, or entries the lookup would divide by
// (zero time or gain) or walk backwards (times not rising) are refused.
int CAEAFE::ExposureGainTableSet(uint32_t channel, uint32_t type, uint32_t count, const sCAEExpGainEntry* entries,
                                 uint8_t selector) {
    if (type >= kTableTypes || !HasStorage(type) || count > kTableEntries || channel > 5) {
        CLogger::Print("%s: exposure table type %u count %u refused\n", Name(), type, count);
        return -1;
    }
    // Selector 0 never brings a list, selector 1 always does, and the others do so except for the
    // custom AE type, where they only name the table's use.
    const bool hostList = selector == kSelectorUserSupply || (selector != 0 && type != kTypeCustomAE);
    // The sensor tuning's own tables are not loaded: its generic default
    // lists would take the place of the channel's sensor-mode table. The
    // selector still names the table's use (a time-lapse one limits the
    // exposure to the frame).
    if (!hostList) {
        timelapseTableActive = selector == 4 || selector == 14;
        limitsChanged = readoutMode != 0;
        return 0;
    }
    // An empty list may come without entries. It is stored as an empty table, for which the lookup
    // returns false.
    if (count && !entries) return -1;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t ticks = NsToTicks(entries[i].integrationNs, pixelClock);
        // Checked in ticks, since a nonzero time can still round to zero ticks at a slow clock.
        // Equal times pass; only a falling one is refused.
        if (ticks == 0 || entries[i].gain == 0 || ticks < previous) {
            CLogger::Print("%s: exposure table type %u entry %u refused\n", Name(), type, i);
            return -1;
        }
        previous = ticks;
    }
    // Both curves end at 184, and the slow-sync decision caps its targets at that last y. The
    // three-point form leaves the fourth element as it was, so readers have to go by count.
    if (selector == 3) {
        luxTargetCurve = {4, {2, 5, 30, 60}, {92, 120, 150, 184}};
    } else {
        luxTargetCurve.count = 3;
        const uint16_t x[3] = {15, 30, 60}, y[3] = {92, 140, 184};
        memcpy(luxTargetCurve.x, x, sizeof x);
        memcpy(luxTargetCurve.y, y, sizeof y);
    }
    StoreTable(expGainTable[type], 0, count, entries);
    // The SIFR pointer now names the main table itself, so both lookups agree until a separate
    // list is set.
    sifrExpGainTable[type] = expGainTable[type];
    timelapseTableActive = selector == 4 || selector == 14;
    limitsChanged = readoutMode != 0;
    // The new entries are unscaled, so the tele adjustment may be applied to them afresh.
    wideTableAdjusted = false;
    return 0;
}

// A tuning list as the lookup can walk it: 1 to 16 entries of rising,
// nonzero times and nonzero gains (anything else is not stored).
bool CAEAFE::TuningListUsable(const sAETableEntry* list, uint32_t count) const {
    if (!list || !count || count > kTableEntries) return false;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t ticks = NsToTicks(list[i].exposureNs, pixelClock);
        // A gain over 0xFFFF is refused because the lookup hands gains out in 16 bits.
        if (!ticks || !list[i].gain || list[i].gain > 0xFFFF || ticks < previous) return false;
        previous = ticks;
    }
    return true;
}

// Goes through a fixed array of kTableEntries, so the list has to pass TuningListUsable() first.
void CAEAFE::StoreTuningList(sExposureGainLUT* to, uint8_t kind, const sAETableEntry* list, uint32_t count) {
    sCAEExpGainEntry e[kTableEntries] = {};
    for (uint32_t i = 0; i < count; ++i) e[i].integrationNs = list[i].exposureNs, e[i].gain = list[i].gain;
    StoreTable(to, kind, count, e);
}

// The bracketing partner's table: another channel's tuning list for
// (type, selector) in type 15, its second list (if any) as type 15's SIFR
// table with the selector as its kind. Without that channel's tuning or a
// usable list type 15 keeps what it had.
int CAEAFE::ExposureGainTableSetForSlave(uint32_t channel, uint32_t type, uint8_t selector) {
    constexpr uint32_t kMainRecord = 7, kSecondRecord = 9;
    CTuningParamService* ts = CTuningParamService::instance;
    CSensorTuningParam* t = ts && channel <= 5 ? ts->ChannelParam(channel) : nullptr;
    if (!t) return -1;
    const sAETableDescr d = t->AETables(selector, type);
    // The main list is tested before anything is stored, so a failure leaves both pointers and
    // their tables alone.
    if (!TuningListUsable(d.first, d.firstCount)) return -1;
    StoreTuningList(&expGainTableStore[kMainRecord], d.type, d.first, d.firstCount);
    expGainTable[kTypeSlave] = &expGainTableStore[kMainRecord];
    // The SIFR pointer first follows the main table and moves to its own record only if the second
    // list is usable; without this step it could keep an older partner's list.
    sifrExpGainTable[kTypeSlave] = expGainTable[kTypeSlave];
    if (TuningListUsable(d.second, d.secondCount)) {
        StoreTuningList(&expGainTableStore[kSecondRecord], selector, d.second, d.secondCount);
        sifrExpGainTable[kTypeSlave] = &expGainTableStore[kSecondRecord];
    }
    wideTableAdjusted = false;
    return 0;
}

// The caller's array has to hold as many entries as the table, since count is only written, not
// read as a limit. Ticks are left out because they depend on the clock.
int CAEAFE::ExposureGainTableGet(uint32_t type, uint32_t* count, sCAEExpGainEntry* entries, uint8_t* kind) const {
    if (type >= kTableTypes || !HasStorage(type) || !count || !entries || !kind) return -1;
    const sExposureGainLUT& t = *expGainTable[type];
    *count = t.count;
    *kind = t.kind;
    for (uint32_t i = 0; i < t.count; ++i) {
        entries[i].integrationNs = t.entries[i].integrationNs;
        entries[i].gain = t.entries[i].gain;
        memset(entries[i].reserved, 0, sizeof entries[i].reserved);
    }
    return 0;
}

// Rounds to whole half cycles of the lighting, f being hertz times 65536. At 50 Hz and 100 MHz a
// period is 1,000,000 ticks, so 2,500,000 becomes 2,000,000, or 3,000,000 with ceiling. The f / 2
// in the divisor puts an exact multiple just below its count, so that ceiling does not push it one
// period further.
uint64_t CAEAFE::Quantise(uint64_t ticks, uint32_t f, bool ceiling) const {
    const uint64_t unit = static_cast<uint64_t>(pixelClock) * 32768;
    const uint64_t n = ticks * f / (unit + f / 2);
    // Rounding down still gives at least one period, so the result is not zero for a short time.
    const uint64_t periods = ceiling ? n + 1 : (n ? n : 1);
    const uint64_t quantised = (periods * unit + f / 2) / f;
    return quantised ? quantised : 1;  // the lookup divides by it
}

// The table's segments quantised to the flicker period, a virtual last one
// up to the gain cap or the longest exposure, and the segment T falls in.
void CAEAFE::WalkTable(uint64_t T, const sExposureGainLUT& table, uint32_t count, sLookup& l, uint64_t* e,
                       uint64_t* g) const {
    // One slot more than the table holds, for the virtual segment. The breakpoints come in pairs
    // of EITs: where the exposure reaches the entry's time at the gain before it, and where the
    // gain then reaches the entry's own.
    uint64_t ex[kTableEntries + 1], bp[2 * (kTableEntries + 1)];
    uint32_t gc[kTableEntries + 1];
    const bool kind3 = expGainTable[kTypeCustomAE] && expGainTable[kTypeCustomAE]->kind == 3;
    for (uint32_t i = 0; i < count; ++i) {
        gc[i] = table.entries[i].gain < l.maxGain ? table.entries[i].gain : l.maxGain;
        // The first entry starts from 1x, so the gain stays at 256 until its exposure is reached.
        const uint32_t p = i ? gc[i - 1] : 256;
        const uint64_t t = table.entries[i].ticks;
        // A time under one flicker period can't be made whole without lengthening it, so it stays
        // as it is.
        if (t < l.period) {
            ex[i] = t;
        } else if (p > gc[i]) {
            ex[i] = Quantise(t, l.f, false);
        } else if (kind3 && i + 2 == count) {
            const uint64_t c = Quantise(t, l.f, true);
            ex[i] =
                c <= l.period / 100 + static_cast<uint64_t>(virtFrmWidth) * virtFrmHeight ? c : Quantise(t, l.f, false);
        } else {
            ex[i] = Quantise(t, l.f, true);
        }
        // Entries of 10 ms at 512 and 20 ms at 1024 give breakpoints of 10, 20, 40 and 80 ms.
        bp[2 * i] = ex[i] * p / 256;
        bp[2 * i + 1] = ex[i] * gc[i] / 256;
    }
    uint32_t n = count;
    // A last exposure within 1/256 of the longest one counts as reaching it, so rounding alone
    // does not add a segment. Reading ex[n - 1] needs at least one entry, which the caller
    // ensures.
    const bool shortOfMax = l.maxExp && ex[n - 1] < l.maxExp * 255 / 256;
    if (l.cap > l.maxGain || shortOfMax) {
        // The added segment first lengthens the exposure at the last gain, then raises the gain to
        // the cap; a part that isn't needed keeps its old value.
        ex[n] = shortOfMax ? l.maxExp : ex[n - 1];
        gc[n] = l.cap > l.maxGain ? l.cap : gc[n - 1];
        bp[2 * n] = ex[n] * gc[n - 1] / 256;
        bp[2 * n + 1] = ex[n] * gc[n] / 256;
        ++n;
    }
    // A target beyond the last breakpoint is met as far as the table goes.
    const uint64_t t = T < bp[2 * n - 1] ? T : bp[2 * n - 1];
    *e = t;
    *g = 256;
    // Below the first breakpoint the whole EIT is exposure at 1x.
    if (t <= bp[0]) return;
    for (uint32_t i = 0; i < n; ++i) {
        // Inside a pair the exposure is fixed and the gain rises. With the 10, 20, 40, 80 ms
        // breakpoints, 60 ms falls in the second pair and gives 20 ms at 768.
        if (t <= bp[2 * i + 1]) {
            *e = ex[i];
            *g = (ex[i] / 2 + t * 256) / ex[i];
            return;
        }
        // Between two pairs the gain is fixed and the exposure rises: 30 ms gives 15 ms at 512.
        if (i + 1 < n && t <= bp[2 * i + 2]) {
            *g = gc[i];
            *e = (gc[i] / 2 + t * 256) / gc[i];
            return;
        }
    }
}

// The exposure bounds, then whole flicker periods where they do not ask for
// a gain below the one found or overshoot the target or the longest exposure.
void CAEAFE::BoundAndQuantise(uint64_t T, const sLookup& l, uint64_t minExp, uint64_t* e, uint64_t* g) const {
    // The gain is worked out anew from T so that the product still meets the target. The longest
    // exposure is applied second and wins if the two bounds conflict.
    if (minExp && *e < minExp) {
        *e = minExp;
        *g = (T * 256 + minExp / 2) / minExp;
    }
    if (l.maxExp && *e > l.maxExp) {
        *e = l.maxExp;
        *g = (T * 256 + l.maxExp / 2) / l.maxExp;
    }
    const uint64_t floor = *e / l.period * l.period, ceil = floor + l.period;
    const uint64_t floorGain = floor ? (floor / 2 + T * 256) / floor : 0;
    // Rounding up is the first choice, as it lowers the gain. With a 10 ms period, 25 ms at 512
    // becomes 30 ms at 427.
    uint64_t q = ceil, qg = (ceil / 2 + T * 256) / ceil;
    if (floor && floorGain <= *g) q = floor, qg = floorGain;
    // Rounding up is given up if it passes the target or exceeds the longest exposure by more than
    // a twentieth of the flicker period. With a limit of 28 ms the example takes 20 ms at 640
    // instead; below one whole period the exposure stays unquantised.
    if (q > T || (l.maxExp && q > l.maxExp + flickerPeriod / 20)) {
        if (!floor) return;  // the unquantised exposure and gain
        q = floor;
        qg = floorGain;
    }
    *e = q;
    *g = qg;
}

// Returns false for an empty table and leaves the outputs untouched. A freq of 0 means the current
// flicker frequency and a maxExp of 0 means no limit; minExp counts only when the table is walked.
bool CAEAFE::LookUpExposureParamsFromTable(uint64_t target, const sExposureGainLUT& table, uint64_t* exposure,
                                           uint16_t* gainOut, uint64_t maxExp, uint64_t minExp, uint32_t freq) {
    const uint32_t count = table.count > kTableEntries ? kTableEntries : table.count;
    if (count == 0) return false;
    const uint64_t line = virtFrmWidth ? virtFrmWidth : 1;
    sLookup l{};
    l.cap = gainCapOverride ? gainCapOverride : maxHighAGC;
    const sExposureGainLUTEntry& last = table.entries[count - 1];
    // A cap under 1x must not pull the table's gains under 1x while walking; the cap itself is
    // still applied at the end.
    const uint32_t atLeastUnit = l.cap > 256 ? l.cap : 256;
    l.maxGain = atLeastUnit < last.gain ? atLeastUnit : last.gain;
    l.maxExp = maxExp;
    l.f = freq ? freq : flickerFreq;
    l.period = freq ? Period(freq) : flickerPeriod;
    if (l.f == 0 || l.period == 0) {
        l.f = kDefaultFlicker;
        l.period = Period(l.f);
    }
    if (l.period == 0) l.period = 1;  // a clock of a few hertz: quantise to ticks
    if (l.f < (40u << 16) && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: flickerFreq %f < 40", Name(), l.f / 65536.0);
    const uint64_t T = target;
    uint64_t e = 0, g = 0;
    // A target within one flicker period can't be quantised to it. A target of 2.5 lines gives 2
    // lines at a gain of 320, and less than one line still exposes one.
    if (l.period >= T) {
        // Whole lines; the gain only makes up the rounding.
        const uint64_t x = (maxExp ? Min64(T, maxExp) : T) / line * line;
        e = x > line ? x : line;
        g = (e / 2 + T * 256) / e;
    } else if (l.period > last.ticks) {
        e = Min64(last.ticks, T) / line * line;
        if (e == 0) e = line;
        g = (e / 2 + T * 256) / e;
        if (g > maxHighAGC) g = maxHighAGC;
    } else {
        WalkTable(T, table, count, l, &e, &g);
        BoundAndQuantise(T, l, minExp, &e, &g);
    }
    // Held to 16 bits before the narrowing below, which would otherwise wrap. When a cap bites
    // here, exposure times gain falls short of the target.
    if (g > 65535) g = 65535;
    if (g > l.cap) g = l.cap;
    *exposure = e;
    *gainOut = static_cast<uint16_t>(g);
    return true;
}

// The exposure in lines, rounded to nearest. A failed lookup leaves 0, and virtFrmWidth has to be
// nonzero, which the caller checks.
uint32_t CAEAFE::LinesFor(const sExposureGainLUT& m, uint64_t eit, uint64_t maxExp, uint32_t f) {
    uint64_t e = 0;
    uint16_t g = 0;
    LookUpExposureParamsFromTable(eit, m, &e, &g, maxExp, 0, f);
    return static_cast<uint32_t>((e + virtFrmWidth / 2) / virtFrmWidth);
}

// Finds by bisection about the largest EIT whose exposure still leaves room in the frame. Returns
// 0 if there is no table or line length.
uint64_t CAEAFE::DetermineSifrTurnoffEIT(uint32_t type, float sifrRatio) {
    if (type >= kTableTypes || !expGainTable[type] || expGainTable[type]->count == 0 || virtFrmWidth == 0) return 0;
    const sExposureGainLUT& m = *expGainTable[type];
    const sExposureGainLUT& s = sifrExpGainTable[type] ? *sifrExpGainTable[type] : m;
    const uint64_t line = virtFrmWidth;
    const uint64_t maxExp = Min64(maxIntegration, (maxVirtFrmHeight + 1ull) * line);
    // A made-up frequency whose half cycle is four lines, so the lookup quantises in steps of four
    // lines and not to the lighting.
    const uint32_t f = static_cast<uint32_t>((static_cast<uint64_t>(pixelClock) * 32768 + 2 * line) / (4 * line));
    const sExposureGainLUTEntry& last = m.entries[m.count - 1];
    uint64_t hi = last.ticks * last.gain / 256, lo = minExposure;
    const bool kind3 = expGainTable[kTypeCustomAE] && expGainTable[kTypeCustomAE]->kind == 3;
    const uint32_t limit = kind3 ? virtFrmHeight : maxVirtFrmHeight;
    const auto lines = [&](uint64_t eit) {
        // With a time-lapse table the main and the SIFR exposure share the frame, so their lines
        // are added up, the second scaled by sifrRatio.
        if (!timelapseTableActive) return LinesFor(m, eit, maxExp, f);
        uint64_t e1 = 0, e2 = 0;
        uint16_t g = 0;
        LookUpExposureParamsFromTable(eit, m, &e1, &g, maxExp, 0, f);
        LookUpExposureParamsFromTable(eit, s, &e2, &g, maxExp, 0, f);
        return static_cast<uint32_t>((e1 + static_cast<uint64_t>(e2 * sifrRatio) + line / 2) / line);
    };
    const uint32_t room = timelapseTableActive ? limit : (limit > fixedSifrRdOffset ? limit - fixedSifrRdOffset : 0);
    // The two ends are tried first, as bisection needs an upper end that does not fit and a lower
    // one that does.
    if (lines(hi) <= room) return hi;
    if (lines(lo) >= room) return lo;
    const uint32_t bisectRoom = limit > fixedSifrRdOffset ? limit - fixedSifrRdOffset : 0;
    // Stops once the ends are within about 3.5% of each other. The geometric mean suits a range
    // over many magnitudes: 100 and 10,000 are split at 1,000.
    while (hi > lo * 265 / 256) {
        const uint64_t mid = static_cast<uint64_t>(sqrtf(static_cast<float>(hi) * static_cast<float>(lo)));
        // Float rounding can put the middle on or past an end, and a lower end of 0 keeps it at 0;
        // without this exit the loop would not finish.
        if (mid <= lo || mid >= hi) break;
        if (lines(mid) > bisectRoom) hi = mid;
        else lo = mid;
    }
    return lo;
}

void CAEAFE::AdjustWideExposureTableForTele(bool adjust) {
    sExposureGainLUT* main = expGainTable[kTypeCustomAE];
    // The flag makes the call repeatable: asking twice for the same state does not scale the gains
    // twice.
    if (adjust == wideTableAdjusted || main->kind != 2) return;
    const float factor = adjust ? 0.75f : 4.0f / 3.0f;
    const auto scale = [&](sExposureGainLUT* t) {
        if (t->count < 3) return;
        // The first and last entries stay, so the ends of the table's range do not move. A gain of
        // 1000 becomes 750 and goes back to 1000.
        for (uint32_t i = 1; i + 1 < t->count && i < kTableEntries; ++i)
            t->entries[i].gain = static_cast<uint32_t>(factor * t->entries[i].gain + 0.5f);
    };
    scale(main);
    // If both pointers name one table, a second pass would scale it to 0.5625 instead of 0.75.
    if (sifrExpGainTable[kTypeCustomAE] && sifrExpGainTable[kTypeCustomAE] != main)
        scale(sifrExpGainTable[kTypeCustomAE]);
    wideTableAdjusted = adjust;
    CLogger::Print("%s: wideExposureTable adjusted %d\n", Name(), adjust);
}

// The per-frame step and the lux divide by the clock and the line length.
int CAEAFE::SetEITBoundaries(uint32_t configuration, const sEITParams* record) {
    if (configuration >= kConfigurations || !record || record->lineLength == 0 || record->pixelClock == 0) {
        CLogger::Print("%s: EIT boundaries of configuration %u refused\n", Name(), configuration);
        return -1;
    }
    eitParams[configuration] = *record;
    maxIntegrationOverride = false;
    if (configuration == 0) readoutMode = record->hdrReadoutMode;
    return 0;
}

// Hands out the stored record itself, so a later SetEITBoundaries() shows through the pointer.
const sEITParams* CAEAFE::GetEITBoundaries(uint32_t configuration) const {
    return configuration < kConfigurations ? &eitParams[configuration] : nullptr;
}

int CAEAFE::UpdateEITBoundaries(uint32_t configuration) {
    if (configuration >= kConfigurations) return -1;
    const sEITParams& p = eitParams[configuration];
    // A configuration that was never set may still hold zeros, and both values are divisors here
    // or in the lookup.
    if (p.lineLength == 0 || p.pixelClock == 0) {
        CLogger::Print("%s: configuration %u has no clock or line length\n", Name(), configuration);
        return -1;
    }
    normalMinHeight = p.minFrameHeight;
    normalMaxHeight = p.maxFrameHeight;
    if (p.splitReadoutAllowed && p.splitLineLength) {
        // Keeps the frame time equal with the other line length: 3000 lines of 4000 ticks are 6000
        // lines of 2000.
        splitMinHeight =
            static_cast<uint32_t>(static_cast<uint64_t>(p.lineLength) * p.minFrameHeight / p.splitLineLength);
        splitMaxHeight =
            static_cast<uint32_t>(static_cast<uint64_t>(p.lineLength) * p.maxFrameHeight / p.splitLineLength);
    }
    virtFrmWidth = p.lineLength;
    virtFrmHeight = p.minFrameHeight;
    maxVirtFrmHeight = p.maxFrameHeight;
    minExposure = p.minExposure;
    maxAGC = p.maxAGC;
    curExpParams.splitPdReadout = 0;
    maxHighAGC = p.maxHighAGC;
    // The cap comes from the configuration before this one, so that gain times longest frame stays
    // equal: 4096 at 2000 lines becomes 2048 at 4000.
    if ((configuration == 2 || configuration == 3) && p.maxFrameHeight)
        maxHighAGC = static_cast<uint32_t>(static_cast<uint64_t>(eitParams[configuration - 1].maxHighAGC) *
                                           eitParams[configuration - 1].maxFrameHeight / p.maxFrameHeight);
    // A tuning's cap past what the sensor can take would drive it there:
    // the sensor's own limit (and the remainder the ISP may add) bounds it.
    const uint64_t sensorCap = static_cast<uint64_t>(sensorMaxAnalogGain) * gainCapRemainder / 256;
    // A product of 0 means that no sensor limit is known, and the tuning's caps stay.
    if (sensorCap && maxHighAGC > sensorCap) maxHighAGC = static_cast<uint32_t>(sensorCap);
    if (sensorCap && maxAGC > sensorCap) maxAGC = static_cast<uint32_t>(sensorCap);
    maxEITOfOneFrame = minExposure + static_cast<uint64_t>(virtFrmWidth) * virtFrmHeight;
    maxIntegration = minExposure + static_cast<uint64_t>(virtFrmWidth) * maxVirtFrmHeight;
    pixelClock = p.pixelClock;
    pixelClockMHz = pixelClock / 1000000;
    luxGain = static_cast<uint16_t>(p.luxGain);
    if (flickerFreq < (40u << 16) && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: flickerFreq %f < 40", Name(), flickerFreq / 65536.0);
    // Follows the new pixelClock, because the period is in ticks while only the frequency is
    // passed.
    flickerPeriod = Period(flickerFreq);
    lines30fps = static_cast<uint32_t>(pixelClock / (static_cast<uint64_t>(virtFrmWidth) * 30) + 1);
    recomputeRequest = true;
    contextSwitchConfig = configuration;
    static constexpr uint32_t kReload[] = {0, 1, 4, 5, 6, 10};
    // Selector 0 takes the setter's early path: the entries stay, the time-lapse flag is cleared
    // and limitsChanged is set from readoutMode.
    for (uint32_t type : kReload) ExposureGainTableSet(aeChannel, type, 0, nullptr, 0);
    return 0;
}

}  // namespace aecore
