# K71x's channel 0 with the AD5844 (requests_lens_driver_properties.txt):
# the host's lens-driver properties reach the driver's operations, each
# refusal in its own words: the APS controller 33 (none) out of range, the
# stabiliser's controller 30 out of range, its test parameter 5, the log
# rate 2; the simulated gyro bias of 32768/65536 rad/s announced once
# (switching it off says nothing); the APS calibration source 3 refused,
# 1 not taken (the sensor has no other record), 0 (the one in use) taken
# and the loop set up again on it; the APS controller refused while the
# channel streams. Then the stabiliser's trace switch on the CS40L60.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_driver_properties.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}" "ApsSelectController: Ver 33 out of range\n" "LensDrv0: ver 30 out of range\n"
                "LensDrv0: ch 0 Wrong OISTestParam selected \n" "LensDrv0 Invalid log rate: 2\n"
                "A adding artificial gyro biases with value 0.500000 rad/sec\n"
                "LensDrv0: Invalid calibration selected: 3\n"
                "Warning: APS calibration failed to change to 1; invalid entry? (err: 1)\n"
                "Aps calibration successfully updated to 0; re-initializing parameters...\n"
                "controller set fail while streaming\n" "host: requests done: every answer as expected")
string(REGEX MATCHALL "artificial gyro biases" bias "${out}")
list(LENGTH bias n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "the gyro bias announced ${n} times, once expected:\n${out}")
endif()
# The stabiliser's trace switch (property 0x520) on the CS40L60 with the
# module's stabiliser record: switched on, it dumps the stabiliser's model
# and then its device, once (off dumps nothing).
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --focus-chip cs40l60 --platform 0xE5 --imx405-nvm ${NVM}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_ois_verbose.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} --focus-chip cs40l60 exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}" "command 0x122, 20 bytes" "OBJECT: OisModel0 child of LensDrv0" "controller [x]: "
                "OBJECT: BackWideAutoFocus child of BackWide" "CAutoFocusCS40L60: revision 0x12a2"
                "host: requests done: every answer as expected")
string(REGEX MATCHALL "OBJECT: OisModel0" dumps "${out}")
list(LENGTH dumps n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "the stabiliser's model dumped ${n} times, once expected:\n${out}")
endif()
