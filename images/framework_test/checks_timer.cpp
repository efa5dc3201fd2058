// The timer manager's repeats: 3 repeats call back with counts 1, 2, 3 and
// stop by themselves; 0 repeats arm nothing.
#include <stdio.h>

#include "checks.h"
#include "framework/log/logger.h"
#include "framework/timer/timer_manager.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace fwtest {

namespace {

unsigned long sCounts[8];
volatile unsigned sCalls;
_ziv_semaphore sThird;

void onTick(unsigned long count, void*) {
    if (sCalls < 8) sCounts[sCalls] = count;
    sCalls = sCalls + 1;
    if (sCalls == 3) ZIV_semaphore_signal(&sThird);
}

}  // namespace

void checkTimerManager() {
    ZIV_semaphore_init(&sThird);
    sCalls = 0;
    CTimerManager* timer = new CTimerManager("GPTimer0", nullptr, 100, 1000000000, 0, false);
    expect(timer->Start(1000000, 0, &onTick, nullptr) == -1 && !timer->Started(), "0 repeats arm nothing");
    expect(timer->Start(1000000, 3, &onTick, nullptr) == 0, "3 repeats start");
    ZIV_semaphore_wait(&sThird);
    ZIV_scheduler_pause(5000);  // three more periods: nothing more may come
    say("fw: timer: %u calls with counts %lu %lu %lu, %s", sCalls, sCounts[0], sCounts[1], sCounts[2],
        timer->Started() ? "still started" : "stopped by itself");
    expect(sCalls == 3 && sCounts[0] == 1 && sCounts[1] == 2 && sCounts[2] == 3 && !timer->Started(),
           "exactly three calls, then stopped");
    timer->Info(&CLogger::Print);
    delete timer;
}

}  // namespace fwtest
