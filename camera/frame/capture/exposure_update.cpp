// The exposure path: fitting, splitting into frame sets, and the release.
#include "camera/frame/capture/exposure_update.h"
#include "camera/frame/capture/strobe_kinds.h"

#include <string.h>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr const char* kSource = "CImageCaptureCoreAE";
constexpr uint32_t kNoRepeatChannel = 5;  // the depth channel releases nothing
constexpr int32_t kProjectorFrameKind = 4;
// Host metadata section 2 (exposure).
constexpr size_t kMetaExposureUsAt = 0, kMetaAnalogGainAt = 4, kMetaDigitalGainAt = 6, kMetaSensorGainAt = 8,
                 kMetaGainProductAt = 5252, kMetaIspGainAt = 5256, kMetaBracketBytesAt = 12, kMetaRepeatsAt = 1740,
                 kMetaRepeatsBytes = 6;

// Gives x / y as a fixed-point ratio where 256 is 1.0, rounded to nearest: 1000 over 300 gives
// (256000 + 150) / 300 = 853, about 3.33. The product is formed in 64 bits so that it cannot wrap.
// A zero divisor returns x unchanged.
uint32_t roundedDiv(uint32_t x, uint32_t y) { return y ? static_cast<uint32_t>((uint64_t{x} * 256 + y / 2) / y) : x; }
uint16_t sat16(uint64_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); }
uint32_t sat32(uint64_t v) { return static_cast<uint32_t>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); }

}  // namespace

// ---- what the sensor holds

void CICExposurePath::sHistory::Push(int64_t from, uint32_t value, bool sent) {
    // A full history drops its oldest entry by shifting the rest down, so the entries stay in push
    // order. At depends on that order, since it searches from the newest end.
    if (n == kHistory) {
        memmove(e, e + 1, sizeof(sApplied) * (kHistory - 1));
        --n;
    }
    e[n++] = {from, value, sent};
}

// Finds the value in force at frame f: the newest entry that had taken effect by then and whose
// write succeeded. With value A sent for frame 10 and value B failed for frame 11, frame 11 still
// answers A. When only failed writes cover the frame the answer is 0, which RecordFrame reads as
// "keep the previous value". The fallback is returned when no entry covers the frame.
uint32_t CICExposurePath::sHistory::At(int64_t f, uint32_t fallback) const {
    bool unsent = false;
    for (uint32_t i = n; i-- > 0;) {
        if (e[i].from > f) continue;
        if (e[i].sent) return e[i].value;
        unsent = true;
    }
    return unsent ? 0 : fallback;
}

CICExposurePath::CICExposurePath(CImageCaptureAEMultiQ* queue, uint64_t channel, CImageCaptureAEMultiQ* repeating)
    : mQueue(queue), mRepeating(repeating), mChannel(channel) {}

// Brings the path back to the state before a first frame. The histories must be emptied together
// with the frame index, because their entries are keyed by it and the count starts again. mCurrent
// keeps its settings here; the cleared mHaveRecord stops the infrared restore and the
// repeated-strobe test from relying on them.
void CICExposurePath::Reset() {
    if (mQueue) mQueue->UpdateFlush();
    if (mRepeating) mRepeating->UpdateFlush();
    mExposureSent = {};
    mGainSent = {};
    mFrameLengthSent = {};
    // At -1 the first FrameStartSeen makes the index 0. A release before any frame start treats -1
    // as frame 0.
    mFrameIndex = -1;
    // Zero means no length was released yet, so FrameLengthReleased compares the first one with
    // the configuration's maximum rate.
    mReleasedRateQ8 = 0;
    mHeldFrameLines = 0;
    mFrameEndSeen = false;
    mFrameDataSent = false;
    mReleasedAtFrameStart = false;
    mHaveRecord = false;
    mAeStable = 0;
    mRepeatingSuspended = false;
}

void CICExposurePath::FrameStartSeen(uint64_t timeCode) {
    mTFrameStart = timeCode;
    mFrameEndSeen = false;
    mFrameDataSent = false;
    // The index is the time base of the sent-value histories: ReleaseSet files a write under the
    // index plus the sensor's delay, and RecordFrame looks it up by the index at release.
    ++mFrameIndex;
    // A frame of a bracket is one its own record names: the frames after
    // the bracket's last keep its settings but belong to none.
    mCurrent.bracketIndex = 0xFF;
    mCurrent.bracketMarks = 0;
}

void CICExposurePath::FrameEndSeen(uint64_t timeCode) {
    mTFrameEnd = timeCode;
    mFrameEndSeen = true;
}

// Ticks per sensor line, with the split-PD length used only while that mode is on and reports a
// length. Zero means the length is unknown, and callers must test for it before they divide.
uint32_t CICExposurePath::LineLength() const {
    if (!mSensor) return 0;
    if (mSensor->SplitPDOnGet() && mSensor->TotalHSizeSPDGet()) return mSensor->TotalHSizeSPDGet();
    return mSensor->TotalHSizeGet();
}

uint64_t CICExposurePath::NowUs() { return ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())); }

// Converts sensor clock ticks to microseconds: 10,200,000 ticks at 1.02 GHz are 10,000 us. The
// result saturates at 32 bits, and is 0 without a sensor or a clock rate.
uint32_t CICExposurePath::TicksToUs(uint64_t ticks) const {
    const uint32_t clock = mSensor ? mSensor->MainClockGet() : 0;
    return clock ? sat32(ticks * 1000000u / clock) : 0;
}

// Both sides must agree: the sensor's mode has to be on, and the result has to carry either a skip
// ratio or a request. The fitting, the gain split and the overlay all decide on the second readout
// through this test.
bool CICExposurePath::SifrInUse(const sAEMetaData* r) const {
    return mSensor && mSensor->IsSifrOnGet() && (r->sifrSkipRatio || r->sifrRequest);
}

// The exposure line of the debug overlay's AE panel: each chain in seconds
// of the result's clock, in ticks, and its analog gain; the SIFR chain only
// while SIFR is in use. No result carries a clock word here, and the ticks
// are the sensor's: a result without one is timed by the sensor's main
// clock (1.02 GHz only without that), or its seconds would be off by the
// two clocks' ratio.
void CICExposurePath::OverlayRequest(const sAEMetaData* r) const {
    constexpr double kDefaultClock = 1020000000.0;
    COverlayService* o = COverlayService::instance;
    if (!o || !(o->Flags() & eDebugOverlay_flagAE)) return;
    const uint32_t sensorClock = mSensor ? mSensor->MainClockGet() : 0;
    const double clock = r->clockWord  ? static_cast<double>(r->clockWord)
                         : sensorClock ? static_cast<double>(sensorClock)
                                       : kDefaultClock;
    sDebugOverlay_ae_ic ic{};
    ic.exposure = static_cast<float>(static_cast<double>(r->exposure) / clock);
    ic.exposureTicks = r->exposure;
    ic.gain = static_cast<float>(r->analogGain) / 256.0f;
    if (SifrInUse(r)) {
        ic.sifrExposure = static_cast<float>(static_cast<double>(r->sifrExposure) / clock);
        ic.sifrExposureTicks = r->sifrExposure;
        ic.sifrGain = static_cast<float>(r->sifrAnalogGain) / 256.0f;
    }
    // Only the low eight update flags fit the overlay's mask; the higher ones are cut off.
    ic.requestMask = static_cast<uint8_t>(r->updateFlags);
    o->setICAEData(static_cast<int>(mChannel), ic);
}

// ---- AE input

void CICExposurePath::AeControl(unsigned long, void* aeResult, bool) {
    if (!aeResult) return;
    sAEMetaData* r = static_cast<sAEMetaData*>(aeResult);
    // Stability is taken from each non-null result, including one that is dropped further down.
    mAeStable = r->aeStable;
    // Every handler starts with the result's trace point.
    if (CRPCClient::instance)
        CRPCClient::instance->TracePost2Host(8, 8, ktrace::kGetaeirq, ZIV_thread_get_current_id(), 0, 0);
    // The kind decides where the gain after the analog stage sits. Kinds 0 and 0x101 bring it in
    // ispGain, so it is moved to digitalGain and the ISP stage starts at unity; 0x102 is passed on
    // with its gains as given. The remaining kinds are cast to the infrared result type, so the
    // caller must really have passed one.
    switch (r->controlKind) {
        case 0:
        case 0x101:
            r->digitalGain = r->ispGain;
            r->ispGain = kUnity;
            AeControlRegular(r);
            break;
        case 0x102: AeControlRegular(r); break;
        case 0x100: AeControlSequence(r); break;
        default: AeControlRepeatIREnque(static_cast<sAEMetaDataIR*>(r)); break;
    }
}

// A multi-camera bracket's entries: this channel's block, else the plain
// list; null (the result dropped with a line) past the blocks the result holds.
const sAEMetaData::sCameraBlock* CICExposurePath::CameraBlockOf(const sAEMetaData* r, bool* refused) {
    *refused = false;
    if (!r->bracketActive || (r->bracketMode != kBracketMode17 && r->bracketMode != kBracketMode101)) return nullptr;
    // The count is tested before the loop because it comes with the result and the block array has
    // a fixed size. A bracket that holds no block for this channel is not refused; it falls back
    // to the plain entry list.
    if (r->cameraBlockCount > sAEMetaData::kCameraBlocks) {
        CLogger::Print("ERR: %s: ch %zu %u camera blocks, at most %u: result dropped\n", kSource,
                       static_cast<size_t>(mChannel), r->cameraBlockCount, sAEMetaData::kCameraBlocks);
        *refused = true;
        return nullptr;
    }
    for (uint32_t b = 0; b < r->cameraBlockCount; ++b)
        if (r->cameraBlocks[b].channel == mChannel) return &r->cameraBlocks[b];
    return nullptr;
}

