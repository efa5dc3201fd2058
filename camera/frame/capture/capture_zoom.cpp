// Zoom and processing windows as commands set them: the seven windows (an
// input rectangle, for windows 0-4 an output size, for windows 1-3 two
// output rectangles), the two zoom rectangles, a zoom record (96, also
// the wrappers' 97) and the window sizes set one at a time (99). They
// write the staged set; a record to apply at the stream's start is kept
// whole until then.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;
using sWindowRect = CImageCaptureCore::sWindowRect;
using sWindowSize = CImageCaptureCore::sWindowSize;

// The zoom record's layout (304 bytes): valid bytes 0-7, a copied byte at
// 8, then the sections' data; the keep-for-start and option bytes, two
// words (ratios, sequence).
constexpr size_t kZoomRectA = 12, kZoomRectB = 28, kWindow0 = 44, kWindows13 = 68, kSizes13 = 116, kOut13First = 140,
                 kWindows56 = 188, kWindow4 = 220, kOut13Second = 244, kOptionAt = 293, kWordsAt = 296;

sWindowRect RectAt(const uint8_t* z, size_t at) {
    sWindowRect r;
    memcpy(&r, z + at, sizeof r);
    return r;
}

// Where each section's rectangles lie and whether they must not be empty:
// the readout region, the raw crop and the front-end window are the
// frame's geometry; the later stages' windows may be unset (0).
struct sSectionRects {
    size_t at;
    uint32_t count;
    bool filled;
};
constexpr sSectionRects kSectionRects[8] = {
    {kZoomRectA, 1, true},  {kZoomRectB, 1, true}, {kWindow0, 1, true}, {kWindows13, 3, false},
    {kWindows56, 2, false}, {kWindow4, 1, false},  {0, 0, false},       {kOut13First, 3, false},
};

bool Within(const sWindowRect& r) {
    return r.x <= CImageCaptureCore::kWindowExtent && r.y <= CImageCaptureCore::kWindowExtent &&
           r.width <= CImageCaptureCore::kWindowExtent - r.x && r.height <= CImageCaptureCore::kWindowExtent - r.y;
}

}  // namespace

bool CImageCaptureCore::ZoomRecordValid(const uint8_t* z) {
    auto refuse = [this](uint32_t section, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCore", "%s: zoom record refused: section %u at (%u, %u) size %u x %u", Name(),
                    section, x, y, width, height);
        return false;
    };
    for (uint32_t s = 0; s < 8; ++s) {
        const sSectionRects& k = kSectionRects[s];
        for (uint32_t i = 0; z[s] && i < k.count; ++i) {
            const sWindowRect r = RectAt(z, k.at + i * sizeof(sWindowRect));
            if (!Within(r) || (k.filled && (!r.width || !r.height))) return refuse(s, r.x, r.y, r.width, r.height);
        }
    }
    for (uint32_t i = 0; z[3] && i < 3; ++i) {
        const sWindowRect r = RectAt(z, kOut13Second + i * sizeof(sWindowRect));
        if (!Within(r)) return refuse(3, r.x, r.y, r.width, r.height);
    }
    // The front end's output size and the back-end outputs' sizes.
    const struct {
        uint32_t section;
        size_t at;
        uint32_t count;
    } sizes[] = {{2, kWindow0 + sizeof(sWindowRect), 1}, {6, kSizes13, 3}};
    for (const auto& k : sizes)
        for (uint32_t i = 0; z[k.section] && i < k.count; ++i) {
            sWindowSize size;
            memcpy(&size, z + k.at + i * sizeof size, sizeof size);
            if (size.width > kWindowExtent || size.height > kWindowExtent)
                return refuse(k.section, 0, 0, size.width, size.height);
        }
    return true;
}

