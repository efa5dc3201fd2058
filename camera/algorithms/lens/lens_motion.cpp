/*
 * Turns messages from a shared-memory ring into motion samples stamped with ISP time and keeps the
 * recent ones for lookup by time window. PollForMotionData reads a message, MessageTake checks and
 * decodes it, and AddMotionData2Ring derives rates, intervals and counters, runs the large-motion
 * detector and pushes the result into the sample ring. InitRadezRingBuffer must succeed before
 * polling yields anything, since it creates the reader and reserves the sample memory. Time
 * conversion depends on the clock pair shared through LCClockSync; without a valid pair the time
 * of receipt is used. ResetMotion starts a new sequence, so the next message is not compared with
 * an earlier one.
 */
#include "camera/algorithms/lens/lens_motion.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/records/motion_meta.h"
#include "framework/boot/handshake.h"
#include "framework/ipc/iop_ring_buffer.h"
#include "framework/log/logger.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

namespace {

using camera_bytes::get16;
using camera_bytes::get32;
using camera_bytes::get64;

// The bits are copied rather than read through a float pointer, so the source needs no alignment
// and no aliasing rule is broken.
float getFloat(const uint8_t* p) {
    const uint32_t bits = get32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Stops at 0xFFFF instead of wrapping to 0, because 0 means "just happened" in the "samples since"
// counters and 0xFFFF means "long ago or not yet".
uint16_t saturatingNext(uint16_t v) { return v == 0xFFFF ? v : static_cast<uint16_t>(v + 1); }

void put(uint8_t* out, size_t at, const void* v, size_t n) { memcpy(out + at, v, n); }

}  // namespace

// One pair store shared by all callers. It starts with the index at -1, so ToIspTime fails until
// the index becomes 0 or 1.
sLCClockSync& LCClockSync() {
    static sLCClockSync sync = {{}, {}, -1};
    return sync;
}

// The record is cleared first, so bytes that no field covers are zero and a null sample gives an
// all-zero record.
void MotionDataMeta2IspMotionDataMeta(const sLCMotionSample* s, uint8_t out[kIspMotionSampleBytes]) {
    memset(out, 0, kIspMotionSampleBytes);
    if (!s) return;
    put(out, 0, &s->receivedTime, 8);
    put(out, 8, &s->timeUs, 8);
    const uint16_t packetType = 2, temperature = 0, type = s->status, flags = s->hasAccel ? 1 : 0;
    put(out, 16, &packetType, 2);
    put(out, 20, &temperature, 2);
    put(out, 22, &type, 2);
    MotionFormPutAttitude(out, *s);
    put(out, 80, &flags, 2);
    put(out, 82, &s->oisHighPassStatus, 2);
    // Once the high-pass is latched, this slot carries its bandwidth instead of the bias error
    // estimate; both use the same fixed-point conversion.
    const int32_t bias = MotionFixed(s->oisHighPassLatched ? s->oisHighPassBandwidth : s->biasErrEst, 16);
    put(out, 84, &bias, 4);
}

// ---- the ring ----

CLCMotionDataRing::CLCMotionDataRing() = default;

CLCMotionDataRing::~CLCMotionDataRing() { _ruzFree(mSamples); }

// Allocates on first use and keeps the memory until destruction, so later calls only report that
// it is there. After a failed allocation the next call tries again.
bool CLCMotionDataRing::Reserve() {
    if (!mSamples) mSamples = static_cast<sLCMotionSample*>(_ruzCalloc(kCapacity, sizeof(sLCMotionSample)));
    return mSamples != nullptr;
}

// Copies the sample in. mPushed counts even a sample that could not be stored for lack of memory,
// so it can exceed what the ring ever held.
void CLCMotionDataRing::Push(const sLCMotionSample& s) {
    ++mPushed;
    if (!Reserve()) return;
    mSamples[mWrite] = s;
    mWrite = (mWrite + 1) % kCapacity;
    if (mSize == kCapacity) {
        // The write has just replaced the oldest sample of a full ring, so the oldest is now the
        // slot that will be written next.
        mOldest = mWrite;
    } else {
        ++mSize;
        if (mSize > mHighWater) mHighWater = mSize;
    }
}

// Empties the ring without freeing or clearing the slots; the old contents are unreachable because
// At checks positions against mSize.
void CLCMotionDataRing::Reset() {
    mOldest = mWrite;
    mSize = mHighWater = mPushed = 0;
}

// Position 0 is the oldest sample and mSize - 1 the newest, wherever they lie in the array. The
// result points into the ring, so a later Push may overwrite what it refers to.
const sLCMotionSample* CLCMotionDataRing::At(uint32_t position) const {
    return mSamples && position < mSize ? &mSamples[(mOldest + position) % kCapacity] : nullptr;
}

// Counts the samples with start <= time < end and gives the position of the first. When it returns
// 0, *first is left as it was. The search relies on sample times not going backwards, which
// MessageTake ensures within a sequence.
uint32_t CLCMotionDataRing::GetValidSampleCount(uint64_t start, uint64_t end, uint32_t* first) const {
    if (mSize == 0 || !mSamples) return 0;
    const uint32_t newest = mSize - 1;
    if (TimeAt(0) >= end || TimeAt(newest) < start) return 0;
    if (mSize == 1) {
        if (first) *first = 0;
        return 1;
    }
    // The newest sample's period serves only as a guess for the jumps. If it is 0 the jumps are
    // skipped and the single steps alone find the same answer.
    const uint64_t p = At(newest)->periodTicks;
    // The last position before the end: a jump by the nominal period, then steps.
    uint32_t last = newest;
    if (TimeAt(newest) >= end && p) {
        // With samples 10 ticks apart, the newest at 1000 and end 975, back is 25 / 10 = 2 and the
        // jump lands on 980; one step down then gives 970, the last before the end. The clamp to 0
        // keeps the unsigned position from wrapping.
        const uint64_t back = (TimeAt(newest) - end) / p;
        last = back >= newest ? 0 : static_cast<uint32_t>(newest - back);
    }
    while (last > 0 && TimeAt(last) >= end) --last;
    while (last < newest && TimeAt(last + 1) < end) ++last;
    // The window may fall into a gap between two samples, in which case the last one before the
    // end is already earlier than start.
    if (TimeAt(last) < start || TimeAt(last) >= end) return 0;
    uint32_t f = 0;
    if (last > 0 && TimeAt(0) < start) {
        f = last;
        if (p) {
            // Continuing with start 935 and last at 970, back is 35 / 10 = 3, which lands on 940.
            // The sample before it, 930, is too early, so 940 is the first and the count is 4.
            const uint64_t back = (TimeAt(last) - start) / p;
            f = back >= last ? 0 : static_cast<uint32_t>(last - back);
        }
        while (f > 0 && TimeAt(f - 1) >= start) --f;
        while (f < last && TimeAt(f) < start) ++f;
    }
    if (first) *first = f;
    return last - f + 1;
}

// ---- the large-motion detector ----

void CLCMotion::CLargeMotionDetector::Clear() {
    mAccel = {};
    mRate = {};
    mAccelNow = mAccelPrev = mRateNow = mRatePrev = 0;
    mAccelSeen = mRateSeen = false;
}

// A mean over the last kWindow entries, weighted by duration. The value array holds products v *
// w, so the leaving entry can be subtracted directly from the sum recovered as mean * weights. For
// 1 and then 2, both with weight 10000, the mean becomes (20000 + 10000) / 20000 = 1.5.
void CLCMotion::CLargeMotionDetector::sMean::Add(float v, float w) {
    const float e = value[position], w0 = weight[position];
    const float sum = mean * weights;
    value[position] = v * w;
    weight[position] = w;
    weights += w - w0;
    mean = weights != 0 ? (v * w + sum - e) / weights : 0;
    wrapValues += v * w;
    wrapWeights += w;
    if (++position == kWindow) {
        // Once a window the mean restarts from its own sums, so rounding
        // in the sliding update never accumulates.
        position = 0;
        mean = wrapWeights != 0 ? wrapValues / wrapWeights : 0;
        weights = wrapWeights;
        wrapValues = wrapWeights = 0;
    }
}

// Needs the squares, magnitudes and durations already set in the sample, and must see each stored
// sample once, in order, because it advances the means.
bool CLCMotion::CLargeMotionDetector::IsLargeMotionDetected(const sLCMotionSample* s) {
    if (!s) return false;
    if (s->hasAccel) {
        mAccel.Add(s->accelSq, s->accelIntervalUs);
        // The first reading is compared with itself, so starting up does not look like a jump.
        mAccelPrev = mAccelSeen ? mAccelNow : s->accelMag;
        mAccelNow = s->accelMag;
        mAccelSeen = true;
    }
    // Rates enter with every sample but acceleration only when present. Between acceleration
    // readings the last pair stays in place, so a jump such as 1.0 to 1.6 keeps the result true
    // until the next reading arrives.
    mRate.Add(s->rateSq, s->periodUs);
    mRatePrev = mRateSeen ? mRateNow : s->rateMag;
    mRateNow = s->rateMag;
    mRateSeen = true;
    return mAccel.mean > 1.1f || mRate.mean > 0.45f || fabsf(mAccelNow - mAccelPrev) > 0.5f ||
           fabsf(mRateNow - mRatePrev) > 0.5f;
}

// ---- the store ----

CLCMotion::CLCMotion(const char* name, eRadezMotionRate rate) : CObject(name, nullptr), mRate(rate) { ResetMotion(); }

CLCMotion::~CLCMotion() { DeInitRadezRingBuffer(); }

void CLCMotion::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("  samples stored %u (ring %u, high %u) regular %u bad %u missed %u jitter %u no sync %u\n", mRing.Count(),
        mRing.Size(), mRing.HighWater(), mRing.Latest() ? mRing.Latest()->regularCount : 0u, mBad, mMissed, mJitters,
        mMissingSync);
}

