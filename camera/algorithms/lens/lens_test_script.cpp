// The AF test script: a host-loaded text of one command a line, played
// back one command per actuator bus event into the APS and OIS loops
// (targets, raw drives, disturbances); its property (1840) starts, stops
// and frees it. Loading, the property and playback may come from the host
// command path and from the lens task: the script lock (recursive for its
// owner) serialises them.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/device/system_configurator.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr int32_t kNoTarget = -256000;  // -1000 µm in 1/256 µm
constexpr int32_t kNoRaw = -9999, kNoTargetUm = -1000;
constexpr int kScriptValues = 8;
constexpr uint32_t kScriptProperty = 1840;
// The count of commands is 32 bits: a text past that many lines is refused.
constexpr uint64_t kScriptMaxBytes = 0xFFFFFFF0u;

bool lineEnd(char c) { return c == '\r' || c == '\n'; }

// A value scaled to 1/256 µm, truncated, held inside 32 bits.
int32_t q8(double v) {
    const double s = v * 256.0;
    return s >= 2147483647.0 ? 2147483647 : s <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(s);
}

int32_t whole(double v) {
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
}

// One token of base 10: signs, digits, at most one point and fraction
// digits; `end` where the token stopped reading.
double readNumber(const char* p, const char** end) {
    const bool negative = *p == '-';
    while (*p == '+' || *p == '-') ++p;
    double integer = 0, fraction = 0, scale = 1;
    while (*p >= '0' && *p <= '9') integer = integer * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        // Digits past what a double holds change nothing but the time.
        for (int n = 0; *p >= '0' && *p <= '9'; ++p, ++n)
            if (n < 17) fraction = fraction * 10 + (*p - '0'), scale *= 10;
    }
    *end = p;
    const double v = integer + fraction / scale;
    return negative ? -v : v;
}

}  // namespace

int CLensCtrlDrv::ParseScriptCmd(char* line, void* values, int maxValues, int base) {
    if (!line) return 0;
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '#' || *p == '/' || maxValues < 1) return 0;
    int n = 0;
    while (*p && n < maxValues) {
        if (base == 10) {
            const char* end = p;
            const double v = readNumber(p, &end);
            if (values) static_cast<double*>(values)[n] = v;
            p = end;
        } else if (base == 0) {
            if (values) static_cast<int32_t*>(values)[n] = atoi(p);
        }
        ++n;
        while (*p && *p != ' ') ++p;  // the token's rest up to the next blank
        while (*p == ' ') ++p;
    }
    return n;
}

int CLensCtrlDrv::CmdAFTestScriptSet(unsigned long channel, uint64_t size, uint32_t textAddress, uint32_t append,
                                     bool) {
    CLogger::Print("%s ch %lu, script %x %u %p\n", "CmdAFTestScriptSet", channel, textAddress,
                   static_cast<unsigned>(size), static_cast<void*>(this));
    // The text is read through the host's shared window only: a range
    // outside it is refused as invalid.
    if (!size || !textAddress || size > kScriptMaxBytes || !CSystemConfigurator::InHostShared(textAddress, size)) {
        CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n", "CmdAFTestScriptSet", channel,
                       textAddress, static_cast<unsigned>(size));
        return -5;
    }
    char* text = static_cast<char*>(_ruzMalloc(size + 2));
    if (!text) {
        CLogger::Print("%s ERROR: cannot allocate memory.\n", "CmdAFTestScriptSet");
        return -1;
    }
    memcpy(text, reinterpret_cast<const void*>(static_cast<uintptr_t>(textAddress)), size);
    text[size] = text[size + 1] = 0;
    const int r = ScriptLoad(channel, text, size, append != 0);
    _ruzFree(text);
    return r;
}

int CLensCtrlDrv::ScriptLoad(unsigned long channel, char* text, uint64_t size, bool append) {
    CScopedLock lock(&mScriptLock);
    if (mScriptRunning) {
        CLogger::Print("%s ERROR: Script of ch %lu is running, cannot load new script.\n", "CmdAFTestScriptSet",
                       channel);
        return -2;
    }
    // A zero byte in the host's text ends a line as well: each is counted,
    // or the lines read could outnumber the room made for them.
    uint64_t lines = 0;
    for (uint64_t i = 0; i < size; ++i)
        if (lineEnd(text[i]) || text[i] == 0) text[i] = 0, ++lines;
    // The last line needs no line end of its own.
    const uint64_t room = lines + 1;
    const bool keep = mScript && append && mScriptCount;
    if (!keep && mScript) {
        CLogger::Print("%s ERROR: Script of ch %lu not cleared yet, will dump anyway.\n", "CmdAFTestScriptSet",
                       channel);
        ScriptFree();
    }
    const uint64_t old = keep ? mScriptCount : 0;
    auto* script = static_cast<sLCScriptCmd*>(_ruzMalloc((old + room) * sizeof(sLCScriptCmd)));
    if (!script) {
        ScriptFree();
        CLogger::Print("%s ERROR: cannot allocate memory.\n", "CmdAFTestScriptSet");
        return -1;
    }
    if (keep) memcpy(script, mScript, old * sizeof(sLCScriptCmd));
    ScriptFree();
    mScript = script;
    mScriptCount = static_cast<uint32_t>(old);
    mScriptIndex = 0;
    uint32_t added = 0;
    for (uint64_t at = 0; at <= size; ++at) {
        char* line = text + at;
        at += strlen(line);
        double v[kScriptValues] = {};
        if (ParseScriptCmd(line, v, kScriptValues, 10) < 1) continue;
        mScript[mScriptCount++] = {static_cast<uint32_t>(whole(v[0])),
                                   q8(v[1]),
                                   q8(v[2]),
                                   q8(v[3]),
                                   whole(v[4]),
                                   whole(v[5]),
                                   whole(v[6]),
                                   whole(v[7])};
        ++added;
    }
    CLogger::Print("CHA-%s: %d commands loaded (total commands %d).\n", "CmdAFTestScriptSet", added, mScriptCount);
    return 0;
}

