// CProjectorSafety: the IR projector may fire only while nothing is too close
// to the camera (the depth engine's report) and the device is not in a
// pocket (the always-on proximity function's state). Pulses fired during a
// hazard are counted; at the driver's limit the projector enters its
// protection mode, and it leaves it in the first frame without a hazard.
// The window protocol tells the proximity function when the projector's
// window opens and closes; the error filter turns the driver's error
// reports into host notifications, metadata words and an over-current
// tracker.
//
// Contract: everything runs on the capture filter's task (inside the
// projector's per-frame control). The debug tool's guarded switch
// (WindowSwitch, which also marks its bits in the debug word) keeps the
// quiet windows shut and warns when it is set and at each hazard met while
// it is; neither it nor any debug bit lifts a hazard, a pulse limit, the
// over-current tracker or a shutdown. A proximity state not
// updated for kMaxMissedUpdates frames counts as in pocket. Over-current
// errors at 1 in 4 frames or more switch the projector off and stop its
// stream.
#pragma once
#include <stdint.h>
#include "camera/foundation/device/projector_records.h"

class CProjectorSafety {
public:
    enum eState : uint8_t { kIdle = 0, kCounting = 1, kSwitchedOff = 3 };
    // History flags of the current frame.
    static constexpr uint32_t kHistWindowOpen = 0x2, kHistError = 0x20, kHistMbError = 0x40, kHistPrzkError = 0x80,
                              kHistThrottle = 0x100, kHistCounting = 0x1000, kHistNotCounted = 0x2000;
    // Debug-word bits this part reads.
    static constexpr uint32_t kDbgNoMessages = 1u << 3, kDbgSafetyLog = 1u << 6, kDbgIgnoreDepth = 1u << 16,
                              kDbgNoProximity = 1u << 17, kDbgNoWindow = 1u << 18, kDbgTimedWindow = 1u << 28;
    static constexpr uint32_t kDbgWindowOff = kDbgIgnoreDepth | kDbgNoProximity;
    static constexpr uint8_t kMaxMissedUpdates = 3;
    static constexpr uint16_t kNoLimit = 0xFFFF;
    static constexpr uint16_t kSecondLimitDetail = 0x1000;
    static constexpr uint32_t kInPocketBit = 1u << 4;
    static constexpr uint32_t kTrackFrames = 60, kRareRatio = 11, kTooManyRatio = 4, kTooManyAfter = 9;
    static constexpr uint8_t kNoWindow = 0xFF;
    static constexpr uint64_t kNone = ~0ull;

    // The projector driver, the proximity function and the host, as this
    // part sees them.
    class IPort {
    public:
        virtual bool SafetyProtectionOn() = 0;
        // Whether the projector fires this frame; its pulse limit for the
        // kind the selector names.
        virtual bool SafetyIsFiring(uint32_t rateQ8, bool secondLimit, uint32_t* limit) = 0;
        virtual void SafetyEnterProtection(bool on, uint32_t rateQ8) = 0;
        // The proximity function's latest state flags and time; false when
        // the query failed.
        virtual bool SafetyProximity(uint32_t* flags, uint64_t* timeUs) = 0;
        virtual uint64_t SafetyNowUs() = 0;
        virtual uint32_t SafetyRateQ8() = 0;
        virtual void SafetyNotify(uint32_t code, uint32_t value) = 0;
        virtual uint32_t SafetyInterruptCheck() = 0;
        virtual bool SafetyErrors(ProjectorError* record) = 0;
        // Forced off (strobe none, standby) and the projector's stream stopped.
        virtual void SafetyShutdown() = 0;
        // The window message to the proximity function; its result.
        virtual int SafetyWindowMessage(uint32_t type, uint32_t state, uint32_t value) = 0;
        // The window's one-shot timer: its expiry comes back as
        // WindowTimerExpired on the filter's task; false when none is held.
        virtual bool SafetyTimerStart(uint32_t us) = 0;
        virtual bool SafetyTimerRunning() = 0;
        virtual void SafetyTimerStop() = 0;
        // Whether a projector timer is held (taken when one is free).
        virtual bool SafetyTimerHeld() = 0;
        // The timer's expiry now, without waiting.
        virtual void SafetyTimerSignal() = 0;
        // The driver's dot-monitor capacitance step: 1 starts a capture, 2
        // reads its result.
        virtual uint64_t SafetyMonitorCapture(uint32_t step) = 0;
        // The projector's pulse history, dumped after an error report.
        virtual void SafetyHistoryDump() = 0;

    protected:
        ~IPort() = default;
    };

    explicit CProjectorSafety(IPort& port) : mPort(port) { Clear(); }
    void Clear();
    void SetDebug(uint32_t debug) { mDebug = debug; }
    uint32_t Debug() const { return mDebug; }
    // The debug tool's switch of the quiet window and the two inputs it
    // guards (depth, proximity): off also blocks every window through the
    // gap word's high bits; on restores both words.
    void WindowSwitch(bool off);

    // Per frame; 0 when it switched the projector off this frame, else 1.
    uint32_t ProjectorSafetyCheck();
    void ZovaroSafetyUpdate();
    void PDESafetyUpdate(uint32_t report, uint32_t count, uint64_t timeUs);
    void ProjectorSafetyQuery(uint32_t* state, uint32_t* switchOffs, uint32_t stats[7]) const;

    // Per frame while the projector runs: the over-current tracker's frame.
    void OverCurrentFrame();
    void ProjectorErrorFilter(uint32_t errorWord);

    int ProjectorZovaroSignal(uint32_t type, uint32_t state, uint32_t value);

