// The raw output of a frame on this generation: the buffer the sensor
// interface's output DMA writes (port 0 tried first, then port 1, a
// separate second-readout frame's pool 3, or the local still pool 12),
// tested against the region it must hold before the DMA is armed over it;
// the second readout (SIFR) armed in the DMA's other bank, behind the
// first in the same buffer or in a buffer of its own (port 13) when the
// resource manager forces that, compressed or not; the pixel path's
// output with its second half; the routing of the interface's data, and
// the expected-DMA set the interrupts complete.
#include "camera/frame/capture/capture_ridez.h"

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/resource_manager.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kCollectSifDma = 0x1;

uint64_t Capacity(const CBuffer* b) { return b && b->BlockCount() ? b->BlockSize(0) : 0; }

// The stride the DMA writes at: the buffer's, never below a line, in the
// 64-byte steps its stride register holds.
uint64_t DmaStride(const CBuffer* b, uint64_t line) {
    const uint64_t s = b->BlockStride(0) > line ? b->BlockStride(0) : line;
    return (s + 63) / 64 * 64;
}

}  // namespace

void CImageCaptureCoreRidez::SetOutputSize(const sCImageSensorConfig*, uint16_t, uint16_t) {
    mOutputWidth = mInputWidth;
    mOutputHeight = mInputHeight;
}

uint32_t CImageCaptureCoreRidez::RawLineBytes(uint32_t width, uint32_t pixelFormat, uint32_t packType,
                                              bool compressed) {
    static constexpr uint32_t kPackedBytesPer16[4] = {0, 20, 24, 28};
    uint64_t line = uint64_t{width} * (pixelFormat ? 2 : 1);
    if (packType == 0 && pixelFormat >= 1 && pixelFormat <= 3)
        line = (uint64_t{width} + 15) / 16 * kPackedBytesPer16[pixelFormat];
    if (compressed) line += ((((uint64_t{width} + 127) >> 5) & 0xFFC) + 127) & 0x1F80;
    return line > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(line);
}

// ---- the second readout's rules

bool CImageCaptureCoreRidez::ForcedSifr() const {
    return CIspRTResourceManager::instance && CIspRTResourceManager::instance->ForcedSifr();
}

// A separate second-readout frame: its SIFR request set with mode 2.
bool CImageCaptureCoreRidez::FrameAsksSeparateSifr() const {
    return mCurrentMeta && mCurrentMeta->sifrRequest && mCurrentMeta->sifrMode == 2;
}

uint32_t CImageCaptureCoreRidez::RawHeightGet(uint32_t h) const {
    if (!mSensor) return h;
    if (static_cast<int32_t>(mSensor->SifrSkipRatioGet()) < 1 && mSensor->SifrLinesSkippedGet()) return h;
    return SifrOn() ? h << 1 : h;
}

uint32_t CImageCaptureCoreRidez::IsSifrFrameDisableInDMA() const {
    if (!SifrOn() || (SifrCtrl() != 1 && !mStillLocalRaw)) return 0;
    const sMetaData* m = mCurrentMeta;
    if ((m ? m->sifrCount : 0) <= 0 && mSensor->SifrLinesSkippedGet()) return 0;
    if (!mStillLocalRaw && m && m->sifrRequest) return m->sifrMode != 2 ? 1 : 0;
    return 1;
}

// ---- the frame's raw buffer

// Port 1, or a separate second-readout frame's own pool (port 3), or the
// local still pool (port 12, port 1 when that is empty).
CBuffer* CImageCaptureCoreRidez::RawBufferFromPorts() {
    auto take = [this](unsigned long port) -> CBuffer* {
        CBufferPool* pool = Pool(port);
        return pool ? pool->Get(0) : nullptr;
    };
    if (ForcedSifr()) return take(kPoolRaw);
    if (FrameAsksSeparateSifr() && SifrOn() && SifrCtrl() == 1 && mSifrSeparatePool && Pool(kPoolSifrOwn))
        return take(kPoolSifrOwn);
    if (Pool(kPoolRaw) && !mStillLocalRaw) return take(kPoolRaw);
    if (!mStillLocalRaw) return nullptr;
    CBuffer* b = take(kPoolStillRaw);
    return b ? b : take(kPoolRaw);
}

