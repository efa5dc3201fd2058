// The IR projector's control from the capture filter (see the header's
// contract).
#include "camera/frame/capture/projector_control.h"
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include "camera/foundation/device/le_bytes.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using namespace projector_layout;
using camera_bytes::put16;
using camera_bytes::put32;

namespace {

constexpr uint32_t kLoopStartCode = 0xF0, kLoopEndCode = 0xF1, kForever = 0xFFFFFF, kNoCurrent = 0xFFFF;
constexpr uint32_t kMaxScriptBytes = 16384, kParseArea = 80;
constexpr const char* kName = "ProjectorControl";

int32_t fixed5(float v) {
    const double x = static_cast<double>(v) * 32.0;
    if (!(x == x)) return 0;  // NaN
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(x);
}

int32_t fixed5(uint32_t v) { return v >= 0x4000000u ? 2147483647 : static_cast<int32_t>(v * 32u); }

// At most kScriptLineValues integers of one line; how many were read.
unsigned parseLine(const char* line, const char* end, uint32_t* values, unsigned most) {
    unsigned n = 0;
    const char* c = line;
    while (c < end && n < most) {
        while (c < end && (*c == ' ' || *c == '\t')) ++c;
        if (c >= end) break;
        char* stop = nullptr;
        const unsigned long v = strtoul(c, &stop, 0);
        if (stop == c || stop > end) break;
        values[n++] = v > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        c = stop;
    }
    return n;
}

}  // namespace

// Blank-separated fields; a field that is not a number reads 0 (a name).
static unsigned splitFields(const char* c, const char* end, uint32_t* values, unsigned most) {
    unsigned n = 0;
    while (c < end && n < most) {
        while (c < end && (*c == ' ' || *c == '\t')) ++c;
        if (c >= end) break;
        const char* field = c;
        while (c < end && *c != ' ' && *c != '\t') ++c;
        char* stop = nullptr;
        const unsigned long v = strtoul(field, &stop, 0);
        values[n++] = stop == field || stop > c ? 0 : v > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    }
    return n;
}

CProjectorControl::CProjectorControl(IPort& port) : mPort(&port) {
    PatternMapReset();
    if (!mPort->ProjSpec(&mSpec)) memset(&mSpec, 0, sizeof mSpec);
}

void CProjectorControl::Line(const char* format, ...) {
    va_list a;
    va_start(a, format);
    CLogger::VPrint(format, a);
    va_end(a);
}

void CProjectorControl::PatternMapEndAt(unsigned slot) {
    for (unsigned i = slot; i < kModes; ++i) mMap[i] = {kFreeSlot, kFreeSlot};
}

// Each position i names its pair through a mode that is not merged (flags
// bit 31) but sets the map (bit 29) at slot i, and resets the named
// entry's type (bit 30 clear). An index of 64 or more ends the list; the
// map ends there too, so a shorter sequence does not run on into the
// pairs of a longer one before it.
void CProjectorControl::SequenceSet(const uint16_t order[kModes], const uint16_t counts[kModes]) {
    constexpr uint32_t kSequenceFlags = 0x80000000u | kMapFlag;
    ProjectorMode mode{};
    mode.w[kFlagsWord] = kSequenceFlags;
    for (unsigned i = 0; i < kModes; ++i) {
        if (order[i] >= kModes) {
            mode.w[kIndexWord] = kModes;
            ProjectorLUTUpdate(mode, 0, 0);
            PatternMapEndAt(i);
            return;
        }
        mode.w[kIndexWord] = i;
        ProjectorLUTUpdate(mode, order[i], counts[i]);
    }
}

void CProjectorControl::PatternMapReset() { PatternMapEndAt(0); }

