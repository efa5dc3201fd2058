// The host pools' places in the channel tables, face detection with its
// map pool, the AI camera, and the temporal filter's shared references.
#include "camera/control/flow/image_flow_ridez.h"

#include <initializer_list>

#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"

namespace {

// Fills the channel tables with the host's pools, switches face detection and the AI camera on and
// off, and hands out reference buffers for the temporal filter and the still flow. scalePlanes
// computes the geometry from which buffers are sized and pools are configured, so the two agree. A
// shared set lives in descrCommon: the first request fixes its size, a bit mask records the
// channels using it, and the last channel to leave empties the pools before the host memory is
// freed. Binding reads the channel tables, so a place has to be filled before the code that passes
// it on runs.
constexpr uint32_t kVFlowTileEntry = 23;
// The limit is inclusive: a side of 16384 passes and 16385 is refused, for the temporal and the
// still references alike.
constexpr uint32_t kMaxReferenceSide = 16384;  // the video flow's pool slots 23-25 take the references
constexpr unsigned kFdModelsEnable = 0x1808, kAttnModelsEnable = 0x1908;  // the networks' own properties

// Rounds up by division, so `a` need not be a power of two but must not be zero: align(2400, 128)
// gives 2432.
uint64_t align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
// Rounds up, so an odd size keeps its last line or column: half(135) is 68.
uint64_t half(uint64_t v) { return (v + 1) / 2; }

// Parallel arrays in which entries 0 to n - 1 are valid. Four is the most a scale needs: scales 2
// to 5 share one buffer with a plane for each level.
struct sPlanes {
    unsigned long n, sizes[4], strides[4], alignments[4];
    bool compressed;
    // Filled by compressedPlane alone; configure() passes them on just when `compressed` is set.
    CBufferPool::sCompressBufferConfig records[4];
    // Lays `pool` out for these planes, with their compression records.
    void configure(CBufferPoolDiscrete* pool) const {
        // A missing pool is skipped, so callers can hand over a common pool entry without testing
        // it first.
        if (!pool) return;
        if (compressed) pool->Configure(n, sizes, alignments, strides, records);
        else pool->Configure(n, sizes, alignments, strides);
    }
};

// The reference layouts: plain, the temporal filter's compressed one (with
// its extra lines and 512-aligned headers) and the still flow's (no extra
// lines, 128-aligned headers).
enum eRefLayout : uint8_t { kRefPlain, kRefTemporalCompressed, kRefStillCompressed };
constexpr uint64_t kCompressedExtraLines = 128;  // the configurator's constant for compressed buffers

// The three scale groups of a reference set.
sPlanes scalePlanes(uint32_t scale, uint64_t w, uint64_t h, eRefLayout layout = kRefPlain) {
    // Zeroing sets n to 0, and the two lambdas below append at index n.
    sPlanes p{};
    // Scales 2 to 5 stay uncompressed in every layout; a compressed set changes just their block
    // rounding further down.
    p.compressed = layout != kRefPlain && scale < 2;
    auto plane = [&](uint64_t stride, uint64_t lines) {
        p.strides[p.n] = stride;
        p.sizes[p.n] = stride * lines;
        p.alignments[p.n] = CImageFlow::rawCompAlignment;
        ++p.n;
    };
    // A compressed plane: its header (a stride `hs` over a quarter of the
    // lines) before the data of `ds` a line.
    auto compressedPlane = [&](uint64_t hs, uint64_t ds, uint64_t lines) {
        // The extra lines enlarge the header as well as the data. For 1080 lines the temporal
        // layout counts 1208, the still layout 1080.
        const uint64_t extra = layout == kRefTemporalCompressed ? kCompressedExtraLines : 0;
        // The header has one row for four lines, rounded up: 1208 lines give 302 header rows, 1080
        // give 270.
        const uint64_t header = hs * ((lines + extra + 3) / 4), data = ds * align(lines + extra, 4);
        // The record repeats the header stride and the header and data sizes used for the plane
        // size below, so a change to one must reach the other.
        p.records[p.n] = {{1, 0, 0, hs, header, header, data, 1}, 1, 0};
        // The plane's stride is that of the data, while its size covers header and data together.
        // Dividing size by stride therefore does not give the line count.
        p.strides[p.n] = ds;
        p.sizes[p.n] = header + data;
        p.alignments[p.n] = CImageFlow::rawCompAlignment;
        ++p.n;
    };
    const uint64_t headerAlign = layout == kRefStillCompressed ? 128 : 512;
    if (scale == 0 && p.compressed) {
        // For 1920x1080 in the temporal layout the header stride is 4 * 60 = 240, raised to 512,
        // and the data stride is 3840. The plane takes 512 * 302 + 3840 * 1208 = 4793344 bytes.
        // The still layout raises the same 240 to 256.
        compressedPlane(align(4 * ((w + 31) / 32), headerAlign), align(2 * align(w, 32), 128), h);
    } else if (scale == 0) {
        // Two bytes a column: 1920x1080 gives a stride of 3840 and 4147200 bytes.
        plane(align(2 * w, 128), h);
    } else if (scale == 1 && p.compressed) {
        // The width is halved before it is rounded to blocks of 32. A width of 1920 gives w1 = 960
        // and 30 blocks, so 120 header bytes before alignment.
        const uint64_t w1 = half(w), hs = align(4 * ((w1 + 31) / 32), headerAlign);
        compressedPlane(hs, align(2 * align(w1, 32), 128), half(h));
        // The second plane holds three bytes a column instead of two and has twice the header
        // stride; both planes have the same number of lines.
        compressedPlane(2 * hs, align(3 * align(w1, 32), 128), half(h));
    } else if (scale == 1) {
        plane(align(2 * half(w), 128), half(h));
        // For a width of 1920 the two strides are 1920 and 3 * 960 = 2880, raised to 2944.
        plane(align(3 * half(w), 128), half(h));
    } else {
        // Compressed sets keep every level on whole 32 x 4 blocks.
        const bool blocks = layout != kRefPlain;
        // Starts from the scale 1 size because the loop halves before it lays a plane, so its
        // first plane is scale 2.
        uint64_t wk = half(w), hk = half(h);
        for (int k = 2; k <= 5; ++k) {
            // The rounded width feeds the next level, so rounding carries down. From 1920 the
            // plain widths are 480, 240, 120 and 60, the block ones 480, 256, 128 and 64.
            wk = blocks ? align(half(wk), 32) : half(wk);
            // Heights carry their rounding down likewise: from 1080 the plain ones are 270, 135,
            // 68 and 34, the block ones 272, 136, 68 and 36.
            hk = blocks ? align(half(hk), 4) : half(hk);
            plane(align(5 * wk, 128), hk);
        }
    }
    return p;
}

}  // namespace