// A timer frequency of 0 gives time 0 rather than a division by zero.
uint64_t CLCMotion::NowUs() const {
    const uint32_t hz = IspTimestampFrequency();
    return hz ? static_cast<uint64_t>(static_cast<double>(IspTimeCodeGet()) * 1e6 / hz) : 0;
}

// Messages already waiting are discarded along with the stored samples. The bad-message and jitter
// counts carry on, while the missed and no-sync counts restart when the next message is taken.
void CLCMotion::ResetMotion() {
    if (mReader) mReader->DiscardAllMessage();
    mStarted = false;
    mRing.Reset();
    mCounter = mPrevStoredIsp = 0;
    if (mAccelIntervalUs == 0) mAccelIntervalUs = 10000;
    // All counters start saturated, so a fresh sequence reads as regular and free of recent motion
    // until a sample says otherwise.
    mSinceAccel = mSinceLarge = mRegular = mSinceType1 = mSinceType4 = 0xFFFF;
    mDetector.Clear();
    mMinDelayUs = 100000, mMaxDelayUs = 0;
}

// The ring's size is the peer's: it is believed only once the whole ring
// it describes lies in the memory the host shares.
int CLCMotion::InitRadezRingBuffer(uint64_t address) {
    // An existing reader is released first, so after any failure below there is no reader and
    // polling simply returns false.
    if (mReader) DeInitRadezRingBuffer();
    // The header must itself lie in shared memory before its size field may be read.
    if (!address || address % kIopRingGranule || !RuzInSharedRegion(address, kIopRingHeaderBytes)) {
        CLogger::Print("ERR: %s: lens-motion ring 0x%llx outside the host-shared region\n", Name(),
                       static_cast<unsigned long long>(address));
        return -1;
    }
    void* ring = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    // Drops cached copies of the header, so the size is read from what the peer wrote to memory.
    ZIV_dcache_invalidate(ring, kIopRingHeaderBytes);
    // The size is read once and the sum is made in 64 bits; in 32 bits a size near 0xFFFFFFFF
    // would wrap to a small number and pass the range check.
    const uint64_t bytes = uint64_t{*static_cast<volatile uint32_t*>(ring)} + kIopRingHeaderBytes;
    if (!RuzInSharedRegion(address, bytes)) {
        CLogger::Print("ERR: %s: lens-motion ring of 0x%llx bytes reaches past the shared region\n", Name(),
                       static_cast<unsigned long long>(bytes));
        return -1;
    }
    // Reserving here, before the reader exists, means every polled sample can be stored and
    // Latest() has something to return.
    if (!mRing.Reserve()) {
        CLogger::Print("ERR: %s: no memory for the motion samples\n", Name());
        return -1;
    }
    mReader = new CIOPRingBuffer("IOPRingBufferReader", this, ring, bytes, true, -1, nullptr, 0, 0, false, nullptr);
    ResetMotion();
    return 0;
}

