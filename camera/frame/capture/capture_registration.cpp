// The registration filter's frames: a frame whose record asks for image
// registration (mode 2) goes on "IC2NCC" with the front end's frame the
// filter registers; a frame of motion sensors only (mode 1) needs none.
// A frame written over two register banks has its first half registered
// at its source done (step 0) and, when split, its second at its end
// (step 1); any other frame goes once, at its end, with step 0.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/records/frame_meta.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "ziv/cache.h"

namespace {

// The entries: record, none, the front end's frame, the host record's
// registration section (not laid out here: none).
constexpr uint32_t kNccEntries = 4;
// The extra words: the step, and 1: the filter makes its own quarter-size
// registration image from the frame.
struct sNccExtra {
    uint32_t step, resize;
};

}  // namespace

void CImageCaptureCore::CaptureDataSend2NCC(CBuffer* meta, uint32_t step) {
    sMetaData* m = RecordOf(meta);
    if (!m) return;
    if (!mFepBuffer && m->registrationMode != kRegistrationMotionOnly) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("Drop registration pFEPDmaFrame is NULL\n");
        m->registrationMode = 0;
        return;
    }
    CBuffer* frame = step == 0 ? mFepBuffer : mFepSplitBuffer;
    if (!OutputPipe(kOutNcc) || (!frame && m->registrationMode != kRegistrationMotionOnly)) return;
    const uint32_t width = m->width >> (m->sifBinned[0] ? 1 : 0), height = m->height >> (m->sifBinned[1] ? 1 : 0);
    if (frame && frame->BlockCount() && frame->BlockAddress(0)) {
        const uint64_t bytes = uint64_t{height} * frame->BlockStride(0);
        const uint64_t size = frame->BlockSize(0);
        ZIV_dcache_invalidate(frame->BlockAddress(0), static_cast<size_t>(bytes && bytes < size ? bytes : size));
    }
    m->registrationWidth = static_cast<uint16_t>(width / 2);
    m->registrationHeight = static_cast<uint16_t>(height / 2);
    CBuffer* entries[kNccEntries] = {meta, nullptr, frame, nullptr};
    const sNccExtra extra = {step, 1};
    ruzMsg msg;
    if (!msg.SetBuffers(0, kNccEntries, entries, sizeof extra, &extra) || Deliver(kOutNcc, &msg, 0) != 0) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s: Output pipe full\n", Name());
        return;
    }
    ++mRegistrationFramesSent;
}

// Only a frame its consumers get too: a registration result of a frame
// the back end never sees would be matched with nothing.
void CImageCaptureCore::RegistrationAtFrameEnd(CBuffer* meta) {
    const sMetaData* m = RecordOf(meta);
    if (!m || m->registrationMode != kRegistrationImage || !mHostMetaBuf || !FrameGoesOn(meta)) return;
    if (!m->fepDualBank) return CaptureDataSend2NCC(meta, 0);
    if (m->sifrSplit) CaptureDataSend2NCC(meta, 1);
}

void CImageCaptureCore::RegistrationAtSourceDone(CBuffer* meta) {
    const sMetaData* m = RecordOf(meta);
    if (m && m->fepDualBank && m->registrationMode == kRegistrationImage && FrameGoesOn(meta))
        CaptureDataSend2NCC(meta, 0);
}
