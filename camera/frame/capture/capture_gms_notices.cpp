// The depth filter's lens-model corrections as capture takes them. The
// filter forgets its totals at every power-down (any rear channel's stop)
// and says so with a reset notice (id 0), which capture takes whether or
// not it streams: channel 0 may stream on while another rear channel
// stops and starts, and its frames must name the id the filter fits for.
// Capture's id also goes back to 0 with its own stop, and any other notice
// arriving while it does not stream belongs to a run the filter no longer
// has: it is refused, or the next stream's frames would name an id the
// filter never fits for again.
#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/lens_service.h"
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
        CLogger::Print("%s: GMS %s refused (%s, %lu bytes), calibration id stays %u\n", Name(), kind, refused, length,
                       static_cast<unsigned>(mGmsCorrection.cid));
        return;
    }
    ++mGmsNotices;
    mGmsCorrection = c;
}

void CImageCaptureCore::CalibrationFieldsWrite(sMetaData* m) const {
    if (!m) return;
    m->calibrationId = mGmsCorrection.cid;
    m->focusMoving = FocusMovingAtFrame() ? 1 : 0;
}

// A lens the lens controller drives tells capture nothing of its moves but
// through the lens service, where each is recorded: moving while the
// newest record is a move's start (kind 1) or step (3) whose ramp has not
// yet run out. A move's end (2) or an answer without one (4) holds; the
// ramp bounds a move whose end is never recorded (a single jump's settle,
// a stopped move).
bool CImageCaptureCore::FocusMovingAtFrame() const {
    if (FocusMoveOwned()) return mFocusMove->Frame().moving != 0;
    CLensService* ls = CLensService::instance;
    if (!mLensControllerFocus || !ls) return false;
    uint64_t newest = 0, unused = 0;
    bool extrapolate = false;
    _sLenPositionZ z;
    if (ls->GetLenZIndexByTs(0, newest, unused, extrapolate, mChannel) != 0 ||
        ls->GetLenZByIndex(newest, &z, mChannel) != 0)
        return false;
    if (z.kind != 1 && z.kind != 3) return false;
    const uint64_t rampTicks = static_cast<uint64_t>(z.rampUs) * IspTimestampFrequency() / 1000000u;
    return IspTimeCodeGet() < z.timestamp + rampTicks;
}
