// The AF-assist record: import with its checks and the ports of the older
// versions, export of version 5, and what a loaded record sets. A record
// is read only as far as the size the host gave: each version has its
// size, and a record whose size is not its version's is dropped.
#include "camera/algorithms/lens/lens_af_assist_record.h"

#include <stdlib.h>
#include <string.h>

#include "framework/debug/crc16.h"
#include "framework/log/logger.h"

namespace {

// Marks a record without samples; it lies beyond the ring, so code that indexes with
// lastValidSample must bound it first.
constexpr uint16_t kNoSample = 0xFFFF;
constexpr int32_t kLimitMargin = 1280;       // 5 µm above the history's largest
constexpr int32_t kHistoryVariation = 5120;  // 20 µm
constexpr int32_t kLargeCorrection = 5120;
constexpr uint64_t kRecentSeconds = 86400;
constexpr uint32_t kHistoryForLimit = 10;

// Walks backwards through a ring of n slots: 0 in a ring of 10 gives 9. An i of n or more would
// not be brought back inside, so callers bound it first.
uint16_t stepDown(uint16_t i, uint16_t n) {
    return i == 0 ? static_cast<uint16_t>(n - 1) : static_cast<uint16_t>(i - 1);
}

template <typename T>
T smaller(T a, T b) {
    return a < b ? a : b;
}

// The expected size of a version; 0 for one not read.
uint32_t sizeOf(uint8_t version) {
    switch (version) {
        case 3: return sizeof(sLCAPEPersistenceBlob_V3);
        case 4: return sizeof(sLCAPEPersistenceBlob_V4);
        // Versions above 5 share the size of version 5, which Import then treats as a minimum
        // instead of an exact match.
        default: return version >= 5 ? sizeof(sLCAPEPersistenceBlob_V5) : 0;
    }
}

}  // namespace

int APEPersistentDataPortFromV3toV4(const sLCAPEPersistenceBlob_V3* in, sLCAPEPersistenceBlob_V4* out) {
    using V4 = sLCAPEPersistenceBlob_V4;
    // Fields that the older layout does not fill stay zero, including the flags of the history
    // entries.
    memset(out, 0, sizeof *out);
    out->version = V4::kVersion;
    out->afmode = in->afmode;
    const float t = in->lensTemperatureC * 16.0f;
    // A temperature outside the int16_t range, or NaN, becomes 0 before the cast could be
    // undefined; 30.5 °C is stored as 488.
    out->lensTemperatureC = t >= -32768.0f && t <= 32767.0f ? static_cast<int16_t>(t) : 0;
    out->validSamples = smaller<uint16_t>(in->validSamples, V4::kSamples);
    out->lastValidSample = smaller<uint16_t>(in->lastValidSample, V4::kSamples - 1);
    // Copies from the newest sample backwards. Both cursors start equal and wrap at the same
    // length, so the samples keep their slots.
    for (uint16_t k = 0, from = out->lastValidSample, to = out->lastValidSample; k < out->validSamples; ++k) {
        out->samples[to] = in->samples[from];
        from = stepDown(from, V4::kSamples), to = stepDown(to, V4::kSamples);
    }
    out->apsEndStopCorrUm = in->apsEndStopCorrUm;
    out->apsEndStopCorrValid = in->apsEndStopCorrValid;
    // The correction is taken from the newest sample, and is 0 when there is none.
    out->corr = in->validSamples ? in->samples[out->lastValidSample].corr : 0;
    out->pflHistoryCount = smaller<uint8_t>(in->pflHistoryCount, V4::kHistory);
    out->pflHistoryIndex = smaller<uint8_t>(in->pflHistoryIndex, V4::kHistory - 1);
    for (uint16_t k = 0, from = out->pflHistoryIndex, to = out->pflHistoryIndex; k < out->pflHistoryCount; ++k) {
        // The history index is one past the newest entry, so the cursors step down before the
        // copy; the sample loop above copies first because its index is the newest itself.
        from = stepDown(from, V4::kHistory), to = stepDown(to, V4::kHistory);
        out->history[to].corr = in->historyCorr[from];
        // The older values are in half degrees: 60 means 30 °C and becomes 480 sixteenths.
        out->history[to].temperatureX16 = static_cast<int16_t>(in->historyTemperature[from] * 8);
    }
    return 0;
}