// Translates a pool id into one or two places (filter group, entry) of the channel's pool table.
// It writes the table and binds nothing to a filter itself. The pointer is stored as given, so a
// null pool clears the place.
int CImageFlowRidez::BindDynamicBufferPool(uint64_t ch, CImageFlowDynamicPooID id, CBufferPool* pool) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r || !r->pool) return 0;
    auto put = [&](uint32_t g, uint32_t i) {
        // A group without a table is passed over, which lets the cases below name filters the
        // channel may not have.
        if (r->pool[g]) r->pool[g][i] = pool;
    };
    // Ids 7, 19 and 20 have one place, which belongs to the still flow when there is one and to
    // the video flow otherwise.
    const bool still = mStillFlow != nullptr;
    switch (id) {
        case 0: put(FILTER_IC, 6); break;
        case 1: put(FILTER_VIDEOFLOW, 0); break;
        case 2: put(FILTER_BEFDPROC, 0); break;
        case 3: put(FILTER_IC, 0); break;
        case 4: put(FILTER_IC, 7); break;
        // This pool goes to both flows at the same entry, whether or not mStillFlow is set.
        case 5:
            put(FILTER_VIDEOFLOW, 18);
            put(FILTER_STILLFLOW, 18);
            break;
        case 6: put(FILTER_VIDEOFLOW, 3); break;
        case 7: put(still ? FILTER_STILLFLOW : FILTER_VIDEOFLOW, 2); break;
        case 8:
            put(FILTER_FRAMEVAULT, 0);
            put(FILTER_IC, 11);
            break;
        case 9: put(FILTER_VIDEOFLOW, 1); break;
        case 12: put(FILTER_PDEPROC, 0); break;
        case 13: put(FILTER_PDEPROC, 1); break;
        case 14: put(FILTER_PDEPROC, 2); break;
        case 15: put(FILTER_PDEPROC, 3); break;
        case 16: put(FILTER_PDEPROC, 6); break;
        case 17: put(FILTER_PDEPROC, 4); break;
        case 19: put(still ? FILTER_STILLFLOW : FILTER_VIDEOFLOW, 5); break;
        case 20: put(still ? FILTER_STILLFLOW : FILTER_VIDEOFLOW, 4); break;
        case 21: put(FILTER_VISRESIZE, 3); break;
        // Has a place in the still flow alone, so without that flow the id is ignored.
        case 22:
            if (still) put(FILTER_STILLFLOW, 29);
            break;
        // The AFE place is filled in either case; the still flow's is an addition.
        case 23:
            if (still) put(FILTER_STILLFLOW, 30);
            put(FILTER_AFEPROC, 1);
            break;
        case 24: put(FILTER_VIO, 0); break;
        case 26: put(FILTER_IC, 10); break;
        case 29: put(FILTER_DEPTHPROC, 0); break;
        case 31: put(FILTER_IC, 13); break;
        // Ids without a case, such as 10, 11 or 18, change nothing and still return 0.
        default: break;
    }
    return 0;
}

