// The motion log's lock and its drain signal: the kernel's on the firmware
// (log_lock.cpp), none in the host builds of the plain motion code.
#pragma once

struct _ziv_eventsource;

void mtq_log_lock();
void mtq_log_unlock();
void mtq_log_signal(_ziv_eventsource* source);
