// The time-of-flight sequencer's programming of the sensor and its
// per-frame progress: the banks' first frames and the first bank schedule
// at the start, then one frame ahead at every frame start and frame done,
// the frame record into the metadata and the bias loop fed per frame.
#include <math.h>
#include <string.h>

#include "camera/frame/capture/tof_sequence.h"
#include "camera/frame/capture/tof_vbd_loop.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/log/logger.h"

using namespace tof_layout;
using camera_bytes::get16;
using camera_bytes::get32;
using camera_bytes::put16;
using camera_bytes::put32;

namespace {

// One past the highest bank index, 3: it fills the schedule slots that no record takes.
constexpr unsigned kNoBank = 4;
// Marks a frame intensity that is queued but not yet sent to the laser; the value itself sits in
// the low 16 bits.
constexpr uint32_t kPending = 1u << 31;
constexpr unsigned long long kVbdStats = 2, kVbdReset = 0, kVbdSample = 1, kVtPll = 8;
constexpr uint32_t kSyncExternal = 3, kSyncInternal = 4;
// Rates count in 1/256 fps: 1024 is 4 fps, 10240 is 40 fps and 30720 is 120 fps.
constexpr uint32_t kRate4 = 1024, kRate40 = 10240, kRate120 = 30720;
constexpr uint8_t kMultiMode = 0x80;

// The sensor-order bank configuration's first halfword: the frame number,
// most significant byte first.
void putFrameNumberBe(uint8_t* bank, uint32_t number) {
    bank[kBankFrameNumberAt] = static_cast<uint8_t>(number >> 8);
    bank[kBankFrameNumberAt + 1] = static_cast<uint8_t>(number);
}

// Goes through the bytes in memory rather than the integer's value, so the result does not depend
// on the processor's byte order. Stored bytes 00 00 03 E8 give 1000.
uint32_t fromBe32(uint32_t stored) {
    uint8_t b[4];
    memcpy(b, &stored, sizeof b);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

}  // namespace

// Works out the play order without touching the sequencer's own position: the caller passes the
// sequence and repetition to move, either the members to advance or copies to look ahead. Inside a
// run it just follows the link. Null comes back only at the end of a run with no sequences
// configured, or when the run taken up is itself empty.
CTofFrameSequencer::sHeader* CTofFrameSequencer::Successor(const sHeader* r, unsigned& seq, unsigned& rep) const {
    if (r->next != nullptr) return r->next;
    if (mSequenceCount == 0) return nullptr;
    // With 3 repetitions the run is played at rep 0, 1 and 2, then the next sequence starts. A
    // count of 0 plays once, as 1 does.
    if (rep + 1u < mSequences[seq].repetitions) {
        ++rep;
        return mSequences[seq].run;
    }
    rep = 0;
    // After the last sequence play wraps to the first, so the table repeats endlessly.
    seq = seq + 1 < mSequenceCount ? seq + 1 : 0;
    return mSequences[seq].run;
}

// An offset frame is no full configuration, so its mode count is read from the stored image of its
// bank; a full frame carries its own.
uint8_t CTofFrameSequencer::ModesOfRecord(const sHeader* r) const {
    if (r->type == kOffsetFrame) return ModesOf(mBankImage[r->Bank()].config);
    return ModesOf(reinterpret_cast<const sFrame*>(r)->hostOrder);
}

// Keeps the host-order picture of what a bank holds. A per-frame write goes to the programmed
// image, which becomes the one in effect when the frame before it is done; a write at the start
// goes straight to the image in effect, as no earlier frame still needs it.
void CTofFrameSequencer::TofFrameSeqUpdateFWBankConfig(const sHeader* record, bool perFrame) {
    const unsigned b = record->Bank();
    uint8_t* image = perFrame ? mProgrammed[b] : mInEffect[b];
    if (record->type == kFrame) {
        memcpy(image, reinterpret_cast<const sFrame*>(record)->hostOrder, kFrameConfigBytes);
    } else if (record->type == kOffsetFrame) {
        const auto* o = reinterpret_cast<const sOffsetFrame*>(record);
        // An offset frame starts from its bank's stored image, and the changes are laid on top of
        // that copy.
        memcpy(image, mBankImage[b].config, kFrameConfigBytes);
        uint8_t* bank = image + kBankAt;
        if ((o->offsetFlags & kShiftSpots) && (o->xy[0] != 0 || o->xy[1] != 0)) {
            for (unsigned i = 0; i < kSpotEntries; ++i) {
                uint8_t& x = bank[kBankSpxAt + i];
                uint8_t& y = bank[kBankSpyAt + i];
                // The sum wraps at 8 bits, so a shift below zero shows up as a large value: 2
                // shifted by -3 becomes 255, which the range check reports. The check only logs;
                // the value stays in the image.
                x = static_cast<uint8_t>(x + o->xy[0]);
                y = static_cast<uint8_t>(y + o->xy[1]);
                if (x >= 140) Error("metadataCfg[%u].spCfg.spx[%u] = %u, deltaX = %d\n", b, i, x, o->xy[0]);
                else if (y == 0 || y > 180)
                    Error("metadataCfg[%u].spCfg.spy[%u] = %u, deltaY = %d\n", b, i, y, o->xy[1]);
            }
        }
        if (o->offsetFlags & kReplaceSpotBytes) memcpy(bank + kBankSpotBytesAt, o->spots, 2);
        TofCopyOffsetFrameFields(o->hostGlobal, image + kGlobalAt, o->offsetFlags);
        // Validity bit 0 says the record has its own pulse counts. They are kept in sensor order
        // and must be turned round for this host-order image.
        if (o->validity & 1u) {
            put32(bank + kExposurePulsesAt, fromBe32(o->exposurePulses));
            put32(bank + kFramePulsesAt, fromBe32(o->framePulses));
        }
        if (o->validity & 2u) put16(bank + kBank644At, static_cast<uint16_t>(o->bank644 >> 8 | o->bank644 << 8));
        // Without the relative flag the result becomes the new base, so shifts add up: +2 and then
        // +2 leaves the spots at +4. With it the base stays, and each shift counts from the same
        // base. The copy is taken before the frame number is set, so the base keeps its own
        // number.
        if (!(o->offsetFlags & kRelativeShift)) memcpy(mBankImage[b].config, image, kFrameConfigBytes);
    } else {
        // An unknown record type leaves the image alone, its frame number included.
        return;
    }
    put16(image + kBankAt + kBankFrameNumberAt, static_cast<uint16_t>(record->number));
}

// Writes one record to its bank on the sensor: first the firmware's image, then the registers,
// between switching the I2C cutoff detection on and verifying it. It returns 1 without a sensor or
// record or for an unknown type, else the first nonzero result of a configuration write. The laser
// is not touched here; a frame intensity is only queued for LaserForBank.
uint32_t CTofFrameSequencer::TofFrameSeqSetFrame(sHeader* record, bool perFrame) {
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr || record == nullptr) return 1;
    const unsigned b = record->Bank();
    TofFrameSeqUpdateFWBankConfig(record, perFrame);
    s->TofEnableI2CCutoffDetection();
    bool changed = false;
    uint32_t r = 0;
    bool candidate = false;
    uint16_t intensity = 0;
    if (record->type == kFrame) {
        auto* f = reinterpret_cast<sFrame*>(record);
        // The number is put into the sensor-order copy just before the write, so the sensor's side
        // band can report it and the frame done can match it against the record.
        putFrameNumberBe(f->sensorOrder + kBankAt, record->number);
        bool c = false;
        // The full mask sends the whole global configuration; an offset frame passes its own flags
        // instead.
        if ((r = s->TofGlobalConfigSet(f->sensorOrder + kGlobalAt, &c, 0xFFFFFFFFu)) != 0) return r;
        changed |= c;
        if ((r = s->TofBankConfigSet(record->bankCommand, &c, f->sensorOrder + kBankAt)) != 0) return r;
        changed |= c;
        s->TofVbdMonitorParamsSet(get32(f->hostOrder + kBankAt + kExposurePulsesAt), f->hostOrder + kGlobalAt);
        intensity = get16(f->sensorOrder + kGlobalAt + kIntensityAt);
        candidate = true;
        // A full configuration brings absolute spot positions, so relative shifts on this bank
        // count from zero again.
        mBankLastXy[b][0] = mBankLastXy[b][1] = 0;
    } else if (record->type == kOffsetFrame) {
        auto* o = reinterpret_cast<sOffsetFrame*>(record);
        int8_t xy[2] = {o->xy[0], o->xy[1]};
        // The record gives the shift from the base, while the sensor is sent the step from the
        // last shift: if 3 was applied and 5 is wanted, 2 is sent.
        if (o->offsetFlags & kRelativeShift)
            for (unsigned k = 0; k < 2; ++k) xy[k] = static_cast<int8_t>(xy[k] - mBankLastXy[b][k]);
        bool c = false;
        uint32_t internal[4] = {o->validity, o->exposurePulses, o->framePulses, o->bank644};
        // The last shift is remembered only on success, so a later step is still measured from the
        // last accepted one: 3 accepted, 5 failed, then 6 sends a step of 3.
        if (s->TofBankXyShiftSet(record->bankCommand, &c, xy, o->spots, record->number, o->offsetFlags, internal) ==
            0) {
            mBankLastXy[b][0] = o->xy[0];
            mBankLastXy[b][1] = o->xy[1];
        }
        changed |= c;
        if ((r = s->TofGlobalConfigSet(o->sensorGlobal, &c, o->offsetFlags)) != 0) return r;
        changed |= c;
        const uint32_t pulses = (o->validity & 1u) ? fromBe32(o->exposurePulses) : 0;
        // Zero pulses and a null table stand for values this record does not bring. The count is
        // converted because the full-frame branch hands over host order too.
        s->TofVbdMonitorParamsSet(pulses, (o->offsetFlags & kPriTable) ? o->hostGlobal : nullptr);
        candidate = (o->offsetFlags & kIntensity) != 0;
        intensity = get16(o->sensorGlobal + kIntensityAt);
    } else {
        return 1;
    }
    s->TofI2CCutoffDetectionVerify();
    // An intensity of 0x0120 is queued as 0x80000120. An offset frame queues one only if its
    // intensity flag is set, otherwise an earlier value stands.
    if (mUseFrameIntensity && candidate) mPendingIntensity = kPending | intensity;
    // Counts at most once per record, however many of its writes changed something; the frame
    // record carries the low 16 bits of this count.
    if (changed) ++mBankChanges[b];
    return 0;
}

