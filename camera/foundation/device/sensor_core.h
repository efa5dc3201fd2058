// The simulated sensor core "fakeSensorCore": a streaming sensor imitated by
// a timer and a task of its own. Each frame signals the first attached
// semaphore at its start and the second and third 3 ms before the next
// start; the frame period is the active mode's (500 ms in mode 0). A stop
// between the two ends the half-done frame, so no one waits for an end that
// never comes.
#pragma once
#include <stdint.h>

#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

#include "camera/foundation/device/placeholder_sensor.h"

class CImageSensorDummyCore : public placeholder::CSensor<CImageSensor> {
public:
    static constexpr uint32_t kFirstFrameUs = 5000;
    static constexpr uint32_t kEndLeadMs = 3;
    static constexpr uint32_t kStopWaitUs = 30000;

    CImageSensorDummyCore(const char* name, CObject* parent);
    ~CImageSensorDummyCore() override;
    using CImageSensor::StreamingStart;
    uint32_t StreamingStart() override;
    uint32_t StreamingStop() override;
    bool IsStreaming() const override { return mStreaming; }
    void AttachSema(volatile unsigned long* a, volatile unsigned long* b, volatile unsigned long* c) override;
    uint32_t Frames() const { return mFrames; }
    // One tick: a frame start when the count is even, its end when odd.
    void Simulate();

private:
    static void TaskEntry();
    static void TimerFired(void* context);
    void Task();
    void Arm(uint64_t microseconds);

    _ziv_semaphore mTick, mEnd, mEnded;
    _ziv_timer_call mTimer;
    _ziv_thread* mTask;
    volatile unsigned long* mSema[3];
    volatile bool mStreaming, mArmed;
    int32_t mTickCount;
    uint32_t mFrames;
};
