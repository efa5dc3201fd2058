// The exposure path's entries of a sequence or bracket, drop frames, and
// the repeating-IR cycle: a fixed pattern of exposures and strobe settings
// that the repeating queue replays frame after frame.
#include <string.h>

#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CImageCaptureCoreAE";
constexpr int32_t kStart = 1, kNewExposure = 2, kCancel = 6;

// Id and payload are written together, because readers in this file take a unit as filled only
// when its id equals its slot's. Payload bytes past sizeof(T) keep what they held.
template <typename T>
void put(sUpdateUnit* u, uint16_t id, const T& payload) {
    static_assert(sizeof(T) <= sUpdateUnit::kPayloadBytes, "a unit's payload fits");
    u->id = id;
    memcpy(u->payload, &payload, sizeof payload);
}

// Copying the bytes out avoids alignment and aliasing trouble. The id is not checked here: callers
// compare it first, or they could read an earlier use's bytes.
template <typename T>
T get(const sUpdateUnit* u) {
    T v;
    memcpy(&v, u->payload, sizeof v);
    return v;
}

// nextStrobe is the strobe type of the frame the set's exposure unit is meant for, not of the
// frame its strobe unit lights. AEUpdateRepeatingIRexp reads it back to pick the exposures it
// replaces.
void mark(sUpdateUnit* const* set, bool atFrameStart, bool repeat, uint32_t nextStrobe) {
    sUpdateUnit* m = set[kUnitMarker];
    m->id = kUnitMarker;
    m->releaseAtFrameStart = atFrameStart;
    m->repeat = repeat;
    memcpy(m->payload, &nextStrobe, sizeof nextStrobe);
}

}  // namespace

// Fields this does not touch, such as digitalGain, binningGain, hdrRatio and frameNumber, keep
// what the caller put in the record, so they have to be filled elsewhere.
void CICExposurePath::GetEitParams(sAEMetaData* r, const EITUpdateParams& e, uint32_t evBias, bool projector,
                                   uint32_t strobeType, uint32_t strobeWord) {
    r->updateFlags = e.updateFlags;
    r->frameLength = e.frameLength;
    // An entry without a frame length (the exposure filter's main-flash
    // frames) leaves the sensor's: 0 lines would set its shortest frame.
    if (!e.frameLength) r->updateFlags = static_cast<uint16_t>(r->updateFlags & ~kFlagFrameLength);
    r->exposure = e.exposure;
    r->analogGain = e.analogGain;
    r->ispGain = e.ispGain;
    r->sifrExposure = e.sifrExposure;
    r->sifrAnalogGain = e.sifrAnalogGain;
    r->sifrIspGain = e.sifrIspGain;
    r->gainScale = e.gainScale;
    memcpy(r->reportWords16, e.reportWord, sizeof r->reportWords16);
    r->bracketMode = e.bracketMode;
    r->bracketSubMode = e.bracketSubMode;
    r->bracketIndex = e.bracketIndex;
    r->bracketMarks = e.bracketMarks;
    r->previewEnqueue = e.previewEnqueue;
    r->litFrame = e.litFrame;
    r->restoreAfter = e.restoreAfter;
    r->captureEv = e.captureEv;
    r->oisTime = e.oisTime;
    r->hold = 0;
    r->copyFirst = e.copyFirst;
    // evBias is unsigned but taken as signed, so a negative bias still subtracts. The sum is held
    // to 0..255: an evOffset of 10 with 0xFFFFFFEC (-20) gives -10 and stores 0, while 200 plus
    // 100 stores 255.
    const int32_t extra = static_cast<int32_t>(e.evOffset) + static_cast<int32_t>(evBias);
    r->extraValue = static_cast<uint16_t>(extra < 0 ? 0 : extra > 255 ? 255 : extra);
    r->sifrReadoutOffset = e.sifrReadoutOffset;
    r->sifrSkipRatio = e.sifrSkipRatio;
    r->sifrRequest = e.sifrRequest;
    r->splitPD = e.splitPD;
    r->reportByte = e.reportByte[0];
    r->reportWords64[0] = e.report64;
    // The caller's strobe replaces the record's only for an entry that asks for a strobe without
    // the projector flag. The type takes the first four bytes, where AEUpdateRepeatingIRexp looks
    // for it.
    if (projector && (e.updateFlags & kFlagStrobe) && !(e.updateFlags & kFlagProjector)) {
        memcpy(r->strobe, &strobeType, 4);
        memcpy(r->strobe + 4, &strobeWord, 4);
    }
}

