#include "camera/algorithms/ae/ae_ir_flow.h"

#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

namespace aeir {
namespace {

CTaviFlow& Of(void* context) { return *static_cast<CTaviFlow*>(context); }

// ---- entry handlers (the count is 0 when the state was entered from another)

int EnterNonTAVI(void* c, int) {
    CTaviFlow& f = Of(c);
    f.host->ResetTAVIAEParams();
    f.projectorFrames = f.timeOuts = f.nonProjectorFrames = f.timeOutLevel = 0;
    f.captureStarted = f.gmcVisited = 0;
    f.flow = kFlowNone;
    f.host->MiscFlow(kFlowNone, f.parameter);
    // A stop in any state ends a pause: the timer stops and the projector
    // stays off (the non-flow operation mode), streaming on.
    f.host->TimerStop();
    f.host->StreamingControl(true);
    f.host->OperationMode(2);
    return 0;
}

int EnterFDAE(void* c, int n) {
    if (n) return 0;
    CTaviFlow& f = Of(c);
    f.host->ResetTAVIAEParams();
    f.nonProjectorFrames = f.projectorFrames = 0;
    f.captureStarted = 1;
    f.deferredPending = f.bioPending = f.secretPending = 0;
    f.host->FDStatus(1);
    f.host->OperationMode(3);
    return 0;
}

int EnterProjectorOn(void* c, int n) {
    if (n) return 0;
    CTaviFlow& f = Of(c);
    if (!f.coaching) {
        f.host->OperationMode(3);
    } else if (f.coachingReduced && f.timeOuts > 0) {
        f.host->OperationMode(7);
        f.coachingReduced = 0;
    } else {
        f.host->OperationMode(6);
    }
    return 0;
}

void GMCCapture(CTaviFlow& f) {
    CLogger::Print("AEIR: Match flow enter GMC without verazeture. Should not happen.\n");
    f.host->GMCCapture();
    f.gmcBits = 0;
}

int EnterGMC(void* c, int n) {
    if (n) return 0;
    CTaviFlow& f = Of(c);
    f.host->FDStatus(2);
    f.host->StoreTAVIAEParams(f.captureStarted);
    f.timeOutLevel = 0;
    f.host->TimerStop();
    f.host->StreamingControl(true);
    if (!f.bioPending) {
        GMCCapture(f);
    } else if (!f.gmcVisited && f.bioInMatch) {
        f.gmcVisited = 1;
        f.Post(kEvGMCNeedsBio);
    } else {
        f.Post(kEvGMCFinished);
    }
    return 0;
}

int EnterGMCEnrollment(void* c, int n) {
    if (n) return 0;
    CTaviFlow& f = Of(c);
    f.host->FDStatus(2);
    f.host->StoreTAVIAEParams(f.captureStarted);
    f.host->TimerStop();
    f.host->StreamingControl(true);
    if (f.gmcVisited) {
        f.Post(kEvGMCFinished);
        return 0;
    }
    f.gmcVisited = 1;
    if (!f.bioPending) GMCCapture(f);
    else f.Post(kEvGMCNeedsBio);
    return 0;
}

void StartDeferred(CTaviFlow& f, uint32_t mode) {
    if (!f.deferredPending) return;
    f.deferredPending = 0;
    f.host->BracketingCaptureStart(mode);
}

int EnterBioDoublet(void* c, int n) {
    if (n) return 0;
    CTaviFlow& f = Of(c);
    if (!f.deferredPending) f.host->OperationMode(f.captureStarted ? 3 : 0);
    StartDeferred(f, f.deferredType);
    return 0;
}

int EnterBioGMCDoublet(void* c, int n) {
    if (n) return 0;
    StartDeferred(Of(c), kBracketingBioGMC);
    return 0;
}

int EnterBioDone(void* c, int) {
    CTaviFlow& f = Of(c);
    if (f.secretPending) f.Post(kEvSecretRequested);
    else if (f.bioPending) f.Post(kEvBioRequested);
    return 0;
}

int EnterSecret(void* c, int) {
    CTaviFlow& f = Of(c);
    f.host->SessionOpen();
    StartDeferred(f, f.deferredType);
    return 0;
}

// ---- transition actions

int ProjectorOnLocked(void* c) {
    Of(c).host->OperationMode(8);
    return 0;
}

// The pause of the current level, then the level's count: 100 ms five
// times, 250 ms six times, 400 and 800 ms seven times, then 800 ms.
int ProjectorOnTimeOut(void* c) {
    CTaviFlow& f = Of(c);
    const uint32_t level = f.timeOutLevel < kPauseLevels ? f.timeOutLevel : kPauseLevels - 1;
    const uint32_t ms = kPauseMs[level];
    if (++f.timeOuts >= kPauseCounts[level]) {
        f.timeOutLevel = level < 3 ? level + 1 : 4;
        f.timeOuts = 0;
    }
    f.host->OperationMode(f.host->OperationModeOf() == 3 ? 3 : 4);
    f.host->StreamingControl(false);
    f.host->TimerStart(ms);
    return 0;
}

int GMCBit(CTaviFlow& f, uint32_t bit) {
    f.gmcBits |= bit;
    if ((f.gmcBits & 3) == 3) f.Post(kEvGMCFinished);
    return 0;
}
int GMCCaptureDone(void* c) { return GMCBit(Of(c), 2); }
int GMCDone(void* c) { return GMCBit(Of(c), 1); }

int SimpleIRTimeOut(void* c) {
    CTaviFlow& f = Of(c);
    f.host->OperationMode(4);
    f.host->TimerStart(kPauseMs[2]);
    return 0;
}

int SimpleIRTimeOutDone(void* c) {
    CTaviFlow& f = Of(c);
    f.host->OperationMode(f.captureStarted ? 3 : 0);
    return 0;
}

int BioMetricCaptured(void* c) {
    CTaviFlow& f = Of(c);
    f.host->OperationMode(4);
    f.host->TimerStart(f.postCaptureTimeOutMs);
    return 0;
}

int SetFDFound(void* c) {
    Of(c).host->FDStatus(2);
    return 0;
}

int SecretCaptured(void* c) {
    Of(c).host->OperationMode(2);
    return 0;
}

constexpr sCFSMElem S(int id, const char* name, CFSMHandler entry = nullptr) { return ruzFsmState(id, name, entry); }
constexpr sCFSMElem On(int event, const char* name, int next, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, name, next, nullptr, action);
}
#define STOP On(kEvStop, "Stop", kNonTAVI)

const sCFSMElem kTable[] = {
    ruzFsmHeader("taviFSMDefinition"),
    S(kNonTAVI, "NonTAVI", EnterNonTAVI),
    On(kEvStartAuthentication, "StartAuthentication", kAuthFaceSearch),
    On(kEvStartEnrollment, "StartEnrollment", kEnrollFaceSearch),
    On(kEvStartAttention, "StartAttention", kAttnFaceSearch),
    S(kAuthFaceSearch, "AuthFaceSearch", EnterFDAE),
    On(kEvProjectorCaptureStarted, "ProjectorCaptureStarted", kAuthProjectorOn),
    On(kEvBioRequested, "BioRequested", kAuthGMC),
    STOP,
    S(kAuthProjectorOn, "AuthProjectorOn", EnterProjectorOn),
    On(kEvProjectorOnLockAE, "ProjectorOnLockAE", kAuthProjectorOn, ProjectorOnLocked),
    On(kEvProjectorTimeOut, "ProjectorTimeOut", kAuthProjectorPause, ProjectorOnTimeOut),
    On(kEvBioRequested, "BioRequested", kAuthGMC),
    STOP,
    S(kAuthProjectorPause, "AuthProjectorPause"),
    On(kEvBioRequested, "BioRequested", kAuthGMC),
    On(kEvTimerExpired, "TimerExpired", kAuthProjectorOn),
    STOP,
    S(kAuthGMC, "AuthGMC", EnterGMC),
    On(kEvGMCCaptureDone, "GMCCaptureDone", kAuthGMC, GMCCaptureDone),
    On(kEvGMCDone, "GMCDone", kAuthGMC, GMCDone),
    On(kEvGMCFinished, "GMCFinished", kAuthBioDoublet),
    On(kEvGMCNeedsBio, "GMCNeedsBio", kAuthBioGMCDoublet),
    STOP,
    S(kAuthBioDoublet, "AuthBioDoublet", EnterBioDoublet),
    On(kEvVerAzetured, "VerAzetured", kAuthVerAzetured, BioMetricCaptured),
    On(kEvProjectorTimeOut, "ProjectorTimeOut", kAuthBioDoublet, SimpleIRTimeOut),
    On(kEvTimerExpired, "TimerExpired", kAuthBioDoublet, SimpleIRTimeOutDone),
    STOP,
    S(kAuthBioGMCDoublet, "AuthBioGMCDoublet", EnterBioGMCDoublet),
    On(kEvVerAzetured, "VerAzetured", kAuthVerAzetured, BioMetricCaptured),
    STOP,
    S(kAuthVerAzetured, "AuthVerAzetured"),
    On(kEvTimerExpired, "TimerExpired", kAuthBioDone),
    On(kEvBioRequested, "BioRequested", kAuthBioRetryWait),
    On(kEvSecretRequested, "SecretRequested", kAuthSecretWait),
    STOP,
    S(kAuthBioRetryWait, "AuthBioRetryWait"),
    On(kEvTimerExpired, "TimerExpired", kAuthBioDoublet),
    STOP,
    S(kAuthBioDone, "AuthBioDone", EnterBioDone),
    On(kEvBioRequested, "BioRequested", kAuthBioDoublet),
    On(kEvSecretRequested, "SecretRequested", kAuthSecret),
    STOP,
    S(kAuthSecret, "AuthSecret", EnterSecret),
    On(kEvSecretCaptured, "SecretCaptured", kNonTAVI, SecretCaptured),
    STOP,
    S(kAuthSecretWait, "AuthSecretWait"),
    On(kEvTimerExpired, "TimerExpired", kAuthSecret),
    STOP,
    S(kEnrollFaceSearch, "EnrollFaceSearch", EnterFDAE),
    On(kEvProjectorCaptureStarted, "ProjectorCaptureStarted", kEnrollProjectorOn),
    On(kEvBioRequested, "BioRequested", kEnrollGMC),
    STOP,
    S(kEnrollProjectorOn, "EnrollProjectorOn", EnterProjectorOn),
    On(kEvProjectorTimeOut, "ProjectorTimeOut", kEnrollProjectorPause, ProjectorOnTimeOut),
    On(kEvBioRequested, "BioRequested", kEnrollGMC),
    STOP,
    S(kEnrollProjectorPause, "EnrollProjectorPause"),
    On(kEvBioRequested, "BioRequested", kEnrollGMC),
    On(kEvTimerExpired, "TimerExpired", kEnrollProjectorOn),
    STOP,
    S(kEnrollGMC, "EnrollGMC", EnterGMCEnrollment),
    On(kEvGMCCaptureDone, "GMCCaptureDone", kEnrollGMC, GMCCaptureDone),
    On(kEvGMCDone, "GMCDone", kEnrollGMC, GMCDone),
    On(kEvGMCFinished, "GMCFinished", kEnrollBioDoublet),
    On(kEvProjectorTimeOut, "ProjectorTimeOut", kEnrollGMC, SimpleIRTimeOut),
    On(kEvTimerExpired, "TimerExpired", kEnrollGMC, SimpleIRTimeOutDone),
    On(kEvGMCNeedsBio, "GMCNeedsBio", kEnrollBioGMCDoublet),
    STOP,
    S(kEnrollBioDoublet, "EnrollBioDoublet", EnterBioDoublet),
    On(kEvVerAzetured, "VerAzetured", kEnrollVerAzetured, BioMetricCaptured),
    On(kEvProjectorTimeOut, "ProjectorTimeOut", kEnrollBioDoublet, SimpleIRTimeOut),
    On(kEvTimerExpired, "TimerExpired", kEnrollBioDoublet, SimpleIRTimeOutDone),
    STOP,
    S(kEnrollBioGMCDoublet, "EnrollBioGMCDoublet", EnterBioGMCDoublet),
    On(kEvVerAzetured, "VerAzetured", kEnrollVerAzetured, BioMetricCaptured),
    STOP,
    S(kEnrollVerAzetured, "EnrollVerAzetured"),
    On(kEvTimerExpired, "TimerExpired", kEnrollFaceSearch),
    STOP,
    S(kAttnFaceSearch, "AttnFaceSearch", EnterFDAE),
    On(kEvProjectorCaptureStarted, "ProjectorCaptureStarted", kAttnProjectorOn),
    On(kEvFaceFound, "FaceFound", kAttnFaceSearch, SetFDFound),
    STOP,
    S(kAttnProjectorOn, "AttnProjectorOn", EnterProjectorOn),
    On(kEvProjectorTimeOut, "ProjectorTimeOut", kAttnProjectorPause, ProjectorOnTimeOut),
    On(kEvFaceFound, "FaceFound", kAttnProjectorOn, SetFDFound),
    STOP,
    S(kAttnProjectorPause, "AttnProjectorPause"),
    On(kEvTimerExpired, "TimerExpired", kAttnProjectorOn),
    On(kEvFaceFound, "FaceFound", kAttnProjectorPause, SetFDFound),
    STOP,
    ruzFsmEnd(),
};
#undef STOP

}  // namespace

