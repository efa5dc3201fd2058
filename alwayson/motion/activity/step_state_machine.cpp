/*
 * Turns each run's figures into a step state: runUpdate stores the update, brings the count of
 * unconfirmed runs up to date and posts an event whose guards read both through the owning object.
 * The action of the row taken leaves that row's number in output, which otherwise keeps its old
 * value. mtq_axes_still works apart from the machine, on the sample rings alone.
 */
#include "alwayson/motion/activity/step_state_machine.h"

namespace {

constexpr uint8_t kSessionStart = 0, kSessionEnd = 1, kRun = 2;
constexpr float kStepEnergy = 2.25f, kBurstEnergy = 324.0f, kStillSpread = 0.00722f;
constexpr int32_t kQuietRuns = 5;
constexpr uint32_t kSpreadWindow = 25, kPositions = 32;

MtqStepStateMachine& owner(MtqStateMachine* m) { return *reinterpret_cast<MtqStepStateMachine*>(m); }
const MtqStepRunUpdate& run(MtqStateMachine* m) { return owner(m).update; }

bool still(MtqStateMachine* m, const void*) { return run(m).still; }
bool walkingOn(MtqStateMachine* m, const void*) {
    return run(m).confirmCount >= 2 && !run(m).still && run(m).energy > kStepEnergy;
}
bool burst(MtqStateMachine* m, const void*) {
    return run(m).confirmCount == 0 && run(m).stepsAdded >= 2 && run(m).energy > kBurstEnergy;
}
bool confirming(MtqStateMachine* m, const void*) { return run(m).confirmCount > 0; }
bool quiet(MtqStateMachine* m, const void*) { return run(m).confirmCount == 0 && run(m).energy < kStepEnergy; }
// In state 2, with the energy at 2.25 or more and the device not still, this is the only way down
// to 1. The run that took row 12 counts as the first, so five more unconfirmed runs bring the
// count to 6 and open the row.
bool longQuiet(MtqStateMachine* m, const void*) { return run(m).confirmCount == 0 && owner(m).noStepRuns > kQuietRuns; }
bool noConfirm(MtqStateMachine* m, const void*) { return run(m).confirmCount == 0; }

template <uint8_t Row>
void took(MtqStateMachine* m, const void*) {
    owner(m).output = Row;
}
// Rows 6 and 8 arrive with the count already zero, since their guards need a confirmed step. Row 7
// does not: a burst has no confirmation, so without the clearing its own run would count as quiet.
template <uint8_t Row>
void tookAndCleared(MtqStateMachine* m, const void*) {
    owner(m).output = Row;
    owner(m).noStepRuns = 0;
}

constexpr auto always = MtqStateMachine::always;

// The number given to each action must equal the row's index, so inserting a row means renumbering
// those after it.
const MtqTransition kRows[kMtqStepStateRows] = {
    {0, kSessionStart, 1, always, took<0>},
    {1, kSessionEnd, 0, always, took<1>},
    {2, kSessionEnd, 0, always, took<2>},
    {3, kSessionEnd, 0, always, took<3>},
    {2, kRun, 1, still, took<4>},
    {3, kRun, 1, still, took<5>},
    {1, kRun, 3, walkingOn, tookAndCleared<6>},
    {1, kRun, 3, burst, tookAndCleared<7>},
    {2, kRun, 3, confirming, tookAndCleared<8>},
    {2, kRun, 1, quiet, took<9>},
    {3, kRun, 1, quiet, took<10>},
    {2, kRun, 1, longQuiet, took<11>},
    {3, kRun, 2, noConfirm, took<12>},
};

// Its machine id is past the logged ones: its changes are not logged.
constexpr uint8_t kUnloggedId = 8;

float variance(const MtqAxisRing& r, uint32_t end) {
    double total = 0, squares = 0;
    for (uint32_t i = end - kSpreadWindow; i < end; ++i) total += r[i];
    const double mean = total / kSpreadWindow;
    for (uint32_t i = end - kSpreadWindow; i < end; ++i) squares += (r[i] - mean) * (r[i] - mean);
    return static_cast<float>(squares / kSpreadWindow);
}

}  // namespace

MtqStepStateMachine::MtqStepStateMachine() : machine{kRows, kMtqStepStateRows, 0, kUnloggedId} {}

void MtqStepStateMachine::runUpdate(const MtqStepRunUpdate& u) {
    update = u;
    noStepRuns = u.confirmCount == 0 ? noStepRuns + 1 : 0;
    post(kRun);
}

bool mtq_axes_still(const MtqAxesRing& ring) {
    const uint32_t n = ring.x.count();
    if (n < kSpreadWindow) return false;
    // All 32 window ends need 32 + 25 - 1 = 56 samples: with n = 100 they run from 69 to 100, with
    // n = 30 only from 25 to 30. An end below 25 would wrap the unsigned start index in variance.
    const uint32_t first = n >= kPositions + kSpreadWindow - 1 ? n - kPositions + 1 : kSpreadWindow;
    float least = -1;
    for (uint32_t end = first; end <= n; ++end) {
        const float spread = variance(ring.x, end) + variance(ring.y, end) + variance(ring.z, end);
        if (least < 0 || spread < least) least = spread;
    }
    return least < kStillSpread;
}
