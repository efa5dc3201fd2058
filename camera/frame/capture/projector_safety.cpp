// The IR projector's safety monitoring (see the header's contract).
#include "camera/frame/capture/projector_safety.h"
#include <stdarg.h>
#include <string.h>
#include "framework/log/logger.h"

namespace {
// As an argument to ProjectorErrorFilter this value means the caller holds no interrupt word and
// one must be fetched; as the fetched result it means there was nothing to read. A plain 0 cannot
// play the first role, because it stands for a word with no error.
constexpr uint32_t kNoWord = 0xFFFFFFFF;
constexpr uint32_t kOverCurrentCode = 0x7C;
// Saturates instead of truncating. A plain cast would turn a limit of 0x10001 into 1 and trip the
// projector on the first counted pulse; here it becomes 0xFFFF.
uint16_t limit16(uint32_t v) { return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }
}  // namespace

void CProjectorSafety::Line(const char* format, ...) {
    va_list a;
    va_start(a, format);
    CLogger::VPrint(format, a);
    va_end(a);
}

// Resets the pulse counting, hazard, over-current tracking and on-demand request state. The open
// window's type and state, the debug bits, the gap, the history bits and the error total survive,
// so a window still open has to be closed through WindowStop. The first-detection times go to
// kNone rather than 0 because they are kept as running minimums: a 0 would beat every later time.
void CProjectorSafety::Clear() {
    mState = kIdle;
    mCtxFrame = mCtxCurrent = 0;
    mCtxLatchUs = mCtxSyncUs = 0;
    mPulses = 0;
    mLimit[0] = mLimit[1] = kNoLimit;
    mTooClose = 0;
    mDetail = 0;
    mPdeEvents = 0;
    mInPocket = false;
    mMissed = 0;
    mFirstDetection = mFirstPulse = kNone;
    mLastOff = mLastOffDetection = 0;
    mSwitchOffs = mTooCloseEvents = mInPocketEvents = 0;
    mTracking = false;
    mTrackErrors = mTrackFrames = 0;
    // The shutdown latch is released here and nowhere else in these methods, so after one shutdown
    // request no second one is made until the state is cleared.
    mShutdown = false;
    mCaptureStarted = mRequestPending = false;
}

// Sets or clears the debug bit and the gap's suppress bits together, leaving the other bits of
// both words alone. OnDemand tests the same suppress bits, so the switch also decides whether
// timed captures can replace the quiet windows.
void CProjectorSafety::WindowSwitch(bool off) {
    mDebug = off ? mDebug | kDbgWindowOff : mDebug & ~kDbgWindowOff;
    mGap = off ? mGap | kGapSuppress : mGap & ~kGapSuppress;
    mWindowOff = off;
    // Forgetting the remembered hazards makes one that is already present at the switch count as a
    // new onset, so it is logged at the next update instead of passing silently.
    mHiddenPocket = mHiddenTooClose = false;
    if (off)
        Line("%s: WARNING: safety window switched off by debug request; depth and proximity hazards stay in force\n",
             "ProjectorSafety");
}

// A hazard met with the debug switch off is named, once per onset: the
// switch changes what is logged, never what is safe.
void CProjectorSafety::WindowOffHazard(bool now, bool* was, const char* what) {
    if (mWindowOff && now && !*was)
        Line("%s: WARNING: %s with the safety window off: still in force\n", "ProjectorSafety", what);
    *was = now;
}