// The host hears of a raw buffer too small for its frame whatever the
// debug level, as of any frame that goes without its output.
void CImageCaptureCoreRidez::RawTooSmall(uint64_t capacity, uint64_t need) const {
    CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "ch %zu Buffer too small %zu < %zu cmp %d Drop %d",
                   static_cast<size_t>(mChannel), static_cast<size_t>(capacity), static_cast<size_t>(need),
                   mCompressed ? 1 : 0, mFrameCount.load());
}

// A buffer that cannot hold the region is given back unwritten: the DMA is
// never armed over it, and the frame goes without raw output.
CBuffer* CImageCaptureCoreRidez::RawBufferTake(bool request) {
    const bool forced = ForcedSifr();
    CBuffer* b = nullptr;
    if (CBufferPool* first = Pool(kPoolRawFirst); first && !mCompressed) {
        b = first->Get(0);
        uint32_t h = forced ? mCrop.height : mOutputHeight;
        if (!forced && SifrOn() && SifrCtrl() == 1 && !mSifrSeparatePool) h /= 2;
        const uint64_t need = RawImageBufferSizeGet(mOutputWidth, h, mRawFormatCode, mPackType);
        if (b && Capacity(b) < need) {
            RawTooSmall(Capacity(b), need);
            b->Release(false, false);
            b = nullptr;
        }
    }
    if (b || !request) return b;
    b = RawBufferFromPorts();
    if (!b) return nullptr;
    const uint32_t shift = forced ? (SifrOn() ? 1 : 0) : IsSifrFrameDisableInDMA();
    const uint32_t height = mOutputHeight >> shift;
    const uint64_t line = RawLineBytes(mOutputWidth, mRawFormatCode, mPackType, mCompressed);
    const uint64_t stride = DmaStride(b, line);
    const uint64_t need = height ? stride * (height - 1) + line : 0;
    if (Capacity(b) >= need && stride <= 0xFFC0) return b;
    RawTooSmall(Capacity(b), need);
    if (mDbgLevel >= kDbgLevelWarning) {
        const sMetaData* m = mCurrentMeta;
        CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "SIFR en %d ctrl %d, crop %d x %d",
                       IsSifrFrameDisableInDMA() ? 0 : 1, static_cast<int>(SifrCtrl()), static_cast<int>(mCrop.width),
                       static_cast<int>(mCrop.height));
        CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "stride %d ht %d, %d %d %d %d %d %d",
                       static_cast<int>(line), static_cast<int>(height), SifrOn() ? 1 : 0, static_cast<int>(SifrCtrl()),
                       m ? m->sifrSplit : 0, m ? m->sifrRequest : 0, m ? m->sifrMode : 0, m ? m->sifrCount : 0);
    }
    b->Release(false, false);
    return nullptr;
}

// A compressed stream's buffer is armed only with its pool's compression
// layout, and only when the layout's header and tiles lie inside it: the
// compressor writes there, not at the stride.
const CBufferPool::sCompressBufferConfig* CImageCaptureCoreRidez::CompressionOf(const CBuffer* b) const {
    const CBufferPool* pool = b->Pool();
    const CBufferPool::sCompressBufferConfig* c = pool ? pool->CompressionGet(0) : nullptr;
    if (!c) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "compressConfig didn't be initialized\n");
        return nullptr;
    }
    if (c->enable != 1) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR("CImageCaptureCoreRidez", "Wrong BufferPool compress type\n");
        return nullptr;
    }
    const uint64_t end = c->layout[4] + c->layout[6];
    if (c->layout[4] > 0xFFFFFFFFu || c->layout[6] > 0xFFFFFFFFu || end > Capacity(b)) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__,
                           "ch %zu Buffer too small %zu < %zu cmp %d Drop %d", static_cast<size_t>(mChannel),
                           static_cast<size_t>(Capacity(b)), static_cast<size_t>(end), 1, mFrameCount.load());
        return nullptr;
    }
    return c;
}