// Turns one result into one queued update per bracket entry, or a single update for a plain
// result. The same result object is refilled, fitted and split for each entry, so whatever must
// survive the loop (frame number, counter, EV bias) is copied out first. Records that bring the
// old exposure back are queued after a lit frame or at the end of an infrared sequence.
void CICExposurePath::AeControlRegular(sAEMetaData* r) {
    bool refused = false;
    const sAEMetaData::sCameraBlock* block = CameraBlockOf(r, &refused);
    uint32_t count = r->bracketActive ? (block ? block->entryCount : r->entryCount) : 1;
    // The entry count is checked before any entry is read. Too many entries drop the whole result,
    // so no part of a bracket is queued and the running frame number stays as it was.
    if (!refused && r->bracketActive && count > sAEMetaData::kEntries) {
        CLogger::Print("ERR: %s: ch %zu %u entries, at most %u: result dropped\n", kSource,
                       static_cast<size_t>(mChannel), count, sAEMetaData::kEntries);
        refused = true;
    }
    if (refused) {
        ++mDropped;
        return;
    }
    const EITUpdateParams* entries = block ? block->entries : r->entries;
    const uint32_t* strobeTypes = block ? block->entryStrobeType : r->entryStrobeType;
    const uint32_t* strobeWords = block ? block->entryStrobeWord : r->entryStrobeWord;
    const uint16_t base = r->frameNumber;
    // A bracket's frames each take one step of the exposure filter's update
    // counter from the result's: the filter moved its own on by as many,
    // and waits for a frame with its count (a flash's three frames left the
    // next flash waiting on the first's for ever).
    const uint16_t counter = r->aeCounter;
    // An infrared capture sequence leaves the sensor at its last frame's
    // exposure and pattern: what runs now (once a frame ran) comes back
    // after it, as the frame the burst's counter steps to.
    const bool irSequence = r->bracketActive && !r->litFrame && IRSequenceMode(r->bracketMode) && count && mHaveRecord;
    if (irSequence) {
        // The restore record must be built before the loop, while mCurrent still describes what
        // ran before the burst. The strobe flag and the current type and value are added so that
        // the pattern returns together with the exposure.
        RestoreRebuild();
        mRestore.updateFlags = static_cast<uint16_t>(mRestore.updateFlags | kFlagStrobe);
        memcpy(mRestore.strobe, &mCurrent.strobeType, 4);
        memcpy(mRestore.strobe + 4, &mCurrent.strobeValue, 4);
    }
    // Each entry's EV offset is taken from the result's own bias, not from
    // the entry before it's.
    const uint16_t evBias = r->extraValue;
    for (uint32_t k = 0; k < count; ++k) {
        if (r->bracketActive) {
            GetEitParams(r, entries[k], evBias, true, strobeTypes[k], strobeWords[k]);
            // A pattern-block frame fires the projector with its own mode.
            if (!block && mEntryModes && (r->updateFlags & kFlagProjector))
                memcpy(r->strobe, mEntryModes[k], sizeof r->strobe);
            // An entry's frame length is given the sensor's extra lines. A zero length gets none
            // and stays zero until AdjustExposure raises it to the configuration's shortest.
            if (r->frameLength) r->frameLength += mSensor ? mSensor->FrameLengthExtraLinesGet() : 0;
            r->aeCounter = static_cast<uint16_t>(counter + k);
        }
        // A lit entry overrides exposure and strobe, so the way back is saved from the applied
        // settings before the entry is queued.
        if (r->litFrame) RestoreCopyMake(r);
        // A preview entry without its enqueue mark is skipped but still uses up its number: with
        // base 100 and three entries, skipping the second queues 100 and 102, and the next number
        // is 103.
        if ((r->updateFlags & kFlagPreview) && !r->previewEnqueue) continue;
        if (r->bracketActive && r->copyFirst) {
            // The copy goes first, lit; the result itself is then unlit.
            mBracketCopy = *r;
            mBracketCopy.litFrame = 1;
            if (r->litFrame == 1) mBracketCopy.restoreAfter = 1;
            r->litFrame = 0;
            AdjustExposure(&mBracketCopy, true);
            AdjustAEGains(&mBracketCopy);
            mBracketCopy.frameNumber = static_cast<uint16_t>(base + k);
            AEUpdateSplitAndEnque(&mBracketCopy);
        }
        AdjustExposure(r, true);
        AdjustAEGains(r);
        // Read after AdjustAEGains, which may have widened the gain flags.
        mLastFlags = r->updateFlags;
        r->frameNumber = static_cast<uint16_t>(base + k);
        AEUpdateSplitAndEnque(r);
        // The restore record follows its lit frame directly, with the next frame number and
        // counter. It needs the record made by RestoreCopyMake or RestoreRebuild, hence the
        // validity test; mode 101 brackets do not take this way back.
        if (r->bracketActive && r->restoreAfter == 1 && r->bracketMode != kBracketMode101 && mRestoreValid) {
            mRestore.frameNumber = static_cast<uint16_t>(r->frameNumber + 1);
            mRestore.aeCounter = static_cast<uint16_t>(r->aeCounter + 1);
            AEUpdateSplitAndEnque(&mRestore);
        }
    }
    // One restore closes the whole infrared sequence: with base 40 and three entries the frames
    // are 40, 41 and 42, and the restore is 43. The counter advances in the same way.
    if (irSequence && mRestoreValid) {
        mRestore.frameNumber = static_cast<uint16_t>(base + count);
        mRestore.aeCounter = static_cast<uint16_t>(counter + count);
        AEUpdateSplitAndEnque(&mRestore);
    }
    // The running number moves on by the result's entry count (a camera
    // block's for a multi-camera bracket), a plain result's 0: the manual
    // records after it share its number.
    mNextFrameNumber = base + (r->bracketActive ? count : r->entryCount);
}

bool CICExposurePath::IRSequenceMode(uint8_t mode) { return (mode >= 10 && mode <= 14) || mode == 100; }

// What the sensor runs now, to go back to after a lit (flash) frame.
void CICExposurePath::RestoreCopyMake(const sAEMetaData* r) {
    // Builds the return record from the applied settings, while the EV value and control kind come
    // from the lit result. The kind matters to the fit below: 0x102 would switch its gain
    // compensation off. The word at strobe byte 16 is the exposure to return to, which
    // SaveEitParams uses only when the strobe flag is set.
    sAEMetaData applied = AppliedRecord();
    applied.extraValue = r->extraValue;
    applied.controlKind = r->controlKind;
    uint32_t restoreExposure = 0;
    memcpy(&restoreExposure, r->strobe + 16, 4);
    SaveEitParams(&mRestore, &applied, r->updateFlags, restoreExposure);
    AdjustExposure(&mRestore, true);
    mRestoreValid = true;
}

void CICExposurePath::RestoreRebuild() {
    const sAEMetaData applied = AppliedRecord();
    // With no flags passed, SaveEitParams keeps the applied exposure and leaves the strobe alone;
    // the infrared sequence adds its own strobe state afterwards.
    SaveEitParams(&mRestore, &applied, 0, 0);
    AdjustExposure(&mRestore, true);
    mRestoreValid = true;
}

// Rebuilds a result from the current frame record. A stored gain of zero means not yet set and
// becomes unity, since a later stage would otherwise multiply by nothing. The second-readout
// fields stay at their defaults, so the record describes the primary exposure only.
sAEMetaData CICExposurePath::AppliedRecord() const {
    sAEMetaData r{};
    r.exposure = mCurrent.exposureTicks;
    r.analogGain = mCurrent.analogGain ? mCurrent.analogGain : kUnity;
    r.digitalGain = mCurrent.digitalGain ? mCurrent.digitalGain : kUnity;
    r.ispGain = mCurrent.ispGain ? mCurrent.ispGain : kUnity;
    r.binningGain = mCurrent.binningGain ? mCurrent.binningGain : kUnity;
    r.frameLength = mCurrent.frameLength ? mCurrent.frameLength : (mSensor ? mSensor->TotalVSizeGet() : 0);
    return r;
}

void CICExposurePath::SaveEitParams(sAEMetaData* to, const sAEMetaData* from, uint16_t flags,
                                    uint32_t strobeTime) const {
    *to = *from;
    // All bracket, lit-frame and hold marks are cleared so that the copy is split as a plain
    // frame. A leftover lit or restore mark would make it behave like part of the bracket it is
    // meant to end.
    to->bracketActive = to->bracketMode = to->bracketSubMode = to->previewEnqueue = 0;
    to->litFrame = to->restoreAfter = to->hold = to->copyFirst = to->reportByte = 0;
    to->bracketEvOffset = 0;
    to->captureEv = 0;
    to->entryCount = to->cameraBlockCount = 0;
    to->gainScale = kUnity;
    to->updateFlags = 0x17E;
    // Without the strobe flag the exposure copied from the source stands. With it, the given time
    // replaces the exposure, the running strobe type is kept with a value word of all ones, and
    // the flag word gains 0x400.
    if (!(flags & kFlagStrobe)) return;
    const uint32_t type = mCurrent.strobeType, none = 0xFFFFFFFF;
    to->exposure = strobeTime;
    memset(to->strobe, 0, sizeof to->strobe);
    memcpy(to->strobe, &type, 4);
    memcpy(to->strobe + 4, &none, 4);
    to->updateFlags = 0x57E;
}

