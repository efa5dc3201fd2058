// Framework locks.
//
// ruzSLock: the one framework spinlock, taken with interrupts masked. Every
// build takes the kernel spinlock itself, which on the two-CPU kernels also
// spins the other CPU out; sections that are "interrupts masked only" on a
// single CPU are therefore exclusive across both CPUs too (docs/framework.md).
//
// _ruz_mutex: a kernel lock with a nesting count, so that its owner may take
// it again; sleeping, for tasks only.
#pragma once
#include <stdint.h>

#include "ziv/lock.h"

extern "C" {
extern _ziv_spinlock ruzSLock;
}

// Takes ruzSLock (interrupts masked) and gives it back.
void ruzSLockTake();
void ruzSLockGive();

struct _ruz_mutex {
    _ziv_lock lock;
    uint64_t second;   // kept for the record's layout; unused
    uint64_t nesting;  // extra takes by the owner
};

void ruzMutexInit(_ruz_mutex* mutex);
// Recursive: the owner raises the nesting count instead of blocking.
void ruzMutexGet(_ruz_mutex* mutex);
// Only the owner releases: a nested take is undone first.
void ruzMutexGive(_ruz_mutex* mutex);
bool ruzMutexOwned(_ruz_mutex* mutex);

// The same pair with untyped handles, as the object tree's lock functions.
void ruzMutexGetHandle(void* mutex);
void ruzMutexGiveHandle(void* mutex);

// Holds a framework mutex for the scope. The time-out is recorded only: the
// task registry relies on holding the mutex, never on giving up.
class CScopedLock {
public:
    CScopedLock(_ruz_mutex* mutex, int timeout = -1);
    ~CScopedLock();
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    int mTimeout;
    _ruz_mutex* mMutex;
};

// Runs the section under ruzSLock.
class CSpinSection {
public:
    CSpinSection() { ruzSLockTake(); }
    ~CSpinSection() { ruzSLockGive(); }
    CSpinSection(const CSpinSection&) = delete;
    CSpinSection& operator=(const CSpinSection&) = delete;
};