int APEPersistentDataPortFromV4toV5(const sLCAPEPersistenceBlob_V4* in, sLCAPEPersistenceBlob_V5* out) {
    using V4 = sLCAPEPersistenceBlob_V4;
    using V5 = sLCAPEPersistenceBlob_V5;
    memset(out, 0, sizeof *out);
    out->version = V5::kVersion;
    out->afmode = in->afmode;
    out->lensTemperatureC = in->lensTemperatureC;
    out->validSamples = smaller<uint16_t>(in->validSamples, V5::kSamples);
    out->lastValidSample = smaller<uint16_t>(in->lastValidSample, V5::kSamples - 1);
    // The V4 index is its own, within its 300 samples.
    uint16_t from = smaller<uint16_t>(in->lastValidSample, V4::kSamples - 1);
    // The two rings wrap at their own lengths. Going back from the newest sample keeps the order
    // by age, and if not all fit, it is the oldest that are left behind.
    for (uint16_t k = 0, to = out->lastValidSample; k < out->validSamples; ++k) {
        out->samples[to] = in->samples[from];
        from = stepDown(from, V4::kSamples), to = stepDown(to, V5::kSamples);
    }
    out->apsEndStopCorrUm = in->apsEndStopCorrUm;
    out->apsEndStopCorrValid = in->apsEndStopCorrValid;
    out->corr = in->corr;
    out->pflHistoryCount = smaller<uint8_t>(in->pflHistoryCount, V5::kHistory);
    out->pflHistoryIndex = smaller<uint8_t>(in->pflHistoryIndex, V5::kHistory - 1);
    // Bounded by both ring lengths, so that no older entry is copied twice.
    const uint8_t count = smaller<uint8_t>(out->pflHistoryCount, V4::kHistory);
    uint16_t hFrom = smaller<uint16_t>(in->pflHistoryIndex, V4::kHistory - 1);
    for (uint16_t k = 0, to = out->pflHistoryIndex; k < count; ++k) {
        hFrom = stepDown(hFrom, V4::kHistory), to = stepDown(to, V5::kHistory);
        const sLCAPEHistoryV4& h = in->history[hFrom];
        out->history[to].corr = h.corr;
        out->history[to].temperatureX16 = h.temperatureX16;
        out->history[to].esCalX256 = h.esCalX256;
        // Dropping the other bits matters for 0x40: the ported entry has an all-zero covariance,
        // and with that bit set APEPersistentDataSet would load it into mP.
        out->history[to].flags = h.flags & 0x20;
    }
    return 0;
}

void CLCAPERecord::Reset() {
    memset(&mBlob, 0, sizeof mBlob);
    mBlob.version = sLCAPEPersistenceBlob_V5::kVersion;
    // Zero would name a real slot, so the cleared record needs the marker set after the memset.
    mBlob.lastValidSample = kNoSample;
    mMaxCorrection = kMaxCorrectionDefault;
    mTrainingStatus = 0;
    mLoaded = mApplied = mLowError = mDirty = false;
    mLoadedCorrection = 0;
}

// Writes the live record as version 5. The header fields are set in mBlob itself before the copy,
// and the CRC is taken over the copied bytes, so it covers them too.
int CLCAPERecord::Export(const char* name, void* out, uint16_t* crc, uint64_t* recordTime, uint8_t* flags,
                         bool learned) {
    // Returns before crc, recordTime or flags are written, so the caller's variables keep their
    // old values.
    if (!out) {
        CLogger::Print("%s: %s: Invalid NULL param", name, "APEPersistentDataGet");
        return 1;
    }
    const bool valid = learned;
    mBlob.version = sLCAPEPersistenceBlob_V5::kVersion;
    mBlob.flags = valid ? 1 : 0;
    mBlob.exported = 1;
    memcpy(out, &mBlob, kBytes);
    if (flags) *flags = mBlob.flags;
    if (crc) *crc = CRC16Buff(out, kBytes, 0xFFFF);
    if (recordTime) *recordTime = mRecordTime;
    if (mTrace.verbose) CLogger::Print("%s %s: valid %u \n", name, "APEPersistentDataGet", valid ? 1u : 0u);
    return 0;
}