// Can be called repeatedly, since deleting a null reader does nothing. The stored samples remain.
int CLCMotion::DeInitRadezRingBuffer() {
    delete mReader;
    mReader = nullptr;
    return 0;
}

// The clock pair, when one is valid: the remote time as an ISP time code.
bool CLCMotion::ToIspTime(uint64_t remoteUs, uint64_t* isp) const {
    const sLCClockSync& c = LCClockSync();
    if (c.valid != 0 && c.valid != 1) return false;
    const int64_t dUs = static_cast<int64_t>(remoteUs - c.remoteUs[c.valid]);
    *isp = static_cast<uint64_t>(static_cast<int64_t>(c.isp[c.valid]) +
                                 dUs * static_cast<int64_t>(IspTimestampFrequency()) / 1000000);
    return true;
}

// Checks and decodes one message, keeping the sequence, timing and warning state between calls.
// False means the message was counted as bad and must not be stored.
bool CLCMotion::MessageTake(const uint8_t* m, uint32_t length, sLCMotionSample* s) {
    const uint16_t kind = length >= kKindAt + 2 ? get16(m + kKindAt) : 0;
    const uint16_t sequence = length >= kSequenceAt + 2 ? get16(m + kSequenceAt) : 0;
    // The payload's size byte says which blocks it carries; a message
    // shorter than the sample's head, or than the size it claims, is bad
    // as any other kind: nothing past its length is read.
    const uint32_t size = length > kSizeAt ? m[kSizeAt] : 0;
    if (kind != kKindSample || length < kAccelTimeAt || size > length - kStatusAt) {
        ++mBad;
        CLogger::Print("LCMOT: Miss: %u (s#: %d), cmd %d: (%u), jtr: %u\n", mMissed, sequence, kind, mBad, mJitters);
        return false;
    }
    const uint64_t remote = get64(m + kTimeAt);
    bool anomaly = false;
    // The first message after a reset has no predecessor, so neither its sequence number nor its
    // interval is judged.
    if (!mStarted) {
        mStarted = true;
        mMissed = mMissingSync = 0;
        mSyncWarned = mBiasWarned = false;
        mSyncWarnUs = mBiasWarnUs = 0;
        mPrevIsp = 0;
        mMinInterval = 0xFFFFFFFFu, mMaxInterval = 0;
        mPrevFlags = 0;
        mBiasCount = 0;
    } else if (static_cast<uint16_t>(mPrevSequence + 1) == sequence) {
        const uint32_t diff = static_cast<uint32_t>(remote) - static_cast<uint32_t>(mPrevRemote);
        bool extreme = false;
        if (diff < mMinInterval) mMinInterval = diff, extreme = true;
        if (diff > mMaxInterval) mMaxInterval = diff, extreme = true;
        // The interval began with the previous message, so that message's rate flag decides the
        // expected period. For 5000 us, intervals from 2000 to 10000 us are accepted.
        const uint32_t p = PeriodUs(mPrevFlags & 2);
        const uint32_t lo = static_cast<uint32_t>(0.4f * static_cast<float>(p)),
                       hi = static_cast<uint32_t>(2.0f * static_cast<float>(p));
        if (diff < lo || diff > hi) {
            ++mJitters;
            anomaly = true;
            // A new shortest or longest interval also logs the limits; other jitter gets one line.
            if (extreme) {
                CLogger::Print("LCMOT: Jtr! mn: %u, opt: %u, mx: %u\n", lo, p, hi);
                CLogger::Print("LCMOT: Jtr! Detected: %u (us); s#: %d\n", diff, sequence);
            } else {
                CLogger::Print("LCMOT: Jitter detected: %u (us); seqNum: %d\n", diff, sequence);
            }
        }
    } else {
        // Counts breaks in the sequence, not lost messages: going from 5 to 9 adds 1. The interval
        // is not judged across a break, as it would be counted as jitter as well.
        ++mMissed;
        anomaly = true;
        CLogger::Print("LCMOT: Prev#: 0x%x; this#: 0x%x\n", mPrevSequence, sequence);
    }
    // Updated before the value check below, so a sample rejected there does not make the next
    // message look like a break.
    mPrevSequence = sequence;
    mPrevRemote = remote;

    *s = {};
    s->status = m[kStatusAt];
    if (s->status != 2) {
        ++mBiasCount;
        const uint64_t now = NowUs();
        // Logs the first case and then at most one about every 8 seconds, while mBiasCount goes on
        // counting each of them.
        if (!mBiasWarned || now - mBiasWarnUs > 8000000) {
            CLogger::Print("LCMOT: Bias not converged: type: 0x%02X; count: %d\n", s->status, mBiasCount);
            mBiasWarned = true;
            mBiasWarnUs = now;
        }
    }
    const uint64_t received = IspTimeCodeGet();
    uint64_t isp = 0;
    const bool synced = ToIspTime(remote, &isp);
    if (!synced) {
        const uint64_t now = NowUs();
        if (!mSyncWarned || now - mSyncWarnUs > 1000000) {
            CLogger::Print("LCMOT: Missing clock sync (%d); tClk: %llu\n", mMissingSync,
                           static_cast<unsigned long long>(now));
            mSyncWarned = true;
            mSyncWarnUs = now;
        }
        // The time of receipt stands in for the time of measurement, which keeps samples flowing
        // without a clock pair.
        isp = received;
        ++mMissingSync;
    } else if (mSyncWarned) {
        CLogger::Print("LCMOT: Clock re-sync'd (%d); tClk: %llu\n", mMissingSync,
                       static_cast<unsigned long long>(mSyncWarnUs));
        mSyncWarned = false;
    }
    // Only reported; the later timestamp is kept.
    if (isp > received)
        CLogger::Print("LCMOT: Motion #%llu: ISP timestamp (%llu) > ISP time (%llu); tClk: %llu\n",
                       static_cast<unsigned long long>(mCounter), static_cast<unsigned long long>(isp),
                       static_cast<unsigned long long>(received), static_cast<unsigned long long>(IspTimeCodeGet()));
    // A changed clock pair can move converted times backwards. After 1000, a time of 990 becomes
    // 1001, which keeps the ring ordered for GetValidSampleCount.
    if (isp < mPrevIsp) {
        CLogger::Print("LCMOT: Bad sync: m_tmpIspTsPrev: %llu; tmpIspTs: %llu; tClk: %llu\n",
                       static_cast<unsigned long long>(mPrevIsp), static_cast<unsigned long long>(isp),
                       static_cast<unsigned long long>(IspTimeCodeGet()));
        isp = mPrevIsp + 1;
    }
    mPrevIsp = isp;
    s->ispTime = isp;
    s->receivedTime = received;
    s->timeUs = remote;
    s->sequence = sequence;
    // The message's quaternions are x, y, z, w.
    s->quat[0] = getFloat(m + kQuatAt + 12), s->predQuat[0] = getFloat(m + kPredQuatAt + 12);
    for (int i = 0; i < 3; ++i) {
        s->quat[1 + i] = getFloat(m + kQuatAt + 4 * i);
        s->predQuat[1 + i] = getFloat(m + kPredQuatAt + 4 * i);
        s->gravity[i] = getFloat(m + kGravityAt + 4 * i);
        // A payload too short for the rates leaves them at the zeros set by the clearing above.
        if (size >= kRatesAt - kStatusAt + 12) s->rotateRates[i] = getFloat(m + kRatesAt + 4 * i);
    }
    // Also remembered for the next message, whose interval is judged by this one's rate.
    s->flags = mPrevFlags = m[kFlagsAt];
    s->leadTime = m[kLeadAt];
    const bool accelBlock = size >= kRatesAt - kStatusAt;
    if (accelBlock) s->biasErrEst = getFloat(m + kBiasAt);
    // Acceleration needs both a payload long enough for the block and flag bit 0. Otherwise
    // hasAccel stays false and the later steps treat the sample as having none.
    if (accelBlock && (s->flags & 1)) {
        s->hasAccel = true;
        const uint64_t accelRemote = get64(m + kAccelTimeAt);
        if (!ToIspTime(accelRemote, &s->accelIspTime)) s->accelIspTime = isp;
        for (int i = 0; i < 3; ++i) s->accel[i] = getFloat(m + kAccelAt + 4 * i);
    }
    // A value that is no number would stay in every filter fed from here
    // on (the stabiliser's high-pass, the large-motion means): the sample
    // is bad.
    bool finite = true;
    for (float v : s->quat) finite = finite && isfinite(v);
    for (int i = 0; i < 3; ++i)
        finite = finite && isfinite(s->gravity[i]) && isfinite(s->rotateRates[i]) && isfinite(s->accel[i]);
    if (!finite) {
        ++mBad;
        CLogger::Print("LCMOT: Miss: %u (s#: %d), cmd %d: (%u), jtr: %u\n", mMissed, sequence, kind, mBad, mJitters);
        return false;
    }
    if (mDebug & 1) PrintMotionDataMeta(s, sequence);
    if (anomaly)
        CLogger::Print("LCMOT: Miss: %u (s#: %d), cmd %d: (%u), jtr: %u\n", mMissed, sequence, kind, mBad, mJitters);
    return true;
}

