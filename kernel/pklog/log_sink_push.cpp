// Hands a sink's partly filled coalescing buffer to the flush thread now,
// for a line the host must see before the buffer would fill (the always-on
// image's ready banner). Threads only; nothing happens for an empty or busy
// buffer or outside host-buffer mode.
#include "ziv/pklog.h"

extern "C" ziv_status_t ziv_log_sink_push(_ziv_log_sink* sink) {
    if (sink == nullptr || sink->buffers == nullptr || sink->buffer_count == 0) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t locked = ZIV_lock_lock(&sink->lock);
    _ziv_log_buffer* b = &sink->buffers[sink->current];
    bool push = sink->host_buffer_mode && b->used != 0 && !b->ready && !b->in_flight;
    if (push) {
        b->ready = 1;
        sink->current = (sink->current + 1) % sink->buffer_count;
        sink->buffers[sink->current].used = 0;
    }
    if (locked == ZIV_ST_OK) ZIV_lock_unlock(&sink->lock);
    if (push) ZIV_semaphore_signal(&sink->flush_wake);
    return push ? ZIV_ST_OK : ZIV_ST_NOTHING_TO_DO;
}
