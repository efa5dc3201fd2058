# K71x's channel 0 with the pixel engine on the camera processor: the lens
# placed at FROM, the scene's focus at TO (--scene 10:6500:fTO). The
# AF-processing block writes phase data displaced by the disparity of
# TO - FROM, the engine measures it per tile, and phase detection tracks
# with the target TO (within 2 steps) wherever the lens is; after the
# focus-now the results lock and the focus-now is answered.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/requests_pdaf_local.txt.in ${WORK}/requests_pdaf_local_${FROM}.txt @ONLY)
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --scene 10:6500:f${TO}
                        --requests ${WORK}/requests_pdaf_local_${FROM}.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "PDAF:CH0 OUT #[0-9]+ (TRACKING|LOCKED) +[0-9]+ > +[0-9]+ \\( *[0-9.]+\\)" lines "${out}")
set(tracking 0)
set(locked 0)
foreach(line ${lines})
  string(REGEX REPLACE ".*OUT #[0-9]+ ([A-Z]+) +([0-9]+) > +[0-9]+ \\( *([0-9]+)[.0-9]*\\)" "\\1;\\2;\\3" f "${line}")
  list(GET f 0 status)
  list(GET f 1 lens)
  list(GET f 2 target)
  if(status STREQUAL "TRACKING" AND lens EQUAL FROM)
    math(EXPR tracking "${tracking} + 1")
    math(EXPR off "${target} - ${TO}")
    if(off GREATER 2 OR off LESS -2)
      message(FATAL_ERROR "a tracking result's target ${target}, not ${TO} +- 2 (lens ${lens}): ${line}")
    endif()
  elseif(status STREQUAL "LOCKED")
    math(EXPR locked "${locked} + 1")
  endif()
endforeach()
if(tracking LESS 10 OR locked LESS 1)
  message(FATAL_ERROR "${tracking} tracking results at the lens's ${FROM}, ${locked} locked:\n${lines}")
endif()
expect_in_order("${out}" "PDAF: logging(0x00000010)" "TRACKING" "LOCKED" "command 0x8415 status"
                "host: requests done: every answer as expected")
