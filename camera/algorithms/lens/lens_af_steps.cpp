// The AF driver's step planning: a move of more than two positions is one
// jump to its target followed by its direction's step delay; a smaller one
// may go in quarter-of-the-move sub-steps (16.16 targets) where the
// settings, the loop's mode and the actuator's ringing control allow it.
#include <stdlib.h>

#include <initializer_list>

#include "camera/foundation/device/focus_device.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"

namespace {

// One whole lens position in 16.16 fixed point. It is 64-bit so that a position times kOne can't
// overflow: 40000 * 65536 is already past the int32_t range.
constexpr int64_t kOne = 65536;
constexpr uint32_t kAtTargetDelayUs = 16667;
// Step size, in positions, that GetNextMove takes for "all the way". On the sub-step path the
// clamp to the target cuts it down, so it lands on the target in one call.
constexpr float kFullStep = 255.0f;

// Both tables are positional: their values follow the member order of sLCAfStepSettings, and
// reordering that struct silently changes them.
constexpr sLCAfStepSettings kInfinity = {6, 0, 25000, 3000, 0, 1, 80, 2000, 0, 3, 1};
constexpr sLCAfStepSettings kMacro = {6, 200, 5000, 1000, 0, 1, 200, 1000, 0, 3, 1};

bool subStepMode(uint32_t apsMode) { return apsMode == 0 || apsMode == 2 || apsMode == 4 || apsMode == 6; }

}  // namespace

// Null when there is no lens, so callers test the result before using it.
CAutoFocusDevice* CLensCtrlAfDrv::FocusDevice() const { return mLens ? mLens->Focus() : nullptr; }

// Call this before StepSettingsLoad, never after, or these constants replace the values read from
// the actuator. The extra frame delay and the trace switch are set here and StepSettingsLoad
// leaves them alone.
void CLensCtrlAfDrv::StepSettingsDefault() {
    mMove.infinitySettings = kInfinity;
    mMove.macroSettings = kMacro;
    mMove.extraFrameDelay = true;
    mMove.stepTrace = false;
}

// The actuator's record, a word a value: limit, step size, step delay
// (µs), the slew-rate limit, step size and step delay (µs), step control,
// then rate (bits 0-7) with the largest step (bits 16-23), and the buffer.
void CLensCtrlAfDrv::StepSettingsLoad() {
    // Cleared ahead of the device check, so a driver without a focus device still drops its rest
    // and stop state while its step settings stay as they were.
    mMove.toRest = mMove.stopPending = false;
    CAutoFocusDevice* f = FocusDevice();
    if (!f) return;
    // The settling time has no direction, so one reading serves both records.
    const uint32_t settle = f->SettlingTimeGet();
    for (bool infinity : {true, false}) {
        // Zeroed for each direction: a word the device doesn't fill loads as 0 and can't carry
        // over from the other direction.
        sSoftwareSlewRateConfig c = {};
        f->SoftwareSlewRateControlConfigGet(&c, infinity);
        sLCAfStepSettings& s = infinity ? mMove.infinitySettings : mMove.macroSettings;
        s.vcmSoftLandingDelay = settle;
        s.vcmSoftLandingLimit = static_cast<uint16_t>(c.words[0]);
        s.vcmSoftLandingStepSize = static_cast<uint16_t>(c.words[1]);
        s.vcmSoftLandingStepDelay = c.words[2];
        s.slrSoftLandingLimit = static_cast<uint16_t>(c.words[3]);
        s.slrSoftLandingStepSize = static_cast<uint16_t>(c.words[4]);
        s.slrSoftLandingStepDelay = c.words[5];
        s.stepControl = static_cast<uint8_t>(c.words[6]);
        s.rate = static_cast<uint8_t>(c.words[7]);
        // The cast keeps bits 16-23 only. A word of 0x00050003 gives rate 3 and largest step 5.
        s.maxStep = static_cast<uint8_t>(c.words[7] >> 16);
        s.buffer = c.words[8];
    }
}

