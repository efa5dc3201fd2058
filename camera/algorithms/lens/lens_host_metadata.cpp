/*
 * Fills the lens controller's sections of the host metadata block. OisLogAppend and ApsLogAppend
 * collect timestamped records in fixed-size logs, while OisStatsAccumulate keeps running sums
 * beside them. UpdateHostLensSections then takes a frame's time window, moves the log records up
 * to its end into the block, picks motion samples from the ring and turns the sums into means and
 * deviations. Sections are found through the block's own offset table and are skipped when
 * mMetaData does not ask for them or they do not fit. CopyHostLensSections carries the results
 * from one block to another.
 */
#include "camera/algorithms/lens/lens_host_metadata.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/ois_model.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

// Log records start with their 64-bit time. It is copied out byte by byte because a record's
// address need not be aligned for a 64-bit load.
uint64_t TimeOf(const uint8_t* record) {
    uint64_t t;
    memcpy(&t, record, sizeof t);
    return t;
}

// Converts clock ticks to milliseconds for the log messages. With a frequency of 0 the raw tick
// count is returned, which avoids a division by zero.
double Ms(uint64_t ticks) {
    const uint32_t hz = IspTimestampFrequency();
    return hz ? ticks * 1000.0 / hz : static_cast<double>(ticks);
}

// Writes a field at a byte offset that may be unaligned. There is no bounds check, so the caller
// must have checked the size of the whole section or record first. T is often given explicitly
// because it alone sets how many bytes are written.
template <typename T>
void Put(uint8_t* p, size_t at, T v) {
    memcpy(p + at, &v, sizeof v);
}

