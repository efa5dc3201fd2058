// CCaptureMachine: the capture filter's main state machine, one table of
// states and transitions run by the framework's CFSM. The filter posts its
// frame signals, commands and stop into it; the handlers here take the
// machine's own decisions (the frame kind, the stop road, the recovery
// countdown) from the stream facts the filter keeps in `stream`.
//
// Every post is counted per event, refused ones too, so the DEBUG `info`
// shows what each frame brought; the last states entered are kept for the
// same report.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/dbg_base.h"

class CFSM;

class CCaptureMachine {
public:
    static constexpr int kEvents = 40, kQueueEntries = 8, kDebugLevel = kDbgLevelError, kTrail = 16;
    static constexpr int kStateOff = 0, kStateStarted = 1, kStateContextSwitch = 7, kStateIdle = 15;
    static constexpr uint32_t kRecoveryFrames = 2;
    // Restarts on a frame-done time-out while recovering, before the
    // machine waits for the stop.
    static constexpr uint32_t kRecoveryRestarts = 3;
    // The events the filter posts (the rest the handlers post themselves).
    enum eEvent : int {
        evCaptureStart = 0,
        evStop = 1,
        evReset = 2,
        evCommand = 3,
        evMore = 4,
        evTrigger = 5,
        evNoRawBuffer = 7,
        evStandbyFrame = 9,
        evReadyToArmDma = 14,
        evReadyToArm = 15,
        evFrameEnd = 19,
        evDmaDone = 21,
        evLinkError = 22,
        evFrameDoneTimeout = 23,
        evSetup = 24,
        evRecoveryDone = 27,
        evTearDown = 30,
        evAckReady = 31,
        evFrameStart = 32,
        evStreamingStarted = 35,
        evStreamingFailed = 36,
    };
    // What the handlers read; the filter keeps it current.
    struct sStream {
        bool sensor = false;
        bool focusToPark = false;  // a focus device that is not parked
        bool sensorStreaming = false;
        bool metaBuffer = true;  // a metadata buffer is prepared for the frame
        uint32_t streamingMode = 0;
        uint32_t errorHandling = 0;  // the stream error-handling word (0x500)
        uint32_t sideBand = 0;       // the sideband-stream word
        uint64_t channel = 0;
    };

    // The filter's command queue as the machine drives it: `queue` takes the
    // command being posted onto the ready or held queue (-1 when that is
    // full, the entry given back), `run` runs the ready commands (only the
    // first with `one`), `rejected` gives back the command being posted when
    // the machine's state drops it.
    struct sCommands {
        int (*queue)(void* context) = nullptr;
        void (*run)(void* context, bool one) = nullptr;
        void (*rejected)(void* context) = nullptr;
        void* context = nullptr;
    };
    void CommandsSet(const sCommands& c) { mCommands = c; }
    // Posts a queued command (event 3): it waits on its queue in the states
    // that keep commands and runs at the machine's next frame boundary, at
    // once where the machine rests (idle, started, context switch). -1 when
    // the machine did not take it: its state drops commands or the
    // command's queue is full (the entry went back), or its events are full
    // (the post never ran: the caller takes its entry back).
    int PostCommand();

    // The filter's device work for the handlers that own it: the stream's
    // start (`start`, before the machine posts anything of its own), the
    // start-of-frame work at a rising sync (`risingSync`), the beginning of
    // a stop with a frame in flight (`stopping`) and the end of a stop
    // (`stopped`). A hook left null does nothing.
    struct sDevice {
        void (*start)(void* context) = nullptr;
        void (*risingSync)(void* context) = nullptr;
        void (*stopping)(void* context) = nullptr;
        void (*stopped)(void* context) = nullptr;
        // The frame loop: the next frame's preparation (state 3's entry),
        // its mode's go (the kind event's action; non-zero when a frame
        // of DMA got none, which then ends at its frame end) and the frame's
        // completion (state 6's entry).
        void (*newFrame)(void* context) = nullptr;
        int (*modeGo)(void* context, int kind) = nullptr;
        void (*frameDone)(void* context) = nullptr;
        // The link-error recovery: the stream stopped and started again
        // (run at the frame end after a link error, or at a frame-done
        // time-out while errors are handled).
        void (*recover)(void* context) = nullptr;
        // A stop that times out (or a replay stop's DMA done): the stream's
        // end is run at once, before the focus parks and the stop ends.
        void (*abort)(void* context) = nullptr;
        void* context = nullptr;
    };
    void DeviceSet(const sDevice& d) { mDevice = d; }

    // Parks the focus on the stop roads before they go on (the machine posts
    // the parked event itself); none: nothing to park.
    using ParkHook = void (*)(void* context);
    void ParkHookSet(ParkHook hook, void* context) {
        mPark = hook;
        mParkContext = context;
    }

    CCaptureMachine() = default;
    ~CCaptureMachine();
    CCaptureMachine(const CCaptureMachine&) = delete;
    CCaptureMachine& operator=(const CCaptureMachine&) = delete;

    // "<filter>FSM", state 0. False when the framework has no machine
    // registry or refuses the machine: the set-up fails.
    bool Create(const char* filterName);
    void Delete();
    bool Created() const { return Registry() != nullptr; }
    // -1 when the machine is missing, the event out of range or its queue
    // full (the post is counted all the same).
    int Post(int event);
    int State() const;
    // The framework's logging level of the machine (its failed steps are
    // logged from the error level up); -1 without the machine.
    int DebugLevelSet(int level);
    int DebugLevel() const;
    uint32_t EventCount(int event) const;
    // The states entered, oldest first; answers how many were written.
    size_t Trail(int* out, size_t room) const;
    uint32_t Recoveries() const { return mRecoveries; }
    void Info() const;

    sStream stream;

    // Handlers (the table's, public for it alone).
    static int Start(void* m);
    static int RisingVsync(void* m);
    template <int Kind>
    static int ModeGo(void* m);
    static int Stopped(void* m);
    static int StopInIdle(void* m);
    static int StoppingFocusSettled(void* m);
    static int Stopping(void* m);
    static int StopStreaming(void* m);
    static int StoppedOTF(void* m);
    static int Abort(void* m);
    static int MipiError(void* m);
    static int MipiRecovery(void* m);
    static int FrameDoneTimeout(void* m);
    static int RecoveryTimeout(void* m);
    static int ProcessOneFrame(void* m, int reentries);
    static int OneFrameDone(void* m, int reentries);
    static int CmdMore(void* m, int reentries);
    static int CmdProcessor(void* m, int reentries);
    static int QueueCmd(void* m);
    static int ExeCmd(void* m);
    void Entered(int state);

private:
    CFSM* Registry() const;
    int FrameKind() const;
    void Recover();
    static int Park(void* m);

    static void CommandDone(void* m, int status);
    void RunCommands(bool one) const;
    void RunDevice(void (*hook)(void*)) const;

    sCommands mCommands;
    sDevice mDevice;
    enum eCommandAnswer : int { kCommandPending, kCommandTaken, kCommandDropped };
    eCommandAnswer mCommandAnswer = kCommandPending;
    uint32_t mCommandsDropped = 0;
    ParkHook mPark = nullptr;
    void* mParkContext = nullptr;
    CFSM* mRegistry = nullptr;
    void* mMachine = nullptr;
    uint32_t mCounts[kEvents] = {};
    uint32_t mRefused = 0;
    uint32_t mRecoveryCountdown = 0, mRecoveries = 0, mRestartsWithoutFrames = 0;
    int mTrail[kTrail] = {};
    size_t mTrailNext = 0, mTrailCount = 0;
    char mName[32] = {};
};