// Carries over the exposure, gains and frame length but resets the marks that belonged to one
// frame, so that litFrame or restoreAfter is not repeated with the saved values. The flags are a
// fixed set, whatever the source asked for; frameNumber and lux stay as they were in the target.
void CICExposurePath::SaveExposureParams(sAEMetaData* to, const sAEMetaData* from) const {
    to->exposure = from->exposure;
    to->frameLength = from->frameLength;
    to->analogGain = from->analogGain;
    to->digitalGain = from->digitalGain;
    to->ispGain = from->ispGain;
    to->sifrReadoutOffset = from->sifrReadoutOffset;
    to->sifrSkipRatio = from->sifrSkipRatio;
    to->sifrRequest = from->sifrRequest;
    to->sifrExposure = from->sifrExposure;
    to->sifrAnalogGain = from->sifrAnalogGain;
    to->sifrDigitalGain = from->sifrDigitalGain;
    to->sifrIspGain = from->sifrIspGain;
    to->binningGain = from->binningGain;
    to->hdrRatio = from->hdrRatio;
    to->splitPD = from->splitPD;
    to->previewEnqueue = 0;
    to->reportByte = 0;
    to->litFrame = 0;
    to->restoreAfter = 0;
    to->gainScale = kUnity;
    to->updateFlags = 0x17E;
}

// Fills only the frame record and bracket units, so the exposure and gains in r are recorded for
// the frame without units of their own to program them. False means nothing was queued and
// mDropped rose by one.
bool CICExposurePath::AEUpdateSplitAndEnqueDropBKT(sAEMetaData* r) {
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    if (!mQueue->UpdateFetchFromPool(set, false)) {
        CLogger::Print("ERR: %s: ch %zu no update units left: result dropped\n", kSource,
                       static_cast<size_t>(mChannel));
        ++mDropped;
        return false;
    }
    sUnitFrameRecord rec{};
    rec.analogGain = r->analogGain;
    rec.digitalGain = r->digitalGain;
    rec.ispGain = r->ispGain;
    rec.sifrDigitalGain = r->sifrDigitalGain;
    rec.binningGain = r->binningGain;
    rec.hdrRatio = r->hdrRatio;
    rec.frameLength = r->frameLength;
    rec.exposure = static_cast<uint32_t>(r->exposure);
    rec.updateFlags = r->updateFlags;
    rec.frameNumber = r->frameNumber;
    rec.previewEnqueue = r->previewEnqueue;
    rec.restoreAfter = r->restoreAfter;
    memcpy(rec.reportWords32, r->reportWords32, sizeof rec.reportWords32);
    rec.lux = r->lux;
    put(set[kUnitFrameRecord], kUnitFrameRecord, rec);
    const sUnitBracket b{r->bracketMode, r->bracketSubMode, 1, 1, r->litFrame, r->captureEv,
                         r->oisTime,     r->reportByte,     0, 0};
    put(set[kUnitBracket], kUnitBracket, b);
    if (!mQueue->UpdatePut(set)) {
        mQueue->UpdateReturn(set);
        ++mDropped;
        return false;
    }
    return true;
}

// ---- repeating IR

void CICExposurePath::RefuseWithoutPattern(int32_t kind) {
    CLogger::Print("ERR: %s: ch %zu AE kind %d without its cycle pattern: result dropped\n", kSource,
                   static_cast<size_t>(mChannel), static_cast<int>(kind));
    ++mDropped;
}

