// The counted buffer families: a family only grows to its maximum and is
// emptied as a whole, once its pool has every buffer back.
#include <string.h>

#include <algorithm>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/thread_mutex.h"

namespace {

// Grows and releases the host memory behind the flow's pools, in three ways. Families add single
// buffers to a discrete pool up to a wanted count; growing blocks are replaced as a whole when a
// larger one is needed; the PDE blocks are laid once at a fixed size. Releases share one order:
// wait until the pool has its buffers back, empty the pool, then free the memory, and a pool that
// still lends buffers keeps them. The noise-reduction sets span three pools and also reserve space
// in the host's memory cache.
constexpr uint32_t kMaxSide = 16384;  // past the pipeline's reach: a bad host configuration
// The most a registration request asks for, and the number of slots the release clears.
constexpr uint32_t kRegistrationBuffers = 8;
constexpr uint32_t kMbnrSets = 3;
constexpr unsigned long kStatsBuffers = 6, kHithBuffers = 10, kAfeBuffers = 5;
// A three-letter tag keeps its codes in the low three bytes.
constexpr uint32_t kAfeTag = uint32_t{'A'} << 16 | uint32_t{'F'} << 8 | uint32_t{'E'};
constexpr uint32_t kMbnrMaxWidth = 4224, kMbnrMaxHeight = 3176, kMbnrScales = 6;

uint64_t align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// The planes of one buffer, appended by plane(). It has no initialisers, so n has to be zeroed
// before the first plane, as mbnrLayouts does; there is room for four.
struct sLayout {
    unsigned long n, sizes[4], strides[4], alignments[4];
    void plane(uint64_t stride, uint64_t lines) {
        strides[n] = stride;
        sizes[n] = stride * lines;
        alignments[n] = 128;
        ++n;
    }
    // True if one plane has no bytes, or if there is no plane. RequestMBNRBuffers uses it to
    // refuse a configuration that was not filled in.
    bool empty() const {
        for (unsigned long i = 0; i < n; ++i)
            if (!sizes[i]) return true;
        return n == 0;
    }
};

// Scale 0, scale 1 and scales 2-5 of a noise-reduction set.
void mbnrLayouts(const sMsMbnrMConfigInfo& c, sLayout (&l)[3]) {
    l[0] = {};
    l[1] = {};
    l[2] = {};
    // A stride is two bytes a column raised to 128: a width of 1000 gives 2048.
    l[0].plane(align(2ull * c.width[0], 128), c.height[0]);
    l[1].plane(align(2ull * c.width[1], 128), c.height[1]);
    l[1].plane(align(3ull * c.width[1], 128), c.height[1]);
    // Scales 2 to 5 are four planes of one buffer with five bytes a column, which fills the
    // layout's arrays.
    for (int k = 2; k <= 5; ++k) l[2].plane(align(5ull * c.width[k], 128), c.height[k]);
}

}  // namespace

// For a discrete pool the full number is what was added to it. A missing pool counts as complete.
bool CImageFlowRidez::WaitPoolBack(CBufferPoolDiscrete* pool, const char* what) {
    return !pool || WaitPoolBack(pool, static_cast<long>(pool->Added()), what);
}

// Works on `n` neighbouring common pools in two passes, so a pool that still lends buffers stops
// the release before another one is emptied.
bool CImageFlowRidez::EmptyPoolsWhenBack(uint32_t first, uint32_t n, const char* what) {
    for (uint32_t i = first; i < first + n; ++i)
        if (!WaitPoolBack(static_cast<CBufferPoolDiscrete*>(mCommon[i]), what)) return false;
    const unsigned long zero = 0;
    // A layout of one zero-sized plane empties the pool. This comes before the caller frees the
    // memory, so the pool cannot hand out a freed buffer.
    for (uint32_t i = first; i < first + n; ++i)
        if (auto* pool = static_cast<CBufferPoolDiscrete*>(mCommon[i])) pool->Configure(1, &zero, &zero, &zero);
    return true;
}

