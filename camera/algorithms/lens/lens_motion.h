// The motion sample store: CLCMotion reads the always-on processor's
// kind-200 messages from the lens-motion ring, checks their sequence and
// interval, turns their time into ISP time (through the clock pair, or the
// reception time without one), derives the magnitudes and the large-motion
// verdict, and keeps the newest 1600 samples in a CLCMotionDataRing.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/records/motion_host_form.h"
#include "framework/object/object.h"

class CIOPRingBuffer;

enum eRadezMotionRate : uint32_t { eRadezMotionRate200 = 0, eRadezMotionRate1 = 1 };

// The clock pairs {always-on time in µs, ISP time code} of the motion
// capture's synchronisation, and which of the two is valid (-1: none yet).
struct sLCClockSync {
    uint64_t remoteUs[2];
    uint64_t isp[2];
    int8_t valid;
};
// The process-wide record (the motion capture writes it, the store reads it).
sLCClockSync& LCClockSync();

// One stored sample. Orientations are scalar first (w, x, y, z).
struct sLCMotionSample {
    uint64_t number;        // 1 for the first after a reset
    uint64_t ispTime;       // the sample's ISP time code
    uint64_t receivedTime;  // ISP time code of its reception
    uint64_t timeUs;        // the always-on processor's time stamp
    uint64_t accelIspTime;
    uint32_t intervalUs;   // since the previous sample
    uint32_t periodTicks;  // nominal period
    uint16_t periodUs;     // 5000 at 200 Hz, 1250 at 800 Hz
    uint16_t sequence;
    uint8_t rateSelect;  // flag bit 1: 800 Hz
    uint8_t flags;
    uint8_t status;  // fusion status (2: bias converged)
    uint8_t leadTime;
    bool hasAccel, largeMotion;
    uint16_t accelIntervalUs, samplesPerAccel;
    // Saturating counts: samples since an accelerometer sample, since large
    // motion, with a regular interval in a row, since fusion status 1 and 4.
    uint16_t sinceAccel, sinceLargeMotion, regularCount, sinceType1, sinceType4;
    float quat[4], predQuat[4];
    float gravity[3], accel[3], rotateRates[3];
    float accelSq, accelMag, rateSq, rateMag, biasErrEst;
    // The OIS's adaptive cut-offs (Hz x 256) written back into the sample.
    int32_t abwcCutoff[3];
    // 10 turns the stabiliser's feed-forward on; the ring's messages carry
    // no request, so their samples leave it off.
    uint8_t feedForwardRequest;
    // Set by the lens controller while the stabiliser's night high-pass is
    // latched: its two flags (bit 0 latched, bit 1 requested) and its
    // cut-off (Hz), which the host's form carries in place of the bias.
    uint16_t oisHighPassStatus;
    bool oisHighPassLatched;
    float oisHighPassBandwidth;
};

// The host's form of a sample (100 bytes, little endian).
void MotionDataMeta2IspMotionDataMeta(const sLCMotionSample* s, uint8_t out[kIspMotionSampleBytes]);

// The samples kept, in time order: position 0 is the oldest.
class CLCMotionDataRing {
public:
    static constexpr uint32_t kCapacity = 1600, kVerboseFlags = 20;
    CLCMotionDataRing();
    ~CLCMotionDataRing();
    CLCMotionDataRing(const CLCMotionDataRing&) = delete;
    CLCMotionDataRing& operator=(const CLCMotionDataRing&) = delete;
    // The array, taken from the framework heap once (at the ring's attach,
    // else at the first sample): a controller whose ring never comes
    // keeps its 1600 records' worth of heap. False when there is none.
    bool Reserve();
    void Push(const sLCMotionSample& s);
    void Reset();
    // Samples pushed since the reset (not bounded by the capacity).
    uint32_t Count() const { return mPushed; }
    uint32_t Size() const { return mSize; }
    uint32_t HighWater() const { return mHighWater; }
    const sLCMotionSample* At(uint32_t position) const;
    const sLCMotionSample* Latest() const { return mSize ? At(mSize - 1) : nullptr; }
    sLCMotionSample* LatestMutable() { return mSize ? &mSamples[(mOldest + mSize - 1) % kCapacity] : nullptr; }
    // Samples with start <= ISP time < end, and the position of the first.
    uint32_t GetValidSampleCount(uint64_t start, uint64_t end, uint32_t* first) const;
    void VerboseSet(uint32_t position, bool on) {
        if (position < kVerboseFlags) mVerbose[position] = on;
    }
    bool Verbose(uint32_t position) const { return position < kVerboseFlags && mVerbose[position]; }

private:
    uint64_t TimeAt(uint32_t position) const { return mSamples[(mOldest + position) % kCapacity].ispTime; }
    sLCMotionSample* mSamples = nullptr;
    uint32_t mWrite = 0, mOldest = 0, mSize = 0, mHighWater = 0, mPushed = 0;
    bool mVerbose[kVerboseFlags] = {};
};

