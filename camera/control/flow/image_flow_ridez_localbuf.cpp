// The capture filter's local buffers beside its raw output: the split
// phase-detection readout, the FEP raw buffers (own or the common set), and
// the thumbnails and hue maps of SIFR, each laid in host-shared memory.
//
// Their sizes follow the sensor configuration the host selected, so every
// request is checked against what its pool and its blocks can hold: a
// request past them is a line and -1, never a buffer written past its end.
// Buffers are freed only once their pool has every one back (a bounded
// wait); when the filters keep one, the memory is kept and -1 answered.
#include <string.h>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "ziv/thread_mutex.h"

namespace {

constexpr uint32_t kIcPoolSplitPD = 2, kIcPoolFEPRaw = 4, kIcPoolThumbnail = 9, kIcPoolHostSplitPD = 10;
constexpr uint32_t kCapturePoolSplitPD = 2, kCapturePoolFEPRaw = 4, kCapturePoolThumbnail = 9;
constexpr uint32_t kFrameVaultPoolHueMap = 2;
constexpr uint32_t kCacheModeThumbnail = 1, kCacheModeHueMap = 0;
constexpr uint32_t kOwnThumbnails = 29, kCommonThumbnails = 87, kMinHueMaps = 8;
constexpr uint64_t kDepthChannel = 5;
constexpr double kFEPCacheShare = 0.17;
constexpr int kFEPReturnTries = 10;
// A SIFR thumbnail side past this is no sensor's.
constexpr uint64_t kMaxSifrSide = 16384;
// A raw side or stride past this is no sensor's (their product then fits).
constexpr unsigned long kMaxRawSide = 1ul << 20;

unsigned long alignUp(unsigned long v, unsigned long a) { return (v + a - 1) / a * a; }

}  // namespace

// ---- split phase detection and FEP raw: the channel's own pools

CBufferPoolDiscrete* CImageFlowRidez::OwnRawPool(uint64_t ch, uint32_t entry, const char* suffix) {
    sImageFlowChDescr* r = Ch(ch);
    CBufferPool*& slot = r->pool[FILTER_IC][entry];
    if (!slot) {
        const CObject* ic = r->hIC ? static_cast<const CObject*>(r->hIC) : this;
        char name[kObjectNameBytes];
        const unsigned long zero = 0, alignment = rawAlignment;
        slot = new CBufferPoolDiscrete(ic->NameAppend(name, suffix), this, kOwnRawBuffers, 1, &zero, &alignment, &zero);
    }
    return static_cast<CBufferPoolDiscrete*>(slot);
}

int CImageFlowRidez::ReleaseOwnRawPool(uint64_t ch, uint32_t entry, uint32_t capturePool, sLocalRaw& raw,
                                       const char* what) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->pool || !r->pool[FILTER_IC]) return 0;
    auto* pool = static_cast<CBufferPoolDiscrete*>(r->pool[FILTER_IC][entry]);
    if (!pool) return 0;
    CaptureBind(ch, capturePool, nullptr);
    if (raw.count && !WaitPoolBack(pool, what)) return -1;
    FreeHostBlocks(raw.buffers, static_cast<uint32_t>(raw.count));
    raw.count = 0;
    EmptyRawPool(pool, d->rawCompression ? rawCompAlignment : rawAlignment);
    FlowDestroy(r->pool[FILTER_IC][entry]);
    return 0;
}

int CImageFlowRidez::AllocateBufForSplitPD(uint64_t ch, uint64_t total, uint64_t packet, uint64_t n) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->pool || !r->pool[FILTER_IC]) return -1;
    const char* ic = r->hIC ? r->hIC->Name() : Name();
    if (CBufferPool* host = r->pool[FILTER_IC][kIcPoolHostSplitPD]; host && host->BufferInPoolGet() > 0) {
        CLogger::Print("%s AllocateBufForSplitPD ch %zu host buf %p {sz %ld, std %ld, algn %ld, blks %ld\n", ic,
                       static_cast<size_t>(ch), static_cast<void*>(host), static_cast<long>(host->BlockSizeGet(0)),
                       static_cast<long>(host->BlockStrideGet(0)), 64L, static_cast<long>(host->BufferInPoolGet()));
        return 0;
    }
    CLogger::Print("%s AllocateBufForSplitPD ch %zu total %zu pkt %zu\n", ic, static_cast<size_t>(ch),
                   static_cast<size_t>(total), static_cast<size_t>(packet));
    const uint64_t lines = packet ? (total + packet - 1) / packet : 0;
    CBufferPoolDiscrete* pool = OwnRawPool(ch, kIcPoolSplitPD, "SplitPDLocal");
    const int result = AllocateRawBuf(ch, pool, &d->splitPD.count, &d->splitPD.size, n, d->splitPD.buffers,
                                      kOwnRawBuffers, alignUp(packet, 16), packet, lines);
    CaptureBind(ch, kCapturePoolSplitPD, pool);
    return result;
}