// Empty slots are skipped and freed ones cleared, so a partly filled array or a second call does
// no harm.
void CImageFlowRidez::FreeHostBlocks(void** blocks, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (blocks[i]) {
            sharedMemory.free(blocks[i]);
            blocks[i] = nullptr;
        }
}

bool CImageFlowRidez::WaitPoolBack(CBufferPool* pool, long all, const char* what) {
    // The pool is tested before the first sleep, so a complete one returns at once. Otherwise the
    // calling thread blocks for up to kPoolWaitTries sleeps before giving up.
    for (int i = 0; pool->BufferInPoolGet() < all; ++i) {
        if (i == kPoolWaitTries) {
            CLogger::Print("%s: %s still lends %ld of %ld buffers: kept\n", Name(), what, all - pool->BufferInPoolGet(),
                           all);
            return false;
        }
        thrd_sleep(kPoolWaitStepUs);
    }
    return true;
}

// Brings a family up to `want` buffers and does nothing if it has that many. The count rises with
// each buffer, so after a failure the earlier ones stay in use and the next call goes on from
// there. The pool must exist: callers test it.
bool CImageFlowRidez::GrowFamily(const sFamily& f, uint32_t want, const sFamilyLayout& l) {
    auto* pool = static_cast<CBufferPoolDiscrete*>(mCommon[f.pool]);
    const unsigned long bytes = CBufferPoolDiscrete::BufferSizeGet(l.n, l.sizes, l.alignments);
    for (uint32_t i = *f.count; i < want; ++i) {
        void* b = sharedMemory.malloc(bytes, f.tag, this, f.cacheMode);
        if (!b) {
            CLogger::Print("Shared Malloc failed for %s buf: mallocSize=%ld, %dth buffer\n", f.what,
                           static_cast<long>(bytes), static_cast<int>(i));
            return false;
        }
        // The pool is laid out with the first buffer and once that allocation has succeeded, so a
        // failure at the start leaves it as it was.
        if (i == 0) pool->Configure(l.n, l.sizes, l.alignments, l.strides);
        f.buffers[i] = b;
        pool->Add(b, f.tag);
        *f.count = i + 1;
    }
    return true;
}

// Waits for every family's pool first: none is emptied while another
// still lends buffers.
bool CImageFlowRidez::ReleaseFamilies(const sFamily* families, uint32_t n, uint32_t max) {
    // A refusal in this loop leaves the families with their buffers and counts.
    for (uint32_t k = 0; k < n; ++k)
        if (!WaitPoolBack(static_cast<CBufferPoolDiscrete*>(mCommon[families[k].pool]), families[k].what)) return false;
    const unsigned long zero = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const sFamily& f = families[k];
        if (auto* pool = static_cast<CBufferPoolDiscrete*>(mCommon[f.pool])) pool->Configure(1, &zero, &zero, &zero);
        // `max` is the number of slots to clear rather than the count, so families released
        // together must have arrays of at least that length.
        FreeHostBlocks(f.buffers, max);
        *f.count = 0;
    }
    return true;
}

int CImageFlowRidez::RequestFusionRegistrationBuffers(uint32_t width, uint32_t height, uint32_t mode) {
    if (!descrCommon || !mCommon[kPoolRegistration]) return -1;
    // The bounds are tested before sizes are multiplied, and a zero side would make an empty
    // buffer.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        CLogger::Print("%s: registration buffers of %ux%u refused\n", Name(), width, height);
        return -1;
    }
    sFlowCommonDescrRidez& d = *descrCommon;
    sFamilyLayout l{1, {}, {align(2ull * width, 64)}, {64}};
    // For 1920x1080 the stride is 3840 and the height is raised to 1088, so a buffer takes 4177920
    // bytes.
    l.sizes[0] = l.strides[0] * align(height, 16);
    const sFamily f{kPoolRegistration, d.registrationBuffer, &d.registrationCount, FlowTag("VREG"), 1, "registration"};
    // Modes 0 and 1 need six buffers, higher ones eight. Going from mode 1 to mode 2 adds two, and
    // going back removes none.
    return GrowFamily(f, mode < 2 ? 6 : kRegistrationBuffers, l) ? 0 : -1;
}