void CICExposurePath::AeControlRepeatIREnque(sAEMetaDataIR* r) {
    if (!mRepeating || !mSensor) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("WRN: %s: ch %zu AE kind %d: no repeating queue\n", kSource, static_cast<size_t>(mChannel),
                           static_cast<int>(r->controlKind));
        return;
    }
    switch (r->controlKind) {
        case kStart: AEUpdateSplitAndEnqueRepeatingIR(r); break;
        case kNewExposure: AEUpdateRepeatingIRexp(r); break;
        case kCancel: AEUpdateCancelRepeatingIR(r); break;
        default: return;
    }
    // Reached for the three known kinds even when the handler queued nothing; another kind returns
    // above and leaves the number alone. CurrentRecord stamps it on the manual setters' records.
    mNextFrameNumber = r->frameNumber;
}

// Takes the set off the caller's hands either way: it is queued, or returned and counted as
// dropped. Callers must not return it a second time.
bool CICExposurePath::RepeatingPut(sUpdateUnit* const* set) {
    if (mRepeating->UpdatePut(set)) return true;
    mRepeating->UpdateReturn(set);
    CLogger::Print("ERR: %s: ch %zu repeating queue full: a set dropped\n", kSource, static_cast<size_t>(mChannel));
    ++mDropped;
    return false;
}

// Cycle sets come in pairs: A at the frame start with exposure and strobe, then B with the gain
// and frame record. This takes up to three sets off the head, so it must run before the flush in
// AERepeatingIRLeadingEntries, and the queue has to be rebuilt afterwards. With B0 A1 B1 queued,
// pending is B0's record and last is B1's; with A1 B1 A2 there is no pending record and last is
// again B1's.
void CICExposurePath::RepeatingInFlight(sUnitFrameRecord* pending, bool* hasPending, sUnitFrameRecord* last,
                                        bool* hasLast) {
    *hasPending = *hasLast = false;
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    if (mRepeating->UpdateQueueSize() <= 2 || !mRepeating->UpdatePeek(set) || !set[kUnitMarker]->repeat) return;
    // A head set that is not for the frame start is the second half of a pair whose first half has
    // left the queue, so its record is still owed.
    if (!set[kUnitMarker]->releaseAtFrameStart) {
        mRepeating->UpdateGet(set);
        if (set[kUnitFrameRecord]->id == kUnitFrameRecord) {
            *pending = get<sUnitFrameRecord>(set[kUnitFrameRecord]);
            *hasPending = true;
        }
        mRepeating->UpdateReturn(set);
    }
    for (int k = 0; k < 2 && mRepeating->UpdateGet(set); ++k) {
        if (k == 1 && set[kUnitFrameRecord]->id == kUnitFrameRecord) {
            *last = get<sUnitFrameRecord>(set[kUnitFrameRecord]);
            *hasLast = true;
        }
        mRepeating->UpdateReturn(set);
    }
}