// Builds the bank schedule by walking the play order ahead: four bank slots, then the schedule
// length. Length 4 over banks 0 and 1 in turn gives 0, 1, 0, 1, 4; length 1 on bank 2 gives 2, 4,
// 4, 4, 1. `skip` leaves out that many records at the front.
uint32_t CTofFrameSequencer::TofFrameSeqSetHwTbcConfig(unsigned skip, bool fromCurrent) {
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr) return 1;
    uint8_t tbc[5] = {kNoBank, kNoBank, kNoBank, kNoBank, static_cast<uint8_t>(mTbcLength)};
    // From the current record the first step is the next one, whose
    // position the sequencer keeps.
    const sHeader* r = fromCurrent ? mCurrent : mNext;
    bool atCurrent = fromCurrent;
    // Copies, so that looking ahead does not move the real play position.
    unsigned seq = mCurrentSequence, rep = mRepetition;
    auto step = [&]() {
        if (atCurrent) {
            atCurrent = false;
            // The kept sequence and repetition belong to mNext, not to mCurrent. Stepping from
            // mCurrent through Successor would move them once too often at the end of a run.
            r = mNext;
        } else if (r != nullptr) {
            r = Successor(r, seq, rep);
        }
    };
    for (unsigned i = 0; i < skip; ++i) step();
    // Only four slots exist; a longer schedule fills those four and still passes its full length
    // in the last byte.
    const unsigned n = mTbcLength < 4 ? mTbcLength : 4;
    for (unsigned i = 0; i < n && r != nullptr; ++i) {
        tbc[i] = r->Bank();
        step();
    }
    memcpy(mLastTbc, tbc, sizeof tbc);
    return s->TofTbcSeqSet(tbc);
}

