// What the top controller keeps beside its machines: the command-done
// watchdog and its task "cmdDoneTimeout", one worker and one notification
// pipe per channel, the 'CCMD' block and the suspend hook. Notifications
// the stream controller writes into a channel's pipe wake the controller's
// task, which sends them to the host through the back channel.
#include <stdio.h>
#include <string.h>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/control/controller/parallel_task.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/timer/timer_manager.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kTagCcmd = 0x43434D44u;
constexpr uint32_t kCcmdBytes = 4372;
constexpr uint64_t kWatchdogUs = 2000000;
constexpr unsigned long kWatchdogStackWords = 1024;
constexpr int kNotifyDepth = 10;
constexpr uint32_t kNotifyFrameDoneTimeout = 0, kNotifyContextSwitch = 1, kNotifyFocusInitFailed = 2;
constexpr uint16_t kIdFrameDoneTimeout = 0x0E00, kIdFocusInitFailed = 0x0E01;

void give(volatile unsigned long* s) { ZIV_semaphore_signal(ruzSemaphore(s)); }
void take(volatile unsigned long* s) { ZIV_semaphore_wait(ruzSemaphore(s)); }

// One kernel level below the calling thread, in framework units.
unsigned long belowCaller() {
    const _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
    const unsigned long k = self ? self->rt_base_priority : 32;
    return ((126 - 2 * k) & 0xFE) + 2;
}

}  // namespace

// ---- the command-done watchdog

void CIspController::watchdogFired(void* self) { give(static_cast<CIspController*>(self)->mWatchdogSem); }

// Dumps the profile collected so far while a start takes longer than 2 s.
void CIspController::watchdogTask() {
    auto* c = static_cast<CIspController*>(CTaskPool::instance->InqTaskArg(nullptr));
    give(c->mWatchdogDone);  // running
    for (;;) {
        take(c->mWatchdogSem);
        if (c->mWatchdogEnding) break;
        CispTracePoint(ktrace::kCispCmdTimeout);
        if (c->mProfiler) {
            c->mProfiler->Show();
            c->mProfiler->ProfilingEnd();
        }
    }
    give(c->mWatchdogDone);
    CTaskPool::instance->Terminate(nullptr);
}

void CIspController::watchdogCreate() {
    mWatchdogSem = ruzPooledSemaphoreTake();
    mWatchdogDone = ruzPooledSemaphoreTake();
    mWatchdog.callback = &watchdogFired;
    mWatchdog.argument = this;
    if (!mWatchdogSem || !mWatchdogDone || !CTaskPool::instance) return;
    if (!CTaskPool::instance->Spawn("cmdDoneTimeout", belowCaller(), kWatchdogStackWords, &watchdogTask, this, true))
        return;
    take(mWatchdogDone);
    mWatchdogRunning = true;
}

void CIspController::watchdogDelete() {
    WatchdogDisarm();
    if (mWatchdogRunning) {
        mWatchdogEnding = true;
        give(mWatchdogSem);
        take(mWatchdogDone);
    }
    ruzPooledSemaphoreGive(mWatchdogSem);
    ruzPooledSemaphoreGive(mWatchdogDone);
}

void CIspController::WatchdogArm() {
    if (!mWatchdogSem) return;
    ZIV_timer_call_after(&mWatchdog, kWatchdogUs);
    mWatchdogArmed = true;
}

void CIspController::WatchdogDisarm() {
    if (!mWatchdogArmed) return;
    ZIV_timer_cancel(&mWatchdog);
    mWatchdogArmed = false;
}

// ---- workers, notification pipes, the 'CCMD' block, the suspend hook

void CIspController::workersCreate() {
    char name[kObjectNameBytes + 16];
    for (uint32_t i = 0; i < kCispChannels; ++i) {
        sChannel& ch = mChannels[i];
        ch.notifySem = ruzPooledSemaphoreTake();
        snprintf(name, sizeof name, "%sNotifCh%02u", Name(), i);
        ch.notifyPipe = new CPipe(name, this, kNotifyDepth);
        if (ch.notifyPipe && ch.notifySem) {
            ch.notifyPipe->AttachSemaphore(ch.notifySem);
            ch.notifyPipe->AttachFilter(this);
        }
        snprintf(name, sizeof name, "%sParallelTask%02u", Name(), i);
        ch.worker = new CParallelTaskProc(name, this);
        mNotifySems[i] = ch.notifySem;
    }
    if (CSharedMemory::instance)
        mCcmd = static_cast<uint8_t*>(
            CSharedMemory::instance->Malloc(kCcmdBytes, kTagCcmd, this, nullptr, 0, __FILE_NAME__, __LINE__));
    if (CEnvironment::instance) CEnvironment::instance->PowerCallbackSet(&suspendWrapper, this);
}

