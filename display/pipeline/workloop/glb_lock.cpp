/*
 * Keeps a holder's nesting count over the kernel lock, so that lock and unlock can pair up at any
 * depth while the kernel lock is taken and released once.
 */
#include "display/pipeline/workloop/glb_lock.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

Lock::Lock() : kernel_(&word_) { ZIV_lock_init(&word_); }

void Lock::lock() {
    ziv_status_t status = ZIV_lock_lock(kernel_);
    if (status == ZIV_ST_ALREADY_OWNED) {
        __atomic_add_fetch(&depth_, 1, __ATOMIC_ACQ_REL);
    } else if (status == ZIV_ST_OK) {
        __atomic_store_n(&depth_, 1, __ATOMIC_RELEASE);
    } else {
        GLB_LOG("GLB: Lock::%s(): unexpected return value: 0x%x\n", "lock", status);
    }
}

void Lock::unlock() {
    // Only the holder changes the depth; an unlock without a lock leaves it.
    if (depth() == 0) {
        GLB_LOG("GLB: Lock::%s(): unexpected return value: 0x%x\n", "unlock", ZIV_ST_NOT_ACTIVE);
        return;
    }
    // The count reaches 0 before the kernel lock goes: the next holder stores its own 1 after
    // taking it, and a later decrement would spoil that.
    if (__atomic_sub_fetch(&depth_, 1, __ATOMIC_ACQ_REL) != 0) return;
    ziv_status_t status = ZIV_lock_unlock(kernel_);
    if (status != ZIV_ST_OK) GLB_LOG("GLB: Lock::%s(): unexpected return value: 0x%x\n", "unlock", status);
}

}  // namespace GLB
