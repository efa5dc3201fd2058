/*
 * Drives one channel's frame statistics from arming to posting. For each frame the DMA areas,
 * black levels and input routing are programmed from the frame's metadata and the kept header;
 * interrupt routines then gather status bits until a group is complete, and StatProcess copies
 * that group's elements into the frame's buffer before posting it. The interrupt routines and the
 * task share only the expected and collected words, which one file-wide spinlock guards for every
 * instance. Copying and arming both compute positions from the header, so a layout change has to
 * reach both sides. The unit must be bound before InterruptsStart, because source numbers, masks
 * and routes are all offset by it.
 */
#include "camera/frame/stats/fe_stat_ridez.h"

#include <string.h>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/stats/af_tiles.h"
#include "camera/frame/stats/stat_decimation.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/resource_manager.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/lock.h"

namespace {

// The expected and collected words of every unit's frame.
_ziv_spinlock gStatLock = ZIV_SPINLOCK_INITIALIZER;

// Holds the lock for the enclosing scope. The callers keep that scope to a few assignments and
// signal semaphores only after it has ended.
struct cLocked {
    cLocked() { ZIV_spinlock_lock(&gStatLock); }
    ~cLocked() { ZIV_spinlock_unlock(&gStatLock); }
};

// Indexed by group number: bit i of a completion mask signals entry i, so the order here must
// match the group order of sStatCollect.
constexpr CFEStatZoro::eSem kGroupSem[sStatCollect::kGroups] = {
    CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAF, CFEStatZoro::kSemLTM, CFEStatZoro::kSemHR};
// Paired by index with kMiscPartBytes. AEAWBSlot adds entry i's size when entry i's flag is set,
// so an insertion or a swap has to be made in both arrays.
constexpr uint32_t kMiscParts[] = {stathdr::kColorHistEnable, stathdr::kHistEnable, stathdr::kHist0BEnable,
                                   stathdr::kHist1Enable};
constexpr uint32_t kMiscPartBytes[] = {statlayout::kColorHist, statlayout::kHist, statlayout::kHist0B,
                                       statlayout::kHist1};
// Tested against the upper half of the AWB expected word, so it stands for bit 43 of the full 64
// bits.
constexpr uint64_t kColorHistDone = 0x800;
// An AF element's parts in its slot: the base, then the three extensions.
struct sAFPart {
    // The place in the slot, the size, and the header offset of a 16-bit mask with one bit per
    // window. A mask of 0 marks a part that every window has.
    uint32_t at, bytes, mask;
};
// The order is the order in which the parts follow each other in the landing area. The source is
// read without gaps while the slot places are fixed, so reordering rows would mix up the
// extensions.
constexpr sAFPart kAFParts[] = {{0, statlayout::kAFBase, 0},
                                {statlayout::kAFBase, statlayout::kAFExtB, stathdr::kAFMaskA},
                                {statlayout::kAFLarge, statlayout::kAFExtB, stathdr::kAFMaskB},
                                {statlayout::kAFLarge + statlayout::kAFExtB, statlayout::kAFExtC, stathdr::kAFMaskC}};

}  // namespace

CFEStatRidez::CFEStatRidez(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel)
    : CFEStatZoro(name, parent, priority, poolSize, channel) {
    LocalHistBinsSet(kLocalHistBins);
    AssignStatDrv(channel);
}

// Without a manager the previous unit and driver stay as they were.
void CFEStatRidez::AssignStatDrv(uint64_t channel) {
    CIspRTResourceManager* rm = CIspRTResourceManager::instance;
    if (!rm) return;
    const auto ch = static_cast<uint32_t>(channel);
    // The unit is kept to 0 or 1 because it is added to interrupt source and destination numbers
    // that are laid out in pairs.
    mUnit = rm->GetStatsIndex(ch) & 1;
    DriverBind(rm->GetStatsDrvHandle(ch));
}

// Stopping has to happen here and not only in the base: once this destructor has finished, virtual
// calls no longer reach this class's overrides. The release at the end does nothing if the stop
// already released the interrupts; otherwise it removes routines that still hold this pointer.
CFEStatRidez::~CFEStatRidez() {
    Stop();
    TearDown();
    InterruptsRelease();
}

void CFEStatRidez::UnitBind(CFEStatsDrvRidez* drv, uint32_t unit) {
    mUnit = unit & 1;
    DriverBind(drv);
}