// Empties the queue and lays down the sets that lead out of the old cycle: the pending record
// first, then a pair whose frame-start set has repeat off. On a start that pair sends entry 0's
// exposure; on a cancel it writes neither exposure nor frame length.
void CICExposurePath::AERepeatingIRLeadingEntries(sAEMetaDataIR* r, const sUnitFrameRecord* pending,
                                                  const sUnitFrameRecord* last, bool cancel) {
    mRepeating->UpdateFlush();
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    if (pending && mRepeating->UpdateFetchFromPool(set, false)) {
        put(set[kUnitFrameRecord], kUnitFrameRecord, *pending);
        RepeatingPut(set);
    }
    const sAEMetaDataIR::sPatternEntry& e0 = r->pattern[0];
    sUpdateUnit* a[CImageCaptureMultiQ::kMaxQueues] = {};
    sUpdateUnit* b[CImageCaptureMultiQ::kMaxQueues] = {};
    if (!mRepeating->UpdateFetchFromPool(a, true)) return;
    if (!mRepeating->UpdateFetchFromPool(b, false)) {
        mRepeating->UpdateReturn(a);
        return;
    }
    mark(a, true, false, e0.strobeType);
    if (!cancel) {
        // The cycle's first set programs the following entry's exposure while the strobe fires for
        // entry 0, so entry 0's own exposure has to go out here, one frame earlier.
        put(a[kUnitExposure], kUnitExposure,
            sUnitExposure{static_cast<uint32_t>(AdjustExposure(e0.exposure, e0.frameLength)), 0, 0});
        put(a[kUnitFrameLength], kUnitFrameLength, sUnitFrameLength{e0.frameLength, 0});
    }
    if (last) {
        put(a[kUnitStrobe], kUnitStrobe, sUnitStrobe{1, last->exposure, 0, 0});  // the projector off
        // The frame keeps the last one's exposure and gains, but its strobe is off; with the
        // strobe fields left in, the record would describe a lit frame.
        sUnitFrameRecord closing = *last;
        closing.strobeType = closing.strobeType2 = closing.strobeValue = closing.strobeWord2 = 0;
        put(b[kUnitFrameRecord], kUnitFrameRecord, closing);
    }
    RepeatingPut(a);
    RepeatingPut(b);
}

void CICExposurePath::AEUpdateSplitAndEnqueRepeatingIR(sAEMetaDataIR* r) {
    if (!r->updateFlags) return;
    const uint32_t n = r->entryCount;
    // Checked before RepeatingInFlight takes sets off the queue, so a refused result does not
    // disturb the cycle in progress.
    if (n == 0 || n > sAEMetaData::kEntries) {
        CLogger::Print("ERR: %s: ch %zu a cycle of %u entries (1 to %u): result dropped\n", kSource,
                       static_cast<size_t>(mChannel), n, sAEMetaData::kEntries);
        ++mDropped;
        return;
    }
    sUnitFrameRecord pending{}, last{};
    bool hasPending = false, hasLast = false;
    RepeatingInFlight(&pending, &hasPending, &last, &hasLast);
    AERepeatingIRLeadingEntries(r, hasPending ? &pending : nullptr, hasLast ? &last : nullptr, false);
    // A one-entry cycle is queued twice, as four sets. A single pair would be two, and
    // RepeatingInFlight takes nothing from a queue that short.
    const uint32_t iterations = n < 2 ? 2 : n;
    uint32_t fittedCur = static_cast<uint32_t>(AdjustExposure(r->pattern[0].exposure, r->pattern[0].frameLength));
    for (uint32_t k = 0; k < iterations; ++k) {
        // The last entry is followed by the first, which closes the loop. Three entries give
        // (0,1), (1,2), (2,0); one entry gives (0,0) twice.
        const uint32_t cur = n == 1 ? 0 : k, next = n == 1 || k + 1 == iterations ? 0 : k + 1;
        const sAEMetaDataIR::sPatternEntry &c = r->pattern[cur], &x = r->pattern[next];
        const uint32_t fittedNext = static_cast<uint32_t>(AdjustExposure(x.exposure, x.frameLength));
        sUpdateUnit* a[CImageCaptureMultiQ::kMaxQueues] = {};
        sUpdateUnit* b[CImageCaptureMultiQ::kMaxQueues] = {};
        if (!mRepeating->UpdateFetchFromPool(a, true) || !mRepeating->UpdateFetchFromPool(b, false)) {
            if (a[0]) mRepeating->UpdateReturn(a);
            CLogger::Print("ERR: %s: ch %zu no update units left for the cycle\n", kSource,
                           static_cast<size_t>(mChannel));
            ++mDropped;
            return;
        }
        // The sensor takes the exposure a frame ahead: set A programs the
        // next entry's while the strobe fires for this one.
        mark(a, true, true, x.strobeType);
        put(a[kUnitExposure], kUnitExposure, sUnitExposure{fittedNext, 0, 0});
        put(a[kUnitFrameLength], kUnitFrameLength, sUnitFrameLength{x.frameLength, 0});
        // The duration is the current entry's fitted exposure, which the pair before this one
        // programmed, so the strobe lasts as long as the exposure.
        put(a[kUnitStrobe], kUnitStrobe, sUnitStrobe{1, fittedCur, c.strobeType, c.strobeWord[0]});
        mark(b, false, true, 0);
        put(b[kUnitAnalogGain], kUnitAnalogGain, sUnitAnalogGain{c.analogGain, 0, 0});
        sUnitFrameRecord rec{};
        rec.strobeType = rec.strobeType2 = c.strobeType;
        rec.strobeValue = c.strobeWord[0];
        rec.strobeWord2 = c.strobeWord[1];
        rec.frameLength = c.frameLength;
        rec.exposure = fittedCur;
        rec.analogGain = c.analogGain;
        rec.digitalGain = rec.sifrDigitalGain = kUnity;
        rec.ispGain = c.ispGain;
        rec.binningGain = r->binningGain;
        rec.hdrRatio = r->hdrRatio;
        rec.updateFlags = r->updateFlags;
        rec.frameNumber = r->frameNumber;
        // The cycle's frames name its result, so the exposure filter sees
        // its next request due once the cycle runs.
        rec.aeCounter = r->aeCounter;
        rec.lux = r->lux;
        memcpy(rec.reportWords32, r->reportWords32, sizeof rec.reportWords32);
        put(b[kUnitFrameRecord], kUnitFrameRecord, rec);
        if (!RepeatingPut(a) || !RepeatingPut(b)) return;
        fittedCur = fittedNext;
    }
}

