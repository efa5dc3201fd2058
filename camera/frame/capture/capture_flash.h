// CCaptureFlash: a capture filter's LED flash sequence. A flash request
// arms it; the next frame end lights the preflash while exposure and white
// balance measure the lit scene (a second preflash runs a focus search when
// asked), a delay follows, exposure computes the main-flash settings, and
// once they are on the sensor the flash-out pin fires the main flash for
// the strobe's count of frames; a cool-off wait then holds the next flash
// back. Everything runs on the filter's task: the filter posts the frame,
// exposure, white-balance and focus events and the timer's expiry.
//
// Safety beyond the sequence's own steps: every reset puts the strobe in
// standby and drives the pin low; the main flash is bounded by the flash
// timer (its frames' time plus a margin) should its frame ends stop; a
// reset while cooling drops a waiting request but never the cool-off; the
// main flash lasts at least one frame whatever count the strobe holds.
#pragma once
#include <stdint.h>

class CImageSensor;
class CStrobeDriver;

class CCaptureFlash {
public:
    enum eEvent : int {
        evRequest = 0,
        evMainFlashDone = 1,
        evRisingSync = 2,
        evFlashState = 3,
        evFrameDone = 4,
        evPreflash2 = 5,
        evAEUpdate = 6,
        evAFDone = 7,
        evAWBDone = 8,
        evAEApplied = 9,
        evPreflashDone = 10,
        evTimer = 11,
        evFirstFrameApplied = 12,
        evReset = 13,
        evMainFlashAEDone = 14
    };
    enum eState : int {
        kOff = 0,
        kArmed = 1,
        kCooling = 2,
        kWaitCooling = 3,
        kPreflash1 = 4,
        kPreflash2 = 5,
        kDelay = 6,
        kMainFlashAE = 7,
        kAEDone = 8,
        kApplied = 9,
        kAEDoneFirst = 10,
        kMainArmed = 11,
        kFirstFrame = 12,
        kFlashFrames = 13
    };
    static constexpr uint32_t kFocusTimeoutMs = 4000, kLensMoveLeastDelayMs = 50, kNoCoolOffMs = 200;
    static constexpr uint32_t kBoundMarginMs = 100;
    static constexpr uint16_t kLevelAuto = 0xFFFF;
    static constexpr uint32_t kLeadUs = 1800, kExtraUs = 2400;

    // What the sequence needs of its filter.
    class IHost {
    public:
        virtual CStrobeDriver* FlashStrobe() = 0;
        virtual CImageSensor* FlashSensor() = 0;
        virtual bool FlashFocusDevice() = 0;
        virtual uint32_t FlashRateQ8() = 0;  // the stream's frame rate, 8.8
        virtual void FlashTimerStart(uint32_t ms) = 0;
        virtual void FlashTimerStop() = 0;
        // The lens controller that drives the channel's stabiliser, told to
        // switch it into the flash's mode (or back); false when it has none
        // or the message could not go. The switch is asked only while the
        // stream runs.
        virtual bool FlashLensController() = 0;
        virtual bool FlashLensMove(uint32_t focusMode, bool toFlash) = 0;
        virtual bool FlashStreamRuns() = 0;
        virtual const char* FlashName() = 0;
        virtual void FlashTrace(uint32_t event) = 0;
        virtual uint64_t FlashNowUs() = 0;
        virtual int FlashDbgLevel() = 0;
        // The main flash is over: a full-resolution capture it served ends.
        virtual void FlashCaptureDone() {}

    protected:
        ~IHost() = default;
    };

    // The host's settings for the next flash (the flash commands).
    struct sSettings {
        uint8_t preflashSetting = 0;
        bool focusDuringPreflash = false;
        bool hold = false;
        uint32_t focusMode = 0;  // 1 or 8: the lens moves for the flash
        uint32_t delayMs = 0;
        uint16_t levelOverride = kLevelAuto;
        uint32_t cct = 0;
        bool explicitTiming = false;
        int32_t flashOnUs = 0, exposureUs = 0, marginUs = 0, readoutUs = 0;
        uint32_t preflashParam[2] = {};
        uint16_t currentOverride[2] = {};
        uint32_t flashId = 0;
    };
    // The flash fields of the frame record; the states 1 idle.
    struct sRecord {
        uint32_t flashState = 1, awbFlashState = 1, aeFlashState = 1;
        uint32_t frameCount = 0;
        bool lastFrame = false, preflashActive = false;
        uint8_t preflashSetting = 0;
        uint32_t flashId = 0;
        uint32_t preflashLevel = 0;
        uint16_t strobeRef = 0;
        float whitePoint[2] = {};
        bool extFlash[2] = {};
        bool awbReceived = false;
        uint32_t oneShotAF = 0;
        uint16_t cct16 = 0;
        uint32_t cct = 0, brightness = 0;
        uint64_t exposureTicks = 0;
    };