void CImageCaptureCoreRidez::RawRouting() {
    if (!mSif || mSifIndex < 0 || mSifIndex > 4) return;
    BandwidthUpdate();
    CConfigDrv* cfg = CConfigDrv::Instance(nullptr);
    if (!cfg) return;
    const auto s = static_cast<uint32_t>(mSifIndex);
    const uint32_t fep = kDestinationFep0 + FepIndex();
    cfg->InSel(s, fep);
    cfg->DataDestinationConfig(s, fep, 0);
    cfg->DataDestinationConfig(s, kDestinationSif0 + s, 0);
}

// The front-end pixel output: a buffer of port 4 when the output is
// wanted (a DMA chain takes it, or the host asked), armed only when it
// holds the region (the crop, binned); one that cannot is given back
// unwritten and the frame goes without that output. A split frame whose
// pixel path writes both readouts has the second half in bank 1.
void CImageCaptureCoreRidez::FepBufferRequest() {
    if (mFepBuffer) mFepBuffer->Release(false, false);
    if (mFepSplitBuffer) mFepSplitBuffer->Release(false, false);
    mFepBuffer = mFepSplitBuffer = nullptr;
    if (mCurrentMeta) mCurrentMeta->fepStride = 0;
    CBufferPool* pool = Pool(kPoolFep);
    if (pool && (mDmaChainId >= 0 || mFepRawOutput)) {
        mFepBuffer = pool->Get(0);
        if (!mFepBuffer && mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: FEP buffer unavailable fr=%d.\n", Name(), mFrameCount.load());
    }
    CDMADrv* dma = mSif ? mSif->FEPOutputDMAGet() : nullptr;
    if (!dma || !(mFeatureFlags & kFeatureImage)) return;
    // The path writes the crop binned: the horizontal shift in both
    // dimensions, as the block bins.
    uint32_t b = 0, unused = 0;
    SifBinning(&b, &unused);
    // The crop holds every readout the sensor sends: the buffer holds
    // them all, whichever bank writes which.
    const uint32_t width = mCrop.width >> b, height = mCrop.height >> b;
    if (mFepBuffer) {
        const uint64_t need = RawImageBufferSizeGet(width, height, mRawFormatCode, mPackType);
        if (Capacity(mFepBuffer) < need) {
            if (mDbgLevel >= kDbgLevelError)
                CLogger::Print("FEPBufSz %zu ReqSz %zu\n", static_cast<size_t>(Capacity(mFepBuffer)),
                               static_cast<size_t>(need));
            mFepBuffer->Release(false, false);
            mFepBuffer = nullptr;
        }
    }
    if (mFepBuffer && mCurrentMeta && mCurrentMeta->sifrSplit && mFepSifrSplit) FepSplitTake();
    if (!mFepBuffer) {
        dma->Enable(false);
        if (mSifrEnabled) {
            dma->RegisterBankSelect(1);
            dma->Enable(false);
            dma->RegisterBankSelect(0);
        }
        return;
    }
    FepBankArm(dma, mFepBuffer, width);
    if (mCurrentMeta) {
        // The registration reads the frame as the DMA lays it.
        mCurrentMeta->pixelFormat = static_cast<uint8_t>(mRawFormatCode);
        mCurrentMeta->pixelPacking = static_cast<uint8_t>(mPackType);
        mCurrentMeta->fepStride =
            static_cast<uint16_t>(DmaStride(mFepBuffer, RawLineBytes(width, mRawFormatCode, mPackType, false)));
    }
    if (mSifrEnabled && mFepSifrSplit) {
        dma->RegisterBankSelect(1);
        if (mFepSplitBuffer) FepBankArm(dma, mFepSplitBuffer, width);
        else dma->Enable(false);  // no second half to write: that bank stays off
        dma->RegisterBankSelect(0);
    }
}

// The second readout's half of the pixel path's buffer: a view behind the
// first readout's lines (only inside the buffer), or with buffers of its
// own another buffer of port 4 as large.
void CImageCaptureCoreRidez::FepSplitTake() {
    if (ForcedSifr()) {
        CBufferPool* pool = Pool(kPoolFep);
        mFepSplitBuffer = pool ? pool->Get(0) : nullptr;
        if (mFepSplitBuffer && Capacity(mFepSplitBuffer) < Capacity(mFepBuffer)) {
            mFepSplitBuffer->Release(false, false);
            mFepSplitBuffer = nullptr;
        }
        return;
    }
    if (!mFepProxy) return;
    uint32_t b = 0, unused = 0;
    SifBinning(&b, &unused);
    const unsigned long stride = mFepBuffer->BlockStride(0);
    const unsigned long offsets[1] = {((mOutputHeight / 2u) >> b) * stride}, strides[1] = {stride};
    const unsigned long sizes[1] = {offsets[0]};
    if (!offsets[0] || offsets[0] + sizes[0] > Capacity(mFepBuffer)) return;
    mFepSplitBuffer = mFepProxy->BufferLink(static_cast<unsigned long long>(mFrameCount.load()), mFepBuffer, 1, offsets,
                                            sizes, strides, sizes);
}

void CImageCaptureCoreRidez::FepBankArm(CDMADrv* dma, CBuffer* buffer, uint32_t width) {
    const uint64_t line = RawLineBytes(width, mRawFormatCode, mPackType, false);
    dma->DMAConfig(reinterpret_cast<uintptr_t>(buffer->BlockAddress(0)), static_cast<uint16_t>(DmaStride(buffer, line)),
                   0, 0);
    if (mPackType == 0 && mRawFormatCode <= 1) dma->PixelScaleOffsetConfig(0, mRawFormatCode ? 32 : 8, false);
    dma->DMASetDSId(4, mDmaChainActive ? 0xFF : 0);
    dma->DMASetCacheHint(0);
    dma->Enable(true);
}

constexpr unsigned long kRawProxies = 4, kFepProxies = 6;

// "RawProxy" carries the compression layout of the pool the stream's raw
// buffers come from, so that a compressed second readout is armed with
// it; "FEPProxy" is laid out for the sensors of type 0.
void CImageCaptureCoreRidez::InitSifrBuffer() {
    const unsigned long sizes[1] = {0}, alignments[1] = {0};
    char n[kObjectNameBytes];
    if (!mRawProxy)
        mRawProxy = new CBufferPoolProxy(NameAppend(n, "RawProxy"), this, kRawProxies, 1, sizes, alignments, nullptr);
    CBufferPool* raw = Pool(kPoolRaw);
    CBufferPool* source = SifrCtrl() == 1 && mSifrSeparatePool && Pool(kPoolSifrOwn) ? Pool(kPoolSifrOwn) : raw;
    if (!raw || !mCompressed) {
        mRawProxy->Configure(1, sizes, alignments, nullptr);
    } else {
        CBufferPool::sCompressBufferConfig c = {};
        const CBufferPool::sCompressBufferConfig* from = source ? source->CompressionGet(0) : nullptr;
        if (!from) {
            if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "compressConfig didn't be initialized\n");
        } else if (from->enable != 1) {
            if (mDbgLevel >= kDbgLevelError) RUZ_ERR("CImageCaptureCoreRidez", "Wrong BufferPool compress type\n");
        } else {
            c = *from;
        }
        c.enable = 1;
        mRawProxy->Configure(1, sizes, alignments, nullptr, &c);
    }
    uint32_t type = 1, unused[3] = {};
    if (mSensor) mSensor->GetBasicModuleInfo(&unused[0], &unused[1], &type, &unused[2]);
    if (!mSensor || type != 0) return;
    if (!mFepProxy)
        mFepProxy = new CBufferPoolProxy(NameAppend(n, "FEPProxy"), this, kFepProxies, 1, sizes, alignments, nullptr);
    else mFepProxy->Configure(1, sizes, alignments, nullptr);
}