// ---- face detection and the AI camera

int CImageFlowRidez::AllocateFDMapPool() {
    // A second call keeps the existing pool and reports success.
    if (fdMapPool) return 0;
    const unsigned long size = kFDMapBytes, alignment = kFDMapAlignment, stride = 0;
    // The block is sized by the pool class itself, so alignment between the buffers is counted in.
    const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(kFDMapBuffers, 1, &size, &alignment);
    // The pool is built over this memory, and the flow keeps the pointer in order to free the
    // block later.
    pFDMapMem = sharedMemory.malloc(bytes, FlowTag("FD--"), this, 0);
    if (!pFDMapMem) {
        CLogger::Print("%s: no host memory for the face-detection map (%lu bytes)\n", Name(), bytes);
        return -1;
    }
    char n[kObjectNameBytes];
    fdMapPool = new CBufferPoolStatic(NameAppend(n, "FDMap"), this, pFDMapMem, bytes, kFDMapBuffers, 1, &size,
                                      &alignment, &stride);
    return 0;
}

// The pool goes before the memory it stands on. Clearing the pointer makes a repeated call skip
// the free.
int CImageFlowRidez::FreeFDMapPool() {
    FlowDestroy(fdMapPool);
    if (pFDMapMem) sharedMemory.free(pFDMapMem);
    pFDMapMem = nullptr;
    return 0;
}

// Bit 0 of `flags` covers the detection itself with its map pool, bit 1 the depth processor's
// network outputs. The bits are handled independently, and a channel that may not detect still
// gets 0 back.
int CImageFlowRidez::FDEnable(uint64_t ch, uint32_t flags) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    // A channel that is already active is not counted again, so fdActiveCnt stays the number of
    // active channels. bFDAllowed is set by ConfigZerx.
    if ((flags & 1) && !r->bFDActive && r->bFDAllowed) {
        r->bFDActive = 1;
        // The first active channel brings the map pool, before the algorithm control is told to
        // start.
        if (fdActiveCnt == 0) AllocateFDMapPool();
        if (mAlgoControl) mAlgoControl->FDEnable(ch, true);
        ++fdActiveCnt;
    }
    if ((flags & 2) && mPde) {
        // The networks load their models now, not at their first depth frame.
        if (mFdDcn) mFdDcn->PropertyWrite(ch, kFdModelsEnable, 1);
        if (mAdDcn) mAdDcn->PropertyWrite(ch, kAttnModelsEnable, 1);
        // Without a pipe table for the depth processor the output is bound to null, which is what
        // FDDisable does too.
        mPde->BindOutput(ch, 0, 2, r->pipe && r->pipe[FILTER_PDEPROC] ? r->pipe[FILTER_PDEPROC][2] : nullptr);
        mPde->BindOutput(ch, 0, 3, r->pipe && r->pipe[FILTER_PDEPROC] ? r->pipe[FILTER_PDEPROC][3] : nullptr);
    }
    return 0;
}

