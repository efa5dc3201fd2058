# K86x (platform 2) and U6642 (0xF5): the IMX364 on the FrontRGB channel's
# bus answers its identity read and is taken by its driver.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
foreach(platform 2 0xF5)
  execute_process(COMMAND ${IMAGE} --host auto --platform ${platform} --run-us 150000
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  # A window of the run: 4 when its scenario goes on past it.
  if(NOT rc MATCHES "^[04]$")
    message(FATAL_ERROR "${IMAGE} --platform ${platform} exited with ${rc}:\n${out}")
  endif()
  expect_in_order("${out}" "IMX364 IDs: 0314, prjID 00 err 0" "IsAttached, sensor IMX364 discovered"
    "AE Table Tuning for sensor 0x364")
endforeach()
