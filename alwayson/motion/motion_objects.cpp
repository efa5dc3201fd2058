// The motion library's static objects, in the one order of construction
// the library relies on: each registry object links itself at the head of
// the registry, so the list runs from the last constructed to the first.
// C++ orders static construction only within one file, hence one file.
#include "alwayson/motion/motion_objects.h"

#include "alwayson/motion/activity/motion_state.h"
#include "alwayson/motion/activity/on_body_object.h"
#include "alwayson/motion/activity/relays.h"
#include "alwayson/motion/alarms/alarm_module.h"
#include "alwayson/motion/calibration/compass_calibrator.h"
#include "alwayson/motion/calibration/gyro_bias_objects.h"
#include "alwayson/motion/core/magnetometer_source.h"
#include "alwayson/motion/devicemotion/dm_container.h"
#include "alwayson/motion/elevation/elevation_module.h"
#include "alwayson/motion/gesture/gesture_service.h"
#include "alwayson/motion/ois/ois_object.h"
#include "alwayson/motion/orientation/orientation_service.h"
#include "alwayson/motion/recorder/recorder.h"
#include "alwayson/motion/service/gyro_streams.h"
#include "alwayson/motion/service/motion_service.h"
#include "alwayson/motion/service/pressure_source.h"

namespace {

MtqQelService& service_storage();

MtqQelDM6Service s_devmotion6;
MtqGyroBiasReporter s_biasReporter;
MtqGyroBiasLinear s_biasLinear;
MtqPressureSource s_pressure(&mtq_channels::activity, &service_storage().pressureBiasChannel);
MtqMagnetometerSource s_magnetometer;
MtqActivityChangeFilter s_activityChange;
MtqGyroBiasTable s_biasTable;
MtqQelService s_service;
MtqCompassCalibrator s_compass;
MtqCommand5Relay s_command5;
MtqElevationModule s_elevation;
MtqGestureService s_gesture;
MtqGyroConditioner s_gyroConditioner;
MtqGyroFullRateStream s_gyroFullRate;
MtqSensorRecorder s_recorder;
MtqAlarmModule s_alarms;
MtqMotionStateModule s_motionState;
MtqOrientationService s_orientation;
MtqQelSensorFusionOIS s_ois;
MtqOnBodyObject s_onBody;
MtqQelDMContainer s_deviceMotion;
MtqQelDMService s_devmotion(4);
MtqQelDMService s_devmotion10(8);
MtqStepRelay s_stepRelay;

MtqQelService& service_storage() { return s_service; }

}  // namespace

MtqQelService& mtq_motion_service() { return s_service; }
MtqQelDMService& mtq_devmotion6_service() { return s_devmotion6; }
QelService& mtq_gesture_service() { return s_gesture; }
QelService& mtq_orientation_service() { return s_orientation; }
MtqQelDMService& mtq_devmotion_service() { return s_devmotion; }
MtqQelDMService& mtq_devmotion10_service() { return s_devmotion10; }