// Splits every entry of a sequence without the preview skips, lit copies and restore records of
// AeControlRegular, and without stepping the counter. The running number is left at the last
// entry: first number 20 with three entries leaves 22, where a bracket in AeControlRegular leaves
// 23.
void CICExposurePath::AeControlSequence(sAEMetaData* r) {
    if (r->entryCount > sAEMetaData::kEntries) {
        CLogger::Print("ERR: %s: ch %zu %u entries, at most %u: result dropped\n", kSource,
                       static_cast<size_t>(mChannel), r->entryCount, sAEMetaData::kEntries);
        ++mDropped;
        return;
    }
    const uint16_t first = r->frameNumber, evBias = r->extraValue;
    for (uint32_t k = 0; k < r->entryCount; ++k) {
        GetEitParams(r, r->entries[k], evBias, true, r->entryStrobeType[k], r->entryStrobeWord[k]);
        if (r->frameLength) r->frameLength += mSensor ? mSensor->FrameLengthExtraLinesGet() : 0;
        AdjustExposure(r, true);
        // The gain is moved per entry, after GetEitParams has run for it and before AdjustAEGains
        // shares the gain between the stages.
        r->digitalGain = r->ispGain;
        r->ispGain = kUnity;
        AdjustAEGains(r);
        r->frameNumber = static_cast<uint16_t>(first + k);
        AEUpdateSplitAndEnque(r);
    }
    mLastFlags = r->updateFlags;
    // The number of the last entry split, the result's own without one.
    mNextFrameNumber = r->entryCount ? first + r->entryCount - 1u : first;
}

int CICExposurePath::ManualExposureGainSet(uint32_t exposureUs, uint16_t analogGain, uint16_t ispGain,
                                           uint16_t digitalGain, uint32_t rateQ8, uint32_t tag) {
    return ManualExposureGainSet(exposureUs, analogGain, ispGain, digitalGain, rateQ8, tag, nullptr);
}

// Queues an exposure given in microseconds, with its own gains, as a result of kind 0x102. A frame
// rate of zero lets the exposure choose the frame length. The answer is -1 when the sensor, its
// configuration or the line length is missing, and also when the update could not be queued.
int CICExposurePath::ManualExposureGainSet(uint32_t exposureUs, uint16_t analogGain, uint16_t ispGain,
                                           uint16_t digitalGain, uint32_t rateQ8, uint32_t tag,
                                           const uint8_t* projectorMode) {
    if (!mSensor) return -1;
    sCImageSensorConfig c{};
    if (mSensor->ConfigGet(mSensor->CurrentConfigGet(), &c) != 0) return -1;
    const uint32_t line = LineLength();
    // The product is formed in 64 bits: 10,000 us at 1.02 GHz pass through about 1.02e13 before
    // the division gives 10,200,000 ticks.
    const uint64_t ticks = uint64_t{exposureUs} * mSensor->MainClockGet() / 1000000u;
    sAEMetaData r{};
    r.exposure = ticks;
    r.analogGain = analogGain;
    r.ispGain = ispGain;
    r.digitalGain = digitalGain;
    r.binningGain = kUnity;
    r.controlKind = 0x102;
    r.lux = mCurrent.lux;  // a manual exposure leaves the scene's last reading
    // The line length divides in every frame-length calculation below, so a zero has to leave
    // here.
    if (line == 0) return -1;
    if (!projectorMode) ManualSifrSet(&r, exposureUs, rateQ8);
    if (rateQ8) {
        // Lines per frame for the asked rate, where 256 is one frame per second. A 600 MHz pixel
        // clock at 60 fps (15360) with 4000 clocks per line gives 10,000,000 clocks, or 2500
        // lines.
        r.frameLength = static_cast<uint32_t>(uint64_t{c.pixelClock} * 256 / rateQ8 / line);
    } else {
        const uint32_t shortest = c.frameLength;
        const uint32_t longest =
            c.minFrameRate ? static_cast<uint32_t>(uint64_t{c.pixelClock} * 256 / c.minFrameRate / line) : shortest;
        // Without a given rate the frame grows to hold both exposures, from the configuration's
        // shortest length up to the length of its minimum rate. A configuration that names no
        // minimum rate keeps the shortest.
        const uint64_t lines = (ticks + r.sifrExposure) / line;
        r.frameLength = lines < shortest ? shortest : lines > longest ? longest : static_cast<uint32_t>(lines);
    }
    AdjustExposure(&r, false);
    AdjustAEGains(&r);
    r.updateFlags = kFlagExposure | kFlagAnalogGain | kFlagIspGain | kFlagFrameLength | kFlagDigitalGain;
    if (projectorMode) {
        memcpy(r.strobe, projectorMode, kProjectorModeBytes);
        r.updateFlags |= kFlagProjector;
    }
    // The number is used but not advanced here, so successive manual records carry the same one
    // until another result moves it.
    r.frameNumber = static_cast<uint16_t>(mNextFrameNumber);
    mTag = tag;
    return AEUpdateSplitAndEnque(&r) ? 0 : -1;
}

// A mode that reads out twice keeps its second readout under a manual
// exposure: a quarter of the exposure at the same gains, read out a window
// after the first (7.8 ms while the channel runs above 58 fps, else
// 16.086 ms, as the stream's first frames), while the host's frame period
// leaves room for that window. Without it the record would name no second
// readout, and its release would take the second exposure away.
void CICExposurePath::ManualSifrSet(sAEMetaData* r, uint32_t exposureUs, uint32_t rateQ8) const {
    constexpr uint64_t kUsPerSecondQ8 = 256000000;
    constexpr uint32_t kFastRateQ8 = 58 * 256;
    if (!mSensor->IsSifrOnGet()) return;
    const double windowUs = mCurrent.frameRateQ8 > kFastRateQ8 ? 7800.0 : 16086.0;
    // Tests whether the exposure and the window fit into the frame period. At 30 fps (7680) the
    // period is 33,333 us: a 10,000 us exposure needs 26,086 us and keeps the second readout,
    // while 20,000 us needs 36,086 us and goes without. With no rate given there is no period to
    // exceed.
    if (rateQ8 && kUsPerSecondQ8 / rateQ8 <= uint64_t{exposureUs} + static_cast<uint64_t>(windowUs)) return;
    const float lineUs = mSensor->LineTimeGet();
    r->sifrExposure = r->exposure / 4;
    // The window is handed on in sensor lines; an unknown line time gives an offset of zero.
    r->sifrReadoutOffset = lineUs > 0 ? static_cast<uint32_t>(windowUs / lineUs) : 0;
    r->sifrAnalogGain = r->analogGain;
    r->sifrDigitalGain = r->digitalGain;
    r->sifrIspGain = r->ispGain;
    r->sifrRequest = 1;
}

// ---- fitting

void CICExposurePath::AdjustExposure(sAEMetaData* r, bool compensate) {
    // Fits both exposures into the frame and, when allowed, makes up lost exposure with analog
    // gain. The order matters: first the frame length is settled, then the second readout's
    // offset, then each exposure within its own part of the frame. A result whose flags are below
    // 2 sets nothing and is left untouched.
    if (r->updateFlags < 2 || !mSensor) return;
    // No frame is shorter than the configuration's shortest (the exposure
    // filter's main-flash result names none): a shorter one would cut the
    // exposure to it and run the sensor at its frame length.
    if (r->updateFlags & kFlagFrameLength) {
        sCImageSensorConfig c{};
        if (mSensor->ConfigGet(mSensor->CurrentConfigGet(), &c) == 0 && r->frameLength < c.frameLength)
            r->frameLength = c.frameLength;
        // The host's frame rate holds over the exposure filter's frame
        // lengths: the exposure fits into its frame (and the gain takes the
        // rest) rather than the rate going back after one frame.
        if (mHeldFrameLines) r->frameLength = mHeldFrameLines;
    }
    // Kind 0x102 names its gains explicitly, so shortening its exposure must not raise them.
    compensate = compensate && r->controlKind != 0x102;
    const bool sifr = SifrInUse(r);
    // Zero values are only reported here; the result still goes through the fit.
    if ((r->exposure == 0 || r->analogGain == 0 || (sifr && (r->sifrExposure == 0 || r->sifrAnalogGain == 0))) &&
        mDbgLevel >= kDbgLevelError)
        CLogger::Print("ERR: ch %zu, bkt %d exp %llu %llu ag %d %d sifr %d\n", static_cast<size_t>(mChannel),
                       r->bracketActive, static_cast<unsigned long long>(r->exposure),
                       static_cast<unsigned long long>(r->sifrExposure), r->analogGain, r->sifrAnalogGain, sifr);
    if (sifr) {
        // The sensor's answer replaces the requested offset before any fitting, because this one
        // number divides the frame. With 3000 lines and an offset of 1000, the second exposure is
        // fitted into 1000 lines and the first into the remaining 2000, each less the sensor's
        // margin.
        r->sifrReadoutOffset = mSensor->SifrReadoutOffsetQuery(r->sifrReadoutOffset);
        AdjustExposureHelper(&r->sifrExposure, &r->sifrAnalogGain, r->sifrReadoutOffset, compensate, r->splitPD);
    } else {
        // Cleared so that no stale second exposure or offset reaches the sensor units, and so that
        // the primary exposure gets the whole frame below.
        r->sifrExposure = 0;
        r->sifrReadoutOffset = 0;
    }
    const uint32_t lines = r->frameLength > r->sifrReadoutOffset ? r->frameLength - r->sifrReadoutOffset : 0;
    AdjustExposureHelper(&r->exposure, &r->analogGain, lines, compensate, r->splitPD);
}

