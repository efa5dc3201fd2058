// The side machines: the loops' table, the owners' tables, and the answer
// of a machine that has none.
#include "camera/frame/capture/capture_side_machines.h"

#include <stdio.h>

#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

namespace {

using Sm = CCaptureSideMachines;
// Bounds the event ids Post accepts for every machine, owner tables included: 0 to 63.
constexpr int kEvents = 64;

// Flash: idle; focus: idle; context switch: idle; contexts: normal; OIS
// and APS: stopped; replay: idle.
constexpr sCFSMElem kFlash[] = {ruzFsmHeader("FlashFSM"), ruzFsmState(0, "idle"), ruzFsmEnd()};
constexpr sCFSMElem kFocus[] = {ruzFsmHeader("FocusFSM"), ruzFsmState(0, "idle"), ruzFsmEnd()};
constexpr sCFSMElem kSwitch[] = {ruzFsmHeader("CSFSM"), ruzFsmState(0, "idle"), ruzFsmEnd()};
constexpr sCFSMElem kContexts[] = {ruzFsmHeader("CSsFSM"), ruzFsmState(0, "normal"), ruzFsmEnd()};
// A row of event, target state and optional action; the two arguments left null are the same for
// every row here.
constexpr sCFSMElem T(int event, int to, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, to, nullptr, action);
}
// The OIS and APS loops share one table: stopped, a read in flight,
// waiting for the next tick.
template <int Machine>
constexpr sCFSMElem kLoop[] = {
    ruzFsmHeader(Machine == Sm::eOis ? "OisFSM" : "ApsFSM"),
    ruzFsmState(Sm::kLoopStopped, "stopped"),
    T(Sm::evLoopStart, Sm::kLoopWaiting),
    T(Sm::evPositionReady, Sm::kLoopStopped),
    ruzFsmState(Sm::kLoopWaiting, "waiting for a tick"),
    T(Sm::evLoopStop, Sm::kLoopStopped),
    T(Sm::evTick, Sm::kLoopReading, &Sm::LoopRead<Machine>),
    ruzFsmState(Sm::kLoopReading, "reading"),
    T(Sm::evLoopStop, Sm::kLoopStopped),
    T(Sm::evTick, Sm::kLoopReading, &Sm::LoopDropped<Machine>),
    T(Sm::evPositionReady, Sm::kLoopWaiting),
    ruzFsmEnd(),
};
constexpr sCFSMElem kReplay[] = {ruzFsmHeader("ReplayFSM"), ruzFsmState(0, "idle"), ruzFsmEnd()};

struct sKind {
    const sCFSMElem* table;
    const char* suffix;
};
// Indexed by eMachine, so the order must follow that enum: eOis is 4, and entry 4 is the OIS loop.
constexpr sKind kKinds[Sm::kMachines] = {
    {kFlash, "FSMFlash"},        {kFocus, "FSMFocus"},        {kSwitch, "FSMCS"},     {kContexts, "FSMCSs"},
    {kLoop<Sm::eOis>, "FSMOis"}, {kLoop<Sm::eAps>, "FSMAps"}, {kReplay, "FSMReplay"},
};

bool inRange(int machine) { return machine >= 0 && machine < Sm::kMachines; }

}  // namespace

CCaptureSideMachines::~CCaptureSideMachines() { Delete(); }

// A repeated call while the machines exist returns true and ignores the new name.
bool CCaptureSideMachines::Create(const char* filterName) {
    if (Created()) return true;
    mRegistry = CFSM::instance;
    if (!mRegistry) return false;
    for (int i = 0; i < kMachines; ++i) {
        // The buffer holds 31 characters and the suffix comes last, so a filter name of up to 22
        // keeps even "FSMReplay" (9) whole.
        snprintf(mNames[i], sizeof mNames[i], "%s%s", filterName ? filterName : "", kKinds[i].suffix);
        const bool own = mTable[i] != nullptr;
        // An owner's actions get the owner's context. The loops must get this object, since their
        // actions cast the pointer back to it; TableSet refuses their slots, so they do.
        mMachines[i] = mRegistry->Create(own ? mTable[i] : kKinds[i].table, mNames[i], own ? mContext[i] : this, 0,
                                         kQueueEntries, 0, kDebugLevel);
        if (!mMachines[i]) {
            // Takes back the machines built so far; the slots not reached are still null and are
            // skipped.
            Delete();
            return false;
        }
    }
    return true;
}