class CLCMotion : public CObject {
public:
    // Two weighted means over 32-sample windows, of |a|² (weighted by the
    // accelerometer interval) and of |ω|² (by the nominal period), and the
    // last two magnitudes.
    class CLargeMotionDetector {
    public:
        CLargeMotionDetector() { Clear(); }
        void Clear();
        bool IsLargeMotionDetected(const sLCMotionSample* s);
        float AccelMean() const { return mAccel.mean; }
        float RateMean() const { return mRate.mean; }

    private:
        struct sMean {
            static constexpr uint32_t kWindow = 32;
            float value[kWindow], weight[kWindow], weights, mean, wrapValues, wrapWeights;
            uint32_t position;
            void Add(float v, float w);
        } mAccel, mRate;
        float mAccelNow, mAccelPrev, mRateNow, mRatePrev;
        bool mAccelSeen, mRateSeen;
    };

    // A message of the ring, laid out as the always-on processor writes it.
    // The payload's size byte names its blocks: from 82 the acceleration
    // block (its time, the acceleration, the bias estimate), from 94 the
    // rotation rates too.
    static constexpr uint32_t kKindAt = 22, kSequenceAt = 24, kStatusAt = 40, kSizeAt = 41, kTimeAt = 42, kQuatAt = 50,
                              kPredQuatAt = 66, kGravityAt = 82, kLeadAt = 94, kFlagsAt = 97, kAccelTimeAt = 98,
                              kAccelAt = 106, kBiasAt = 118, kRatesAt = 122, kMessageBytes = 134, kMessageRoom = 256;
    static constexpr uint16_t kKindSample = 200;

    CLCMotion(const char* name, eRadezMotionRate rate);
    ~CLCMotion() override;
    using CObject::Info;
    void Info() const override;
    void ResetMotion();
    // The next sample (stored, and copied to `out` when given); false when
    // the ring holds no good message. Bad messages are counted and passed.
    bool PollForMotionData(sLCMotionSample* out);
    // Checks and converts one message's bytes; false for a bad message.
    bool MessageTake(const uint8_t* bytes, uint32_t length, sLCMotionSample* s);
    // Completes a sample and appends it to the ring.
    void AddMotionData2Ring(sLCMotionSample* s);
    void PrintMotionDataMeta(const sLCMotionSample* s, uint32_t sequence);
    // Attaches the ring the always-on processor writes: refused (-1) when
    // its header does not lie wholly in the host-shared region.
    int InitRadezRingBuffer(uint64_t address);
    int DeInitRadezRingBuffer();
    int ValidateFullRateData();
    void SetDebugFlag(uint8_t position, uint32_t flags);
    CLCMotionDataRing& Ring() { return mRing; }
    const CLCMotionDataRing& Ring() const { return mRing; }
    const CLargeMotionDetector& Detector() const { return mDetector; }
    bool Attached() const { return mReader != nullptr; }
    uint32_t Samples() const { return mRing.Count(); }
    uint32_t BadPackets() const { return mBad; }
    uint32_t Missed() const { return mMissed; }
    uint32_t Jitters() const { return mJitters; }
    uint32_t MissingSyncs() const { return mMissingSync; }
    uint32_t BiasNotConverged() const { return mBiasCount; }

private:
    static uint32_t PeriodUs(uint8_t rateSelect) { return rateSelect ? 1250u : 5000u; }
    uint64_t NowUs() const;
    bool ToIspTime(uint64_t remoteUs, uint64_t* isp) const;

    CIOPRingBuffer* mReader = nullptr;
    CLCMotionDataRing mRing;
    CLargeMotionDetector mDetector;
    eRadezMotionRate mRate;
    uint32_t mAccelIntervalUs = 10000;
    uint64_t mCounter = 0, mPrevStoredIsp = 0;
    uint16_t mSinceAccel = 0xFFFF, mSinceLarge = 0xFFFF, mRegular = 0xFFFF, mSinceType1 = 0xFFFF, mSinceType4 = 0xFFFF;
    // The receive state.
    bool mStarted = false, mSyncWarned = false, mBiasWarned = false;
    uint16_t mPrevSequence = 0;
    uint32_t mMissed = 0, mMissingSync = 0, mJitters = 0, mBad = 0, mBiasCount = 0;
    uint32_t mMinInterval = 0xFFFFFFFFu, mMaxInterval = 0;
    uint64_t mSyncWarnUs = 0, mBiasWarnUs = 0, mPrevIsp = 0, mPrevRemote = 0;
    uint8_t mPrevFlags = 0;
    uint32_t mDebug = 0;
    uint64_t mPrintPrevRemote = 0;
    int64_t mMinDelayUs = 100000, mMaxDelayUs = 0;
};
