// CProjectorConfigCheck: what the projector did, frame by frame, against
// what the sensor expected. Each frame's pulse goes into a 16-entry
// history (Record, before the frame's control); after the control the
// frame is checked (Check): the latch against the next pulse, the pulse
// width against the sensor's exposure, and with the flood checks on (debug
// bit 10) flood latches closer than the driver's minimum interval (a
// possible DC error) or a flood run at its maximum (a possible PC error),
// either of which forces the projector off and dumps the history.
// The record also keeps the projector's usage (on-time by channel, idle
// time, the flood temperature) and acts on a power-off or stop asked for
// since the last frame. Both run at the frame's rising sync: a check that
// finds more than 3 ms gone since it reports the frame's path as late.
// Runs on the capture filter's task.
#pragma once
#include <stdint.h>

class CProjectorConfigCheck {
public:
    static constexpr unsigned kEntries = 16, kChannels = 5;
    static constexpr uint32_t kFloodWord = 0x1000, kFloodPeriodUs = 17650, kMatchUs = 49, kLatchMarginUs = 100,
                              kMissingUs = 8000, kJitterUs = 3000, kMinComparedUs = 50, kLongPulseUs = 1250,
                              kDumpPauseMs = 8, kDumpLinesPerPause = 4;
    static constexpr uint32_t kDbgLog = 1u << 0, kDbgFloodChecks = 1u << 10, kDbgNoMode3 = 1u << 19;
    static constexpr int kJitterLevel = 20;
    static constexpr float kTempLowC = -50.0f, kTempHighC = 85.0f;
    // The projector's run state: a power-off or stop asked for is carried
    // out at the next record.
    enum eRun : uint8_t { kStopped = 0, kRunning = 1, kStopAsked = 2, kPowerOffAsked = 4 };
    static constexpr uint32_t kFlagDcError = 0x4000, kFlagPcError = 0x8000;

    // One frame's pulse: the driver's control record and the frame's times.
    struct sPulse {
        uint64_t syncUs, nowUs;
        uint32_t pulseUs, periodUs, expectedUs;
        uint16_t currents[kChannels];
        uint16_t frame, mode;
        bool firing;
        uint8_t run;     // eRun
        bool tempValid;  // a flood temperature reading came with the frame
        float floodTempC;
    };
    struct sEntry {
        uint64_t startUs, syncUs;
        uint32_t pulseUs, periodUs, expectedUs;
        uint16_t currents[kChannels];
        uint16_t frame, mode;
    };
    // The driver's flood limits; 0 leaves a check off.
    struct sLimits {
        uint32_t maxFloodRun, minFloodIntervalUs;
    };
    class IPort {
    public:
        // Driver mode 8 at flood ratio 255, then the projector off.
        virtual void CheckForceOff(uint32_t pulseUs) = 0;
        // The sensor's expected exposure now.
        virtual uint32_t CheckExpectedUs() = 0;
        // The driver's mode (3: the configuration for the next pulse is in).
        virtual void CheckDriverMode(uint32_t mode) = 0;
        // A power-off asked for: the control table disabled, the projector
        // off (soft); the projector's run state then reads running.
        virtual void CheckPowerOff() = 0;
        // A stop asked for: the projector stopped (hard).
        virtual void CheckStop() = 0;
        virtual void CheckPause(uint32_t ms) = 0;

    protected:
        ~IPort() = default;
    };

    explicit CProjectorConfigCheck(IPort& port);
    void Clear();
    void UsageClear();
    void SetDebug(uint32_t debug, int level = 0) {
        mDebug = debug;
        mLevel = level;
    }
    // On-time sums (us): channel 0 and 1 split into long (above 1,250 us)
    // and short pulses, channels 2-4 whole; pulses per channel; the idle
    // time between firing runs; the flood temperature (readings in
    // -50..85 C only).
    struct sUsage {
        uint64_t longUs[2], shortUs[2], onUs[kChannels];
        uint32_t pulses[kChannels];
        uint64_t idleUs;
        float tempSumC, tempMinC;
        uint32_t tempCount;
    };
    const sUsage& Usage() const { return mUsage; }
    // Mode 0 record, 1 check, 2 and 3 dump.
    void ProjectorConfigCheck(int mode, const sPulse& p, const sLimits& limits);

    uint32_t ErrorFlags() const { return mErrors; }
    unsigned Count() const { return mCount; }
    const sEntry& Newest() const { return mRing[(mWrite + kEntries - 1) % kEntries]; }
    uint8_t FloodRun() const { return mFloodRun; }
    uint64_t LatchUs() const { return mLatchUs; }
    uint64_t SyncUs() const { return mLastSyncUs; }

private:
    void Record(const sPulse& p);
    void Check(const sPulse& p, const sLimits& limits);
    void Dump(bool paced);
    void Account(const sPulse& p);
    static bool Flood(uint16_t mode, uint32_t periodUs);
    static uint32_t Diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

    IPort& mPort;
    uint32_t mDebug = kDbgFloodChecks;
    int mLevel = 0;
    sUsage mUsage = {};
    sEntry mRing[kEntries] = {};
    unsigned mWrite = 0, mCount = 0;
    uint64_t mPulseStartUs = 0, mFirstStartUs = 0, mLastSyncUs = 0, mLatchUs = 0, mIdleUs = 0;
    uint8_t mFloodRun = 0, mOtherRun = 0;
    uint64_t mFloodRunUs = 0;
    uint32_t mErrors = 0;
    bool mDumped = false;  // the next record prints the run summary
};