bool CProjectorControl::GroupCurrent(uint32_t word, unsigned group, uint32_t keep, uint32_t* out) const {
    const uint32_t most = mSpec.calibratedMax[group];
    uint32_t v;
    bool fromDriver = true;
    if (word == kKeep) {
        v = keep;
    } else if (word == kDefaultCurrent) {
        v = mSpec.defaultCurrent[group];
    } else if (word == kCalibratedMax) {
        v = most;
        if (most == 0) CLogger::Print("Diriz max current unavailable. Set as ZERO.\n");
    } else {
        v = word;
        fromDriver = false;
    }
    if (most == 0) {
        *out = 0;  // no calibration: dark
        return true;
    }
    if (v > most) {
        if (!fromDriver) {
            CLogger::Print("%s: group %u current %u above its calibrated maximum %u, refused\n", kName, group + 1, v,
                           most);
            return false;
        }
        v = most;
    }
    *out = v;
    return true;
}

int CProjectorControl::ProjectorLUTUpdate(const ProjectorMode& mode, unsigned index, unsigned mapSlot) {
    if (index >= kModes) {
        Line("%s: Invalid projector mode index %d\n", kName, static_cast<int>(index));
        return kInvalid;
    }
    if (!mPort->ProjSpec(&mSpec)) memset(&mSpec, 0, sizeof mSpec);
    sEntry& e = mTable[index];
    const uint32_t flags = mode.w[kFlagsWord];
    if (!(flags & 0x80000000u)) {
        ProjectorMode merged = e.mode;
        merged.w[kModeWord] = mode.w[kModeWord];
        for (unsigned g = 0; g < kGroups; ++g) {
            const unsigned at = Current(g);
            if (!GroupCurrent(mode.w[at], g, e.mode.w[at], &merged.w[at])) return kInvalid;
            if (mode.w[at + 1] != kKeep) merged.w[at + 1] = mode.w[at + 1];
            uint32_t third = mode.w[at + 2];
            if (third == kCalibratedMax) third = g == 2 ? mSpec.referencePulseUs : 0;
            if (third == kHalfReference) third = g == 2 ? mSpec.referencePulseUs / 2 : 0;
            if (third != kKeep) merged.w[at + 2] = third;
        }
        e.mode = merged;
        e.flags |= kEntryValid;
        e.pulseUs = mPort->ProjPulseWidth(e.mode);
    }
    if (!(flags & kKeepTypeFlag) && (e.flags & kEntryValid)) {
        e.mode.w[kFlagsWord] = flags & kTypeMask;
        e.mode.w[kIndexWord] = e.pulseUs;
    }
    const uint32_t slot = mode.w[kIndexWord];
    if ((flags & kMapFlag) && slot < kModes)
        mMap[slot] = {static_cast<uint16_t>(index), static_cast<uint16_t>(mapSlot > 0xFFFF ? 0xFFFF : mapSlot)};
    if (index == 0) {
        mIdle = e;
        mIdle.mode.w[kFlagsWord] = kAppliedFlags;
    }
    return 0;
}

// Marks of a look-up entry's control word: a loop opens at bit 14 or 15
// and closes at bit 13; the controller's loop-end attribute (0xA000) also
// carries bit 15, so while a loop is open it closes the loop.
static bool opensLoop(uint32_t type, bool loopOpen) {
    if (type & 0x4000) return true;
    return (type & 0x8000) && !(loopOpen && (type & 0x2000));
}

unsigned CProjectorControl::TableTotal() const {
    uint64_t total = 0;
    for (const sPair& pair : mMap) {
        if (pair.mode >= kModes) break;
        total += (static_cast<uint64_t>(mSpacers) + 1) * pair.repeat;
    }
    return total > kMaxSteps ? kMaxSteps + 1 : static_cast<unsigned>(total);
}

