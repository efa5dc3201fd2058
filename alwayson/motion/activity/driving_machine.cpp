/*
 * Tracks driving with a ten-state transition table, where states 5 to 9 count as driving.
 * updateScores keeps three running score sums, postContextEvents stores the caller's context and
 * posts events from its flags and the score trend, and postClassEvent posts one event for the
 * classified motion type. Guards and actions in the table reach the sums, counters and context
 * through owner, and summary reports the resulting state. Guards read the stored context, so
 * postContextEvents has to run before a class event that should be judged by the new one.
 */
#include "alwayson/motion/activity/driving_machine.h"

#include <math.h>
#include <string.h>

namespace {

constexpr float kWindow = 24.0f;
constexpr int32_t kPedestrianSteps = 20, kQuietEvaluations = 117, kShortQuiet = 46;

// Valid only while the machine is the first member of MtqDrivingStateMachine, so that both share
// one address.
MtqDrivingStateMachine& owner(MtqStateMachine* m) { return *reinterpret_cast<MtqDrivingStateMachine*>(m); }

// Signed µs differences: times near boot must not wrap into "long ago".
int64_t since(uint64_t now, uint64_t then) { return static_cast<int64_t>(now - then); }

bool deltaPositive(MtqStateMachine* m, const void*) { return owner(m).context.delta > 0.0f; }
// c88 is set to 0 on each entry to state 2 from another state, and events 1 and 4 raise it there.
// The guard is tested before the count goes up, so 20 such events are absorbed and the 21st leaves
// for state 1. Walking events in between do not clear it.
bool stepsCounted(MtqStateMachine* m, const void*) { return owner(m).c88 >= kPedestrianSteps; }
bool notB(MtqStateMachine* m, const void*) { return owner(m).context.flagB == 0; }
// c92 counts consecutive contexts with class code 2. 117 are needed, or just 46 while the
// reference time is less than 235.52 s old.
bool longQuiet(MtqStateMachine* m, const void*) {
    const MtqDrivingStateMachine& d = owner(m);
    return d.c92 >= kQuietEvaluations ||
           (d.c92 >= kShortQuiet && since(d.context.now, d.context.referenceTime) < 235'520'000);
}
bool recentStep(MtqStateMachine* m, const void*) {
    return since(owner(m).context.now, owner(m).context.lastStepTime) < 120'000'000;
}
// Compares averages over the 24-entry window. With armSum 0.13, stowedSum 0 and semiSum 0.10 the
// first test gives 0.03 / 24 = 0.00125, above 0.0012, so it holds.
bool rising(MtqStateMachine* m, const void*) {
    const MtqDrivingStateMachine& d = owner(m);
    return (d.armSum - d.semiSum) / kWindow > 0.0012f || (d.stowedSum - d.semiSum) / kWindow > 0.0008f ||
           (d.armSum + d.stowedSum - d.semiSum) / kWindow > 0.0021f;
}
bool notBLongQuiet(MtqStateMachine* m, const void* p) { return notB(m, p) && longQuiet(m, p); }
bool deltaNotB(MtqStateMachine* m, const void* p) { return deltaPositive(m, p) && notB(m, p); }
bool stepNotB(MtqStateMachine* m, const void* p) { return recentStep(m, p) && notB(m, p); }

// The actions from here on clear counters or set context.output, which summary reports as the
// confidence: 3 on entering or staying in state 7, 1 for weaker evidence.
void quiet0(MtqStateMachine* m, const void*) { owner(m).c92 = 0; }
void quiet0Out3(MtqStateMachine* m, const void*) { owner(m).c92 = 0, owner(m).context.output = 3; }
void quiet0Out1(MtqStateMachine* m, const void*) { owner(m).c92 = 0, owner(m).context.output = 1; }
void steps0(MtqStateMachine* m, const void*) { owner(m).c88 = 0; }
void steps0Out1(MtqStateMachine* m, const void*) { owner(m).c88 = 0, owner(m).context.output = 1; }
void stepsUp(MtqStateMachine* m, const void*) { ++owner(m).c88; }
void out1(MtqStateMachine* m, const void*) { owner(m).context.output = 1; }
void out3(MtqStateMachine* m, const void*) { owner(m).context.output = 3; }

// A row reads state, event, next state, guard, action. Where a state and event have two rows, the
// guarded one must stay ahead of the unconditional one, which serves as its fallback. State 7 has
// rows for events 8 and 9 only, so neither class events nor the score trend have a way out of it.
constexpr auto always = MtqStateMachine::always;
constexpr auto none = MtqStateMachine::nothing;

// Every state leaves for 6, 8 and 9 on the context's flags (events 7, 11,
// 12) and for 7 on flag A (event 8), except where its own rows come first.
const MtqTransition kRows[kMtqDrivingRows] = {
    {0, 4, 0, always, none},         {0, 1, 1, always, none},
    {0, 7, 6, always, quiet0},       {0, 11, 8, always, quiet0},
    {0, 12, 9, always, quiet0},      {0, 8, 7, always, quiet0Out3},
    {0, 10, 1, always, none},        {0, 2, 1, always, none},
    {0, 3, 1, always, none},         {0, 5, 1, always, none},
    {0, 6, 1, always, none},

    {1, 4, 0, always, none},         {1, 10, 2, deltaPositive, steps0},
    {1, 10, 2, always, steps0Out1},  {1, 5, 5, rising, none},
    {1, 2, 2, always, steps0},       {1, 3, 3, always, none},
    {1, 6, 4, always, none},         {1, 7, 6, always, quiet0},
    {1, 11, 8, always, quiet0},      {1, 12, 9, always, quiet0},
    {1, 8, 7, always, quiet0Out3},

    {2, 10, 2, deltaPositive, none}, {2, 10, 2, always, out1},
    {2, 3, 3, always, none},         {2, 4, 1, stepsCounted, none},
    {2, 4, 2, always, stepsUp},      {2, 1, 1, stepsCounted, none},
    {2, 1, 2, always, stepsUp},      {2, 6, 1, always, none},
    {2, 5, 1, always, none},         {2, 7, 6, always, quiet0},
    {2, 11, 8, always, quiet0},      {2, 12, 9, always, quiet0},
    {2, 8, 7, always, quiet0Out3},

    {3, 10, 2, always, steps0Out1},  {3, 2, 2, always, steps0},
    {3, 4, 1, always, none},         {3, 1, 1, always, none},
    {3, 6, 1, always, none},         {3, 5, 1, always, none},
    {3, 7, 6, always, quiet0},       {3, 11, 8, always, quiet0},
    {3, 12, 9, always, quiet0},      {3, 8, 7, always, quiet0Out3},

    {4, 4, 1, always, none},         {4, 1, 1, always, none},
    {4, 2, 1, always, none},         {4, 3, 1, always, none},
    {4, 5, 1, always, none},         {4, 7, 6, always, quiet0},
    {4, 11, 8, always, quiet0},      {4, 12, 9, always, quiet0},
    {4, 8, 7, always, quiet0Out3},

    {5, 4, 1, longQuiet, none},      {5, 1, 1, deltaPositive, none},
    {5, 8, 7, always, quiet0Out3},   {5, 2, 1, always, none},
    {5, 3, 1, always, none},         {5, 6, 1, deltaPositive, none},
    {5, 6, 5, always, none},         {5, 7, 6, always, quiet0},
    {5, 11, 8, always, quiet0},      {5, 12, 9, always, quiet0},
    {5, 10, 1, deltaPositive, none}, {5, 10, 5, always, out1},
    {5, 13, 1, always, none},

    {6, 7, 6, notB, quiet0},         {6, 2, 5, notB, out1},
    {6, 3, 5, notB, out1},           {6, 6, 5, deltaPositive, out1},
    {6, 8, 7, always, quiet0Out3},   {6, 4, 1, notBLongQuiet, none},
    {6, 10, 5, deltaNotB, out1},     {6, 10, 5, notB, none},
    {6, 13, 5, always, none},

    {8, 11, 8, always, quiet0},      {8, 7, 6, always, quiet0},
    {8, 2, 5, always, out1},         {8, 3, 5, always, out1},
    {8, 6, 8, always, out1},         {8, 8, 7, always, quiet0Out3},
    {8, 4, 1, notBLongQuiet, none},  {8, 10, 5, deltaNotB, out1},
    {8, 10, 5, always, none},        {8, 13, 5, always, none},

    {9, 11, 8, always, quiet0},      {9, 7, 6, always, quiet0},
    {9, 2, 5, always, out1},         {9, 3, 5, always, out1},
    {9, 6, 9, always, out1},         {9, 8, 7, always, quiet0Out3},
    {9, 4, 1, notBLongQuiet, none},  {9, 10, 5, deltaNotB, out1},
    {9, 10, 5, always, none},        {9, 13, 5, always, none},

    {7, 9, 1, stepNotB, quiet0Out1}, {7, 9, 5, always, out1},
    {7, 8, 7, always, out3},
};

// Rounding can leave a running sum slightly below 0, and a NaN would stay in it for good; both
// restart from 0. NaN fails every comparison, hence the separate test.
float keepSane(float sum) { return (sum < 0.0f || isnan(sum)) ? 0.0f : sum; }

}  // namespace