// The laser for the frame about to be exposed on `bank`.
void CTofFrameSequencer::LaserForBank(unsigned bank) {
    CStrobeDriver* laser = mHost.TofLaser();
    if (laser == nullptr || bank >= kBanks) return;
    if (!mBankLaser[bank]) {
        laser->TofSetLaserIntensity(0);
    } else if (mUseFrameIntensity) {
        // The "none" value, all ones, has bit 31 set as well and must be ruled out first, or
        // 0xFFFF would go to the laser as an intensity.
        if (mPendingIntensity != 0xFFFFFFFFu && (mPendingIntensity & kPending)) {
            laser->TofSetLaserIntensity(mPendingIntensity & 0xFFFFu);
            // Clearing the mark makes a queued intensity go out once; the laser keeps it until
            // another is queued or a disabled bank sets 0.
            mPendingIntensity &= ~kPending;
        }
    } else {
        laser->TofSetBankLaserIntensity(static_cast<uint8_t>(bank), 0);
    }
}

// Fills the banks before play starts: the preloaded configurations first, then the first frame of
// each bank, which therefore has the last word. The first nonzero result ends it.
uint32_t CTofFrameSequencer::WriteBankFirstFrames(bool streaming) {
    CTOFSensor* s = mHost.TofDevice();
    bool copied = false;
    for (unsigned b = 0; b < kBanks; ++b) {
        if (!(mPreloadMask & 1u << b)) continue;
        if (uint32_t r = TofFrameSeqSetFrame(&mPreload[b].head, false)) {
            Error("TofFrameSeqSetFrame failed\n");
            return r;
        }
        // On a sensor that is not streaming, the first configuration is also copied to the later
        // preloaded banks. This has to come before those banks' own writes, since copying
        // afterwards would overwrite them.
        if (!streaming && !copied) {
            copied = true;
            for (unsigned t = b + 1; t < kBanks; ++t)
                if ((mPreloadMask & 1u << t) &&
                    s->TofBankConfigCopy(static_cast<uint8_t>(b), static_cast<uint8_t>(t))) {
                    Error("TofBankConfigCopy failed\n");
                    return 1;
                }
        }
        // A preload is used once; its record is emptied as soon as its bank is written.
        memset(mPreload[b].hostOrder, 0, kFrameConfigBytes);
        memset(mPreload[b].sensorOrder, 0, kFrameConfigBytes);
        mPreload[b].head.type = kFrame;
    }
    const bool preloaded = mPreloadMask != 0;
    mPreloadMask = 0;
    copied = false;
    for (unsigned b = 0; b < kBanks; ++b) {
        sHeader* r = mBankFirst[b];
        if (r == nullptr) continue;
        if (uint32_t e = TofFrameSeqSetFrame(r, false)) {
            Error("TofFrameSeqSetFrame failed\n");
            return e;
        }
        // No copy when preloads were written, as it would replace what they left in the later
        // banks. An offset frame is neither source nor target, because it changes what its bank
        // already holds.
        if (streaming || preloaded || copied || r->type != kFrame) continue;
        copied = true;
        for (unsigned t = b + 1; t < kBanks; ++t)
            if (mBankFirst[t] != nullptr && mBankFirst[t]->type == kFrame &&
                s->TofBankConfigCopy(static_cast<uint8_t>(b), static_cast<uint8_t>(t))) {
                Error("TofBankConfigCopy failed\n");
                return 1;
            }
    }
    return 0;
}