// Every pair counts (spacers + 1) x repeat slots; a loop start fills none
// and a loop end one, and the slots left over stay dark at the table's end.
unsigned CProjectorControl::ProjectorBuildCtrlTbl() {
    const unsigned total = TableTotal();
    const bool overflow = total > kMaxSteps;
    const unsigned size = overflow ? kMaxSteps : total;
    sEntry* build = mBuild;
    memset(static_cast<void*>(build), 0, sizeof(sEntry) * (size + 1));
    unsigned n = 0;
    bool loopOpen = false;
    unsigned loopStart = 0;
    for (const sPair& pair : mMap) {
        if (pair.mode >= kModes || n >= size) break;
        const sEntry& m = mTable[pair.mode];
        const uint32_t type = m.Type();
        if (opensLoop(type, loopOpen)) {
            loopOpen = true;
            loopStart = n;
            continue;
        }
        if (pair.repeat != 0 && (type & 0x2000) && loopOpen) {
            build[n] = {kEntryValid, pair.repeat, loopStart, 0, pair.repeat, {}};
            build[n].mode.w[kFlagsWord] = kLoopType;
            ++n;
            loopOpen = false;
            continue;
        }
        for (unsigned r = 0; r < pair.repeat && n < size; ++r) {
            for (unsigned s = 0; s < mSpacers && n < size; ++s) {
                build[n] = mIdle;
                build[n].flags |= kEntrySpacer | kEntryValid;
                build[n].repeat = 1;
                build[n].index = s;
                ++n;
            }
            if (n >= size) break;
            build[n] = m;
            build[n].mode.w[kFlagsWord] = type;
            build[n].repeat = 1;
            build[n].index = r;
            ++n;
        }
    }
    if (overflow) Line("%s: pattern longer than %u steps, cut there\n", kName, kMaxSteps);
    Install(build, size);
    return size;
}

void CProjectorControl::Install(const sEntry* steps, unsigned count) {
    if (count == 0) {
        mStepCount = mIndex = 0;
        mActive = false;
        mLive.flags &= ~1u;  // nothing fires from here on
        return;
    }
    sEntry terminal;
    const bool running = mStepCount > 0;
    if (running) {
        terminal = mSteps[mIndex];
    } else {
        terminal = steps[0];
        for (unsigned g = 0; g < kGroups; ++g) terminal.mode.w[Current(g)] = 0;
    }
    terminal.repeat = -1;
    memmove(mSteps, steps, sizeof(sEntry) * count);
    mSteps[count] = terminal;
    mStepCount = count;
    // A first step shorter than the exposure in force starts with a dark one.
    mIndex = running || (mProgrammedUs != 0xFFFFFFFF && steps[0].pulseUs < mProgrammedUs) ? count : 0;
}

void CProjectorControl::Stop() {
    mStepCount = mIndex = 0;
    mActive = false;
    mLive.flags = 0;
}

const CProjectorControl::sEntry* CProjectorControl::ProjectorControl(uint32_t exposureUs) {
    if (mStepCount == 0) {
        mLive.flags &= ~1u;
        return nullptr;
    }
    const sEntry& e = mSteps[mIndex];
    const uint32_t frames = mLive.frameCount + 1;
    mLive = e;
    mLive.frameCount = frames;
    mLive.flags &= ~1u;
    const bool long_enough = mProgrammedUs != 0xFFFFFFFF ? e.pulseUs >= mProgrammedUs : e.pulseUs >= exposureUs;
    bool applied = false;
    if (mActive && !mHeld && long_enough) {
        ProjectorMode m = e.mode;
        m.w[kFlagsWord] = kAppliedFlags;
        m.w[kIndexWord] = mProgrammedUs != 0xFFFFFFFF ? mProgrammedUs : exposureUs;
        mPort->ProjModeApply(m);
        mPort->ProjDeviceOn();
        mLive.flags |= 1u;
        applied = true;
    }
    // The next step; a loop record sends it back while its count lasts.
    unsigned next = e.repeat == -1 ? 0 : mIndex + 1 >= mStepCount ? 0 : mIndex + 1;
    for (unsigned guard = 0; guard < 2 && mSteps[next].Type() == kLoopType && next < mStepCount; ++guard) {
        sEntry& loop = mSteps[next];
        if (loop.repeat <= 0) {
            next = loop.index;  // endless (a count of 0 never runs down)
        } else if (loop.frameCount > 1) {
            --loop.frameCount;
            next = loop.index;
        } else {
            loop.frameCount = static_cast<uint32_t>(loop.repeat);
            next = next + 1 >= mStepCount ? 0 : next + 1;
        }
    }
    mIndex = next;
    const uint32_t pulse = mSteps[mIndex].pulseUs;
    if (pulse != 0 && pulse != mProgrammedUs) {
        if (mPort->ProjSensorExposure(pulse)) mProgrammedUs = pulse;
        else Line("ProjectorControl ExposureTimeUpdate FAILed.\n");
    }
    return applied ? &mLive : nullptr;
}