// The misc area starts with the optional sums and histograms, then come the 4544 landing bytes,
// then the fixed slots. With every optional part off, window 2 lies at the misc offset + 4544 + 2
// * 96 = misc offset + 4736.
uint32_t CFEStatRidez::AEAWBSlot(const _FE_3A_Stats_Ridez& h, uint32_t n) {
    uint32_t at = h.u32(stathdr::kMiscOffset);
    if (h.u16(stathdr::kRowSumEnable)) at += h.u16(stathdr::kRowSumHeight);
    if (h.u16(stathdr::kColSumEnable)) at += h.u16(stathdr::kColSumWidth);
    for (uint32_t i = 0; i < sizeof kMiscParts / sizeof kMiscParts[0]; ++i)
        if (h.u16(kMiscParts[i])) at += kMiscPartBytes[i];
    return at + kLandingBytes + kAEAWBSlot * n;
}

namespace {
// The bytes of AE/AWB window n's element in the landing area: the block
// writes one for every window it has on, empty or not.
uint32_t LandedBytes(const _FE_3A_Stats_Ridez& h, uint32_t n, bool named) {
    // A window that the expected word names counts as written even if neither of its enable bytes
    // is set. One that is neither named nor enabled takes no room, so the following element moves
    // up.
    if (!named && !h.u8(stathdr::kAEWindowEnable + n) && !h.u8(stathdr::kAWBWindowEnable + n)) return 0;
    return h.u16(stathdr::kAEAWBMask) >> n & 1 ? statlayout::kAEAWBLarge : statlayout::kAEAWBSmall;
}
}  // namespace

// Walks the landing area with a running offset because an element's position depends on the
// windows before it. Say window 0 is on and large, 1 is off, and 2 is small and named by bit 3:
// window 2 is read at landing + 96 and written to its slot at landing + 4544 + 192. The slots
// start behind the landing area, so source and target do not overlap.
void CFEStatRidez::LandingCopy(uint8_t* stats, const _FE_3A_Stats_Ridez& h, uint64_t expected) {
    if (!stats) return;
    const uint32_t landing = AEAWBSlot(h, 0) - kLandingBytes;
    uint32_t at = 0;
    for (uint32_t n = 0; n < kAEAWBWindows; ++n) {
        const bool named = expected >> (n + 1) & 1;
        const uint32_t bytes = LandedBytes(h, n, named);
        if (at + bytes > kLandingBytes) return;  // the landing area holds no more
        if (named) {
            uint8_t* slot = stats + AEAWBSlot(h, n);
            memcpy(slot, stats + landing + at, bytes);
            // The copy was made by the core, so it is written back for readers that do not go
            // through its cache.
            ZIV_cache_clean(slot, bytes);
        }
        // Advances for enabled windows that were not copied as well; otherwise each later element
        // would be read from the wrong place.
        at += bytes;
    }
}

// The AE/AWB slots take 8 * 96 = 768 bytes, so AF window 3 lies at the first AE/AWB slot + 768 + 3
// * 236 = + 1476.
uint32_t CFEStatRidez::AFSlot(const _FE_3A_Stats_Ridez& h, uint32_t n) {
    return AEAWBSlot(h, kAEAWBWindows) + kAFSlot * n;
}

void CFEStatRidez::LandingCopyAF(uint8_t* stats, const _FE_3A_Stats_Ridez& h) {
    if (!stats) return;
    const uint32_t landing = AEAWBSlot(h, 0) - kLandingBytes;
    uint32_t at = 0;
    // The AF elements have no fixed start: the sizes of the enabled AE/AWB elements give it.
    for (uint32_t n = 0; n < kAEAWBWindows; ++n) at += LandedBytes(h, n, false);
    for (uint32_t n = 0; n < kAFWindows; ++n) {
        uint8_t* slot = stats + AFSlot(h, n);
        for (const sAFPart& p : kAFParts) {
            // A missing extension takes no source bytes but keeps its gap in the slot. With only
            // the second mask bit set, that extension is read right behind the base and still
            // lands at kAFLarge.
            if (p.mask && !(h.u16(p.mask) >> n & 1)) continue;
            // The landing area is as large as all slots behind it together: 8 * 96 + 16 * 236 =
            // 4544.
            if (at + p.bytes > kLandingBytes) return;  // the landing area holds no more
            memcpy(slot + p.at, stats + landing + at, p.bytes);
            at += p.bytes;
        }
        ZIV_cache_clean(slot, kAFSlot);
    }
}