void CLensCtrlDrv::ScriptFree() {
    if (mScript) _ruzFree(mScript);
    mScript = nullptr;
    mScriptCount = 0;
}

void CLensCtrlDrv::RunAFTestScript(void*) {
    CScopedLock lock(&mScriptLock);
    if (!mScript || !mScriptCount || !mScriptRunning) return;
    ScriptCommandRun(mScript[mScriptIndex]);
    mScriptIndex = (mScriptIndex + 1) % mScriptCount;
    if (mScriptIndex == 0) mScriptRunning = 0;
}

void CLensCtrlDrv::ScriptCommandRun(const sLCScriptCmd& c) {
    const bool focusAps = mFocus && mFocus->ApsAvailable();
    const bool oisAps = mOis && mOis->ApsAvailable();
    const bool gcol = (mFocus && mFocus->GcolAvailable()) || (mOis && mOis->GcolAvailable());
    switch (c.code) {
        case 1:
            if ((focusAps || oisAps || gcol) && c.c != kNoTarget) ApsPositionSet(c.c);
            if (mOis && c.a != kNoTarget && c.b != kNoTarget) OisPositionSet(c.a, c.b);
            return;
        case 2:
            if (c.f != kNoRaw) ApsActuatorSet(static_cast<int16_t>(c.f));
            if (mOis && c.d != kNoRaw && c.e != kNoRaw) OisActuatorSet(c.d, c.e);
            return;
        case 3:
        case 4: {
            const bool input = c.code == 4;
            if (focusAps || oisAps) {
                if (c.c != kNoTarget) input ? ApsInputDisturbanceSet(c.c) : ApsOutputDisturbanceSet(c.c);
                if (c.f != kNoTargetUm) ApsPositionSet(q8(c.f));
            }
            if (mOis) {
                if (c.a != kNoTarget && c.b != kNoTarget)
                    input ? OisInputDisturbanceSet(c.a, c.b) : OisOutputDisturbanceSet(c.a, c.b);
                if (c.d != kNoTargetUm && c.e != kNoTargetUm) OisPositionSet(q8(c.d), q8(c.e));
            }
            return;
        }
        default: return;
    }
}

int CLensCtrlDrv::PropertyAccess(uint32_t id, uint32_t value, bool write) {
    constexpr uint32_t kOisSwitch = 1314, kOisRecentre = 1315, kNotSupported = 1336;
    if (id == kNotSupported) HostOisProperty(id, value);
    if (write && (id == kOisSwitch || id == kOisRecentre) && mOisModel) HostOisProperty(id, value);
    if (id != kScriptProperty) return 0;
    CScopedLock lock(&mScriptLock);
    if (!write || value == 3) return static_cast<int>(mScriptRunning);
    switch (value) {
        case 0:
            if (mScriptRunning) {
                CLogger::Print("%s ERROR: Script is running, cannot clean.\n", "PropertyAccess");
                return 0;
            }
            ScriptFree();
            return 0;
        case 1:
            // With no commands nothing would ever end the run, and every
            // later load would be refused as "running".
            if (!mScript || !mScriptCount) {
                CLogger::Print("%s WARN: no script commands, not started.\n", "PropertyAccess");
                return 0;
            }
            if (mScriptRunning) {
                CLogger::Print("%s WARN: Script is running already, will restart.\n", "PropertyAccess");
                mScriptIndex = 0;
            }
            mScriptRunning = 1;
            return 0;
        case 2: mScriptRunning = 0; return 0;
        default: return 0;
    }
}

bool CLensCtrlDrv::ScriptPlaying() {
    CScopedLock lock(&mScriptLock);
    return mScript && mScriptCount && mScriptRunning;
}

// The field calibration's edge finder: the sweep's metric through a
// six-tap edge kernel, the first sample past a quarter of the filtered
// range's sum after the first ten (10 when none, or too few samples).
int CLensCtrlDrv::Convolution(const float* values, int count, float scale) {
    static constexpr float kKernel[6] = {0.11873f, 0.11874f, 0.05936f, -0.05937f, -0.11873f, -0.11873f};
    static constexpr int kTaps = 6, kFirst = 10, kTail = 3, kFewest = 14;
    if (!values || count < kFewest) return kFirst;
    auto* out = static_cast<float*>(_ruzCalloc(static_cast<size_t>(count) + kTaps - 1, sizeof(float)));
    auto* r = static_cast<float*>(_ruzCalloc(static_cast<size_t>(count), sizeof(float)));
    int found = -1;
    if (out && r) {
        for (int i = 0; i < count + kTaps - 1; ++i)
            for (int j = 0; j < kTaps; ++j)
                if (i - j >= 0 && i - j < count) out[i] += kKernel[j] * values[i - j];
        float largest = -2049.0f, smallest = 2049.0f;
        for (int i = 0; i < count; ++i) {
            r[i] = out[i + kTail] / scale;
            if (i >= kFirst && i < count - kTail) {
                largest = r[i] > largest ? r[i] : largest;
                smallest = r[i] < smallest ? r[i] : smallest;
            }
            ZIV_scheduler_pause(1000);
        }
        const float t = (largest + smallest) * 0.25f;
        for (int i = kFirst; i <= count - 4 && found < 0; ++i)
            if (t < 0 ? r[i] >= t : r[i] <= t) found = i;
    }
    _ruzFree(out);
    _ruzFree(r);
    return found < 0 ? kFirst : found + kFirst;
}