// Limits an exposure to its window, lets the sensor choose the shutter value, then applies the
// minimum. The minimum comes last and therefore wins over both the window and the sensor's
// rounding. An unknown line length, or a window no larger than the margin, sets no upper limit.
void CICExposurePath::AdjustExposureHelper(uint64_t* exposure, uint16_t* gain, uint32_t frameLines, bool compensate,
                                           bool splitPD) {
    if (!mSensor || !exposure) return;
    uint32_t line = splitPD ? mSensor->TotalHSizeSPDGet() : 0;
    if (!line) {
        sCImageSensorConfig c{};
        line = mSensor->ConfigGet(mSensor->CurrentConfigGet(), &c) == 0 && c.pixelClock ? mSensor->TotalHSizeGet() : 0;
    }
    const uint32_t margin = mSensor->ExposureMarginLinesGet();
    // The margin lines at the end of the window are not available for exposure: 2000 lines with a
    // margin of 10 and 4000 ticks per line allow 7,960,000 ticks.
    const uint64_t longest = uint64_t{frameLines > margin ? frameLines - margin : 0} * line;
    uint64_t e = *exposure;
    if (longest && e >= longest) e = longest;
    e = mSensor->SensorShutterValueQuery(sat32(e));
    const uint32_t shortest = GetMinExposure(static_cast<uint32_t>(mSensor->CurrentConfigGet()));
    if (e < shortest) e = shortest;
    if (compensate && gain && e) {
        const uint64_t most = mEarlierFit ? kEarlierCompensatedGainMax : kCompensatedGainMax;
        // Keeps exposure times gain constant, rounded to nearest: 1,000,000 ticks at gain 256 cut
        // to 500,000 ticks give gain 512. The gain is then held between unity and the limit, so
        // beyond the limit brightness is lost.
        const uint64_t g = (*exposure * *gain + e / 2) / e;
        *gain = static_cast<uint16_t>(g < kUnity ? kUnity : g > most ? most : g);
    }
    *exposure = e;
}

// The shortest exposure allowed now. With one of the two projector kinds fitted it is the larger
// of the sensor's minimum and the projector's, the latter converted from microseconds to ticks.
// Each such call refreshes mProjectorSpec as a side effect; if the specification cannot be read,
// the sensor's minimum stands alone.
uint32_t CICExposurePath::GetMinExposure(uint32_t config) {
    using capture_strobe::kKindProjector, capture_strobe::kKindProjector2;
    constexpr uint64_t kUsPerSecond = 1000000;
    if (!mSensor) return 0;
    const uint32_t shortest = mSensor->MinEITGet(static_cast<int32_t>(config));
    const uint32_t kind = mStrobeDriver ? mStrobeDriver->GetLEDType() : 0;
    if (kind != kKindProjector && kind != kKindProjector2) return shortest;
    if (mStrobeDriver->GetProjectorSpec(&mProjectorSpec) != 0) return shortest;
    mProjectorSpec.minExposureTicks =
        sat32(uint64_t{mProjectorSpec.minExposureUs} * mSensor->MainClockGet() / kUsPerSecond);
    return shortest > mProjectorSpec.minExposureTicks ? shortest : mProjectorSpec.minExposureTicks;
}

uint32_t CICExposurePath::GetMaxExposure(uint32_t config) const {
    return mSensor ? mSensor->MaxIntegrationTimeGet(static_cast<int32_t>(config)) : 0;
}

// Fits a single exposure for callers without a result. No gain is passed, so nothing compensates
// for what the fit cuts off.
uint64_t CICExposurePath::AdjustExposure(uint64_t exposure, uint32_t frameLines) {
    AdjustExposureHelper(&exposure, nullptr, frameLines, false, false);
    return exposure;
}

void CICExposurePath::AdjustAEGains(sAEMetaData* r) {
    if (r->updateFlags < 2 || !mSensor) return;
    const uint32_t clock = mSensor->MainClockGet();
    // More than 1/240 s counts as long, which is 4,250,000 ticks at 1.02 GHz. The result must also
    // permit it and carry a gain limit below 0.5.
    const bool longExposure = r->exposure > clock / 240 && r->gainLimit < 0.5f && r->longExposureGainPermit;
    if (SifrInUse(r)) {
        // The exposure of the larger analog gain goes first (the primary on
        // a tie); the other keeps at least the ISP gain it was given.
        const bool sifrFirst = mEarlierFit ? r->sifrAnalogGain < r->analogGain : r->sifrAnalogGain > r->analogGain;
        uint16_t* a1 = sifrFirst ? &r->sifrAnalogGain : &r->analogGain;
        uint16_t* b1 = sifrFirst ? &r->sifrIspGain : &r->ispGain;
        uint16_t* c1 = sifrFirst ? &r->sifrDigitalGain : &r->digitalGain;
        uint16_t* a2 = sifrFirst ? &r->analogGain : &r->sifrAnalogGain;
        uint16_t* b2 = sifrFirst ? &r->ispGain : &r->sifrIspGain;
        uint16_t* c2 = sifrFirst ? &r->digitalGain : &r->sifrDigitalGain;
        // The two calls must stay in this order: the ISP gain settled for the first exposure
        // becomes the least ISP gain of the second. Both calls take the second exposure's analog
        // gain, as it was before fitting, for their reference.
        AdjustAEGainsHelper(a1, b1, c1, 0, r->gainLimit, *a2, longExposure);
        AdjustAEGainsHelper(a2, b2, c2, *b1, r->gainLimit, *a2, longExposure);
    } else {
        AdjustAEGainsHelper(&r->analogGain, &r->ispGain, &r->digitalGain, 0, r->gainLimit, r->analogGain, longExposure);
    }
    // The fit moves gain between the three stages, so one flagged gain makes all three due.
    // Sending only one of them would leave the sensor and the record with a product that belongs
    // to no result.
    if (r->updateFlags & (kFlagAnalogGain | kFlagIspGain | kFlagDigitalGain))
        r->updateFlags |= kFlagAnalogGain | kFlagIspGain | kFlagDigitalGain;
}

// Redistributes one exposure's gain over the analog (a), ISP (b) and digital (c) stages, keeping
// the product but for rounding and limits. Gain above the analog cap goes to the ISP stage, and
// what exceeds that stage's ceiling goes to the digital one. A non-zero minB instead asks for at
// least that ISP gain, taken out of the analog stage.
void CICExposurePath::AdjustAEGainsHelper(uint16_t* pa, uint16_t* pb, uint16_t* pc, uint16_t minB, float limit,
                                          uint16_t ref, bool longExposure) {
    uint32_t a = *pa < kUnity ? kUnity : *pa, b = *pb < kUnity ? kUnity : *pb, c = *pc < kUnity ? kUnity : *pc;
    const uint32_t ceiling2 = mSecondCeiling - 1;
    const uint32_t lim = limit > 0.0f ? static_cast<uint32_t>(limit * 256.0f) : 0;
    uint32_t cap = mAnalogCeiling;
    // A limit of at least 1.0 lowers the analog cap but cannot raise it above the ceiling: 4.0
    // becomes 1024. A smaller limit leaves the ceiling as the cap.
    if (mEarlierFit ? limit > 1.0f : lim > 255) cap = lim < mAnalogCeiling ? lim : mAnalogCeiling;
    if (cap < kUnity) cap = kUnity;
    // The second stage past its ceiling spills into the third.
    auto spill = [&] {
        if (b > ceiling2) {
            // With a ceiling of 1023 and an ISP gain of 2046, the ratio is 512 (2.0): the ISP gain
            // becomes 1023 and the digital gain doubles.
            const uint32_t t2 = roundedDiv(b, ceiling2);
            b = ceiling2;
            c = c * t2 / 256;
        }
    };
    auto excessToB = [&] {
        const uint32_t t = roundedDiv(a, cap);
        a = cap;
        b = sat32(uint64_t{t} * b / 256);
        spill();
    };
    if (b < minB) {
        const uint32_t r = roundedDiv(minB, b);
        // The ISP gain must grow by r, and the analog gain pays for it. Raising 256 to 512 needs r
        // = 512: an analog gain of 1024 drops to 512. An analog gain of only 384 cannot pay that
        // much, so it is used up whole, leaving ISP 384 and analog at unity.
        if (r >= a) {
            b = a * b / 256;
            a = kUnity;
        } else {
            b = minB;
            a = roundedDiv(a, r);
            if (a > cap) {
                // What still exceeds the analog cap goes straight to the digital stage, which
                // leaves the ISP gain exactly at the minimum just set.
                const uint32_t t = roundedDiv(a, cap);
                a = cap;
                c = c * t / 256;
            }
        }
    } else {
        const uint32_t g = ref < 2048 ? ref : 2048;
        // A long exposure moves analog gain into the ISP stage, up to the reference g of at most
        // 2048. With g = 512 and unity ISP gain, an analog gain of 512 moves over entirely, while
        // 1024 splits into 512 and 512. Only an analog gain above cap times g is cut to the cap
        // instead.
        if (longExposure) {
            if (a > cap * g / 256) excessToB();
            else if (a > kUnity && a <= g) {
                b = a * b / 256;
                a = kUnity;
            } else if (a > g && g) {
                b = g * b / 256;
                a = a * 256 / g;
            }
        } else if (a > cap) {
            excessToB();
        }
    }
    // The sensor may only offer certain gains, so the difference from the wanted one goes to the
    // ISP stage: 1000 wanted and 960 offered give a ratio of 267, and a unity ISP gain becomes
    // 267. An answer of zero is ignored.
    const uint32_t q = mSensor ? mSensor->SensorAnalogGainQuery(a) : a;
    if (q) {
        b = sat32(uint64_t{roundedDiv(a, q)} * b / 256);
        a = q;
    }
    // Needed a second time, since the correction for the sensor's step may have lifted the ISP
    // gain past its ceiling.
    spill();
    *pa = sat16(a);
    *pb = sat16(b);
    *pc = sat16(c);
}

// ---- splitting