// Polls the proximity function once and folds the answer into mInPocket. An unanswered poll leaves
// the last known state standing until kMaxMissedUpdates polls in a row have failed, then counts as
// in pocket; a single answer resets the run.
void CProjectorSafety::ZovaroSafetyUpdate() {
    uint32_t flags = 0;
    uint64_t t = 0;
    const bool answered = mPort.SafetyProximity(&flags, &t);
    WindowOffHazard(answered && (flags & kInPocketBit), &mHiddenPocket, "in pocket state");
    if (!answered) {
        // A silent proximity function cannot say the way is clear.
        if (mMissed < 0xFF) ++mMissed;
        if (mMissed >= kMaxMissedUpdates && !mInPocket) {
            mInPocket = true;
            const uint64_t now = mPort.SafetyNowUs();
            // No detection time came with the missing answer, so the current time stands in, and
            // only when it is earlier than what is already held.
            if (now < mFirstDetection) mFirstDetection = now;
            Line("%s: Zovaro state missing for %u frames, taken as in pocket\n", "ProjectorSafety", mMissed);
        }
        return;
    }
    if (mDebug & kDbgSafetyLog) Line("ZovaroSafe: %x @ %llu\n", flags, static_cast<unsigned long long>(t));
    if (flags & kInPocketBit) {
        if (!mInPocket) Line("%s: Zovaro in pocket state detected\n", "ProjectorSafety");
        mInPocket = true;
        if (t < mFirstDetection) mFirstDetection = t;
    } else {
        if (mInPocket) Line("%s: Zovaro in pocket state cleared\n", "ProjectorSafety");
        mInPocket = false;
    }
    mMissed = 0;
}

void CProjectorSafety::PDESafetyUpdate(uint32_t report, uint32_t count, uint64_t timeUs) {
    const uint8_t was = mTooClose;
    WindowOffHazard((report >> 16) != 0, &mHiddenTooClose, "object too close");
    mTooClose = static_cast<uint8_t>(report >> 16);
    if (mTooClose == 0) {
        // The detail printed is the one from the last hazardous report: a clearing report returns
        // before mDetail is overwritten.
        if (was != 0) Line("%s: Object too close (no depth) cleared. md %x\n", "ProjectorSafety", mDetail);
        return;
    }
    mDetail = static_cast<uint16_t>(report);
    mPdeEvents = count;
    // Both hazard sources lower the same time, so it holds the earliest detection of either,
    // whichever order their updates arrive in.
    if (timeUs < mFirstDetection) mFirstDetection = timeUs;
    if (mDebug & kDbgSafetyLog)
        Line("PDESafe: %u, %llu %llu\n", count, static_cast<unsigned long long>(timeUs),
             static_cast<unsigned long long>(mFirstDetection));
    if (was == 0) Line("%s: Object too close (no depth) detected #%d\n", "ProjectorSafety", static_cast<int>(count));
}

// Runs once per frame and counts the pulses fired while a hazard holds. Proximity is polled here;
// the too-close state is whatever PDESafetyUpdate last left. Returns 0 only for the frame in which
// the limit is reached and protection is entered. Later frames find protection on and return 1, so
// a caller that needs the lasting state must ask the query or the port.
uint32_t CProjectorSafety::ProjectorSafetyCheck() {
    ZovaroSafetyUpdate();
    if (!mInPocket && mTooClose == 0) {
        // With no hazard and nothing counted there is nothing to undo, which spares the port a
        // release call on each ordinary frame.
        if (mPulses == 0) return 1;
        // The state has to be read before it is reset below, since the message is meant only for a
        // real switch-off and not for a count that ended under its limit.
        if (mState == kSwitchedOff)
            Line("Pulses resumed. Projector Back On. %llu\n", static_cast<unsigned long long>(mPort.SafetyNowUs()));
        mState = kIdle;
        mPulses = 0;
        mLimit[0] = mLimit[1] = kNoLimit;
        mFirstDetection = mFirstPulse = kNone;
        mPort.SafetyEnterProtection(false, 0);
        return 1;
    }
    const bool second = mTooClose != 0 && mDetail == kSecondLimitDetail;
    // These count hazardous frames, not onsets, and they rise whether or not the projector fires.
    // When both hazards hold, the frame goes to too close alone.
    if (mTooClose != 0) ++mTooCloseEvents;
    else ++mInPocketEvents;
    const uint32_t rate = mPort.SafetyRateQ8();
    uint32_t limit = kNoLimit;
    // Frames under protection or without a pulse leave the count as it stands; it is not reset, so
    // pulses separated by idle frames add up for as long as the hazard lasts.
    if (mPort.SafetyProtectionOn() || !mPort.SafetyIsFiring(rate, second, &limit)) {
        mHistory |= kHistNotCounted;
        return 1;
    }
    // Takes the time the hazard was first detected, not the time of this pulse, so the delay
    // reported by the query runs from detection to switch-off.
    if (mPulses == 0) mFirstPulse = mFirstDetection;
    mLimit[second ? 1 : 0] = limit16(limit);
    ++mPulses;
    if (mDebug & kDbgSafetyLog)
        Line("ProjSafetyChk: %d max(f %d r %d) @%llu\n", mPulses, mLimit[0], mLimit[1],
             static_cast<unsigned long long>(mPort.SafetyNowUs()));
    mState = kCounting;
    // One pulse count is shared by both limits, and the detail of the current report picks which
    // applies. With a limit of 3, the first two pulses return 1 and the third reaches the limit
    // and switches off.
    if (mPulses < mLimit[second ? 1 : 0]) {
        mHistory |= kHistCounting;
        return 1;
    }
    mPort.SafetyEnterProtection(true, rate);
    ++mSwitchOffs;
    mState = kSwitchedOff;
    mLastOff = mPort.SafetyNowUs();
    mLastOffDetection = mFirstPulse;
    mHistory |= kHistNotCounted;
    Line("Pulses exceed limit. Projector Off. {%d %d, %d %d}\n", mPulses, mLimit[0], mInPocket ? 1 : 0, mTooClose);
    return 0;
}

