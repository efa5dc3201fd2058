// A state machine of the registry "FSMMan": an event whose entry handler
// posts the next one runs both in order; an event the state does not take
// completes with status 1; the registry lists the machine in its state.
#include <string.h>

#include "checks.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

namespace fwtest {

namespace {

enum { kIdle, kOpening, kOpen };
enum { kEvOpen = 1, kEvReady, kEvClose };

int sStatuses[4], sStatusCount;
void* sMachine;

void record(void*, int status) {
    if (sStatusCount < 4) sStatuses[sStatusCount++] = status;
}

int enterOpening(void*, int) { return CFSM::instance->PostCallback(sMachine, kEvReady, &record); }

const sCFSMElem kLink[] = {
    ruzFsmHeader("Link"),
    ruzFsmState(kIdle, "Idle"),
    ruzFsmTransition(kEvOpen, "Open", kOpening, "Opening"),
    ruzFsmState(kOpening, "Opening", &enterOpening),
    ruzFsmTransition(kEvReady, "Ready", kOpen, "Open"),
    ruzFsmState(kOpen, "Open"),
    ruzFsmTransition(kEvClose, "Close", kIdle, "Idle"),
    ruzFsmEnd(),
};

}  // namespace

void checkStateMachines() {
    CFSM* fsm = new CFSM("FSMMan", nullptr);
    sMachine = fsm->Create(kLink, nullptr, kIdle, 5, 0, 10);
    expect(sMachine != nullptr, "the Link table is accepted");
    if (!sMachine) return;
    fsm->PostCallback(sMachine, kEvOpen, &record);
    const int afterOpen = fsm->Get(sMachine);
    fsm->PostCallback(sMachine, kEvOpen, &record);
    say("fw: fsm: %s: Open and the re-entrant Ready end in %s with statuses %d %d; Open again: status %d",
        fsm->NameGet(sMachine), fsm->GetLabel(sMachine), sStatuses[0], sStatuses[1], sStatuses[2]);
    expect(afterOpen == kOpen && sStatusCount == 3 && sStatuses[0] == 0 && sStatuses[1] == 0 && sStatuses[2] == 1,
           "the re-entrant event ran after the first, an untaken event is status 1");
    fsm->Info(&CLogger::Print);
    fsm->Delete(sMachine);
    expect(fsm->TotGet() == 0 && fsm->FSMByNameGet("Link") == nullptr, "a deleted machine leaves the registry");
    delete fsm;
}

}  // namespace fwtest
