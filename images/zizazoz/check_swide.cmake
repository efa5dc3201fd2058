# K9x's BackSWide IMX505 on channel 4 (platform 0x54): probed at 0x20 on
# bridged bus 11, its module image read from the part (ECC off for the
# block layout) and handed to the container, configuration 0's lists and
# banner, the full link training passed, then mode 0's frames every
# 16.67 ms over the link into the capture, their metadata buffers back to
# the host; nothing dropped on the bridged bus. The session runs 600 ms:
# the board's front IMX614 takes 75 ms of its boot to start its clock and
# read its id. -DNVM: a header-less image,
# which no container takes: the part streams the same.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(session out_var)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --platform 0x54 ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "the super-wide session failed (${rc}):\n${out}")
  endif()
  if(out MATCHES "Dropping WRITE" OR out MATCHES "Fail to ")
    message(FATAL_ERROR "a register write was lost on the bridged bus:\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
foreach(image default headerless)
  if(image STREQUAL "default")
    session(out)
  else()
    session(out --imx505-nvm ${NVM})
  endif()
  expect_in_order("${out}"
    "IMX505:IsAttached ID: 0x0505 ch 4"
    "(START of channels 3, 4 and 5)"
    "NVM Header Info:"
    "(CH_START of channel 4)"
    "IMX505 ES1 Sensor C0000 Config FW Ver: 1.0.4, Cfg#: 0"
    "InputClockFreqSet IMX505: running at 12mHz"
    "BackSWideSensor: yAddSta: expected 176, actual 176"
    "LPDP full link training passed!: 0x0000  0x4D"
    "IMX505: frame 0, 3608 lines of 4712 clocks, 16667 us"
    "over the link"
    "pool id 136"
    "IMX505: frame 4, 3608 lines of 4712 clocks, 16667 us"
    "CH_STOP of channel 4"
    "host: requests done: every answer as expected")
  string(FIND "${out}" "IsSupported() sensorID = 0505" asked)
  if(image STREQUAL "default" AND NOT out MATCHES "supported = 1")
    message(FATAL_ERROR "the block-layout image got no container:\n${out}")
  elseif(image STREQUAL "headerless" AND NOT asked EQUAL -1)
    message(FATAL_ERROR "a header-less image was offered to the container:\n${out}")
  endif()
endforeach()
