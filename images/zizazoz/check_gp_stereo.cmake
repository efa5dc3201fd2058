# A host's stereo-depth general-processing request on Kaltro
# (requests_gp_stereo.txt): the controller posts it to the depth filter,
# which runs the engine once for its one normalised-disparity output with
# the P812 register set from the request's calibration and the output's
# register-update option (flags bit 1, which the host sets: the long
# stages, a map in whole pixels), writes the disparity factors into the
# request's output record (which the host reads when it comes back: per
# pixel, the slope not divided by 32) and, once the
# run ended, sends its results (the images and the output) on towards the
# host, where they arrive with the session's stop: the host checks the
# output's disparities (the images are 8-bit; in the second a far plane on
# the left moved 3 pixels right, a near one on the right 6) through those
# factors against each plane's inverse depth, so that the factors' slope
# and offset and the search's reach all count.
# Every answer as expected and every buffer back.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 600000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_gp_stereo.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}" "command 0x12f status 0x0"
  "(GENERAL_PROCESS stereo of session 0 on channel 4)" "command 0x12d status 0x0 (as expected)"
  "general-process stereo: disparity factors 5, -0.2"
  "BUF_T2H group: pool ids 32, 32, 32; sizes 307200, 307200, 614400"
  "general-process stereo output: 258496 of 258496 inner samples valid, 0 off the planes' inverse depths 0.6 and 1.2"
  "Frames sent to PCE 1, Completed by PCE 1" "command 0x130 status 0x0"
  "host: requests done: every answer as expected")
