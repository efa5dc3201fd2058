/*
 * Plays a streaming sensor with a one-shot timer and a task. The timer callback does no more than
 * post mTick; the task answers each tick with Simulate, which alternates between frame start and
 * frame end and arms the timer for the next one. The parity of mTickCount is the frame state, and
 * StreamingStop uses it to close a frame left half done.
 */
#include "camera/foundation/device/sensor_core.h"

#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"

CImageSensorDummyCore::CImageSensorDummyCore(const char* name, CObject* parent)
    : CSensor(name, parent, nullptr, nullptr, placeholder::kId, nullptr, false),
      mTimer{},
      mTask(nullptr),
      mSema{},
      mStreaming(false),
      mArmed(false),
      mTickCount(0),
      mFrames(0) {
    // The semaphores and the timer are set up before the task is spawned, since the task waits on
    // them as soon as it runs.
    ZIV_semaphore_init(&mTick);
    ZIV_semaphore_init(&mEnd);
    ZIV_semaphore_init(&mEnded);
    mTimer.callback = &TimerFired;
    mTimer.argument = this;
    if (CTaskPool::instance) mTask = CTaskPool::instance->Spawn(name, 112, 1024, &TaskEntry, this, true);
}

// A core destroyed while streaming must not leave its timer armed on freed
// memory; the stop's wait is not needed for that.
CImageSensorDummyCore::~CImageSensorDummyCore() {
    mStreaming = false;
    ZIV_timer_cancel(&mTimer);
    if (!mTask) return;
    ZIV_semaphore_signal(&mEnd);
    // Once this wait returns the task has left its loop, so it can no longer arm the timer; the
    // cancel below removes what its last tick may have armed.
    ZIV_semaphore_wait(&mEnded);
    ZIV_timer_cancel(&mTimer);
}

void CImageSensorDummyCore::AttachSema(volatile unsigned long* a, volatile unsigned long* b,
                                       volatile unsigned long* c) {
    mSema[0] = a, mSema[1] = b, mSema[2] = c;
}

void CImageSensorDummyCore::TimerFired(void* context) {
    auto* core = static_cast<CImageSensorDummyCore*>(context);
    // Cleared before the tick is posted, so the task's own Arm is not overwritten by this.
    core->mArmed = false;
    ZIV_semaphore_signal(&core->mTick);
}

void CImageSensorDummyCore::Arm(uint64_t microseconds) {
    mArmed = true;
    ZIV_timer_call_after(&mTimer, microseconds);
}

uint32_t CImageSensorDummyCore::StreamingStart() {
    if (mStreaming) return 0;
    mTickCount = 0;
    Arm(kFirstFrameUs);
    mStreaming = true;
    return 0;
}

uint32_t CImageSensorDummyCore::StreamingStop() {
    mStreaming = false;
    if (mArmed) {
        ZIV_timer_cancel(&mTimer);
        mArmed = false;
        // Takes back a tick the timer posted just before the cancel, so it is not served after the
        // stop.
        ZIV_semaphore_try(&mTick);
    } else {
        const char* task = nullptr;
        ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_NAME, &task);
        CLogger::Print("WRN: ruzTimerStop() called without start from %s\n", task ? task : "?");
    }
    // Gives the task time to finish a tick it is already serving before the parity is read.
    ZIV_scheduler_pause(kStopWaitUs);
    ZIV_timer_cancel(&mTimer);  // a tick served meanwhile may have armed it again
    mArmed = false;
    // An odd count means a start was signalled without its end.
    if (mTickCount & 1) {
        ++mTickCount;
        ruzPooledSemaphoreSignal(mSema[1]);
        ruzPooledSemaphoreSignal(mSema[2]);
    }
    return 0;
}

// The frame period from the mode's highest rate, less the end's lead,
// in whole milliseconds.
void CImageSensorDummyCore::Simulate() {
    const int16_t mode = mCurrentConfig;
    if (mode < 0 || static_cast<uint32_t>(mode) >= placeholder::kModes) return;
    if ((mTickCount & 1) == 0) {
        ruzPooledSemaphoreSignal(mSema[0]);
        const float rate = static_cast<float>(placeholder::kTable[mode].config.maxFrameRate);
        // The rate counts 1/256 frames per second: 512 gives a period of 500 ms, so the end comes
        // 497 ms after the start and the next start 3 ms later.
        const auto ms = static_cast<uint32_t>(1000.0f * 256.0f / rate - static_cast<float>(kEndLeadMs));
        if (mStreaming) Arm(uint64_t{ms} * 1000);
    } else {
        ++mFrames;
        ruzPooledSemaphoreSignal(mSema[1]);
        ruzPooledSemaphoreSignal(mSema[2]);
        if (mStreaming) Arm(uint64_t{kEndLeadMs} * 1000);
    }
    ++mTickCount;
}

void CImageSensorDummyCore::TaskEntry() {
    static_cast<CImageSensorDummyCore*>(CTaskPool::instance->InqTaskArg(nullptr))->Task();
}

void CImageSensorDummyCore::Task() {
    _ziv_semaphore* list[] = {&mTick, &mEnd, nullptr};
    for (;;) {
        _ziv_semaphore* woken = nullptr;
        if (ZIV_semaphore_wait_multiple(&woken, list) != ZIV_ST_OK) continue;
        if (woken == &mEnd) break;
        // A tick that arrives after the stop is consumed without effect.
        if (mStreaming) Simulate();
    }
    ZIV_semaphore_signal(&mEnded);
}