// Returns -1 while the pool still lends a buffer; the family is then unchanged and the call can be
// repeated.
int CImageFlowRidez::ReleaseFusionRegistrationBuffers() {
    if (!descrCommon || !mCommon[kPoolRegistration]) return 0;
    sFlowCommonDescrRidez& d = *descrCommon;
    const sFamily f{kPoolRegistration, d.registrationBuffer, &d.registrationCount, FlowTag("VREG"), 1, "Registration"};
    return ReleaseFamilies(&f, 1, kRegistrationBuffers) ? 0 : -1;
}

// ---- the auxiliary scaler's pyramid

namespace {

constexpr uint32_t kPyrFormatBytes = 22, kPyrPackWide = 1;
constexpr uint32_t kPyrDefaultW = 4224, kPyrDefaultH = 3184;

uint64_t halfUp(uint64_t v) { return (v + 1) / 2; }

// Bytes in a row before alignment. For 1920 pixels that is 1920 in the byte format, 3840 when
// packed wide and 2560 otherwise. The last case rounds up to whole groups: 100 pixels need 34
// groups, or 136 bytes.
uint64_t pyramidRow(uint64_t w, uint32_t format, uint32_t pack) {
    if (format == kPyrFormatBytes) return w;
    if (pack == kPyrPackWide) return 2 * w;
    return 4 * ((w + 2) / 3);  // three pixels in four bytes
}

}  // namespace

// Grows up to three families: scale 0 if asked for, the Y levels, and the UV levels if enabled.
// The pools are checked together at the start, including those this call may not use.
int CImageFlowRidez::RequestAuxsclPYRBuffers(uint64_t, uint32_t width, uint32_t height, bool uvEnable, uint32_t levels,
                                             uint32_t format, uint32_t pack, bool scale0) {
    if (!descrCommon || !mCommon[kPoolAuxsclPyrY] || !mCommon[kPoolAuxsclPyrUV] || !mCommon[kPoolAuxsclPyrScale0])
        return -1;
    // A layout has room for four planes, hence the limit on levels. A zero width or height is let
    // through here and replaced below.
    if (width > kMaxSide || height > kMaxSide || levels == 0 || levels > 4) {
        CLogger::Print("%s: pyramid of %ux%u with %u levels refused\n", Name(), width, height, levels);
        return -1;
    }
    uint64_t w = width, h = align(height, 16);
    // One zero side replaces both, so a request of 1920x0 gets the default size. The default
    // height is already a multiple of 16.
    if (width == 0 || height == 0) w = kPyrDefaultW, h = kPyrDefaultH;
    sFlowCommonDescrRidez& d = *descrCommon;
    bool ok = true;
    if (scale0) {
        sFamilyLayout l{1, {}, {align(pyramidRow(w, format, pack), 128)}, {64}};
        l.sizes[0] = l.strides[0] * h;
        ok = GrowFamily(
            {kPoolAuxsclPyrScale0, d.pyrScale0Buffer, &d.pyrScale0Count, FlowTag("PYR0"), 0, "AuxsclPyrScale0"}, 4, l);
    }
    sFamilyLayout y{levels, {}, {}, {}}, uv{levels, {}, {}, {}};
    uint64_t yw = w, yh = h, uw = w, uh = h;
    for (uint32_t j = 0; j < levels; ++j) {
        // Halved before use, so Y plane 0 is half the input size. From 1920x1080 the height
        // becomes 1088 and the first planes are 960x544 and 480x272.
        yw = halfUp(yw);
        yh = halfUp(yh);
        uh = halfUp(uh);
        y.strides[j] = align(pyramidRow(yw, format, pack), 128);
        y.sizes[j] = y.strides[j] * yh;
        // The UV width is halved after use, so a UV row covers twice the pixels of the Y row at
        // the same level: 1920 at plane 0, 960 at plane 1, over the same heights as Y.
        uv.strides[j] = align(pyramidRow(uw, format, pack), 128);
        uv.sizes[j] = uv.strides[j] * uh;
        uw = halfUp(uw);
        y.alignments[j] = uv.alignments[j] = 64;
    }
    // This replaces what the loop computed for plane 0 and keeps the plane numbers equal to those
    // of Y. With one level a UV buffer is just these 128 bytes.
    uv.sizes[0] = uv.strides[0] = 128;  // plane 0 is a placeholder
    // The right side of &= runs even when `ok` is already false, so a failed family does not keep
    // the next from growing.
    ok &= GrowFamily({kPoolAuxsclPyrY, d.pyrYBuffer, &d.pyrYCount, FlowTag("PYRY"), 0, "AuxsclPyrY"}, 5, y);
    if (uvEnable)
        ok &= GrowFamily({kPoolAuxsclPyrUV, d.pyrUVBuffer, &d.pyrUVCount, FlowTag("PYRU"), 0, "AuxsclPyrUV"}, 5, uv);
    return ok ? 0 : -1;
}