    explicit CCaptureFlash(IHost& host) : mHost(host) {}
    ~CCaptureFlash();
    CCaptureFlash(const CCaptureFlash&) = delete;
    CCaptureFlash& operator=(const CCaptureFlash&) = delete;

    // "<filter>FSMFlashCore" in state 0; false without a registry.
    bool Create(const char* filterName);
    void Delete();
    bool Created() const;
    int Post(int event);
    int State() const;
    const char* StateName() const;
    // A request is taken in state 0 (off) or 2 (cooling: it waits).
    bool Busy() const {
        const int s = State();
        return s != kOff && s != kCooling;
    }
    // A main-flash frame taken once the main flash's settings were applied:
    // its exposure is one the exposure filter's history holds (the flash
    // frames' own counters), so the filter runs it whatever its counter.
    bool MainFlashWithHistory() const;

    sSettings& Settings() { return mSettings; }
    sRecord& Record() { return mRecord; }
    const sRecord& Record() const { return mRecord; }
    uint32_t Countdown() const { return mCountdown; }
    uint32_t LastFlashFrames() const { return mLastFlashFrames; }
    uint32_t CoolOffMs() const { return mCoolOffMs; }
    uint32_t BoundMs() const { return mBoundMs; }
    bool MainArmed() const { return mMainArmed; }
    bool FlashCapture() const { return mFlashCapture; }
    void AFDoneSet(bool done) { mAFDone = mAFDone || done; }
    void AWBReceivedSet() { mRecord.awbReceived = true; }
    uint32_t AWBWaiver() const { return mAWBWaiver; }
    void AWBWaiverSet(uint32_t w) { mAWBWaiver = w; }
    // The main flash's frames: the strobe's count, at least one.
    static uint32_t FlashFrames();
    // The cool-off: 200 ms without a duty pair (a = -1), else frames x
    // 25,600,000 / (b x rate), 0 for a zero divisor.
    static uint32_t CoolOffTime(int32_t a, uint32_t b, uint32_t frames, uint32_t rateQ8);

    // The table's actions.
    static int OffFrameDone(void* self);
    static int Reset(void* self);
    static int Preflash1Start(void* self);
    static int Preflash1AEUpdate(void* self);
    static int Preflash1AWBUpdate(void* self);
    static int Preflash2Start(void* self);
    static int PreflashDone(void* self);
    static int Preflash2AEUpdate(void* self);
    static int PreflashAFUpdate(void* self);
    static int PreflashAFTimeout(void* self);
    static int Preflash2AWBUpdate(void* self);
    static int MainflashDelayDone(void* self);
    static int MainflashAEDone(void* self);
    static int MainFlashSettingApplied(void* self);
    static int MainFlashArmedAtSync(void* self);
    static int DriveLow(void* self);
    static int MainFlashFirstFrame(void* self);
    static int MainFlash1FrameDone(void* self);
    static int MainFlash1Done(void* self);
    static int MainFlash2FrameDone(void* self);
    static int MainFlash3ADoneFrameDone(void* self);
    static int MainFlash2Done(void* self);
    static int MainFlashBound(void* self);
    static int ChargeDone(void* self);
    static int WaitOnCharge(void* self);
    static int ResetCooling(void* self);

private:
    void PreflashCommon();
    void RecordIdle();
    void Safe();
    void StabiliserBack();
    void Trace(uint32_t event) { mHost.FlashTrace(event); }

    IHost& mHost;
    void* mMachine = nullptr;
    void* mRegistry = nullptr;
    char mName[48] = {};
    sSettings mSettings;
    bool mStabiliserSwitched = false;  // the lens controller took the flash's stabiliser mode
    sRecord mRecord;
    bool mMainArmed = false, mAFDone = false, mFlashCapture = false;
    // Armed at a frame's rising sync: the pin's write reaches the sensor
    // with the next frame, so the frame of that sync is not lit.
    bool mArmedAtSync = false;
    uint32_t mCountdown = 0, mLastFlashFrames = 0, mCoolOffMs = 0, mBoundMs = 0, mAWBWaiver = 0;
    uint64_t mPreflashStartUs = 0, mPreflashEndUs = 0;
};