// The second readout: without buffers of its own, a view of the frame's
// raw buffer behind the first readout's lines (uncompressed; only inside
// the buffer), or the whole buffer (compressed: the compressor lays both
// out); with them, a buffer of port 13 (the held one while port 13 has no
// pool), else of port 1, that holds the readout.
bool CImageCaptureCoreRidez::SetupSifrRawBuffer() {
    const unsigned long half = mOutputHeight / 2u;
    const unsigned long line = RawLineBytes(mOutputWidth, mRawFormatCode, mPackType, false);
    const unsigned long need = half ? (half - 1) * mRawStride + line : 0;
    if (ForcedSifr()) {
        CBufferPool* own = Pool(kPoolSifr);
        if (!own && mSifrRawBuffer) return true;
        if (mSifrRawBuffer) mSifrRawBuffer->Release(false, false);
        mSifrRawBuffer = own ? own->Get(0) : nullptr;
        if (!mSifrRawBuffer && Pool(kPoolRaw)) mSifrRawBuffer = Pool(kPoolRaw)->Get(0);
        if (mSifrRawBuffer && Capacity(mSifrRawBuffer) < need) {
            mSifrRawBuffer->Release(false, false);
            mSifrRawBuffer = nullptr;
        }
        return mSifrRawBuffer != nullptr;
    }
    if (mSifrRawBuffer) return true;
    if (!mRawProxy) InitSifrBuffer();
    const unsigned long strides[1] = {mRawStride};
    unsigned long offsets[1] = {half * mRawStride}, sizes[1] = {need};
    if (mCompressed) {
        offsets[0] = 0;
        sizes[0] = static_cast<unsigned long>(Capacity(mRawBuffer));
    } else if (!half || offsets[0] + sizes[0] > Capacity(mRawBuffer)) {
        return false;
    }
    mSifrRawBuffer = mRawProxy->BufferLink(static_cast<unsigned long long>(mFrameCount.load()), mRawBuffer, 1, offsets,
                                           sizes, strides, sizes);
    return mSifrRawBuffer != nullptr;
}