int CImageFlowRidez::ReleaseAuxsclPYRBuffers() {
    if (!descrCommon) return 0;
    sFlowCommonDescrRidez& d = *descrCommon;
    const sFamily f[] = {{kPoolAuxsclPyrY, d.pyrYBuffer, &d.pyrYCount, FlowTag("PYRY"), 0, "AuxsclPyrY"},
                         {kPoolAuxsclPyrUV, d.pyrUVBuffer, &d.pyrUVCount, FlowTag("PYRU"), 0, "AuxsclPyrUV"}};
    const sFamily s0{kPoolAuxsclPyrScale0, d.pyrScale0Buffer, &d.pyrScale0Count, FlowTag("PYR0"), 0, "AuxsclPyrScale0"};
    // Scale 0 is released last but waited for first, so the Y and UV families are not emptied
    // while it still lends buffers.
    if (!WaitPoolBack(static_cast<CBufferPoolDiscrete*>(mCommon[s0.pool]), s0.what)) return -1;
    if (!ReleaseFamilies(f, 2, 5)) return -1;
    // A call of its own because this family has four slots where the other two have five.
    return ReleaseFamilies(&s0, 1, 4) ? 0 : -1;
}

// ---- the blocks that only grow: statistics and noise-reduction outputs

bool CImageFlowRidez::GrowBlock(const sGrowingBlock& b, CBufferPool* pool, unsigned long count, unsigned long size,
                                unsigned long alignment) {
    // One plane a buffer, with a stride of 0.
    const unsigned long stride = 0;
    const unsigned long needed = CBufferPoolStatic::PoolSizeGet(count, 1, &size, &alignment);
    // A block that is large enough stays, together with the pool's present layout.
    if (needed <= *b.bytes) return true;
    // The old block goes before the new one is allocated, so its contents are not carried over. If
    // the pool still lends buffers the call fails and the old block remains; if the new allocation
    // fails there is none, and the recorded size is 0.
    if (*b.block && !FreeBlock(b, pool)) return false;
    *b.block = b.tag ? sharedMemory.malloc(needed, b.tag, this, b.cacheMode) : _ruzMalloc(needed);
    if (!*b.block) {
        CLogger::Print("%s: no memory of %lu bytes for the %s\n", Name(), needed, b.what);
        return false;
    }
    *b.bytes = needed;
    // The pool gets its layout after the block exists. The cast requires a static pool, so callers
    // must not pass a discrete one.
    static_cast<CBufferPoolStatic*>(pool)->Configure(*b.block, needed, count, 1, &size, &alignment, &stride);
    return true;
}

