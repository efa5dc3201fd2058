# The white balance's assists on Y6x's BackWide camera (0xE0, the
# orange-mask photometer set) with one LM3566 (requests_awb_assists.txt):
# with flicker-assisted white balance on, the host's photometer
# measurement (ratio 0.4) sets the daylight probability to 1 at its first
# frame; the flash request's main-flash step projects the flash's white
# point for the LED type the configurator gave (10: the capture keeps its
# ambient gains, the flash white point's gains are its own) before the
# flash-out pin fires.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1600000 --platform 0xe0 --flash lm3566
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_awb_assists.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
expect_in_order("${out}"
  "Property Write [0x401 = 0x1]"
  "AE FlickerFreqSet status 0"
  "photometer measurement 1 (mode 4) at lux "
  "BackWide:CIC_CMD_DO_FLASH start at Off"
  "flash white point, LED type 10 at 1.00"
  "flash-out pin rise at frame "
  "host: requests done: every answer as expected")
string(REGEX MATCH "flash white point, LED type 10 at [0-9.]+ \\(ratio [0-9.]+\\): share ([0-9.]+), gains R ([0-9]+) B ([0-9]+), flash R ([0-9]+) B ([0-9]+)" m "${out}")
set(share ${CMAKE_MATCH_1})
if(share STREQUAL "" OR share LESS_EQUAL 0 OR share GREATER 1)
  message(FATAL_ERROR "the flash's share ${share} is not within (0, 1]: ${m}")
endif()
foreach(g ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5})
  if(g LESS 2048 OR g GREATER 65535)
    message(FATAL_ERROR "a gain outside [2048, 65535]: ${m}")
  endif()
endforeach()
if(CMAKE_MATCH_4 EQUAL CMAKE_MATCH_2 AND CMAKE_MATCH_5 EQUAL CMAKE_MATCH_3)
  message(FATAL_ERROR "the flash white point's gains are the ambient ones: ${m}")
endif()