int CImageFlowRidez::ReleaseBufForSplitPD(uint64_t ch) {
    sFlowChannelDescrRidez* d = ChRidez(ch);
    return d ? ReleaseOwnRawPool(ch, kIcPoolSplitPD, kCapturePoolSplitPD, d->splitPD, "split-PD raw") : 0;
}

int CImageFlowRidez::AllocateBufForFEP(uint64_t ch, uint64_t stride, uint64_t width, uint64_t lines, uint64_t n,
                                       int cacheRequest) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->pool || !r->pool[FILTER_IC]) return -1;
    if (width == 0 || lines == 0) return 0;
    int result = 0;
    if (!r->bCommonFEPBuffer) {
        CBufferPoolDiscrete* pool = OwnRawPool(ch, kIcPoolFEPRaw, "FEPRaw");
        result = AllocateRawBuf(ch, pool, &d->fepRaw.count, &d->fepRaw.size, n, d->fepRaw.buffers, kOwnRawBuffers,
                                stride, width, lines);
        CaptureBind(ch, kCapturePoolFEPRaw, pool);
    } else {
        sCommonRaw& common = mCommonRaw[kRawCommonFEP];
        if (common.count == 0) {
            result = AllocateRawBuf(ch, mLocalRaw[kRawCommonFEP], &common.count, &common.size, n, common.buffers,
                                    kLocalRawBuffers, stride, width, lines);
        } else if (unsigned long header = 0; stride > kMaxRawSide || lines > kMaxRawSide || width > kMaxRawSide ||
                                             RawPlaneBytes(ch, stride, width, lines, &header) > common.size) {
            // The common set was laid for the first channel's frames; a
            // larger frame would run past its buffers.
            CLogger::Print(
                "%s: channel %llu asks %llu-byte FEP raw buffers of the common set, which holds %llu: "
                "refused\n",
                Name(), static_cast<unsigned long long>(ch), static_cast<unsigned long long>(lines * stride),
                static_cast<unsigned long long>(common.size));
            return -1;
        }
        CaptureBind(ch, kCapturePoolFEPRaw, mLocalRaw[kRawCommonFEP]);
    }
    if (cacheRequest == 1)
        MCacheReserve(eCIspMCacheStreamFEPRaw,
                      static_cast<uint32_t>(static_cast<double>(lines * stride) * kFEPCacheShare));
    return result;
}

int CImageFlowRidez::ReturnBufForFEP(uint64_t ch, uint32_t mask) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r || !r->bCommonFEPBuffer) return 0;
    for (uint64_t k = 0; k < mChannels; ++k)
        if (mask >> k & 1) {
            // Only a capture filter that serves ch has ch's pools to unbind.
            CICBase* ic = ICGet(k);
            if (ic && ch >= ic->FirstChannel())
                ic->BindBufferPool(ch - ic->FirstChannel(), 0, kCapturePoolFEPRaw, nullptr);
            sImageFlowChDescr* other = Ch(k);
            if (other->pool && other->pool[FILTER_IC] &&
                other->pool[FILTER_IC][kIcPoolFEPRaw] == mLocalRaw[kRawCommonFEP])
                other->pool[FILTER_IC][kIcPoolFEPRaw] = nullptr;
        }
    CBufferPoolDiscrete* pool = mLocalRaw[kRawCommonFEP];
    const long all = static_cast<long>(mCommonRaw[kRawCommonFEP].count);
    for (int i = 0; pool && pool->BufferInPoolGet() < all && i < kFEPReturnTries; ++i) thrd_sleep(kPoolWaitStepUs);
    return 0;
}