void CFEStatRidez::InterruptsStart() {
    CFEStatZoro::InterruptsStart();
    {
        // Cleared before any source is registered, so bits left from an earlier run cannot
        // complete a group of the new one.
        cLocked lock;
        mExpected = {};
        mCollect = {};
    }
    CConfigDrv* cfg = CConfigDrv::Instance(nullptr);
    // A second start while the sources are held does not register them again, and an unbound
    // filter takes none.
    if (!cfg || mRegistered || !Driver()) return;
    static constexpr ConfigDrvCallback kRoutine[] = {&IsrStat, &IsrDma, &IsrPipe};
    // Source numbers are given for unit 0, and unit 1 uses the number after. All routines are
    // registered before the first unmask below, so an interrupt that fires at once finds its
    // handler.
    for (uint32_t i = 0; i < kSources; ++i)
        mKeys[i] = cfg->InterruptRegister(kStatSources[i].unit0 + mUnit, kRoutine[kStatSources[i].routine], this);
    mRegistered = true;
    // Between the last DMA source and the pipe's the unit may not be ready
    // yet: the warning marks where a delay would go, unmasking goes on.
    constexpr uint32_t kBeforeDelay = 47;
    for (uint32_t s : kStatMaskOrder) {
        cfg->Unmask(s + mUnit);
        if (s == kBeforeDelay && DbgLevel() >= kDbgLevelWarning) CLogger::Print("%s, need some delay ?", Name());
    }
}

// Reached from both StopFinish and the destructor; mRegistered makes the second call return early.
// Sources are masked before their routines are removed, so none is left enabled without a handler.
void CFEStatRidez::InterruptsRelease() {
    CConfigDrv* cfg = CConfigDrv::Instance(nullptr);
    if (!mRegistered || !cfg) return;
    for (uint32_t s : kStatMaskOrder) cfg->Mask(s + mUnit);
    cfg->InterruptUnregister(mKeys[kSources - 1]);  // the pipe's first
    for (uint32_t i = 0; i + 1 < kSources; ++i) cfg->InterruptUnregister(mKeys[i]);
    mRegistered = false;
}

void CFEStatRidez::Stopped() {
    festat::DecimationReset(CommandState());
    CFEStatZoro::Stopped();
}

void CFEStatRidez::StopFinish() {
    // Released before the base finishes, so its final steps do not run alongside this filter's
    // routines.
    InterruptsRelease();
    CFEStatZoro::StopFinish();
}

void CFEStatRidez::GroupsArmed(const sStatGroups& g) {
    cLocked lock;
    // The whole set is replaced under the lock, so a routine cannot test its status against a
    // mixture of two frames' words.
    mExpected = g;
}

uint64_t CFEStatRidez::Collected(uint32_t group) const {
    cLocked lock;
    return group < sStatCollect::kGroups ? mCollect.collected[group] : 0;
}

// Takes a mask with one bit per group: 0b101 signals the AE and AF semaphores. The routines call
// it after dropping the lock.
void CFEStatRidez::Complete(uint32_t groups) {
    for (uint32_t i = 0; i < sStatCollect::kGroups; ++i)
        if (groups >> i & 1) ruzPooledSemaphoreSignal(Semaphore(kGroupSem[i]));
}

void CFEStatRidez::IsrStat(void* self, uint32_t status, uint32_t) {
    auto* f = static_cast<CFEStatRidez*>(self);
    uint32_t done;
    {
        cLocked lock;
        // Yields the groups that this status completed, judged against the expected words read
        // under the same lock.
        done = StatIrqCollect(f->mCollect, f->mExpected, status);
    }
    f->Complete(done);
}

void CFEStatRidez::IsrDma(void* self, uint32_t status, uint32_t) {
    auto* f = static_cast<CFEStatRidez*>(self);
    uint32_t done;
    {
        cLocked lock;
        done = StatDmaIrqCollect(f->mCollect, f->mExpected, status);
    }
    // These two bits signal directly, whatever the frame expects. The pairing is crossed: 0x1000
    // goes to semaphore 1 and 0x2000 to semaphore 0.
    if (status & 0x1000) ruzPooledSemaphoreSignal(f->Semaphore(static_cast<CFEStatZoro::eSem>(1)));
    if (status & 0x2000) ruzPooledSemaphoreSignal(f->Semaphore(static_cast<CFEStatZoro::eSem>(0)));
    f->Complete(done);
}

