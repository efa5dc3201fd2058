// The statistics filter's state machine (the framework's CFSM: off, idle,
// stopped, ready, collecting, collecting-next, stopping, stopping-next) and
// its command records. Commands that are not answered in place become
// records of the command pool: run at once while idle or stopped (on both
// banks when double-banked), else queued by their apply flag, immediate
// ones for the next armed frame (and, double-banked, again on the frame
// after it), the others deferred until the next stop.
//
// A frame's groups complete into `completed`; the frame is done when it
// equals `control`. What needs the frame path (arming, consumer posts,
// buffers, the stop timer) the filter gives as hooks.
#pragma once
#include <stdint.h>

#include "camera/frame/stats/stat_commands.h"
#include "framework/containers/fifo.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"

namespace festat {

enum eStatState : int {
    kStOff = 0,
    kStIdle = 1,
    kStStopped = 2,
    kStReady = 3,
    kStCollecting = 4,
    kStCollectingNext = 5,
    kStStopping = 6,
    kStStoppingNext = 7,
};
enum eStatEvent : int {
    kEvReset = 0,
    kEvStart = 3,
    kEvStop = 4,
    kEvCommand = 5,
    kEvTrigger = 6,
    kEvInput = 7,
    kEvArmNext = 8,
    kEvAECollected = 9,
    kEvAWBCollected = 10,
    kEvAFCollected = 11,
    kEvLTMCollected = 12,
    kEvHRCollected = 13,
    kEvCompleted = 14,
    kEvAllCollected = 15,
    kEvOffline = 16,
    kEvHwReset = 17,
};
// Completion bits of a frame.
constexpr uint32_t kDoneAE = 0x1, kDoneAWB = 0x2, kDoneAF = 0x4, kDoneLTM = 0x8, kDoneHR = 0x10, kDoneAll = 0x20;

class IStatHooks {
public:
    virtual ~IStatHooks() = default;
    virtual void Reset() = 0;
    virtual void HwReset() = 0;
    virtual void InterruptsStart() = 0;  // register, clear the expected masks, unmask
    // Ready: the oldest queued frame into the current descriptor; false when none.
    virtual bool TakeInput() = 0;
    virtual void InputProcess() = 0;
    virtual void InputProcessNext() = 0;
    // One statistic collected (kDoneAE ... kDoneHR): process and post it.
    virtual void StatProcess(uint32_t done) = 0;
    virtual void AllCollected() = 0;
    // The frame's buffers released, descriptors swapped; `toNext` prepares
    // the frame armed in advance.
    virtual void ProcessCompleted(bool toNext) = 0;
    virtual void StopTimerArm() = 0;
    virtual void StopTimerCancel() = 0;
    // Interrupts masked and released, the memory source reset, the stop
    // acknowledged (after the command records are flushed).
    virtual void StopFinish() = 0;
    // The frame's queued inputs released.
    virtual void InputsFlush() = 0;
    virtual bool SecondImagePending() const { return false; }
    // A frame queued, still to be armed.
    virtual bool InputWaiting() const { return false; }
};

// The command records: a pool and the three queues over it.
struct sStatCommands {
    CPool* pool;
    CMsgQueue* immediate;
    CMsgQueue* deferred;
    CMsgQueue* replay;
    sStatCmdState* state;
    uint32_t dropped;  // refused for want of a record
};

struct sStatMachine {
    IStatHooks* hooks;
    sStatCommands* commands;
    void* fsm;
    uint32_t control, completed;
    bool bankOpMode1;
    const uint8_t* pendingPayload;  // the command being dispatched (event 5)
    uint32_t pendingCmd, pendingLength;
    bool pendingTaken;
};

extern const sCFSMElem kStatsFSMDefinition[];

void* StatMachineCreate(sStatMachine& m, const char* name);
void StatMachineDelete(sStatMachine& m);
int StatPost(sStatMachine& m, int event);
int StatState(const sStatMachine& m);

// A command that is not answered in place: 0 taken (run now or queued),
// -1 when no record is free, when it has no handler, or when the current
// state does not take commands (off). The caller's payload is copied.
int StatCommandPost(sStatMachine& m, uint32_t cmd, uint32_t length, const uint8_t* payload);
// The commands of a frame being armed: the replay queue (double-banked),
// then the immediate queue.
void StatCommandsRun(sStatCommands& c, bool doubleBanked);
// A stop's flush: replay and immediate records back to the pool, and the
// deferred ones run once (they were asked for, and would otherwise hold
// their records for good) and returned.
void StatCommandsFlush(sStatCommands& c);

// The stop time-out: forces the frame's completion as the filter's
// semaphore routine does.
void StatStopTimeout(sStatMachine& m);

// A message from the capture on the statistics input, by what it asks.
enum eStatInput : int {
    kInputQueued = 0,   // queued for arming (event 7 is the caller's)
    kInputGo = 1,       // a go request: the unit's memory source started, its semaphore signalled
    kInputDump = 2,     // buffers 0, 1 and 3 absent: a register dump, nothing queued
    kInputRefused = 3,  // no room: buffers released, the skipped semaphore signalled
};
// The capture's extra data: the armed semaphore at byte 16, the skipped
// one at 24, the flag byte at 38 (bit 5 a go request).
constexpr uint32_t kExtraArmed = 16, kExtraSkipped = 24, kExtraFlags = 38, kFlagGo = 1u << 5;

// Sorts one message. `go` starts the memory source (the caller's bank
// rule); the capture waits on the semaphore it carries, so a frame that
// cannot be queued signals its skipped semaphore instead of leaving the
// capture to its 10 ms time-out.
eStatInput StatInputAccept(const char* name, CMsgQueue& input, uint64_t count, CBuffer** buffers, uint64_t extraLength,
                           const uint8_t* extra, void (*go)(void*), void* context);

}  // namespace festat
