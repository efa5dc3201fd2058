/*
 * Programs the camera blocks from tables of {offset, mask, value} rows and keeps account of the
 * bandwidth of real-time DMA rows. Create builds the one manager, which loads the static tables
 * and then mode 0 on both cores. From then on the current mode and a loaded flag per core decide
 * whether LoadTunables writes anything, and a core's first load also records what its registers
 * held before. The mode selects the default DMA rows too, so ConfigRTDma and InitRTDmaConfig
 * depend on a load having come first. Spawn starts a pool task that polls counters through the
 * same object until Abort, so the object must outlive that task.
 */
#include "camera/foundation/device/tunables.h"

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/task_pool.h"
#include "ziv/device.h"
#include "ziv/thread.h"

// Set by the constructor and cleared by the destructor of the same object, so Create can build a
// new manager after a delete.
TunableManager* TunableManager::instance = nullptr;
// Optional hook. Called with true, it answers whether it had to switch the domain on; LoadTunables
// calls it with false only in that case.
RidezTunableManager::BackEndPower RidezTunableManager::backEndPower = nullptr;

namespace {

constexpr unsigned long kPerfPriority = 64, kPerfStackWords = 1024;
constexpr uint32_t kChannels = 6;

// Chip 6 and chips 9 to 14 are supported: 13 gets a manager, 5 gets null.
bool tunableChip(uint32_t chip) { return chip == 6 || (chip >= 9 && chip <= 14); }

void logUnsupportedMode(uint32_t mode) { RUZ_ERR(__FILE__, "unsupported tunableMode=%d\n", static_cast<int>(mode)); }

}  // namespace

// ---- the base: singleton, restore records, static loads, the monitor

TunableManager* TunableManager::Create(uint32_t chipId, uint32_t count, CObject* parent) {
    // An existing manager is returned before the chip is looked at, so the arguments of a later
    // call have no effect.
    if (instance) return instance;
    return tunableChip(chipId) ? ZaroTunableManager(parent, count) : nullptr;
}

// A count of 0 becomes 1, because the record lookups take core % mCount.
TunableManager::TunableManager(const char* name, CObject* parent, uint32_t count, uint32_t maxEntries)
    : CObject(name, parent), mCount(count ? count : 1), mMaxEntries(maxEntries) {
    // Zeroed memory makes each record start empty and incomplete. If this allocation fails,
    // mRecords stays null and the record code below does nothing.
    mRecords = static_cast<sTunableRecord*>(_ruzCalloc(mCount, sizeof(sTunableRecord)));
    for (uint64_t i = 0; mRecords && i < mCount; ++i)
        mRecords[i].entries = static_cast<sTunableEntry*>(_ruzCalloc(mMaxEntries, sizeof(sTunableEntry)));
    instance = this;
}

TunableManager::~TunableManager() {
    for (uint64_t i = 0; mRecords && i < mCount; ++i) _ruzFree(mRecords[i].entries);
    _ruzFree(mRecords);
    // The check keeps the pointer intact if it belongs to another manager.
    if (instance == this) instance = nullptr;
}

void TunableManager::notOverridden() const { RUZ_ERR(__FILE__, "This function should be override in child class\n"); }

// words counts 32-bit words, not bytes or rows. The bound i + 2 < words skips an incomplete row at
// the end, and a length of 0 writes nothing. Rows are applied in order, so a later row for the
// same register wins where the masks overlap.
void TunableManager::LoadStaticTunables(uint64_t base, const uint32_t* table, size_t words) {
    for (size_t i = 0; i + 2 < words; i += 3) {
        const uint64_t address = base + table[i];
        ZIV_reg_write32(address, TunableCombine(ZIV_reg_read32(address), table[i + 1], table[i + 2]));
    }
}

void TunableManager::LoadStaticTunables(uint64_t base, const uint64_t* table, size_t words) {
    for (size_t i = 0; i + 2 < words; i += 3) {
        const uint64_t address = base + table[i];
        const uint64_t reg = ZIV_reg_read64(address);
        // Bits outside the mask survive. With mask 0xFFFF0000FFFF and value 0x100000000020, a
        // register of all ones becomes 0xFFFF1000FFFF0020.
        ZIV_reg_write64(address, (reg & ~table[i + 1]) | (table[i + 1] & table[i + 2]));
    }
}