// The checks run from size to version to CRC, and mBlob is not written until they have passed, so
// a dropped record leaves the earlier one in place. The caller sets the limit and the trace
// beforehand, because Init uses both.
int CLCAPERecord::Import(const char* name, const void* in, uint32_t size, uint16_t crc, uint64_t recordTime,
                         uint64_t currentTime, uint32_t apsMode) {
    static const char* const kFn = "APEPersistentDataSet";
    if (!in) {
        CLogger::Print("%s: %s: Invalid NULL param", name, kFn);
        return 1;
    }
    CLogger::Print("%s: %s: Save %llus Load %llus Delta %llus \n", name, kFn,
                   static_cast<unsigned long long>(currentTime), static_cast<unsigned long long>(recordTime),
                   static_cast<unsigned long long>(currentTime - recordTime));
    mRecordTime = recordTime;
    // An empty input counts as version 0, so its first byte is not read and it is dropped as not
    // supported.
    const uint8_t version = size ? static_cast<const uint8_t*>(in)[0] : 0;
    const uint32_t need = sizeOf(version);
    // A newer version is read as version 5 only with at least its bytes.
    const bool sized = version > sLCAPEPersistenceBlob_V5::kVersion ? size >= need : size == need;
    if (need && !sized) {
        CLogger::Print("%s: %s: v %d size mismatch, dropping  ", name, kFn, version);
        return 1;
    }
    if (!need) {
        CLogger::Print("%s: %s: ver %u not supported dropping", name, kFn, version);
        CLogger::Print("%s: %s: cant convert blob from %d to %d", name, kFn, version, 5);
        return 1;
    }
    // The CRC runs over the size the host gave, so for a longer, newer record it includes the
    // bytes that are not copied.
    if (version >= 4 && CRC16Buff(in, size, 0xFFFF) != crc) {
        CLogger::Print("%s: %s: v %d invalid CRC, dropping ", name, kFn, version);
        return 1;
    }
    if (version >= 5) {
        memcpy(&mBlob, in, kBytes);
    } else {
        // Older records climb one version at a time, 3 to 4 to 5. Copying into local structs also
        // avoids relying on the alignment of the host's buffer.
        sLCAPEPersistenceBlob_V4 v4;
        if (version == 3) {
            sLCAPEPersistenceBlob_V3 v3;
            memcpy(&v3, in, sizeof v3);
            APEPersistentDataPortFromV3toV4(&v3, &v4);
        } else {
            memcpy(&v4, in, sizeof v4);
        }
        APEPersistentDataPortFromV4toV5(&v4, &mBlob);
    }
    // The times are unsigned, so a record time later than the current one would wrap to a huge
    // age; it counts as 0 instead. Init reads this value and has to come after.
    mElapsedSinceSave = recordTime <= currentTime ? currentTime - recordTime : 0;
    Init(name, apsMode);
    return 0;
}

// The loaded record's header and history, as the verbose switch asks.
void CLCAPERecord::TraceHeader(const char* name) const {
    using V5 = sLCAPEPersistenceBlob_V5;
    const sLCAPEPersistenceBlob_V5& b = mBlob;
    const int ch = mTrace.channel;
    CLogger::Print("%s: ch %d version %d, afmode %d \n", name, ch, b.version, b.afmode);
    CLogger::Print("%s: ch %d validSamples %d, lastValidSample %d \n", name, ch, b.validSamples, b.lastValidSample);
    CLogger::Print("%s: ch %d lensTemperatureC %f, apsEndStopCorrUm %f \n", name, ch,
                   static_cast<double>(b.lensTemperatureC) / 16.0, static_cast<double>(b.apsEndStopCorrUm) / 256.0);
    CLogger::Print("%s: ch %d apsEndStopCorrValid %d, pflHistoryCount %d, pflHistoryIndex %d \n", name, ch,
                   b.apsEndStopCorrValid, b.pflHistoryCount, b.pflHistoryIndex);
    // The count comes straight from the record, so it is bounded before the loop reads the array.
    const uint8_t count = smaller<uint8_t>(b.pflHistoryCount, V5::kHistory);
    for (uint8_t i = 0; i < count; ++i) {
        const sLCAPEHistoryV5& h = b.history[i];
        CLogger::Print("ch %d hist [%d] corr %.2f temp %.2f ESCal: %.2f dTSesn %.2f dBFLdT %.2f Offs %.2f\n", ch, i,
                       h.corr / 256.0, h.temperatureX16 / 16.0, h.esCalX256 / 256.0, h.dTSesnX16 / 16.0,
                       static_cast<double>(mTrace.eflTempCoeff + h.dBFLdTDelta), static_cast<double>(h.offsetDelta));
    }
}

