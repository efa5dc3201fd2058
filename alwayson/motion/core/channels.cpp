/*
 * Defines the storage behind the shared streams. The dispatchers exist from start-up, while a
 * buffer pointer stays null until a producer aims it at its own buffer, as the magnetometer source
 * does. Queue clients keep the pointer's address and recheck it at each read.
 */
#include "alwayson/motion/core/channels.h"

namespace mtq_channels {
MtqDispatcher accel, magnetometer, pressureA, pressureB, wakeRequest;
MtqAccelBuffer* accelBuffer = nullptr;
MtqFieldBuffer* magnetometerBuffer = nullptr;
MtqPressureBuffer* pressureABuffer = nullptr;
MtqPressureBuffer* pressureBBuffer = nullptr;
MtqWakeBuffer* wakeBuffer = nullptr;
MtqDispatcher gyroFullRate, gyroConditioned;
MtqGyroFullBuffer* gyroFullRateBuffer = nullptr;
MtqGyroConditionedBuffer* gyroConditionedBuffer = nullptr;
MtqDispatcher attitudeAccelRate, attitudeGyroRate;
MtqAttitudeBuffer* attitudeAccelRateBuffer = nullptr;
MtqGyroAttitudeBuffer* attitudeGyroRateBuffer = nullptr;
MtqDispatcher activity, stepCount, classifierByte, elevation, classifierTriple, compassCalibration, onBody, command5;
MtqDispatcher activityStream, stepState, accelVariance, classificationTick, placementNotice;
}  // namespace mtq_channels