void CFEStatRidez::IsrPipe(void* self, uint32_t status, uint32_t) {
    auto* f = static_cast<CFEStatRidez*>(self);
    // Uses only the unit and the status, not the shared words, so no lock is needed.
    if (StatPipeDone(f->mUnit, status)) ruzPooledSemaphoreSignal(f->Semaphore(kSemAll));
}

// Windows 0..7 named by interrupt bits 1..8 of an expected word.
void CFEStatRidez::WindowsCopy(uint64_t expected) {
    uint8_t* stats = StatsTarget();
    if (!stats || !Driver()) return;
    for (uint32_t n = 0; n < kAEAWBWindows; ++n) {
        if (!(expected >> (n + 1) & 1)) continue;
        _AEAWB_Stat_Elem e{};
        Driver()->AWBAEStatsGet(&e, static_cast<uint16_t>(n));
        uint8_t* slot = stats + AEAWBSlot(Header(), n);
        memcpy(slot, &e, sizeof e);
        ZIV_cache_clean(slot, sizeof e);
    }
}

void CFEStatRidez::AFWindowsCopy() {
    uint8_t* stats = StatsTarget();
    if (!stats || !Driver()) return;
    for (uint32_t n = 0; n < kAFWindows; ++n) {
        uint8_t* slot = stats + AFSlot(Header(), n);
        _AF_Stat_Elem_Ridez e;
        // The element is loaded from the slot first, so whatever AFStatsGet does not fill in goes
        // back unchanged instead of being overwritten with indeterminate bytes.
        memcpy(&e, slot, sizeof e);
        Driver()->AFStatsGet(&e, static_cast<uint16_t>(n));
        memcpy(slot, &e, sizeof e);
        ZIV_cache_clean(slot, sizeof e);
    }
}

// Without a consumer nothing goes out; without metadata or a decimation service the statistic is
// not held back. The frame rate is in 1/256 steps, so 7680 is passed on as 30.0.
bool CFEStatRidez::Delivered(uint32_t output, uint32_t slot) const {
    if (!OutputPipe(output)) return false;
    const sMetaData* meta = CurrentMeta();
    if (!meta) return true;
    bool runs = true;
    if (CPipelineDecimationService* dec = CPipelineDecimationService::instance) {
        float rate = 0;
        int phase = 0;
        runs = dec->IsSlotReadyToRun(slot, static_cast<uint32_t>(Channel()), meta->frameNumber, rate, phase,
                                     static_cast<float>(meta->frameRateQ8) / 256.0f);
    }
    const sStatFrameMeta& m = meta->stat;
    if (output == kOutAE) return runs || m.forcedProcessing == 1 || (m.secondaryFrame && m.secondaryFrameAE);
    // awbAlways overrides only the decimation. A secondary frame with awbAlways set but awbEnable
    // clear still gets no AWB.
    if (output == kOutAWB) return (runs || m.awbAlways) && (!m.secondaryFrame || m.awbEnable);
    return runs || m.afForce[0] || m.afForce[1] || m.bracketCapture;
}

void CFEStatRidez::Deliver(uint32_t output, uint32_t event) {
    CispTracePoint(event);
    PostStats(output);
}