// Having no block counts as freed. Without a pool there is nothing to wait for and the memory is
// freed directly.
bool CImageFlowRidez::FreeBlock(const sGrowingBlock& b, CBufferPool* pool) {
    if (!*b.block) return true;
    if (pool) {
        // A static pool has a fixed number of buffers, so the wait is for BufferCount(), where a
        // discrete pool uses Added().
        if (!WaitPoolBack(pool, static_cast<long>(pool->BufferCount()), b.what)) return false;
        const unsigned long zero = 0;
        static_cast<CBufferPoolStatic*>(pool)->Configure(nullptr, 0, 0, 1, &zero, &zero, &zero);
    }
    // The tag tells where the block came from: non-zero means shared memory, zero the _ruz heap.
    // It must be the same here as in the GrowBlock call.
    if (b.tag) sharedMemory.free(*b.block);
    else _ruzFree(*b.block);
    *b.block = nullptr;
    *b.bytes = 0;
    return true;
}

namespace {

// Gives null at whichever level is missing, the channel, its pool table or the group, so callers
// need a single test.
CBufferPool* tablePool(const sImageFlowChDescr* r, uint32_t group, uint32_t entry) {
    return r && r->pool && r->pool[group] ? r->pool[group][entry] : nullptr;
}

}  // namespace

int CImageFlowRidez::StatsBufferMalloc(uint64_t ch) {
    sFlowChannelDescrRidez* e = ChRidez(ch);
    CBufferPool* pool = tablePool(Ch(ch), FILTER_FESTAT, 0);
    if (!e || !e->feStat || !pool) return -1;
    sCFEStatConfig config = {};
    // The result of ConfigGet is handed back when the block could be grown; a failed block turns
    // it into -1.
    const int result = e->feStat->ConfigGet(&config);
    const sGrowingBlock b{&e->statsOutputBuffer, &e->statsOutputBufferSize, FlowTag("STAT"), "statistics"};
    return GrowBlock(b, pool, kStatsBuffers, config.size, config.alignment) ? result : -1;
}

int CImageFlowRidez::StatsBufferFree(uint64_t ch) {
    sFlowChannelDescrRidez* e = ChRidez(ch);
    if (!e) return 0;
    const sGrowingBlock b{&e->statsOutputBuffer, &e->statsOutputBufferSize, FlowTag("STAT"), "statistics"};
    // The tag and the two pointers repeat those of StatsBufferMalloc, so the block returns to the
    // memory it came from.
    return FreeBlock(b, tablePool(Ch(ch), FILTER_FESTAT, 0)) ? 0 : -1;
}

int CImageFlowRidez::HITHBufferMalloc(uint64_t ch) {
    sFlowChannelDescrRidez* e = ChRidez(ch);
    CBufferPool* video = tablePool(Ch(ch), FILTER_VIDEOFLOW, 8);
    if (!e || !mNoiClrProc || !video) return -1;
    uint32_t size = 0;
    const int result = mNoiClrProc->HITHBufferSizeGet(ch, &size);
    // Tag 0 puts these outputs on the _ruz heap instead of in shared memory.
    const sGrowingBlock v{&e->hithOutputBuffer, &e->hithOutputBufferSize, 0, "noise-reduction outputs"};
    if (!GrowBlock(v, video, kHithBuffers, size, 64)) return -1;
    CBufferPool* still = mStillFlow ? tablePool(Ch(ch), FILTER_STILLFLOW, 8) : nullptr;
    const sGrowingBlock s{&e->hithOutputBufferStill, &e->hithOutputBufferStillSize, 0, "still noise-reduction outputs"};
    // The still flow is optional and gets a block of the same size. If this one fails the video
    // block stays and is found again by the next call.
    if (still && !GrowBlock(s, still, kHithBuffers, size, 64)) return -1;
    return result;
}

int CImageFlowRidez::HITHBufferFree(uint64_t ch) {
    sFlowChannelDescrRidez* e = ChRidez(ch);
    if (!e) return 0;
    const sGrowingBlock v{&e->hithOutputBuffer, &e->hithOutputBufferSize, 0, "noise-reduction outputs"};
    const sGrowingBlock s{&e->hithOutputBufferStill, &e->hithOutputBufferStillSize, 0, "still noise-reduction outputs"};
    // Both blocks are tried before the results are combined, so a video pool that still lends
    // buffers does not hold back the still one.
    const bool video = FreeBlock(v, tablePool(Ch(ch), FILTER_VIDEOFLOW, 8));
    const bool still = FreeBlock(s, tablePool(Ch(ch), FILTER_STILLFLOW, 8));
    return video && still ? 0 : -1;
}

