// The raw output of a frame on this generation: the buffer the sensor
// interface's output DMA writes (port 0 tried first, then port 1, or the
// local still pool 12), tested against the region it must hold before the
// DMA is armed over it, the second readout's half of it armed in the
// DMA's other bank, the routing of the interface's data, and the
// expected-DMA set the interrupts complete.
#include "camera/capture/capture_ridez.h"

#include "camera/device/block_drivers.h"
#include "camera/device/config_drv.h"
#include "camera/device/isp_utils.h"
#include "camera/device/resource_manager.h"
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

// A buffer that cannot hold the region is given back unwritten: the DMA is
// never armed over it, and the frame goes without raw output.
CBuffer* CImageCaptureCoreRidez::RawBufferTake(bool request) {
    CBuffer* b = nullptr;
    if (CBufferPool* first = Pool(kPoolRawFirst); first && !mCompressed) {
        b = first->Get(0);
        if (b && Capacity(b) < RawImageBufferSizeGet(mOutputWidth, mOutputHeight, mRawFormatCode, mPackType)) {
            b->Release(false, false);
            b = nullptr;
        }
    }
    if (b || !request) return b;
    CBufferPool* raw = Pool(kPoolRaw);
    if (raw) b = raw->Get(0);
    if (!b) return nullptr;
    const uint64_t line = RawLineBytes(mOutputWidth, mRawFormatCode, mPackType, mCompressed);
    const uint64_t stride = DmaStride(b, line);
    const uint64_t need = mOutputHeight ? stride * (mOutputHeight - 1) + line : 0;
    if (Capacity(b) >= need && stride <= 0xFFC0) return b;
    if (mDbgLevel >= kDbgLevelWarning) {
        CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "ch %zu Buffer too small %zu < %zu cmp %d Drop %d",
                       static_cast<size_t>(mChannel), static_cast<size_t>(Capacity(b)), static_cast<size_t>(need),
                       mCompressed ? 1 : 0, mFrameCount.load());
        CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "SIFR en %d ctrl %d, crop %d x %d", 0, 0,
                       static_cast<int>(mCrop.width), static_cast<int>(mCrop.height));
        CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "stride %d ht %d, %d %d %d %d %d %d",
                       static_cast<int>(line), static_cast<int>(mOutputHeight), 0, 0, 0, 0, 0, 0);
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
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", "CImageCaptureCoreRidez", __LINE__, "Wrong BufferPool compress type\n");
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
// wanted, armed only when it holds the region (the crop); one that cannot
// is given back unwritten and the frame goes without that output.
void CImageCaptureCoreRidez::FepBufferRequest() {
    if (mFepBuffer) mFepBuffer->Release(false, false);
    mFepBuffer = nullptr;
    CBufferPool* pool = Pool(kPoolFep);
    if (pool && mFepRawOutput) {
        mFepBuffer = pool->Get(0);
        if (!mFepBuffer && mDbgLevel > 9)
            CLogger::Print("%s: FEP buffer unavailable fr=%d.\n", Name(), mFrameCount.load());
    }
    CDMADrv* dma = mSif ? mSif->FEPOutputDMAGet() : nullptr;
    if (!dma || !(mFeatureFlags & kFeatureImage)) return;
    // The path writes the crop binned: the horizontal shift in both
    // dimensions, as the block bins.
    uint32_t b = 0, unused = 0;
    SifBinning(&b, &unused);
    const uint32_t width = mCrop.width >> b, height = mCrop.height >> b;
    if (mFepBuffer) {
        const uint64_t need = RawImageBufferSizeGet(width, height, mRawFormatCode, mPackType);
        if (Capacity(mFepBuffer) < need) {
            if (mDbgLevel > 9)
                CLogger::Print("FEPBufSz %zu ReqSz %zu\n", static_cast<size_t>(Capacity(mFepBuffer)),
                               static_cast<size_t>(need));
            mFepBuffer->Release(false, false);
            mFepBuffer = nullptr;
        }
    }
    if (!mFepBuffer) {
        dma->Enable(false);
        return;
    }
    const uint64_t line = RawLineBytes(width, mRawFormatCode, mPackType, false);
    dma->DMAConfig(reinterpret_cast<uintptr_t>(mFepBuffer->BlockAddress(0)),
                   static_cast<uint16_t>(DmaStride(mFepBuffer, line)), 0, 0);
    if (mPackType == 0 && mRawFormatCode <= 1) dma->PixelScaleOffsetConfig(0, mRawFormatCode ? 32 : 8, false);
    dma->DMASetDSId(4, mDmaChainActive ? 0xFF : 0);
    dma->DMASetCacheHint(0);
    dma->Enable(true);
}