    // One projector frame as the window sees it: whether the projector
    // fires, its pulse period and width, the frame's rising sync and now.
    struct sWindowFrame {
        bool firing, first;
        uint32_t periodUs, pulseUs;
        uint64_t risingSyncUs, nowUs;
    };
    static constexpr uint32_t kGapUs = 2020, kLeadUs = 1020, kFirstFrameUs = 7000;
    // A window stop later than this past the window's end is reported.
    static constexpr uint32_t kLateStopUs = 1000;
    static constexpr uint32_t kGapSuppress = 0x70000000;
    // Keeps the proximity side told of the pulse period and opens the
    // quiet window up to the lead before the next pulse; the window's
    // length in us, or -1 when none opened (none asked, a time to the next
    // pulse below the gap, no signal active, no timer).
    int32_t ProjectorUpdateZovaroWindow(const sWindowFrame& f);
    // The window's timer expired: the window closes, or with the on-demand
    // request the monitor capture starts.
    void WindowTimerExpired();
    // The on-demand monitor capture: with debug bit 28 and the gap's
    // suppress bits all set, each projector frame reads the last capture's
    // result and schedules the next one `us` after the rising sync (at
    // once when that has passed) in place of the quiet window; below
    // kOnDemandMinUs it is off.
    static constexpr uint32_t kOnDemandMinUs = 200, kOnDemandMarginUs = 100;
    void OnDemandSet(uint32_t us) { mOnDemandUs = us; }
    uint32_t OnDemandUs() const { return mOnDemandUs; }
    bool OnDemand() const;
    // The projector's start and stop as the proximity side hears them.
    void WindowStop();
    void GapSet(uint32_t gap) { mGap = gap; }
    // The window ends this long before the next pulse.
    void LeadSet(uint32_t us) { mLead = us; }
    uint32_t Lead() const { return mLead; }
    uint32_t Gap() const { return mGap; }
    uint32_t Windows() const { return mWindows; }

    uint8_t State() const { return mState; }
    uint16_t PulseCount() const { return mPulses; }
    // The host's device reset of the projector: the count starts again.
    void PulseCountClear() { mPulses = 0; }
    uint32_t SwitchOffs() const { return mSwitchOffs; }
    bool InPocket() const { return mInPocket; }
    bool TooClose() const { return mTooClose != 0; }
    uint32_t HistoryFlags() const { return mHistory; }
    void NewFrame() { mHistory = 0; }
    uint32_t ErrorWord1() const { return mError1; }
    uint32_t ErrorWord2() const { return mError2; }
    uint32_t Throttle() const { return mThrottle; }
    void TakeErrorWords() { mError1 = mError2 = 0; }
    // Where the last checked pulse stood, for a DC error's report: the
    // frame, its latch (0 before the first check), sync and current.
    void PulseContext(uint32_t frame, uint64_t latchUs, uint64_t syncUs, uint32_t current) {
        mCtxFrame = frame;
        mCtxLatchUs = latchUs;
        mCtxSyncUs = syncUs;
        mCtxCurrent = current;
    }
    bool Tracking() const { return mTracking; }
    uint32_t TrackedFrames() const { return mTrackFrames; }
    bool ShutDown() const { return mShutdown; }
    uint8_t WindowType() const { return mWindowType; }
    uint8_t WindowState() const { return mWindowState; }

private:
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WindowOffHazard(bool now, bool* was, const char* what);
    void OnDemandRequest(const sWindowFrame& f);
    void CloseWindow();

    IPort& mPort;
    uint32_t mDebug = 0x400;
    uint8_t mState = kIdle;
    uint16_t mPulses = 0;
    uint16_t mLimit[2] = {kNoLimit, kNoLimit};
    uint8_t mTooClose = 0;
    uint16_t mDetail = 0;
    uint32_t mPdeEvents = 0;
    bool mInPocket = false;
    uint8_t mMissed = 0;
    uint64_t mFirstDetection = kNone, mFirstPulse = kNone, mLastOff = 0, mLastOffDetection = 0;
    uint32_t mSwitchOffs = 0, mTooCloseEvents = 0, mInPocketEvents = 0;
    uint32_t mHistory = 0;
    uint32_t mErrors = 0, mError1 = 0, mError2 = 0, mThrottle = 0;
    bool mTracking = false;
    uint32_t mTrackErrors = 0, mTrackFrames = 0;
    bool mShutdown = false;
    uint8_t mWindowType = kNoWindow, mWindowState = 0;
    uint16_t mStopCount = 0;
    uint32_t mGap = kGapUs, mLead = kLeadUs, mLastPeriod = 0, mWindows = 0;
    // The open window's start, length and frame's rising sync, the last
    // stop, and the sync of the window before (for the window lines).
    uint64_t mWindowStartUs = 0, mWindowStopUs = 0, mWindowSyncUs = 0, mPreviousSyncUs = 0;
    uint32_t mWindowUs = 0;
    uint8_t mSignal = 1, mSentSignal = kNoWindow;
    bool mWindowOff = false;
    uint32_t mOnDemandUs = 0;
    uint32_t mCtxFrame = 0, mCtxCurrent = 0;
    uint64_t mCtxLatchUs = 0, mCtxSyncUs = 0;
    uint64_t mRequestSyncUs = 0;
    bool mCaptureStarted = false;                         // a monitor capture whose result is not yet read
    bool mRequestPending = false;                         // the timer's expiry starts a monitor capture
    bool mHiddenPocket = false, mHiddenTooClose = false;  // a hazard met with the switch off, warned once
};