// Mirrors FDEnable bit by bit, but does not look at bFDAllowed: a channel whose permission was
// withdrawn in the meantime can still be switched off.
int CImageFlowRidez::FDDisable(uint64_t ch, uint32_t flags) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    if ((flags & 1) && r->bFDActive) {
        r->bFDActive = 0;
        if (mAlgoControl) mAlgoControl->FDEnable(ch, false);
        // The map pool goes with the last active channel, after the algorithm control was told to
        // stop. With two channels active the first call just lowers the count to 1.
        if (fdActiveCnt > 0 && --fdActiveCnt == 0) FreeFDMapPool();
    }
    if ((flags & 2) && mPde) {
        mPde->BindOutput(ch, 0, 2, nullptr);
        mPde->BindOutput(ch, 0, 3, nullptr);
    }
    return 0;
}

// Binds or unbinds with the same calls, since `bind` false turns the pipes and the pool into null.
// The channel and mDaDiv are used unchecked: ConfigZerx tests both and stops mDaDiv around the
// call.
void CImageFlowRidez::BindDaDiv(uint64_t ch, bool bind) {
    sImageFlowChDescr& r = chDescr[ch];
    CPipe* out = bind && r.pipe && r.pipe[FILTER_BEFDPROC] ? r.pipe[FILTER_BEFDPROC][0] : nullptr;
    CBufferPool* pool = bind && r.pool && r.pool[FILTER_BEFDPROC] ? r.pool[FILTER_BEFDPROC][0] : nullptr;
    // The flow's pyramids ("VFlowPYROut") while the channel is the AI camera's.
    CPipe* pyramids = bind && r.pipe && r.pipe[FILTER_VIDEOFLOW] ? r.pipe[FILTER_VIDEOFLOW][4] : nullptr;
    mDaDiv->BindInput(ch, 0, 0, pyramids);
    mDaDiv->BindOutput(ch, 0, 0, out);
    mDaDiv->BindBufferPool(ch, 0, 0, pool);
    if (mAlgoControl) {
        // The algorithm control reads the pipe that mDaDiv writes, and gets the same pool, so the
        // two bindings have to change together.
        mAlgoControl->BindInput(ch, 1, 7, out);
        mAlgoControl->BindBufferPool(ch, 0, 2, pool);
    }
    r.bDADivBound = bind;
}

// Mode 0 permits face detection and unbinds mDaDiv from the channel, mode 1 forbids detection and
// binds it. Another mode forbids detection and leaves the binding as it was.
int CImageFlowRidez::ConfigZerx(int mode, uint64_t ch) {
    CLogger::Print("Config FD %d (DaDiv %zu)\n", mode, static_cast<size_t>(ch));
    sImageFlowChDescr* r = Ch(ch);
    // An unknown channel is an error. A flow without mDaDiv reports success and leaves bFDAllowed
    // untouched.
    if (!r || !mDaDiv) return r ? 0 : -1;
    // The bindings change between Stop and Start, so mDaDiv does not run on a half-changed set of
    // pipes.
    mDaDiv->Stop();
    r->bFDAllowed = mode == 0;
    if (mode == 1) BindDaDiv(ch, true);
    if (mode == 0) BindDaDiv(ch, false);
    mDaDiv->Start();
    return 0;
}

// ---- the temporal filter's references

