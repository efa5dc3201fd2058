/*
 * Decides per frame whether a pipeline slot runs, from a bit mask laid over a repeating cycle of
 * phases. Configuration calls fill entries in a per-channel array of tables, and the readiness
 * test looks an entry up, works out which phases the frame covers and runs the slot if one of them
 * has its mask bit set. Both paths find entries through Entry, which also resolves a negative
 * table number to the channel's current table. Changing a configuration or choosing a table marks
 * the entries concerned for restart, which the next test carries out.
 */
#include "camera/foundation/services/decimation_service.h"

#include <math.h>
#include <stdlib.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

CPipelineDecimationService* CPipelineDecimationService::instance = nullptr;

namespace {

constexpr float kStartRates[CPipelineDecimationService::kMaxTables] = {30.0f, 240.0f, 60.0f, 120.0f, 240.0f, 60.0f};
constexpr uint32_t kDebugMaskBits = (1u << 27) - 1;

}  // namespace

CPipelineDecimationService::CPipelineDecimationService(const char* name, CObject* parent, uint32_t tables,
                                                       uint32_t slots)
    : CObject(name, parent), mTables(tables < kMaxTables ? tables : kMaxTables), mSlots(slots) {
    for (sChannel& c : mChannel) {
        for (uint32_t t = 0; t < kMaxTables; ++t) c.standardRate[t] = kStartRates[t];
        // The entries start zeroed and so unconfigured, which lets each slot run on every frame
        // until it gets a mask. If the allocation fails, Entry returns null for the channel and
        // its slots run on every frame too.
        c.entries = static_cast<sDecimationSlot*>(_ruzCalloc(size_t{mTables} * mSlots, sizeof(sDecimationSlot)));
    }
    instance = this;
}

CPipelineDecimationService::~CPipelineDecimationService() {
    for (sChannel& c : mChannel) _ruzFree(c.entries);
    if (instance == this) instance = nullptr;
}

int CPipelineDecimationService::DbgLevelSet(int level) {
    const int previous = CObject::DbgLevelSet(level);
    // Only the low 27 bits of the level reach the debug mask.
    mDebugMask = static_cast<uint32_t>(level) & kDebugMaskBits;
    return previous;
}

sDecimationSlot* CPipelineDecimationService::Entry(uint32_t slot, uint32_t ch, int& table) {
    if (ch >= kChannels || !mChannel[ch].entries || slot >= mSlots) return nullptr;
    // The resolved number goes back to the caller through the reference, so a caller that passes
    // -1 learns which table was used and must set -1 again to follow a later change of table.
    if (table < 0) table = static_cast<int>(mChannel[ch].currentTable);
    if (static_cast<uint32_t>(table) >= mTables) return nullptr;
    // Tables lie one after another: with 8 slots a table, table 2 slot 3 is entry 2 * 8 + 3 = 19.
    return &mChannel[ch].entries[static_cast<uint32_t>(table) * mSlots + slot];
}

int CPipelineDecimationService::AddOrModifyOneConfig(uint32_t slot, uint32_t ch, uint32_t mask, uint32_t period, int&,
                                                     int& table) {
    sDecimationSlot* e = Entry(slot, ch, table);
    // A mask without bits or a cycle of no phases has no finite rate and
    // would divide by 0 when the slot is tested.
    if (!e || mask == 0 || period == 0) {
        CLogger::Print("%s: decimation config refused (slot %u ch %u table %d mask %#x period %u)\n", Name(), slot, ch,
                       table, mask, period);
        return -1;
    }
    e->slot = static_cast<uint16_t>(slot);
    e->channel = static_cast<uint8_t>(ch);
    e->period = period;
    e->runMask = mask;
    // Frames per run at one phase a frame: period 4 with mask 0b0101 gives 4 / 2 = 2.0.
    e->rate = static_cast<float>(static_cast<double>(period) / __builtin_popcount(mask));
    // The next readiness test drops the hits and the stored answer that belong to the previous
    // mask.
    e->restart = 1;
    e->configured = 1;
    return 0;
}

int CPipelineDecimationService::ChooseCurConfigTable(uint32_t ch, uint32_t table,
                                                     const _sDecimationTableConfig& config) {
    if (ch >= kChannels || table >= mTables || !mChannel[ch].entries) return -1;
    sChannel& c = mChannel[ch];
    c.currentTable = table;
    c.standardRate[table] = config.standardFrameRate;
    // Entries of the chosen table may hold state from when it was last current, so each one
    // restarts.
    for (uint32_t s = 0; s < mSlots; ++s) c.entries[table * mSlots + s].restart = 1;
    return 0;
}

const float* CPipelineDecimationService::GetCurConfigTable(uint32_t ch) const {
    if (ch >= kChannels) return nullptr;
    return &mChannel[ch].standardRate[mChannel[ch].currentTable];
}

