// An active object's acknowledgement of a waited command wakes its
// commander from inside a masked section, which stops the core when the
// commander runs at or above the object's task. A task that commands an
// object below it holds one of these around the command: it runs just
// below the object for the command's duration.
#pragma once
#include <stdint.h>

#include "framework/pools/task_pool.h"
#include "ziv/thread.h"

class CPriorityStepDown {
public:
    explicit CPriorityStepDown(int frameworkPriority) : mOld(0), mChanged(false) {
        const int object = CTaskPool::KernelPriority(static_cast<unsigned long>(frameworkPriority));
        const int target = object > 1 ? object - 1 : 1;
        uint64_t base = 0;
        ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, &base);
        mOld = base;
        if (static_cast<uint64_t>(target) < base)
            mChanged = ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, uintptr_t(target)) == 0;
    }
    ~CPriorityStepDown() {
        if (mChanged) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, uintptr_t(mOld));
    }
    CPriorityStepDown(const CPriorityStepDown&) = delete;
    CPriorityStepDown& operator=(const CPriorityStepDown&) = delete;

private:
    uint64_t mOld;
    bool mChanged;
};