// Programs a configured sequence table, at a stream's start or while streaming. The order matters:
// frame lengths are settled before the banks are written, the laser follows the writes that queue
// its intensity, and the schedule goes out once the banks it names are filled.
uint32_t CTofFrameSequencer::TofFrameSeqConfigureHW() {
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr || !mConfigured) return 1;
    const bool streaming = s->IsStreaming();
    CStrobeDriver* laser = mHost.TofLaser();
    if (!streaming && laser != nullptr) {
        // Read before the reset, because the torch control below depends on the state the
        // projector was in until now.
        const uint32_t state = laser->ProjectorState();
        laser->Reset();
        if (state == 4) laser->LEDTorchControl(0);
    }
    // A pending clocking change is taken at once. The pulse counts in the records are updated
    // first, since the bank writes below send them, and the step-by-step change is ended by state
    // 0.
    if (mAgileActive || mAgilePendingSet) {
        if (mAgilePendingSet) mAgile = mAgilePending;
        TofFrameSeqUpdateFramesDuration(mAgile);
        mAgileState = 0;
        mAgilePendingSet = false;
    }
    mCurrentPll = static_cast<uint16_t>(s->SpecialFn(kVtPll, 0, 0, 0));
    if (uint32_t r = WriteBankFirstFrames(streaming)) return r;
    if (laser != nullptr) {
        if (mUseFrameIntensity) LaserForBank(mCurrent ? mCurrent->Bank() : 0);
        else if (mSequenceCount && mSequences[0].run) LaserForBank(mSequences[0].run->Bank());
    }
    // Starts from the current record, so the first slot is the frame to be exposed first.
    if (uint32_t r = TofFrameSeqSetHwTbcConfig(0, true)) {
        Error("TofFrameSeqSetHwTbcConfig failed\n");
        return r;
    }
    s->TofForceI2CCutoff();
    if (!streaming) {
        if (CTofVbdCtrlLoop* loop = mHost.TofLoop()) {
            // Starting the loop afresh also clears the sensor's bias statistics; a kept loop state
            // keeps them.
            loop->StartHvLoop(mKeepLoopState);
            if (!mKeepLoopState) s->SpecialFn(kVbdStats, kVbdReset, 0, 0);
        }
    }
    // In the firmware-timed mode the sensor runs on its internal sync and
    // the frame-sync timer (started with the stream) times its bursts.
    if (mFrameSyncMode != 0) {
        // The pulse counts are scaled only for external sync. On internal sync, 120 fps runs free
        // (mode 2) and any other rate is timed by the firmware (mode 1).
        mPulseScale = 1.0f;
        mFrameSyncMode = mHost.TofRequestedRateQ8() == kRate120 ? 2 : 1;
        s->SetSyncMode(kSyncInternal);
    }
    // Ends the pause PauseForPending made on external sync.
    if (streaming && s->SyncModeGet() == kSyncExternal) s->TofPauseStreaming(false);
    return 0;
}

// Sequences that wait for a schedule boundary: the sensor is paused there.
void CTofFrameSequencer::PauseForPending() {
    // State 1 means sequences are waiting, 2 that the boundary was reached; the frame done at a
    // cycle's start configures them on 2. Mode 1 needs no stop here, as its bursts are started one
    // by one by the firmware.
    if (mPendingState != 1) return;
    CTOFSensor* s = mHost.TofDevice();
    if (mFrameSyncMode == 0) s->TofPauseStreaming(true);
    if (mFrameSyncMode == 2) s->TofSetFreeRun(false);
    mPendingState = 2;
}