// Bank 1 of the output DMA writes the second readout; without a buffer for
// it that bank is switched off and the frame goes without it. Compressed,
// each readout takes half the layout's header and tile room (all of it
// with buffers of their own).
void CImageCaptureCoreRidez::SifrBankArm(bool on, const CBufferPool::sCompressBufferConfig* raw) {
    if (!mSifrEnabled || !mOutDma) return;
    on = on && SetupSifrRawBuffer();
    const CBufferPool::sCompressBufferConfig* own = nullptr;
    if (on && mCompressed) {
        own = CompressionOf(mSifrRawBuffer);
        on = own != nullptr;
    }
    mOutDma->RegisterBankSelect(1);
    if (on) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(mSifrRawBuffer->BlockAddress(0));
        mOutDma->DMAConfig(at, mRawStride, 0, 0);
        if (mCompressed) {
            const uint32_t s = ForcedSifr() ? 0 : 1;
            mOutDma->DMACmpConfig(at, static_cast<uint32_t>(own->layout[4] >> s),
                                  static_cast<uint32_t>(own->layout[6] >> s), static_cast<uint32_t>(raw->layout[3]));
        }
    }
    mOutDma->Enable(on);
    if (mCompressed) mOutDma->CmpEnable(on);
    mOutDma->RegisterBankSelect(0);
}

