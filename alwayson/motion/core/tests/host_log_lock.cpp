// The motion log without a kernel: host builds of the plain motion code
// run on one thread and have no drain source to signal.
#include "alwayson/motion/core/log_lock.h"

void mtq_log_lock() {}
void mtq_log_unlock() {}
void mtq_log_signal(_ziv_eventsource*) {}