// Any pointer may be null and is then skipped. Each 64-bit time is split low word first. The last
// value is the reaction time in microseconds: off at 5,000,000 after a detection at 4,900,000
// gives 100,000.
void CProjectorSafety::ProjectorSafetyQuery(uint32_t* state, uint32_t* switchOffs, uint32_t stats[7]) const {
    if (state != nullptr) *state = mState;
    if (switchOffs != nullptr) *switchOffs = mSwitchOffs;
    if (stats == nullptr) return;
    stats[0] = mTooCloseEvents;
    stats[1] = mInPocketEvents;
    stats[2] = static_cast<uint32_t>(mLastOff);
    stats[3] = static_cast<uint32_t>(mLastOff >> 32);
    stats[4] = static_cast<uint32_t>(mLastOffDetection);
    stats[5] = static_cast<uint32_t>(mLastOffDetection >> 32);
    stats[6] = static_cast<uint32_t>(mLastOff - mLastOffDetection);
}

// Advances the tracking window by one frame and judges the errors by frames per error, so a
// smaller ratio is worse: 2 errors in 30 frames give 15. Tracking ends with a shutdown when the
// ratio is too low after kTooManyAfter frames, or is cleared when errors turn out rare or the
// window runs out.
void CProjectorSafety::OverCurrentFrame() {
    if (!mTracking) return;
    ++mTrackFrames;
    // The error that started tracking is not counted: alone it is tracked
    // for the whole window, not cleared as rare after kRareRatio frames.
    const uint32_t ratio = mTrackErrors ? mTrackFrames / mTrackErrors : kRareRatio - 1;
    const uint64_t now = mPort.SafetyNowUs();
    if (mTrackFrames < kTrackFrames && ratio < kRareRatio) {
        if (mTrackFrames > kTooManyAfter && ratio < kTooManyRatio) {
            Line("TOO MANY PROJECTOR ERRORS! %d out of %d @ %llu\n", mTrackErrors, mTrackFrames,
                 static_cast<unsigned long long>(now));
            Line("STREAMING SHUTTING DOWN.\n");
            if (!mShutdown) {
                mShutdown = true;
                mPort.SafetyShutdown();
            }
            mTracking = false;
            mTrackErrors = mTrackFrames = 0;
        }
        return;
    }
    Line("%d falses over %d frames. OVERCURRENT TRACKING CLEARED. @ %llu\n", mTrackErrors, mTrackFrames,
         static_cast<unsigned long long>(now));
    mTracking = false;
    mTrackErrors = mTrackFrames = 0;
}