// The frame-start half of the progress: writes the record after the one being exposed and, when
// the countdown has run out, opens a new schedule cycle. With length 4 the countdown is reloaded
// to 4 and drops to 3, then 2, 1 and 0 on the next calls.
void CTofFrameSequencer::applyNextFrameConfig() {
    if (!mConfigured || mHost.TofStreamEnding() || mNext == nullptr || mHost.TofDevice() == nullptr) return;
    // PRI entries are left unswapped while a clocking change is running, since that change updates
    // the same frames' pulse counts.
    if (mNext->type == kFrame && mAgileState == 0) RandomPriStep(reinterpret_cast<sFrame*>(mNext));
    if (ModesOfRecord(mNext) == 0) return;  // programmed at its frame done
    // After a burst's trigger the countdown is the length less 1, so it is 0 here at the start of
    // the burst's last frame. The schedule written below is thus for the next burst, and the laser
    // flags set here act when this last frame is done.
    if (mTbcCountdown == 0) {
        mTbcCycleStart = true;
        mTbcCountdown = mTbcLength;
        const uint32_t rate = mHost.TofRequestedRateQ8();
        if (mRateInEffect == 0) mHost.TofTimerStop();
        // The laser pauses after bursts of the rate in effect: a low rate
        // only asked is taken over at this cycle's start, whose burst
        // then runs lit.
        if (mRateInEffect <= kRate4) mLowRate = true;
        if (mRateInEffect <= kRate40 && mHost.TofLaser() != nullptr && mHost.TofDevice()->TofReadTbcCnt() == 1)
            mTbcCountFlag = true;
        // A rate change in free run stops it here; the cycle's start
        // restarts it at the new rate.
        if (rate != mRateInEffect && !AgileBeyondRate() && mFrameSyncMode == 2) {
            mHost.TofDevice()->TofSetFreeRun(false);
            mFreeRunRestart = true;
        }
        PauseForPending();
        // Starts from mNext, the first record of the new cycle.
        TofFrameSeqSetHwTbcConfig(0, false);
    }
    --mTbcCountdown;
    TofFrameSeqSetFrame(mNext, true);
}

// A replacement the host sent for the next record takes its place before
// it is written.
void CTofFrameSequencer::RuntimeReplace() {
    sHeader* prev = nullptr;
    sHeader* u = mRuntimeUpdates;
    // Matched by frame number against the next record only; other replacements stay listed until
    // their own record comes up.
    while (u != nullptr && u->number != mNext->number) {
        prev = u;
        u = u->next;
    }
    if (u == nullptr) return;
    (prev ? prev->next : mRuntimeUpdates) = u->next;
    sHeader* old = mNext;
    // The replacement takes over the old link, so the rest of the run stays attached. Its own link
    // was already used to take it off the update list.
    u->next = old->next;
    // The kept position is that of mNext, so this is the run that holds the old record.
    sSequence& q = mSequences[mCurrentSequence];
    if (q.run == old) {
        q.run = u;
    } else {
        for (sHeader* r = q.run; r != nullptr; r = r->next)
            if (r->next == old) {
                r->next = u;
                break;
            }
    }
    // The run, the bank's first frame and the current record may all point to the old record. Each
    // is redirected before the release, which clears the record and returns it to its pool.
    if (mBankFirst[old->Bank()] == old) mBankFirst[old->Bank()] = u;
    if (mCurrent->next == old) mCurrent->next = u;
    old->next = nullptr;
    Release(old);
    mNext = u;
}

// A valid frame record: the configuration the frame carried, its bank and
// change count, the module byte, the PLL and the bias.
void CTofFrameSequencer::WriteFrameRecord(uint8_t* record, const uint8_t* config, unsigned bank, uint16_t changes) {
    put32(record + kRecordKindAt, kRecordValid);
    // Without a configuration the image part of the record is left as it was.
    if (config != nullptr) memcpy(record + kRecordImageAt, config, kFrameConfigBytes);
    record[kRecordModuleAt] = mModuleInfo;
    record[kRecordBankAt] = static_cast<uint8_t>(bank);
    put16(record + kRecordPllAt, mCurrentPll);
    CTofVbdCtrlLoop* loop = mHost.TofLoop();
    const float v = loop ? loop->Vspad() : 0.0f;
    memcpy(record + kRecordVspadAt, &v, sizeof v);
    put16(record + kRecordChangesAt, changes);
}

