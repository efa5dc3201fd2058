// Bounded queue of fixed-size elements (the queues of CQueuePool), with
// waiting and time-out forms, and one-shot first-use test.
//
// Every operation runs under the queue's kernel lock. Two semaphores carry
// the wake-ups (data: something to take, space: room to put); a woken waiter
// always re-checks under the lock. Up to four notification semaphores let a
// task wait on several queues at once. Time-outs are the framework's int
// time-outs (milliseconds; microseconds in the video-encoder build).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/lock.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

enum eRuzQueueEvent : uint32_t {
    eRuzQueueNotEmpty = 0,
    eRuzQueueNotFull = 1,
    eRuzQueueBecameFull = 2,
    eRuzQueueBecameEmpty = 3,
};

struct _ruz_queue {
    uint8_t* buffer;
    uint64_t elementSize;
    uint32_t capacity;
    uint32_t readIndex;
    uint32_t writeIndex;
    uint8_t full;
    _ziv_lock lock;
    _ziv_semaphore data;
    _ziv_semaphore space;
    _ziv_semaphore* notify[4];
};

ziv_status_t ruzQueueInit(_ruz_queue* queue, uint64_t elementSize, uint32_t capacity, void* buffer, uint32_t filled);
ziv_status_t ruzQueueEnqueue(_ruz_queue* queue, const void* element);
ziv_status_t ruzQueueEnqueuew(_ruz_queue* queue, const void* element);
ziv_status_t ruzQueueEnqueuet(_ruz_queue* queue, const void* element, int timeout);
ziv_status_t ruzQueueDequeue(_ruz_queue* queue, void* element);
ziv_status_t ruzQueueDequeuew(_ruz_queue* queue, void* element);
ziv_status_t ruzQueueDequeuet(_ruz_queue* queue, void* element, int timeout);
ziv_status_t ruzQueueRegisterSema(_ruz_queue* queue, _ziv_semaphore* semaphore, uint32_t event);
uint32_t ruzQueueCount(_ruz_queue* queue);

// 1 on its first call in the image's life, 0 afterwards.
int ruzFirstCheck();