// The correction limit from the newest ten history entries, the history's
// variation bit, and whether the newest entry's learning state is usable.
void CLCAPERecord::HistoryLimit(const char* name, uint8_t count) {
    using V5 = sLCAPEPersistenceBlob_V5;
    const sLCAPEPersistenceBlob_V5& b = mBlob;
    const int ch = mTrace.channel;
    // These start values need at least one entry to replace them, otherwise hi - lo below would
    // overflow. Init calls this with a count above zero.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    const uint16_t at = smaller<uint8_t>(b.pflHistoryIndex, V5::kHistory - 1);
    uint16_t i = at;
    for (uint32_t k = 0; k < smaller<uint32_t>(count, kHistoryForLimit); ++k) {
        i = stepDown(i, V5::kHistory);
        lo = smaller<int32_t>(lo, b.history[i].corr);
        hi = hi > b.history[i].corr ? hi : b.history[i].corr;
    }
    // The largest magnitude plus 5 µm: entries from -3000 to 2000 give 3000 + 1280 = 4280. The
    // next line can lower the limit but not raise it.
    const int32_t spread = (abs(hi) > abs(lo) ? abs(hi) : abs(lo)) + kLimitMargin;
    mMaxCorrection = smaller(mMaxCorrection, spread);
    // Init reads this bit and refuses the low-error state for a varying history. Entries from
    // -3000 to 2000 differ by 5000, which is still within 5120.
    mTrainingStatus =
        hi - lo > kHistoryVariation ? mTrainingStatus | kStatusHistoryVaries : mTrainingStatus & ~kStatusHistoryVaries;
    CLogger::Print("%s ch %d: Maximum offsetCorrection allowed  %f \n", name, ch,
                   static_cast<double>(mMaxCorrection) / 256.0);
    CLogger::Print("%s ch %d: Variation in blob history %f (%f , %f) \n", name, ch,
                   static_cast<double>(hi - lo) / 256.0, static_cast<double>(lo) / 256.0,
                   static_cast<double>(hi) / 256.0);
    // This part reports the newest entry's state; APEPersistentDataSet does the loading.
    const uint16_t last = stepDown(b.pflHistoryIndex < V5::kHistory ? b.pflHistoryIndex : 0, V5::kHistory);
    if (b.history[last].flags & 0x40) CLogger::Print("%s ch %d: valid RLS in last session, using \n", name, ch);
}

void CLCAPERecord::Init(const char* name, uint32_t apsMode) {
    using V5 = sLCAPEPersistenceBlob_V5;
    const sLCAPEPersistenceBlob_V5& b = mBlob;
    const int ch = mTrace.channel;
    if (mTrace.verbose) TraceHeader(name);
    // The record's own counts and indices are host data: held inside the
    // record's arrays before they index anything (the record keeps them).
    const uint8_t count = smaller<uint8_t>(b.pflHistoryCount, V5::kHistory);
    const uint16_t newest = smaller<uint16_t>(b.lastValidSample, V5::kSamples - 1);
    // Has to run before the correction is judged, as it may lower mMaxCorrection and sets the
    // variation bit, both of which are used below.
    if (count) HistoryLimit(name, count);
    // A record without samples still has its history limit applied, but offers no correction.
    if (!b.validSamples) return;
    mLoaded = true;
    mDirty = false;
    const int32_t c = b.corr;
    mLoadedCorrection = b.corr;
    CLogger::Print("%s ch %d: Mode:%d APE Persistent corr %f (%f vs %f)\n", name, ch, b.afmode, c / 256.0,
                   abs(c) / 256.0, mMaxCorrection / 256.0);
    CLogger::Print("%s ch %d: Temp %f \n", name, ch, b.lensTemperatureC / 16.0);
    bool low = false;
    // A correction equal to the limit is already refused. With a limit of 4280, 4279 is applied
    // and 4280 is not, though mLoadedCorrection holds the value either way.
    if (abs(c) < mMaxCorrection) {
        mApplied = true;
        // The optical offset is the module's plus c, so the correction in
        // use is c itself.
        CLogger::Print("%s ch %d: APE Persistent corr %f delta %f)\n", name, ch, c / 256.0, c / 256.0);
        if (mElapsedSinceSave < kRecentSeconds && apsMode == b.afmode) {
            CLogger::Print("%s ch %d: APE converged recently (delta %llu) \n", name, ch,
                           static_cast<unsigned long long>(mElapsedSinceSave));
            // The newest sample's low-error bit counts only if the record is under a day old and
            // was made in the same mode; otherwise low stays false.
            low = (b.samples[newest].flags & 0x10) != 0;
        } else {
            mTrainingStatus |= kStatusNotRecent;
        }
        // Overrides the stored bit: above 20 µm, or with a varying history, the correction is
        // still applied but the learning starts at full gain.
        if (abs(c) > kLargeCorrection || (mTrainingStatus & kStatusHistoryVaries)) low = false;
        mTrainingStatus |= kStatusLoaded;
    }
    // Written on both paths, so a refused correction also clears a low-error state left by an
    // earlier import.
    mLowError = low;
}