// Every repeating set of the cycle whose strobe type is the result's takes
// the new exposure; the cycle keeps its length and order.
void CICExposurePath::AEUpdateRepeatingIRexp(sAEMetaDataIR* r) {
    if (!r->updateFlags) return;
    const uint32_t e = static_cast<uint32_t>(AdjustExposure(r->exposure, r->frameLength));
    uint32_t type = 0;
    memcpy(&type, r->strobe, sizeof type);
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    // The size is read once and counts one full turn. Sets go back to the tail as they are
    // handled, so looping until the queue is empty would not end.
    for (uint32_t i = mRepeating->UpdateQueueSize(); i > 0 && mRepeating->UpdateGet(set); --i) {
        if (set[kUnitMarker]->repeat) {
            uint32_t nextType;
            memcpy(&nextType, set[kUnitMarker]->payload, sizeof nextType);
            // The exposure unit is for the next frame and is matched by the marker's type; the
            // strobe and record are for the current frame and are matched by their own. In a cycle
            // of types 1 and 2, the set that lights type 1 holds type 2's exposure: a result for
            // type 2 changes that exposure but not the strobe duration beside it.
            if (set[kUnitExposure]->id == kUnitExposure && nextType == type) {
                sUnitExposure u = get<sUnitExposure>(set[kUnitExposure]);
                u.exposure = e;
                put(set[kUnitExposure], kUnitExposure, u);
            }
            if (set[kUnitStrobe]->id == kUnitStrobe) {
                sUnitStrobe u = get<sUnitStrobe>(set[kUnitStrobe]);
                if (u.type == type) {
                    u.duration = e;
                    put(set[kUnitStrobe], kUnitStrobe, u);
                }
            }
            if (set[kUnitFrameRecord]->id == kUnitFrameRecord) {
                sUnitFrameRecord u = get<sUnitFrameRecord>(set[kUnitFrameRecord]);
                if (u.strobeType == type) {
                    u.exposure = e;
                    u.frameNumber = r->frameNumber;
                    u.aeCounter = r->aeCounter;
                    put(set[kUnitFrameRecord], kUnitFrameRecord, u);
                }
            }
        }
        RepeatingPut(set);
    }
}

