// GLB::Lock: a recursive, priority-inheriting lock for short sections on data
// shared across workloops. The holder may lock again; each lock needs its
// unlock, and the last one releases the kernel lock. Unexpected kernel
// statuses are logged and the caller goes on.
#pragma once
#include <stdint.h>

#include "ziv/lock.h"

namespace GLB {

class Lock {
public:
    Lock();
    void lock();
    void unlock();
    uint32_t depth() const { return __atomic_load_n(&depth_, __ATOMIC_ACQUIRE); }

private:
    _ziv_lock* kernel_;
    _ziv_lock word_;
    uint32_t depth_ = 0;
};

}  // namespace GLB