// A registry gone (or replaced) took the machines with it.
CFSM* CCaptureSideMachines::Registry() const {
    // Slot 0 can answer for all seven, because Create keeps either every machine or none.
    return mMachines[0] && CFSM::instance == mRegistry ? mRegistry : nullptr;
}

void CCaptureSideMachines::Delete() {
    // With the registry gone or replaced the handles are only forgotten, not passed to a registry
    // that never made them.
    CFSM* r = mRegistry && CFSM::instance == mRegistry ? mRegistry : nullptr;
    for (auto& m : mMachines) {
        if (r && m) r->Delete(m);
        m = nullptr;
    }
    mRegistry = nullptr;
}

template <int Machine>
int CCaptureSideMachines::LoopRead(void* self) {
    // Looked up at each tick, so a hook may be set or changed after Create. Without one the loop
    // still enters reading, and later ticks count as dropped until evPositionReady or evLoopStop.
    auto* sm = static_cast<Sm*>(self);
    if (sm->mRead[Machine]) sm->mRead[Machine](sm->mReadContext[Machine]);
    return 0;
}

template <int Machine>
int CCaptureSideMachines::LoopDropped(void* self) {
    // Three ticks before one evPositionReady make one read and two drops.
    ++static_cast<Sm*>(self)->mDropped[Machine];
    return 0;
}

void CCaptureSideMachines::ReadHookSet(int machine, ReadHook hook, void* context) {
    if (!IsLoop(machine)) return;
    mRead[machine] = hook;
    mReadContext[machine] = context;
}

uint32_t CCaptureSideMachines::DroppedTicks(int machine) const { return inRange(machine) ? mDropped[machine] : 0; }

int CCaptureSideMachines::Post(int machine, int event) {
    if (!inRange(machine) || event < 0 || event >= kEvents) return -1;
    // Counted before the table check, so refused posts show in Posts and Info too.
    ++mPosts[machine];
    if (Runs(machine)) {
        CFSM* r = Registry();
        return r && r->PostCallback(mMachines[machine], event, nullptr) == 0 ? 0 : -1;
    }
    CLogger::Print("%s: event %d refused: the machine has no table\n", Name(machine), event);
    return -1;
}

int CCaptureSideMachines::State(int machine) const {
    CFSM* r = Registry();
    return r && inRange(machine) ? r->Get(mMachines[machine]) : -1;
}

uint32_t CCaptureSideMachines::Posts(int machine) const { return inRange(machine) ? mPosts[machine] : 0; }

const char* CCaptureSideMachines::Name(int machine) const {
    if (!inRange(machine)) return "";
    // Before the first Create the bare suffix serves as the name; Delete leaves the full one in
    // place.
    return mNames[machine][0] ? mNames[machine] : kKinds[machine].suffix;
}

void CCaptureSideMachines::Info() const {
    if (!Created()) return;
    char line[kMachines * 48 + 16];
    size_t at = static_cast<size_t>(snprintf(line, sizeof line, "  side machines:"));
    // snprintf returns the length it wanted, so a cut line can push the offset past the buffer;
    // the test then ends the loop before the remaining size wraps around.
    for (int i = 0; i < kMachines && at < sizeof line; ++i)
        at += static_cast<size_t>(snprintf(line + at, sizeof line - at, " %s %d/%u", kKinds[i].suffix, State(i),
                                           static_cast<unsigned>(mPosts[i])));
    CLogger::Print("%s\n", line);
    CLogger::Print("  dropped ticks: OIS %u, APS %u\n", static_cast<unsigned>(mDropped[eOis]),
                   static_cast<unsigned>(mDropped[eAps]));
}
