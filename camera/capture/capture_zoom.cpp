// Zoom and processing windows: the seven windows (an input rectangle,
// for windows 0-4 an output size, for windows 1-3 two output rectangles),
// the two zoom rectangles, a zoom record the host sends whole (96) and
// the window sizes it sets one at a time (99). A synchronised zoom record
// is kept whole until the wrapper applies it.
#include <string.h>

#include "camera/capture/capture_core.h"
#include "camera/capture/capture_payload.h"

namespace {

using namespace capture_payload;

// The zoom record's layout (304 bytes): valid bytes 0-7, a copied byte at
// 8, then the sections' data; the synchronised and option bytes, two words.
constexpr size_t kZoomRectA = 12, kZoomRectB = 28, kWindow0 = 44, kWindows13 = 68, kSizes13 = 116, kOut13First = 140,
                 kWindows56 = 188, kWindow4 = 220, kOut13Second = 244, kSyncAt = 292, kOptionAt = 293, kWordsAt = 296;

}  // namespace

void CImageCaptureCore::ProcessZoomUpdate(const uint8_t* z) {
    if (!z) return;
    mZoomOption = z[kOptionAt];
    if (z[kSyncAt]) {
        memcpy(mSyncZoom, z, kZoomParamBytes);
        mSyncZoomPending = true;
        return;
    }
    auto rect = [z](size_t at, sWindowRect* r) { memcpy(r, z + at, sizeof *r); };
    auto size = [z](size_t at, sWindowSize* s) { memcpy(s, z + at, sizeof *s); };
    if (z[0]) rect(kZoomRectA, &mZoomRect[0]);
    if (z[1]) rect(kZoomRectB, &mZoomRect[1]);
    if (z[2]) {
        rect(kWindow0, &mWindows[0].input);
        size(kWindow0 + sizeof(sWindowRect), &mWindows[0].output);
    }
    if (z[3])
        for (uint32_t w = 1; w <= 3; ++w) {
            rect(kWindows13 + (w - 1) * sizeof(sWindowRect), &mWindows[w].input);
            rect(kOut13Second + (w - 1) * sizeof(sWindowRect), &mWindows[w].out[1]);
        }
    if (z[4])
        for (uint32_t w = 5; w <= 6; ++w) rect(kWindows56 + (w - 5) * sizeof(sWindowRect), &mWindows[w].input);
    if (z[5]) {
        rect(kWindow4, &mWindows[4].input);
        size(kWindow4 + sizeof(sWindowRect), &mWindows[4].output);
    }
    if (z[6])
        for (uint32_t w = 1; w <= 3; ++w) size(kSizes13 + (w - 1) * sizeof(sWindowSize), &mWindows[w].output);
    if (z[7])
        for (uint32_t w = 1; w <= 3; ++w) rect(kOut13First + (w - 1) * sizeof(sWindowRect), &mWindows[w].out[0]);
    for (uint32_t s = 0; s < 6; ++s)
        if (z[s]) mZoomPending |= 1u << s;
    memcpy(mZoomWords, z + kWordsAt, sizeof mZoomWords);
    mZoomCopied = z[8];
}

// Either part may be absent; windows past 6 are none.
void CImageCaptureCore::CmdProcWindowSizeSet(uint32_t window, const sWindowRect* rect, const sWindowSize* size) {
    if (window >= kWindows) return;
    sProcWindow& w = mWindows[window];
    if (rect) w.input = *rect;
    if (size && window <= 4) w.output = *size;
    if (size && window >= 1 && window <= 3)
        for (sWindowRect& o : w.out) o = {0, 0, size->width, size->height};
}

int CImageCaptureCore::CmdZoom(unsigned long opcode, const uint8_t* p) {
    if (opcode == 96) {
        ProcessZoomUpdate(Arg<const uint8_t*>(p, 0));
        return 0;
    }
    CmdProcWindowSizeSet(Arg<uint32_t>(p, 0), Arg<const sWindowRect*>(p, 8), Arg<const sWindowSize*>(p, 16));
    return 0;
}