MtqDrivingStateMachine::MtqDrivingStateMachine()
    : machine{kRows, kMtqDrivingRows, 0, kMtqDrivingMachineId},
      semiSum(0),
      armSum(0),
      stowedSum(0),
      context{},
      c88(0),
      c92(0),
      window1(0),
      window2(0) {
    reset();
}

// Fills both counters to their limits so that stepsCounted and longQuiet hold at once, then posts
// one static event. That moves the machine a single step, such as 2 to 1 or 1 to 0, and does not
// force state 0; the score sums and windows are kept.
void MtqDrivingStateMachine::reset() {
    c88 = kPedestrianSteps;
    c92 = kQuietEvaluations;
    post(4);
}

void MtqDrivingStateMachine::updateScores(float arm, float stowed, float semi, float outArm, float outStowed,
                                          float outSemi) {
    // The out values must be the scores passed in 24 calls earlier. They are ignored for the first
    // 24 calls, while the window fills, and subtracted from the 25th on. Both counter tests
    // express this same limit.
    if (window1++ >= 24) semiSum -= outSemi;
    if (window2++ > 23) {
        armSum -= outArm;
        stowedSum -= outStowed;
    }
    semiSum = keepSane(semiSum + semi);
    armSum = keepSane(armSum + arm);
    stowedSum = keepSane(stowedSum + stowed);
}

