// The exposure filter's per-channel state machine (on CFSM): what a
// frame's statistics are used for. Normal exposure, the two pre-flash
// measurement phases and the main flash, a bracketing burst, a forced
// convergence before a flash capture, and a repeat sequence left to
// subclasses. Its actions are CAECorvane's, on the filter's task.
#pragma once
#include <stdint.h>

#include "framework/statemachine/fsm.h"

class CAECorvane;

namespace aefsm {

enum eState : int {
    kStopped = 0,
    kRunning = 1,
    kPreflash1 = 2,
    kPreflash1Done = 3,
    kPreflash2 = 4,
    kPreflash2Done = 5,
    kMainFlash = 6,
    kBracketing = 7,
    kBracketingRestore1 = 8,
    kBracketingRestore2 = 9,
    kForceToStable = 10,
    kRepeatSequence = 11,
};

enum eEvent : int {
    kEvStarted = 0,
    kEvCleanedUp = 1,
    kEvPreflash1Done = 2,
    kEvPreflash1Frame = 3,
    kEvPreflash2Done = 4,
    kEvPreflash2Frame = 5,
    kEvMainFlashFrame = 6,
    kEvFrame = 7,
    kEvBracketing = 8,
    kEvBracketingDone = 9,
    kEvForceToStable = 10,
    kEvStable = 11,
    kEvRepeatBegin = 12,
    kEvRepeatEnd = 13,
};

enum eAction : int {
    kProcess,
    kInitPreflash1,
    kInitPreflash2,
    kProcessPreflash,
    kCalcMainFlash,
    kFlashRestore,
    kSkipFrame,
    kSkipFrameUnderMainFlash,
    kBracketingInit,
    kBracketingProcess,
    kBracketingRestore,
    kRepeatSequenceProcess,
    kForceToStableProcess,
};

// A machine's context: the filter and the channel it runs for.
struct sContext {
    CAECorvane* filter;
    uint64_t channel;
};

extern const sCFSMElem kTable[];

// The event a frame of capture's frame type posts (0 is taken as a normal
// frame); -1 none.
int FrameEvent(uint32_t frameType);

// Frame types of the frame record.
inline constexpr uint32_t kFrameNormal = 1, kFramePreflash1 = 2, kFramePreflash1End = 3, kFramePreflash2 = 4,
                          kFramePreflash2End = 5, kFrameMainFlash = 6;

// Brackets leave at most this many to a result.
inline constexpr uint32_t kBracketsPerResult = 12;
// Bracketing modes counted by their unified and multi-channel parameters.
inline constexpr uint32_t kModeUnifiedA = 15, kModeUnifiedB = 16, kModeMultiChannel = 17, kModeHundred = 100;
// The main-flash sequence's kind: its frames are named per camera block.
inline constexpr uint32_t kModeFlashSequence = 101;

// What the machine keeps per channel beyond the filter's record.
struct sChannelState {
    uint32_t minFrames = 0, maxFrames = 0;  // the convergence counters
    uint8_t preflashStep = 0, corePreflash = 0, aeDone = 0;
    uint32_t references[3] = {};
    uint32_t manualFlash[4] = {};  // a manual flash exposure, when its first word is nonzero
    uint32_t heldBias = 0;         // the host's bias a forced convergence set aside, 0 none
    // The bracketing cursor and request.
    uint8_t next = 0, end = 0, waitFlag = 0;
    uint32_t waitCounter = 0;
    // Set by the flash restore: AE waits for a frame with the restored
    // exposure (the channel's update counter) before it runs again.
    uint8_t restoreWait = 0;
    // In the forced convergence (state 10), kept by the states' entries:
    // the frame road may not ask the machine from inside its action.
    uint8_t forcing = 0;
    uint64_t exposureBefore = 0, eitBefore = 0;
    uint32_t mode = 0, count = 0;
    uint8_t request[1032] = {};
    // The plain request's record and its three tables.
    uint8_t plain[48] = {};
    uint8_t tables[CAEBase::kBracketTablesBytes] = {};
};

// The convergence test: both counters step down, then it passes with a
// stability flag and no minimum left, or with no flag and no maximum left.
bool ConvergenceStep(sChannelState& s, bool anyStableFlag);

}  // namespace aefsm
