// CProjectorConfigCheck: what the projector did, frame by frame, against
// what the sensor expected. Each frame's pulse goes into a 16-entry
// history (Record, before the frame's control); after the control the
// frame is checked (Check): the latch against the next pulse, the pulse
// width against the sensor's exposure, and with the flood checks on (debug
// bit 10) flood latches closer than the driver's minimum interval (a
// possible DC error) or a flood run at its maximum (a possible PC error),
// either of which forces the projector off and dumps the history.
// Runs on the capture filter's task.
#pragma once
#include <stdint.h>

class CProjectorConfigCheck {
public:
    static constexpr unsigned kEntries = 16, kChannels = 5;
    static constexpr uint32_t kFloodWord = 0x1000, kFloodPeriodUs = 17650, kMatchUs = 49, kLatchMarginUs = 100,
                              kMissingUs = 8000, kJitterUs = 3000, kMinComparedUs = 50;
    static constexpr uint32_t kDbgLog = 1u << 0, kDbgFloodChecks = 1u << 10;
    static constexpr uint32_t kFlagDcError = 0x4000, kFlagPcError = 0x8000;

    // One frame's pulse: the driver's control record and the frame's times.
    struct sPulse {
        uint64_t syncUs, nowUs;
        uint32_t pulseUs, periodUs, expectedUs;
        uint16_t currents[kChannels];
        uint16_t frame, mode;
        bool firing;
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

    protected:
        ~IPort() = default;
    };

    explicit CProjectorConfigCheck(IPort& port) : mPort(port) {}
    void Clear();
    void SetDebug(uint32_t debug) { mDebug = debug; }
    // Mode 0 record, 1 check, 2 and 3 dump.
    void ProjectorConfigCheck(int mode, const sPulse& p, const sLimits& limits);

    uint32_t ErrorFlags() const { return mErrors; }
    unsigned Count() const { return mCount; }
    const sEntry& Newest() const { return mRing[(mWrite + kEntries - 1) % kEntries]; }
    uint8_t FloodRun() const { return mFloodRun; }
    uint64_t LatchUs() const { return mLatchUs; }

private:
    void Record(const sPulse& p);
    void Check(const sPulse& p, const sLimits& limits);
    void Dump();
    static bool Flood(uint16_t mode, uint32_t periodUs);
    static uint32_t Diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

    IPort& mPort;
    uint32_t mDebug = kDbgFloodChecks;
    sEntry mRing[kEntries] = {};
    unsigned mWrite = 0, mCount = 0;
    uint64_t mPulseStartUs = 0, mFirstStartUs = 0, mLastSyncUs = 0, mLatchUs = 0, mIdleUs = 0;
    uint8_t mFloodRun = 0, mOtherRun = 0;
    uint64_t mFloodRunUs = 0;
    uint32_t mErrors = 0;
    bool mDumped = false;  // the next record prints the run summary
};
