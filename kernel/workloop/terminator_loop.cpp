// The thread terminator's own workloop "Terminator" (release builds; the
// always-on image serves the terminator's source on a workloop of its own).
// Called once at start-up from a thread or the start-up context.
#include "ziv/workloop.h"

namespace {
_ziv_workloop s_terminator_loop;
}  // namespace

extern "C" ziv_status_t ZIV_terminator_thread_init(void* stack, size_t stack_size, uint32_t priority) {
    ziv_status_t status = ZIV_terminator_setup();
    if (status != ZIV_ST_OK) return status;
    status = ZIV_workloop_init(&s_terminator_loop, "Terminator", stack, stack_size, priority);
    if (status != ZIV_ST_OK) return status;
    return ZIV_workloop_add(&s_terminator_loop, ZIV_terminator_eventsource());
}