void* CImageFlowRidez::CTFBufferMalloc(uint64_t ch, uint32_t width, uint32_t height, bool shared, bool scale0,
                                       uint32_t count, bool compressed) {
    // Null means refused or failed. Otherwise the result is the address of one of the set's
    // buffers.
    if (!Ch(ch) || !descrCommon) return nullptr;
    // Sizes come from the host's configuration: none past the pipeline's
    // reach (whose products would also overflow the plane sizes).
    if (width == 0 || height == 0 || width > kMaxReferenceSide || height > kMaxReferenceSide) {
        CLogger::Print("%s: ch %zu temporal-filter references of %ux%u refused\n", Name(), static_cast<size_t>(ch),
                       width, height);
        return nullptr;
    }
    if (!shared) return PrivateCTFMalloc(ch, width, height, scale0, compressed);
    sFlowCommonDescrRidez& d = *descrCommon;
    // The first request fixes the size and layout of the shared set. They stay until FreeSharedCTF
    // clears the count.
    if (d.mstfCount == 0) {
        d.mstfWidth = width;
        d.mstfHeight = height;
        d.bScale0En = scale0;
        d.mstfCompressed = compressed;
    } else if (width > d.mstfWidth || height > d.mstfHeight || static_cast<uint8_t>(scale0) != d.bScale0En ||
               static_cast<uint8_t>(compressed) != d.mstfCompressed) {
        // The shared set was made for a size: a larger one cannot use it.
        CLogger::Print(
            "%s: ch %zu shared temporal-filter references of %ux%u (scale 0 %d) refused: the set is "
            "%llux%llu (scale 0 %d)\n",
            Name(), static_cast<size_t>(ch), width, height, scale0, static_cast<unsigned long long>(d.mstfWidth),
            static_cast<unsigned long long>(d.mstfHeight), d.bScale0En);
        return nullptr;
    }
    mSharedTemporalFilter = true;
    // One bit a channel, so repeated requests from a channel count once and a single CTFBufferFree
    // takes it off. The shift needs a channel number below 64.
    mTemporalFilterUsers |= 1ull << ch;
    if (mVideoFlow)
        for (uint32_t s = 0; s < 3; ++s)
            mVideoFlow->BindBufferPool(ch, 0, kVFlowTileEntry + s, mCommon[kPoolTileScale0 + s]);
    // When the set is large enough already, its first scale 1 buffer is returned: scale 1 exists
    // in every set, while scale 0 is optional.
    if (d.mstfCount >= count || d.mstfCount >= 4) return d.mstfS1[0];
    // Grows with the set's own size, not the caller's, so a 1280x720 channel joining a 1920x1080
    // set gets 1920x1080 buffers. One call adds two to the count, so a `count` of 4 takes two
    // calls.
    return SharedCTFAdd(d.mstfWidth, d.mstfHeight, d.bScale0En, d.mstfCompressed);
}

// Adds one buffer at scale 1, two at scales 2 to 5, and one at scale 0 if the set has it. The
// caller has checked descrCommon and that the count is below 4.
void* CImageFlowRidez::SharedCTFAdd(uint64_t width, uint64_t height, bool scale0, bool compressed) {
    sFlowCommonDescrRidez& d = *descrCommon;
    const uint32_t c = d.mstfCount;
    static constexpr uint32_t kTags[3] = {FlowTag("TFS0"), FlowTag("TFS1"), FlowTag("TFS2")};
    void* last = nullptr;
    for (uint32_t s = scale0 ? 0 : 1; s < 3; ++s) {
        auto* pool = static_cast<CBufferPoolDiscrete*>(mCommon[kPoolTileScale0 + s]);
        const sPlanes p = scalePlanes(s, width, height, compressed ? kRefTemporalCompressed : kRefPlain);
        // The pool is configured before its first buffer is added and left alone when the set
        // grows.
        if (c == 0) p.configure(pool);
        const unsigned long bytes = CBufferPoolDiscrete::BufferSizeGet(p.n, p.sizes, p.alignments);
        // The count runs in scale 2 to 5 buffers. With c = 0 the slots are S0[0], S1[0], S2[0] and
        // S2[1]; with c = 2 they are S0[1], S1[1], S2[2] and S2[3].
        const uint32_t first = s == 2 ? c : c / 2, n = s == 2 ? 2 : 1;
        void** slots = s == 0 ? d.mstfS0 : s == 1 ? d.mstfS1 : d.mstfS2;
        for (uint32_t i = first; i < first + n; ++i) {
            slots[i] = sharedMemory.malloc(bytes, kTags[s], this, 0);
            if (!slots[i]) {
                CLogger::Print("SharedMalloc failed for scale%s buf:mallocSize=%ld,%dth buf\n",
                               s == 2   ? "2To5"
                               : s == 1 ? "1"
                                        : "0",
                               static_cast<long>(bytes), static_cast<int>(i));
                return nullptr;
            }
            if (pool) pool->Add(slots[i], kTags[s]);
            last = slots[i];
        }
    }
    d.mstfCount = c + 2;
    return last;
}