int CProjectorControl::CmdProjectorScriptSet(uint32_t length, uint32_t hostAddress) {
    if (length == 0 || hostAddress == 0 || length > kMaxScriptBytes) {
        Line("%s ERROR: ch %lu, script parameters invalid %x %u\n", "CmdProjectorScriptSet", 0ul, hostAddress, length);
        return kInvalid;
    }
    char* text = static_cast<char*>(_ruzMalloc(length + 2 + kParseArea));
    if (text == nullptr) {
        Line("%s ERROR: cannot allocate memory.\n", "CmdProjectorScriptSet");
        return kNoMemory;
    }
    if (!mPort->ProjHostRead(hostAddress, length, text)) {
        Line("%s ERROR: ch %lu, script outside the shared region %x %u\n", "CmdProjectorScriptSet", 0ul, hostAddress,
             length);
        _ruzFree(text);
        return kInvalid;
    }
    text[length] = text[length + 1] = 0;
    if (mPendingCount > 0) {
        Line("%s ERROR: Script of ch %lu not cleared yet, will dump anyway.\n", "CmdProjectorScriptSet", 0ul);
        mPendingCount = 0;
    }
    if (length >= 13 && strncmp(text, "#!framelength", 13) == 0) {
        Line("%s misc script.\n", "CmdProjectorScriptSet");
        MiscLoad(text, text + length);
        _ruzFree(text);
        return 0;
    }
    if (!mPort->ProjSpec(&mSpec)) memset(&mSpec, 0, sizeof mSpec);
    unsigned n = 0;
    bool loopOpen = false;
    unsigned loopStart = 0;
    int result = 0;
    const char* end = text + length;
    for (const char* line = text; line < end && result == 0;) {
        const char* eol = line;
        while (eol < end && *eol != '\r' && *eol != '\n' && *eol != 0) ++eol;
        const char* c = line;
        while (c < eol && (*c == ' ' || *c == '\t')) ++c;
        uint32_t v[kScriptLineValues] = {};
        const unsigned count = (c < eol && *c != '#' && *c != '/') ? parseLine(c, eol, v, kScriptLineValues) : 0;
        line = eol + 1;
        if (count == 0) continue;
        if (v[0] == kLoopStartCode) {
            loopOpen = true;
            loopStart = n;
            continue;
        }
        if (n >= kMaxSteps) {
            Line("%s ERROR: more than %u steps\n", "CmdProjectorScriptSet", kMaxSteps);
            result = kInvalid;
            break;
        }
        sEntry& s = mPending[n];
        s = {};
        if (v[0] == kLoopEndCode) {
            if (!loopOpen) continue;
            s.flags = kEntryValid;
            s.repeat = v[1] >= kForever ? -1 : static_cast<int32_t>(v[1]);
            s.frameCount = v[1] >= kForever ? 0 : v[1];
            s.index = loopStart;
            s.mode.w[kFlagsWord] = kLoopType;
            loopOpen = false;
            ++n;
            continue;
        }
        s.flags = kEntryValid;
        s.repeat = 1;
        s.mode.w[kModeWord] = v[0];
        s.mode.w[kFlagsWord] = (v[0] & kTypeMask) == kLoopType ? 0 : v[0] & kTypeMask;
        for (unsigned g = 0; g < 3 && result == 0; ++g) {
            const uint32_t want = v[1 + g] >= kNoCurrent ? 0 : v[1 + g];
            if (!GroupCurrent(want, g, 0, &s.mode.w[Current(g)])) result = kInvalid;
            s.mode.w[Current(g) + 1] = v[4];
            s.mode.w[Current(g) + 2] = v[5];
        }
        s.pulseUs = mPort->ProjPulseWidth(s.mode);
        ++n;
    }
    _ruzFree(text);
    if (result != 0) {
        mPendingCount = 0;
        return result;
    }
    mPendingCount = n;
    return 0;
}