void MtqDrivingStateMachine::postContextEvents(const MtqDrivingContext& ctx, bool enabled, bool confirm) {
    // Copied before any event is posted, because the guards read it and the actions write output
    // into it. The copy also replaces the output left by the previous round.
    context = ctx;
    if (enabled) {
        // Event 9 has rows in state 7 alone, so it is what ends that state once flag A clears.
        // With enabled false it is not posted and state 7 stays.
        post(context.flagA ? 8 : 9);
        const bool gpsStale = static_cast<float>(context.now) - context.gpsLowBoundTime > 4.5e7f &&
                              since(context.now, context.lastStepTime) >= 30'000'001 &&
                              since(context.now, context.gpsSpeedTime) > 10'000'000;
        // At most one of these is posted, in the order B, C, D. Flag D also needs confirm, no step
        // for 30 s and GPS times that are old enough.
        if (context.flagB) post(7);
        else if (context.flagC) post(11);
        else if (context.flagD && confirm && gpsStale) post(12);
    }
    // Stationary evidence outweighs driving: arm 0.3, stowed 0.2 and semi 0.35 give -0.2 / 24 =
    // -0.0083 and post event 13. It takes state 5 to 1 and states 6, 8 and 9 back to 5, and it
    // does not depend on enabled.
    const float trend = (stowedSum + armSum - 2.0f * semiSum) / kWindow;
    if (trend < -0.008f) post(13);
    // Updated after the posts, so guards run by the events above still see the previous count.
    c92 = context.classCode == 2 ? c92 + 1 : 0;
}

// The first match wins, so the order of tests is part of the result. Mask 0x10 at speed 3.0 gives
// event 6, but at 1.2 it gives event 2. Bits 0x300 are in both of the last two masks and go to
// event 5, which leaves event 4 to bits 0x3. A NaN speed fails the range test and falls through to
// the mask tests.
void MtqDrivingStateMachine::postClassEvent(uint32_t mask, float speed) {
    uint8_t event = 1;
    if ((mask == 0x30000 || (mask & 0xB0) != 0) && speed > 2.5f && speed < 7.0f) event = 6;
    else if (mask == 0x20 || mask == 0x50080 || mask == 0x30000) event = 10;
    else if (mask & 0x10) event = 2;
    else if (mask & 0x40) event = 3;
    else if (mask & 0x7380) event = 5;
    else if (mask & kMtqTypeStaticGroup) event = 4;
    post(event);
}

void MtqDrivingStateMachine::summary(MtqActivitySummary* out) const {
    static constexpr uint32_t kMaskByState[] = {kMtqTypeUnknown, kMtqTypeStationary, kMtqTypeWalking, kMtqTypeStairs,
                                                kMtqTypeCycling};
    memset(out, 0, sizeof(*out));
    const uint8_t state = machine.state;
    out->typeMask = state < 5 ? kMaskByState[state] : kMtqTypeDriving;
    out->confidence = context.output;
    out->vehicular = state >= 5 ? 1 : 0;
    out->moving = (out->typeMask & kMtqTypeStaticGroup) == 0 ? 1 : 0;
    out->timestamp = context.now;
    // State 7 gives 4, state 6 gives 2, the other driving states 1 and the rest 0.
    out->subKind = state == 7 ? 4 : state == 6 ? 2 : out->vehicular;
    out->scores[0] = stowedSum;
    out->scores[1] = armSum;
    out->scores[2] = semiSum;
}
