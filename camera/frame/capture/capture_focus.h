// CCaptureFocus: the capture filter's own focus movement, for a channel
// whose focus actuator the capture drives (the earlier pipeline's). A move
// is run by the focus machine (the side machines' "<filter>FSMFocus" slot,
// whose table this class gives), paced by a one-shot ISP timer: a move of
// more than two codes is one step, a smaller one may land softly in
// quarter steps (16.16 positions), a move to 0 with the final flag parks
// the actuator into standby, and a lens in standby is first brought out of
// it. The time a move takes decides for how many frames its AF result is
// held back (the delayed-update entries, 8 of them), so that every frame
// reports the lens position it was exposed with.
//
// Everything runs on the filter's task; the timer's interrupt only
// signals the semaphore the filter turns into the timer event.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/statemachine/fsm.h"

class CAutoFocusDevice;
class CISPTimer;

class CCaptureFocus {
public:
    enum eState : int { kIdle = 0, kMoving = 1, kParking = 2, kLeavingStandby = 3 };
    enum eEvent : int {
        evMove = 0,
        evDone = 1,
        evTimer = 2,
        evNextStep = 3,
        evPark = 4,
        evParkInPlace = 5,
        evLeaveStandby = 6,
        evStandbyLeft = 7
    };
    // The main machine's event when a move or park has settled.
    static constexpr int kMainFocusSettled = 26;
    static constexpr uint32_t kEntries = 8;
    // The park's standby sequence is asked at most this often without a
    // wait before standby is forced.
    static constexpr uint32_t kParkTries = 16;
    static constexpr uint16_t kMoveBits = 0x7;
    // The AF result's byte the capture reads: a move the AF asks to be fast.
    static constexpr size_t kUrgentByte = 14;
    static constexpr uint32_t kNoRequest = 0xDEADBEEFu;

    // One direction's step settings.
    struct sSettings {
        uint16_t stepSize, limit;
        uint32_t delay, stepDelay;  // µs
        uint32_t buffer;
        uint16_t slowStepSize, word;
        uint32_t slowStepDelay;  // µs
        uint8_t stepControl, maxStep, rate;
    };
    // The multistep record.
    struct sMultistep {
        uint32_t moving;
        uint8_t defaultFinal;
        uint16_t startPosition, targetPosition, startTarget;
        int16_t distance;  // start less target
        sSettings infinity, macro;
        uint8_t stepPending;
        uint32_t nextPosition;
        uint16_t nextFraction;
        uint32_t delayUs;
        uint8_t debug, extraFrame;
    };
    // A delayed-update entry: the frames it waits and what it keeps of its
    // AF result.
    struct sEntry {
        int16_t framesLeft;
        uint16_t afState, target;
        uint8_t final;
        uint32_t afMode;
        uint32_t requestId;
    };
    // The AF fields of the frame being prepared: the lens position it
    // reports, whether the lens moves and the move's metadata is held
    // back, the two flags-seen words (requests seen, requests pending),
    // the AF state word, the start target, and what the move timing reads
    // (big-move threshold, AF mode, AF window end in thousandths of the
    // height, exposure in µs).
    struct sFrameAf {
        uint16_t lensPosition;
        uint8_t moving, delayed;
        uint16_t flagsSeen[2];
        uint16_t afState, startTarget, bigMoveThreshold;
        uint32_t afMode, windowEnd, exposureUs;
        uint32_t requestId;
    };
    // How the filter moves the lens (the lens controller's move of the
    // channel; with a fraction for a soft-landing step), tells its main
    // machine, and posts the focus-driver failure notification.
    struct sHooks {
        int (*move)(void* context, uint16_t position, uint16_t fraction, bool withFraction) = nullptr;
        void (*mainEvent)(void* context, int event) = nullptr;
        void (*failure)(void* context) = nullptr;
        // Posts an event to the focus machine; 0 when it took it.
        int (*post)(void* context, int event) = nullptr;
        int (*state)(const void* context) = nullptr;
        void* context = nullptr;
    };

    CCaptureFocus();
    // The focus machine's table; its actions take this object as context.
    static const sCFSMElem* Table();
    void HooksSet(const sHooks& h) { mHooks = h; }
    void NameSet(const char* name) { mName = name ? name : ""; }
    // The actuator the capture drives on `channel`, none to forget it.
    void DeviceSet(CAutoFocusDevice* focus, uint64_t channel) { mFocus = focus, mChannel = channel; }
    CAutoFocusDevice* Device() const { return mFocus; }
    // The step timer and the semaphore its expiry signals; none (or no
    // machine, State() below 0): every move is one command.
    void TimerSet(CISPTimer* timer, volatile unsigned long* semaphore) { mTimer = timer, mSemaphore = semaphore; }
    // The channel streams with its actuator powered: moves reach it only then.
    void PoweredSet(bool on) { mPowered = on; }