// Plans the next move from mMove.targetPosition, which must be set before the call; target itself
// serves only the arrived case, the rest test and the trace. nextFraction is read as well as
// written: it brings in the fraction of the current position. The result equals *nextDelayUs, or
// is 0 with no output written when the device or a pointer is missing.
uint32_t CLensCtrlAfDrv::PrepareToMove(uint16_t target, bool toRest, bool* slewRateControl, uint32_t* nextPosition,
                                       uint16_t* nextFraction, uint32_t* nextDelayUs) {
    CAutoFocusDevice* f = FocusDevice();
    if (!f || !slewRateControl || !nextPosition || !nextFraction || !nextDelayUs) return 0;
    *slewRateControl = true;
    // Positive when the lens stands above the target and so moves towards infinity. The fraction
    // counts: position 100 with fraction 0x8000 against target 100 leaves 32768, half a position
    // still to go.
    const int64_t diff = int64_t{f->CurrentPositionGet()} * kOne + *nextFraction - int64_t{mMove.targetPosition} * kOne;
    uint32_t d = 0;
    if (diff != 0) {
        mMove.moving = 1;
        // The direction's full step delay. It replaces the delay that GetNextMove writes, as
        // *nextDelayUs is set from d afterwards.
        d = (diff > 0 ? mMove.infinitySettings : mMove.macroSettings).vcmSoftLandingStepDelay;
        GetNextMove(nextPosition, nextFraction, nextDelayUs);
    } else if (mMove.delta != 0) {
        // The lens has arrived but the last move had a size, so it is given its time to settle.
        d = f->SettlingTimeGet();
        *nextPosition = target;
    }
    // Going to rest or leaving standby overrides the step delay chosen above, with rest tested
    // first. The device's values are divided by 1000 to reach microseconds.
    if (toRest && (target == 0 || mParkInClosedLoop)) d = f->InfinityToStandbyDelayGet() / 1000;
    else if (f->StandbyStateGet() == 1) d = f->StandbyToInfinityDelayGet() / 1000;
    *nextDelayUs = d;
    if (mMove.stepTrace)
        CLogger::Print("%s: %s: AFSoftLandingVCM:tgt %d  delay %d  nextPos %d\n", Name(), "PrepareToMove",
                       static_cast<int>(target), static_cast<int>(d), static_cast<int>(*nextPosition));
    return d;
}

