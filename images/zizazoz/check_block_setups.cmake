# Kaltro's channel 4 with the host's colour matrix (requests_block_setups.txt):
# every request line shows the raw and colour set-ups of the frame (raw
# scaler 0's linearisation, fixed-pattern and CAR stages bypassed, defect
# correction on as the stream controller's defaults switch it, with no
# static sites without the host's table, the demosaic on, the
# full-resolution scaler passing the frame, the first gain stage's unit
# gains, sharpening on, HPP off); the colour block runs without a matrix
# until the host's manual one, which the first request after the command
# carries; after the switch to hold the same matrix stays. The pictures
# equal numpy's back end with what each request line shows
# (tools/camera/picture_check.py).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(REMOVE_RECURSE ${DUMP})
file(MAKE_DIRECTORY ${DUMP})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_block_setups.txt --dump-frames ${DUMP}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${DUMP}/host.log "${out}")
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
# The lines' parts are apart by "; ", CMake's list separator: read as "| ".
string(REPLACE ";" "|" flat "${out}")
# The defect correction's settings vary by frame (check_dpc_settings.cmake).
string(REGEX REPLACE "\\| DPCS [^|]*" "" flat "${flat}")
set(blocks "| RSCL0 SLIN off FPNR off CAR off DPC on static 0| RNF off| HRD off| HR off| DMS on| FSCL pass| GOC1 off gains 4096 4096 4096| YSH on| HPP off|")
set(manual "CCM m 5000 -600 -304 -500 5200 -604 0 -900 4996 in 0 0 0 out 0 0 0 clips 0 65535 0 65535 0 65535")
string(REGEX MATCHALL "engine: go [0-9]+: source 9 [^\n]*" runs "${flat}")
list(LENGTH runs count)
if(count LESS 8)
  message(FATAL_ERROR "only ${count} back-end requests:\n${out}")
endif()
foreach(run IN LISTS runs)
  string(FIND "${run}" "${blocks}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "a request without the frame's set-ups:\n${run}")
  endif()
endforeach()
# Before the command no matrix; the first request after it has the host's,
# and every later one (manual, then held) too.
string(FIND "${flat}" "command 0x158 status 0x0" switched)
string(SUBSTRING "${flat}" 0 ${switched} before)
string(SUBSTRING "${flat}" ${switched} -1 after)
if(before MATCHES "CCM m" OR NOT before MATCHES "[|] CCM off")
  message(FATAL_ERROR "a matrix before the host's command:\n${before}")
endif()
string(REGEX MATCHALL "engine: go [0-9]+: source 9 [^\n]*" later "${after}")
list(LENGTH later laterCount)
if(laterCount LESS 6)
  message(FATAL_ERROR "only ${laterCount} requests after the host's matrix:\n${after}")
endif()
foreach(run IN LISTS later)
  string(FIND "${run}" "${manual}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "a request after the host's matrix without it:\n${run}")
  endif()
endforeach()
expect_in_order("${flat}" "command 0x159 status 0x0" "command 0x158 status 0x0" "${manual}" "command 0x158 status 0x0"
                "${manual}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${DUMP}
                        --log ${DUMP}/host.log
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: [1-9][0-9]* pictures checked, 0 wrong")
  message(FATAL_ERROR "the pictures are not numpy's:\n${oracle}")
endif()