// ---- the AF engine's outputs, shared by the channels

uint32_t CImageFlowRidez::AfeBufferSize(uint64_t ch, bool current) const {
    constexpr uint32_t kConfigBytes = 512;
    CICBase* ic = ICGet(ch);
    uint32_t index = 0;
    // With `current` the configuration in use is looked up; otherwise index 0 is read. A result of
    // 0 means no size could be found.
    if (!ic || (current && ic->ConfigurationCurrentGet(ch, &index) != 0)) return 0;
    // Raw storage for the record, aligned for the cast below and zeroed, so bytes that are not
    // written read as 0.
    alignas(8) uint8_t config[kConfigBytes] = {};
    if (ic->ConfigurationGet(ch, index, reinterpret_cast<sCICConfigurationGet*>(config), static_cast<uint32_t>(-1)) !=
        0)
        return 0;
    uint32_t size;
    // Copied bytewise, so the field's offset needs no particular alignment.
    memcpy(&size, config + cfgrecord::kAfeBufferSizeAt, sizeof size);
    // A size in the record wins. A zero is final just for channels without an AF engine; the
    // others go on to compute one.
    if (size != 0 || !chDescrRidez[ch].afeProc) return size;
    // A record without a size: the AF engine's positions over the channel's
    // unbinned phase-detection window in the descriptor's layout, whole
    // 16-byte granules.
    PDAF::Sensor s = {};
    // An empty window or a binned sensor gives 0, since the computation below is for unbinned
    // positions.
    if (ic->PDAFInfoGet(ch, -1, &s) != 0 || !s.descr || s.binX != 1 || s.binY != 1 || s.window.w <= 0 ||
        s.window.h <= 0)
        return 0;
    // Rounded up to 16: a result of 100 bytes becomes 112.
    return (s.descr->afeBufferBytes(s.window.w, s.window.h) + 15) / 16 * 16;
}

int CImageFlowRidez::AFEBufferMalloc(uint64_t ch) {
    // One block serves the channels together, so the first call with a need makes it and later
    // ones return 0. A channel without AF outputs also succeeds.
    if (icAFEBufferMem || AfeBufferSize(ch, true) == 0) return 0;
    if (!mAfeCommonPool) return -1;
    uint32_t largest = 0;
    // Sized for the largest need among channels 0 to 5, read from their configuration 0, because
    // the block is not grown for a channel that comes later.
    for (uint64_t c = 0; c < 6; ++c) largest = std::max(largest, AfeBufferSize(c, false));
    const sGrowingBlock b{&icAFEBufferMem, &mAfeBufferBytes, kAfeTag, "AF-engine outputs", 1};
    return GrowBlock(b, mAfeCommonPool, kAfeBuffers, largest, 64) ? 0 : -1;
}

int CImageFlowRidez::AFEBufferFree(uint64_t ch) {
    // The block stays while a channel other than `ch` is started, and that counts as success. The
    // test against 64 avoids an undefined shift; such a channel masks out no bit.
    if ((mStartedMask & ~(ch < 64 ? 1ull << ch : 0)) != 0) return 0;
    return FreeAfeBlock() ? 0 : -1;
}

bool CImageFlowRidez::FreeAfeBlock() {
    const sGrowingBlock b{&icAFEBufferMem, &mAfeBufferBytes, kAfeTag, "AF-engine outputs", 1};
    return FreeBlock(b, mAfeCommonPool);
}

// ---- the PDE blocks, made once