// A float into a 16-bit field, held at its ends (no number: 0).
int16_t Saturate16(double v) {
    return static_cast<int16_t>(!(v == v) ? 0 : v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

}  // namespace

// The records live in one zeroed allocation. If it fails, mRecords stays null and Append refuses
// every record, so callers need no error path of their own.
CLCSampleLog::CLCSampleLog(uint32_t capacity, uint32_t size)
    : mRecords(static_cast<uint8_t*>(_ruzCalloc(capacity, size))), mCapacity(capacity), mSize(size) {}

CLCSampleLog::~CLCSampleLog() { _ruzFree(mRecords); }

// A full log rejects the new record and keeps the old ones, so the records stay in the order they
// were appended, which the time search relies on.
bool CLCSampleLog::Append(const void* record) {
    if (!mRecords || mCount >= mCapacity) return false;
    memcpy(mRecords + static_cast<size_t>(mCount) * mSize, record, mSize);
    ++mCount;
    return true;
}

// Removes the n oldest records and slides the rest to the front, so record 0 is again the oldest.
// Source and destination can overlap, hence memmove.
void CLCSampleLog::Drop(uint32_t n) {
    if (n >= mCount) {
        mCount = 0;
        return;
    }
    memmove(mRecords, mRecords + static_cast<size_t>(n) * mSize, static_cast<size_t>(mCount - n) * mSize);
    mCount -= n;
}

// Finds the last record whose time is not after ts, by bisection, so the records must be sorted by
// ascending time. Returns 0 on success and 1 on failure, and leaves index untouched when it fails.
// Among equal times the last one is chosen.
int FindLastSampleByTs(const char* name, uint16_t& index, uint64_t ts, const void* samples, uint16_t count,
                       uint8_t size) {
    if (!samples || !count || !size) {
        CLogger::Print("%s: %s: Invalid Param samples %p cnt %u size %u\n", name, "FindLastSampleByTs", samples,
                       static_cast<unsigned>(count), static_cast<unsigned>(size));
        return 1;
    }
    const auto* r = static_cast<const uint8_t*>(samples);
    const auto at = [&](uint32_t i) { return TimeOf(r + static_cast<size_t>(i) * size); };
    if (at(0) > ts) {
        CLogger::Print("%s: %s: ts %f lower than lowest %f\n", name, "FindLastSampleByTs", Ms(ts), Ms(at(0)));
        return 1;
    }
    // A time at or after the newest record is settled here, so the bisection can start with its
    // upper end known to be later than ts.
    if (at(count - 1u) <= ts) {
        index = static_cast<uint16_t>(count - 1u);
        return 0;
    }
    uint32_t lo = 0, hi = count - 1u, mid = 0;
    // Record lo is never later than ts and record hi always is. The midpoint rounds down to lo
    // once the two are neighbours, and the break then ends a loop that would not shrink further.
    // With times 10, 20, 30, 40 and ts 25, mid goes 1, 2, 1 and the result is index 1.
    do {
        mid = (lo + hi) / 2;
        if (mid == lo || mid == hi) break;
        if (at(mid) > ts) hi = mid;
        else lo = mid;
    } while (lo < hi);
    if (at(hi) <= ts) index = static_cast<uint16_t>(hi);
    else if (at(mid) <= ts) index = static_cast<uint16_t>(mid);
    else return 1;
    return 0;
}

// Moves the records up to and including time end out of the log and returns how many were written,
// or -1 when none qualifies, which includes an empty log. A null out still counts and removes
// them. After a failure the log is unchanged.
int LCMoveLogSamples(const char* name, const char* what, CLCSampleLog& log, uint64_t end, bool thinning, uint8_t* out) {
    // The search takes a 16-bit count and an 8-bit record size. The count is capped here; record
    // sizes must stay below 256, as the 80, 128 and 12 bytes used below do.
    const uint32_t count = log.Count() < 0xFFFF ? log.Count() : 0xFFFF;
    uint16_t found = 0;
    if (FindLastSampleByTs(name, found, end, log.Records(), static_cast<uint16_t>(count),
                           static_cast<uint8_t>(log.Size())) != 0) {
        CLogger::Print("%s: %s: find %s sample by TS %f failed\n", name, "UpdateHostMetaData", what, Ms(end));
        return -1;
    }
    // A long log (a mode switch's) is thinned to what the section holds.
    const uint32_t step = thinning && count >= kThinningFrom ? (count + kHostLogSamples - 1) / kHostLogSamples : 1;
    // The step comes from the whole log, not just from the part up to found. If the host had room
    // for 510, a log of 1200 would give (1200 + 509) / 510 = 3, so records 0, 3, 6 and so on are
    // taken and at most 400 are written.
    uint32_t n = 0;
    for (uint32_t i = 0; i <= found && n < kHostLogSamples; i += step, ++n)
        if (out)
            memcpy(out + static_cast<size_t>(n) * log.Size(), log.Records() + static_cast<size_t>(i) * log.Size(),
                   log.Size());
    // Everything up to found leaves the log, including records that thinning skipped or that
    // exceeded the host's room. Later records stay for the next frame.
    log.Drop(found + 1u);
    return static_cast<int>(n);
}

// Sets the statistics to their state without samples: for both the accelerometer and the rate, a
// deviation of 0, a maximum of -100 and a minimum of 100. A maximum below its minimum thus shows
// that nothing was measured. LCUpdateMotionArray overwrites only what it has data for, so this
// must run first.
void LCMotionStatsInit(uint8_t* stats) {
    if (!stats) return;
    memset(stats, 0, kMotionStatsBytes);
    Put<uint16_t>(stats, 0, 4);
    stats[2] = 1;
    const float init[6] = {0.0f, -100.0f, 100.0f, 0.0f, -100.0f, 100.0f};
    memcpy(stats + 4, init, sizeof init);
}

// Selects the ring's samples for the frame's window, thins them, and writes them with their
// statistics. The outputs stats, samples and debug may each be null, and the return value is the
// number of samples selected. Without samples it returns 0, sets status to 1 and leaves the
// statistics as they were.
uint32_t LCUpdateMotionArray(const sLCMotionFrame& f, const CLCMotionDataRing* ring, uint8_t* stats, uint8_t* samples,
                             uint8_t* debug, uint8_t& status) {
    uint32_t first = 0;
    uint32_t count = ring ? ring->GetValidSampleCount(f.start, f.end, &first) : 0;
    if (count == 0) {
        status = 1;
        CLogger::Print("%s: %s: No data in range [%fms, %fms); f#: %u\n", "LCDRV", "UpdateHMD_MotionArray", Ms(f.start),
                       Ms(f.end), f.frame);
        return 0;
    }
    const sLCMotionSample* newest = ring->At(first + count - 1);
    status = 0;
    // The newest sample carries running counts, so a window longer than such a count reaches back
    // past the event it counts from. Bit 1 reports this for regularCount; bits 2 and 3 hold 3 for
    // sinceType4, or else 1 for sinceType1. With 40 samples and a sinceType4 of 30, 12 is added.
    if (count > newest->regularCount) status |= 2;
    if (count > newest->sinceType4) status |= 3 << 2;
    else if (count > newest->sinceType1) status |= 1 << 2;
    // The ratio of sensor rate to log rate is the step that brings the samples down to the log
    // rate: 800 over 200 takes every fourth sample. The integer division of 200 by 800 gives 0,
    // which is raised to 1 because samples cannot be added.
    const uint32_t ratio0 = (newest->rateSelect ? 800u : 200u) / (f.logRate == eRadezMotionRate1 ? 800u : 200u);
    const uint32_t ratio = ratio0 ? ratio0 : 1;
    uint32_t step = ratio;
    if (f.thinning) {
        // Rounded up, so that a thinned frame never exceeds kHostMotionSamples. The larger of this
        // step and the rate ratio wins.
        const uint32_t fit = (count + kHostMotionSamples - 1) / kHostMotionSamples;
        if (fit > step) step = fit;
    }
    const uint32_t before = count;
    // Start on a sample that carries accelerometer data.
    const int64_t k = newest->samplesPerAccel, c = newest->sinceAccel;
    // Aligning needs accelerometer data on a repeating grid: with k below 2 there is nothing to
    // align, and 0xFFFF in sinceAccel is treated as having no position to align to.
    if (k >= 2 && c != 0xFFFF) {
        // A is the number of the accelerometer sample due after the newest one, and F that of the
        // window's first sample. Stepping back from A in whole periods gives a, the earliest such
        // sample in the window. With N = 100, k = 4, c = 1 and 20 samples, A is 103, F is 81 and a
        // is 83.
        const int64_t N = static_cast<int64_t>(newest->number), A = N + k - c, F = N - count + 1;
        const int64_t a = A - ((A - F) / k) * k;
        if (a <= N) {
            const int64_t s = step;
            // The smallest skip that makes the stepped samples land on a; the added s keeps the
            // remainder from going negative. In the example above with a step of 4, 83 % 4 = 3 and
            // 81 % 4 = 1 give 2, so samples 83, 87, 91, 95 and 99 are taken, all with
            // accelerometer data.
            const int64_t offset = (((a % s) - (F % s)) % s + s) % s;
            if (offset >= count) {
                // Nothing is left to take: the frame gets no samples.
                status = 1;
                return 0;
            }
            first += static_cast<uint32_t>(offset);
            count -= static_cast<uint32_t>(offset);
        }
    }
    // Rounded up, because the first sample is taken even when the last step is incomplete: 18
    // samples at a step of 4 give 5.
    uint32_t n = (count + step - 1) / step;
    // Only reachable without thinning, since the thinned step already fits. The picking starts at
    // the oldest sample, so the cut falls on the newest ones.
    if (n > kHostMotionSamples) {
        CLogger::Print("LCDRV: ch%u Dropped %d newest; [%fms, %fms); f#: %u\n", f.channel,
                       static_cast<int>(n - kHostMotionSamples), Ms(f.start), Ms(f.end), f.frame);
        n = kHostMotionSamples;
    }
    const bool verbose = ring->Verbose(f.channel);
    if (verbose) {
        const uint64_t now = IspTimeCodeGet();
        const bool reachesNewest = first + count >= ring->Size();
        CLogger::Print("LCDRV: ch%u samples: %u -> %u; range: [%llu, %llu) clk; #Last: %llu; delay: %u us%s\n",
                       f.channel, before, count, static_cast<unsigned long long>(f.start),
                       static_cast<unsigned long long>(f.end), static_cast<unsigned long long>(newest->number),
                       static_cast<unsigned>(now > f.end ? fmin(Ms(now - f.end) * 1000, 4e9) : 0),
                       reachesNewest ? "; *" : "");
    }
    double gravity[3] = {}, rate = 0, rate2 = 0, accel = 0, accel2 = 0;
    float rateMax = -100.0f, rateMin = 100.0f, accelMax = -100.0f, accelMin = 100.0f;
    uint32_t accelCount = 0;
    // The same picks feed the host's samples, the debug bytes and the statistics, so the
    // statistics describe the thinned set and not every sample in the window.
    for (uint32_t i = 0; i < n; ++i) {
        const sLCMotionSample* s = ring->At(first + i * step);
        if (!s) break;
        if (samples) MotionDataMeta2IspMotionDataMeta(s, samples + static_cast<size_t>(i) * kIspMotionSampleBytes);
        if (debug) {
            uint8_t* d = debug + static_cast<size_t>(i) * kAbwcDebugBytes;
            memset(d, 0, kAbwcDebugBytes);
            memcpy(d, s->abwcCutoff, sizeof s->abwcCutoff);
        }
        if (verbose)
            CLogger::Print("LCDRV: ch%u sample in HMD: %u; #:%llu; ts_clk: %llu%s\n", f.channel, i,
                           static_cast<unsigned long long>(s->number), static_cast<unsigned long long>(s->ispTime),
                           s->hasAccel ? "; A+" : "");
        if (!stats) continue;
        for (int a = 0; a < 3; ++a) gravity[a] += s->gravity[a];
        rate += s->rateMag, rate2 += s->rateSq;
        if (s->rateMag > rateMax) rateMax = s->rateMag;
        if (s->rateMag < rateMin) rateMin = s->rateMag;
        // Accelerometer figures have their own count because not every sample carries them.
        // Dividing by n would pull the mean down and distort the deviation.
        if (s->hasAccel) {
            ++accelCount;
            accel += s->accelMag, accel2 += s->accelSq;
            if (s->accelMag > accelMax) accelMax = s->accelMag;
            if (s->accelMag < accelMin) accelMin = s->accelMag;
        }
    }
    if (stats && n) {
        // The deviation comes from the sum and the sum of squares, so no second pass over the
        // samples is needed. Rounding can make the variance of nearly equal values slightly
        // negative, and the square root is then replaced by 0.
        const auto deviation = [](double sum, double sum2, uint32_t m) {
            const double mean = sum / m, v = sum2 / m - mean * mean;
            return static_cast<float>(v > 0 ? sqrt(v) : 0.0);
        };
        if (accelCount) {
            Put<float>(stats, 4, deviation(accel, accel2, accelCount));
            Put<float>(stats, 8, accelMax), Put<float>(stats, 12, accelMin);
        }
        Put<float>(stats, 16, deviation(rate, rate2, n));
        Put<float>(stats, 20, rateMax), Put<float>(stats, 24, rateMin);
        // The axis with the largest summed gravity gives the direction, and its sign picks one of
        // two codes. The sums need no division by n because only their sizes are compared. Ties go
        // to x before y before z, and sums that are all zero give 0. For (-0.5, 9, 1) the result
        // is 3.
        const double gx = fabs(gravity[0]), gy = fabs(gravity[1]), gz = fabs(gravity[2]);
        uint32_t direction = 0;
        if (gx >= gy && gx >= gz && gx > 0) direction = gravity[0] > 0 ? 4 : 2;
        else if (gy >= gz && gy > gx) direction = gravity[1] > 0 ? 3 : 1;
        else if (gz > gx && gz > gy) direction = gravity[2] > 0 ? 5 : 6;
        Put<uint32_t>(stats, 28, direction);
    }
    return n;
}

// ---- the lens controller's sections ----

namespace {

// A section's number is also its bit in mMetaData, so the mask must be wide enough to be shifted
// by 62.
constexpr uint32_t kSectionOis = 13, kSectionAps = 25, kSectionMotionStats = 49, kSectionApsStats = 50,
                   kSectionOisStats = 51, kSectionApsReduced = 56, kSectionAfAssist = 62;
// The record areas bound what may be copied: (40808 - 8) / 80 = 510 OIS records fit before the
// motion samples. The APS area holds (65284 - 4) / 128 = 510 and the reduced one (6124 - 4) / 12 =
// 510. kHostLogSamples must not exceed this, because LCMoveLogSamples knows no other limit.
constexpr size_t kOisBytes = 54888, kOisSamplesAt = 8, kMotionSamplesAt = 40808, kAbwcAt = 51808;
constexpr size_t kApsBytes = 65288, kApsSamplesAt = 4, kApsStatusAt = 65284, kApsReducedBytes = 6124,
                 kApsStatsBytes = 64, kOisStatsBytes = 104;
// The OIS and reduced logs hold 2010 records, nearly four times a section's 510, so a long frame
// can pile up and be thinned. The full APS log holds no more than its section.
constexpr uint32_t kOisLogCapacity = 2010, kOisRecordBytes = 80, kApsLogCapacity = 510, kApsRecordBytes = 128,
                   kApsReducedCapacity = 2010, kApsReducedRecordBytes = 12;

// The section's place in the block, or none when it is absent or does not
// fit the block.
size_t SectionAt(const uint8_t* host, size_t bytes, uint32_t section, size_t size) {
    if (!host || bytes < hostmeta::kFirstSection || section >= hostmeta::kSections) return 0;
    uint32_t offset;
    memcpy(&offset, host + hostmeta::kOffsetsAt + 4 * section, sizeof offset);
    // The offset is compared with the block's size before the subtraction, which would otherwise
    // wrap around for an offset past the end and let it pass.
    if (offset < hostmeta::kFirstSection || offset > bytes || bytes - offset < size) return 0;
    return offset;
}

uint8_t* SectionOf(uint8_t* host, size_t bytes, uint32_t section, size_t size) {
    const size_t at = SectionAt(host, bytes, section, size);
    return at ? host + at : nullptr;
}

}  // namespace

// Appends one 80-byte OIS record. The log is allocated only once its section is asked for. Bytes
// that are not filled, such as 32 to 35, stay zero.
void CLensCtrlDrv::OisLogAppend() {
    if (!mOis || !(mMetaData >> kSectionOis & 1)) return;
    if (!mOisLog) mOisLog = new CLCSampleLog(kOisLogCapacity, kOisRecordBytes);
    if (!mOisLog || !mOisLog->Valid()) return;
    uint8_t r[kOisRecordBytes] = {};
    Put<uint64_t>(r, 0, mLastRequestTime);
    Put<int32_t>(r, 8, mOisTarget[0]), Put<int32_t>(r, 12, mOisTarget[1]);
    Put<int16_t>(r, 16, mOisHall[0]), Put<int16_t>(r, 18, mOisHall[1]);
    Put<int16_t>(r, 20, mOisDrive[0]), Put<int16_t>(r, 22, mOisDrive[1]);
    Put<int32_t>(r, 24, mOisMeasured[0]), Put<int32_t>(r, 28, mOisMeasured[1]);
    uint8_t internal[40] = {};
    mOis->OisInternalDataGet(internal);
    // A playing test script's injected disturbances take the record's last
    // four words, so the host sees what was put onto the loop.
    if (mScriptCount && ScriptPlaying()) {
        const int32_t injected[4] = {mOisInDist[0], mOisInDist[1], mOisOutDist[0], mOisOutDist[1]};
        // The last 16 bytes of the 40 are bytes 24 to 39, which end up at 60 to 75 of the record
        // and replace the values OisInternalDataGet put there.
        memcpy(internal + sizeof internal - sizeof injected, injected, sizeof injected);
    }
    memcpy(r + 36, internal, sizeof internal);
    uint16_t power = 0;
    // The setting packs two 16-bit halves, passed as separate arguments. All bits set means that
    // no register is chosen, and the power field then stays 0.
    if (mPowerRegOffset != 0xFFFFFFFFu && CPowerSupply::instance)
        power = static_cast<uint16_t>(CPowerSupply::instance->ManualConversionRead(
            static_cast<uint16_t>(mPowerRegOffset), static_cast<uint16_t>(mPowerRegOffset >> 16)));
    Put<uint16_t>(r, 76, power);
    mOisLog->Append(r);  // a full log waits for the next frame's update
}

// Appends one focus step to the full log, the reduced log or both, each with its own mMetaData
// bit. The internal data is read once, so both records describe the same step.
void CLensCtrlDrv::ApsLogAppend(uint64_t timeStamp, int32_t fb, int16_t apsW, int16_t apsE, int32_t drive) {
    const bool full = mMetaData >> kSectionAps & 1, reduced = mMetaData >> kSectionApsReduced & 1;
    if (!mFocus || (!full && !reduced)) return;
    uint8_t m[80] = {};
    mFocus->APSInternalDataGet(m);
    if (full) {
        if (!mApsLog) mApsLog = new CLCSampleLog(kApsLogCapacity, kApsRecordBytes);
        if (mApsLog && mApsLog->Valid()) {
            uint8_t r[kApsRecordBytes] = {};
            int32_t word72;
            memcpy(&word72, m + 72, sizeof word72);
            Put<uint64_t>(r, 0, timeStamp);
            Put<int32_t>(r, 8, mApsMode == 6 ? mApsTargetOpenLoop : mApsTarget);
            // The word added to the feedback is also stored at 116, so a reader can subtract it to
            // get the plain feedback back. The sum is formed in 64 bits and then narrowed to the
            // field.
            Put<int32_t>(r, 12, static_cast<int32_t>(static_cast<int64_t>(fb) + word72));
            Put<int16_t>(r, 16, apsW), Put<int16_t>(r, 18, apsE);
            // Temperatures are kept in 1/256 °C, so 25.5 becomes 6528. The 16-bit field ends just
            // below 128 °C, and Saturate16 holds larger values there instead of letting them wrap.
            Put<int16_t>(r, 20, Saturate16(static_cast<double>(mLensTemperatureFiltered) * 256));
            Put<int16_t>(r, 22, Saturate16(static_cast<double>(mFocus->GetLensTemperture()) * 256));
            memcpy(r + 24, m, 8);
            Put<int32_t>(r, 32, mApsLastU);
            Put<int32_t>(r, 36, drive);
            Put<int16_t>(r, 40, mApsRawActuator);
            memcpy(r + 44, m + 8, 32);
            memcpy(r + 76, m + 40, 4);
            memcpy(r + 80, m + 48, 8);
            Put<int32_t>(r, 88, mApsTarget);
            memcpy(r + 96, m + 44, 4);
            memcpy(r + 100, m + 56, 6);
            memcpy(r + 108, m + 64, 8);
            memcpy(r + 116, m + 72, 8);
            r[124] = mApsInstability ? 1 : 0;
            r[125] = mApsEflFocusLock ? 1 : 0;
            mApsLog->Append(r);
        }
    }
    if (reduced) {
        if (!mApsReducedLog) mApsReducedLog = new CLCSampleLog(kApsReducedCapacity, kApsReducedRecordBytes);
        if (mApsReducedLog && mApsReducedLog->Valid()) {
            uint8_t r[kApsReducedRecordBytes] = {};
            Put<uint64_t>(r, 0, timeStamp);
            // The same internal word that the full record carries at 48, as the copy there starts
            // at 8 of the internal data and at 44 of the record.
            memcpy(r + 8, m + 12, 4);
            mApsReducedLog->Append(r);
        }
    }
}

namespace {

// The input section's OIS and APS fields (offsets in the section).
constexpr size_t kInOisModeAt = 0x1AC, kInOisErrorAt = 0x1C0, kInOisCoilAt = 0x1C8, kInOisTargetAt = 0x1E4,
                 kInOisMeanAt = 0x264, kInApsMeanAt = 0x204, kInDistanceAt = 0x208, kInEflAt = 0x20C,
                 kInOpticalAt = 0x210, kInMeanTemperatureAt = 0x214, kInDepthOfFieldAt = 0x218,
                 kInApsRequestedAt = 0x250, kInDepthOfFieldCopyAt = 0x260, kInApsModeAt = 0x27C, kInOffsetEstAt = 0x298,
                 kInApsFlagsAt = 0x29C, kInOpenLoopAt = 0x2A0, kInOffsetEst2At = 0x2AC, kInZOffsetAt = 0x2B0,
                 kInOffsetCalAt = 0x2ED, kInApsValidAt = 0x2F4, kInZero2At = 0x2F8, kInZero3At = 0x300,
                 kInApeHoldAt = 0x304, kInputBytes = 0x308;
// Byte ranges of the input section that CopyHostLensSections carries over, with ois telling which
// of the two drivers must be present. One range can span several neighbouring fields: the 10 bytes
// at kInOisErrorAt cover both errors and the coil current at 0x1C8. A field outside these ranges
// does not reach the second block.
constexpr struct {
    size_t at, bytes;
    bool ois;
} kInputFields[] = {{kInOisModeAt, 4, true},           {kInOisErrorAt, 10, true},   {kInOisTargetAt, 8, true},
                    {kInOisMeanAt, 8, true},           {kInApsMeanAt, 24, false},   {kInApsRequestedAt, 4, false},
                    {kInDepthOfFieldCopyAt, 4, false}, {kInApsModeAt, 4, false},    {kInOffsetEstAt, 4, false},
                    {kInOpenLoopAt, 4, false},         {kInOffsetEst2At, 8, false}, {kInApsFlagsAt, 4, false},
                    {kInOffsetCalAt, 1, false},        {kInApsValidAt, 1, false},   {kInZero3At, 4, false},
                    {kInApeHoldAt, 2, false}};

}  // namespace

// Writes the lens values into the capture section. Fields of an absent driver are left as they
// are.
void CLensCtrlDrv::UpdateHostInputLensFields(uint8_t* host, size_t bytes) {
    uint8_t* in = SectionOf(host, bytes, hostmeta::kSectionCapture, kInputBytes);
    if (!in) return;
    if (mOis) {
        Put<uint32_t>(in, kInOisModeAt, mOisMode);
        Put<int32_t>(in, kInOisTargetAt, mOisTarget[0]), Put<int32_t>(in, kInOisTargetAt + 4, mOisTarget[1]);
        // The frame's means over its bus events in 1/256 µm, 0 without one.
        const uint64_t n = mOisStatsReset ? 0 : mOisSums.n;
        const auto q8 = [n](float sum) {
            const double m = n ? static_cast<double>(sum) / static_cast<double>(n) * 256 : 0.0;
            // Converting a float outside the integer's range is undefined in C++, so the value is
            // clamped first and a NaN becomes 0.
            return static_cast<int32_t>(!(m == m) ? 0 : fmax(-2147483648.0, fmin(m, 2147483647.0)));
        };
        Put<int32_t>(in, kInOisMeanAt, q8(mOisSums.x)), Put<int32_t>(in, kInOisMeanAt + 4, q8(mOisSums.y));
        Put<int32_t>(in, kInOisErrorAt, q8(mOisSums.errorX)), Put<int32_t>(in, kInOisErrorAt + 4, q8(mOisSums.errorY));
        const float coil = mOis->OisGetMeanVaskelCurrent();
        // The negated comparison also catches a NaN, which becomes 0 together with negative
        // currents.
        Put<uint16_t>(in, kInOisCoilAt, static_cast<uint16_t>(!(coil > 0) ? 0.0f : fminf(coil, 65535.0f)));
    }
    if (mFocus) {
        const uint64_t n = mApsStatsReset ? 0 : mApsSampleCount;
        const auto& o = mApsOpticsSums;
        const auto mean = [n](double sum) {
            const double m = n ? sum / static_cast<double>(n) : 0.0;
            return static_cast<int32_t>(!(m == m) ? 0 : fmax(-2147483648.0, fmin(m, 2147483647.0)));
        };
        Put<int32_t>(in, kInApsMeanAt, mean(static_cast<double>(mApsSums.p) * 256));
        // Integer sums divide as integers; the temperature takes 16
        // fractional bits, the depth of field the scale 32 / 125.
        const auto whole = [n](int64_t sum) { return n ? static_cast<int32_t>(sum / static_cast<int64_t>(n)) : 0; };
        Put<int32_t>(in, kInDistanceAt, whole(o.distance));
        Put<int32_t>(in, kInEflAt, whole(o.efl));
        Put<int32_t>(in, kInOpticalAt, whole(o.optical));
        Put<int32_t>(in, kInMeanTemperatureAt, mean(static_cast<double>(o.temperature) * 65536));
        // 32 / 125 is 256 / 1000 in lowest terms, so thousandths become 256ths: 1500 gives 384.
        // The product is formed in 64 bits so that it cannot overflow before the division.
        const int32_t dof = static_cast<int32_t>(static_cast<int64_t>(whole(o.ddf)) * 32 / 125);
        Put<int32_t>(in, kInDepthOfFieldAt, dof), Put<int32_t>(in, kInDepthOfFieldCopyAt, dof);
        Put<int32_t>(in, kInOpenLoopAt, whole(o.openLoop));
        int32_t est[3] = {};
        mFocus->ApsGetZOffsetEst(&est[0], &est[1], &est[2]);
        Put<int32_t>(in, kInOffsetEstAt, est[0]), Put<int32_t>(in, kInOffsetEst2At, est[1]);
        Put<float>(in, kInZOffsetAt, static_cast<float>(mFocus->APSGetZOffset()));
        Put<uint32_t>(in, kInApsRequestedAt, mApsRequestedMode);
        Put<uint32_t>(in, kInApsModeAt, mApsMode);
        Put<uint32_t>(in, kInApsFlagsAt, mApsStatusFlags);
        in[kInOffsetCalAt] = mApsOffsetCalDone ? 1 : 0;
        in[kInApsValidAt] = 1;
        Put<uint32_t>(in, kInZero2At, 0), Put<uint32_t>(in, kInZero3At, 0);
        in[kInApeHoldAt] = mApeHold[0] ? 1 : 0, in[kInApeHoldAt + 1] = mApeHold[1] ? 1 : 0;
    }
}

// Adds one event to the frame's OIS sums. The reset is carried out here, at the first event after
// it was asked for.
void CLensCtrlDrv::OisStatsAccumulate() {
    if (!mOis) return;
    auto& s = mOisSums;
    if (mOisStatsReset) {
        s = {};
        // Extremes start beyond any expected position so that the first event replaces them. The
        // minima would otherwise stay at the 0 that the clearing leaves.
        s.maxR = -128000.0f, s.minR = s.minStop = 128000.0f;
        mOisStatsReset = false;
    }
    ++s.n;
    const float X = mOisMeasured[0] / 256.0f, Y = mOisMeasured[1] / 256.0f, r = sqrtf(X * X + Y * Y);
    // d compares distances from the centre, not points. With a target of (3, 4) and a measured (5,
    // 0), both are 5 away and d is 0, while the errors per axis are -2 and 4.
    const float tx = mOisTarget[0] / 256.0f, ty = mOisTarget[1] / 256.0f, d = sqrtf(tx * tx + ty * ty) - r;
    s.x += X, s.y += Y, s.r += r, s.r2 += r * r, s.d += d, s.d2 += d * d;
    s.errorX += tx - X, s.errorY += ty - Y;
    s.maxD = fmaxf(s.maxD, fabsf(d)), s.maxR = fmaxf(s.maxR, r), s.minR = fminf(s.minR, r);
    float c1 = 0.0f, c2 = 0.0f;
    // This call also fills c1 and c2, so it must come before the next statement, which uses them.
    s.maxCurrent = fmaxf(s.maxCurrent, mOis->OisGetCurrentValue(&c1, &c2));
    s.power += sqrtf(c1 * c1 + c2 * c2);
    s.maxTotal = fmaxf(s.maxTotal, mLastTotalCurrent[1]);
    const bool window = mOisMode == 1 || mOisMode == 7 || mOisMode == 8 || (mOisMode == 2 && !mOisPositionHeld);
    int32_t xHigh, xLow, yHigh, yLow;
    OisHardStopPosGet(&xHigh, &xLow, &yHigh, &yLow, window);
    // The distance to the nearer stop on each axis, of which the smaller counts. With stops at
    // ±100 µm and a position of (30, -80), the distances are 70 and 20, so 20 is kept.
    const double dx = fmin(fabs(xHigh / 256.0 - X), fabs(xLow / 256.0 - X));
    const double dy = fmin(fabs(yHigh / 256.0 - Y), fabs(yLow / 256.0 - Y));
    s.minStop = static_cast<float>(fmin(s.minStop, fmin(dx, dy)));
    // Sorts the distance from the centre, in µm, into six bins. A value on a boundary goes up, so
    // 90 falls into bin 1, except that 175 still belongs to bin 4.
    const uint32_t bin = r < 90 ? 0 : r < 110 ? 1 : r < 130 ? 2 : r < 150 ? 3 : r <= 175 ? 4 : 5;
    ++s.bins[bin];
}

// The OIS statistics section (51) from the frame's OIS sums.
void CLensCtrlDrv::OisStatsWrite(uint8_t* st) {
    memset(st, 0, kOisStatsBytes);
    Put<uint16_t>(st, 0, 8);
    st[2] = 1;
    const auto& s = mOisSums;
    const uint64_t n = mOisStatsReset ? 0 : s.n;
    const auto deviation = [n](double sum, double sum2) {
        const double mean = sum / n, v = sum2 / n - mean * mean;
        return static_cast<float>(v > 0 ? sqrt(v) : 0.0);
    };
    const auto u16 = [](float v) { return static_cast<uint16_t>(!(v > 0) ? 0 : v > 65535 ? 65535 : v); };
    // A frame without events keeps zeros in these fields, and the lambdas are never called with n
    // at 0. The detection counters and settling measures below do not depend on n.
    if (n) {
        Put<float>(st, 4, deviation(s.r, s.r2));
        Put<float>(st, 8, deviation(s.d, s.d2));
        Put<float>(st, 12, s.maxD), Put<float>(st, 16, s.maxR), Put<float>(st, 20, s.minR),
            Put<float>(st, 24, s.minStop);
        memcpy(st + 28, s.bins, sizeof s.bins);
        Put<float>(st, 52, static_cast<float>(s.power / n));
        Put<uint16_t>(st, 100, u16(s.maxCurrent)), Put<uint16_t>(st, 102, u16(s.maxTotal));
    }
    if (mEsDetectionOn && mOisModel) {
        uint32_t second = 0, first = 0;
        mOisModel->GetEsDetectionCounters(&second, &first);
        Put<uint32_t>(st, 56, second), Put<uint32_t>(st, 60, first);
    }
    OisSettlingStatsWrite(st);
}

// The settling measures (settle count, step, residual), each as the
// larger of its axes: the last measurement's, the mean and the maximum,
// compared as the unsigned words the record keeps.
void CLensCtrlDrv::OisSettlingStatsWrite(uint8_t* st) const {
    const int32_t last[6] = {mSettle.settle[0], mSettle.stepSize[0], mSettle.residual[0],
                             mSettle.settle[1], mSettle.stepSize[1], mSettle.residual[1]};
    const auto larger = [](uint32_t a, uint32_t b) { return a > b ? a : b; };
    for (size_t k = 0; k < 3; ++k) {
        // Entries k and k + 3 are the same measure on the two axes. As unsigned words, a negative
        // value outranks any positive one: -1 against 5 yields 4294967295.
        Put<uint32_t>(st, 64 + 4 * k, larger(static_cast<uint32_t>(last[k]), static_cast<uint32_t>(last[k + 3])));
        // This value is the average of the two axes' means, so 4 and 6 give 5.
        Put<float>(st, 76 + 4 * k, (mSettle.mean[k] + mSettle.mean[k + 3]) / 2);
        Put<uint32_t>(st, 88 + 4 * k, larger(mSettle.maximum[k], mSettle.maximum[k + 3]));
    }
}

// A section that took its log's samples (none when the search failed).
void CLensCtrlDrv::LogCounted(unsigned log, int samples) {
    if (!mMetaLogCollect) return;
    // A frame whose search failed still counts, with no samples added, so the two counters
    // together show how often a log yielded nothing.
    ++mLogCounters[log].frames;
    mLogCounters[log].samples += static_cast<uint32_t>(samples > 0 ? samples : 0);
}

// Fills the enabled sections for one frame. A null frame changes nothing. The result tells whether
// the OIS or the motion statistics section was available; the focus sections do not affect it.
bool CLensCtrlDrv::UpdateHostLensSections(const sLCFrameInfo* frame, const CLCMotionDataRing* ring, uint8_t* host,
                                          size_t bytes) {
    const bool oisOn = mMetaData >> kSectionOis & 1, statsOn = mMetaData >> kSectionMotionStats & 1;
    if (!frame) return false;
    if (mMetaLogCollect) {
        const bool off[2] = {!oisOn, !(mMetaData >> kSectionAps & 1)}, noLog[2] = {!mOisLog, !mApsLog};
        for (unsigned k = 0; k < 2; ++k) {
            if (off[k]) ++mLogCounters[k].off;
            if (noLog[k]) ++mLogCounters[k].noLog;
        }
    }
    UpdateHostInputLensFields(host, bytes);
    uint8_t* stats = statsOn ? SectionOf(host, bytes, kSectionMotionStats, kMotionStatsBytes) : nullptr;
    uint8_t* ois = oisOn ? SectionOf(host, bytes, kSectionOis, kOisBytes) : nullptr;
    // Runs before either motion update, so a frame without samples still carries defined
    // statistics. It accepts the null that stands for a section not found.
    LCMotionStatsInit(stats);
    const sLCMotionFrame f = {frame->start, frame->end,  frame->frame, static_cast<uint32_t>(mChannel),
                              mLogRate,     mHmdThinning};
    if (ois) {
        Put<uint16_t>(ois, 0, 7);
        const uint32_t motion =
            LCUpdateMotionArray(f, ring, stats, ois + kMotionSamplesAt, ois + kAbwcAt, mMotionFrameStatus);
        Put<uint16_t>(ois, 4, static_cast<uint16_t>(motion));
        int samples = 0;
        // The log is emptied only while its section exists in the block. Otherwise records gather
        // until the log is full, and further ones are refused.
        if (mOis && mOisLog) {
            samples = LCMoveLogSamples(Name(), "OIS", *mOisLog, frame->end, mHmdThinning, ois + kOisSamplesAt);
            LogCounted(0, samples);
        }
        Put<uint16_t>(ois, 2, static_cast<uint16_t>(samples > 0 ? samples : 0));
    } else if (stats) {
        LCUpdateMotionArray(f, ring, stats, nullptr, nullptr, mMotionFrameStatus);
    }
    // The focus actuator's logs.
    uint8_t* aps = mFocus && (mMetaData >> kSectionAps & 1) ? SectionOf(host, bytes, kSectionAps, kApsBytes) : nullptr;
    if (aps) {
        Put<uint16_t>(aps, 0, 9);
        const int n =
            mApsLog ? LCMoveLogSamples(Name(), "APS", *mApsLog, frame->end, mHmdThinning, aps + kApsSamplesAt) : 0;
        if (mApsLog) LogCounted(1, n);
        Put<uint16_t>(aps, 2, static_cast<uint16_t>(n > 0 ? n : 0));
        Put<uint32_t>(aps, kApsStatusAt, mApsStatusFlags);
    }
    uint8_t* reduced = mFocus && (mMetaData >> kSectionApsReduced & 1)
                           ? SectionOf(host, bytes, kSectionApsReduced, kApsReducedBytes)
                           : nullptr;
    if (reduced) {
        Put<uint16_t>(reduced, 0, 1);
        const int n = mApsReducedLog ? LCMoveLogSamples(Name(), "APS reduced", *mApsReducedLog, frame->end,
                                                        mHmdThinning, reduced + kApsSamplesAt)
                                     : 0;
        Put<uint16_t>(reduced, 2, static_cast<uint16_t>(n > 0 ? n : 0));
    }
    if (uint8_t* st = mOis && (mMetaData >> kSectionOisStats & 1)
                          ? SectionOf(host, bytes, kSectionOisStats, kOisStatsBytes)
                          : nullptr)
        OisStatsWrite(st);
    if (uint8_t* st = mFocus && (mMetaData >> kSectionApsStats & 1)
                          ? SectionOf(host, bytes, kSectionApsStats, kApsStatsBytes)
                          : nullptr)
        ApsStatsWrite(st);
    // The AF assist's record goes out once.
    if (mFocus && (mMetaData >> kSectionAfAssist & 1)) {
        if (uint8_t* a = SectionOf(host, bytes, kSectionAfAssist, kApsAuxBytes)) {
            // The copy comes first because the record's byte 0 is not filled by
            // ApsUpdateEstimatorStates and has to be set afterwards.
            memcpy(a, mApsAux, kApsAuxBytes);
            a[0] = 3;
        }
        // Cleared even when the block had no room for the section, so an old estimate cannot show
        // up in a later frame. Until the estimator reports again, the record holds only zeros
        // apart from byte 0.
        memset(mApsAux, 0, sizeof mApsAux);
    }
    return ois || stats;
}

// Stores the estimator's latest state for ApsStatsWrite and, when the AF assist section is
// enabled, prepares that section's record. A later call before the frame's update overwrites the
// earlier one.
void CLensCtrlDrv::ApsUpdateEstimatorStates(const sLCPFLEstimatorState* s) {
    if (!s) return;
    mApsEstimatorState[0] = s->depthMm, mApsEstimatorState[1] = s->confidencePercent;
    mApsEstimatorState[2] = s->pflErrorRaw, mApsEstimatorState[3] = s->correction;
    if (!mFocus || !(mMetaData >> kSectionAfAssist & 1)) return;
    // Positions on the 0-255 scale also mapped onto the closed-loop search
    // range in the modes that search it.
    int32_t high = 0, low = 0;
    const bool mapped = mApsMode == 1 || mApsMode == 3;
    if (mapped) mFocus->ClosedLoopFocusSearchLimitsGet(&high, &low);
    const auto map = [&](float v) {
        // 0 maps to low and 255 to high. With limits of 200 and 1000, 127.5 becomes 600. In other
        // modes the position passes through unchanged.
        return mapped ? v * static_cast<float>(high - low) / 255.0f + static_cast<float>(low) : v;
    };
    uint8_t* r = mApsAux;
    const float c = s->confidencePercent;
    r[1] = s->depthValid, r[2] = s->windowDetected;
    r[3] = !(c > 0) ? 0 : c >= 255.0f ? 255 : static_cast<uint8_t>(c);
    Put<uint64_t>(r, 4, IspTimeCodeGet());
    Put<float>(r, 12, s->pdafDefocus), Put<float>(r, 16, s->afAuxValue);
    Put<float>(r, 20, s->depthLensPosition), Put<float>(r, 24, map(s->depthLensPosition));
    Put<float>(r, 28, static_cast<float>(mApsTarget));
    Put<float>(r, 32, s->depthMm), Put<float>(r, 36, s->pflError);
    Put<float>(r, 40, s->pflErrorRaw), Put<float>(r, 44, s->correction);
    Put<float>(r, 48, s->blobCorrection), Put<float>(r, 52, s->fdrDelta);
    r[56] = s->focusLocked, r[57] = s->lowError, r[58] = s->converged, r[59] = s->frameFlag;
    Put<float>(r, 60, s->sharedDistanceMm);
    Put<float>(r, 64, s->sharedPosition), Put<float>(r, 68, map(s->sharedPosition));
    r[72] = s->sharedUsed;
}

// The APS steps' sums since the frame began (positions and errors in µm).
void CLensCtrlDrv::ApsStatsWrite(uint8_t* st) {
    memset(st, 0, kApsStatsBytes);
    Put<uint16_t>(st, 0, 11);
    const uint64_t n = mApsStatsReset ? 0 : mApsSampleCount;
    st[2] = n ? 1 : 0;
    // The instability mark and the estimator's state come before the test of n, so they go out
    // even for a frame without focus steps.
    st[40] = mApsInstability ? 1 : 0;
    memcpy(st + 44, mApsEstimatorState, sizeof mApsEstimatorState);
    if (!n) return;
    const auto deviation = [n](double sum, double sum2) {
        const double mean = sum / n, v = sum2 / n - mean * mean;
        return static_cast<float>(v > 0 ? sqrt(v) : 0.0);
    };
    const auto q8 = [](float um) {
        const double v = static_cast<double>(um) * 256;
        return static_cast<int32_t>(!(v == v)           ? 0
                                    : v > 2147483647.0  ? 2147483647.0
                                    : v < -2147483648.0 ? -2147483648.0
                                                        : v);
    };
    const auto u16 = [](float v) { return static_cast<uint16_t>(!(v > 0) ? 0 : v > 65535 ? 65535 : v); };
    Put<float>(st, 4, deviation(mApsSums.p, mApsSums.p2));
    Put<int32_t>(st, 8, q8(mApsSums.maxP)), Put<int32_t>(st, 12, q8(mApsSums.minP));
    // Besides going to the host, this deviation is kept in the member. A frame without steps
    // returns earlier and leaves the previous value there.
    mApsLargeTrackingError = deviation(mApsSums.e, mApsSums.e2);
    Put<float>(st, 16, mApsLargeTrackingError);
    Put<uint32_t>(st, 20, static_cast<uint32_t>(q8(mApsSums.maxError)));
    Put<float>(st, 24, static_cast<float>(mApsSums.z / n / 256));
    Put<float>(st, 28, static_cast<float>(mApsSums.w / n));
    Put<float>(st, 32, static_cast<float>(mApsSums.e_ / n));
    Put<float>(st, 36, static_cast<float>(mApsSums.current / n));
    Put<uint16_t>(st, 60, u16(mApsSums.maxCurrent));
    Put<uint16_t>(st, 62, u16(mApsSums.maxTotal));
}

// Copies the enabled lens sections into another block. Offsets are looked up in each block
// separately, because the two may place a section differently. A section that is absent from or
// does not fit either block is skipped.
void CLensCtrlDrv::CopyHostLensSections(uint8_t* to, size_t toBytes, const uint8_t* from, size_t fromBytes) const {
    static constexpr struct {
        uint32_t section;
        size_t bytes;
    } kSections[] = {{kSectionOis, kOisBytes},           {kSectionMotionStats, kMotionStatsBytes},
                     {kSectionAps, kApsBytes},           {kSectionApsStats, kApsStatsBytes},
                     {kSectionOisStats, kOisStatsBytes}, {kSectionApsReduced, kApsReducedBytes},
                     {kSectionAfAssist, kApsAuxBytes}};
    for (const auto& k : kSections) {
        if (!(mMetaData >> k.section & 1)) continue;
        uint8_t* d = SectionOf(to, toBytes, k.section, k.bytes);
        const size_t s = SectionAt(from, fromBytes, k.section, k.bytes);
        // When both blocks are the same memory, source and destination coincide, and memcpy must
        // not be given overlapping ranges.
        if (d && s && d != from + s) memcpy(d, from + s, k.bytes);
    }
    uint8_t* d = SectionOf(to, toBytes, hostmeta::kSectionCapture, kInputBytes);
    const size_t s = SectionAt(from, fromBytes, hostmeta::kSectionCapture, kInputBytes);
    if (!d || !s || d == from + s) return;
    // Unlike the sections above, the capture section is not copied whole: only the listed ranges
    // of the present drivers are taken, and the rest keeps the destination's own values.
    for (const auto& f : kInputFields)
        if (f.ois ? mOis != nullptr : mFocus != nullptr) memcpy(d + f.at, from + s + f.at, f.bytes);
}