const char* FlowName(int32_t flow) {
    switch (flow) {
        case kAuthentication: return "AUTHENTICATION";
        case kEnrollment: return "ENROLLMENT";
        case kAttention: return "ATTENTION";
        case kCoaching: return "AUTHENTICATION_COACHING_3DOD";
        default: return "INVALID";
    }
}

bool BioMetricAllowed(int state) { return state >= 0 && state <= 22 && (0x720461u >> state & 1); }

bool CTaviFlow::Create(sTaviHost* h, const char* name) {
    host = h;
    if (!CFSM::instance || !h) return false;
    machine = CFSM::instance->Create(kTable, name, this, kNonTAVI, 32, 0, 0);
    return machine != nullptr;
}

void CTaviFlow::Destroy() {
    if (machine && CFSM::instance) CFSM::instance->Delete(machine);
    machine = nullptr;
}

int CTaviFlow::State() const { return machine && CFSM::instance ? CFSM::instance->Get(machine) : kNonTAVI; }

void CTaviFlow::Post(int event) {
    if (machine && CFSM::instance) CFSM::instance->PostCallback(machine, event, nullptr);
}

bool CTaviFlow::TAVIStart(uint8_t f, uint32_t option, uint32_t p) {
    if (State() != kNonTAVI) {
        CLogger::Print("AEIR: Receive TAVIStart for %s during active %s flow! New command ignored!\n", FlowName(f),
                       FlowName(flow));
        return false;
    }
    flow = f;
    bioInMatch = option == 1 || option == 2;
    parameter = p;
    coaching = f == kCoaching;
    coachingReduced = f == kCoaching && option == 3;
    host->MiscFlow(flow, parameter);
    if (f == kAuthentication || f == kCoaching) Post(kEvStartAuthentication);
    else if (f == kEnrollment) Post(kEvStartEnrollment);
    else if (f == kAttention) Post(kEvStartAttention);
    return true;
}