int CImageFlowRidez::ReleaseBufForFEP(uint64_t ch, bool always) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d) return 0;
    int result = ReleaseOwnRawPool(ch, kIcPoolFEPRaw, kCapturePoolFEPRaw, d->fepRaw, "FEP raw");
    sCommonRaw& common = mCommonRaw[kRawCommonFEP];
    if (r->bCommonFEPBuffer && common.count) {
        CaptureBind(ch, kCapturePoolFEPRaw, nullptr);
        bool othersUse = false;
        for (uint64_t k = 0; k < mChannels && !always; ++k)
            othersUse =
                othersUse || (k != ch && k != kDepthChannel && chDescr[k].bCommonFEPBuffer && ChannelCounted(k));
        if (!othersUse) {
            if (WaitPoolBack(mLocalRaw[kRawCommonFEP], "common FEP raw")) {
                FreeHostBlocks(common.buffers, static_cast<uint32_t>(common.count));
                common.count = 0;
                EmptyRawPool(mLocalRaw[kRawCommonFEP], d->rawCompression ? rawCompAlignment : rawAlignment);
            } else {
                result = -1;
            }
        }
    }
    MCacheGiveBack(eCIspMCacheStreamFEPRaw);
    return result;
}

// ---- thumbnails and hue maps

void CImageFlowRidez::ThumbnailBufCountSet(uint64_t, uint64_t n) {
    mThumbnailCount = n > kCommonThumbnails ? kCommonThumbnails : static_cast<uint32_t>(n);
}

int CImageFlowRidez::AllocateBufForSifr(uint64_t ch, uint64_t width, uint64_t height) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->pool || !r->pool[FILTER_IC] || !descrCommon) return -1;
    if (width == 0 || height == 0 || width > kMaxSifrSide || height > kMaxSifrSide) {
        CLogger::Print("%s: SIFR buffers of %llux%llu on channel %llu refused\n", Name(),
                       static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                       static_cast<unsigned long long>(ch));
        return -1;
    }
    // Thumbnail: 2 bytes a pixel, two rows a line; hue map: 12 bytes a
    // pixel on a quarter of the lines.
    const unsigned long thumbStride = alignUp(2 * width, 64), hueStride = alignUp(12 * width, 64);
    const unsigned long thumbBytes = 2 * height * thumbStride, hueBytes = hueStride * (height / 4);
    const uint32_t thumbs = mThumbnailCount, hues = thumbs > kMinHueMaps ? thumbs : kMinHueMaps;
    const bool common = r->bCommonHRBuffer;
    sLaidBlock& thumb = common ? descrCommon->thumbnail : d->thumbnail;
    sLaidBlock& hue = common ? descrCommon->hueMap : d->hueMap;
    CBufferPool* thumbPool = common ? mCommon[kPoolFEPThumb] : r->pool[FILTER_IC][kIcPoolThumbnail];
    CBufferPool* huePool = common                       ? mCommon[kPoolHueMap]
                           : r->pool[FILTER_FRAMEVAULT] ? r->pool[FILTER_FRAMEVAULT][kFrameVaultPoolHueMap]
                                                        : nullptr;
    const uint32_t most = common ? kCommonThumbnails : kOwnThumbnails;
    if (!thumbPool || (!common && !huePool) || hues > most) {
        CLogger::Print("%s: channel %llu: %u thumbnails and hue maps asked, %u at most\n", Name(),
                       static_cast<unsigned long long>(ch), hues, most);
        return -1;
    }
    if (common && thumb.buffer) {
        // Laid once for the first channel: a later one asking more would be
        // handed buffers too small for its frames.
        if (thumbBytes > thumb.bytes || thumbs > thumb.count || (hue.buffer && hueBytes > hue.bytes)) {
            CLogger::Print("%s: channel %llu asks %u thumbnails of %lu bytes, the common ones are %u of %lu: refused\n",
                           Name(), static_cast<unsigned long long>(ch), thumbs, thumbBytes, thumb.count, thumb.bytes);
            return -1;
        }
    } else {
        if (!common && (!FreeLaidBlock(thumb, thumbPool, "thumbnails") || !FreeLaidBlock(hue, huePool, "hue maps")))
            return -1;
        if (!LayBlock(thumb, thumbPool, thumbs, thumbBytes, thumbStride, FlowTag("HRTN"), kCacheModeThumbnail,
                      common ? "descrCommon->thumbnailBuffer" : "chEntryRidez->thumbnailBuffer"))
            return -1;
    }
    CaptureBind(ch, kCapturePoolThumbnail, thumbPool);
    if (huePool && !hue.buffer &&
        !LayBlock(hue, huePool, hues, hueBytes, hueStride, FlowTag("HRHM"), kCacheModeHueMap,
                  common ? "descrCommon->hueMapBuffer" : "chEntryRidez->hueMapBuffer"))
        return -1;
    if (mFrameVault && huePool) mFrameVault->BindBufferPool(ch, 0, kFrameVaultPoolHueMap, huePool);
    return 0;
}