// Handles one interrupt word in two independent steps: the detailed error record is read and
// reported for any nonzero word, then the word itself is tested for over-current. The second step
// runs even when the record could not be read.
void CProjectorSafety::ProjectorErrorFilter(uint32_t word) {
    if (word == kNoWord) {
        word = mPort.SafetyInterruptCheck();
        if (word == kNoWord) word = 0;  // nothing to read
    }
    if (word != 0) {
        ++mErrors;
        ProjectorError e;
        memset(&e, 0, sizeof e);
        if (mPort.SafetyErrors(&e)) {
            uint8_t bytes[sizeof e];
            memcpy(bytes, &e, sizeof e);
            // Packed byte by byte, first byte highest, so the result does not depend on the
            // processor's byte order: 12 34 56 78 becomes 0x12345678. The second word skips bytes
            // 5 to 7.
            mError1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
            mError2 = uint32_t{bytes[4]} << 24 | uint32_t{bytes[8]} << 16 | uint32_t{bytes[9]} << 8 | bytes[10];
            mHistory |= kHistError;
            mPort.SafetyNotify(3, mError1);
            mPort.SafetyNotify(4, mError2);
            const uint8_t b1 = bytes[1], b2 = bytes[2], b3 = bytes[3], status = e.ccStatus;
            if (b1 & 0x40) {
                mHistory |= kHistMbError;
                mPort.SafetyNotify(6, e.companionStatus);
                Line("MB ERROR DETECTED! %02x%02x\n", e.companionStatus >> 8, e.companionStatus & 0xFF);
                Line("PRZK INFO: %02x%02x%02x%02x%02x\n", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]);
            }
            if (b1 & 0x80) {
                mHistory |= kHistPrzkError;
                mPort.SafetyNotify(5, status);
                Line("PRZK ERROR DETECTED! %02x%02x%02x%02x\n", bytes[0], bytes[1], bytes[2], bytes[3]);
            }
            if ((b1 & 0x04) || (b3 & 0x10)) {
                mHistory |= kHistThrottle;
                mThrottle = (uint32_t{e.lvtCount} | 0x80000000u) + e.throttleCount;
                Line("THROTTLE DETECTED!\n");
            }
            if ((b1 & 0x20) || ((b1 & 0x80) && (status & 0x10))) Line("PC error occurred\n");
            if ((b3 & 5) || (b2 & 0x50) || ((b1 & 0x80) && (status & 0x08))) {
                // A latch time of 0, as Clear leaves it, means no frame context has been recorded
                // that the error could be tied to.
                if (mCtxLatchUs)
                    Line("ERR: DC error: fc %d, fr %x, {ls %llu rv %llu cs %d}\n", static_cast<int>(mCtxFrame), word,
                         static_cast<unsigned long long>(mCtxLatchUs), static_cast<unsigned long long>(mCtxSyncUs),
                         static_cast<int>(mCtxCurrent));
                else Line("STRANGE! DC error at the 1st frame !\n");
            }
            mPort.SafetyHistoryDump();
        }
    }
    // Needs the code in bits 8 to 15 and at least one of the two lowest bits: 0x7C01 qualifies,
    // 0x7C04 does not.
    if (((word >> 8) & 0xFF) == kOverCurrentCode && (word & 3)) {
        const uint64_t now = mPort.SafetyNowUs();
        if (!mTracking) {
            mTracking = true;
            mTrackErrors = mTrackFrames = 0;
            Line("OVERCURRENT ERROR DETECTED! START TRACKING. %02x @ %llu\n", word & 0xFF,
                 static_cast<unsigned long long>(now));
        } else {
            ++mTrackErrors;
            Line("OVERCURRENT ERROR DETECTED! %x {%d out of %d} @ %llu\n", word, mTrackErrors, mTrackFrames,
                 static_cast<unsigned long long>(now));
        }
    }
}