constexpr unsigned long kRawProxies = 4;

void CImageCaptureCoreRidez::InitSifrBuffer() {
    const unsigned long sizes[1] = {0}, alignments[1] = {0};
    if (mRawProxy) {
        mRawProxy->Configure(1, sizes, alignments, nullptr);
        return;
    }
    char n[kObjectNameBytes];
    mRawProxy = new CBufferPoolProxy(NameAppend(n, "RawProxy"), this, kRawProxies, 1, sizes, alignments, nullptr);
}

// The second readout follows the first in the same buffer: a view from
// the first's last line on, the first's lines at the stride. The raw
// buffer was taken for the whole frame, so the view lies inside it.
bool CImageCaptureCoreRidez::SetupSifrRawBuffer() {
    if (mSifrRawBuffer) return true;
    if (!mRawProxy) InitSifrBuffer();
    const unsigned long half = mOutputHeight / 2u;
    const unsigned long line = RawLineBytes(mOutputWidth, mRawFormatCode, mPackType, false);
    const unsigned long offsets[1] = {half * mRawStride}, strides[1] = {mRawStride};
    const unsigned long sizes[1] = {half ? (half - 1) * mRawStride + line : 0};
    if (!half || offsets[0] + sizes[0] > Capacity(mRawBuffer)) return false;
    mSifrRawBuffer = mRawProxy->BufferLink(static_cast<unsigned long long>(mFrameCount.load()), mRawBuffer, 1,
                                           offsets, sizes, strides, sizes);
    return mSifrRawBuffer != nullptr;
}

// Bank 1 of the output DMA writes the second readout; without a view of
// its own it is switched off and the frame goes without it.
void CImageCaptureCoreRidez::SifrBankArm(bool on) {
    if (!mSifrEnabled || !mOutDma) return;
    on = on && !mCompressed && SetupSifrRawBuffer();
    mOutDma->RegisterBankSelect(1);
    if (on) mOutDma->DMAConfig(reinterpret_cast<uintptr_t>(mSifrRawBuffer->BlockAddress(0)), mRawStride, 0, 0);
    mOutDma->Enable(on);
    mOutDma->RegisterBankSelect(0);
}

uint32_t CImageCaptureCoreRidez::RawBufferRequest(bool request) {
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
    const bool image = (mFeatureFlags & kFeatureImage) != 0;
    if (!mRawBuffer) {
        mRawStride = 0;
        if (mSif && mOutDma) mOutDma->Enable(false);
        if (mSif) SifrBankArm(false);
        if (mDbgLevel > 9) CLogger::Print("%s: Raw output buffer unavailable frame=%d.\n", Name(), mFrameCount.load());
        RawRouting();
        mIntCollectDMA.store(0);
        return image ? 1 : 0;
    }
    const uint64_t line = RawLineBytes(mOutputWidth, mRawFormatCode, mPackType, mCompressed);
    mRawStride = static_cast<uint16_t>(DmaStride(mRawBuffer, line));
    if (image && mSif && mOutDma) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(mRawBuffer->BlockAddress(0));
        mOutDma->DMAConfig(at, mRawStride, 0, 0);
        mOutDma->Enable(true);
        // The header and tile addresses and the parameter are the pool's
        // layout words 4, 6 and 3.
        if (mCompressed) {
            mOutDma->DMACmpConfig(at, static_cast<uint32_t>(cmp->layout[4]), static_cast<uint32_t>(cmp->layout[6]),
                                  static_cast<uint32_t>(cmp->layout[3]));
            mOutDma->CmpEnable(true);
        }
        SifrBankArm(true);
    }
    if (mRawBufferCurrent) mRawBufferCurrent->Release(false, false);
    mRawBufferCurrent = mRawBuffer;
    mRawBufferCurrent->Retain(false, false);
    RawRouting();
    mIntCollectDMA.store(image ? kCollectSifDma : 0);
    return 0;
}

void CImageCaptureCoreRidez::CaptureDataStop(bool keep) {
    if (mSifrRawBuffer) mSifrRawBuffer->Release(false, false);
    mSifrRawBuffer = nullptr;
    CImageCaptureCore::CaptureDataStop(keep);
    if (mRawBufferCurrent) mRawBufferCurrent->Release(false, false);
    mRawBufferCurrent = nullptr;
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