// Fills in the derived fields and stores a copy. The order matters: the detector reads the
// magnitudes and durations, and Push must come last so that the stored copy is complete.
void CLCMotion::AddMotionData2Ring(sLCMotionSample* s) {
    if (!s) return;
    s->number = ++mCounter;
    // Flag bit 1 selects the 800 Hz rate over 200 Hz. At a 24 MHz timer, for example, periodTicks
    // is 30000 or 120000.
    s->rateSelect = (s->flags >> 1) & 1;
    s->periodUs = static_cast<uint16_t>(PeriodUs(s->rateSelect));
    s->periodTicks = IspTimestampFrequency() / (s->rateSelect ? 800u : 200u);
    uint64_t before = mPrevStoredIsp;
    // The first sample has no predecessor, so one nominal period is assumed. Measuring from 0
    // instead would give a huge interval and clear the regular count. The comparison avoids going
    // below zero.
    if (mCounter == 1) before = s->ispTime > s->periodTicks ? s->ispTime - s->periodTicks : s->ispTime;
    s->intervalUs = ClockToMicroSecondConvert(static_cast<uint32_t>(s->ispTime - before));
    mPrevStoredIsp = s->ispTime;
    if (s->hasAccel) {
        mSinceAccel = 0;
        s->accelSq = s->accel[0] * s->accel[0] + s->accel[1] * s->accel[1] + s->accel[2] * s->accel[2];
        s->accelMag = sqrtf(s->accelSq);
        // The duration is the weight of this reading in the detector's mean; samples without
        // acceleration get 0 and are not added there.
        s->accelIntervalUs = 10000;
        mAccelIntervalUs = 10000;
    } else {
        mSinceAccel = saturatingNext(mSinceAccel);
        s->accel[0] = s->accel[1] = s->accel[2] = s->accelSq = s->accelMag = 0;
        s->accelIntervalUs = 0;
    }
    s->sinceAccel = mSinceAccel;
    // With a 1250 us period this is 10000 / 1250 = 8. A period of 0 gives 0 instead of dividing by
    // it.
    s->samplesPerAccel = static_cast<uint16_t>(s->periodUs ? mAccelIntervalUs / s->periodUs : 0);
    const float* w = s->rotateRates;
    s->rateSq = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    s->rateMag = sqrtf(s->rateSq);
    s->largeMotion = mDetector.IsLargeMotionDetected(s);
    // These counters return to 0 on their event and otherwise count samples up to the limit.
    // mRegular works the other way round: it grows while intervals stay within 30000 us and a
    // longer gap clears it.
    mSinceLarge = s->largeMotion ? 0 : saturatingNext(mSinceLarge);
    mRegular = s->intervalUs <= 30000 ? saturatingNext(mRegular) : 0;
    mSinceType1 = s->status == 1 ? 0 : saturatingNext(mSinceType1);
    mSinceType4 = s->status == 4 ? 0 : saturatingNext(mSinceType4);
    s->sinceLargeMotion = mSinceLarge;
    s->regularCount = mRegular;
    s->sinceType1 = mSinceType1;
    s->sinceType4 = mSinceType4;
    mRing.Push(*s);
    if (mDebug & 2) {
        const uint32_t hz = IspTimestampFrequency();
        const double ms = hz ? static_cast<double>(s->ispTime) * 1000.0 / hz : 0;
        const double delay =
            hz ? (static_cast<double>(IspTimeCodeGet()) - static_cast<double>(s->ispTime)) * 1000.0 / hz : 0;
        CLogger::Print("LCMOT: Motion #: %llu; gravity: %.2f %.2f %.2f; ts: %.1f ms (%llu clk) (delay: %.1f ms)%s%s\n",
                       static_cast<unsigned long long>(s->number), static_cast<double>(s->gravity[0]),
                       static_cast<double>(s->gravity[1]), static_cast<double>(s->gravity[2]), ms,
                       static_cast<unsigned long long>(s->ispTime), delay, s->hasAccel ? "; +A" : "    ",
                       s->largeMotion ? "; MOTION!" : "");
    }
}

