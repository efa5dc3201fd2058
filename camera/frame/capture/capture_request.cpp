// The capture request: the host's capture-now asks for the frames to come
// (one frame more for each ask); each frame end moves the request on,
// and a quadra full-resolution capture has the sensor-contexts machine
// switch in for it and out after it.
#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;

enum : uint8_t { kRequestIdle = 0, kRequested = 1, kRequestWaiting = 2, kRequestDone = 3 };
// The sensor-contexts machine's quadra full-resolution on and off.
constexpr int kEvQuadraOn = 9, kEvQuadraOff = 10;
constexpr uint32_t kQuadraCapture = 1;

}  // namespace

int CImageCaptureCore::CmdCaptureNow(const uint8_t* p) {
    if (mCaptureRequestCountdown == 0 && mCaptureRequestState != kRequestIdle) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: Quadra full res capture now cmd not supported during bracketing capture\n", Name());
        return 0;
    }
    constexpr uint32_t kStillCapture = 0;
    if (cic::Take<cic::sCaptureNow>(p).type != kStillCapture) return 0;
    if (mFullResMode != 0 && (mStreamingMode == kStreamOnTheFly || mStreamingMode == kStreamOnTheFlyRaw)) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: Full res still capture not supported in OTF mode\n", Name());
        return 0;
    }
    ++mCaptureRequestCountdown;
    if (mCaptureRequestState == kRequestIdle) mCaptureRequestState = kRequested;
    return 0;
}

// The flash's main frame was the capture: a full-resolution request it
// carried ends at the next frame end.
void CImageCaptureCore::FlashCaptureDone() {
    if (mFullResMode != 0 && mCaptureRequestState != kRequestIdle) mCaptureRequestState = kRequestDone;
}

// A bracket result of a full-resolution capture asks for its capture
// frame; a request already under way keeps its course.
void CImageCaptureCore::CaptureRequestFromBracket() {
    if (mFullResMode != 0 && mCaptureRequestState == kRequestIdle) mCaptureRequestState = kRequested;
}

// A request that counts no frames waits until the frame record that
// carries it is the next to be applied; it ends at the frame end after.
void CImageCaptureCore::CaptureRequestProcess() {
    switch (mCaptureRequestState) {
        case kRequested:
            if (mFullResMode == kQuadraCapture) mSide.Post(CCaptureSideMachines::eContexts, kEvQuadraOn);
            mCaptureRequestState = kRequestWaiting;
            return;
        case kRequestWaiting:
            if (mCaptureRequestCountdown == 0) {
                if (mExposure.HeadIsCaptureFrame()) mCaptureRequestState = kRequestDone;
                return;
            }
            if (--mCaptureRequestCountdown != 0) return;
            [[fallthrough]];
        case kRequestDone:
            if (mFullResMode == kQuadraCapture) mSide.Post(CCaptureSideMachines::eContexts, kEvQuadraOff);
            mCaptureRequestState = kRequestIdle;
            ++mCaptureRequestsServed;
            return;
        default: return;
    }
}