int CImageFlowRidez::LayOnce(void** block, uint32_t pool, unsigned long count, unsigned long n,
                             const unsigned long* sizes, const unsigned long* strides, uint32_t tag, const char* what) {
    // Tested before `block` is read: the callers pass a null `block` when descrCommon is missing.
    if (!descrCommon || !mCommon[pool]) return -1;
    // A block that exists is kept as it is, since its size is fixed by the caller's constants.
    if (*block) return 0;
    // Two entries, so `n` may be 1 or 2.
    const unsigned long alignments[2] = {64, 64};
    const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(count, n, sizes, alignments);
    *block = sharedMemory.malloc(bytes, tag, this, 0);
    if (!*block) {
        CLogger::Print("%s: %s: no host block of %lu bytes\n", Name(), what, bytes);
        return -1;
    }
    static_cast<CBufferPoolStatic*>(mCommon[pool])->Configure(*block, bytes, count, n, sizes, alignments, strides);
    return 0;
}

int CImageFlowRidez::AllocatePDEBuffers() {
    // The sizes are stride times lines, 1408 * 520 and 960 * 260, so a changed stride needs a
    // changed size.
    static constexpr unsigned long kSizes[2] = {732160, 249600}, kStrides[2] = {1408, 960};
    return LayOnce(descrCommon ? &descrCommon->pdeBuffer : nullptr, kPoolVFlowPDE, 16, 2, kSizes, kStrides,
                   FlowTag("\0PDE"), "descrCommon->pdeBuffer");
}

int CImageFlowRidez::AllocateBufForIR() {
    // One plane of 2240 * 1315 bytes, in three buffers.
    static constexpr unsigned long kSize = 2945600, kStride = 2240;
    return LayOnce(descrCommon ? &descrCommon->irBuffer : nullptr, kPoolIRPDE, 3, 1, &kSize, &kStride,
                   FlowTag("\0\0IR"), "descrCommon->irBuffer");
}

int CImageFlowRidez::ReleaseBufForIR() {
    // Without descrCommon the pool is taken as missing, so the test below does not reach through a
    // null pointer.
    auto* pool = static_cast<CBufferPoolStatic*>(descrCommon ? mCommon[kPoolIRPDE] : nullptr);
    if (!pool || !descrCommon->irBuffer) return 0;
    if (!WaitPoolBack(pool, static_cast<long>(pool->BufferCount()), "infrared PDE")) return -1;
    const unsigned long zero = 0;
    pool->Configure(nullptr, 0, 0, 1, &zero, &zero, &zero);
    sharedMemory.free(descrCommon->irBuffer);
    // Clearing the pointer is what lets AllocateBufForIR lay the block again.
    descrCommon->irBuffer = nullptr;
    return 0;
}

// ---- the multi-scale noise reduction's sets

