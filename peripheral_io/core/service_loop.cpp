// The service loop: one thread serves every endpoint. Producers (message
// arrival, shim interrupts, state changes) flag work and signal the
// semaphore; the loop sleeps only when nothing was flagged since its last
// check, and a signal that arrives while it runs is kept in the semaphore's
// count, so the next wait returns at once. One message per iteration, each
// iteration followed by both passes over the active endpoints.
#include "peripheral_io/core/service_loop.h"

#include "peripheral_io/core/control_endpoint.h"
#include "peripheral_io/core/dma_hooks.h"
#include "peripheral_io/core/ktr_calls.h"
#include "peripheral_io/core/perf_hooks.h"
#include "ziv/mbi.h"
#include "ziv/power.h"

namespace vorio {

namespace {

constexpr int64_t kOutboxRetryUs = 100;

// An endpoint may leave the active list in its own pass (its last buffer
// reported), so the next member is taken before the call.
template <typename Pass>
void forEachActive(Pass pass) {
    for (Endpoint *e = gActiveEndpoints.head, *next; e; e = next) {
        next = e->next;
        pass(*e);
    }
}

Endpoint* dispatchTarget(Endpoint** table, uint32_t index) {
    if (index < kEndpointCount && table[index]) return table[index];
    return endpointFor(kEndpointCount);  // the default endpoint
}
}  // namespace

uint32_t onEndpointMessage(void*, uint64_t) {
    signalWork();
    return 0;
}

namespace {
// Waking from sleep: the protocol's state 8 is the kernel's nap (8) by number
// and its sleep (16) by meaning; both wake paths restore the blocks.
bool wakingFromSleep(uint32_t oldState, uint32_t newState) {
    return newState == ZIV_POWER_ON && (oldState == ZIV_POWER_NAP || oldState == ZIV_POWER_SLEEP);
}
}  // namespace

void onPowerStateService(void*, uint32_t oldState, uint32_t newState) {
    if (newState != ZIV_POWER_ON) return;
    if (oldState == ZIV_POWER_OFF) {
        ZIV_semaphore_init(&gServiceSemaphore);
        gWorkPending = 0;
        return;
    }
    if (wakingFromSleep(oldState, newState)) bringUpInternalShimBlocks();
}

void onPowerStateTunables(void*, uint32_t oldState, uint32_t newState) {
    if (wakingFromSleep(oldState, newState)) reapplyTunables();
}

bool receiveAndDispatch(Endpoint** table) {
    if (!outboxHasRoom()) return false;
    uint64_t word = 0;
    // 0x80000010 when the queue is empty; any other failure takes nothing either.
    if (ZIV_mbi_endpoint_receive_msg(kMessageEndpoint, &word, 0) != ZIV_ST_OK) return true;
    signalWork();
    dispatchTarget(table, IoMessage::fromWord(word).endpoint)->handleMessage(word);
    return true;
}

void serviceIteration(Endpoint** table) {
    perfBusyStart();
    forEachActive([](Endpoint& e) { e.service(); });
    bool outboxTookPart = receiveAndDispatch(table);
    forEachActive([](Endpoint& e) { e.finish(); });
    perfBusyEnd();
    perfCountLoop();
    if (!gWorkPending) {
        perfCountSleep();
        perfSleepStart();
        ktrRecord(kKtrLoopSleep);
        // The outbox draining signals nobody here: while it was full, a
        // queued message is retried after a short wait instead of waiting
        // for the next producer, which may never come.
        if (outboxTookPart) {
            ZIV_semaphore_wait(&gServiceSemaphore);
        } else {
            ZIV_semaphore_wait_timeout(&gServiceSemaphore, kOutboxRetryUs);
        }
        ktrRecord(kKtrLoopWake);
        perfSleepEnd();
    }
    gWorkPending = 0;
}

void serviceLoop(Endpoint** table) {
    perfReset();
    for (;;) serviceIteration(table);
}

}  // namespace vorio