// The channel's own set: pools named after the video flow and the channel,
// in its table where the shared set's pools would be.
void* CImageFlowRidez::PrivateCTFMalloc(uint64_t ch, uint32_t width, uint32_t height, bool scale0, bool compressed) {
    sImageFlowChDescr& r = chDescr[ch];
    sFlowChannelDescrRidez& e = chDescrRidez[ch];
    // Besides an existing private set, a missing video flow or pool table is refused here, since
    // the loop below writes to both.
    if (e.ctfPool[0] || !mVideoFlow || !r.pool || !r.pool[FILTER_VIDEOFLOW]) {
        CLogger::Print("%s: ch %zu already has its temporal-filter references\n", Name(), static_cast<size_t>(ch));
        return nullptr;
    }
    mSharedTemporalFilter = false;
    static constexpr const char* kNames[3] = {"MSTFRefS0", "MSTFRefS1", "MSTFRefS2"};
    static constexpr uint32_t kTags[3] = {FlowTag("TFS0"), FlowTag("TFS1"), FlowTag("TFS2")};
    // These counts fix the order in ctfRef: entry 0 is scale 0, entry 1 scale 1, entries 2 and 3
    // scales 2 to 5.
    static constexpr uint32_t kCounts[3] = {1, 1, 2};
    char n[kObjectNameBytes];
    uint32_t ref = 0;
    bool made = true;
    for (uint32_t s = 0; s < 3; ++s) {
        const sPlanes p = scalePlanes(s, width, height, compressed ? kRefTemporalCompressed : kRefPlain);
        mVideoFlow->NameAppend(n, kNames[s], static_cast<int>(ch));
        // The pool is made even for a scale 0 without buffers, because ctfPool[0] is the mark by
        // which a private set is recognised.
        e.ctfPool[s] = new CBufferPoolDiscrete(n, this, kCounts[s], p.n, p.sizes, p.alignments, p.strides);
        // The constructor takes no compression records, so a compressed layout is configured once
        // more with them, before buffers are added.
        if (p.compressed) p.configure(e.ctfPool[s]);
        r.pool[FILTER_VIDEOFLOW][kVFlowTileEntry + s] = e.ctfPool[s];
        mVideoFlow->BindBufferPool(ch, 0, kVFlowTileEntry + s, e.ctfPool[s]);
        const unsigned long bytes = CBufferPoolDiscrete::BufferSizeGet(p.n, p.sizes, p.alignments);
        for (uint32_t i = 0; i < kCounts[s]; ++i, ++ref) {
            // The loop still advances `ref`, so without scale 0 entry 0 is passed over and the
            // other scales keep their places.
            if (s == 0 && !scale0) continue;
            // After a failure the remaining entries become null but the pools are still made, so
            // PrivateCTFFree finds a complete set of three to take down.
            e.ctfRef[ref] = made ? sharedMemory.malloc(bytes, kTags[s], this, 0) : nullptr;
            if (made && !e.ctfRef[ref]) {
                CLogger::Print("SharedMalloc failed for scale%s buf:mallocSize=%ld\n",
                               s == 2 ? "2To5"
                               : s    ? "1"
                                      : "0",
                               static_cast<long>(bytes));
                made = false;
            }
            if (e.ctfRef[ref]) e.ctfPool[s]->Add(e.ctfRef[ref], kTags[s]);
        }
    }
    if (!made) {
        PrivateCTFFree(ch);
        return nullptr;
    }
    return e.ctfRef[3];
}