// Delivers at most one sample per call, so a caller drains the ring by repeating until false. Bad
// messages are skipped within the loop and do not end the draining.
bool CLCMotion::PollForMotionData(sLCMotionSample* out) {
    uint8_t buffer[kMessageRoom];
    while (mReader) {
        unsigned long n = sizeof buffer;
        unsigned int version = 0;
        if (mReader->ReadMessage(buffer, n, false, nullptr, nullptr, &version) != 0) return false;
        // Keeps the length passed on within the local buffer, whatever the reader reports.
        if (n > sizeof buffer) n = sizeof buffer;
        sLCMotionSample s;
        if (!MessageTake(buffer, static_cast<uint32_t>(n), &s)) continue;
        AddMotionData2Ring(&s);
        if (out) *out = *mRing.Latest();
        return true;
    }
    return false;
}

// Called from MessageTake before the derived fields exist, so it prints decoded values only. It
// also updates the delay extremes and the previous print time, which therefore advance only while
// this output is on.
void CLCMotion::PrintMotionDataMeta(const sLCMotionSample* s, uint32_t sequence) {
    if (!s) return;
    const uint32_t hz = IspTimestampFrequency();
    // The difference is taken as signed, so a sample stamped later than its receipt shows a
    // negative delay.
    const int64_t d =
        hz ? static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(s->receivedTime - s->ispTime)) * 1e6 / hz)
           : 0;
    if (d < mMinDelayUs) mMinDelayUs = d;
    if (d > mMaxDelayUs) mMaxDelayUs = d;
    auto P = [](const char* f, auto... a) { CLogger::Print(f, a...); };
    P("Motion Data Meta:\n");
    P(" ISP timestamp:     %llu clks (received)\n", static_cast<unsigned long long>(s->receivedTime));
    P(" Radez timestamp:     %llu us\n", static_cast<unsigned long long>(s->timeUs));
    P(" packetType:        %u\n", 2u);
    P("\n");
    P(" Motion Data:\n");
    P("  ISP timeStamp:    %llu clks (converted from Radez time)\n", static_cast<unsigned long long>(s->ispTime));
    P("  temperature:      %hu\n", static_cast<unsigned short>(0));
    P("  type:             %hu\n", static_cast<unsigned short>(s->status));
    P("  quat:             (%8.8f %8.8f %8.8f %8.8f)\n", static_cast<double>(s->quat[0]),
      static_cast<double>(s->quat[1]), static_cast<double>(s->quat[2]), static_cast<double>(s->quat[3]));
    P("  gravity:          (%8.8f %8.8f %8.8f)\n", static_cast<double>(s->gravity[0]),
      static_cast<double>(s->gravity[1]), static_cast<double>(s->gravity[2]));
    P("  predQuat:         (%8.8f %8.8f %8.8f %8.8f)\n", static_cast<double>(s->predQuat[0]),
      static_cast<double>(s->predQuat[1]), static_cast<double>(s->predQuat[2]), static_cast<double>(s->predQuat[3]));
    if (s->hasAccel) {
        P("  accel timeStamp:  %llu clks (converted from Radez time)\n",
          static_cast<unsigned long long>(s->accelIspTime));
        P("  accel ts delay:   %u us (accel data is delayed)\n",
          ClockToMicroSecondConvert(static_cast<uint32_t>(s->ispTime - s->accelIspTime)));
        P("  accel:            (%8.8f %8.8f %8.8f)\n", static_cast<double>(s->accel[0]),
          static_cast<double>(s->accel[1]), static_cast<double>(s->accel[2]));
    } else {
        P("  accel timeStamp:  ---\n");
        P("  accel ts delay:   ---\n");
        P("  accel:            ---\n");
    }
    P("  flags:            0x%02X\n", s->flags);
    P("  biasErrEst:       %.8f\n", static_cast<double>(s->biasErrEst));
    P("  rotateRates:      (%8.8f %8.8f %8.8f)\n", static_cast<double>(s->rotateRates[0]),
      static_cast<double>(s->rotateRates[1]), static_cast<double>(s->rotateRates[2]));
    P("  leadTime:         %u\n", s->leadTime);
    P("  sequence #:       %u\n", sequence);
    P("  Time delay (us):  %lld; min: %lld; max: %lld\n", static_cast<long long>(d),
      static_cast<long long>(mMinDelayUs), static_cast<long long>(mMaxDelayUs));
    const uint64_t step = s->timeUs - mPrintPrevRemote;
    P("  Est freq (Hz):    %f (desired: %f)\n", step ? 1e6 / static_cast<double>(step) : 0.0,
      (s->flags & 2) ? 800.0 : 200.0);
    P("\n");
    P(" Err Counts:\n");
    P("  Packets missed:   %u\n", mMissed);
    P("  Jitters detected: %u\n", mJitters);
    P("  Bad msg count:    %u\n\n", mBad);
    mPrintPrevRemote = s->timeUs;
}

