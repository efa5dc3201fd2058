// The time-of-flight frame sequencer's records and sequence building (see
// the header's contract).
#include "camera/frame/capture/tof_sequence.h"
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include "camera/foundation/device/le_bytes.h"
#include "framework/log/logger.h"
#include "framework/object/dbg_base.h"

using namespace tof_layout;
using camera_bytes::get16;
using camera_bytes::get32;
using camera_bytes::put16;
using camera_bytes::put32;

namespace {

// An 8.8 value is the rate times 256, so 4 fps is 1024, 32 fps is 8192 and 120 fps is 30720.
constexpr uint32_t kRate0 = 0, kRate4 = 1024, kRate32 = 8192, kRate120 = 30720;  // 8.8 fps
// PLL value at which the sensor clock runs at its base period; the agile calculations scale the
// period by this over the PLL in use.
constexpr uint16_t kNominalPll = 800;
// The single-byte global fields by offset-flag bit (groups 4 and 7..13).
constexpr struct {
    // bit is the position in an offset frame's flags, at the byte offset of the field inside the
    // global configuration.
    uint8_t bit, at;
} kSingleByteGroups[] = {{4, 0x86}, {7, 0x87}, {8, 0x88}, {9, 0x89}, {10, 0x8a}, {11, 0x8b}, {12, 0x8c}, {13, 0x8d}};
// Tells whether an offset frame brings its own mode count. When it is clear, the count in the
// bank's image is used instead.
constexpr uint32_t kModesGroupBit = 1u << 9;

// Swapping is its own inverse, so a second pass over the same field puts it back in host order.
// Each sensor-order copy must therefore be swapped exactly once.
void swap16(uint8_t* p) {
    const uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}
void swap32(uint8_t* p) {
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}
// Shifts the value out from the top byte down, so the result is most significant byte first
// whatever the byte order of the processor.
void putBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// This is an index and not a count: a value of 1 means that entries 0 and 1 are in use.
uint8_t priLast(const uint8_t* global) { return global[kPriLastAt]; }
// In each PRI entry byte 1 holds the interval in clock periods and bytes 2 and 3 the repetition
// count. The count reads correctly from a host-order copy, not from one already swapped for the
// sensor.
uint8_t priOf(const uint8_t* global, unsigned k) { return global[kPriEntriesAt + kPriEntryBytes * k + 1]; }
uint16_t repsOf(const uint8_t* global, unsigned k) { return get16(global + kPriEntriesAt + kPriEntryBytes * k + 2); }

// The sensor-order global copy: the used PRI repetitions and 0x97.
void globalToSensorOrder(uint8_t* global) {
    // The clamp keeps the swaps inside the table. An offset frame that doesn't carry the PRI group
    // is accepted without a check of this index, so an out-of-range value can arrive here.
    const unsigned last = priLast(global) < kPriEntries ? priLast(global) : kPriEntries - 1;
    for (unsigned k = 0; k <= last; ++k) swap16(global + kPriEntriesAt + kPriEntryBytes * k + 2);
    swap16(global + kGlobal97At);
}

bool tbcDefaultRate(uint32_t rateQ8) {
    return rateQ8 == kRate0 || rateQ8 == kRate4 || rateQ8 == kRate32 || rateQ8 == kRate120;
}

// Converting a double outside the range of uint32_t is undefined in C++, so both ends are clamped
// first. A negative result, as from a frame shorter than the minimum blanking, becomes 0 pulses,
// and 12.9 becomes 12.
uint32_t truncPulses(double v) { return v <= 0.0 ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

}  // namespace

CTofFrameSequencer::CTofFrameSequencer(IHost& host) : mHost(host) {
    memset(mFrames, 0, sizeof mFrames);
    memset(mOffsetFrames, 0, sizeof mOffsetFrames);
    memset(mPreload, 0, sizeof mPreload);
    // Filling from the last record to the first leaves record 0 at the head of the free list, so
    // records are first handed out in array order.
    for (unsigned i = kFramePool; i-- > 0;) {
        mFrames[i].head.next = mFreeFrames;
        mFreeFrames = &mFrames[i].head;
    }
    for (unsigned i = kOffsetFramePool; i-- > 0;) {
        mOffsetFrames[i].head.next = mFreeOffsetFrames;
        mFreeOffsetFrames = &mOffsetFrames[i].head;
    }
    // Preload slots belong to no pool. They carry the frame type from the start, although
    // mPreloadMask decides whether a slot holds a configuration.
    for (unsigned b = 0; b < kBanks; ++b) mPreload[b].head.type = kFrame;
}

void CTofFrameSequencer::Error(const char* format, ...) {
    if (mHost.TofLogLevel() < kDbgLevelError) return;
    va_list a;
    va_start(a, format);
    CLogger::OutputMessage("ERR: ", "CImageCaptureCoreTof", __LINE__, format, a);
    va_end(a);
}

void CTofFrameSequencer::Warn(const char* format, ...) {
    if (mHost.TofLogLevel() < kDbgLevelError) return;
    va_list a;
    va_start(a, format);
    CLogger::OutputMessage("WRN: ", "CImageCaptureCoreTof", __LINE__, format, a);
    va_end(a);
}

// Not filtered by the log level here, unlike the two methods above.
void CTofFrameSequencer::Print(const char* format, ...) {
    va_list a;
    va_start(a, format);
    CLogger::VPrint(format, a);
    va_end(a);
}

// Pops the head of the free list, or returns null when the pool is used up. The caller owns the
// record until it links it into a list or releases it.
CTofFrameSequencer::sFrame* CTofFrameSequencer::TakeFrame() {
    sHeader* h = mFreeFrames;
    if (h == nullptr) return nullptr;
    // The link must be read before the memset below wipes it. The cast after it relies on the
    // header being the first member of the record.
    mFreeFrames = h->next;
    auto* f = reinterpret_cast<sFrame*>(h);
    memset(f, 0, sizeof *f);
    f->head.type = kFrame;
    return f;
}

CTofFrameSequencer::sOffsetFrame* CTofFrameSequencer::TakeOffsetFrame() {
    sHeader* h = mFreeOffsetFrames;
    if (h == nullptr) return nullptr;
    mFreeOffsetFrames = h->next;
    auto* o = reinterpret_cast<sOffsetFrame*>(h);
    memset(o, 0, sizeof *o);
    o->head.type = kOffsetFrame;
    return o;
}

// Sends a record back to the pool its type names. The memset also wipes the type, which marks the
// record as free, so releasing it a second time does nothing and cannot link it into the pool
// twice. The caller must have unlinked the record and saved its next pointer.
void CTofFrameSequencer::Release(sHeader* record) {
    if (record->type == kFrame) {
        auto* f = reinterpret_cast<sFrame*>(record);
        memset(f, 0, sizeof *f);
        f->head.next = mFreeFrames;
        mFreeFrames = &f->head;
    } else if (record->type == kOffsetFrame) {
        auto* o = reinterpret_cast<sOffsetFrame*>(record);
        memset(o, 0, sizeof *o);
        o->head.next = mFreeOffsetFrames;
        mFreeOffsetFrames = &o->head;
    }
}

// A record already back in its pool met again means the list runs in a
// circle: the walk stops there and the list is dropped.
void CTofFrameSequencer::ReleaseList(sHeader*& head, const char* what) {
    // Counts the records released so far, for the error message. If A links to B and B back to A,
    // both are released, A is then met as free and the message shows 2.
    unsigned walked = 0;
    for (sHeader* r = head; r != nullptr;) {
        if (r->type == kFree) {
            Error("TofFrameSeqReset:%d\n", static_cast<int>(walked));
            break;
        }
        // Release reuses the link for the free list, so the successor has to be saved first. The
        // text in what must take one int, and null releases silently.
        sHeader* next = r->next;
        if (what != nullptr) Print(what, static_cast<int>(r->number));
        Release(r);
        r = next;
        ++walked;
    }
    head = nullptr;
}

unsigned CTofFrameSequencer::FreeFrames() const {
    unsigned n = 0;
    for (const sHeader* h = mFreeFrames; h != nullptr; h = h->next) ++n;
    return n;
}

unsigned CTofFrameSequencer::FreeOffsetFrames() const {
    unsigned n = 0;
    for (const sHeader* h = mFreeOffsetFrames; h != nullptr; h = h->next) ++n;
    return n;
}

// Length of one sensor clock period in seconds. With agile clocking active it scales inversely
// with the PLL: at 400 the period is twice the nominal one, at 1600 half of it. A PLL of 0 falls
// back to the nominal period, which avoids a division by zero.
double CTofFrameSequencer::ClockPeriod(bool nominal) const {
    const double p = 1.0 / kSensorClockHz;
    if (nominal || !mAgileActive || mCurrentPll == 0) return p;
    return p * kNominalPll / mCurrentPll;
}

// Duration in seconds of a number of pulses, worked out in one of two ways. With modes, each mode
// sends all the pulses at the PRI of its own entry, and repetition counts play no part. Without
// modes, the pulses run through the table in cycles and index is ignored. The table must be in
// host order.
float CTofFrameSequencer::TofGetFrameDuration(uint32_t pulses, const uint8_t* pri, uint8_t modes, uint8_t index,
                                              bool nominal) const {
    const double p = ClockPeriod(nominal);
    if (modes != 0) {
        double d = 0.0;
        // With two modes, PRIs 10 and 12 and 100 pulses, kAllModes gives 1000 + 1200 = 2200
        // periods, while index 1 gives 1200.
        for (unsigned i = 0; i < modes && i < kPriEntries; ++i)
            if (index == kAllModes || index == i) d += p * priOf(pri, i) * pulses;
        return static_cast<float>(d);
    }
    if (pulses == 0) return 0.0f;
    const unsigned last = priLast(pri) < kPriEntries ? priLast(pri) : kPriEntries - 1;
    // 64 bits are needed because a 32-bit pulse count times a PRI of up to 255 overflows 32 bits.
    uint64_t reps = 0, cycle = 0;
    for (unsigned k = 0; k <= last; ++k) {
        reps += repsOf(pri, k);
        cycle += uint64_t{repsOf(pri, k)} * priOf(pri, k);
    }
    // Pulses without any repetitions have no duration. The negative result marks this and avoids
    // the division by zero below; CheckFrameConfig refuses such a configuration beforehand.
    if (reps == 0) return -1.0f;
    // Whole cycles are multiplied out and the remainder is walked entry by entry. With PRI 10
    // twice and PRI 12 three times, a cycle is 5 pulses and 56 periods. 13 pulses make 2 cycles,
    // 112 periods, and the 3 left over add 2 * 10 + 1 * 12, giving 144.
    const uint64_t full = pulses / reps;
    uint64_t rest = pulses % reps, periods = full * cycle;
    for (unsigned k = 0; k <= last && rest > 0; ++k) {
        const uint64_t n = rest < repsOf(pri, k) ? rest : repsOf(pri, k);
        periods += n * priOf(pri, k);
        rest -= n;
    }
    return static_cast<float>(static_cast<double>(periods) * p);
}

// Converts a bank configuration in place by swapping its 16-bit and 32-bit fields. A second call
// would undo the first, so it must be given a fresh host-order copy.
void CTofFrameSequencer::TofBankConfigSetHwByteOrder(uint8_t* bank) {
    swap16(bank + kBankFrameNumberAt);
    for (size_t i = 0; i < kBankTableHalfwords; ++i) swap16(bank + kBankTablesAt + 2 * i);
    swap16(bank + kBank636At);
    swap32(bank + kFramePulsesAt);
    swap32(bank + kExposurePulsesAt);
    for (size_t i = 0; i < kBank642Halfwords; ++i) swap16(bank + kBank642At + 2 * i);
    for (size_t i = 0; i < kBank654Words; ++i) swap32(bank + kBank654At + 4 * i);
}

// Copies the field groups whose flag bits are set and leaves the rest of the target alone. Bytes
// move unchanged, so source and target must be in the same byte order.
void CTofFrameSequencer::TofCopyOffsetFrameFields(const uint8_t* source, uint8_t* target, uint32_t flags) {
    if (flags & kIntensity) memcpy(target + kIntensityAt, source + kIntensityAt, 2);
    if (flags & (1u << 3)) memcpy(target + kGroup3At, source + kGroup3At, 2);
    if (flags & kPriTable) memcpy(target, source, kPriTableBytes);
    if (flags & kGroup6) memcpy(target + kGroup6At, source + kGroup6At, kGroup6Bytes);
    if (flags & kGroup14) memcpy(target + kGroup14At, source + kGroup14At, kGroup14Bytes);
    for (const auto& g : kSingleByteGroups)
        if (flags & (1u << g.bit)) target[g.at] = source[g.at];
}

// Byte 0 of the command is the bank number, which later indexes the per-bank arrays. A null
// command is reported as bank 255.
bool CTofFrameSequencer::CheckBankCommand(const uint8_t* bankCommand, const char* who) {
    if (bankCommand == nullptr || bankCommand[0] >= kBanks) {
        Error("%s: bank %u out of range\n", who, bankCommand == nullptr ? 0xFFu : bankCommand[0]);
        return false;
    }
    return true;
}

bool CTofFrameSequencer::CheckFrameConfig(const uint8_t* config, const char* who) {
    if (config == nullptr) {
        Error("%s: no configuration\n", who);
        return false;
    }
    const uint8_t* g = config + kGlobalAt;
    // Must come before the repetition loop below, which trusts this index to stay inside the
    // table.
    if (priLast(g) >= kPriEntries) {
        Error("%s: PRI last index %u out of range\n", who, priLast(g));
        return false;
    }
    if (g[kModesAt] > kMaxModes) {
        Error("%s: %u modes, at most %u\n", who, g[kModesAt], kMaxModes);
        return false;
    }
    const uint8_t* b = config + kBankAt;
    // Without modes the duration is found by dividing by the sum of the repetitions, so that sum
    // may be zero only if both pulse counts are zero too. With modes the repetitions aren't used.
    if (g[kModesAt] == 0 && (get32(b + kFramePulsesAt) != 0 || get32(b + kExposurePulsesAt) != 0)) {
        uint32_t reps = 0;
        for (unsigned k = 0; k <= priLast(g); ++k) reps += repsOf(g, k);
        if (reps == 0) {
            Error("%s: PRI sequence without repetitions\n", who);
            return false;
        }
    }
    return true;
}

// Does more than check: it scales pulse counts from the host, stores the frame's TP and TE in
// seconds at the nominal clock, and shortens the exposure when too little blanking is left. Bank
// and number must already be set, as they are logged, and the sensor-order copy must be made
// afterwards because the pulse counts can change here.
void CTofFrameSequencer::ValidateFrameConfig(sFrame* frame, bool fromHost) {
    uint8_t* c = frame->hostOrder;
    uint8_t* b = c + kBankAt;
    const uint8_t* g = c + kGlobalAt;
    uint32_t f = get32(b + kFramePulsesAt), e = get32(b + kExposurePulsesAt);
    if (fromHost) {
        f = static_cast<uint32_t>(static_cast<double>(f) * mPulseScale);
        e = static_cast<uint32_t>(static_cast<double>(e) * mPulseScale);
    }
    const uint8_t modes = g[kModesAt];
    // The nominal clock is used even while agile clocking is active, so that TP and TE are fixed
    // references from which pulse counts for another PLL can be derived.
    const float tp = TofGetFrameDuration(f, g, modes, kAllModes, true);
    const float te = TofGetFrameDuration(e, g, modes, kAllModes, true);
    frame->tp = tp;
    frame->te = te;
    const double p = ClockPeriod(true);
    // When set, the values before scaling are logged too, recovered by dividing by the scale
    // again.
    const bool scaled = fromHost && mPulseScale != 1.0f;
    const unsigned bank = frame->head.Bank(), number = frame->head.number;
    const unsigned intensity = get16(g + kIntensityAt);
    if (modes == 0) {
        if (scaled)
            Print("ValidateFrameConfig ORIG TE=%f ORIG TP=%f\n", te * 1000.0 / mPulseScale, tp * 1000.0 / mPulseScale);
        Print("ValidateFrameConfig V=%d OM=%d BNK=0x%x TE=%f TP=%f P=%f INT=0x%x FNUM=%u\n", get16(c + kVersionAt),
              get16(c + kModeAt), bank, te * 1000.0, tp * 1000.0, f ? tp * 1e9 / f : 0.0, intensity, number);
        // Blanking is the part of the frame left after the exposure, in milliseconds.
        const double blanking = (static_cast<double>(tp) - te) * 1000.0;
        if (blanking < kMinBlankingMs) {
            Warn("Blanking time too short: %f < %f", blanking, kMinBlankingMs);
            // a is the plain mean of the PRI entries in use, so a * p is the time of an average
            // pulse. The new exposure is the frame time less the minimum blanking, in such pulses:
            // at 0.01 ms a pulse, 10000 frame pulses and a minimum of 1 ms, 99 ms remain, or about
            // 9900 pulses.
            double a = 0.0;
            for (unsigned k = 0; k <= priLast(g); ++k) a += priOf(g, k);
            a /= priLast(g) + 1;
            if (a > 0.0) e = truncPulses((a * f * p * 1000.0 - kMinBlankingMs) / (a * p * 1000.0));
        }
    } else {
        Print("ValidateFrameConfig V=%d OM=%d BNK=0x%x INT=0x%x FNUM=%u\n", get16(c + kVersionAt), get16(c + kModeAt),
              bank, intensity, number);
        // All modes share one exposure count, so each mode is tested at its own PRI and may only
        // lower it. Later modes are tested with the count already lowered.
        for (uint8_t i = 0; i < modes; ++i) {
            const float tpi = TofGetFrameDuration(f, g, modes, i, true);
            const float tei = TofGetFrameDuration(e, g, modes, i, true);
            if (scaled)
                Print("ValidateFrameConfig REP=%d ORIG TE=%f ORIG TP=%f\n", i, tei * 1000.0 / mPulseScale,
                      tpi * 1000.0 / mPulseScale);
            Print("ValidateFrameConfig REP=%d TE=%f TP=%f P=%f\n", i, tei * 1000.0, tpi * 1000.0,
                  f ? tpi * 1e9 / f : 0.0);
            const double blanking = (static_cast<double>(tpi) - tei) * 1000.0;
            const unsigned pri = priOf(g, i);
            // A PRI of 0 would make the limit a division by zero.
            if (blanking < kMinBlankingMs && pri != 0) {
                Warn("Blanking time too short: %f < %f", blanking, kMinBlankingMs);
                const uint32_t limit = truncPulses((pri * f * p * 1000.0 - kMinBlankingMs) / (pri * p * 1000.0));
                if (limit < e) e = limit;
            }
        }
    }
    // Written back even if the blanking was long enough, since the scaling alone may have changed
    // both counts.
    put32(b + kFramePulsesAt, f);
    put32(b + kExposurePulsesAt, e);
}

// Rebuilds the whole sensor copy from the host copy, which must be final by then. Starting from a
// fresh copy keeps the swaps from being applied twice.
void CTofFrameSequencer::ToSensorOrder(sFrame* frame) {
    memcpy(frame->sensorOrder, frame->hostOrder, kFrameConfigBytes);
    TofBankConfigSetHwByteOrder(frame->sensorOrder + kBankAt);
    globalToSensorOrder(frame->sensorOrder + kGlobalAt);
}

// Tests the number against the inclusive ranges of the sequences in force and doesn't look for the
// record itself. When the sensor isn't streaming the answer is false, so frames are then collected
// as new ones.
bool CTofFrameSequencer::RunningSequenceHolds(uint32_t number) const {
    if (!mHost.TofSensorStreaming() || mSequenceCount == 0) return false;
    for (unsigned i = 0; i < mSequenceCount; ++i)
        if (number >= mSequences[i].first && number <= mSequences[i].last) return true;
    return false;
}

// Keeps the list in ascending order with each number present once, which ExtractSequence and
// CheckSequences rely on. Frames and offset frames share the numbering, so one kind can replace
// the other. The list takes ownership of the record.
void CTofFrameSequencer::InsertSorted(sHeader*& head, sHeader* record) {
    sHeader** at = &head;
    while (*at != nullptr && (*at)->number < record->number) at = &(*at)->next;
    if (*at != nullptr && (*at)->number == record->number) {
        // Same number: the new record takes the old one's place and the old one returns to its
        // pool. It must be unlinked before the release, which overwrites its link. Adding 5 to 3,
        // 5, 7 leaves three records with the new 5 in the middle.
        sHeader* old = *at;
        record->next = old->next;
        *at = record;
        Release(old);
        return;
    }
    record->next = *at;
    *at = record;
}

// Cuts the unbroken run first to last out of the sorted list and passes it to the caller. From 1,
// 2, 3, 4, 7 the range [2,3] returns 2, 3 and leaves 1, 4, 7. The range [3,7] stops at 4, returns
// null and leaves the list unchanged.
CTofFrameSequencer::sHeader* CTofFrameSequencer::ExtractSequence(sHeader*& head, uint16_t first, uint16_t last) {
    sHeader** at = &head;
    while (*at != nullptr && (*at)->number < first) at = &(*at)->next;
    sHeader* start = *at;
    if (start != nullptr && start->number == first) {
        sHeader* end = start;
        while (end->next != nullptr && end->next->number == end->number + 1 && end->next->number <= last)
            end = end->next;
        if (end->number == last) {
            *at = end->next;
            end->next = nullptr;
            return start;
        }
    }
    Error("Sequence error for [%u,%u]\n", first, last);
    return nullptr;
}

uint32_t CTofFrameSequencer::TofFrameSeqAddFrame(const uint8_t* bankCommand, const uint8_t* config, uint32_t number,
                                                 bool fromHost) {
    // Both checks come before a record is taken, so a refused frame costs nothing from the pool.
    if (!CheckBankCommand(bankCommand, "TofFrameSeqAddFrame") || !CheckFrameConfig(config, "TofFrameSeqAddFrame"))
        return 1;
    sFrame* f = TakeFrame();
    if (f == nullptr) {
        Error("No free frames for sequence\n");
        return 1;
    }
    f->head.number = number;
    memcpy(f->head.bankCommand, bankCommand, kBankCommandBytes);
    memcpy(f->hostOrder, config, kFrameConfigBytes);
    // The order matters: validation settles the host copy, the sensor copy is made from it, and
    // the agile update further down patches both.
    ValidateFrameConfig(f, fromHost);
    ToSensorOrder(f);
    // A number inside a running sequence is an update to that sequence and is kept apart from the
    // frames collected for the next one. It gets the agile clock applied now, because the sequence
    // it joins is already running on it.
    if (RunningSequenceHolds(number)) {
        if (mAgileActive) TofUpdateFrameDuration(f, mAgile);
        InsertSorted(mRuntimeUpdates, &f->head);
    } else {
        InsertSorted(mNewFrames, &f->head);
    }
    return 0;
}

uint32_t CTofFrameSequencer::TofFrameSeqAddOffsetFrame(const uint8_t* bankCommand, const uint8_t* xy,
                                                       const uint8_t* spots, const uint8_t* global, uint32_t number,
                                                       uint32_t offsetFlags, sOffsetFrame** out) {
    if (!CheckBankCommand(bankCommand, "TofFrameSeqAddOffsetFrame")) return 1;
    // The global block is required, but its PRI index and mode count are checked only if their
    // flags are set.
    if (global == nullptr || ((offsetFlags & kPriTable) && priLast(global) >= kPriEntries) ||
        ((offsetFlags & kModesGroupBit) && global[kModesAt] > kMaxModes)) {
        Error("TofFrameSeqAddOffsetFrame: global configuration out of range\n");
        return 1;
    }
    sOffsetFrame* o = TakeOffsetFrame();
    if (o == nullptr) {
        Error("No free offset frames for sequence\n");
        return 1;
    }
    o->head.number = number;
    memcpy(o->head.bankCommand, bankCommand, kBankCommandBytes);
    o->offsetFlags = offsetFlags;
    // Without xy or spots the fields keep the zeros from TakeOffsetFrame.
    if (xy != nullptr) memcpy(o->xy, xy, 2);
    if (spots != nullptr) memcpy(o->spots, spots, 2);
    memcpy(o->hostGlobal, global, kGlobalBytes);
    memcpy(o->sensorGlobal, global, kGlobalBytes);
    globalToSensorOrder(o->sensorGlobal);
    InsertSorted(mNewFrames, &o->head);
    // The pointer handed out is borrowed: the list owns the record, and a later record with the
    // same number or a cleanup releases it.
    if (out != nullptr) *out = o;
    return 0;
}

// Fills the bank's fixed slot in place, so a second preload replaces the first and no pool record
// is used. The mask bit is set last, once both byte orders are complete.
uint32_t CTofFrameSequencer::TofPreloadFrame(const uint8_t* bankCommand, const uint8_t* config, bool fromHost) {
    if (!CheckBankCommand(bankCommand, "TofPreloadFrame") || !CheckFrameConfig(config, "TofPreloadFrame")) return 1;
    const unsigned b = bankCommand[0];
    sFrame* f = &mPreload[b];
    memset(f, 0, sizeof *f);
    f->head.type = kFrame;
    memcpy(f->head.bankCommand, bankCommand, kBankCommandBytes);
    memcpy(f->hostOrder, config, kFrameConfigBytes);
    ValidateFrameConfig(f, fromHost);
    ToSensorOrder(f);
    mPreloadMask = static_cast<uint8_t>(mPreloadMask | 1u << b);
    return 0;
}

uint32_t CTofFrameSequencer::TofFrameSeqCreateSequence(const uint8_t* sequences) {
    // Without a sensor the request counts as successful and nothing is stored.
    if (!mHost.TofSensorAttached()) return 0;
    if (sequences == nullptr || sequences[0] > kMaxSequences) {
        Error("TofFrameSeqCreateSequence: %u sequences, at most %u\n", sequences ? sequences[0] : 0u,
              static_cast<unsigned>(kMaxSequences));
        return 1;
    }
    // While streaming, the description is only copied and marked pending, and a later request
    // overwrites it. Just the sequence count has been checked by then; the ranges and frames are
    // checked in TofFrameSeqConfigureSequence.
    if (mHost.TofSensorStreaming()) {
        memcpy(mPendingSequences, sequences, kSequencesBytes);
        mPendingState = 1;
        mPendingBuiltin = false;
        mPendingCompliance = false;
        return 0;
    }
    return TofFrameSeqConfigureSequence(sequences);
}

// Every sequence is checked before the sequences in force are reset, so a
// refused description leaves them as they were.
bool CTofFrameSequencer::CheckSequences(const uint8_t* s) {
    const unsigned n = s[0];
    if (n > kMaxSequences) {
        Error("TofFrameSeqCreateSequence: %u sequences, at most %u\n", n, static_cast<unsigned>(kMaxSequences));
        return false;
    }
    // The description starts with the count and the TBC byte, followed by the entries, each
    // beginning with its first and last frame number.
    auto first = [&](unsigned j) { return get16(s + 2 + kSequenceEntryBytes * j); };
    auto last = [&](unsigned j) { return get16(s + 2 + kSequenceEntryBytes * j + 2); };
    for (unsigned j = 0; j < n; ++j) {
        if (first(j) > last(j)) {
            Error("Sequence %u [%u,%u] ends before it starts\n", j, first(j), last(j));
            return false;
        }
        const sHeader* r = mNewFrames;
        // want is 32 bits wide because last can be 65535, and a 16-bit counter would wrap to 0 and
        // never leave the loop. The list is sorted, so r only has to move forward within a
        // sequence.
        for (uint32_t want = first(j); want <= last(j); ++want) {
            while (r != nullptr && r->number < want) r = r->next;
            if (r == nullptr || r->number != want) {
                Error("Sequences cannot be satisfied as frame %u is missing\n", want);
                return false;
            }
        }
        for (unsigned k = j + 1; k < n; ++k) {
            // Both ranges include their ends, so [2,5] and [5,8] overlap at 5. A record can be
            // linked into one run only, so a shared frame would be missing from the second.
            if (last(j) >= first(k) && last(k) >= first(j)) {
                Error("Sequences overlap [%u,%u], [%u,%u]\n", first(j), last(j), first(k), last(k));
                return false;
            }
        }
    }
    return true;
}

// Replaces the sequences in force: check, reset, move the runs out of the new frames, set the
// starting position, then prepare the bank images. A count of 0 passes the check and leaves the
// sequencer reset and unconfigured.
uint32_t CTofFrameSequencer::TofFrameSeqConfigureSequence(const uint8_t* s) {
    if (s == nullptr) return 1;
    auto entry = [&](unsigned j, unsigned at) { return get16(s + 2 + kSequenceEntryBytes * j + at); };
    // Logs entries 0 and 1 whatever the count is, so the buffer must be readable through the
    // second entry.
    Print("TofFrameSeqCreateSequence N=%d TBC=%d 0=%d,%d,%d 1=%d,%d,%d\n", s[0], s[1], entry(0, 0), entry(0, 2),
          entry(0, 4), entry(1, 0), entry(1, 2), entry(1, 4));
    if (!CheckSequences(s)) return 1;
    TofFrameSeqReset();
    const unsigned n = s[0];
    for (unsigned l = 0; l < n; ++l) {
        sHeader* run = ExtractSequence(mNewFrames, entry(l, 0), entry(l, 2));
        if (run == nullptr) {
            Error("TofFrameSeqExtractSequence failed for sequence: %u\n", l);
            return 1;
        }
        mSequences[l] = {entry(l, 0), entry(l, 2), entry(l, 4), run};
        // Raised with each run stored, so that a reset after a failure further on still finds and
        // releases the runs already moved.
        mSequenceCount = l + 1;
        // Notes the first full frame each bank gets in sequence 0. With anything preloaded this is
        // skipped, and the preloaded configurations provide the banks' starting images.
        if (l == 0 && mPreloadMask == 0)
            for (sHeader* r = run; r != nullptr; r = r->next)
                if (r->type == kFrame && mBankFirst[r->Bank()] == nullptr) mBankFirst[r->Bank()] = r;
    }
    if (n > 0) {
        // The check guarantees at least one frame in the run, so mCurrent isn't null. Its bank
        // entry is set even with preloads and may point to an offset frame, which is why the type
        // is tested below.
        mCurrent = mSequences[0].run;
        mBankFirst[mCurrent->Bank()] = mCurrent;
        mNext = Successor(mCurrent, mCurrentSequence, mRepetition);
    }
    mHostTbc = s[1];
    // The TBC length comes either from the description or from the requested frame rate. A length
    // of 4 starts the countdown at 3.
    if (mUseSequenceTbc) mTbcLength = mHostTbc;
    else mTbcLength = TbcLengthForRate(mHost.TofRequestedRateQ8());
    if (mTbcLength == 0) mTbcLength = 1;  // a countdown from length - 1 needs one frame at least
    mTbcCountdown = mTbcLength - 1;
    mConfigured = n != 0;
    // Preloads are copied first and the sequence's first frames second, so a sequence frame wins
    // where a bank has both. A bank with neither keeps its earlier image.
    for (unsigned b = 0; b < kBanks; ++b) {
        if (!(mPreloadMask & 1u << b)) continue;
        memcpy(mBankImage[b].config, mPreload[b].hostOrder, kFrameConfigBytes);
        mBankImage[b].tp = mPreload[b].tp;
        mBankImage[b].te = mPreload[b].te;
    }
    for (unsigned b = 0; b < kBanks; ++b) {
        if (mBankFirst[b] == nullptr || mBankFirst[b]->type != kFrame) continue;
        const auto* f = reinterpret_cast<const sFrame*>(mBankFirst[b]);
        memcpy(mBankImage[b].config, f->hostOrder, kFrameConfigBytes);
        mBankImage[b].tp = f->tp;
        mBankImage[b].te = f->te;
    }
    // Both per-bank copies start out equal to the images, so later changes are measured from the
    // same state.
    for (unsigned b = 0; b < kBanks; ++b) {
        memcpy(mInEffect[b], mBankImage[b].config, kFrameConfigBytes);
        memcpy(mProgrammed[b], mBankImage[b].config, kFrameConfigBytes);
    }
    if (mHost.TofSensorStreaming()) {
        const uint32_t r = mHost.TofConfigureHW();
        // If the hardware refuses, the error is passed on and the sequencer counts as
        // unconfigured, though the sequences stay stored until the next reset.
        if (r != 0) {
            mConfigured = false;
            return r;
        }
    }
    mDebugFlags = 0;
    return 0;
}

// Returns the runtime updates and the runs to their pools and clears the playback state. New
// frames and preloads are left alone, which lets TofFrameSeqConfigureSequence reset first and then
// build from them.
void CTofFrameSequencer::TofFrameSeqReset() {
    ReleaseList(mRuntimeUpdates, "TofFrameSeqReset free runtime update frame id=%d\n");
    // The runs must be released before the memset below, which would lose the only heads of these
    // lists and drain the pools.
    for (unsigned i = 0; i < mSequenceCount; ++i) ReleaseList(mSequences[i].run, nullptr);
    memset(mSequences, 0, sizeof mSequences);
    mSequenceCount = 0;
    // These pointers, like mCurrent and mNext, refer to records in the runs just released and
    // would otherwise dangle.
    memset(mBankFirst, 0, sizeof mBankFirst);
    memset(mBankChanges, 0, sizeof mBankChanges);
    mCurrent = mNext = nullptr;
    mCurrentSequence = mRepetition = 0;
    mTbcCountdown = mTbcLength = mHostTbc = 0;
    mConfigured = false;
    mMetadataResync = true;
    mPendingIntensity = 0xFFFFFFFF;
    mCompliance = false;
}

void CTofFrameSequencer::TofFrameSeqCleanup() { ReleaseList(mNewFrames, "TofFrameSeqReset free new frame id=%d\n"); }

// The pulse counts that keep a frame's TP and TE at the agile clock over
// the two PRI values; false when they give no interval.
bool CTofFrameSequencer::AgilePulses(float tp, float te, unsigned modes, uint8_t pri0, uint8_t pri1, uint16_t pll,
                                     uint32_t* exposure, uint32_t* frame) {
    // Pulses are taken to be split evenly between the two PRIs, so their mean gives the time per
    // pulse. If both are 0 the method returns false and leaves the outputs untouched.
    const double a = (pri0 + pri1) / 2.0;
    if (a <= 0.0) return false;
    // A slower clock makes each pulse longer: at PLL 400 a pulse takes twice as long, and half as
    // many fill the same time.
    const double p = pll != 0 ? (1.0 / kSensorClockHz) * kNominalPll / pll : 1.0 / kSensorClockHz;
    uint32_t e, f;
    if (modes != 0) {
        // TP and TE are sums over all modes, hence the division by the mode count. With two modes,
        // PRIs 10 and 14 and a TP of 2400 periods, 2400 / 12 / 2 gives 100 pulses, and 100 * 10 +
        // 100 * 14 is 2400 again.
        e = truncPulses(te / (p * a) / modes);
        f = truncPulses(tp / (p * a) / modes);
        for (unsigned i = 0; i < modes && i < kMaxModes; ++i) {
            // Mode 0 runs at the first PRI and the others at the second. The shared exposure count
            // drops to the lowest limit found, as in ValidateFrameConfig.
            const unsigned pri = i == 0 ? pri0 : pri1;
            const double tpi = p * pri * f, tei = p * pri * e;
            if ((tpi - tei) * 1000.0 < kMinBlankingMs && pri != 0) {
                const uint32_t limit = truncPulses((pri * f * p * 1000.0 - kMinBlankingMs) / (pri * p * 1000.0));
                if (limit < e) e = limit;
            }
        }
    } else {
        e = truncPulses(te / (p * a));
        f = truncPulses(tp / (p * a));
    }
    *exposure = e;
    *frame = f;
    return true;
}

// Gives a frame the agile PRIs of its bank and matching pulse counts, in both byte orders. The
// stored TP and TE aren't changed, so each update starts from the same reference and rounding
// doesn't build up over repeated PLL changes.
void CTofFrameSequencer::TofUpdateFrameDuration(sFrame* frame, const sAgileParams& agile) {
    const unsigned b = frame->head.Bank() < kBanks ? frame->head.Bank() : 0;
    uint8_t* hg = frame->hostOrder + kGlobalAt;
    uint8_t* sg = frame->sensorOrder + kGlobalAt;
    const uint8_t pri0 = static_cast<uint8_t>(agile.pri[b][0]), pri1 = static_cast<uint8_t>(agile.pri[b][1]);
    uint8_t* const copies[] = {hg, sg};
    // These are single bytes, so the same writes suit both copies. The index of 1 puts exactly two
    // entries in use.
    for (uint8_t* g : copies) {
        g[kPriLastAt] = 1;
        g[kPriEntriesAt + 1] = pri0;
        g[kPriEntriesAt + kPriEntryBytes + 1] = pri1;
    }
    uint32_t e, f;
    // If no interval results, the PRIs stay written and the pulse counts keep their old values.
    if (!AgilePulses(frame->tp, frame->te, hg[kModesAt], pri0, pri1, static_cast<uint16_t>(agile.pll), &e, &f)) return;
    put32(frame->hostOrder + kBankAt + kFramePulsesAt, f);
    put32(frame->hostOrder + kBankAt + kExposurePulsesAt, e);
    putBe32(frame->sensorOrder + kBankAt + kFramePulsesAt, f);
    putBe32(frame->sensorOrder + kBankAt + kExposurePulsesAt, e);
}

// An offset frame has no TP or TE of its own, so both come from its bank's image, which must be
// filled beforehand.
void CTofFrameSequencer::TofUpdateOffsetFrameDuration(sOffsetFrame* o, const sAgileParams& agile) {
    const unsigned b = o->head.Bank() < kBanks ? o->head.Bank() : 0;
    const sBankImage& image = mBankImage[b];
    const uint8_t* ig = image.config + kGlobalAt;
    const uint8_t pri0 = static_cast<uint8_t>(agile.pri[b][0]), pri1 = static_cast<uint8_t>(agile.pri[b][1]);
    // The flag makes the PRI table part of what this frame changes; without it
    // TofCopyOffsetFrameFields would pass over the entries written here.
    o->offsetFlags |= kPriTable;
    for (unsigned k = 0; k < 2; ++k) {
        const uint16_t reps = repsOf(ig, k);
        const uint8_t pri = k == 0 ? pri0 : pri1;
        uint8_t* h = o->hostGlobal + kPriEntriesAt + kPriEntryBytes * k;
        uint8_t* sg = o->sensorGlobal + kPriEntriesAt + kPriEntryBytes * k;
        h[1] = sg[1] = pri;
        // The repetitions come from the bank image, in host order, and are stored with the high
        // byte first in the sensor copy.
        put16(h + 2, reps);
        sg[2] = static_cast<uint8_t>(reps >> 8);
        sg[3] = static_cast<uint8_t>(reps);
    }
    o->hostGlobal[kPriLastAt] = o->sensorGlobal[kPriLastAt] = 1;
    const unsigned modes = (o->offsetFlags & kModesGroupBit) ? o->hostGlobal[kModesAt] : ig[kModesAt];
    uint32_t e, f;
    if (!AgilePulses(image.tp, image.te, modes, pri0, pri1, static_cast<uint16_t>(agile.pll), &e, &f)) return;
    // Both counts are kept as big-endian bytes inside integer fields: 0x00012345 is stored as 00
    // 01 23 45. Reading the fields as plain integers on a little-endian processor gives another
    // number.
    uint8_t be[4];
    putBe32(be, e);
    memcpy(&o->exposurePulses, be, 4);
    putBe32(be, f);
    memcpy(&o->framePulses, be, 4);
    // Set after both counts are stored, and not reached when AgilePulses gives no result.
    o->validity |= 1u;
}

void CTofFrameSequencer::TofFrameSeqUpdateFramesDuration(const sAgileParams& agile) {
    Print("%s: Agile clocking update: PLL=%u, B0=%u,%u, B1=%u,%u, B2=%u,%u, B3=%u,%u\n",
          "TofFrameSeqUpdateFramesDuration", agile.pll & 0xFFFF, agile.pri[0][0], agile.pri[0][1], agile.pri[1][0],
          agile.pri[1][1], agile.pri[2][0], agile.pri[2][1], agile.pri[3][0], agile.pri[3][1]);
    for (unsigned b = 0; b < kBanks; ++b)
        if (mPreloadMask & 1u << b) TofUpdateFrameDuration(&mPreload[b], agile);
    for (unsigned i = 0; i < mSequenceCount; ++i) {
        unsigned walked = 0;
        // The walk is bounded by the size of both pools together, the most records a list can
        // hold, so a list running in a circle still ends.
        for (sHeader* r = mSequences[i].run; r != nullptr && walked < kFramePool + kOffsetFramePool;
             r = r->next, ++walked) {
            if (r->type == kFrame) TofUpdateFrameDuration(reinterpret_cast<sFrame*>(r), agile);
            else if (r->type == kOffsetFrame) TofUpdateOffsetFrameDuration(reinterpret_cast<sOffsetFrame*>(r), agile);
        }
    }
}

uint32_t CTofFrameSequencer::TofSetInternalFSync(uint32_t mode) {
    const bool have = mNewFrames != nullptr || mPreloadMask != 0 || mSequenceCount != 0;
    // Warns when the mode changes between zero and nonzero while frames are held. Their pulse
    // counts were scaled when they were added and stay as they are; the new scale applies to host
    // frames added from now on.
    if (have && (mode == 0) != (mFrameSyncMode == 0)) {
        Warn("Frames are already set/preloaded");
        Warn("Skipping exposure time update");
    }
    mPulseScale = mode == 0 ? kExternalSyncPulseScale : 1.0f;
    mFrameSyncMode = mode;
    return mode != 0 ? 4 : 3;
}

uint32_t CTofFrameSequencer::SetTofBankOverride(uint32_t selector, uint32_t value) {
    Print("%s:%d param1=%d param2=%d\n", "SetTofBankOverride", __LINE__, static_cast<int>(selector),
          static_cast<int>(value));
    // Bit b of the value switches bank b, so 5 turns on banks 0 and 2 and turns off the others.
    // Other selectors are logged and change nothing.
    if (selector == 0)
        for (unsigned b = 0; b < kBanks; ++b) mBankLaser[b] = (value >> b & 1u) != 0;
    return 0;
}

// The low half of the value is the shortest interval in milliseconds and the high half the
// longest: 0x00C80064 means 100 to 200 ms. Zero turns the mode off. Clearing the countdown makes
// the next step swap at once.
uint32_t CTofFrameSequencer::TofRandomPRIModeSet(uint32_t value) {
    mRandomPri = value != 0;
    mRandomMinMs = static_cast<uint16_t>(value);
    mRandomMaxMs = static_cast<uint16_t>(value >> 16);
    mRandomCountdown = 0;
    return 0;
}

// The interval is drawn between 3 and 6 frame periods unless the host's
// bounds are longer; bounds the wrong way round take the lower one.
void CTofFrameSequencer::RandomPriStep(sFrame* f) {
    if (!mRandomPri || f == nullptr) return;
    // Each call uses up one count, and the swap takes place on the call that finds it at zero.
    if (mRandomCountdown != 0) {
        --mRandomCountdown;
        return;
    }
    uint8_t* g = f->hostOrder + kGlobalAt;
    uint8_t entry[kPriEntryBytes];
    // Exchanges the first two PRI entries in the host copy. The first is saved beforehand because
    // the move overwrites it.
    memcpy(entry, g + kPriEntriesAt, kPriEntryBytes);
    memmove(g + kPriEntriesAt, g + kPriEntriesAt + kPriEntryBytes, kPriEntryBytes);
    memcpy(g + kPriEntriesAt + kPriEntryBytes, entry, kPriEntryBytes);
    uint8_t* sg = f->sensorOrder + kGlobalAt;
    memcpy(sg, g, kPriTableBytes);
    // globalToSensorOrder swaps this field along with the repetitions, so it too must be back in
    // host order first. Otherwise it would flip on each swap of the entries.
    memcpy(sg + kGlobal97At, g + kGlobal97At, 2);
    globalToSensorOrder(sg);
    const double tpMs = static_cast<double>(f->tp) * 1000.0;
    if (!(tpMs > 0.0)) return;  // no period to count in: swap every frame
    // With a TP of 62.5 ms and both bounds 0, lo is 187.5 and hi 375. The draw then lies between
    // 187.5 and 373.5 ms, a countdown of 3 to 5 frames.
    const double lo = mRandomMinMs < 3.0 * tpMs ? 3.0 * tpMs : mRandomMinMs;
    const double hi = mRandomMaxMs < 6.0 * tpMs ? 6.0 * tpMs : mRandomMaxMs;
    // A span of 0 skips the modulo, which would divide by zero. With bounds of 500 and 100 ms and
    // the same TP, lo is 500 and hi 375, so the interval is 500 ms, or 8 frames.
    const uint32_t span = hi > lo ? static_cast<uint32_t>(hi - lo) : 0;
    const double r = (span ? static_cast<double>(static_cast<uint32_t>(rand()) % span) : 0.0) + lo;
    mRandomCountdown = static_cast<uint32_t>(r / tpMs);
}

// The rate must match one of the listed values exactly: 8192 gives 4, while 8191 gives 1.
unsigned CTofFrameSequencer::TbcLengthForRate(uint32_t rateQ8) { return tbcDefaultRate(rateQ8) ? 4 : 1; }