// The frame-done half of the progress. It records the finished frame, feeds the bias loop, moves
// current and next one record on, writes the next one if it was not written at frame start, and
// finally takes over whatever waited for a cycle's start. The result is that of the sensor write,
// 0 if there was none.
uint32_t CTofFrameSequencer::TofFrameSeqOnFrameDone(const sFrameInput& in) {
    if (!mConfigured) return DnlFrameDone(in);
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr || mCurrent == nullptr || mNext == nullptr) return 0;
    CStrobeDriver* laser = mHost.TofLaser();
    sHeader* c = mCurrent;
    const unsigned cb = c->Bank(), nb = mNext->Bank();
    uint32_t intensity = 0;
    // Read before LaserForBank sets up the next frame, or the record would get the wrong frame's
    // intensity. A disabled bank reports 0.
    if (laser != nullptr && mBankLaser[cb]) laser->TofGetLaserIntensity(&intensity);
    LaserForBank(nb);
    // The side band is compared on 16 bits: frame 65537 matches a reported 1.
    if (in.sideband != nullptr && get16(in.sideband + kSideFrameAt) == (c->number & 0xFFFFu)) {
        if (in.record != nullptr) {
            WriteFrameRecord(in.record, mInEffect[cb], cb, static_cast<uint16_t>(mBankChanges[cb]));
            // Replaces the configured intensity in the copied image with the one the laser
            // reported.
            put16(in.record + kRecordImageAt + kGlobalAt + kIntensityAt, static_cast<uint16_t>(intensity));
            if (ModesOf(mInEffect[cb]) != 0)
                for (uint8_t* f : in.flags)
                    if (f) *f |= kMultiMode;
        }
        // Lets one mismatch pass: the first after a good frame only clears this flag, and a second
        // in a row resynchronises the schedule.
        mMetadataResync = true;
    } else {
        // A record of no kind, and nothing else: the buffer's last record
        // is not this frame's.
        if (in.record != nullptr) {
            memset(in.record, 0, kRecordBytes);
            put32(in.record + kRecordKindAt, kRecordMismatch);
        }
        if (mHost.TofLogLevel() >= kDbgLevelWarning)
            Warn("Metadata mismatch: Frame: %u Metadata: %u\n", c->number,
                 in.sideband ? get16(in.sideband + kSideFrameAt) : 0u);
        if (!mMetadataResync) {
            ++mResyncs;
            s->TofTbcConfigSet(3, 0);
            // The count restarts as after a trigger, and the schedule skips mNext to begin with
            // the record after it.
            mTbcCountdown = mTbcLength - 1;
            TofFrameSeqSetHwTbcConfig(1, false);
        }
        mMetadataResync = false;
    }
    // A one-shot compliance run ends with its end frame: the laser stops.
    if (mCompliance && mComplianceOneShot && s->SyncModeGet() == kSyncInternal && laser != nullptr &&
        laser->ProjectorState() != 1 && c->number == mComplianceEnd) {
        Print("One shot compliance sequence done, turning off projector\n");
        laser->Standby(true);
    }
    if (in.sideband != nullptr) {
        // The closed loop may act only if the projector is in state 4, the frame had a nonzero
        // intensity and the status flags do not forbid it. The sample is passed on either way.
        const bool allowed =
            laser != nullptr && laser->ProjectorState() == 4 && intensity != 0 && !(mStatusFlags & kStatusNoClosedLoop);
        if (CTofVbdCtrlLoop* loop = mHost.TofLoop())
            loop->ProcessNewFrame(get16(in.sideband + kSideVbdAt), get32(in.sideband + kSideTimeAt),
                                  in.sideband[kSideTemperatureAt], allowed, mDebugFlags, 0);
        if (mHost.TofLogLevel() > kDbgLevelError)
            s->SpecialFn(kVbdStats, kVbdSample, get16(in.sideband + kSideVbdAt), 0);
        TofUpdateTempMeasurements(c->number);
    }
    // Must follow the frame record above: when both frames use the same bank, this overwrites the
    // finished frame's configuration.
    memcpy(mInEffect[nb], mProgrammed[nb], kFrameConfigBytes);
    mCurrent = mNext;
    // Moves the kept position along with mNext, which TofFrameSeqSetHwTbcConfig and RuntimeReplace
    // rely on.
    mNext = Successor(mCurrent, mCurrentSequence, mRepetition);
    if (mRuntimeUpdates != nullptr && mNext != nullptr) RuntimeReplace();
    uint32_t result = 0;
    // If the frame now current has no modes, the record after it is written here instead of at
    // frame start.
    if (ModesOf(mProgrammed[nb]) == 0 && mNext != nullptr) {
        if (mTbcCountdown == 0) mTbcCountdown = mTbcLength;
        // This path writes the schedule on the last step of a cycle, not the first: with length 4
        // the countdown goes 4, 3, 2, and at 1 the schedule from mNext is sent.
        if (mTbcCountdown == 1) {
            TofFrameSeqSetHwTbcConfig(0, false);
            PauseForPending();
        }
        --mTbcCountdown;
        result = TofFrameSeqSetFrame(mNext, true);
    }
    if (mAgileState != 0) TofAgileClockingParamsUpdate();
    // True at the first frame done after applyNextFrameConfig reloaded the countdown: 3 + 1 is 4.
    // With length 1 each frame qualifies, as 0 + 1 is 1.
    if (mTbcCycleStart && mTbcCountdown + 1 == mTbcLength) {
        mTbcCycleStart = false;
        if (mHost.TofRequestedRateQ8() != mRateInEffect && !AgileBeyondRate() &&
            (mFrameSyncMode != 2 || mFreeRunRestart)) {
            mFreeRunRestart = false;
            TofOnFakeFSyncTimer();
            // The take-over's burst starts now: it runs lit, its own
            // cycle start pausing the laser after it.
            if (mRateInEffect != 0) mTbcCountFlag = false;
        }
        if (mPendingState == 2) {
            // State and marks are cleared and the table copied out before the call, so the
            // configuration works on data that later changes to the pending members cannot reach.
            mPendingState = 0;
            uint8_t pending[kSequencesBytes];
            memcpy(pending, mPendingSequences, sizeof pending);
            const bool builtin = mPendingBuiltin, compliance = mPendingCompliance;
            mPendingBuiltin = mPendingCompliance = false;
            const uint32_t refused = TofFrameSeqConfigureSequence(pending);
            if (refused != 0 && builtin) ReleaseRefusedBuiltin(pending);
            // Compliance mode's own sequence taking over keeps it on (the
            // configuration's reset would end it as it begins).
            if (refused == 0 && compliance) mCompliance = true;
        }
    }
    if (mTbcCountFlag || mLowRate) {
        mTbcCountFlag = false;
        if (laser != nullptr) {
            // The bias supply is set relative to the last bias value, 2 V above it, before the
            // laser goes to standby and loses power.
            if (CTofVbdCtrlLoop* loop = mHost.TofLoop()) loop->SupplyWrite(g_tofLastVspad + 2.0f);
            laser->Standby(true);
            laser->PowerOff();
            if (mHost.TofLogLevel() >= kDbgLevelWarning)
                Print("TofFrameSeqOnFrameDone: laser off after the burst, bias supply %.2f V\n",
                      static_cast<double>(g_tofLastVspad + 2.0f));
        }
    }
    mLowRate = false;
    return result;
}

