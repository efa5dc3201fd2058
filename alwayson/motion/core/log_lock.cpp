/*
 * Maps the motion log's lock and drain signal onto kernel primitives, with one
 * constant-initialised lock.
 */
#include "alwayson/motion/core/log_lock.h"

#include "ziv/lock.h"
#include "ziv/workloop.h"

namespace {
constinit _ziv_lock s_lock{};
}

void mtq_log_lock() { ZIV_lock_lock(&s_lock); }
void mtq_log_unlock() { ZIV_lock_unlock(&s_lock); }
void mtq_log_signal(_ziv_eventsource* source) { ZIV_eventsource_signal(source); }