void CFEStatRidez::StatProcess(uint32_t done) {
    CFEStatZoro::StatProcess(done);
    sStatGroups g;
    {
        cLocked lock;
        // A snapshot, so the copies below run without holding the lock against the interrupt
        // routines.
        g = mExpected;
    }
    const bool compacted = CommandState().bankOpMode == 1;
    if ((done & festat::kDoneAE) && Delivered(kOutAE, kSlotAE)) {
        // The compacted copy takes both words because AE and AWB share one element per window: a
        // window named by either has to count towards the source offset. The driver path addresses
        // windows directly and needs only its own group.
        compacted ? LandingCopy(StatsTarget(), Header(), g.ae | g.awb) : WindowsCopy(g.ae);
        Deliver(kOutAE, ktrace::kCollectedAe);
    }
    if ((done & festat::kDoneAWB) && Delivered(kOutAWB, kSlotAWB)) {
        compacted ? LandingCopy(StatsTarget(), Header(), g.ae | g.awb) : WindowsCopy(g.awb);
        // The colour histogram leads the misc area, behind the row and column sums.
        if (ColorHistCaptureWaiting() && StatsTarget() && (g.awb >> 32 & kColorHistDone)) {
            const _FE_3A_Stats_Ridez& h = Header();
            // The same sum as the start of AEAWBSlot; the two have to change together.
            uint32_t at = h.u32(stathdr::kMiscOffset);
            if (h.u16(stathdr::kRowSumEnable)) at += h.u16(stathdr::kRowSumHeight);
            if (h.u16(stathdr::kColSumEnable)) at += h.u16(stathdr::kColSumWidth);
            ColorHistCaptured(StatsTarget() + at);
        }
        Deliver(kOutAWB, ktrace::kCollectedAwb);
    }
    if ((done & festat::kDoneAF) && Delivered(kOutAF, kSlotAF)) {
        // If bit 0 was not expected, no window is copied, but the ROI update and the post still
        // take place.
        if (g.af & 1) compacted ? LandingCopyAF(StatsTarget(), Header()) : AFWindowsCopy();
        AfRoisUpdate();
        Deliver(kOutAF, ktrace::kCollectedAf);
    }
}

void CFEStatRidez::AfRoisUpdate() {
    festat::sStatCmdState& s = CommandState();
    if (!s.denseGridChanged || !OwnsAFTiles()) return;
    // Cleared only after the ownership test, so the change is used up by the first AF collection
    // that can act on it.
    s.denseGridChanged = false;
    constexpr uint32_t kAFTileRegion = 15;
    const festat::sStatRegion bounds = festat::RegionToStat(s, s.region[kAFTileRegion]);
    // The statistics buffer begins with its own header. That copy is updated for this frame's
    // consumers, the kept one below for later frames.
    if (uint8_t* stats = StatsTarget()) {
        festat::AfRoisMap(bounds, *reinterpret_cast<_FE_3A_Stats_Ridez*>(stats), Channel(), DbgLevel());
        ZIV_cache_clean(stats, sizeof(_FE_3A_Stats_Ridez));
    }
    if (s.header) festat::AfRoisMap(bounds, *s.header, Channel(), DbgLevel());
}

namespace {
// Returns null unless block 0 of the metadata buffer is present and large enough for the whole
// record. The pointer refers into the entry's buffer and must not outlive it.
const sMetaData* EntryMeta(const CMsgQueue::sEntry& e) {
    CBuffer* b =
        e.kind == eCListMsgBuffRef && e.count > CFEStatZoro::kBufMeta ? e.ref.buffers[CFEStatZoro::kBufMeta] : nullptr;
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < sizeof(sMetaData)) return nullptr;
    return static_cast<const sMetaData*>(b->BlockAddress(0));
}
}  // namespace

void CFEStatRidez::StatsDmaArm(const CMsgQueue::sEntry& e, uint8_t* stats) {
    CFEStatsDrvRidez* d = Driver();
    const sMetaData* meta = EntryMeta(e);
    if (!d || !stats || !meta) return;
    // The channel's driver takes its frames' bank as its own bank 0 (the
    // resource manager hands channels of bank 1 the swapped one).
    d->RegisterBankSelect(0);
    // Width and height are the 16-bit values at bytes 4 and 6 of the extra data. If that is
    // shorter than 8 bytes, both go to the driver as 0.
    uint16_t w = 0, h = 0;
    if (e.ref.extraLength >= 8) {
        memcpy(&w, e.ref.extra + 4, sizeof w);
        memcpy(&h, e.ref.extra + 6, sizeof h);
    }
    d->Config(w, h, meta->firstPixel);
    const _FE_3A_Stats_Ridez& hd = Header();
    // Nothing the core holds of the areas may land over what the unit writes.
    const uint32_t from = hd.u32(stathdr::kTileOffset), total = hd.u32(stathdr::kTotalSize);
    // Done before the transfers are armed, since a dirty line written back later would overwrite
    // fresh statistics. The comparison keeps the unsigned difference from wrapping, and bytes
    // ahead of the tile offset stay cached.
    if (total > from) ZIV_dcache_invalidate(stats + from, total - from);
    d->StatsDMATransfer(stats + hd.u32(stathdr::kMiscOffset), stats + hd.u32(stathdr::kTileOffset),
                        hd.u32(stathdr::kMiscSize), hd.u32(stathdr::kTileSize), 0, 0);
    d->TileMiscStatDMAOutputEnable(true);
    AreasDmaArm(*d, stats);
}