// Works out one step without driving the lens or changing mMove. To walk a sub-stepped move the
// caller passes the returned fraction back in, since the device reports whole positions only.
void CLensCtrlAfDrv::GetNextMove(uint32_t* nextPosition, uint16_t* nextFraction, uint32_t* nextDelayUs) {
    CAutoFocusDevice* f = FocusDevice();
    if (!f || !nextPosition || !nextFraction || !nextDelayUs) return;
    const sLCAfStepSettings &inf = mMove.infinitySettings, &mac = mMove.macroSettings;
    const int64_t pos = int64_t{f->CurrentPositionGet()} * kOne + *nextFraction;
    const int64_t tgt = int64_t{mMove.targetPosition} * kOne, diff = pos - tgt;
    // Size of the whole move, not of what is left, so the sub-steps stay equal as the lens nears
    // its target.
    const int32_t m = abs(static_cast<int32_t>(mMove.delta));
    const bool parkToNeutral = mMove.toRest && mParkInClosedLoop;
    float s;
    uint32_t t;
    // The order matters: a lens at its target is caught before the park and small-move cases,
    // which would otherwise pick a delay for a move that isn't needed.
    if (diff == 0) {
        s = kFullStep, t = kAtTargetDelayUs;
    } else if (parkToNeutral) {
        s = kFullStep, t = f->InfinityToStandbyDelayGet() / 1000;
    } else if (m <= 2) {
        // A quarter of the move: 0.25 position for a delta of 1, 0.5 for a delta of 2.
        s = static_cast<float>(m) * 0.25f;
        // Four sub-steps together wait 95% of one full step delay: 20000 µs gives 4750 µs each,
        // 19000 in all. Both directions use the infinity delay.
        t = static_cast<uint32_t>(static_cast<float>(inf.vcmSoftLandingStepDelay) * 0.95f * 0.25f);
    } else if (diff > 0) {
        // Here and in the macro case the largest step only reaches the trace: a move of more than
        // two positions never sub-steps, so it isn't split by this value.
        s = inf.maxStep, t = inf.vcmSoftLandingStepDelay;
    } else {
        s = mac.maxStep, t = mac.vcmSoftLandingStepDelay;
    }
    // Comes after the cases above so that it overrides each of them, and takes the longer of the
    // two directions' delays.
    if (mDirectPositioning) {
        s = kFullStep;
        t = inf.vcmSoftLandingStepDelay > mac.vcmSoftLandingStepDelay ? inf.vcmSoftLandingStepDelay
                                                                      : mac.vcmSoftLandingStepDelay;
    }
    // Starts at 0, so sub-steps stay off unless the device reports ringing control as enabled.
    uint8_t ringing = 0;
    f->EnableAFRingingControlGet(&ringing);
    // Both directions must have step control on, whichever way this move goes. Parking is kept out
    // so that it stays a single jump.
    const bool sub = inf.stepControl && mac.stepControl && mLens && subStepMode(mLens->ApsModeGet()) &&
                     mSubStepEnable && ringing && m <= 2 && !parkToNeutral;
    if (sub) {
        // In f32 as the planner's 16.16 steps are; never past the target.
        const float step = s * 65536.0f, from = static_cast<float>(pos);
        // A position below 256 fits the 24-bit precision of f32 exactly in 16.16; higher ones may
        // round. From 100 to 102 with a delta of 2 the step is 32768, so the first call gives
        // position 100 with fraction 0x8000, then 101, 101.5 and 102.
        int64_t next = diff <= 0 ? static_cast<int32_t>(from + step) : static_cast<int32_t>(from - step);
        // Starting at 101.75 with a step of 0.5, the sum 102.25 is cut to 102.
        next = diff <= 0 ? (next < tgt ? next : tgt) : (next > tgt ? next : tgt);
        *nextFraction = static_cast<uint16_t>(next & 0xFFFF);
        *nextPosition = static_cast<uint32_t>(next >> 16);
    } else {
        *nextPosition = mMove.targetPosition;
        *nextFraction = 0;
    }
    *nextDelayUs = t;
    if (mMove.stepTrace) {
        CLogger::Print("delta %d  maxStep %f  stepDelay %d currentDiffPos %d \n", static_cast<int>(mMove.delta),
                       static_cast<double>(s), static_cast<int>(t), static_cast<int>(diff >> 16));
        // "finished" is 0 for any sub-step, even the one that reaches the target. A jump adds a
        // blank line, which sets moves apart in the log.
        CLogger::Print(
            "cur %d  curFrac %f diffFrac %f tgt %d  nextfrc %f delay %d  stepSize %d, nextPos %d  finished %d%s\n",
            static_cast<int>(pos >> 16), static_cast<double>(pos & 0xFFFF) / 65536.0,
            static_cast<double>(diff) / 65536.0, static_cast<int>(mMove.targetPosition),
            static_cast<double>(*nextFraction) / 65536.0, static_cast<int>(t), static_cast<int>(s),
            static_cast<int>(*nextPosition), sub ? 0 : 1, sub ? "" : "\n");
    }
}

// The text is kept by hand, so a code added to or removed from the switch in SpecialFn needs its
// line changed here too.
void CLensCtrlAfDrv::SpecialFnHelpPrint() const {
    static const char* const kHelp[] = {
        "    [0] [0] [0] [0]: Print help\n",
        "    [0] [511] [en] [-]: Enable/disable multi step debug\n",
        "    [0] [300] [stepsize] [stepdelay]: Set soft landing step size and delay for vcm moving to infinity\n",
        "    [0] [301] [stepsize] [stepdelay]: Set soft landing step size and delay for vcm moving to macro\n",
        "    [0] [302] [stepsize] [stepdelay]: Set soft landing step size and delay for slr moving to infinity\n",
        "    [0] [303] [stepsize] [stepdelay]: Set soft landing step size and delay for slr moving to macro\n",
        "    [0] [304] [stepControl] [-]: Set infinity stepControl\n",
        "    [0] [305] [stepControl] [-]: Set macro stepControl\n",
        "    [0] [306] [maxStep] [-]: Set infinity maxStep\n",
        "    [0] [307] [maxStep] [-]: Set macro maxStep\n",
        "    [0] [308] [rate]    [-]: Set infinity rate\n",
        "    [0] [309] [rate]    [-]: Set macro rate\n",
        "    [0] [310] [buffer]  [-]: Set infinity buffer\n",
        "    [0] [311] [buffer]  [-]: Set macro buffer\n",
        "    [0] [512] [en] [-]: Enable/disable extra frame delay for exposure/af window size\n",
        "                         combinations that do not finish by end of a frame\n",
        "    [0] [limit] [stepsize] [delay/stepdelay]: Set soft landing limit, step size, delay, step delay\n",
        "                                               Note: limit needs to be less than 255, delay and stepdelay are "
        "bit encoded\n",
        "                                                      delay=arg4[63:32] stepdelay=arg4[31:0]\n",
        "    [1] [-] [-] [-]: Print soft landing limit, size, step size, step delay\n",
    };
    Out()("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFnHelpPrint");
    for (const char* line : kHelp) Out()("%s", line);
}