void CTaviFlow::TAVIStop() {
    bioInMatch = 0;
    flow = kFlowNone;
    parameter = 0;
    coaching = 0, coachingReduced = 0;
    Post(kEvStop);
}

void CTaviFlow::AfterExposure(uint32_t strobe, bool skip, uint32_t exposure, uint32_t frameRate) {
    const bool projector = strobe == kStrobeProjector;
    if (projector) ++projectorFrames, nonProjectorFrames = 0;
    else projectorFrames = 0, ++nonProjectorFrames;
    if (skip) return;
    if (projector) initialExposure = exposure;
    const int t = State();
    if (flow == kAuthentication || flow == kCoaching) {
        if (t == kAuthProjectorOn || t == kAuthBioDoublet) {
            if (projectorFrames > 2) Post(kEvProjectorTimeOut);
            else if (projectorFrames == 2) Post(kEvProjectorOnLockAE);
        } else if (t == kAuthFaceSearch) {
            if (projector) captureStarted = 1, Post(kEvProjectorCaptureStarted);
            if (projectorFrames >= 2) {
                CLogger::Print("AEIR-match: first frame missed AE, post PRJ_ON_LOCK_AE\n");
                Post(kEvProjectorOnLockAE);
            }
        }
    } else if (flow == kEnrollment) {
        // Above 30 fps the projector times out after three frames; a long
        // run of projector frames steps the rate down to 15 fps.
        if (t == kEnrollBioDoublet || t == kEnrollProjectorOn) {
            if (frameRate > kRate30) {
                if (projectorFrames < 3) return;
                Post(kEvProjectorTimeOut);
            }
            if (frameRate > kRate15 && projectorFrames >= kFramesBeforeRateStep) host->SetFramerate(kRate15);
        } else if (t == kEnrollFaceSearch && projector) {
            captureStarted = 1, Post(kEvProjectorCaptureStarted);
        }
    } else if (flow == kAttention) {
        if (t == kAttnProjectorOn && projectorFrames >= 3) Post(kEvProjectorTimeOut);
        else if (t == kAttnFaceSearch && projector) captureStarted = 1, Post(kEvProjectorCaptureStarted);
    }
}

void CTaviFlow::CaptureStartInit(uint32_t exposure, uint32_t frameRate) {
    if (State() == kNonTAVI) return;
    const uint32_t start = initialExposure ? initialExposure : exposure / 2;
    if (coaching) {
        host->OperationMode(6);
        host->CaptureStart(kCoachingCaptureStartCode, (kCoachingExposure & 0xFFFF) | frameRate << 16, flow, 1);
    } else {
        host->OperationMode(3);
        host->CaptureStart(kCaptureStartCode, (start & 0xFFFF) | frameRate << 16, flow, 0);
    }
    captureStarted = 1;
    host->InitTAVIAEParams(start);
}

}  // namespace aeir