// Only channels 0 and 1 lay out AF tile areas, so only they drive the
// unit's AF tile DMAs: a channel 2-5 sharing the unit and bank (channels 1
// and 4 outside a session) would otherwise switch them off under channel
// 1's armed frame, whose AF group then waits for them until a stop's
// time-out.
bool CFEStatRidez::OwnsAFTiles() const { return Channel() <= 1; }

void CFEStatRidez::AFTileDmaEnable(CFEStatsDrvRidez& d, bool on) {
    d.AFRawTileDMAOutputEnable(on);
    d.AFBayerYTileDMAOutputEnable(on);
    d.AFCamYTileDMAOutputEnable(on);
}

// Thumbnails, local histogram and FPNS at their header offsets, each only
// while the header has it on; the layout sized them inside the statistics.
void CFEStatRidez::AreasDmaArm(CFEStatsDrvRidez& d, uint8_t* stats) {
    const _FE_3A_Stats_Ridez& h = Header();
    // The dense AF tiles, when the header has a grid of them.
    const bool tiles =
        h.u16(stathdr::kDenseAFTiles) && h.u16(stathdr::kDenseAFTiles + 2) && h.u32(stathdr::kRawAFTileOffset);
    // Each area is described by an offset word with its size word 4 bytes behind. Without a grid
    // both helpers give null and 0, so the same calls also clear the previous frame's targets.
    auto area = [&](uint32_t at) { return tiles ? stats + h.u32(at) : nullptr; };
    auto bytes = [&](uint32_t at) { return tiles ? h.u32(at + 4) : 0u; };
    if (OwnsAFTiles()) {
        d.AFRawTileDMATransfer(area(stathdr::kRawAFTileOffset), bytes(stathdr::kRawAFTileOffset));
        d.AFBayerYTileDMATransfer(area(stathdr::kBayerYAFTileOffset), bytes(stathdr::kBayerYAFTileOffset));
        d.AFCamYTileDMATransfer(area(stathdr::kCamYAFTileOffset), bytes(stathdr::kCamYAFTileOffset));
        AFTileDmaEnable(d, tiles);
    }
    const uint32_t thumbs = h.u32(stathdr::kThumbnailCount) ? h.u32(stathdr::kThumbnailBytes) : 0;
    d.ThumbnailDMATransfer(thumbs ? stats + h.u32(stathdr::kThumbnailOffset) : nullptr, thumbs);
    const uint32_t local = h.u16(stathdr::kLocalHistEnable) ? h.u32(stathdr::kLocalHistBytes) : 0;
    d.LocalHistogramDMATransfer(local ? stats + h.u32(stathdr::kLocalHistOffset) : nullptr, local);
    const bool fpns = h.u16(stathdr::kFPNSEnable);
    // The transfer's return value is a count of 4-byte units; the base is told the size in bytes,
    // or 0 when the part is off.
    FPNSBytesSet(fpns ? 4 * d.FPNSDMATransfer(stats + h.u32(stathdr::kFPNSOffset)) : 0);
}