bool CICExposurePath::PlaceUnit(sUpdateUnit* const sets[][CImageCaptureMultiQ::kMaxQueues], uint32_t newSets, int q,
                                int offset, uint16_t id, const void* payload, size_t bytes) {
    // The payload is copied into a zeroed buffer, so a short one leaves defined bytes behind it
    // and a long one is cut at the unit's size.
    uint8_t values[sUpdateUnit::kPayloadBytes] = {};
    memcpy(values, payload, bytes < sizeof values ? bytes : sizeof values);
    // Exposure, analog gain and strobe units have to be released at a frame start. Their set is
    // given a marker, which AEUpdateTrigger compares with the moment it is called.
    const bool marks = id == kUnitExposure || id == kUnitAnalogGain || id == kUnitStrobe;
    if (offset >= 0) {
        if (static_cast<uint32_t>(offset) >= newSets) return false;
        // A unit's id is also its slot in the set. The release accepts a slot only when the id
        // stored there matches, so an unused slot is passed over.
        sUpdateUnit* u = sets[offset][id];
        u->id = id;
        memcpy(u->payload, values, sizeof values);
        if (marks) {
            sets[offset][kUnitMarker]->id = kUnitMarker;
            sets[offset][kUnitMarker]->releaseAtFrameStart = 1;
        }
        return true;
    }
    const uint8_t release = 1;
    // A negative offset reaches back into sets that are already queued: with three queued, offset
    // -1 addresses index 2, the last of them. This is how a setting with a long delay gets ahead
    // of its frame without adding frames to the queue.
    return mQueue->UpdateUnitInsert(values, nullptr, &release, q + offset, id) != 0;
}

// The sensor's delays: exposure, gain, strobe and HDR ratio, in frames.
void CICExposurePath::Delays(bool strobeFrame, int* dE, int* dG, int* dP, int* dH) const {
    *dE = static_cast<int>(mSensor->ExposureUpdateDelayGet()) + (strobeFrame ? 2 : 0);
    *dG = static_cast<int>(mSensor->GainUpdateDelayGet()) + (strobeFrame ? 1 : 0);
    *dP = strobeFrame ? 1 : 0;
    // The HDR ratio's delay counts only in an HDR configuration; elsewhere it is zero and does not
    // lengthen the lead.
    const int32_t config = mSensor->CurrentConfigGet();
    *dH = mSensor->IsHDRConfiguration(config) ? static_cast<int>(mSensor->HDRUpdateDelayGet()) : 0;
}

// The offset of the result's frame from the first new set: the longest
// delay, less what the `q` sets already queued absorb (strobe frames in
// pairs).
int CICExposurePath::FrameOffset(uint16_t f, bool strobeFrame, int q, int dE, int dG, int dP, int dH) {
    // Settings go out ahead of the frame they are meant for, and the longest lead decides how many
    // sets are needed. Sets already queued provide part of it: a lead of 2 with one set queued
    // leaves 1, and with two or more queued leaves 0. Strobe frames shorten it by twos only, so a
    // lead of 3 with three queued leaves 1.
    const bool exposure = f & kFlagExposure, gain = f & (kFlagAnalogGain | kFlagDigitalAlways);
    int n = exposure ? dE + dH : 0;
    if (gain && dG > n) n = dG;
    if (dP > n) n = dP;
    if (q <= 0) return n;
    if (strobeFrame) {
        const int pairs = n / 2 < q / 2 ? n / 2 : q / 2;
        return n - 2 * pairs;
    }
    return q <= n ? n - q : 0;
}

sUnitFrameRecord CICExposurePath::FrameRecordOf(const sAEMetaData* r, uint16_t f) const {
    sUnitFrameRecord rec{};
    rec.analogGain = r->analogGain;
    rec.digitalGain = r->digitalGain;
    rec.ispGain = r->ispGain;
    rec.sifrAnalogGain = r->sifrAnalogGain;
    rec.sifrDigitalGain = r->sifrDigitalGain;
    rec.sifrIspGain = r->sifrIspGain;
    rec.binningGain = r->binningGain;
    rec.hdrRatio = r->hdrRatio;
    rec.frameLength = r->frameLength;
    rec.sifrReadoutOffset = r->sifrReadoutOffset;
    rec.exposure = static_cast<uint32_t>(r->exposure);
    rec.sifrExposure = static_cast<uint32_t>(r->sifrExposure);
    rec.updateFlags = f;
    // A projector frame belongs to the frame the capture is on.
    rec.frameNumber =
        r->controlKind == kProjectorFrameKind ? static_cast<uint16_t>(mCurrent.frameNumber) : r->frameNumber;
    rec.bracketNotHeld = r->bracketActive && !r->hold;
    // 0xFF stands for no bracket, because 0 is a valid index. BracketBytes reports a frame as
    // bracketed by comparing with it.
    rec.bracketIndex = r->bracketActive ? r->bracketIndex : 0xFF;
    rec.bracketMarks = r->bracketActive ? r->bracketMarks : 0;
    rec.litFrame = r->litFrame;
    rec.previewEnqueue = r->previewEnqueue;
    rec.restoreAfter = r->restoreAfter;
    rec.splitPD = r->splitPD;
    rec.sifrSkipRatio = r->sifrSkipRatio;
    rec.sifrRequest = r->sifrRequest;
    // The strobe bytes are copied only for a strobe result, since a projector result uses the same
    // bytes for its mode. RecordFrame would otherwise take mode bytes for a strobe type.
    if (f & kFlagStrobe) {
        memcpy(&rec.strobeType, r->strobe, 4);
        memcpy(&rec.strobeValue, r->strobe + 4, 4);
        memcpy(&rec.strobeType2, r->strobe + 8, 4);
        memcpy(&rec.strobeWord2, r->strobe + 12, 4);
    }
    memcpy(rec.reportWords16, r->reportWords16, sizeof rec.reportWords16);
    memcpy(rec.reportWords32, r->reportWords32, sizeof rec.reportWords32);
    memcpy(rec.reportWords64, r->reportWords64, sizeof rec.reportWords64);
    memcpy(rec.reportBytes, r->reportBytes, sizeof rec.reportBytes);
    rec.aeCounter = r->aeCounter;
    rec.lux = r->lux;
    return rec;
}

void CICExposurePath::PlaceBracket(sUpdateUnit* const sets[][CImageCaptureMultiQ::kMaxQueues], uint32_t newSets, int q,
                                   int n, int dP, const sAEMetaData* r, uint16_t f) {
    const bool preview = f & kFlagPreview, mode16 = r->bracketMode == 1 || r->bracketMode == 6;
    if (r->litFrame == 1 && (f & kFlagExposure)) {
        // The frame before the lit one carries the bracket's pre-entry.
        const int at = n - dP - 1;
        const sUnitBracket pre{static_cast<uint8_t>(preview ? r->bracketMode : 0xFF),
                               0,
                               static_cast<uint8_t>(r->bracketMode != 13 && r->bracketMode != kBracketMode101),
                               preview,
                               preview,
                               r->captureEv,
                               0,
                               r->reportByte,
                               mode16,
                               0};
        PlaceUnit(sets, newSets, q, at, kUnitBracket, &pre, sizeof pre);
        CLogger::Print("ch %zu:BKTMETA preIdx %d, (%u, %u, %u, X, X)\n", static_cast<size_t>(mChannel), at, pre.drop,
                       pre.mode, pre.lit);
    }
    // The bracket's own unit sits at the frame's offset, next to the frame record. In a preview
    // its lit mark is cleared, and the unit placed one frame earlier carries that mark instead.
    const sUnitBracket u{r->bracketMode,
                         r->bracketSubMode,
                         0,
                         static_cast<uint8_t>(!r->hold),
                         static_cast<uint8_t>(preview ? 0 : r->litFrame),
                         r->captureEv,
                         r->oisTime,
                         r->reportByte,
                         mode16,
                         0};
    PlaceUnit(sets, newSets, q, n, kUnitBracket, &u, sizeof u);
    CLogger::Print("ch %zu:BKTMETA metaIDX %d, mode %u, oisT %u, [X, %u, %u, %u, %u] capEV %u\n",
                   static_cast<size_t>(mChannel), n, r->bracketMode, r->oisTime, u.drop, u.notHeld, u.lit, u.report,
                   r->captureEv);
}

// The exposure filter counts every result it sends, and waits on a flash
// frame for one taken with its last: a result with nothing to set changes
// no setting, so the frames from the queue's end on are taken with it.
void CICExposurePath::EmptyResult(uint16_t counter, float lux) {
    // Nothing queued means no later record will deliver the counter, so it is written to the
    // current frame directly. Otherwise the pair waits until RecordFrame finds the main queue
    // drained, and a newer empty result simply replaces it.
    if (mQueue && mQueue->UpdateQueueSize() == 0) {
        mCurrent.aeCounter = counter;
        mCurrent.lux = lux;
        mEmptyPending = false;
        return;
    }
    mEmptyCounter = counter;
    mEmptyLux = lux;
    mEmptyPending = true;
}

