# The BackWide IMX603's mode table follows its module's build information:
# the simulated module (project version 1) runs the first table, the TN
# set of version 1.4.2 and mode 0 at 3822 lines of 2224 clocks; an early
# module (version 0, the host's module data) runs the second table, the
# ES2 set of version 1.2.5 (the part's revision 2) and mode 0 at 3864
# lines of 2200 clocks. Either way the sensor marks its channel's
# camera interface in the system configuration (bit 0: channel 0).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(session what)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0xe0
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_early_module.txt ${ARGN}
                          --debug "find ConnectivityTable" --debug "info $ConnectivityTable"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: exited with ${rc}:\n${out}")
  endif()
  if(out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "${what}: a fault:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

session("the shipped module")
expect_in_order("${out}"
  "IMX603 TN Sensor C3001 Config FW Ver: 1.4.2, Cfg#: 0"
  "host: IMX603: frame 1, 3822 lines of 2224 clocks"
  "host: requests done: every answer as expected"
  "host: debug|     camChIFPEnableBits:     1")

set(early ${WORK}/imx603_otp_early.bin)
execute_process(COMMAND python3 ${TOOLS}/imx603_otp.py ${early} --project-version 0 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "imx603_otp.py exited with ${rc}")
endif()
session("an early module" --module-data 0 ${early})
expect_in_order("${out}"
  "IMX603 TN Sensor C3001 Config FW Ver: 1.2.5, Cfg#: 0"
  "host: IMX603: frame 1, 3864 lines of 2200 clocks"
  "host: requests done: every answer as expected"
  "host: debug|     camChIFPEnableBits:     1")
if(out MATCHES "lines of 2224 clocks")
  message(FATAL_ERROR "an early module: a frame of the first table's line:\n${out}")
endif()
