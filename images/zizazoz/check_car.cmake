# Kaltro's channel 4 with the host's CAR switch (requests_car.txt): before
# the command every request has raw scaler 0's CAR stage bypassed; after it
# each runs the stage over the 640 x 480 frame's offset grid, the parameter
# maths' 21 x 16 nodes of 32 pixels (no calibration on this sensor: the zero
# grid, so the pictures stay numpy's); switched off, bypassed again.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(REMOVE_RECURSE ${DUMP})
file(MAKE_DIRECTORY ${DUMP})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_car.txt --dump-frames ${DUMP}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${DUMP}/host.log "${out}")
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "ALGO ERR: ch [0-9]+: CAR")
  message(FATAL_ERROR "exited with ${rc}, a wrong answer or no CAR grid:\n${out}")
endif()
string(REPLACE ";" "|" flat "${out}")
string(FIND "${flat}" "command 0x164 status 0x0" on)
math(EXPR past "${on} + 24")
string(SUBSTRING "${flat}" ${past} -1 rest)
string(FIND "${rest}" "command 0x164 status 0x0" off)
string(SUBSTRING "${flat}" 0 ${on} text_before)
string(SUBSTRING "${rest}" 0 ${off} text_during)
string(SUBSTRING "${rest}" ${off} -1 text_after)
foreach(part before during after)
  string(REGEX MATCHALL "engine: go [0-9]+: source 9 [^\n]*" runs "${text_${part}}")
  list(LENGTH runs count)
  if(count LESS 2)
    message(FATAL_ERROR "only ${count} back-end requests ${part} the switch:\n${out}")
  endif()
  set(want "| RSCL0 SLIN off FPNR off CAR off DPC")
  if(part STREQUAL "during")
    set(want "| RSCL0 SLIN off FPNR off CAR on grid 21x16 DPC")
  endif()
  foreach(run IN LISTS runs)
    string(FIND "${run}" "${want}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "a request ${part} the CAR switch without \"${want}\":\n${run}")
    endif()
  endforeach()
endforeach()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${DUMP}
                        --log ${DUMP}/host.log
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: [1-9][0-9]* pictures checked, 0 wrong")
  message(FATAL_ERROR "the pictures are not numpy's:\n${oracle}")
endif()
