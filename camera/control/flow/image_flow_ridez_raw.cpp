// The capture filter's local raw output: the channel's own raw buffers
// ("LocalRaw", "StillLocalRaw") or one of the four flow-wide
// "CommonLocalRaw" sets, laid in host-shared memory by the raw allocator.
//
// Host-chosen configurations size these requests, so a request the common
// buffers cannot hold fails the start with -1 and a line rather than
// stopping the firmware; a buffer the host refuses is a line and -1 too.
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kOwnLocalRawBits = 0x9;  // bits 0 and 3 of the local raw pool mask: the common sets
constexpr uint32_t kCapturePoolLocalRaw = 1, kCapturePoolStillRaw = 3, kCapturePoolSlaveShare = 12;
constexpr uint32_t kIcPoolLocalRaw = 1, kIcPoolStillRaw = 3, kIcPoolOptimizedRaw = 12;
constexpr uint32_t kCacheModeRaw = 1;
constexpr unsigned long kHeaderUnit = 128;
// A raw side or stride past this is no sensor's: refused before any size
// is worked out from it (their product then fits 64 bits).
constexpr unsigned long kMaxRawSide = 1ul << 20;

unsigned long alignUp(unsigned long v, unsigned long a) { return (v + a - 1) / a * a; }

}  // namespace

// The capture filter numbers its channels from its own first one.
void CImageFlowRidez::CaptureBind(uint64_t ch, uint32_t index, CBufferPool* pool) {
    CICBase* ic = ICGet(ch);
    if (ic) ic->BindBufferPool(ch - ic->FirstChannel(), 0, index, pool);
}

bool CImageFlowRidez::UsesCommonRaw(uint64_t ch) const {
    const sFlowChannelDescrRidez* d = ChRidez(ch);
    return d && (static_cast<uint32_t>(d->localRawPool) & kOwnLocalRawBits);
}

unsigned long CImageFlowRidez::RawPlaneBytes(uint64_t ch, unsigned long stride, unsigned long width,
                                             unsigned long lines, unsigned long* header) const {
    const sFlowChannelDescrRidez* d = ChRidez(ch);
    *header = 0;
    if (d && d->rawCompression) *header = alignUp(4 * ((width + kHeaderUnit - 1) / kHeaderUnit), kHeaderUnit);
    return lines * stride + *header * lines;
}

int CImageFlowRidez::AllocateRawBuf(uint64_t ch, CBufferPoolDiscrete* pool, uint64_t* count, uint64_t* size, uint64_t n,
                                    void** buffers, uint64_t max, unsigned long stride, unsigned long width,
                                    unsigned long lines) {
    const sFlowChannelDescrRidez* d = ChRidez(ch);
    if (stride > kMaxRawSide || width > kMaxRawSide || lines > kMaxRawSide) {
        CLogger::Print("%s: raw buffers of channel %llu: %lu x %lu lines (stride %lu) past the pipeline's reach\n",
                       Name(), static_cast<unsigned long long>(ch), width, lines, stride);
        return -1;
    }
    if (!d || !pool || n > max) {
        CLogger::Print("%s: raw buffers of channel %llu: %llu asked, %llu at most\n", Name(),
                       static_cast<unsigned long long>(ch), static_cast<unsigned long long>(n),
                       static_cast<unsigned long long>(max));
        return -1;
    }
    unsigned long headerStride = 0;
    const unsigned long plane = RawPlaneBytes(ch, stride, width, lines, &headerStride);
    const unsigned long alignment = d->rawCompression ? rawCompAlignment : rawAlignment;
    const unsigned long bytes = CBufferPoolDiscrete::BufferSizeGet(1, &plane, &alignment);
    if (*size < plane) {
        FreeHostBlocks(buffers, static_cast<uint32_t>(*count));
        *count = 0;
        *size = plane;
    }
    const uint32_t tag = static_cast<uint32_t>(d->localRawPool) & kOwnLocalRawBits ? FlowTag("LRAW") : FlowTag("SRAW");
    for (uint64_t i = *count; i < n; ++i) {
        buffers[i] = sharedMemory.malloc(bytes, tag, this, kCacheModeRaw);
        if (!buffers[i]) {
            CLogger::Print("%s: no host block of %lu bytes for raw buffer %llu of channel %llu\n", Name(), bytes,
                           static_cast<unsigned long long>(i), static_cast<unsigned long long>(ch));
            *count = i;
            return -1;
        }
    }
    if (*count < n) *count = n;
    if (d->rawCompression) {
        const unsigned long headerBytes = headerStride * lines;
        CBufferPool::sCompressBufferConfig record = {
            {0, 0, 0, headerStride, headerBytes, headerBytes, plane - headerBytes, 0}, 1, 0};
        pool->Configure(1, &plane, &alignment, &stride, &record);
    } else {
        pool->Configure(1, &plane, &alignment, &stride);
    }
    for (uint64_t i = 0; i < *count; ++i) pool->Add(buffers[i], 0);
    return 0;
}