int CImageCaptureCore::ProcessZoomUpdate(const uint8_t* z) {
    if (!z) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR("CImageCaptureCore", "%s: zoom record refused: none given", Name());
        return -1;
    }
    if (!ZoomRecordValid(z)) return -1;
    mZoomOption = z[kOptionAt];
    if (z[kZoomKeepForStartAt]) {
        memcpy(mSyncZoom, z, kZoomParamBytes);
        mSyncZoomPending = true;
        return 0;
    }
    sWindowSet& w = mStaged;
    auto size = [z](size_t at, sWindowSize* s) { memcpy(s, z + at, sizeof *s); };
    if (z[0]) w.zoom[0] = RectAt(z, kZoomRectA);
    if (z[1]) w.zoom[1] = RectAt(z, kZoomRectB);
    if (z[2]) {
        w.windows[0].input = RectAt(z, kWindow0);
        size(kWindow0 + sizeof(sWindowRect), &w.windows[0].output);
    }
    if (z[3])
        for (uint32_t i = 1; i <= 3; ++i) {
            w.windows[i].input = RectAt(z, kWindows13 + (i - 1) * sizeof(sWindowRect));
            w.windows[i].out[1] = RectAt(z, kOut13Second + (i - 1) * sizeof(sWindowRect));
        }
    if (z[4])
        for (uint32_t i = 5; i <= 6; ++i) w.windows[i].input = RectAt(z, kWindows56 + (i - 5) * sizeof(sWindowRect));
    if (z[5]) {
        w.windows[4].input = RectAt(z, kWindow4);
        size(kWindow4 + sizeof(sWindowRect), &w.windows[4].output);
    }
    if (z[6])
        for (uint32_t i = 1; i <= 3; ++i) size(kSizes13 + (i - 1) * sizeof(sWindowSize), &w.windows[i].output);
    if (z[7])
        for (uint32_t i = 1; i <= 3; ++i) w.windows[i].out[0] = RectAt(z, kOut13First + (i - 1) * sizeof(sWindowRect));
    for (uint32_t s = 0; s < 6; ++s)
        if (z[s]) mZoomPending |= 1u << s;
    memcpy(mZoomWords, z + kWordsAt, sizeof mZoomWords);
    mZoomCopied = z[8];
    return 0;
}

// Either part may be absent; windows past 6 are none. The window is
// applied with the next frame, as a zoom record's would be.
void CImageCaptureCore::CmdProcWindowSizeSet(uint32_t window, const sWindowRect* rect, const sWindowSize* size) {
    static constexpr uint32_t kSectionOf[kWindows] = {kZoomFrontEnd, kZoomBackEnd, kZoomBackEnd, kZoomBackEnd,
                                                      kZoomFace,     kZoomYcc,     kZoomYcc};
    if (window >= kWindows) return;
    sProcWindow& w = mStaged.windows[window];
    if (rect) w.input = *rect;
    if (size && window <= 4) w.output = *size;
    if (size && window >= 1 && window <= 3)
        for (sWindowRect& o : w.out) o = {0, 0, size->width, size->height};
    if (rect || size) mZoomPending |= 1u << kSectionOf[window];
}

int CImageCaptureCore::CmdZoom(unsigned long opcode, const uint8_t* p) {
    if (opcode == cic::kCmdZoomUpdate)
        return ProcessZoomUpdate(static_cast<const uint8_t*>(cic::Take<cic::sZoomUpdate>(p).out));
    const auto a = cic::Take<cic::sProcWindowSizeSet>(p);
    const auto* rect = static_cast<const sWindowRect*>(a.rect);
    const auto* size = static_cast<const sWindowSize*>(a.size);
    const bool sized = !size || (size->width <= kWindowExtent && size->height <= kWindowExtent);
    if ((rect && !Within(*rect)) || !sized) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCore", "%s: window %u refused: past the extent", Name(), a.window);
        return -1;
    }
    CmdProcWindowSizeSet(a.window, rect, size);
    return 0;
}

// While streaming the frames in flight keep their geometry: the new one is
// staged for the next sync like a zoom.
void CImageCaptureCore::InitProcWindow(uint16_t width, uint16_t height) {
    const sWindowRect full = {0, 0, width, height};
    for (sProcWindow& w : mStaged.windows) w = {full, {width, height}, {full, full}};
    mStaged.zoom[0] = mStaged.zoom[1] = full;
    if (!mStreamingStarted) {
        mApplied = mStaged;
        for (uint32_t i = 0; i < 3; ++i) mArmedWindows[i] = mApplied.windows[i];
        mRegion = mZoomRegion = full;
        mZoomCrop = {0, 0, width, height};
    }
    mSyncZoomPending = false;
    mZoomPending = 1u << kZoomInput;
    CProcWindowService* service = CProcWindowService::instance;
    if (!service) return;
    service->ISPInputCropSet(static_cast<uint32_t>(mChannel), {0, 0, width, height});
    sCImageSensorConfig c{};
    const bool config = mSensor && mSensor->ConfigGet(static_cast<int16_t>(mConfigIndex), &c) == 0;
    service->SensorCfgSet(static_cast<uint32_t>(mChannel), 0, width, height, config && c.binV > 1,
                          config && c.binH > 1);
}