// Counts the messages that gathered during the pause and logs the total. The return value is 0
// whatever the count. The samples are not stored, and the resets before and after discard waiting
// messages and stored history.
int CLCMotion::ValidateFullRateData() {
    ResetMotion();
    ZIV_scheduler_pause(10000);
    // 800 samples a second over a hundredth of a second: 8. The loop stops at 13, so a surplus
    // still shows in the count.
    const int expected = (1000000 / 1250) / 100;
    int count = 0;
    uint8_t buffer[kMessageRoom];
    while (mReader && count < expected + 5) {
        unsigned long n = sizeof buffer;
        unsigned int version = 0;
        if (mReader->ReadMessage(buffer, n, false, nullptr, nullptr, &version) != 0) break;
        sLCMotionSample s;
        // Unlike in polling, a bad message ends the count here.
        if (!MessageTake(buffer, static_cast<uint32_t>(n < sizeof buffer ? n : sizeof buffer), &s)) break;
        ++count;
    }
    CLogger::Print("Total motion data samples found: %d (expected: %d +/- %d)\n", count, expected, 3);
    ResetMotion();
    return 0;
}

// Bit 0 prints each decoded message, bit 1 each stored sample, and bit 2 sets the verbose flag of
// the given position. Bits 0 and 1 apply to the whole object, whichever position is passed.
void CLCMotion::SetDebugFlag(uint8_t position, uint32_t flags) {
    // Delay extremes restart only when bit 0 goes from off to on, so setting it again does not
    // lose them.
    if ((flags & 1) && !(mDebug & 1)) {
        mMinDelayUs = 100000, mMaxDelayUs = 0;
        mPrintPrevRemote = 0;
    }
    mDebug = flags;
    // A position above 19 leaves the verbose flags alone, though the other flags have already
    // taken effect.
    if (position <= 19) mRing.VerboseSet(position, (flags & 4) != 0);
}