// The laser's temperatures each frame; its driver's thermal guard runs in
// the read. Its alarms mark the status flags: an event (bit 4), a reading
// out of range (bit 3).
void CTofFrameSequencer::TofUpdateTempMeasurements(uint32_t frame) {
    CStrobeDriver* laser = mHost.TofLaser();
    if (laser == nullptr) return;
    sProjectorTemperature t{};
    laser->ProjectorTemperatureReadGet(&t);
    if (mDebugFlags & kDebugTemperature)
        Print("TofProjectorTemp: %d - %0.3f, %0.3f\n", static_cast<int>(frame), static_cast<double>(t.ntc),
              static_cast<double>(t.die));
    // The flags are only set here; a later normal reading does not clear them.
    if (t.events != 0) mStatusFlags |= kStatusTemperatureEvent;
    if (t.outOfRange != 0) mStatusFlags |= kStatusTemperatureRange;
}

// The module's calibration: the bias DAC's code, the loop's coefficients,
// the laser's intensity scale.
void CTofFrameSequencer::TofApplyCalibration(const uint8_t* cal) {
    CTofVbdCtrlLoop* loop = mHost.TofLoop();
    if (cal == nullptr || loop == nullptr) return;
    const uint16_t dac = get16(cal + kCalDacAt);
    // A code of 0 leaves the bias alone. Otherwise the upper 12 bits count: 0x8000 gives 2048, so
    // v is about 3.751 and the bias about -20.825 V.
    if (dac != 0) {
        const float v = static_cast<float>(dac >> 4) / 4095.0f * 2.5f * 3.0f;
        loop->SetVSPAD(-17.0f - v - 0.074f);
    }
    float high[3], low[3], scale;
    // Copied bytewise because the calibration is a plain byte buffer with no promised float
    // alignment.
    memcpy(high, cal + kCalHighAt, sizeof high);
    memcpy(low, cal + kCalLowAt, sizeof low);
    memcpy(&scale, cal + kCalScaleAt, sizeof scale);
    // The module's memory is outside data: coefficients that are not
    // numbers leave the loop uncalibrated (off) rather than at the margin.
    for (unsigned i = 0; i < 3; ++i)
        if (!isfinite(high[i]) || !isfinite(low[i])) {
            Error("TofInitModuleNVM: bias coefficients not numbers, bias loop off\n");
            return;
        }
    // An unusable scale, zero and negative ones included, falls back to 1, which leaves the
    // intensity unscaled.
    if (!isfinite(scale) || scale <= 0.0f) scale = 1.0f;
    loop->SetCalibration(high, low, cal[kCalTransitionAt], get32(cal + kCalRevisionAt));
    if (get32(cal + kCalRevisionAt) >= CTofVbdCtrlLoop::kClosedLoopRevision) loop->SetClosedLoopEnable(true);
    if (CStrobeDriver* laser = mHost.TofLaser()) {
        laser->TofSetLaserIntensityScale(scale);
        if (cal[kCalVersionAt] >= 144) mUseFrameIntensity = true;
    }
}

