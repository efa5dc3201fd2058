// The face-authentication flows of the infrared exposure filter: the flow
// state machine "FSMTAVI" (authentication, enrollment, attention), the
// projector-frame counting of the after-exposure step, the time-out
// schedule of the projector pauses, the flow commands and the capture
// start. What the flows ask of the exposure filter around them (operation
// modes, streaming, the flow timer, the projector session, the bracketing
// captures, the infrared core's face-authentication parameters) goes
// through sTaviHost, which the filter (or a test double) implements.
#pragma once
#include <stddef.h>
#include <stdint.h>

class CFSM;

namespace aeir {

enum eTaviState : int {
    kNonTAVI = 0,
    kAuthFaceSearch = 1,
    kAuthProjectorOn = 2,
    kAuthProjectorPause = 3,
    kAuthGMC = 4,
    kAuthBioDoublet = 5,
    kAuthBioGMCDoublet = 6,
    kAuthVerAzetured = 7,
    kAuthBioRetryWait = 8,
    kAuthBioDone = 9,
    kAuthSecret = 10,
    kAuthSecretWait = 11,
    kEnrollFaceSearch = 13,
    kEnrollProjectorOn = 14,
    kEnrollProjectorPause = 15,
    kEnrollGMC = 16,
    kEnrollBioDoublet = 17,
    kEnrollBioGMCDoublet = 18,
    kEnrollVerAzetured = 19,
    kAttnFaceSearch = 20,
    kAttnProjectorOn = 21,
    kAttnProjectorPause = 22,
};
enum eTaviEvent : int {
    kEvStartAuthentication = 0,
    kEvStartEnrollment = 1,
    kEvStartAttention = 2,
    kEvStop = 3,
    kEvProjectorCaptureStarted = 4,
    kEvProjectorTimeOut = 5,
    kEvFaceFound = 6,
    kEvTimerExpired = 7,
    kEvGMCCaptureDone = 9,
    kEvGMCDone = 10,
    kEvVerAzetured = 11,
    kEvSecretCaptured = 12,
    kEvGMCFinished = 13,
    kEvGMCNeedsBio = 14,
    kEvBioRequested = 15,
    kEvSecretRequested = 16,
    kEvProjectorOnLockAE = 17,
};
enum eTaviFlow : int32_t { kFlowNone = -1, kAuthentication = 0, kEnrollment = 1, kAttention = 2, kCoaching = 3 };

// The projector pauses: durations and how many of each before the next.
inline constexpr uint32_t kPauseLevels = 5;
inline constexpr uint32_t kPauseMs[kPauseLevels] = {100, 250, 400, 800, 800};
inline constexpr uint32_t kPauseCounts[kPauseLevels] = {5, 6, 7, 7, 1};
inline constexpr uint32_t kStrobeProjector = 3;
// Frame rates (8.8 fps) of the flows' steps.
inline constexpr uint32_t kRate15 = 0x0F00, kRate20 = 0x1400, kRate30 = 0x1E00;
inline constexpr uint32_t kFramesBeforeRateStep = 24;
// The capture-start message: the codes, and the coaching flow's exposure.
inline constexpr uint32_t kCaptureStartCode = 0x20030100, kCoachingCaptureStartCode = 0x20060100;
inline constexpr uint32_t kCoachingExposure = 2940;
inline constexpr uint32_t kBracketingGMC = 13, kBracketingBioGMC = 100;

const char* FlowName(int32_t flow);
// Flow states in which a biometric capture may start at once.
bool BioMetricAllowed(int state);

// What the flows ask of the filter.
struct sTaviHost {
    virtual ~sTaviHost() = default;
    virtual void OperationMode(uint32_t mode) = 0;
    virtual uint32_t OperationModeOf() const = 0;
    virtual void StreamingControl(bool on) = 0;
    virtual void TimerStart(uint32_t ms) = 0;
    virtual void TimerStop() = 0;
    virtual void SessionOpen() = 0;              // when none is open
    virtual void FDStatus(uint32_t status) = 0;  // 1 searching, 2 face found
    virtual void ResetTAVIAEParams() = 0;
    virtual void StoreTAVIAEParams(bool captureStarted) = 0;
    virtual void InitTAVIAEParams(uint32_t exposure) = 0;
    virtual void MiscFlow(int32_t flow, uint32_t parameter) = 0;
    // The deferred bracketing capture started (mode 100: the GMC doublet).
    virtual void BracketingCaptureStart(uint32_t mode) = 0;
    // The one-frame GMC capture (bracketing type 13, count 1).
    virtual void GMCCapture() = 0;
    virtual void CaptureStart(uint32_t code, uint32_t word1, int32_t flow, uint32_t coaching) = 0;
    // The sensor's frame rate (8.8 fps), as a frame size.
    virtual void SetFramerate(uint32_t rateQ8) = 0;
};

class CTaviFlow {
public:
    // The machine "FSMTAVI" in the registry (queue depth 32); false without it.
    bool Create(sTaviHost* host, const char* name = "FSMTAVI");
    void Destroy();
    ~CTaviFlow() { Destroy(); }

    int State() const;
    void Post(int event);

    // Commands: false when ignored (a flow is active).
    bool TAVIStart(uint8_t flow, uint32_t option, uint32_t parameter);
    void TAVIStop();
    // One frame after the exposure step: its strobe type, whether the
    // step was skipped, its exposure and frame rate (8.8).
    void AfterExposure(uint32_t strobe, bool skip, uint32_t exposure, uint32_t frameRate);
    // A capture of the infrared channel starts at `exposure` with the
    // frame rate (8.8) of the core's frame size.
    void CaptureStartInit(uint32_t exposure, uint32_t frameRate);
    void TimerExpired() { Post(kEvTimerExpired); }
    void FaceFound() { Post(kEvFaceFound); }
    void GMCDoneNotification() { Post(kEvGMCDone); }

    // Members the filter and the handlers share.
    sTaviHost* host = nullptr;
    void* machine = nullptr;
    int32_t flow = kFlowNone;
    uint32_t parameter = 0;
    uint32_t coaching = 0;
    uint8_t coachingReduced = 0, gmcVisited = 0, bioInMatch = 0;
    uint32_t gmcBits = 0;
    uint32_t projectorFrames = 0, nonProjectorFrames = 0, timeOuts = 0, timeOutLevel = 0;
    uint8_t captureStarted = 0, deferredPending = 0, bioPending = 0, secretPending = 0;
    uint32_t deferredType = 0;
    uint32_t initialExposure = 0;
    uint32_t postCaptureTimeOutMs = 0;
};

}  // namespace aeir