bool CImageFlowRidez::LayBlock(sLaidBlock& b, CBufferPool* pool, uint32_t count, unsigned long bytes,
                               unsigned long stride, uint32_t tag, uint32_t cacheMode, const char* what) {
    const unsigned long alignment = 64;
    const unsigned long total = CBufferPoolStatic::PoolSizeGet(count, 1, &bytes, &alignment);
    b.buffer = sharedMemory.malloc(total, tag, this, cacheMode);
    if (!b.buffer) {
        CLogger::Print("%s: %s: no host block of %lu bytes\n", Name(), what, total);
        return false;
    }
    static_cast<CBufferPoolStatic*>(pool)->Configure(b.buffer, total, count, 1, &bytes, &alignment, &stride);
    b.bytes = bytes;
    b.count = count;
    return true;
}

// False, and the block kept, while the filters still hold one of its buffers.
bool CImageFlowRidez::FreeLaidBlock(sLaidBlock& b, CBufferPool* pool, const char* what) {
    if (!b.buffer) return true;
    if (pool && !WaitPoolBack(pool, static_cast<long>(b.count), what)) return false;
    const unsigned long zero = 0;
    if (pool) static_cast<CBufferPoolStatic*>(pool)->Configure(nullptr, 0, 0, 1, &zero, &zero, &zero);
    sharedMemory.free(b.buffer);
    b = {};
    return true;
}

int CImageFlowRidez::ReleaseBufForSifr(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->pool) return 0;
    CBufferPool* thumbPool = r->pool[FILTER_IC] ? r->pool[FILTER_IC][kIcPoolThumbnail] : nullptr;
    CBufferPool* huePool = r->pool[FILTER_FRAMEVAULT] ? r->pool[FILTER_FRAMEVAULT][kFrameVaultPoolHueMap] : nullptr;
    bool done = FreeLaidBlock(d->thumbnail, thumbPool, "thumbnails");
    done = FreeLaidBlock(d->hueMap, huePool, "hue maps") && done;
    if (mStartedChannels == 0 && descrCommon) {
        done = FreeLaidBlock(descrCommon->thumbnail, mCommon[kPoolFEPThumb], "common thumbnails") && done;
        done = FreeLaidBlock(descrCommon->hueMap, mCommon[kPoolHueMap], "common hue maps") && done;
    }
    return done ? 0 : -1;
}

// ---- stride getters

unsigned long CImageFlowRidez::PreviewOutputStrideGet(uint64_t ch, uint32_t scaler) const {
    const sImageFlowChDescr* r = Ch(ch);
    const uint32_t entry = scaler == 1 ? 1 : scaler == 2 ? 3 : 0;
    if (!r || !r->pool || !r->pool[FILTER_VIDEOFLOW] || !r->pool[FILTER_VIDEOFLOW][entry]) return 0;
    return r->pool[FILTER_VIDEOFLOW][entry]->BlockStrideGet(0);
}

unsigned long CImageFlowRidez::AuxSclPYRYOutputStrideGet(uint32_t level) const {
    CBufferPool* pool = mCommon[kPoolAuxsclPyrY];
    return pool && level < pool->BlockCount() ? pool->BlockStrideGet(level) : 0;
}