void CFEStatRidez::UpdateHostMetaAFWindow(const CMsgQueue::sEntry& e) {
    CBuffer* b = e.kind == eCListMsgBuffRef && e.count > kBufHost ? e.ref.buffers[kBufHost] : nullptr;
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || !Driver()) return;
    auto* p = static_cast<uint8_t*>(b->BlockAddress(0));
    const uint64_t size = b->BlockSize(0);
    uint32_t section = 0;
    // Checked before the section word itself is read from the buffer.
    if (size < kHostAFSectionWord + 4) return;
    memcpy(&section, p + kHostAFSectionWord, sizeof section);
    // Inside the buffer and inside the AF section the layout gives it.
    const uint64_t end = kHostAFSaved + sizeof mSavedAFWindows;
    if (section < hostmeta::kFirstSection || end > hostmeta::DefaultSize(kHostAFSection, 0) || section + end > size)
        return;
    const festat::sStatCmdState& s = CommandState();
    // The effective scale in 16.16, halved per decimation step. With a pre-scale of 65536 and
    // decimationX of 1 it is 32768, so a window x of 100 goes back to 200. A scale of 0 gives 0
    // instead of dividing.
    const uint64_t gx = s.preScaleX >> s.decimationX, gy = s.preScaleY >> s.decimationY;
    auto back = [](uint32_t v, uint64_t g) { return g ? static_cast<uint32_t>(uint64_t{v} * 65536 / g) : 0u; };
    const sMetaData* meta = EntryMeta(e);
    const bool save = meta && meta->stat.afControl;
    for (uint32_t w = 0; w < kAFWindows; ++w) {
        sBTRect r{};
        Driver()->AFWindowGet(w, &r);
        const uint32_t words[4] = {back(r.x, gx), back(r.y, gy), back(r.width, gx), back(r.height, gy)};
        memcpy(p + section + kHostAFWindows + 16 * w, words, sizeof words);
        if (save) memcpy(mSavedAFWindows[w], words, sizeof words);
    }
    // Written after the loop, so a frame that saves exports its own windows here. Until the first
    // save the array holds zeros.
    memcpy(p + section + kHostAFSaved, mSavedAFWindows, sizeof mSavedAFWindows);
}

void CFEStatRidez::MetaDataProcess(const CMsgQueue::sEntry& e) {
    // Comes before the black-level check, so the windows are exported even when the driver has no
    // such block.
    UpdateHostMetaAFWindow(e);
    CFEStatsDrvRidez* d = Driver();
    CGOCDrv* blc = d ? d->BLCGet() : nullptr;
    if (!blc) return;
    const sMetaData* meta = EntryMeta(e);
    BlackClipProgram(*d, meta);
    if (meta && !meta->stat.afControl) {
        if (!meta->stat.afStatsRequest) {
            MetaDataProcessConfigDefaultAFStats(*meta);
        } else {
            MetaDataProcessConfigAFStats(*meta);
            if (meta->stat.vorlex) MetaDataProcessConfigAFVorlexOverride(*meta);
        }
    }
    BlackLevelProgram(*blc, meta);
    // Last, because this set-up turns statistics off and the steps above would otherwise program
    // over it.
    if (meta && SifrFrame(*meta)) SifrFrameConfig(e, *meta);
}

void CFEStatRidez::BlackClipProgram(CFEStatsDrvRidez& d, const sMetaData* meta) {
    const bool lowClip = meta && meta->stat.secondaryFrame && meta->stat.clip;
    for (uint32_t c = 0; c < festat::kColorChannels; ++c) d.BLCClipMaxSet(c, lowClip ? kBlackClipLow : kBlackClipMax);
}

void CFEStatRidez::BlackLevelProgram(CGOCDrv& blc, const sMetaData* meta) {
    for (uint32_t c = 0; c < festat::kColorChannels; ++c) {
        const festat::sBlackLevel& k = CommandState().blackLevel[c];
        // The delta may be negative: the cast wraps and the unsigned sum still comes out right.
        // The offset is the negated level in 17 bits, so a level of 256 with a delta of 16 becomes
        // 0x20000 - 0x110 = 0x1FEF0.
        const uint32_t black = k.black + static_cast<uint32_t>(meta ? meta->stat.blackLevelDelta[c] : 0);
        blc.OffsetsSet(c, (0u - black) & 0x1FFFF, (0u - k.second) & 0x1FFFF);
    }
}

// The second image on the other bank: its size, its black level, its
// statistics where the first pass's header places them, its route with the
// other bank's destinations; the frame's bank selected again after.
void CFEStatRidez::SecondImageArm(const CMsgQueue::sEntry& e, uint8_t* stats) {
    CFEStatsDrvRidez* d = Driver();
    const sMetaData* meta = EntryMeta(e);
    // Returns before the bank is switched, so from the switch on there is a single way out,
    // through the reselection of bank 0.
    if (!d || !meta) return;
    d->RegisterBankSelect(1);
    uint16_t w = 0, h = 0;
    if (e.ref.extraLength >= 8) {
        memcpy(&w, e.ref.extra + 4, sizeof w);
        memcpy(&h, e.ref.extra + 6, sizeof h);
    }
    d->Config(w, h, meta->firstPixel);
    // Without a statistics buffer only the size and first pixel are set on the other bank; its DMA
    // and route are left alone.
    if (stats) {
        BlackClipProgram(*d, meta);
        if (CGOCDrv* blc = d->BLCGet()) BlackLevelProgram(*blc, meta);
        const _FE_3A_Stats_Ridez& hd = Header();
        const uint32_t from = hd.u32(stathdr::kTileOffset), total = hd.u32(stathdr::kTotalSize);
        if (total > from) ZIV_dcache_invalidate(stats + from, total - from);
        d->StatsDMATransfer(stats + hd.u32(stathdr::kMiscOffset), stats + from, hd.u32(stathdr::kMiscSize),
                            hd.u32(stathdr::kTileSize), 0, 0);
        d->TileMiscStatDMAOutputEnable(true);
        AreasDmaArm(*d, stats);
        StatsConnect(e, true);
    }
    d->RegisterBankSelect(0);
}

