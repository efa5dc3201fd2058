// The frame's geometry as the stream applies it: at a rising sync the
// staged zoom and windows become the applied set (the readout region
// clamped into the configured frame, the raw crop into the region), the
// sensor is told its readout window and the processing-window service the
// frame's windows; the next armed frame's sensor interface and raw DMA
// then take the crop, and its record and host metadata name it.
#include "camera/frame/capture/capture_core.h"

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {

using sWindowRect = CImageCaptureCore::sWindowRect;

uint32_t Even(uint32_t v) { return v & ~1u; }
uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Inside width x height, origin and size even (a crop at an odd pixel
// would change the mosaic's first colour under every later stage), at
// least one Bayer quad. A frame of odd size loses its last column or row.
sWindowRect Clamp(const sWindowRect& r, uint32_t width, uint32_t height) {
    const uint32_t w = Even(width), h = Even(height);
    if (w < 2 || h < 2) return {0, 0, width, height};
    const uint32_t x = Min(Even(r.x), w - 2), y = Min(Even(r.y), h - 2);
    const uint32_t cw = Min(Even(r.width), w - x), ch = Min(Even(r.height), h - y);
    return {x, y, cw < 2 ? 2 : cw, ch < 2 ? 2 : ch};
}

bool Same(const sWindowRect& a, const sWindowRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

CProcWindowService::sRect ServiceRect(const sWindowRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

void CImageCaptureCore::UpdateSensorParams() {
    if (mStreamingStarted) {
        UpdateZoomParam();
        if (mFeatureFlags & ~kFeatureImage) SplitPDZoom();
    }
    if (!mSensor) return;
    if (mFrameSkipPending) {
        mSensor->FrameSkipIntervalSet(mFrameSkipInterval);
        mFrameSkipPending = false;
        mFrameSkipSent = true;
    }
    mSensor->UpdateQuietTime(mExposureLines);
}

// The stream's first frame always tells the sensor its readout window;
// later ones when the region changed.
void CImageCaptureCore::UpdateZoomParam() {
    SkipRatioStep();
    const bool first = !mReadoutProgrammed;
    if (!mZoomPending && !first) return;
    mZoomPending = 0;
    mApplied = mStaged;
    const sWindowRect region = Clamp(mApplied.zoom[0], mInputWidth, mInputHeight);
    const sWindowRect raw = Clamp(mApplied.zoom[1], region.width, region.height);
    if (first || !Same(region, mZoomRegion)) ReadoutProgram(region);
    mZoomRegion = region;
    const sBTRect crop = {region.x + raw.x, region.y + raw.y, raw.width, raw.height};
    if (first || crop.x != mZoomCrop.x || crop.y != mZoomCrop.y || crop.width != mZoomCrop.width ||
        crop.height != mZoomCrop.height)
        mSplitPDCropPending = true;
    mZoomCrop = crop;
    mZoomUpdatePending = true;
    UpdateProcWindow();
}

// A changed skip ratio is taken over at the frame's sync: a positive one
// gives the frames the high-resolution path, unless the configuration
// has no second readout, which switches the second readout's control off.
void CImageCaptureCore::SkipRatioStep() {
    constexpr uint32_t kSifrControlProperty = 0x572;
    const int32_t ratio = mSensor ? static_cast<int32_t>(mSensor->SifrSkipRatioGet()) : 0;
    if (ratio == mSkipRatioTaken) return;
    mSkipRatioTaken = ratio;
    mSkipRatioHr = ratio > 0 ? 1 : 0;
    if (ratio <= 0 || mSensor->IsSifrOnGet()) return;
    if (mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("Sensor config %d but sifrSkipRatio %d\n", static_cast<int>(mConfigIndex),
                       static_cast<int>(ratio));
    StoredPropertySet(kSifrControlProperty, 0);
}

// With side-band streams, the split readout's luminance region follows
// the zoom window (in the configured frame's coordinates); while the
// readout is on, a changed region goes out with the enable list, else the
// luminance output is kept on. Off, a sensor still reading is switched off.
void CImageCaptureCore::SplitPDZoom() {
    if (!mSensor) return;
    const bool changed = mSplitPDCropPending;
    mSplitPDCropPending = false;
    if (changed) mSensor->SplitPDCropSet(mZoomCrop.x, mZoomCrop.y, mZoomCrop.width, mZoomCrop.height);
    if (!mSplitPDActive) {
        if (mSensor->SplitPDOnGet()) mSensor->SplitPDEnable(false);
        return;
    }
    if (changed || !mSensor->SplitPDOnGet()) mSensor->SplitPDEnable(true);
    else mSensor->SplitPDLumiOutEnable(true);
    if (!changed || !(mLogControl & kLogSplitPD)) return;
    const auto us = [](uint64_t t) { return static_cast<long long>(CConfigDrv::ClockToMicroSecondConvertHz(t)); };
    CLogger::Print("%s SplitPD zoom: Frame[%d] @%lld. rv %lld fv %lld\n", Name(), static_cast<int>(mFrameCount.load()),
                   static_cast<long long>(NowUs()), us(mTRVSync), us(mTFrameEnd));
}

// The readout window is the sensor's second (split) readout: a sensor
// without it for the configuration has none to set. Rows in the sensor's
// coordinates: the mode's readout offset in, its digital crop out.
void CImageCaptureCore::ReadoutProgram(const sWindowRect& region) {
    mReadoutProgrammed = true;
    if (!mSensor || !mSensor->IsSifrOnGet()) return;
    uint16_t offsetX = 0, offsetY = 0, cropX = 0, cropY = 0;
    mSensor->ReadOutOffsetGet(static_cast<int32_t>(mConfigIndex), &offsetX, &offsetY);
    mSensor->SensorDigitalCropGet(&cropX, &cropY);
    const uint32_t top = region.y + offsetY;
    const uint32_t first = top > cropY ? top - cropY : 0, last = top + region.height - 1;
    mSensor->ReadOutSizeSet(static_cast<uint16_t>(Min(first, 0xFFFF)), static_cast<uint16_t>(Min(last, 0xFFFF)));
}

// The frame's windows: rectangles 0 readout region, 1 raw crop (in the
// region), 2 front end, 3-5 back-end inputs, 7-8 YCC, 9 face detection,
// 15 the first back-end output's DMA crop; size 0 the absolute frame
// (what every normalised window is a fraction of), 1-4 the front end's
// and back end's outputs, 8 the face window's. The pyramid's (rectangle
// 10, size 9) algorithm control records once it has set the frame up.
void CImageCaptureCore::UpdateProcWindow() {
    CProcWindowService* service = CProcWindowService::instance;
    if (!service) return;
    const sProcWindow* w = mApplied.windows;
    CProcWindowService::sWindowSet set = {};
    set.frame = static_cast<uint32_t>(mFrameCount.load() + 1);
    set.rects[0] = ServiceRect(mZoomRegion);
    set.rects[1] = {mZoomCrop.x - mZoomRegion.x, mZoomCrop.y - mZoomRegion.y, mZoomCrop.width, mZoomCrop.height};
    set.rects[2] = ServiceRect(w[0].input);
    for (uint32_t i = 1; i <= 3; ++i) set.rects[2 + i] = ServiceRect(w[i].input);
    set.rects[7] = ServiceRect(w[5].input);
    set.rects[8] = ServiceRect(w[6].input);
    set.rects[9] = ServiceRect(w[4].input);
    set.rects[15] = ServiceRect(w[1].out[1]);
    set.sizes[0] = {mInputWidth, mInputHeight};
    for (uint32_t i = 0; i <= 3; ++i) set.sizes[1 + i] = {w[i].output.width, w[i].output.height};
    set.sizes[8] = {w[4].output.width, w[4].output.height};
    set.rectMask = 0x83BF;
    set.sizeMask = 0x11F;
    set.binning = mSifBinShiftX;
    set.valid = true;
    set.record = true;  // each frame into the service's frame ring
    set.vision = set.pde = 1, set.setVision = set.setPde = true;
    service->ProcWindowSet(static_cast<uint32_t>(mChannel), set);
}

// Past 16 bits a window is none: the record's fields are 16-bit.
void CImageCaptureCore::BackEndWindowsWrite(sMetaData* m) const {
    const sWindowSize& frame = mArmedWindows[0].output;
    const bool sized = frame.width && frame.height && frame.width <= 0xFFFF && frame.height <= 0xFFFF;
    m->backEndFrame[0] = static_cast<uint16_t>(sized ? frame.width : 0);
    m->backEndFrame[1] = static_cast<uint16_t>(sized ? frame.height : 0);
    for (uint32_t k = 0; k < 2; ++k) {
        const sWindowRect& r = mArmedWindows[1 + k].input;
        const bool fits =
            sized && r.width && r.height && r.x <= 0xFFFF && r.y <= 0xFFFF && r.width <= 0xFFFF && r.height <= 0xFFFF;
        const uint32_t v[4] = {r.x, r.y, r.width, r.height};
        for (uint32_t i = 0; i < 4; ++i) m->backEndCrop[k][i] = static_cast<uint16_t>(fits ? v[i] : 0);
    }
}

// At the arm of the frame that takes the crop: the sensor interface, its
// raw DMA and the pixel path's binning follow it.
void CImageCaptureCore::UpdateZoomParamForSif() {
    if (!mZoomUpdatePending) return;
    mZoomUpdatePending = false;
    mCrop = mZoomCrop;
    mRegion = mZoomRegion;
    for (uint32_t i = 0; i < 3; ++i) mArmedWindows[i] = mApplied.windows[i];
    mOutputWidth = static_cast<uint16_t>(mCrop.width);
    mOutputHeight = static_cast<uint16_t>(mCrop.height);
    if (!mSif || mSifIndex == -1) return;
    CaptureDataConfig();
    if (!CTuningParamService::instance) return;
    uint32_t h = 0, v = 0;
    const bool on = SifBinning(&h, &v);
    mSif->BinConfig(on, static_cast<uint16_t>(mCrop.width >> h), static_cast<uint16_t>(mCrop.height >> v));
    mSifBinned[0] = h != 0;
    mSifBinned[1] = v != 0;
}