// Run before a burst: picks the schedule length for the requested rate, works out how long the
// sequence takes and what delay is left, sets free run or the burst delay, and triggers. It
// returns 1 without a sensor, a configuration or a next record, and during the self-test.
uint32_t CTofFrameSequencer::UpdateFrameSyncParams() {
    CTOFSensor* s = mHost.TofDevice();
    if (s == nullptr || !mConfigured || mNext == nullptr || IsDnlActive()) return 1;
    const uint32_t count = s->TofReadTbcCnt();
    if (count != 0 && mHost.TofLogLevel() >= kDbgLevelWarning)
        Warn("%s was called when TBCCNT != 0 (%u)", "UpdateFrameSyncParams", count);
    const uint32_t rate = mHost.TofRequestedRateQ8();
    const unsigned before = mTbcLength;
    mTbcLength = mUseSequenceTbc ? mHostTbc : TbcLengthForRate(rate);
    if (mTbcLength == 0) mTbcLength = 1;
    // One less than the length, because the burst's first frame is already in its bank and only
    // the others remain to be written before the boundary.
    mTbcCountdown = mTbcLength - 1;
    Print("New Frame Rate %f tbcnum %d\n", rate / 256.0, mTbcLength);
    // An unchanged length needs no new schedule, as the one already set still fits.
    if (mTbcLength != before) {
        TofFrameSeqSetHwTbcConfig(0, true);
        s->TofForceI2CCutoff();
    }
    // The next record's pulse counts, modes and PRI table.
    const uint8_t* config =
        mNext->type == kFrame ? reinterpret_cast<const sFrame*>(mNext)->hostOrder : mBankImage[mNext->Bank()].config;
    uint32_t f = get32(config + kBankAt + kFramePulsesAt), e = get32(config + kBankAt + kExposurePulsesAt);
    const uint8_t* pri = config + kGlobalAt;
    uint8_t modes = ModesOf(config);
    if (mNext->type == kOffsetFrame) {
        const auto* o = reinterpret_cast<const sOffsetFrame*>(mNext);
        // Values the offset frame brings itself win over its bank's image; its pulse counts are in
        // sensor order and are converted.
        if (o->validity & 1u) {
            f = fromBe32(o->framePulses);
            e = fromBe32(o->exposurePulses);
        }
        if (o->offsetFlags & kPriTable) pri = o->hostGlobal;
        if (o->offsetFlags & kModesGroup) modes = o->hostGlobal[kModesAt];
    }
    // With modes the duration is that of the first mode alone, otherwise of the whole PRI table.
    const uint8_t index = modes ? 0 : kAllModes;
    const double t = TofGetFrameDuration(f, pri, modes, index, false);
    const double x = TofGetFrameDuration(e, pri, modes, index, false);
    Print("Frame Duration: Total = %f, Exposure = %f\n", t, x);
    double blanking = (t - x) * 1e9, v = t;
    if (modes != 0) {
        // The PLL scales the time against 800, so 400 doubles it; an unknown PLL of 0 counts as
        // 800.
        const double pll = mCurrentPll ? mCurrentPll : 800.0;
        v = 0.0;
        // Adds up the modes' durations from the second byte of each PRI entry. At PLL 800, 100000
        // pulses and a byte of 60 take 5 ms, so two such modes take 10 ms. The time beyond the
        // first mode is then added to the blanking.
        for (unsigned i = 0; i < modes && i < kPriEntries; ++i)
            v += 800.0 / pll / kSensorClockHz * f * pri[kPriEntriesAt + kPriEntryBytes * i + 1];
        blanking += (v - t) * 1e9;
    }
    const double sequence = v * mTbcLength * 1e9;
    // Time left in a burst period. At 4 fps (1024) with length 4 there is one burst a second; four
    // frames of 10 ms take 40 ms and leave 960 ms. Rate 0 gives no delay.
    double fps = rate ? 1e9 / (rate / (mTbcLength * 256.0)) - sequence : 0.0;
    Print("TBC Seq Duration = %.02f, FPS Delay = %.02f, BLNK Delay = %.02f\n", sequence, fps, blanking);
    if (fps < 0.0) {
        Error("Error: Invalid FPS setting, FPS=%u (%f ms) contradicts with:\n", mInternalFps,
              mInternalFps ? 1000.0 / mInternalFps : 0.0);
        Error("frame duration x tbcnum = %f x %u = %f ms. Reducing FPS to %f\n", v * 1000.0, mTbcLength,
              v * 1000.0 * mTbcLength, v > 0.0 ? 1000.0 / (v * 1000.0 * mTbcLength) : 0.0);
        // A sequence longer than its period cannot wait a negative time, so no delay is added and
        // the real rate falls below the requested one.
        fps = 0.0;
    }
    if (mFrameSyncMode == 2) {
        s->TofSetFreeRun(true);
    } else if (mFrameSyncMode == 1) {
        // Kept for ScheduleNextBurst: the unexposed rest of the last frame plus the time left in
        // the period, for example 2 ms and 960 ms give 962 ms.
        mBurstDelayNs = blanking + fps;
        s->TofSetFreeRun(false);
    }
    uint32_t r = 0;
    // At rate 0 nothing is triggered. After a trigger, a next record without modes is written at
    // once, because applyNextFrameConfig passes over such records.
    if (rate != 0) {
        r = s->TriggerManualSync();
        if (ModesOfRecord(mNext) == 0) TofFrameSeqSetFrame(mNext, true);
    }
    return r;
}
