# The motion library's sources (wakrel_motion_sources): core (log, registry,
# dispatchers, state machines, maths), service ("zma" and the sensor side),
# fusion (rotation integrator, attitude filter), calibration (gyro bias, compass),
# device motion (its services and container), elevation and the static objects.
set(wakrel_motion_sources)
foreach(f core/log_ring.cpp core/binary_log.cpp core/log_lock.cpp core/mtq_math.cpp core/state_machine.cpp core/dispatcher.cpp
          core/registry.cpp core/channels.cpp core/magnetometer_source.cpp
          service/sensor_interface.cpp service/motion_service.cpp service/motion_commands.cpp
          service/motion_reports.cpp service/motion_baseband.cpp service/pressure_source.cpp service/gyro_streams.cpp service/gyro_conditioning.cpp
          fusion/rotation_integrator.cpp fusion/attitude_filter.cpp activity/preprocess.cpp activity/features.cpp
          activity/class_model.cpp activity/class_model_table.cpp activity/driving_machine.cpp activity/driving_scores.cpp activity/sample_preprocessor.cpp activity/quiescence_machine.cpp
          activity/pace_tracker.cpp activity/carry_position.cpp activity/band_listeners.cpp
          activity/summary_merge.cpp activity/step_record.cpp activity/step_peaks.cpp activity/step_model.cpp activity/step_state_machine.cpp activity/step_detector.cpp activity/motion_state.cpp activity/motion_state_commands.cpp
          activity/youth_fitness.cpp activity/on_body.cpp activity/on_body_object.cpp activity/relays.cpp
          calibration/gyro_bias_estimator.cpp calibration/gyro_temperature_models.cpp
          calibration/bias_estimation.cpp calibration/bias_estimation_inputs.cpp calibration/bias_coexistence.cpp calibration/gyro_bias_reporter.cpp
          calibration/compass_fit.cpp calibration/compass_record.cpp calibration/compass_coverage.cpp
          calibration/compass_sampler.cpp calibration/compass_evaluation.cpp calibration/compass_history.cpp
          calibration/compass_calibration.cpp calibration/compass_calibrator.cpp
          devicemotion/dm_records.cpp devicemotion/dm_shared_state.cpp devicemotion/dm_north_filter.cpp devicemotion/dm_service.cpp
          devicemotion/dm_container.cpp
          elevation/pressure_filter.cpp elevation/elevation_history.cpp elevation/floor_tracker.cpp
          elevation/elevation_gain.cpp elevation/elevation_core.cpp elevation/elevation_module.cpp
          alarms/alarm_table.cpp alarms/alarm_module.cpp gesture/gesture_detector.cpp gesture/gesture_service.cpp
          recorder/recorder_coding.cpp recorder/recorder.cpp ois/ois_fusion.cpp ois/ois_object.cpp
          orientation/orientation_core.cpp orientation/orientation_service.cpp
          motion_objects.cpp)
  list(APPEND wakrel_motion_sources ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
