#include "framework/queue/ruz_queue.h"

#include <string.h>

#include "framework/config/build.h"
#include "ziv/abort.h"
#include "ziv/timer.h"

namespace {

bool isEmpty(const _ruz_queue* q) { return !q->full && q->readIndex == q->writeIndex; }

void notify(_ruz_queue* q, uint32_t event) {
    if (q->notify[event]) ZIV_semaphore_signal(q->notify[event]);
}

void putLocked(_ruz_queue* q, const void* element) {
    memcpy(q->buffer + uint64_t{q->writeIndex} * q->elementSize, element, q->elementSize);
    q->writeIndex = (q->writeIndex + 1) % q->capacity;
    if (q->writeIndex == q->readIndex) {
        q->full = 1;
        ZIV_semaphore_try(&q->space);  // the space signal must not count now
        notify(q, eRuzQueueBecameFull);
    } else {
        ZIV_semaphore_signal(&q->space);
        notify(q, eRuzQueueNotFull);
    }
    ZIV_semaphore_signal(&q->data);
    notify(q, eRuzQueueNotEmpty);
}

void takeLocked(_ruz_queue* q, void* element) {
    memcpy(element, q->buffer + uint64_t{q->readIndex} * q->elementSize, q->elementSize);
    q->readIndex = (q->readIndex + 1) % q->capacity;
    q->full = 0;
    if (q->readIndex == q->writeIndex) {
        ZIV_semaphore_try(&q->data);
        notify(q, eRuzQueueBecameEmpty);
    } else {
        ZIV_semaphore_signal(&q->data);
        notify(q, eRuzQueueNotEmpty);
    }
    ZIV_semaphore_signal(&q->space);
    notify(q, eRuzQueueNotFull);
}

uint64_t nowUs() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// One attempt under the lock: put (or take) when possible.
bool tryPut(_ruz_queue* q, const void* element) {
    ZIV_lock_lock(&q->lock);
    bool ok = !q->full;
    if (ok) putLocked(q, element);
    ZIV_lock_unlock(&q->lock);
    return ok;
}

bool tryTake(_ruz_queue* q, void* element) {
    ZIV_lock_lock(&q->lock);
    bool ok = !isEmpty(q);
    if (ok) takeLocked(q, element);
    ZIV_lock_unlock(&q->lock);
    return ok;
}

// Waits on `sem` and retries until `attempt` succeeds or the time-out (in
// microseconds, negative for ever) has passed.
template <typename Attempt>
ziv_status_t waitFor(_ziv_semaphore* sem, int64_t timeoutUs, Attempt attempt) {
    const uint64_t start = nowUs();
    int64_t left = timeoutUs;
    for (;;) {
        if (attempt()) return ZIV_ST_OK;
        if (timeoutUs < 0) {
            ZIV_semaphore_wait(sem);
            continue;
        }
        ziv_status_t st = ZIV_semaphore_wait_timeout(sem, left);
        if (st == ZIV_ST_TIMEOUT) return attempt() ? ZIV_ST_OK : ZIV_ST_TIMEOUT;
        int64_t spent = static_cast<int64_t>(nowUs() - start);
        left = timeoutUs > spent ? timeoutUs - spent : 0;
    }
}

int64_t toUs(int timeout) { return timeout < 0 ? -1 : int64_t{timeout} * kRuzBuild.timeoutUnitUs; }

}  // namespace

ziv_status_t ruzQueueInit(_ruz_queue* q, uint64_t elementSize, uint32_t capacity, void* buffer, uint32_t filled) {
    if (!q || !buffer || capacity == 0 || elementSize == 0 || filled > capacity) return ZIV_ST_INVALID_PARAMETER;
    q->buffer = static_cast<uint8_t*>(buffer);
    q->elementSize = elementSize;
    q->capacity = capacity;
    q->readIndex = 0;
    q->full = filled == capacity;
    q->writeIndex = q->full ? 0 : filled;
    for (auto& n : q->notify) n = nullptr;
    ZIV_lock_init(&q->lock);
    ZIV_semaphore_init(&q->data);
    ZIV_semaphore_init(&q->space);
    if (!q->full) ZIV_semaphore_signal(&q->space);
    if (filled) ZIV_semaphore_signal(&q->data);
    return ZIV_ST_OK;
}

ziv_status_t ruzQueueEnqueue(_ruz_queue* q, const void* element) {
    return tryPut(q, element) ? ZIV_ST_OK : ZIV_ST_FULL;
}

ziv_status_t ruzQueueEnqueuew(_ruz_queue* q, const void* element) {
    return waitFor(&q->space, -1, [&] { return tryPut(q, element); });
}

ziv_status_t ruzQueueEnqueuet(_ruz_queue* q, const void* element, int timeout) {
    return waitFor(&q->space, toUs(timeout), [&] { return tryPut(q, element); });
}

ziv_status_t ruzQueueDequeue(_ruz_queue* q, void* element) { return tryTake(q, element) ? ZIV_ST_OK : ZIV_ST_EMPTY; }

ziv_status_t ruzQueueDequeuew(_ruz_queue* q, void* element) {
    return waitFor(&q->data, -1, [&] { return tryTake(q, element); });
}

ziv_status_t ruzQueueDequeuet(_ruz_queue* q, void* element, int timeout) {
    return waitFor(&q->data, toUs(timeout), [&] { return tryTake(q, element); });
}

ziv_status_t ruzQueueRegisterSema(_ruz_queue* q, _ziv_semaphore* semaphore, uint32_t event) {
    if (event > eRuzQueueBecameEmpty) ZIV_abort("ruzQueueRegisterSema: event %u", event);
    ZIV_lock_lock(&q->lock);
    q->notify[event] = semaphore;
    bool holds = false;
    switch (event) {
        case eRuzQueueNotEmpty: holds = !isEmpty(q); break;
        case eRuzQueueNotFull: holds = !q->full; break;
        case eRuzQueueBecameFull: holds = q->full; break;
        case eRuzQueueBecameEmpty: holds = isEmpty(q); break;
    }
    if (semaphore && holds) ZIV_semaphore_signal(semaphore);
    ZIV_lock_unlock(&q->lock);
    return ZIV_ST_OK;
}

uint32_t ruzQueueCount(_ruz_queue* q) {
    ZIV_lock_lock(&q->lock);
    uint32_t n = q->full ? q->capacity : (q->writeIndex + q->capacity - q->readIndex) % q->capacity;
    ZIV_lock_unlock(&q->lock);
    return n;
}

namespace {
uint8_t sFirstCheckDone;
}

int ruzFirstCheck() {
    if (sFirstCheckDone) return 0;
    sFirstCheckDone = 1;
    return 1;
}