void CFEStatRidez::DecimationProcess(const CMsgQueue::sEntry& e) {
    const sMetaData* meta = EntryMeta(e);
    if (!meta) return;
    // No decimation unless the tuning service knows the channel's sensor.
    uint8_t dx = 0, dy = 0;
    if (CTuningParamService* tuning = CTuningParamService::instance)
        if (CSensorTuningParam* sensor = tuning->ChannelParam(static_cast<uint32_t>(Channel())))
            sensor->StatDecimationGet(static_cast<uint16_t>(meta->configIndex),
                                      static_cast<uint16_t>(meta->frameRateQ8 >> 8), &dx, &dy, false);
    // Origins are widened before adding, so a readout origin of 8 and a crop origin of 16 give 24
    // in sensor coordinates without 16-bit overflow.
    const sBTRect crop = {uint32_t{meta->readoutOrigin[0]} + meta->crop[0],
                          uint32_t{meta->readoutOrigin[1]} + meta->crop[1], meta->crop[2], meta->crop[3]};
    uint32_t index = 0;
    if (e.ref.extraLength >= 12) memcpy(&index, e.ref.extra + 8, sizeof index);
    festat::DecimationProcess(CommandState(), dx, dy, crop, index);
}

// Undoes AreasDmaArm under the same ownership rule: another channel on this unit must not switch
// off AF tiles that it did not arm.
void CFEStatRidez::StatsDmaOff() {
    CFEStatsDrvRidez* d = Driver();
    if (!d) return;
    d->TileMiscStatDMAOutputEnable(false);
    if (OwnsAFTiles()) AFTileDmaEnable(*d, false);
    d->ThumbnailDMATransfer(nullptr, 0);
    d->LocalHistogramDMATransfer(nullptr, 0);
    d->FPNSDMATransfer(nullptr);
}

void CFEStatRidez::SetupStatsConnection(const CMsgQueue::sEntry& e) { StatsConnect(e, false); }

void CFEStatRidez::StatsConnect(const CMsgQueue::sEntry& e, bool otherBank) {
    CConfigDrv* cfg = CConfigDrv::Instance(nullptr);
    CBuffer* b = e.kind == eCListMsgBuffRef && e.count > kBufMeta ? e.ref.buffers[kBufMeta] : nullptr;
    if (!cfg || !Driver() || !b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < sizeof(sMetaData))
        return;
    const auto* meta = static_cast<const sMetaData*>(b->BlockAddress(0));
    // Sensor interfaces are data sources 0..4; a frame from elsewhere has no route here.
    if (meta->sifIndex < 0 || meta->sifIndex > 4) return;
    const auto source = static_cast<uint32_t>(meta->sifIndex);
    // Channels 0 and 3 use bank 0 and the others bank 1; the second image flips this, so channel
    // 3's second image goes to bank 1.
    const uint32_t bank = (meta->channel == 0 || meta->channel == 3 ? 0 : 1) ^ (otherBank ? 1 : 0);
    // Falls back to pixel path 0 when there is no manager to ask.
    const uint32_t fep = CIspRTResourceManager::instance
                             ? CIspRTResourceManager::instance->GetFEPIndex(static_cast<uint32_t>(Channel()))
                             : 0;
    cfg->DataDestinationConfig(source, kStatsDest + mUnit, bank);
    cfg->DataDestinationConfig(source, kStatsDest2 + mUnit, bank);
    cfg->InSel(kFromFep0 + fep, kStatsDest + mUnit);
    cfg->InSel(kUnitInput0 + mUnit, kStatsDest2 + mUnit);
}
