# The rear dual wrapper on Y63B (0xE3, --boot-arg16 2) answers the host's
# distortion information (CH_DISTORTION_INFO_GET, 0x7001) without data:
# the rear pair keeps no distortion model, so neither camera's module is
# read ("Distortion get fail" is the multi-sync wrapper's line, never this
# pair's) and the host reads "no record" for both, while the pair streams
# synchronised.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_dual_prime_start.txt text)
string(REPLACE "0x100 1\nwait 300000\n"
       "0x100 1\nwait 100000\n@distortion-info 0 0 absent\n@distortion-info 1 1 absent\nwait 200000\n" info "${text}")
file(WRITE ${WORK}/requests_dual_prime_distortion.txt "${info}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE3 --shared-mib 512 --boot-arg16 2
                        --requests ${WORK}/requests_dual_prime_distortion.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the rear pair's distortion session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "ICWrapperDualPrime: ch 1 starts with ch 0's next frame"
  "BackTele: started by its leader: "
  "distortion info: ch 0 type 0: no record"
  "distortion info: ch 1 type 1: no record"
  "host: requests done: every answer as expected")
if(out MATCHES "Distortion get fail")
  message(FATAL_ERROR "the rear pair read a module's distortion record:\n${out}")
endif()
