# K71x's rear IMX405 (requests_virtual_crop.txt, --meta): after a virtual
# output crop of margins 480 x 270 about a 960 x 540 crop (full size 1920
# x 1080) while streaming, each preview's reported output crop (host
# metadata section 0x14 at 0x28C) is the crop scaled from its full size
# into the processing size, the middle half each way, then taken to the
# sensor's 4224 x 3176 frame: 2112 x 1588 at (1056, 794). The answer to
# the crop must be 0 and at least three frames must follow it.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --meta
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_virtual_crop.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
string(FIND "${out}" "command 0xb16 status 0x0" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the virtual output crop was not answered 0:\n${out}")
endif()
string(SUBSTRING "${out}" ${at} -1 after)
string(REGEX MATCHALL "meta: crop [0-9]+ x [0-9]+ at [(][0-9]+, [0-9]+[)]" crops "${after}")
list(LENGTH crops n)
if(n LESS 3)
  message(FATAL_ERROR "only ${n} frames after the virtual output crop:\n${out}")
endif()
foreach(crop IN LISTS crops)
  if(NOT crop STREQUAL "meta: crop 2112 x 1588 at (1056, 794)")
    message(FATAL_ERROR "a preview under the virtual output crop reports '${crop}', not 2112 x 1588 at (1056, 794):\n${out}")
  endif()
endforeach()