int CImageFlowRidez::PrivateCTFFree(uint64_t ch) {
    sImageFlowChDescr& r = chDescr[ch];
    sFlowChannelDescrRidez& e = chDescrRidez[ch];
    if (!e.ctfPool[0]) return 0;
    // Waits for the three pools before touching one. On -1 the set is still bound and owned, and
    // the call can be repeated.
    for (CBufferPoolDiscrete* pool : e.ctfPool)
        if (!WaitPoolBack(pool, "temporal-filter references")) return -1;
    for (uint32_t s = 0; s < 3; ++s) {
        // The filter and the table let go of the pool before it is destroyed, and the memory is
        // freed after the pools.
        if (mVideoFlow) mVideoFlow->BindBufferPool(ch, 0, kVFlowTileEntry + s, nullptr);
        if (r.pool && r.pool[FILTER_VIDEOFLOW]) r.pool[FILTER_VIDEOFLOW][kVFlowTileEntry + s] = nullptr;
        FlowDestroy(e.ctfPool[s]);
    }
    FreeHostBlocks(e.ctfRef, 4);
    return 0;
}

int CImageFlowRidez::CTFBufferFree(uint64_t ch, bool shared) {
    if (!Ch(ch) || !descrCommon) return 0;
    if (!shared) return PrivateCTFFree(ch);
    const sFlowCommonDescrRidez& d = *descrCommon;
    // Clearing a bit that is not set does no harm, so a channel without a shared set may call
    // this.
    mTemporalFilterUsers &= ~(1ull << ch);
    if (mVideoFlow)
        for (uint32_t s = 0; s < 3; ++s) mVideoFlow->BindBufferPool(ch, 0, kVFlowTileEntry + s, nullptr);
    // Other users keep the set. After a -1 below the bit is already clear, so a later call comes
    // back here and tries the release again.
    if (mTemporalFilterUsers || !d.mstfCount) return 0;
    // The last user: the set goes, and the pools are emptied with it, once
    // the filters gave every reference back.
    if (!EmptyPoolsWhenBack(kPoolTileScale0, 3, "temporal-filter set")) return -1;
    FreeSharedCTF();
    return 0;
}

// Frees the blocks without waiting; CTFBufferFree has emptied the pools by then. With the count at
// 0 the next request may choose another size.
void CImageFlowRidez::FreeSharedCTF() {
    sFlowCommonDescrRidez& d = *descrCommon;
    for (void** set : {d.mstfS0, d.mstfS1, d.mstfS2}) FreeHostBlocks(set, 4);
    d.mstfCount = 0;
    d.mstfWidth = d.mstfHeight = 0;
    d.bScale0En = d.mstfCompressed = 0;
    mSharedTemporalFilter = false;
}

// ---- the still flow's vHDR references