// Spreads one result over consecutive frame sets so that each setting takes effect on the same
// frame. With delays of 2 for exposure and 1 for gain and an empty queue, three sets are made:
// exposure in the first, gain in the second, the frame record in the third. False means that
// nothing complete was queued, which includes an empty result and is not always an error.
bool CICExposurePath::AEUpdateSplitAndEnque(sAEMetaData* r) {
    if (!mQueue || !mSensor || !r) return false;
    if (r->updateFlags & kFlagDrop) return AEUpdateSplitAndEnqueDropBKT(r);
    OverlayRequest(r);
    const int q = static_cast<int>(mQueue->UpdateQueueSize());
    if (r->updateFlags < 2 && !r->bracketActive) {
        EmptyResult(r->aeCounter, r->lux);
        return false;
    }
    // While the projector cycle runs, a bracket holds it back so that its sets do not mix with the
    // bracket's. ReleaseSet lets it continue after a record marked restoreAfter.
    if (mProjectorStarted && r->bracketActive) mRepeatingSuspended = true;
    if (r->controlKind == 3) r->updateFlags &= static_cast<uint16_t>(~kFlagExposure);
    uint16_t f = r->updateFlags;
    uint32_t strobeType = 0, strobeValue = 0;
    memcpy(&strobeType, r->strobe, 4);
    memcpy(&strobeValue, r->strobe + 4, 4);
    // Repeating the strobe type that already runs, with nothing queued and no new exposure, would
    // only cost a strobe frame's longer lead, so the flag is removed. It is removed from the local
    // copy, which also feeds the frame record.
    if (q == 0 && mHaveRecord && !r->bracketActive && (f & kFlagStrobe) && !(f & kFlagExposure) &&
        strobeType == mCurrent.strobeType)
        f &= static_cast<uint16_t>(~kFlagStrobe);
    const bool strobeFrame = (f & (kFlagProjector | kFlagStrobe)) && mStrobe;
    const bool exposure = f & kFlagExposure, gain = f & (kFlagAnalogGain | kFlagDigitalAlways);
    int dE, dG, dP, dH;
    Delays(strobeFrame, &dE, &dG, &dP, &dH);
    const int n = FrameOffset(f, strobeFrame, q, dE, dG, dP, dH);
    const uint32_t newSets = static_cast<uint32_t>(n) + 1;
    // Checked before the array of sets is filled, because its size is fixed.
    if (newSets > kMaxNewSets) {
        CLogger::Print("ERR: %s: ch %zu delays need %u frame sets, at most %u: result dropped\n", kSource,
                       static_cast<size_t>(mChannel), newSets, kMaxNewSets);
        ++mDropped;
        return false;
    }
    sUpdateUnit* sets[kMaxNewSets][CImageCaptureMultiQ::kMaxQueues] = {};
    for (uint32_t s = 0; s < newSets; ++s) {
        // All sets are fetched before the first unit is placed, so running out of units leaves the
        // queue untouched. The sets already taken go back to the pool, or it would shrink with
        // each failure.
        if (!mQueue->UpdateFetchFromPool(sets[s], !strobeFrame)) {
            CLogger::Print("ERR: %s: ch %zu no update units left: result dropped\n", kSource,
                           static_cast<size_t>(mChannel));
            for (uint32_t t = 0; t < s; ++t) mQueue->UpdateReturn(sets[t]);
            ++mDropped;
            return false;
        }
    }
    // A record-only result places no sensor or strobe units, but still gets its frame record, so
    // the frame is reported without anything being written.
    const bool write = !(f & kFlagRecordOnly);
    if (write && exposure && dH && mSensor->IsHDRConfiguration(mSensor->CurrentConfigGet())) {
        PlaceUnit(sets, newSets, q, n - (dE + dH), kUnitHdrRatio, &r->hdrRatio, sizeof r->hdrRatio);
        mLastHdrRatio = r->hdrRatio;
    }
    if (write && exposure) {
        const sUnitExposure u{sat32(r->exposure), sat32(r->sifrExposure), r->splitPD};
        // When queued sets absorbed part of the lead, this offset can be negative. With one set
        // queued and delays of 2 and 1, the frame sits at offset 1, the gain at 0 and the exposure
        // at -1, that is in the set already waiting.
        PlaceUnit(sets, newSets, q, n - dE, kUnitExposure, &u, sizeof u);
    }
    if (write && gain) {
        const sUnitAnalogGain u{r->analogGain, r->sifrAnalogGain, r->sifrSkipRatio};
        PlaceUnit(sets, newSets, q, n - dG, kUnitAnalogGain, &u, sizeof u);
    }
    if (write && (f & kFlagFrameLength)) {
        const sUnitFrameLength u{r->frameLength, r->sifrReadoutOffset};
        // Frame length shares the exposure's set when there is one, because ReleaseSet then writes
        // both with a single sensor call. Alone, it travels with the gain.
        PlaceUnit(sets, newSets, q, exposure ? n - dE : n - dG, kUnitFrameLength, &u, sizeof u);
    }
    if (f & kFlagExtra) PlaceUnit(sets, newSets, q, n, kUnitExtra, &r->extraValue, sizeof r->extraValue);
    if (write && (f & kFlagStrobe)) {
        // Form 1 marks a strobe given by type and value, form 0 a projector mode. Both use the
        // strobe slot, so ReleaseSet needs the form to choose the layout.
        const sUnitStrobe u{1, sat32(r->exposure), strobeType, strobeValue};
        PlaceUnit(sets, newSets, q, n - dP, kUnitStrobe, &u, sizeof u);
    } else if (write && (f & kFlagProjector)) {
        sUnitProjector u{0, {}};
        memcpy(u.mode, r->strobe, sizeof u.mode);
        PlaceUnit(sets, newSets, q, n - dP, kUnitStrobe, &u, sizeof u);
    }
    // A bracket frame gets a record even when no flag is left, since its index and marks have to
    // reach the report.
    if (f || r->bracketActive) {
        const sUnitFrameRecord rec = FrameRecordOf(r, f);
        PlaceUnit(sets, newSets, q, n, kUnitFrameRecord, &rec, sizeof rec);
    }
    if (r->bracketActive) PlaceBracket(sets, newSets, q, n, dP, r, f);
    // The sets enter in frame order. If the queue fills up, the earlier ones stay queued and the
    // rest are returned to the pool.
    for (uint32_t s = 0; s < newSets; ++s) {
        if (!mQueue->UpdatePut(sets[s])) {
            CLogger::Print("ERR: %s: ch %zu frame-set queue full: %u sets dropped\n", kSource,
                           static_cast<size_t>(mChannel), newSets - s);
            for (uint32_t t = s; t < newSets; ++t) mQueue->UpdateReturn(sets[t]);
            ++mDropped;
            return false;
        }
    }
    // An empty result still waiting for the queue's end is older than this
    // one: taken there, it would wind the frames' count back and leave the
    // exposure filter waiting for this result's count for ever.
    mEmptyPending = false;
    return true;
}

// ---- the release

// The repeating cycle, while it holds sets and a bracket does not hold it,
// goes before the main queue.
CImageCaptureAEMultiQ* CICExposurePath::ReleaseQueue() const {
    return mRepeating && !mRepeatingSuspended && mRepeating->UpdateQueueSize() ? mRepeating : mQueue;
}

// Looks at the next set of the main queue without removing it. A set whose record slot is not
// filled does not count as a capture frame.
bool CICExposurePath::HeadIsCaptureFrame() const {
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    if (!mQueue || !mQueue->UpdatePeek(set) || !set[kUnitFrameRecord] || set[kUnitFrameRecord]->id != kUnitFrameRecord)
        return false;
    sUnitFrameRecord rec;
    memcpy(&rec, set[kUnitFrameRecord]->payload, sizeof rec);
    return rec.restoreAfter != 0;
}

void CICExposurePath::AEUpdateTrigger(bool atFrameStart) {
    // The queue is chosen once and kept: ReleaseSet may lift the suspension of the repeating
    // cycle, and a second choice could then return the set to a different queue from the one it
    // came from.
    CImageCaptureAEMultiQ* queue = ReleaseQueue();
    if (mChannel == kNoRepeatChannel || !queue || !mSensor) return;
    sUpdateUnit* set[CImageCaptureMultiQ::kMaxQueues] = {};
    if (!queue->UpdatePeek(set)) return;
    const sUpdateUnit* marker = set[kUnitMarker];
    const bool marked = marker->id == kUnitMarker;
    // A marked set goes out only at the moment its marker names, and an unmarked one only at a
    // call that is not a frame start. A set that is not due stays at the head, and each call
    // releases at most one.
    if (marked ? (marker->releaseAtFrameStart != 0) != atFrameStart : atFrameStart) return;
    mReleasedAtFrameStart = atFrameStart;
    queue->UpdateGet(set);
    ReleaseSet(set, atFrameStart);
    if (marked && marker->repeat) {
        // A repeating set goes back to the end of its queue, which makes the cycle. If that fails
        // it is returned to the pool, so its units are not lost.
        if (!queue->UpdatePut(set)) queue->UpdateReturn(set);
    } else {
        queue->UpdateReturn(set);
    }
}

// Counts and logs a failed write. The code names the kind of write: 1 exposure with frame length,
// 2 exposure alone, 3 frame length alone, 4 analog gain, 5 binning gain, 6 digital gain.
void CICExposurePath::WriteOutcome(uint32_t err, uint32_t code) {
    if (!err) return;
    ++mLost;
    CLogger::Print("AEUpdateTrigger fail on %u (err %d)!\n", code, static_cast<int>(err));
}

