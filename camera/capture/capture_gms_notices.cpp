// The depth filter's lens-model corrections as capture takes them. The
// filter forgets its totals at every power-down (any rear channel's stop)
// and says so with a reset notice (id 0), which capture takes whether or
// not it streams: channel 0 may stream on while another rear channel
// stops and starts, and its frames must name the id the filter fits for.
// Capture's id also goes back to 0 with its own stop, and any other notice
// arriving while it does not stream belongs to a run the filter no longer
// has: it is refused, or the next stream's frames would name an id the
// filter never fits for again.
#include "camera/capture/capture_core.h"
#include "framework/log/logger.h"

void CImageCaptureCore::GmsNoticeTake(gmsnotice::eSource source, const void* data, unsigned long length) {
    const char* kind = source == gmsnotice::kLineFit ? "line fit" : "stereo answer";
    gmsnotice::sCorrection c;
    const char* refused = gmsnotice::Read(source, data, length, &c);
    if (!refused && c.cid == 0) {
        if (mGmsCorrection.cid != 0)
            CLogger::Print("%s: GMS totals reset by the depth filter, calibration id %u -> 0\n", Name(),
                           static_cast<unsigned>(mGmsCorrection.cid));
        ++mGmsResets;
        mGmsCorrection = {};
        return;
    }
    if (!refused && !mStreamingStarted) refused = "stale: not streaming";
    if (refused) {
        ++mGmsRefused;
        CLogger::Print("%s: GMS %s refused (%s, %lu bytes), calibration id stays %u\n", Name(), kind, refused,
                       length, static_cast<unsigned>(mGmsCorrection.cid));
        return;
    }
    ++mGmsNotices;
    mGmsCorrection = c;
}

void CImageCaptureCore::CalibrationFieldsWrite(sMetaData* m) const {
    if (!m) return;
    m->calibrationId = mGmsCorrection.cid;
    m->focusMoving = FocusMoveOwned() && mFocusMove->Frame().moving ? 1 : 0;
}