// Passes one window state to the proximity side and keeps the local record in step: 1 opens, 3
// starts a quiet window of value microseconds, 2 stops it, 0 closes. Starting or stopping without
// an open window gives -1, and repeating the current open returns 0 without a message. State 0xFE
// is sent as 1 but slips past that repeat check, which forces the open out again.
int CProjectorSafety::ProjectorZovaroSignal(uint32_t type, uint32_t state, uint32_t value) {
    if ((state == 0 || state == 1) && type == mWindowType && state == mWindowState) return 0;
    if ((state == 2 || state == 3) && mWindowType == kNoWindow) return -1;
    const uint32_t sent = state == 0xFE ? 1 : state;
    if (sent == 0) {
        mPort.SafetyTimerStop();
        mStopCount = 0;
        mWindowType = kNoWindow;
    } else {
        mWindowType = static_cast<uint8_t>(type);
        const uint64_t now = mPort.SafetyNowUs();
        if (sent == 3) {
            if (mStopCount != 0)
                Line("%d vinwin stop skipped {stop %llu rv %llu @ %llu}\n", static_cast<int>(type),
                     static_cast<unsigned long long>(mWindowStopUs), static_cast<unsigned long long>(mWindowSyncUs),
                     static_cast<unsigned long long>(now));
            // Set to 1 rather than incremented, so a start whose predecessor was never stopped
            // still needs just one stop.
            mStopCount = 1;
            mWindowStartUs = now, mWindowUs = value;
        } else if (sent == 2) {
            if (mStopCount) --mStopCount;
            // Late past the window's end: the proximity side measured into
            // the next pulse.
            if (now > mWindowStartUs + mWindowUs + kLateStopUs)
                Line("%d Big delay while response win stop! {%llu %llu}\n", static_cast<int>(type),
                     static_cast<unsigned long long>(mWindowStartUs + mWindowUs), static_cast<unsigned long long>(now));
            mWindowStopUs = now;
        } else if (sent == 1) {
            mHistory |= kHistWindowOpen;
        }
    }
    if (mDebug & (1u << 2))
        Line("ProjectorZovaroSignal %d %d %d @ %llu\n", static_cast<int>(type), static_cast<int>(sent),
             static_cast<int>(value), static_cast<unsigned long long>(mPort.SafetyNowUs()));
    mWindowState = static_cast<uint8_t>(sent);
    // The record above is updated even when messages are suppressed, and 0 is returned, so callers
    // carry on as if the message had been accepted.
    if (mDebug & (kDbgNoMessages | kDbgNoWindow)) return 0;
    return mPort.SafetyWindowMessage(type, sent, value);
}

// The proximity sensor measures between the pulses: the window runs from
// now to the lead before the next pulse, and only when that leaves at
// least the gap (whose high bits, read as a signed word, forbid any).
int32_t CProjectorSafety::ProjectorUpdateZovaroWindow(const sWindowFrame& f) {
    if (OnDemand() && mPort.SafetyTimerHeld()) {
        OnDemandRequest(f);
        return -1;
    }
    if ((mDebug & kDbgNoWindow) || !f.firing) return -1;
    if (mWindowType == kNoWindow) {
        ProjectorZovaroSignal(mSignal, 1, f.periodUs);
    } else if (f.periodUs != mLastPeriod && !(mDebug & kDbgNoMessages)) {
        if (mDebug & (1u << 2))
            Line("ProjectorZovaroSignal %d %d %d @ %llu\n", mSignal, 1, static_cast<int>(f.periodUs),
                 static_cast<unsigned long long>(f.nowUs));
        // Sent straight to the port because ProjectorZovaroSignal could drop a second open of the
        // same type, and because the recorded window state must not change for a mere new period.
        mPort.SafetyWindowMessage(mSignal, 1, f.periodUs);
    }
    mLastPeriod = f.periodUs;
    // Signed arithmetic lets a frame handled too late give a negative offset instead of a huge
    // one. With a rising sync at 1000, a period of 33333, a pulse of 3000 and the time now 1500,
    // the offset is 29833.
    int64_t offset = static_cast<int64_t>(f.risingSyncUs) + f.periodUs - f.pulseUs - static_cast<int64_t>(f.nowUs);
    if (f.first) offset -= kFirstFrameUs;
    // The next pulse is never more than a period away (a sync time ahead of
    // now is a stale one).
    if (offset > f.periodUs) offset = f.periodUs;
    if (offset < static_cast<int32_t>(mGap)) return -1;
    const int32_t window = static_cast<int32_t>(offset) - static_cast<int32_t>(mLead);
    // Saved first because the start signal below overwrites it, and the overlap message needs the
    // old value.
    const uint64_t previousStart = mWindowStartUs;
    mPreviousSyncUs = mWindowSyncUs;
    mWindowSyncUs = f.risingSyncUs;
    // A start the proximity side did not take opens no window.
    if (ProjectorZovaroSignal(mSignal, 3, static_cast<uint32_t>(window)) != 0) {
        // Clearing the count keeps CloseWindow from sending a stop for a window that never
        // started.
        mStopCount = 0;
        return -1;
    }
    if (mPort.SafetyTimerRunning()) {
        Line("%s vinwin overlapped: rv0 %llu %d {%d %d}, st %llu rv1 %llu\n", "ProjectorSafety",
             static_cast<unsigned long long>(f.risingSyncUs), window, static_cast<int>(mGap), static_cast<int>(mLead),
             static_cast<unsigned long long>(previousStart), static_cast<unsigned long long>(mPreviousSyncUs));
        mPort.SafetyTimerStop();
    }
    if (!mPort.SafetyTimerStart(static_cast<uint32_t>(window))) {
        // Without a timer nothing would end the window, so it is stopped at once.
        ProjectorZovaroSignal(mSignal, 2, 0);
        return -1;
    }
    ++mWindows;
    return window;
}

