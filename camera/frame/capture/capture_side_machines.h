// CCaptureSideMachines: the filter's machines beside the main one (flash,
// focus, context switch, sensor contexts, OIS, APS, replay). The OIS and
// APS loops run their table: a tick asks for a position read, a tick that
// finds one in flight is dropped and counted, the position closes the
// cycle. The focus, replay, context-switch and sensor-context machines run
// the tables their owners give. The flash slot keeps the one state its
// sequence starts from: the flash sequence runs its own machine
// (CCaptureFlash). A post to a machine without a table is logged, answered
// -1 and leaves it where it was, so a caller sees plainly that nothing ran.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/dbg_base.h"

class CFSM;
struct sCFSMElem;

class CCaptureSideMachines {
public:
    enum eMachine : int { eFlash, eFocus, eContextSwitch, eContexts, eOis, eAps, eReplay, kMachines };
    static constexpr int kQueueEntries = 8, kDebugLevel = kDbgLevelError;
    // The OIS and APS loops' events and states.
    enum eLoopEvent : int { evLoopStart = 0, evLoopStop = 1, evPositionReady = 2, evTick = 3 };
    static constexpr int kLoopStopped = 0, kLoopReading = 1, kLoopWaiting = 2;
    // Asks the loop's device for its position (the OIS actuator's read, the
    // focus actuator's position step).
    using ReadHook = void (*)(void* context);

    CCaptureSideMachines() = default;
    ~CCaptureSideMachines();
    CCaptureSideMachines(const CCaptureSideMachines&) = delete;
    CCaptureSideMachines& operator=(const CCaptureSideMachines&) = delete;

    // "<filter>FSMFlash" ... all in state 0. False (and none kept) when the
    // framework has no registry or refuses one of them.
    bool Create(const char* filterName);
    // A slot's own table and its actions' context (the capture's focus
    // movement, the replay), given before Create: its posts then reach it.
    void TableSet(int machine, const sCFSMElem* table, void* context) {
        if (machine < 0 || machine >= kMachines || IsLoop(machine)) return;
        mTable[machine] = table, mContext[machine] = context;
    }
    void FocusTableSet(const sCFSMElem* table, void* context) { TableSet(eFocus, table, context); }
    void Delete();
    bool Created() const { return Registry() != nullptr; }
    // A post: 0 when the machine's table took it. A machine without a
    // table: -1, "<machine>: event <n> refused: the machine has no table". -1 too for a machine or event
    // out of range, without the count.
    int Post(int machine, int event);
    void ReadHookSet(int machine, ReadHook hook, void* context);
    uint32_t DroppedTicks(int machine) const;
    int State(int machine) const;
    uint32_t Posts(int machine) const;
    const char* Name(int machine) const;
    void Info() const;

    // The loops' actions (their table's, public for it alone).
    template <int Machine>
    static int LoopRead(void* self);
    template <int Machine>
    static int LoopDropped(void* self);

private:
    CFSM* Registry() const;
    static bool IsLoop(int machine) { return machine == eOis || machine == eAps; }
    bool Runs(int machine) const { return IsLoop(machine) || mTable[machine]; }

    CFSM* mRegistry = nullptr;
    void* mMachines[kMachines] = {};
    uint32_t mPosts[kMachines] = {};
    uint32_t mDropped[kMachines] = {};
    ReadHook mRead[kMachines] = {};
    void* mReadContext[kMachines] = {};
    char mNames[kMachines][32] = {};
    const sCFSMElem* mTable[kMachines] = {};
    void* mContext[kMachines] = {};
};