// Reads a register for a load and, until the core's record is complete, notes the value found
// there. As LoadTunables reads before it writes, the record holds the state before the tunables. A
// full or missing record only ends the recording; the value is still returned.
uint32_t TunableManager::TunableRegisterRead(uint32_t core, uint64_t address, uint64_t offset) {
    const uint32_t value = ZIV_reg_read32(address + offset);
    sTunableRecord* r = mRecords ? &mRecords[core % mCount] : nullptr;
    if (r && r->entries && !r->complete && r->used < mMaxEntries) r->entries[r->used++] = {address + offset, value, 0};
    return value;
}

// Closes the record, so later loads, for instance after a mode change, do not append to it.
void TunableManager::CompleteLoading(uint32_t core) {
    if (mRecords) mRecords[core % mCount].complete = 1;
}

// Writes the recorded values back whole, without masks and in the order they were read. An
// incomplete record is not used. RidezTunableManager replaces this with a reload of its table.
void TunableManager::RestoreTunables(uint32_t core) {
    const sTunableRecord* r = mRecords ? &mRecords[core % mCount] : nullptr;
    if (!r || !r->complete) return;
    for (uint32_t i = 0; i < r->used; ++i) ZIV_reg_write32(r->entries[i].address, r->entries[i].value);
}

// The base answers a fixed total with both parts 0, so here read + write does not equal the return
// value, as it does in RidezTunableManager.
uint32_t TunableManager::GetRTBWR(uint32_t, uint32_t& read, uint32_t& write) const {
    read = write = 0;
    return 2408;
}

uint32_t TunableManager::GetRTBWR(uint32_t& read, uint32_t& write) const {
    read = write = 0;
    return 0;
}

uint32_t TunableManager::GetRTBWRbyDMA(uint32_t, uint32_t& read, uint32_t& write) const {
    read = write = 0;
    return 0;
}

uint32_t TunableManager::GetExtraRTBWR(uint32_t, uint32_t& read, uint32_t& write) const {
    read = write = 0;
    return 0;
}

void TunableManager::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("tunableMode =%d, BWR=%d\n", static_cast<int>(mTunableMode), static_cast<int>(GetRTBWR()));
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        uint32_t r = 0, w = 0;
        const uint32_t total = GetRTBWR(ch, r, w);
        out("  ch=%ld, BWR=%d, rBWR=%d, wBWR=%d\n", static_cast<long>(ch), static_cast<int>(total), static_cast<int>(r),
            static_cast<int>(w));
        DumpRTDmaConfig(ch);
    }
}

// The argument packs the DMA number into the low 8 bits and the period in milliseconds into the
// bits from 16 up: 10 << 16 | 3 watches DMA 3 every 10 ms.
void TunableManager::Spawn(uint32_t argument) {
    mPerfDma = argument & 0xFF;
    mPerfPeriodMs = argument >> 16;
    if (mPerfMonitorTask) {
        RUZ_ERR(__FILE__, "trying to spawn a perf monitor task where there is one alrea!!.\n");
        return;
    }
    // The counters are enabled before the task exists, so its first pass already finds them
    // running.
    EnablePerfMonitorCounters(mPerfDma);
    if (CTaskPool::instance)
        mPerfMonitorTask = CTaskPool::instance->Spawn("PerfMonitor", kPerfPriority, kPerfStackWords,
                                                      reinterpret_cast<void (*)()>(&PerfMonitorTask), this, true);
}

void TunableManager::Abort() {
    // The flag is set only while a task runs; left over from an idle call, it would end the next
    // monitor at once.
    if (mPerfMonitorTask) mPerfAbort = 1;
}

void TunableManager::PerfMonitorTask(void*) {
    // The task is started through a pointer to a function without parameters, so the object comes
    // from the pool's task argument and not from the void* parameter.
    auto* self = static_cast<TunableManager*>(CTaskPool::instance->InqTaskArg(nullptr));
    while (!self->mPerfAbort) {
        self->ReadSifQStat(self->mPerfDma);
        self->ReadDmaStallCnt();
        // Milliseconds become microseconds here: a period of 10 pauses for 10000. Abort is noticed
        // after the current pause, so stopping can take about one period.
        ZIV_scheduler_pause(static_cast<int64_t>(self->mPerfPeriodMs) * 1000);
    }
    // The flag goes down before the handle is cleared. In the other order, a Spawn that sees no
    // task could start one that finds the old abort request.
    self->mPerfAbort = 0;
    self->mPerfMonitorTask = nullptr;
    self->DisablePerfMonitorCounters(self->mPerfDma);
}

// ---- this generation