void CIspController::workersDelete() {
    if (CEnvironment::instance) CEnvironment::instance->PowerCallbackSet(nullptr, nullptr);
    for (sChannel& ch : mChannels) {
        delete ch.worker;
        ch.worker = nullptr;
        if (ch.notifyPipe) {
            ch.notifyPipe->AttachFilter(nullptr);
            ch.notifyPipe->AttachSemaphore(nullptr);
            ch.notifyPipe->Drain(nullptr, nullptr);
            delete ch.notifyPipe;
            ch.notifyPipe = nullptr;
        }
        // A task that ran gives its extra semaphores back itself.
        if (!mNotifySemsWithTask) ruzPooledSemaphoreGive(ch.notifySem);
    }
    if (mCcmd && CSharedMemory::instance) CSharedMemory::instance->Free(mCcmd);
    mCcmd = nullptr;
}

// The task waits on its requests and on each channel's notifications.
int CIspController::SpawnTask(unsigned long stackWords) {
    uint32_t n = 0;
    while (n < kCispChannels && mNotifySems[n] && CSignalPool::instance && CSignalPool::instance->Acquire()) ++n;
    if (n < kCispChannels) {
        for (uint32_t i = 0; i < n; ++i) CSignalPool::instance->Return();
        n = 0;
    }
    const int result = Spawn(stackWords, n, n ? mNotifySems : nullptr, true);
    mNotifySemsWithTask = result == 0 && n != 0;
    if (result != 0)
        for (uint32_t i = 0; i < n; ++i) CSignalPool::instance->Return();
    return result;
}

void CIspController::suspendWrapper(void* controller, int resume) {
    static_cast<CIspController*>(controller)->SuspendHook(resume != 0);
}

void CIspController::SuspendHook(bool resume) {
    if (mMsc) mMsc->SuspendHook(resume);
}

// ---- notifications

int CIspController::SignalProcessor(volatile unsigned long* sem) {
    for (uint32_t i = 0; i < kCispChannels; ++i) {
        if (mChannels[i].notifySem != sem) continue;
        ruzMsg msg;
        if (!mChannels[i].notifyPipe || mChannels[i].notifyPipe->Pend(&msg, 0) != 0) return -1;
        return NotificationProcessor(i, msg.body, msg.Length());
    }
    return -1;
}

// The kind word first: 0 frame-done time-out and 2 focus-driver failure go
// to the host (the stream controller acknowledges the second unless it was
// dropped), 1 a context switch goes to the stream controller.
int CIspController::NotificationProcessor(uint32_t channel, const uint8_t* message, uint32_t length) {
    if (length < 4 || channel >= kCispChannels) return -1;
    uint32_t kind;
    memcpy(&kind, message, sizeof kind);
    if (kind == kNotifyContextSwitch) {
        if (mMsc) mMsc->ContextSwitchNotificaiton(channel, message + 4);
        return 0;
    }
    if (kind != kNotifyFrameDoneTimeout && kind != kNotifyFocusInitFailed) return 0;
    if (DbgLevel() >= kDbgLevelError)
        CLogger::Print("%s: Notification (%d) sent back to the host.\n", Name(), static_cast<int>(kind));
    const uint16_t id = kind == kNotifyFrameDoneTimeout ? kIdFrameDoneTimeout : kIdFocusInitFailed;
    const int dropped = mRpc ? mRpc->ControllerNotification(id, channel) : 0;
    if (kind == kNotifyFrameDoneTimeout) return 0;
    if (dropped) return 1;
    return mMsc ? mMsc->NotificationAckProcess(channel, kNotifyFocusInitFailed) : 0;
}