// Writes straight into the settings GetNextMove reads, so a change counts from the next planned
// step and lasts until the settings are loaded or defaulted again. It returns 1 only for a param
// other than 0 and 1.
unsigned long long CLensCtrlAfDrv::SpecialFn(unsigned long long param, unsigned long long a, unsigned long long b,
                                             unsigned long long c) {
    sLCAfStepSettings &inf = mMove.infinitySettings, &mac = mMove.macroSettings;
    if (param == 1) {
        Out()("%s: %s: Multi Step control\n", Name(), "SpecialFn");
        Out()("%s: infinitySettings vcmSoftLandingStepSize  %u\n", Name(), inf.vcmSoftLandingStepSize);
        Out()("%s: infinitySettings vcmSoftLandingLimit     %u\n", Name(), inf.vcmSoftLandingLimit);
        Out()("%s: infinitySettings vcmSoftLandingDelay     %u\n", Name(), inf.vcmSoftLandingDelay);
        Out()("%s: infinitySettings vcmSoftLandingStepDelay %u\n", Name(), inf.vcmSoftLandingStepDelay);
        return 0;
    }
    if (param != 0) {
        Out()("%s: %s: Unsupported args %#lx %#lx %#lx %#lx\n", Name(), "SpecialFn", static_cast<unsigned long>(param),
              static_cast<unsigned long>(a), static_cast<unsigned long>(b), static_cast<unsigned long>(c));
        SpecialFnHelpPrint();
        return 1;
    }
    if (a == 0 && b == 0 && c == 0) SpecialFnHelpPrint();
    const auto u16 = static_cast<uint16_t>(b);
    const auto u32 = static_cast<uint32_t>(c);
    // Keeps the low 8 bits: an argument of 256 becomes 0.
    const auto byte = static_cast<uint8_t>(b);
    // Up to 255 the argument is itself the soft landing limit, which is why the command codes
    // start above that. Only the infinity record changes.
    if (a <= 255) {
        inf.vcmSoftLandingLimit = static_cast<uint16_t>(a);
        inf.vcmSoftLandingStepSize = u16;
        // One argument carries two delays: 0x00001388000003E8 sets a delay of 5000 and a step
        // delay of 1000.
        inf.vcmSoftLandingDelay = static_cast<uint32_t>(c >> 32);
        inf.vcmSoftLandingStepDelay = u32;
        return 0;
    }
    switch (a) {
        case 300: inf.vcmSoftLandingStepSize = u16, inf.vcmSoftLandingStepDelay = u32; break;
        case 301: mac.vcmSoftLandingStepSize = u16, mac.vcmSoftLandingStepDelay = u32; break;
        case 302: inf.slrSoftLandingStepSize = u16, inf.slrSoftLandingStepDelay = u32; break;
        case 303: mac.slrSoftLandingStepSize = u16, mac.slrSoftLandingStepDelay = u32; break;
        // Any non-zero argument counts as on. Sub-steps need this and code 305 both on.
        case 304: inf.stepControl = b != 0; break;
        case 305: mac.stepControl = b != 0; break;
        case 306: inf.maxStep = byte; break;
        case 307: mac.maxStep = byte; break;
        case 308: inf.rate = byte; break;
        case 309: mac.rate = byte; break;
        case 310: inf.buffer = static_cast<uint32_t>(b); break;
        case 311: mac.buffer = static_cast<uint32_t>(b); break;
        case 511:
            mMove.stepTrace = byte != 0;
            Out()("%s: %s: Mult step control debug enabled\n", Name(), "SpecialFn");
            break;
        case 512: mMove.extraFrameDelay = byte != 0; break;
        // An unknown code changes no setting and still returns 0, so a caller learns of it from
        // the printed text alone.
        default:
            Out()("%s: %s: Unsupported param %#lx arg1 %#lx\n", Name(), "SpecialFn", 0ul,
                  static_cast<unsigned long>(a));
            SpecialFnHelpPrint();
            break;
    }
    return 0;
}
