/*
 * Runs a task that reads logger texts from the host end of a channel and prints them. The
 * constructor starts the task and waits until it has registered; from then on Signal wakes it
 * through mDataSem and Drain empties the ring. The destructor sets mEnding, signals mStopSem and
 * waits for the task's last signal before the semaphores go back to the pool.
 */
#include "framework/terminal/terminal_out.h"

#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/semaphore.h"

namespace {

// Framework units (1536 words); the video encoder's 4096 bytes.
unsigned long stackOfBuild() { return kRuzBuild.frameworkPriorities ? 1536 : 4096; }

}  // namespace

CTerminalOut::CTerminalOut(const char* name, CObject* parent, unsigned long priority, CChannelManager* manager,
                           unsigned long index, Printer console)
    : CObject(name, parent),
      mManager(manager),
      mIndex(index),
      mRing(nullptr),
      mConsole(console),
      mMirror(nullptr),
      mTask(nullptr),
      mDataSem(ruzPooledSemaphoreTake()),
      mStopSem(ruzPooledSemaphoreTake()),
      mDoneSem(ruzPooledSemaphoreTake()),
      mPrinted(0),
      mRefused(0),
      mEnding(false) {
    // Without a manager or one of the semaphores no task is made, and the object stays idle.
    if (!mManager || !mDataSem || !mStopSem || !mDoneSem) return;
    mTask = CTaskPool::instance->Spawn(name, priority, stackOfBuild(), &Task, this, true);
    if (mTask) ruzPooledSemaphoreWait(mDoneSem);  // registered
}

CTerminalOut::~CTerminalOut() {
    if (mTask) {
        // Set before the signal, because the task tests it as soon as mStopSem wakes it.
        mEnding = true;
        ruzPooledSemaphoreSignal(mStopSem);
        ruzPooledSemaphoreWait(mDoneSem);  // the task's last signal
    }
    ruzPooledSemaphoreGive(mDataSem);
    ruzPooledSemaphoreGive(mStopSem);
    ruzPooledSemaphoreGive(mDoneSem);
}

void CTerminalOut::Signal(void* self) { ruzPooledSemaphoreSignal(static_cast<CTerminalOut*>(self)->mDataSem); }

void CTerminalOut::Task() {
    auto* self = static_cast<CTerminalOut*>(CTaskPool::instance->InqTaskArg(nullptr));
    // May give null; the task then still runs and answers the stop, but Drain does nothing.
    self->mRing = self->mManager->RegisterByIndex(static_cast<uint32_t>(self->mIndex), &Signal, self);
    ruzPooledSemaphoreSignal(self->mDoneSem);
    _ziv_semaphore* list[] = {ruzSemaphore(self->mDataSem), ruzSemaphore(self->mStopSem), nullptr};
    for (;;) {
        _ziv_semaphore* got = nullptr;
        if (ZIV_semaphore_wait_multiple(&got, list) != ZIV_ST_OK || !got) continue;
        if (got == list[1] && self->mEnding) break;
        self->Drain();
    }
    if (self->mRing) self->mManager->Unregister(self->mRing);
    // After this signal the destructor may finish, so the object must not be touched any more.
    ruzPooledSemaphoreSignal(self->mDoneSem);
    CTaskPool::instance->Terminate(nullptr);
}

void CTerminalOut::Emit(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (mConsole) mConsole(format, args);
    else CLogger::VPrint(format, args);
    va_end(args);
}

// Each text is read from its slot (at most one slot long, inside the
// shared region) into a terminated copy; the entry goes back at once.
void CTerminalOut::Drain() {
    uint64_t address = 0;
    uint32_t length = 0, kind = 0;
    while (mRing && IOProcessorChannelUnidirectionalReceive(mRing, &address, &length, &kind) == 0) {
        // Checked before the slot is read. A length of exactly one slot passes, and the extra byte
        // of the copy holds its terminator.
        if (kind > 4 || length > ruzhost::kTerminalSlotBytes || !RuzInSharedRegion(address, length)) {
            ++mRefused;
            continue;
        }
        char text[ruzhost::kTerminalSlotBytes + 1];
        memcpy(text, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), length);
        text[length] = 0;
        // Printed through "%s" so that a percent sign in the text is not taken as a format.
        Emit("%s", text);
        // The mirror gets the copy on this stack, which is valid only during the call.
        if (mMirror) mMirror(text, kind);
        ++mPrinted;
    }
}