TunableManager* ZaroTunableManager(CObject* parent, uint32_t count) {
    auto* m = new RidezTunableManager(parent, count);
    if (!m) return nullptr;
    // The object is fully constructed by now, so the loads can use its flags and records. The DMA
    // rows are emptied afterwards and stay so until InitRTDmaConfig or ConfigRTDma fills them.
    m->ReLoadAllTunables();
    m->ClearRTDma();
    return m;
}

RidezTunableManager::RidezTunableManager(CObject* parent, uint32_t count)
    : TunableManager("RidezTunableMgr", parent, count, kMaxEntries) {}

// Clearing the flag gets past the early return in LoadTunables. The core comes back in mode 0
// whatever mode it was in; if that is a change, the other core's flag is cleared as well and its
// next load writes again.
void RidezTunableManager::RestoreTunables(uint32_t core) {
    mLoaded[core % kCores] = 0;
    LoadTunables(core, eTunableModeDefault);
}

void RidezTunableManager::ClearRTDma() {
    for (sRTDmaEntry& e : mRTDma) e = {};
}

void RidezTunableManager::ReLoadAllTunables() {
    LoadStaticTunables(0x22B800000ull, mTunableTableStatic_AISP, mTunableTableStatic_AISPSize / 4);
    LoadStaticTunables(0x22B000000ull, mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA32,
                       mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA32Size / 4);
    // This table has 64-bit entries, so its size is divided by 8 and the 64-bit overload is
    // chosen.
    LoadStaticTunables(0x22B000000ull, mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA64,
                       mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA64Size / 8);
    LoadStaticTunables(0x22C104000ull, mTunableTableStatic_ISPCTRL, mTunableTableStatic_ISPCTRLSize / 4);
    LoadStaticTunables(0x22A000000ull, mTunableTableStatic_ISP_AXI2AF, mTunableTableStatic_ISP_AXI2AFSize / 4);
    ReLoadStaticTunables(eStaticTunablesZuriri);
    LoadStaticTunables(0x22C0E4000ull, mTunableTableStatic_ISP_PIODMA_0, mTunableTableStatic_ISP_PIODMA_0Size / 4);
    LoadStaticTunables(0x22C0E6000ull, mTunableTableStatic_ISP_PIODMA_1, mTunableTableStatic_ISP_PIODMA_1Size / 4);
    // The four SMBus blocks lie 0x1000 apart, from 0x22C110000 to 0x22C113000.
    for (uint64_t n = 0; n < 4; ++n)
        LoadStaticTunables(0x22C110000ull + 0x1000 * n, mTunableTableStatic_ISP_SMB,
                           mTunableTableStatic_ISP_SMBSize / 4);
    LoadStaticTunables(0x22C118000ull, mTunableTableStatic_MIPICSI2ISP, mTunableTableStatic_MIPICSI2ISPSize / 4);
    LoadStaticTunables(0x22C50C000ull, mTunableTableStatic_SISP_CPU_CAC, mTunableTableStatic_SISP_CPU_CACSize / 4);
    EnableDPE();
    // With the flags down, both loads below write their tables; with the mode already at the
    // default, neither counts as a mode change, so the shadow image is not patched.
    mLoaded[0] = mLoaded[1] = 0;
    mTunableMode = eTunableModeDefault;
    LoadTunables(0, eTunableModeDefault);
    LoadTunables(1, eTunableModeDefault);
}

// Accepts the AISP and Zuriri ids and logs any other. Zuriri stands for two tables, which are
// loaded together.
void RidezTunableManager::ReLoadStaticTunables(uint32_t which) {
    if (which == eStaticTunablesAISP) {
        LoadStaticTunables(0x22B800000ull, mTunableTableStatic_AISP, mTunableTableStatic_AISPSize / 4);
    } else if (which == eStaticTunablesZuriri) {
        LoadStaticTunables(0x22C000000ull, mTunableTableStatic_ISP_ZURIRI, mTunableTableStatic_ISP_ZURIRISize / 4);
        LoadStaticTunables(0x22C000000ull, mTunableTableZuriri, mTunableTableZuririSize / 4);
    } else {
        RUZ_ERR(__FILE__, "unsupported staticTunable=%d\n", static_cast<int>(which));
    }
}