int CImageFlowRidez::vHDRStillBufferMalloc(uint64_t ch, uint32_t width, uint32_t height, bool scale0, uint32_t count,
                                           bool compressed) {
    // The checks, the size rule and the user mask follow CTFBufferMalloc, but here one call adds
    // one complete set and reports a status instead of an address.
    if (!Ch(ch) || !descrCommon) return -1;
    if (width == 0 || height == 0 || width > kMaxReferenceSide || height > kMaxReferenceSide) {
        CLogger::Print("%s: ch %zu vHDR references of %ux%u refused\n", Name(), static_cast<size_t>(ch), width, height);
        return -1;
    }
    sFlowCommonDescrRidez& d = *descrCommon;
    // The first set decides size and layout. Later channels may be smaller, but scale 0 and
    // compression must match exactly.
    if (d.vhdrCount == 0) {
        d.vhdrWidth = width;
        d.vhdrHeight = height;
        d.vhdrScale0 = scale0;
        d.vhdrCompressed = compressed;
    } else if (width > d.vhdrWidth || height > d.vhdrHeight || static_cast<uint8_t>(scale0) != d.vhdrScale0 ||
               static_cast<uint8_t>(compressed) != d.vhdrCompressed) {
        CLogger::Print("%s: ch %zu vHDR references of %ux%u refused: the sets are %llux%llu\n", Name(),
                       static_cast<size_t>(ch), width, height, static_cast<unsigned long long>(d.vhdrWidth),
                       static_cast<unsigned long long>(d.vhdrHeight));
        return -1;
    }
    mVhdrUsers |= 1ull << ch;
    // The still flow takes its references at the same entries 23 to 25 as the video flow, from
    // common pools of its own.
    if (mStillFlow)
        for (uint32_t s = 0; s < 3; ++s)
            mStillFlow->BindBufferPool(ch, 0, kVFlowTileEntry + s, mCommon[kPoolTileScale0Still + s]);
    // One call adds at most one set, so a `count` of 2 is reached with the second call. Four sets
    // are the limit.
    if (d.vhdrCount >= count || d.vhdrCount >= 4) return 0;
    static constexpr uint32_t kTags[3] = {FlowTag("VHS0"), FlowTag("VHS1"), FlowTag("VHS2")};
    const uint32_t c = d.vhdrCount;
    void** slots[3] = {&d.vhdrS0[c], &d.vhdrS1[c], &d.vhdrS2[c]};
    const eRefLayout layout = d.vhdrCompressed ? kRefStillCompressed : kRefPlain;
    // First pass: the memory for the scales in use is allocated before a pool sees it, so a
    // failure can be undone by freeing alone.
    for (uint32_t s = d.vhdrScale0 ? 0 : 1; s < 3; ++s) {
        const sPlanes p = scalePlanes(s, d.vhdrWidth, d.vhdrHeight, layout);
        const unsigned long bytes = CBufferPoolDiscrete::BufferSizeGet(p.n, p.sizes, p.alignments);
        *slots[s] = sharedMemory.malloc(bytes, kTags[s], this, 0);
        if (!*slots[s]) {
            CLogger::Print("SharedMalloc failed for vHDR still scale%s buf:mallocSize=%ld,%dth buf\n",
                           s == 2 ? "2To5"
                           : s    ? "1"
                                  : "0",
                           static_cast<long>(bytes), static_cast<int>(c));
            for (void** slot : slots)
                if (*slot) {
                    sharedMemory.free(*slot);
                    *slot = nullptr;
                }
            return -1;
        }
    }
    // Second pass, reached with the allocations complete: pools are configured with the first set
    // and receive the buffers.
    for (uint32_t s = d.vhdrScale0 ? 0 : 1; s < 3; ++s) {
        auto* pool = static_cast<CBufferPoolDiscrete*>(mCommon[kPoolTileScale0Still + s]);
        const sPlanes p = scalePlanes(s, d.vhdrWidth, d.vhdrHeight, layout);
        if (c == 0) p.configure(pool);
        if (pool) pool->Add(*slots[s], kTags[s]);
    }
    // Raised last, so a failed call leaves the count as it was and the next one uses the same
    // slots.
    d.vhdrCount = c + 1;
    return 0;
}

// The channel is unbound and its bit cleared first. The pools are emptied and the memory freed
// once no user is left; -1 means a pool still lends buffers and the sets were kept.
int CImageFlowRidez::vHDRStillBufferFree(uint64_t ch) {
    if (!Ch(ch) || !descrCommon) return 0;
    sFlowCommonDescrRidez& d = *descrCommon;
    mVhdrUsers &= ~(1ull << ch);
    if (mStillFlow)
        for (uint32_t s = 0; s < 3; ++s) mStillFlow->BindBufferPool(ch, 0, kVFlowTileEntry + s, nullptr);
    if (mVhdrUsers || !d.vhdrCount) return 0;
    if (!EmptyPoolsWhenBack(kPoolTileScale0Still, 3, "vHDR set")) return -1;
    FreeVhdrSets();
    return 0;
}

// Leaves the waiting to its caller, as FreeSharedCTF does, and resets the size for the next first
// request.
void CImageFlowRidez::FreeVhdrSets() {
    sFlowCommonDescrRidez& d = *descrCommon;
    for (void** set : {d.vhdrS0, d.vhdrS1, d.vhdrS2}) FreeHostBlocks(set, 4);
    d.vhdrCount = 0;
    d.vhdrWidth = d.vhdrHeight = 0;
    d.vhdrScale0 = d.vhdrCompressed = 0;
}
