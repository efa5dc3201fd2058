// Fixed-capacity ring of fixed-size elements. Producers and consumers claim
// slots by compare-and-swap; two semaphores (data, space) only let blocking
// callers sleep. Try forms may be used from interrupt handlers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/semaphore.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ziv_queue {
    uint32_t slots;  // capacity + 1
    uint64_t element_size;
    uint32_t read_index;
    uint32_t write_index;
    uint8_t* ring;  // slots x (1 + element_size): full byte, element
    _ziv_semaphore data;
    _ziv_semaphore space;
} _ziv_queue;

ziv_status_t ZIV_queue_init(_ziv_queue* queue, uint32_t capacity, uint64_t element_size);
void ZIV_queue_destroy(_ziv_queue* queue);
ziv_status_t ZIV_queue_try_add(_ziv_queue* queue, const void* element);
ziv_status_t ZIV_queue_add(_ziv_queue* queue, const void* element);
ziv_status_t ZIV_queue_add_timeout(_ziv_queue* queue, const void* element, int64_t microseconds);
ziv_status_t ZIV_queue_try_remove(_ziv_queue* queue, void* out);
ziv_status_t ZIV_queue_remove(_ziv_queue* queue, void* out);
uint32_t ZIV_queue_empty(_ziv_queue* queue);
uint32_t ZIV_queue_count(_ziv_queue* queue);

#ifdef __cplusplus
}
#endif