// Sets the enable bits by read, OR and write, so the other bits stay. The third block needs bits 0
// and 1, the first two just bit 0.
void RidezTunableManager::EnableDPE() {
    ZIV_reg_write32(0x22C504000ull, ZIV_reg_read32(0x22C504000ull) | 1u);
    ZIV_reg_write32(0x22C508000ull, ZIV_reg_read32(0x22C508000ull) | 1u);
    ZIV_reg_write32(0x22C50C000ull, ZIV_reg_read32(0x22C50C000ull) | 3u);
}

// Sets words to 0 first, so an unsupported mode yields null with length 0. The modes accepted here
// match those in LoadTunables, and a new mode has to be added in both places.
const uint32_t* RidezTunableManager::GetTunableTable(uint32_t& words, uint32_t mode) const {
    words = 0;
    switch (mode) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 7:
        case 8: words = static_cast<uint32_t>(mTunableTableDefaultSize / 4); return mTunableTableDefault;
        case eTunableModeTAVI: words = static_cast<uint32_t>(mTunableTableTAVISize / 4); return mTunableTableTAVI;
        default: logUnsupportedMode(mode); return nullptr;
    }
}

// A mode change clears both cores' flags but writes only the given core, so the caller loads each
// core in turn. The shadow image is patched by the first of these calls; by the second, the mode
// is already current.
void RidezTunableManager::LoadTunables(uint32_t core, uint32_t mode) {
    core %= kCores;
    if (mLoaded[core] && mode == mTunableMode) return;
    if (mode != mTunableMode) {
        mLoaded[0] = mLoaded[1] = 0;
        patchShadowImage(mode);
    }
    uint32_t words = 0;
    const uint32_t* table = nullptr;
    if (mode <= 3 || mode == 7 || mode == 8) {
        table = mTunableTableDefault;
        words = static_cast<uint32_t>(mTunableTableDefaultSize / 4);
        // Switches only the defaults. Rows already configured keep their values until they are
        // configured or initialised again.
        mRTDmaDefaults = mRTDmaConfigDefault;
    } else if (mode == eTunableModeTAVI) {
        table = mTunableTableTAVI;
        words = static_cast<uint32_t>(mTunableTableTAVISize / 4);
        mRTDmaDefaults = mRTDmaConfigTAVI;
    } else if (mode != mTunableMode) {
        // The shadow patch above already said so for this mode.
    } else {
        logUnsupportedMode(mode);
    }
    // The mode is stored even when it is unsupported. Both flags are down in that case, so going
    // back to mode 0 writes the table again.
    mTunableMode = mode;
    if (!table) return;
    // The table reaches into the back end's gated sections, which drop
    // writes while their domain is off.
    const bool poweredHere = backEndPower && backEndPower(true);
    const uint64_t base = kCoreBase[core];
    for (uint32_t i = 0; i + 2 < words; i += 3) {
        // The read goes through TunableRegisterRead so that a first load records the register
        // before the next line changes it.
        const uint32_t reg = TunableRegisterRead(core, base, table[i]);
        ZIV_reg_write32(base + table[i], TunableCombine(reg, table[i + 1], table[i + 2]));
    }
    // The domain goes off only if this call switched it on; one that was already running is left
    // alone.
    if (poweredHere) backEndPower(false);
    // The core counts as loaded only once all its rows are written.
    mLoaded[core] = 1;
    CompleteLoading(core);
}

// ---- real-time DMA bandwidth

void RidezTunableManager::ConfigRTDma(uint32_t channel, bool enable, uint32_t row, uint32_t BWR) {
    if (row >= kRTDmaRows) return;
    sRTDmaEntry& e = mRTDma[row];
    // A row that changes channel or state takes the given BWR if there is one, otherwise keeps its
    // own, and falls back to the mode's default only when it has none. Row 7, empty at first and
    // configured with 0, gets 10.
    if (e.channel != channel || (e.enabled != 0) != enable) {
        e.channel = channel;
        e.enabled = enable ? 1 : 0;
        if (BWR) e.BWR = BWR;
        else if (e.BWR == 0) e.BWR = mRTDmaDefaults[row].BWR;
        return;
    }
    // For an unchanged row, 0 means keep: row 7 stays at 10 and changes when 77 is passed.
    if (BWR && BWR != e.BWR) e.BWR = BWR;
}

void RidezTunableManager::ConfigExtraRTDma(uint32_t channel, bool enable, uint32_t i, uint32_t BWR) {
    // Checking i before the addition keeps the row inside the table and the sum from wrapping.
    if (i < kRTDmaRows - kExtraRow0) ConfigRTDma(channel, enable, kExtraRow0 + i, BWR);
}