void CProjectorControl::ProjectorScriptEnable() {
    if (mPendingCount == 0) return;
    Install(mPending, mPendingCount);
    mPendingCount = 0;
}

int32_t CProjectorControl::Fixed5(float v) { return fixed5(v); }

void CProjectorControl::SectionWrite(uint8_t* s, size_t size, const sMetaInputs& in, const sEntry* applied,
                                     bool appliedThisFrame, uint32_t controlFlags) {
    if (s == nullptr || size < kSectionBytes) return;
    memset(s, 0, kSectionBytes);
    put16(s + kTagAt, kTag);
    put16(s + kOnAt, (appliedThisFrame || in.strobeOn) ? 1 : 0);
    put16(s + kKindAt, in.pdeType == 0 ? kKindNone : in.pdeType == kFloodType ? kKindFlood : kKindOther);
    put16(s + kRepeatAt, static_cast<uint16_t>(applied ? applied->index : 0));
    put32(s + kPulseAt, in.pulseUs);
    put32(s + kGroup1At, in.currents[0]);
    put32(s + kGroup2At, in.currents[1]);
    put32(s + kGroup3At, in.currents[2]);
    put16(s + kPdeTypeAt, in.pdeType);
    put16(s + kPdeSecondAt, in.pdeSecond);
    const float b_to_e[4] = {in.temp.idleNtc, in.temp.ntc, in.temp.standbyDie, in.temp.idleDie};
    put32(s + kTempAAt, static_cast<uint32_t>(fixed5(in.temp.standbyNtc)));
    for (unsigned i = 0; i < 4; ++i) put32(s + kTempBAt + 4 * i, static_cast<uint32_t>(fixed5(b_to_e[i])));
    put32(s + kTempFAt, static_cast<uint32_t>(fixed5(in.temp.die)));
    put32(s + kGroup4At, in.currents[3]);
    put32(s + kGroup5At, in.currents[4]);
    put32(s + kTempGAt, static_cast<uint32_t>(fixed5(in.temp.flood)));
    put16(s + kFlagBitAt, static_cast<uint16_t>((controlFlags >> 1) & 1));
    put32(s + kThrottleAt, (in.throttle & 0x80000000u) ? in.throttle : 0);
    put32(s + kError1At, in.error1);
    put32(s + kError2At, in.error2);
    put32(s + kTempIntAt, static_cast<uint32_t>(fixed5(in.temp.floodResistance)));
    put32(s + kTempIntAt + 4, static_cast<uint32_t>(fixed5(in.temp.floodResistanceChange)));
}

// Lines past the header; comments skipped; values above 16 bits saturate.
void CProjectorControl::MiscLoad(const char* text, const char* end) {
    constexpr unsigned kFields = 12;
    const auto u16 = [](uint32_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); };
    mMiscCount = 0;
    for (const char* line = text; line < end;) {
        const char* eol = line;
        while (eol < end && *eol != '\r' && *eol != '\n' && *eol != 0) ++eol;
        const char* c = line;
        while (c < eol && (*c == ' ' || *c == '\t')) ++c;
        line = eol + 1;
        if (c >= eol || *c == '#' || *c == '/') continue;
        if (mMiscCount == kMiscEntries) {
            Line("%s ERROR: more than %u misc lines\n", "CmdProjectorScriptSet", kMiscEntries);
            break;
        }
        uint32_t v[kFields] = {};
        splitFields(c, eol, v, kFields);
        sMisc& m = mMisc[mMiscCount++];
        m.rateQ8 = v[1];
        m.exposureUs = u16(v[3]);
        for (unsigned i = 0; i < 4; ++i) m.values[i] = u16(v[5 + 2 * i]);
    }
}