int CPipelineDecimationService::GetConfigSetting(uint32_t slot, uint32_t ch, int&, int& table, uint32_t* mask,
                                                 uint32_t* period) {
    const sDecimationSlot* e = Entry(slot, ch, table);
    if (!e) return -1;
    if (mask) *mask = e->runMask;
    if (period) *period = e->period;
    return 0;
}

bool CPipelineDecimationService::IsSlotReadyToRun(uint32_t slot, uint32_t ch, uint32_t frame, float& rate, int& unused,
                                                  float step) {
    // -1 selects the channel's current table; the number written back is dropped here.
    int table = -1;
    return IsSlotReadyToRun(slot, ch, frame, rate, unused, step, table);
}

bool CPipelineDecimationService::IsSlotReadyToRun(uint32_t slot, uint32_t ch, uint32_t frame, float& rate, int&,
                                                  float step, int& table) {
    sDecimationSlot* e = Entry(slot, ch, table);
    // A bad index or a slot without configuration counts as ready, and the rate of -1 tells the
    // caller that no decimation applies.
    if (!e || !e->configured || e->period == 0) {
        rate = -1.0f;
        return true;
    }
    // The restart is tested before the repeated frame, so a slot reconfigured within a frame is
    // worked out again with its new mask instead of returning the old answer.
    if (e->restart) {
        e->lastStep = step;
        e->restart = 0;
        e->lastResult = 0;
        e->hits = 0;
        e->lastFrame = static_cast<int32_t>(frame - 1);
    } else if (e->lastFrame == static_cast<int32_t>(frame)) {
        // Asking twice for one frame gives the same answer and leaves rate as the caller passed
        // it.
        return e->lastResult != 0;
    }
    // A step that is not a finite, non-negative number advances nothing.
    const double s = isfinite(step) && step > 0.0f ? static_cast<double>(step) : 0.0;
    const double period = e->period;
    // The phase comes from the frame number itself, not from a running sum, so skipped frames
    // cause no drift. With period 4 and step 1, frame 5 starts at phase 5 - 1 * 4 = 1.
    const double x = static_cast<double>(frame) * s;
    e->phaseStart = x - floor(x / period) * period;
    uint64_t position = static_cast<uint64_t>(e->phaseStart);
    // The frame covers the whole phases from position up to, not including, end. With step 0.5,
    // frame 0 covers none (0 to 0) and frame 1 covers phase 0 (0 to 1), so a phase counts on the
    // frame that completes it.
    const double endValue = floor(e->phaseStart + s);
    // Converting a double of 2^64 or more to uint64_t is undefined, hence the bound just below it.
    uint64_t end = endValue < 1.8e19 ? static_cast<uint64_t>(endValue) : UINT64_MAX;
    // Rounding in the division can leave phaseStart equal to the period, which is phase 0 of the
    // next cycle; both ends move back together.
    if (position == e->period) {
        position = 0;
        end -= e->period;
    }
    e->phasePosition = static_cast<uint32_t>(position);
    // One cycle holds every phase: a step of many cycles needs no more.
    if (end - position > e->period) end = position + e->period;
    // The mask has 32 bits, so in longer cycles phase 33 tests bit 1 again; the & 31 also keeps
    // the shift defined.
    for (uint64_t p = position; p < end; ++p)
        if (e->runMask & (1u << ((p % e->period) & 31))) ++e->hits;
    e->lastStep = step;
    e->lastFrame = static_cast<int32_t>(frame);
    if (e->hits > 0) {
        rate = e->rate;
        e->hits = 0;
        e->lastResult = 1;
        return true;
    }
    e->lastResult = 0;
    return false;
}

void CPipelineDecimationService::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    ZIV_scheduler_pause(1000);
    out("List current decimation service configtables for each channel\n");
    for (uint32_t ch = 0; ch < kChannels; ++ch)
        out("    tableNbr=%d, configNbrPerTable=%d, ch=%d, curTable=%d, currtStandardFrameRate=%.2f\n", mTables, mSlots,
            ch, mChannel[ch].currentTable, static_cast<double>(mChannel[ch].standardRate[mChannel[ch].currentTable]));
    out("List each decimation service type's data for each channel\n");
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        if (!mChannel[ch].entries) continue;
        for (uint32_t t = 0; t < mTables; ++t)
            for (uint32_t s = 0; s < mSlots; ++s) {
                const sDecimationSlot& e = mChannel[ch].entries[t * mSlots + s];
                if (!e.configured) continue;
                ZIV_scheduler_pause(1000);
                // In this line curSltNbr shows the last frame tested and sltStp the step passed
                // with it.
                out("    ch=%d, tableId=%d, curStdFR=%.2f, curSltNbr=%d, type=%d, runSltCfg=%d, "
                    "sltStp=%.2f, period=%d, dcRate=%.2f\n",
                    ch, t, static_cast<double>(mChannel[ch].standardRate[t]), e.lastFrame, e.slot, e.runMask,
                    static_cast<double>(e.lastStep), e.period, static_cast<double>(e.rate));
            }
    }
}