uint32_t RidezTunableManager::GetExtraRTBWR(uint32_t i, uint32_t& read, uint32_t& write) const {
    if (i >= kRTDmaRows - kExtraRow0) {
        read = write = 0;
        return 0;
    }
    return GetRTBWRbyDMA(kExtraRow0 + i, read, write);
}

void RidezTunableManager::InitRTDmaConfig(uint32_t channel, bool disable) {
    for (uint32_t row = 0; row < kRTDmaRows; ++row) {
        const sRTDmaEntry& d = mRTDmaDefaults[row];
        sRTDmaEntry& e = mRTDma[row];
        // The channel compared is that of the default row, not the one the live row has now.
        if (d.channel != channel) continue;
        if (disable) {
            // Only the flag drops. The row keeps its bandwidth, which the channel sums then leave
            // out.
            e.enabled = 0;
            continue;
        }
        // A row in use keeps its settings, so a repeated call does not undo ConfigRTDma.
        if (e.enabled) continue;
        if (d.BWR < e.BWR)
            CLogger::Print("ch=%ld, actual BWR=%d is bigger than expected BWR=%d\n", static_cast<long>(channel),
                           static_cast<int>(e.BWR), static_cast<int>(d.BWR));
        // Copies the enabled flag too, so a row that is off by default stays off. For channel 0 in
        // the default mode, rows 0, 5 and 15 come on and row 9 does not.
        e = d;
    }
}

uint32_t RidezTunableManager::GetRTBWR(uint32_t channel, uint32_t& read, uint32_t& write) const {
    // Each enabled row counts wholly as read or as write, so the two parts add up to the total:
    // channel 0 with its defaults gives 3609, all of it write.
    read = write = 0;
    for (const sRTDmaEntry& e : mRTDma)
        if (e.enabled && e.channel == channel) (e.isRead ? read : write) += e.BWR;
    return read + write;
}

uint32_t RidezTunableManager::GetRTBWR(uint32_t& read, uint32_t& write) const {
    read = write = 0;
    for (const sRTDmaEntry& e : mRTDma)
        if (e.enabled) (e.isRead ? read : write) += e.BWR;
    return read + write;
}

uint32_t RidezTunableManager::GetRTBWR() const {
    uint32_t r = 0, w = 0;
    return GetRTBWR(r, w);
}

// Answers for one row whether it is enabled or not, unlike the sums above. One of the two parts is
// always 0, and a row past the table gives 0 for everything.
uint32_t RidezTunableManager::GetRTBWRbyDMA(uint32_t row, uint32_t& read, uint32_t& write) const {
    read = write = 0;
    if (row >= kRTDmaRows) return 0;
    const sRTDmaEntry& e = mRTDma[row];
    (e.isRead ? read : write) = e.BWR;
    return e.BWR;
}

void RidezTunableManager::DumpRTDmaConfig(uint32_t channel) const {
    for (uint32_t row = 0; row < kRTDmaRows; ++row)
        if (mRTDma[row].enabled && mRTDma[row].channel == channel)
            Out()("    RTDmaId=%ld: BWR=%d\n", static_cast<long>(row), static_cast<int>(mRTDma[row].BWR));
}

void RidezTunableManager::DumpDmaInfo(bool all) const {
    if (mTunableMode != eTunableModeDefault) logUnsupportedMode(mTunableMode);
    const uint32_t words = static_cast<uint32_t>(mTunableTableDefaultSize / 4);
    const uint32_t* t = mTunableTableDefault;
    int enabled = 0;
    for (uint32_t i = 0; i + 2 < words; i += 3) {
        if (all) {
            CLogger::Print("%#x: %#x, %#x\n", t[i], t[i + 1], t[i + 2]);
            continue;
        }
        // The mask column tells DMA rows from the others.
        if (t[i + 1] != 0x0F0000F0) continue;
        const uint32_t c0 = ZIV_reg_read32(kCoreBase[0] + t[i]), c1 = ZIV_reg_read32(kCoreBase[1] + t[i]);
        // Bit 0 on either core is enough for the row to be listed. The DMA mask does not cover
        // that bit, so loading a DMA row leaves it as it was.
        if (!((c0 | c1) & 1u)) continue;
        CLogger::Print("DMACfg=%#x:\t(%#x,%#x)\n", t[i], c0, c1);
        ++enabled;
    }
    CLogger::Print("%d DMA Chanels Enabled\n", enabled);
}

void RidezTunableManager::Info() const { TunableManager::Info(); }