// The second readout handled here but not interleaved: the output DMA's
// region is the frame's lines, the first readout's only when the frame
// leaves the second out of the DMA; a buffer that cannot hold the region
// is not armed.
bool CImageCaptureCoreRidez::SifrRegionFits() {
    if (mSifrEnabled || !SifrOn() || (SifrCtrl() != 1 && !mStillLocalRaw) || !mSif || !mOutDma) return true;
    const uint32_t h = mOutputHeight >> IsSifrFrameDisableInDMA();
    const uint64_t line = RawLineBytes(mOutputWidth, mRawFormatCode, mPackType, mCompressed);
    const uint64_t need = h ? uint64_t{mRawStride} * (h - 1) + line : 0;
    if (Capacity(mRawBuffer) < need) {
        if (mDbgLevel >= kDbgLevelError) {
            CLogger::Print("SIFR en %d ctrl %d, crop %d x %d\n", 0, static_cast<int>(SifrCtrl()),
                           static_cast<int>(mCrop.width), static_cast<int>(mCrop.height));
            CLogger::Print("%s: Buffer %p, sz (%zu < %zu) %d\n", Name(), static_cast<void*>(mRawBuffer),
                           static_cast<size_t>(Capacity(mRawBuffer)), static_cast<size_t>(need), mFrameCount.load());
        }
        return false;
    }
    mOutDma->RegionSet(mCrop.x, mCrop.y, mOutputWidth, h);
    return true;
}

// The interface's DMA wrote the armed raw frame: it leaves holding it. At
// the DMA done, or at the next arm when that comes first (the buffer is
// held until then, so no delivery reads it before).
void CImageCaptureCoreRidez::RawWrittenMark() {
    if (mRawBufferCurrent && (mIntCollectedDMA.load() & kCollectSifDma)) mRawBufferCurrent->PayloadSet(mRawPayload);
}

uint32_t CImageCaptureCoreRidez::RawBufferRequest(bool request) {
    RawWrittenMark();
    mIntCollectedDMA.store(0);
    FepBufferRequest();
    SideBandFrameArm();
    if (mSifrRawBuffer) mSifrRawBuffer->Release(false, false);
    mSifrRawBuffer = nullptr;
    // The interface hands the lines past the first readout to bank 1.
    if (mSif) mSif->SifrSplitConfig(mSifrEnabled != 0, static_cast<uint16_t>(mOutputHeight / 2u));
    if (mRawBuffer) mRawBuffer->Release(false, false);
    mRawBuffer = RawBufferTake(request);
    const CBufferPool::sCompressBufferConfig* cmp = nullptr;
    if (mRawBuffer && mCompressed && !(cmp = CompressionOf(mRawBuffer))) {
        mRawBuffer->Release(false, false);
        mRawBuffer = nullptr;
    }
    const uint64_t line = RawLineBytes(mOutputWidth, mRawFormatCode, mPackType, mCompressed);
    mRawStride = mRawBuffer ? static_cast<uint16_t>(DmaStride(mRawBuffer, line)) : 0;
    if (mRawBuffer && !SifrRegionFits()) {
        mRawBuffer->Release(false, false);
        mRawBuffer = nullptr;
    }
    const bool image = (mFeatureFlags & kFeatureImage) != 0;
    // A replayed frame is laid into the buffer from the recording; the
    // interface's DMA writes it only when asked to (command 195).
    const bool replay = ReplayActive(), sifDma = !replay || mReplay->sifDmaEnable;
    if (!mRawBuffer) {
        mRawStride = 0;
        if (mSif && mOutDma) mOutDma->Enable(false);
        if (mSif) SifrBankArm(false, nullptr);
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: Raw output buffer unavailable frame=%d.\n", Name(), mFrameCount.load());
        RawRouting();
        mIntCollectDMA.store(0);
        if (replay) ReplayFrameRawInputSetup(0);  // the list moves on: the frame goes without its lines
        TofSideBandArm();
        ThumbnailStep();
        return image ? 1 : 0;
    }
    if (image && mSif && mOutDma && sifDma) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(mRawBuffer->BlockAddress(0));
        mOutDma->DMAConfig(at, mRawStride, 0, 0);
        mOutDma->Enable(true);
        // A compressed or two-readout frame fills the buffer's layout, a
        // plain one its lines at the stride.
        const uint64_t lines = uint64_t{mRawStride} * mOutputHeight, room = Capacity(mRawBuffer);
        mRawPayload = static_cast<uint32_t>(mCompressed || mSifrEnabled || lines > room ? room : lines);
        // The header and tile addresses and the parameter are the pool's
        // layout words 4, 6 and 3; an interleaved second readout in the
        // same buffer takes half the header and tile room.
        if (mCompressed) {
            const uint32_t s = mSifrEnabled && !ForcedSifr() ? 1 : 0;
            mOutDma->DMACmpConfig(at, static_cast<uint32_t>(cmp->layout[4] >> s),
                                  static_cast<uint32_t>(cmp->layout[6] >> s), static_cast<uint32_t>(cmp->layout[3]));
            mOutDma->CmpEnable(true);
        }
        SifrBankArm(true, cmp);
    }
    if (mRawBufferCurrent) mRawBufferCurrent->Release(false, false);
    mRawBufferCurrent = mRawBuffer;
    mRawBufferCurrent->Retain(false, false);
    RawRouting();
    mIntCollectDMA.store(image && sifDma ? kCollectSifDma : 0);
    if (replay) ReplayFrameRawInputSetup(mRawStride);
    TofSideBandArm();
    ThumbnailStep();
    return 0;
}