    // The lifecycle.
    void AFMultistepVCMReset();
    void FocusInit();
    void FocusStart();
    void FocusDeinit();
    // The actuator's failed initialisation (its start) posts the
    // focus-driver failure notification.
    void FocusDriverInitCheck();
    void FocusDriverReset();

    // Moves: the settling time, µs (0 when nothing moved).
    uint32_t StartMoveToPosition(uint16_t target, bool finalMove);
    uint32_t PrepareToMove(uint16_t target, bool finalMove, uint8_t* pending, uint32_t* nextPos, uint16_t* fraction,
                           uint32_t* delay);
    void GetNextMove(uint32_t* nextPos, uint16_t* fraction, uint32_t* delay);
    void TimerExpired() { Post(evTimer); }

    // Updates: 1 finished at once, 2 delayed; -1 refused (nothing moved).
    // A delayed move completes `requestId` when it lands.
    int FocusPositionUpdate(uint16_t position, uint32_t requestId = kNoRequest);
    // A host's move: its request becomes the one reported, completed at
    // once when the lens is already there.
    int FocusPositionSet(uint32_t requestId, uint16_t position);
    int ProcessAFSensitiveUpdate(sEntry* e);
    // An AF filter result (its record, `bytes` long): 0 taken, -1 refused.
    int AfControl(unsigned long arg, const void* afResult, size_t bytes);
    // The frame's processing: the delayed entries and the frames-pending
    // counter count down (each once a frame).
    void NewFrame();
    // The frame-start processing ran since the last frame-start interrupt.
    void FrameStartSeenSet(bool seen) { mFrameStartSeen = seen; }
    void StreamingModeSet(uint8_t mode) { mStreamingMode = mode; }
    void FrameTimingSet(uint32_t rateQ8, uint32_t heightLines) { mRateQ8 = rateQ8, mHeight = heightLines; }
    void SoftLandingEnableSet(bool on) { mSoftLanding = on; }
    // The host's soft-landing settings: `selector` names the field (0-255
    // the infinity side's step, limit and delays at once; 300-311 one
    // field of a side, even infinity, odd macro; 511 debug, 512 the extra
    // frame); any other selector changes nothing.
    void SoftLandingConfigSet(uint16_t value, uint16_t selector, uint32_t delayUs, uint32_t stepDelayUs);
    void FocusAppliedSet() { mFocusApplied = true; }

    int State() const;
    const sMultistep& Move() const { return mMove; }
    sMultistep& MoveEdit() { return mMove; }
    sFrameAf& Frame() { return mFrame; }
    const sFrameAf& Frame() const { return mFrame; }
    uint32_t CompletedRequestId() const { return mCompletedRequest; }
    uint32_t RequestId() const { return mRequest; }
    int16_t FramesPending() const { return mFramesPending; }
    uint32_t EntriesFree() const { return mFreeCount; }
    uint32_t EntriesDelayed() const { return mDelayedCount; }
    uint32_t FailedRequests() const { return mFailed; }
    uint32_t ForcedParks() const { return mForcedParks; }
    uint32_t Notifications() const { return mNotified; }

    // The machine's actions (its table's, public for it alone).
    static int FSMFocusMovement2Next(void* self);
    static int FSMFocusMovementDone(void* self);
    static int FSMFocusMovement2ParkDone(void* self);
    static int FSMFocusStandby2Inf(void* self, int);
    static void TimerISRCallBack(uint64_t, void* self);

private:
    void Post(int event);
    void Main(int event) const;
    bool Ready(const char* what) const;
    uint16_t Clamp(uint16_t target) const;
    void Record(uint32_t kind, uint16_t start, uint16_t position, uint32_t delayUs) const;
    void TimerStart(uint32_t periodNs);
    sEntry* Take();
    void Give(sEntry* e);
    void Complete(const sEntry& e);
    // No entry free: the position update is dropped, its request fails.
    int Dropped(uint16_t target, uint32_t requestId);

    sHooks mHooks;
    const char* mName = "";
    CAutoFocusDevice* mFocus = nullptr;
    uint64_t mChannel = 0;
    CISPTimer* mTimer = nullptr;
    volatile unsigned long* mSemaphore = nullptr;
    bool mPowered = false, mInitialised = false, mInitFailed = false, mSoftLanding = true, mFastMove = false,
         mFocusApplied = false;
    bool mFrameStartSeen = true;
    uint8_t mStreamingMode = 1;
    uint32_t mRateQ8 = 0, mHeight = 0;
    sMultistep mMove = {};
    sFrameAf mFrame = {};
    uint32_t mRequest = kNoRequest, mCompletedRequest = kNoRequest;
    int16_t mFramesPending = 0;
    sEntry mEntries[kEntries] = {};
    sEntry* mFree[kEntries] = {};
    sEntry* mDelayed[kEntries] = {};
    uint32_t mFreeCount = 0, mDelayedCount = 0;
    uint32_t mFailed = 0, mForcedParks = 0, mNotified = 0;
};