bool CProjectorSafety::OnDemand() const {
    return (mDebug & kDbgTimedWindow) && (mGap & kGapSuppress) == kGapSuppress && mOnDemandUs >= kOnDemandMinUs;
}

// The capture started the frame before is read first; the next one starts
// at the threshold after this frame's rising sync, or at once when the
// frame is already (nearly) past it.
void CProjectorSafety::OnDemandRequest(const sWindowFrame& f) {
    // The timer becomes the request's: a quiet window still open on it
    // (the switch came while it ran) is closed now.
    CloseWindow();
    if (mCaptureStarted) mPort.SafetyMonitorCapture(2);
    mCaptureStarted = false;
    const int64_t since = f.nowUs > f.risingSyncUs ? static_cast<int64_t>(f.nowUs - f.risingSyncUs) : 0;
    mRequestSyncUs = f.risingSyncUs;
    // The delay counts from the rising sync, not from now: with a threshold of 8000 and 500
    // already gone, the timer gets 7500. Inside the margin the remaining time is too short to be
    // worth a timer.
    if (since + kOnDemandMarginUs < mOnDemandUs) {
        if (mPort.SafetyTimerRunning()) mPort.SafetyTimerStop();
        mRequestPending = mPort.SafetyTimerStart(static_cast<uint32_t>(mOnDemandUs - since));
    } else {
        Line("Late MB req @ %u + %llu\n", static_cast<uint32_t>(since),
             static_cast<unsigned long long>(f.risingSyncUs));
        // Set before the signal so that the expiry it raises finds a request waiting; otherwise
        // the expiry would be treated as a window's end.
        mRequestPending = true;
        mPort.SafetyTimerSignal();
    }
    ++mWindows;
}

void CProjectorSafety::CloseWindow() {
    // The stop count makes repeated calls harmless: the first stop takes it to 0 and later ones
    // send nothing.
    if (mWindowType != kNoWindow && mStopCount != 0) ProjectorZovaroSignal(mWindowType, 2, 0);
}

// A request made before the switch back is dropped, as is an expiry with
// none asked.
void CProjectorSafety::WindowTimerExpired() {
    // The request is consumed before it is judged, so one request starts at most one capture, even
    // if the mode has changed meanwhile. An expiry without a valid request ends the open quiet
    // window instead.
    const bool request = mRequestPending;
    mRequestPending = false;
    if (request && OnDemand()) {
        Line("MBCAP req @ %llu - %llu\n", static_cast<unsigned long long>(mPort.SafetyNowUs()),
             static_cast<unsigned long long>(mRequestSyncUs));
        mPort.SafetyMonitorCapture(1);
        // Tells the next on-demand request that there is a capture to read before another is
        // started.
        mCaptureStarted = true;
        return;
    }
    CloseWindow();
}

// Closes the window fully, which also stops the timer; the next firing frame then opens a new one
// with its own period.
void CProjectorSafety::WindowStop() {
    if (mWindowType != kNoWindow) ProjectorZovaroSignal(mWindowType, 0, 0);
    mLastPeriod = 0;
}
