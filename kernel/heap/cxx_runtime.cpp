// C++ run-time support of the images: the allocation operators over the
// kernel heap, the pure-virtual trap and function-local static guards.
// Firmware cannot handle a failed `new`, so the throwing forms stop the
// system with the requested size instead of returning NULL.
#include <new>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "ziv/abort.h"
#include "ziv/lock.h"

void* operator new(size_t size) {
    void* result = malloc(size);
    if (result == nullptr) ZIV_abort("CXXnew:%zu", size);
    return result;
}

void* operator new[](size_t size) {
    void* result = malloc(size);
    if (result == nullptr) ZIV_abort("CXXnew[]:%zu", size);
    return result;
}

void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size); }

void operator delete(void* pointer) noexcept { free(pointer); }
void operator delete[](void* pointer) noexcept { free(pointer); }
void operator delete(void* pointer, size_t) noexcept { free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { free(pointer); }

// Static guards. Byte 0 of a guard is the "initialised" flag that compiled
// code tests inline; byte 1 marks an initialisation in progress. One guard
// lock serialises all initialisations; a constructor that initialises
// another static nests on it, counted so that the outermost release drops it.
namespace {

constexpr size_t kGuardDone = 0;
constexpr size_t kGuardBusy = 1;

_ziv_lock gGuardLock;
uint64_t gGuardNesting;

uint8_t* guardBytes(int64_t* guard) { return reinterpret_cast<uint8_t*>(guard); }

void takeGuardLock() {
    ziv_status_t lock_status = ZIV_lock_lock(&gGuardLock);
    ZIV_ASSERT(!ZIV_ST_IS_ERROR(lock_status));
    gGuardNesting++;
}

void dropGuardLock() {
    if (--gGuardNesting == 0) ZIV_lock_unlock(&gGuardLock);
}

}  // namespace

extern "C" {

[[noreturn]] void __cxa_pure_virtual() { ZIV_abort("CXXPureVirt"); }

int __cxa_guard_acquire(int64_t* guard) {
    uint8_t* bytes = guardBytes(guard);
    if (__atomic_load_n(&bytes[kGuardDone], __ATOMIC_ACQUIRE) != 0) return 0;
    takeGuardLock();
    // Another thread may have finished the initialisation while this one
    // waited for the lock; running it a second time would be wrong.
    if (bytes[kGuardDone] != 0) {
        dropGuardLock();
        return 0;
    }
    if (bytes[kGuardBusy] != 0) ZIV_abort("CXXGrdAcq");
    bytes[kGuardBusy] = 1;
    return 1;
}

void __cxa_guard_release(int64_t* guard) {
    uint8_t* bytes = guardBytes(guard);
    bytes[kGuardBusy] = 0;
    __atomic_store_n(&bytes[kGuardDone], 1, __ATOMIC_RELEASE);
    dropGuardLock();
}

void __cxa_guard_abort(int64_t* guard) {
    guardBytes(guard)[kGuardBusy] = 0;
    dropGuardLock();
}

}  // extern "C"