// Writes one frame set to the sensor and strobe, then records the frame. The writes come first
// because each files its value in a history, and RecordFrame reads those histories, including
// values that take effect at once.
void CICExposurePath::ReleaseSet(sUpdateUnit* const* set, bool) {
    const int64_t frame = mFrameIndex < 0 ? 0 : mFrameIndex;
    const int64_t dE = mSensor->ExposureUpdateDelayGet(), dG = mSensor->GainUpdateDelayGet();
    if (set[kUnitHdrRatio]->id == kUnitHdrRatio) {
        uint16_t ratio;
        memcpy(&ratio, set[kUnitHdrRatio]->payload, sizeof ratio);
        mSensor->UpdateHdrRatio(ratio);
    }
    const bool hasE = set[kUnitExposure]->id == kUnitExposure, hasL = set[kUnitFrameLength]->id == kUnitFrameLength;
    sUnitExposure e{};
    sUnitFrameLength l{};
    if (hasE) memcpy(&e, set[kUnitExposure]->payload, sizeof e);
    if (hasL) memcpy(&l, set[kUnitFrameLength]->payload, sizeof l);
    if (hasE && hasL) {
        // The line timing is switched before the exposure is written, and only on a change. A
        // replay leaves it alone.
        if (!mReplay && e.splitPD != mSensor->SplitPDOnGet()) {
            mSensor->SplitPDLineTimeUpdate(e.splitPD);
            if (e.splitPD)
                CLogger::Print("Enable SplitPD AE: @%llu (%llu, %llu)\n", static_cast<unsigned long long>(NowUs()),
                               static_cast<unsigned long long>(mTFrameStart),
                               static_cast<unsigned long long>(mTFrameEnd));
        }
        const uint32_t err =
            mSensor->ExposureWithTotalVUpdate(l.lines, l.sifrReadoutOffset, e.exposure, e.sifrExposure);
        WriteOutcome(err, 1);
        // Filed under the frame on which it takes effect: a write at frame 10 with a delay of 2 is
        // found from frame 12 on. Failed writes are filed too, marked unsent, so At can tell a
        // refused value from a missing one.
        mExposureSent.Push(frame + dE, e.exposure, err == 0);
        mFrameLengthSent.Push(frame + dG, l.lines, err == 0);
        // Only a length the sensor accepted may change the released rate, otherwise a drop would
        // be announced that did not happen.
        if (!err) FrameLengthReleased(l.lines);
    } else if (hasE) {
        const uint32_t err = mSensor->ExposureUpdate(e.exposure, e.sifrExposure);
        WriteOutcome(err, 2);
        mExposureSent.Push(frame + dE, e.exposure, err == 0);
    } else if (hasL) {
        const uint32_t err = mSensor->TotalVSizeSet(l.lines, l.sifrReadoutOffset);
        WriteOutcome(err, 3);
        mFrameLengthSent.Push(frame + dG, l.lines, err == 0);
        if (!err) FrameLengthReleased(l.lines);
    }
    if (set[kUnitAnalogGain]->id == kUnitAnalogGain) {
        sUnitAnalogGain g;
        memcpy(&g, set[kUnitAnalogGain]->payload, sizeof g);
        if (!mReplay) mSensor->SifrSkipRatioSet(g.sifrSkipRatio);
        const uint32_t err = mSensor->AnalogGainUpdate(g.gain, g.sifrGain);
        WriteOutcome(err, 4);
        mGainSent.Push(frame + dG, g.gain, err == 0);
    }
    if (set[kUnitStrobe]->id == kUnitStrobe) {
        sUnitStrobe s;
        memcpy(&s, set[kUnitStrobe]->payload, sizeof s);
        if (s.form == 1) {
            mCurrent.strobeType = s.type;
            mCurrent.strobeValue = s.value;
            mStrobeDurationUs = TicksToUs(s.duration);
            // No projector control keeps a status block yet: none is given.
            if (mStrobeDriver)
                mStrobeDriver->ProjectorModeControl(s.type, s.value, s.type == kStrobeFlood ? mFloodLevel : 0xFF,
                                                    mStrobeDurationUs, nullptr);
            if (mStrobeDriver && mStrobeApplied) mStrobeApplied(mStrobeAppliedUser, mStrobeDurationUs);
        } else {
            // The mode runs for this frame's exposure.
            sUnitProjector m;
            // The same payload is read again in the projector layout, now that its form is known.
            // The first eight bytes of the mode are then overwritten with a fixed head word and
            // the duration in microseconds.
            memcpy(&m, set[kUnitStrobe]->payload, sizeof m);
            const uint32_t head = 0x10000000, duration = TicksToUs(mCurrent.exposureTicks);
            memcpy(m.mode, &head, 4);
            memcpy(m.mode + 4, &duration, 4);
            memcpy(mProjectorMode, m.mode, sizeof mProjectorMode);
            if (mStrobeDriver) mStrobeDriver->ProjectorModeControl(mProjectorMode);
            if (mStrobeDriver && mStrobeApplied) mStrobeApplied(mStrobeAppliedUser, duration);
        }
    }
    if (set[kUnitBracket]->id == kUnitBracket) {
        sUnitBracket b;
        memcpy(&b, set[kUnitBracket]->payload, sizeof b);
        mCurrent.bracketMode = b.mode;
        mCurrent.bracketDrop = b.drop;
        mCurrent.bracketLit = b.lit;
        // A mode-101 bracket ends with its frame; mode 13 keeps no drop.
        if (b.mode == kBracketMode101) {
            mCurrent.bracketMode = 0xFF;
            mCurrent.bracketDrop = mCurrent.bracketLit = 0;
        } else if (b.mode == 13) {
            mCurrent.bracketDrop = 0;
        }
    }
    if (set[kUnitFrameRecord]->id == kUnitFrameRecord) {
        sUnitFrameRecord rec;
        memcpy(&rec, set[kUnitFrameRecord]->payload, sizeof rec);
        RecordFrame(rec);
        // The bracket's restoring frame has gone out, so the repeating cycle may go before the
        // main queue again.
        if (rec.restoreAfter) mRepeatingSuspended = false;
    }
}

// Works out the frame rate of a released length and reports it when it is lower than before. With
// a 600 MHz pixel clock, 2500 lines of 4000 clocks give 15360, or 60 fps. The first release is
// compared with the configuration's maximum rate; increases and replays are not announced.
void CICExposurePath::FrameLengthReleased(uint32_t lines) {
    sCImageSensorConfig c{};
    const uint64_t clocks = uint64_t{lines} * LineLength();
    if (!clocks || mSensor->ConfigGet(mSensor->CurrentConfigGet(), &c) != 0) return;
    const uint32_t rate = static_cast<uint32_t>(uint64_t{c.pixelClock} * 256 / clocks);
    const uint32_t before = mReleasedRateQ8 ? mReleasedRateQ8 : c.maxFrameRate;
    mReleasedRateQ8 = rate;
    if (rate < before && !mReplay && mRateDrop) mRateDrop(mRateDropUser, rate);
}

// The record names what the sensor was sent for this frame: a unit whose
// write failed or was refused leaves the value the sensor still holds.
void CICExposurePath::RecordFrame(const sUnitFrameRecord& f) {
    const int64_t frame = mFrameIndex < 0 ? 0 : mFrameIndex;
    if ((f.updateFlags & kFlagBinning) && f.binningGain != mCurrent.binningGain)
        WriteOutcome(mSensor->InverseBinningGainFactorSet(f.binningGain), 5);
    // Digital gain has no unit of its own and is written here, with the record. The current value
    // changes only on success, so after a failure the next record asking for the same gain tries
    // again.
    if (((f.updateFlags & kFlagDigitalGain) && f.digitalGain != mCurrent.digitalGain) ||
        (f.updateFlags & kFlagDigitalAlways)) {
        const uint32_t err = mSensor->DigitalGainUpdate(f.digitalGain, f.sifrDigitalGain);
        WriteOutcome(err, 6);
        if (!err) mCurrent.digitalGain = f.digitalGain;
    }
    const sICFrameAE before = mCurrent;
    if (f.updateFlags & kFlagFrameLength) {
        // The history answers with what the sensor really holds at this frame. Zero means that
        // only failed writes apply, and the previous length is kept by the next line. Gain and
        // exposure below follow the same pattern.
        mCurrent.frameLength = mFrameLengthSent.At(frame, f.frameLength);
        if (!mCurrent.frameLength) mCurrent.frameLength = before.frameLength;
        const uint64_t clocks = uint64_t{mCurrent.frameLength} * LineLength();
        sCImageSensorConfig c{};
        if (clocks && mSensor->ConfigGet(mSensor->CurrentConfigGet(), &c) == 0)
            mCurrent.frameRateQ8 = static_cast<uint32_t>(uint64_t{c.pixelClock} * 256 / clocks);
        mCurrent.sifrReadoutOffset = f.sifrReadoutOffset;
    }
    if (f.updateFlags & kFlagAnalogGain) {
        mCurrent.analogGain = static_cast<uint16_t>(mGainSent.At(frame, f.analogGain));
        if (!mCurrent.analogGain) mCurrent.analogGain = before.analogGain;
        // A zero second-readout value means the result gave none, and the last one stays in the
        // record.
        if (f.sifrAnalogGain) mCurrent.sifrAnalogGain = f.sifrAnalogGain;
    }
    if (f.updateFlags & (kFlagAnalogGain | kFlagIspGain | kFlagDigitalGain)) {
        mCurrent.ispGain = f.ispGain;
        if (f.sifrDigitalGain) mCurrent.sifrDigitalGain = f.sifrDigitalGain;
        if (f.sifrIspGain) mCurrent.sifrIspGain = f.sifrIspGain;
    }
    if (f.updateFlags & kFlagBinning) mCurrent.binningGain = f.binningGain;
    if (f.updateFlags & kFlagExposure) {
        mCurrent.exposureTicks = mExposureSent.At(frame, f.exposure);
        if (!mCurrent.exposureTicks) mCurrent.exposureTicks = before.exposureTicks;
        mCurrent.exposureUs = TicksToUs(mCurrent.exposureTicks);
        mCurrent.hdrRatio = mSensor->HdrRatioGet();
        if (f.sifrExposure) {
            mCurrent.sifrExposureTicks = f.sifrExposure;
            mCurrent.sifrExposureUs = TicksToUs(f.sifrExposure);
        }
    }
    // Reports a difference between the record and the request. A setting the result did not flag
    // is compared with its earlier value, so leaving it out raises no warning.
    if (mCurrent.exposureTicks != (f.updateFlags & kFlagExposure ? f.exposure : before.exposureTicks) ||
        mCurrent.analogGain != (f.updateFlags & kFlagAnalogGain ? f.analogGain : before.analogGain))
        CLogger::Print("WRN: %s: ch %zu frame %u: the sensor kept exposure %u gain 0x%x (asked %u, 0x%x)\n", kSource,
                       static_cast<size_t>(mChannel), f.frameNumber, mCurrent.exposureTicks, mCurrent.analogGain,
                       f.exposure, f.analogGain);
    if ((f.updateFlags & kFlagStrobe) || f.strobeType) {
        mCurrent.strobeType = f.strobeType;
        mCurrent.strobeValue = f.strobeValue;
    }
    mCurrent.updateFlags = f.updateFlags;
    mCurrent.frameNumber = f.frameNumber;
    if (!mReplay) mCurrent.sifrSkipRatio = f.sifrSkipRatio;
    mCurrent.sifrRequest = f.sifrRequest;
    mCurrent.aeCounter = f.aeCounter;
    mCurrent.lux = f.lux;
    // The waiting empty result is newer than the last queued set, so its counter and lux replace
    // the ones just taken from the record. Doing this earlier would give frames still in the queue
    // a count they were not taken with.
    if (mEmptyPending && mQueue && mQueue->UpdateQueueSize() == 0) {
        mCurrent.aeCounter = mEmptyCounter;
        mCurrent.lux = mEmptyLux;
        mEmptyPending = false;
    }
    mCurrent.bracketIndex = f.bracketIndex;
    mCurrent.bracketMarks = f.bracketMarks;
    mHaveRecord = true;
    // Called last, so the listener sees the complete record.
    if (mApplied) mApplied(mAppliedUser);
}

