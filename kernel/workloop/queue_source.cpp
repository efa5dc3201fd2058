// Queue event sources: an event source whose action, the pump, takes the
// elements of a fixed-capacity queue one at a time and hands each to the
// client callback on the workloop. Try-add never waits and may be used from
// interrupt handlers; add waits while the queue is full, so it is for
// threads. Both answer 0x80000007 while the source is disabled, without
// queueing the element.
#include <stdlib.h>

#include "ziv/workloop.h"

namespace {

// One element per call, answering 1 so the workloop calls again until the
// queue is empty: other sources of the workloop get their turn in between.
uint32_t pump_one_element(void* context) {
    auto* source = static_cast<_ziv_eventsource_queue*>(context);
    if (ZIV_queue_try_remove(&source->queue, source->element) != ZIV_ST_OK) return 0;
    source->callback(source->element, source->client_context);
    return 1;
}

bool is_disabled(const _ziv_eventsource_queue* source) {
    return __atomic_load_n(&source->source.enabled, __ATOMIC_ACQUIRE) == 0;
}

}  // namespace

extern "C" {

ziv_status_t ZIV_eventsource_queue_init(_ziv_eventsource_queue* source, uint32_t capacity, uint64_t element_size,
                                        ziv_eventsource_queue_callback_t callback, void* context) {
    if (!source || !callback) return ZIV_ST_INVALID_PARAMETER;
    ZIV_eventsource_init(&source->source, pump_one_element, source);
    source->callback = callback;
    source->client_context = context;
    source->element = nullptr;
    ziv_status_t status = ZIV_queue_init(&source->queue, capacity, element_size);
    if (status != ZIV_ST_OK) return status;
    source->element = malloc(element_size ? element_size : 1);
    if (!source->element) {
        ZIV_queue_destroy(&source->queue);
        return ZIV_ST_NO_MEMORY;
    }
    return ZIV_ST_OK;
}

ziv_status_t ZIV_eventsource_queue_try_add(_ziv_eventsource_queue* source, const void* element) {
    if (is_disabled(source)) return ZIV_ST_NOT_ACTIVE;
    ziv_status_t status = ZIV_queue_try_add(&source->queue, element);
    if (status != ZIV_ST_OK) return status;
    return ZIV_eventsource_signal(&source->source);
}

ziv_status_t ZIV_eventsource_queue_add(_ziv_eventsource_queue* source, const void* element) {
    if (is_disabled(source)) return ZIV_ST_NOT_ACTIVE;
    // The queue's blocking add waits on its space semaphore while full and
    // passes the wake-up on to the next producer while room remains.
    ziv_status_t status = ZIV_queue_add(&source->queue, element);
    if (status != ZIV_ST_OK) return status;
    return ZIV_eventsource_signal(&source->source);
}

}  // extern "C"
