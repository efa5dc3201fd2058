// The high-resolution path of a split frame: the sensor interface writes a
// down-scaled thumbnail of the frame and skips its phase pixels by the
// map the sensor's phase-detection layout gives. Frames without it keep
// the thumbnail off.
#include <string.h>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/pdm_params.h"
#include "camera/frame/capture/thumbnail_params.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "framework/log/logger.h"

namespace {

constexpr unsigned long kPoolThumbnail = 9;
constexpr uint32_t kThumbPixelFormat = 4;
constexpr uint32_t kCollectThumbDma = 0x200;  // the pixel path's DMA, raised on its own source

uint64_t Capacity(const CBuffer* b) { return b && b->BlockCount() ? b->BlockSize(0) : 0; }

}  // namespace

void CImageCaptureCoreRidez::ThumbnailStep() {
    if (!mSif) return;
    sMetaData* m = mCurrentMeta;
    if (m && m->sifrSplit && m->hrOn && mRawBuffer) {
        if (ThumbnailRequest(*m)) {
            PdmSetup();
            return;
        }
        m->hrOn = 0;
    }
    ThumbnailOff();
}

// Switched off once: a path already off needs no writes.
void CImageCaptureCoreRidez::ThumbnailOff() {
    if (!mThumbOn) return;
    mThumbOn = false;
    mSif->ThumbConfig(false, 0, 0, 0, 0, false);
    CDMADrv* dma = GetThumbOutputDMA();
    if (!dma) return;
    dma->Enable(false);
    if (!mSifrEnabled) return;
    dma->RegisterBankSelect(1);
    dma->Enable(false);
    dma->RegisterBankSelect(0);
}

// The previous frame's thumbnail goes back when this one takes its own:
// the release signal has no raiser (no consumer of thumbnails exists
// here), so the buffer is held only until the next frame. A buffer that cannot hold the scaled
// lines of both readouts is none: the DMA would write past it.
bool CImageCaptureCoreRidez::ThumbnailRequest(const sMetaData& m) {
    if (mThumbBuffer) mThumbBuffer->Release(false, false);
    CBufferPool* pool = Pool(kPoolThumbnail);
    mThumbBuffer = pool ? pool->Get(0) : nullptr;
    CDMADrv* dma = GetThumbOutputDMA();
    uint32_t sx = 0, sy = 0;
    if (mSensor) mSensor->ThumbnailGet(&sx, &sy);
    const uint32_t width = mOutputWidth, h = RawHeightGet(mOutputHeight);
    const uint32_t height = mSifrEnabled ? mOutputHeight : h;
    const uint32_t lines = sy ? height / sy : 0, perBank = sy ? mOutputHeight / sy : 0;
    const uint64_t stride = mThumbBuffer && mThumbBuffer->BlockCount() ? mThumbBuffer->BlockStride(0) : 0;
    const uint64_t need = stride * (lines + (mSifrEnabled ? perBank : 0));
    if (mThumbBuffer && (!dma || !stride || Capacity(mThumbBuffer) < need)) {
        mThumbBuffer->Release(false, false);
        mThumbBuffer = nullptr;
    }
    if (!mThumbBuffer) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("No thumbnail buffer frameCount %d\n", mFrameCount.load());
        return false;
    }
    if (!IsSifrFrameDisableInDMA() && !mSifrRawBuffer) SetupSifrRawBuffer();
    uint16_t clip[4] = {}, open[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    thumbnail::PreClip(m.firstPixel, m.awbGains[0], m.awbGains[3], clip);
    mSif->ThumbConfig(true, 0, 0, width, height, true);
    mSif->ThumbDownScaleSet(static_cast<uint16_t>(sx), static_cast<uint16_t>(sy));
    mSif->PreClipSet(open, clip, 4, h / 2);
    const uintptr_t at = reinterpret_cast<uintptr_t>(mThumbBuffer->BlockAddress(0));
    const uint32_t columns = sx ? width / sx : 0;
    dma->Config(columns, lines, kThumbPixelFormat, mPackType, 0);
    dma->DMAConfig(at, static_cast<uint16_t>(stride), 0, 0);
    dma->Enable(true);
    if (mSifrEnabled) {
        dma->RegisterBankSelect(1);
        dma->Config(columns, perBank, kThumbPixelFormat, mPackType, 0);
        dma->DMAConfig(at + perBank * stride, static_cast<uint16_t>(stride), 0, 0);
        dma->Enable(true);
        dma->RegisterBankSelect(0);
    }
    // The frame now waits for the thumbnail's DMA as for its raw lines.
    mIntCollectDMA.fetch_or(kCollectThumbDma);
    mThumbOn = true;
    return true;
}

// The map covers the readout window; with a second readout its regions
// repeat below the first readout's.
void CImageCaptureCoreRidez::PdmSetup() {
    uint32_t words[pdm::kWords] = {};
    uint32_t cells = 0;
    sSensorPDAFInfo info{};
    PDAF::Sensor sensor{};
    static_assert(sizeof sensor <= sizeof info, "the sensor's description fits its record");
    if (mSensor) {
        mSensor->PDAFInfoGet(&info);
        memcpy(&sensor, &info, sizeof sensor);
        if (sensor.descr) cells = pdm::Build(sensor, SifrOn() ? 2 : 1, nullptr, words);
    }
    mSif->PDMSetParams(words);
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s: frm#%d HR thumbnail, phase pixel map of %u cells\n", Name(), mFrameCount.load(), cells);
}