// ---- what the host sees

// The recording's reader takes the digital gain back from 6 and 5252 over
// the white level, so both carry it.
void CICExposurePath::HostMetaExposureWrite(uint8_t* section, size_t size, uint32_t whiteScale) const {
    if (!section) return;
    auto put = [&](size_t at, auto value) {
        // A field is written only if it fits entirely, so a shorter section receives the fields it
        // has room for.
        if (at + sizeof value <= size) memcpy(section + at, &value, sizeof value);
    };
    const uint16_t digital = mCurrent.digitalGain ? mCurrent.digitalGain : kUnity;
    const uint16_t isp = mCurrent.ispGain ? mCurrent.ispGain : kUnity;
    // The white scale multiplied by both later gains, where 256 is 1.0: a scale of 256 with
    // digital 512 and ISP 384 gives 768. The 16-bit field saturates, while the 32-bit field
    // carries larger products.
    const uint64_t effective = uint64_t{whiteScale} * digital / 256 * isp / 256;
    const uint32_t product = static_cast<uint32_t>(effective < 0xFFFFFFFFu ? effective : 0xFFFFFFFFu);
    put(kMetaExposureUsAt, mCurrent.exposureUs);
    put(kMetaAnalogGainAt, mCurrent.analogGain);
    put(kMetaDigitalGainAt, static_cast<uint16_t>(product < 0xFFFF ? product : 0xFFFF));
    put(kMetaSensorGainAt, digital);
    put(kMetaGainProductAt, product);
    put(kMetaIspGainAt, static_cast<uint32_t>(isp));
    uint8_t b[4];
    BracketBytes(b);
    for (uint32_t k = 0; k < 4; ++k) put(kMetaBracketBytesAt + k, b[k]);
    // The repeats of a frame from memory's exposure: none on a captured frame.
    if (kMetaRepeatsAt + kMetaRepeatsBytes <= size) memset(section + kMetaRepeatsAt, 0, kMetaRepeatsBytes);
}

void CICExposurePath::HostMetaSifrWrite(uint8_t* section, size_t size, bool split, bool hr, uint64_t splitTicks) const {
    constexpr size_t kSplitAt = 0, kHrAt = 2, kTimeAt = 4, kExposureAt = 12, kGainAt = 16, kDigitalAt = 18, kIspAt = 20,
                     kHrGainAt = 22, kRatioAt = 24, kDigital32At = 36, kReadoutAt = 44;
    constexpr uint16_t kNoHrGain = 0x1000, kNoRatio = 0xFFFF;
    if (!section) return;
    auto put = [&](size_t at, auto value) {
        if (at + sizeof value <= size) memcpy(section + at, &value, sizeof value);
    };
    put(kSplitAt, static_cast<uint16_t>(split));
    put(kHrAt, static_cast<uint16_t>(hr));
    // The HR split gain is the HR thumbnail's, which this record cannot
    // work out: it says none.
    put(kHrGainAt, kNoHrGain);
    put(kReadoutAt, split && hr ? mCurrent.sifrReadoutOffset : 0u);
    // An unsplit frame ends here; the fields below keep whatever the section already held.
    if (!split) return;
    const uint16_t digital = mCurrent.sifrDigitalGain ? mCurrent.sifrDigitalGain : kUnity;
    put(kTimeAt, splitTicks);
    put(kExposureAt, mCurrent.sifrExposureUs);
    put(kGainAt, mCurrent.sifrAnalogGain);
    put(kDigitalAt, digital);
    put(kIspAt, mCurrent.sifrIspGain);
    put(kDigital32At, static_cast<uint32_t>(digital));
    // The second readout's share of the first's exposure, in 1/1024.
    const uint32_t line = LineLength();
    const uint64_t lines = line ? mCurrent.exposureTicks / line : 0,
                   quarter = line ? mCurrent.sifrExposureTicks / line : 0;
    uint16_t ratio = kNoRatio;
    if (lines && mCurrent.analogGain) {
        // Exposure in whole lines times gain, compared between the readouts: 500 lines against
        // 2000 at equal gains give 256, a quarter of 1024. Without primary lines or gain the value
        // stays 0xFFFF, which is also where a larger ratio saturates.
        const uint64_t r = quarter * mCurrent.sifrAnalogGain * 1024 / lines / mCurrent.analogGain;
        ratio = static_cast<uint16_t>(r < kNoRatio ? r : kNoRatio);
    }
    put(kRatioAt, ratio);
}

// The four bracketing bytes: bracketed, index, first, last (all 0 outside
// a bracket). A recording reads the first as its frame's bracket.
void CICExposurePath::BracketBytes(uint8_t b[4]) const {
    const bool bracket = mCurrent.bracketIndex != 0xFF;
    b[0] = bracket ? 1 : 0;
    b[1] = static_cast<uint8_t>(bracket ? mCurrent.bracketIndex : 0);
    b[2] = static_cast<uint8_t>(bracket && (mCurrent.bracketMarks & 1));
    b[3] = static_cast<uint8_t>(bracket && (mCurrent.bracketMarks & 2));
}

// ---- the blanking budget

uint32_t CICExposurePath::GetVBlankMargin(void* self, eDeviceI2CUpdateType type) {
    // Static so that it can be handed out as a plain callback with the object as its context. A
    // null context sets no limit.
    const CICExposurePath* p = static_cast<const CICExposurePath*>(self);
    return p ? p->MarginOf(type) : kNoLimit;
}

uint32_t CICExposurePath::MarginOf(eDeviceI2CUpdateType type) const {
    // No limit applies where the blanking does not matter: an update type outside the range, a
    // sensor not streaming, a camera that is not the frame master, or a set released at the frame
    // start.
    if (type < eDeviceI2CUpdateExposure || type > eDeviceI2CUpdateExposureFrameLength || !mSensor ||
        !mSensor->IsStreaming() || !mFrameMaster || mReleasedAtFrameStart)
        return kNoLimit;
    if (!mSensor->IsUpdateAllowed()) return 0;
    const int64_t latch = mSensor->LatchPointLineCountGet();
    const float lineUs = mSensor->LineTimeGet();
    const uint32_t now = static_cast<uint32_t>(IspTimeCodeGet());
    // 32-bit time codes: the difference is taken modulo 2^32.
    const int64_t sinceStart = ClockToMicroSecondConvert(now - static_cast<uint32_t>(mTFrameStart));
    int64_t elapsed, lines;
    // The remaining time is counted either over the whole frame from its start, or over the
    // blanking alone from the end of readout. Elapsed time and line count must come from the same
    // choice.
    if (mSensor->VBlankFromFrameStartGet(mSensor->CurrentConfigGet())) {
        elapsed = sinceStart;
        lines = mCurrent.frameLength ? mCurrent.frameLength : mSensor->TotalVSizeGet();
    } else {
        sCImageSensorConfig c{};
        mSensor->ConfigGet(mSensor->CurrentConfigGet(), &c);
        const int64_t readout = static_cast<int64_t>(lineUs * static_cast<float>(c.height));
        const int64_t sinceEnd = ClockToMicroSecondConvert(now - static_cast<uint32_t>(mTFrameEnd));
        // Still in readout the elapsed time is negative: the whole blanking
        // and the rest of the readout are left, never a wrapped count.
        elapsed = mFrameEndSeen && sinceEnd <= readout ? sinceEnd : sinceStart - readout;
        const uint32_t frameLength = mCurrent.frameLength ? mCurrent.frameLength : mSensor->TotalVSizeGet();
        const uint32_t rows = static_cast<int32_t>(mCurrent.sifrSkipRatio) <= 0 ? c.height / 2u : c.height;
        lines = static_cast<int64_t>(frameLength) - rows;
    }
    // The sensor's latch lines and two more are kept back, so that an update ends before the latch
    // point. If nothing remains the margin is 0.
    const int64_t usable = lines - latch - 2;
    if (usable <= 0) return 0;
    // At 5 us per line, 490 usable lines are 2450 us; with 450 us elapsed, 2000 us remain.
    const int64_t margin = static_cast<int64_t>(lineUs * static_cast<float>(usable)) - elapsed;
    // A real margin stops one below kNoLimit, so it cannot be mistaken for "no limit".
    return margin <= 0 ? 0 : margin >= kNoLimit ? kNoLimit - 1 : static_cast<uint32_t>(margin);
}
