// CCaptureSideMachines: the filter's machines beside the main one (flash,
// focus, context switch, sensor contexts, OIS, APS, replay). Each is made
// here with the one state its sequences start from and no rows yet: a post
// to one is logged as not built, answered -1 and leaves it where it was,
// so a caller sees plainly that the sequence did not run.
#pragma once
#include <stddef.h>
#include <stdint.h>

class CFSM;

class CCaptureSideMachines {
public:
    enum eMachine : int { eFlash, eFocus, eContextSwitch, eContexts, eOis, eAps, eReplay, kMachines };
    static constexpr int kQueueEntries = 8, kDebugLevel = 10;

    CCaptureSideMachines() = default;
    ~CCaptureSideMachines();
    CCaptureSideMachines(const CCaptureSideMachines&) = delete;
    CCaptureSideMachines& operator=(const CCaptureSideMachines&) = delete;

    // "<filter>FSMFlash" ... all in state 0. False (and none kept) when the
    // framework has no registry or refuses one of them.
    bool Create(const char* filterName);
    void Delete();
    bool Created() const { return Registry() != nullptr; }
    // -1 always: "<machine>: event <n> not built yet" (-1 too for a machine
    // or event out of range, without the count).
    int Post(int machine, int event);
    int State(int machine) const;
    uint32_t Posts(int machine) const;
    const char* Name(int machine) const;
    void Info() const;

private:
    CFSM* Registry() const;

    CFSM* mRegistry = nullptr;
    void* mMachines[kMachines] = {};
    uint32_t mPosts[kMachines] = {};
    char mNames[kMachines][32] = {};
};