void CICExposurePath::AEUpdateCancelRepeatingIR(sAEMetaDataIR* r) {
    // The same handover as for a start, with no new cycle queued behind it: the flush in
    // AERepeatingIRLeadingEntries is what removes the repeating sets.
    sUnitFrameRecord pending{}, last{};
    bool hasPending = false, hasLast = false;
    RepeatingInFlight(&pending, &hasPending, &last, &hasLast);
    AERepeatingIRLeadingEntries(r, hasPending ? &pending : nullptr, hasLast ? &last : nullptr, true);
}

// Looked at by one turn of the cycle: the order stays.
bool CICExposurePath::RepeatingSetsQueued() {
    bool any = false;
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    for (uint32_t i = mRepeating->UpdateQueueSize(); i > 0 && mRepeating->UpdateGet(set); --i) {
        any = any || set[kUnitMarker]->repeat;
        RepeatingPut(set);
    }
    return any;
}

void CICExposurePath::AEUpdateRepeatingIRVsize(sAEMetaDataIR* r) {
    constexpr int32_t kKeepCycle = 5;
    if (!r || !r->updateFlags) return;
    // mRepeating is tested first because RepeatingSetsQueued uses it unchecked. Without a cycle
    // even a kKeepCycle result takes the ordinary path.
    if (!mRepeating || !RepeatingSetsQueued()) {
        AEUpdateSplitAndEnque(r);
        return;
    }
    if (r->controlKind == kKeepCycle) return;
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    for (uint32_t i = mRepeating->UpdateQueueSize(); i > 0 && mRepeating->UpdateGet(set); --i) {
        if (set[kUnitMarker]->repeat) {
            // The frame length is held twice: the frame-start set programs it and the other set's
            // record reports it. Both change together so that the record agrees with the sensor.
            if (set[kUnitMarker]->releaseAtFrameStart) {
                sUnitFrameLength u = set[kUnitFrameLength]->id == kUnitFrameLength
                                         ? get<sUnitFrameLength>(set[kUnitFrameLength])
                                         : sUnitFrameLength{};
                u.lines = r->frameLength;
                put(set[kUnitFrameLength], kUnitFrameLength, u);
            } else if (set[kUnitFrameRecord]->id == kUnitFrameRecord) {
                sUnitFrameRecord u = get<sUnitFrameRecord>(set[kUnitFrameRecord]);
                u.frameLength = r->frameLength;
                put(set[kUnitFrameRecord], kUnitFrameRecord, u);
            }
        }
        RepeatingPut(set);
    }
}

// Handled sets go to the tail, so the cyclic order holds while the head moves on by up to three
// sets. A null argument skips its step and takes no set, and later steps then act nearer the head.
// With fewer than four sets queued, *exposureOut is left unwritten.
void CICExposurePath::SplitAEIRLeadingBKT(sAEMetaDataIR*, const sUnitFrameRecord* record, uint32_t* exposureOut,
                                          const sUnitFrameRecord* record2) {
    constexpr uint32_t kLeastSets = 4;
    if (!mRepeating || mRepeating->UpdateQueueSize() < kLeastSets) return;
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    // Peeked first, because a frame-start set at the head must stay there for the exposure step
    // below.
    if (record && mRepeating->UpdatePeek(set) && !set[kUnitMarker]->releaseAtFrameStart) {
        mRepeating->UpdateGet(set);
        put(set[kUnitFrameRecord], kUnitFrameRecord, *record);
        RepeatingPut(set);
    }
    if (exposureOut && mRepeating->UpdateGet(set)) {
        *exposureOut = set[kUnitExposure]->id == kUnitExposure ? get<sUnitExposure>(set[kUnitExposure]).exposure : 0;
        RepeatingPut(set);
    }
    if (record2 && mRepeating->UpdateGet(set)) {
        put(set[kUnitFrameRecord], kUnitFrameRecord, *record2);
        RepeatingPut(set);
    }
}