int CImageFlowRidez::RequestMBNRBuffers(uint64_t ch, uint32_t, uint32_t) {
    if (!descrCommon || !Ch(ch)) return -1;
    sFlowCommonDescrRidez& d = *descrCommon;
    if (d.mbnrCount >= kMbnrSets) return 0;
    CBufferPoolDiscrete* pools[3];
    // The three pools are checked before memory is allocated, so a missing one leaves nothing to
    // undo.
    for (uint32_t g = 0; g < 3; ++g)
        if (!(pools[g] = static_cast<CBufferPoolDiscrete*>(mCommon[kPoolRastScale0 + g]))) return -1;
    sMsMbnrMConfigInfo config{};
    // Without an algorithm control the zeroed configuration stays, and the size test below refuses
    // it.
    if (mAlgoControl) mAlgoControl->MsMBNRMConfigGet(ch, kMbnrMaxWidth, kMbnrMaxHeight, kMbnrScales, &config);
    sLayout l[3];
    mbnrLayouts(config, l);
    if (l[0].empty() || l[1].empty() || l[2].empty()) {
        CLogger::Print("%s: ch %zu noise-reduction sets refused: a scale has no size\n", Name(),
                       static_cast<size_t>(ch));
        return -1;
    }
    static constexpr uint32_t kTags[3] = {FlowTag("RSC0"), FlowTag("RSC1"), FlowTag("RSC2")};
    static constexpr const char* kScales[3] = {"0", "1", "2To5"};
    int result = 0;
    // The number of attempts is fixed, the slot follows the count. If the first attempt succeeds,
    // the second fails and the third succeeds, sets 0 and 1 are filled, the count is 2 and the
    // result is -1.
    for (uint32_t attempt = d.mbnrCount; attempt < kMbnrSets; ++attempt) {
        const uint32_t s = d.mbnrCount;  // a failed set leaves no gap
        bool made = true;
        for (uint32_t g = 0; g < 3 && made; ++g) {
            const unsigned long bytes = CBufferPoolDiscrete::BufferSizeGet(l[g].n, l[g].sizes, l[g].alignments);
            d.mbnrSize[g] = bytes;
            d.mbnrBuffer[g][s] = sharedMemory.malloc(bytes, kTags[g], this, 0);
            if (!d.mbnrBuffer[g][s]) {
                CLogger::Print("SharedMalloc failed for scale%s buf:mallocSize=%ld,%dth buf\n", kScales[g],
                               static_cast<long>(bytes), static_cast<int>(s));
                made = false;
            }
        }
        if (!made) {
            // Frees the scales that were allocated and skips the one that failed. The pools have
            // not seen this set yet.
            FreeMBNRSet(s);
            result = -1;
            continue;
        }
        // Buffers reach the pools once the three scales of a set exist, so the pools hold the same
        // number of sets.
        for (uint32_t g = 0; g < 3; ++g) {
            if (s == 0) pools[g]->Configure(l[g].n, l[g].sizes, l[g].alignments, l[g].strides);
            pools[g]->Add(d.mbnrBuffer[g][s], kTags[g]);
        }
        d.mbnrCount = s + 1;
    }
    // The cache space asked for is that of one set over its three scales, however many sets there
    // are. It is also requested when an attempt failed, as long as one set exists.
    if (d.mbnrCount)
        MCacheReserve(eCIspMCacheStreamMBNR, static_cast<uint32_t>(d.mbnrSize[0] + d.mbnrSize[1] + d.mbnrSize[2]));
    return result;
}

void CImageFlowRidez::FreeMBNRSet(uint32_t set) {
    for (uint32_t g = 0; g < 3; ++g) FreeHostBlocks(&descrCommon->mbnrBuffer[g][set], 1);
}

int CImageFlowRidez::ReleaseMBNRBuffers() {
    if (!descrCommon) return 0;
    // If a pool still lends a buffer, the sets, the count and the cache reservation stay.
    if (!EmptyPoolsWhenBack(kPoolRastScale0, 3, "noise-reduction set")) return -1;
    // Runs over the possible sets, not the count; empty slots are skipped.
    for (uint32_t s = 0; s < kMbnrSets; ++s) FreeMBNRSet(s);
    descrCommon->mbnrCount = 0;
    MCacheGiveBack(eCIspMCacheStreamMBNR);
    return 0;
}

// ---- the host's memory cache

void CImageFlowRidez::MCacheReserve(uint32_t stream, uint32_t size) {
    auto* sc = static_cast<CSystemConfiguratorRidez*>(CSystemConfigurator::instance);
    CRPCClient* rpc = CRPCClient::instance;
    // The reservation is optional: without the configurator or the RPC client it is left out and
    // nothing is reported.
    if (!sc || !rpc) return;
    const sMCacheStream& r = sc->MCacheStream(stream);
    // A working size of 0 leads to a new request, after a release if the stream is still flagged.
    // A smaller working size is updated, and one that is large enough stays, so the reservation is
    // not shrunk here.
    if (r.working == 0) {
        if (r.flag) rpc->MCacheRelease(stream);
        rpc->MCacheRequest(stream, size);
    } else if (r.working < size) {
        rpc->MCacheUpdate(stream, size);
    }
}

void CImageFlowRidez::MCacheGiveBack(uint32_t stream) {
    auto* sc = static_cast<CSystemConfiguratorRidez*>(CSystemConfigurator::instance);
    // A stream that is not flagged has nothing to give back, so a repeated release sends no
    // message.
    if (sc && CRPCClient::instance && sc->MCacheStream(stream).flag) CRPCClient::instance->MCacheRelease(stream);
}
