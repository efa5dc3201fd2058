// The device-motion container, the one engine behind the device-motion
// services (a registry object on "zma"): it reads the accelerometer,
// gyroscope, magnetometer, gyro bias, compass calibration, activity and
// course (motion command 5) streams, runs the shared rotation integrator, feeds every attached
// client's attitude filter and builds its records. Its provider part runs
// the sensors by demand: off, light (attached clients, none continuous:
// the gyroscope only while the device moves) or full.
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/bias_estimation.h"
#include "alwayson/motion/calibration/compass_record.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"
#include "alwayson/motion/devicemotion/dm_shared_state.h"
#include "alwayson/motion/devicemotion/dm_service.h"

// The course over ground as the host reports it (motion command 5): the
// code, a valid flag (1), the speed and its uncertainty (i32, 2^-24 m/s),
// the course and its uncertainty (f32 degrees), the age.
inline constexpr uint32_t kMtqCourseRecordBytes = 24;

class MtqQelDMContainer final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;

    // After a service's attach, detach or mode change.
    void reevaluate();
    // A client just attached: its calibration and bias state, then the
    // provider.
    void onAttach(MtqQelDMClient& client);

    uint8_t providerState() const { return state_; }
    bool gyroOn() const { return gyro_.state == kMtqActive; }
    uint32_t motionHold() const { return motionHold_; }

    MtqDMSharedState shared;
    MtqFieldConsistency consistency;
    uint8_t calibrationFlag = 0;
    uint8_t vehicleFlag = 1;
    uint8_t biasReceived = 0;

private:
    static uint32_t onAccel(void* self, RunLoopEventSource*);
    static uint32_t onGyro(void* self, RunLoopEventSource*);
    static uint32_t onField(void* self, RunLoopEventSource*);
    static uint32_t onBias(void* self, RunLoopEventSource*);
    static uint32_t onCalibration(void* self, RunLoopEventSource*);
    static uint32_t onActivity(void* self, RunLoopEventSource*);
    static uint32_t onCourse(void* self, RunLoopEventSource*);
    void accelStep(MtqVec3 a, uint64_t t);
    void gyroStep(MtqVec3 w, uint64_t t);
    void fieldStep(MtqVec3 m, uint64_t t);
    void detectMotion();
    void gyroOff();
    void gyroOnNow();
    void notifyQuiescent(uint64_t t);
    void sendRecords(MtqQelDMClient& c, uint64_t t);
    static MtqDMAttitude attitudeOf(MtqQelDMClient& c);

    uint8_t state_ = 0;
    uint8_t magnetometerWanted_ = 0;
    uint32_t motionHold_ = 0;
    MtqQueueClient<MtqAxisSample, kMtqAccelRing> accel_{&mtq_channels::accel, &mtq_channels::accelBuffer};
    MtqQueueClient<MtqGyroSample, kMtqGyroFullRing> gyro_{&mtq_channels::gyroFullRate,
                                                          &mtq_channels::gyroFullRateBuffer};
    MtqQueueClient<MtqFieldSample, kMtqFieldRing> field_{&mtq_channels::magnetometer,
                                                         &mtq_channels::magnetometerBuffer};
    MtqMailboxClient<kMtqBiasRecordBytes> bias_{&mtq_channels::gyroBias};
    MtqMailboxClient<128> calibration_{&mtq_channels::compassCalibration};
    MtqMailboxClient<120> activity_{&mtq_channels::activity};
    MtqMailboxClient<kMtqCourseRecordBytes> course_{&mtq_channels::command5};
};