void CImageCaptureCoreRidez::CaptureDataStop(bool keep) {
    if (mSifrRawBuffer) mSifrRawBuffer->Release(false, false);
    if (mFepSplitBuffer) mFepSplitBuffer->Release(false, false);
    if (mThumbBuffer) mThumbBuffer->Release(false, false);
    mSifrRawBuffer = mFepSplitBuffer = mThumbBuffer = nullptr;
    mSifrSplitGoPending = 0;
    CImageCaptureCore::CaptureDataStop(keep);
    if (mRawBufferCurrent) mRawBufferCurrent->Release(false, false);
    mRawBufferCurrent = nullptr;
}

void CImageCaptureCoreRidez::RawBuffersDrop() {
    if (mSifrRawBuffer) mSifrRawBuffer->Release(false, false);
    if (mRawBufferCurrent) mRawBufferCurrent->Release(false, false);
    mSifrRawBuffer = mRawBufferCurrent = nullptr;
}

void CImageCaptureCoreRidez::DMAChainSetup() {
    constexpr uint32_t kStatsFromMemory = 1, kFepSource0 = 5, kChainDepth = 6;
    CConfigDrv* cfg = CConfigDrv::Instance(nullptr);
    CIspRTResourceManager* rm = CIspRTResourceManager::instance;
    if (!cfg || !rm) return;
    const auto ch = static_cast<uint32_t>(mChannel);
    const uint32_t s = rm->GetStatsIndex(ch), f = rm->GetFEPIndex(ch);
    if (rm->GetStatsMode(s) == kStatsFromMemory || Replaying()) return;
    auto up = [&] {
        cfg->SRAMBypassConfig(1, static_cast<uint8_t>(s), mCompressed ? 1 : 0, static_cast<uint16_t>(f + kFepSource0),
                              mFepRawOutput ? 1 : 0);
        mDmaChainId = static_cast<int32_t>(cfg->SetupDmaChain(f + kFepSource0, s == 0 ? 2 : 4, kChainDepth));
    };
    auto down = [&] {
        if (mDmaChainId < 0) return;
        cfg->ClearDmaChain(static_cast<uint32_t>(mDmaChainId));
        cfg->SRAMBypassConfig(0, static_cast<uint8_t>(s), 0, 0, 0);
        mDmaChainId = -1;
    };
    if (mDmaChainMode < 0) {
        if (mStreamingMode == kStreamFeDma || mStreamingMode == kStreamOnTheFly) {
            if (mDmaChainId == -1) up();
            mDmaChainActive = mDmaChainId >= 0 ? 1 : 0;  // a chain the driver had no slot for is none
        } else {
            down();
            mDmaChainActive = 0;
        }
    } else if (mDmaChainMode == 1) {
        down();  // a chain of an earlier call goes back before the next is taken
        up();
    } else {
        down();
    }
}