int CImageFlowRidez::ImageCaptureLocalRawOutEnable(uint64_t ch, uint64_t stride, uint64_t width, uint64_t lines,
                                                   uint64_t count, bool compressed, bool still, bool slaveShare) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->pool || !r->pool[FILTER_IC]) return -1;
    d->rawCompression = compressed;
    if (!UsesCommonRaw(ch)) {
        auto* pool = static_cast<CBufferPoolDiscrete*>(r->pool[FILTER_IC][still ? kIcPoolStillRaw : kIcPoolLocalRaw]);
        sLocalRaw& own = still ? d->stillRaw : d->localRaw;
        const int result = AllocateRawBuf(ch, pool, &own.count, &own.size, count, own.buffers,
                                          still ? kStillRawBuffers : kOwnRawBuffers, stride, width, lines);
        CaptureBind(ch, still ? kCapturePoolStillRaw : kCapturePoolLocalRaw, pool);
        return result;
    }
    const uint32_t g = slaveShare ? kRawCommonSlaveShare : still ? kRawCommonDualPrimeStill : kRawCommonDualPrime;
    sCommonRaw& common = mCommonRaw[g];
    int result = 0;
    if (common.count == 0) {
        result = AllocateRawBuf(ch, mLocalRaw[g], &common.count, &common.size, count, common.buffers, kLocalRawBuffers,
                                stride, width, lines);
    } else {
        unsigned long header = 0;
        const bool sane = stride <= kMaxRawSide && width <= kMaxRawSide && lines <= kMaxRawSide;
        const unsigned long need = sane ? RawPlaneBytes(ch, stride, width, lines, &header) : ~0ul;
        if (need > common.size) {
            CLogger::Print(
                "%s: channel %llu asks %lu-byte local raw buffers of common set %u, which holds %llu: "
                "refused\n",
                Name(), static_cast<unsigned long long>(ch), need, g, static_cast<unsigned long long>(common.size));
            return -1;
        }
    }
    CaptureBind(ch,
                slaveShare ? kCapturePoolSlaveShare
                : still    ? kCapturePoolStillRaw
                           : kCapturePoolLocalRaw,
                mLocalRaw[g]);
    return result;
}

void CImageFlowRidez::EmptyRawPool(CBufferPool* pool, unsigned long alignment) {
    if (!pool) return;
    const unsigned long zero = 0;
    static_cast<CBufferPoolDiscrete*>(pool)->Configure(1, &zero, &alignment, &zero);
}

void CImageFlowRidez::FreeOwnRaw(uint64_t ch, sLocalRaw& raw, const uint32_t* pools, uint32_t n,
                                 unsigned long alignment) {
    if (!raw.count) return;
    FreeHostBlocks(raw.buffers, static_cast<uint32_t>(raw.count));
    const sImageFlowChDescr* r = Ch(ch);
    for (uint32_t i = 0; i < n && r->pool && r->pool[FILTER_IC]; ++i)
        EmptyRawPool(r->pool[FILTER_IC][pools[i]], alignment);
    raw.count = 0;
}

int CImageFlowRidez::ImageCaptureLocalRawOutDisable(uint64_t ch) {
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!d || !Ch(ch)) return 0;
    const unsigned long alignment = d->rawCompression ? rawCompAlignment : rawAlignment;
    if (!UsesCommonRaw(ch)) {
        const uint32_t local[] = {kIcPoolLocalRaw, kIcPoolOptimizedRaw}, still[] = {kIcPoolStillRaw};
        FreeOwnRaw(ch, d->localRaw, local, 2, alignment);
        FreeOwnRaw(ch, d->stillRaw, still, 1, alignment);
        return 0;
    }
    for (uint64_t other = 0; other < mChannels; ++other)
        if (other != ch && UsesCommonRaw(other) && Ch(other)->bStreaming) return 0;
    for (uint32_t g : {kRawCommonDualPrime, kRawCommonSlaveShare, kRawCommonDualPrimeStill}) {
        sCommonRaw& common = mCommonRaw[g];
        FreeHostBlocks(common.buffers, static_cast<uint32_t>(common.count));
        EmptyRawPool(mLocalRaw[g], alignment);
        common.count = 0;
    }
    for (uint64_t c = 0; c < mChannels; ++c) chDescrRidez[c].localRawPool = kNoLocalRawPool;
    return 0;
}

int CImageFlowRidez::LocalRawPoolSelect(uint64_t ch, uint32_t pool) {
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!d || pool >= 32) return -1;
    d->localRawPool = static_cast<int32_t>(static_cast<uint32_t>(d->localRawPool) | 1u << pool);
    return 0;
}
