# The blur metric's tap window from the host's AF windows
# (requests_blurm_windows.txt): the frames before the host sets its
# sixteen windows carry isTTF=0 and lay out the DEFAULT window alone; once
# window 0 lies inside window 15, the frame record names the tap window
# (isTTF=1), the record's windows have a size, and every level lays the
# tap window out as a grid of at most 4 x 4 tiles.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 2000000 --platform 0x100E3 --scene 10:6500:f120
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_blurm_windows.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "isDEFAULT=1 isFD=0 isTTF=[01]" flags "${out}")
list(LENGTH flags n)
list(FIND flags "isDEFAULT=1 isFD=0 isTTF=1" first)
if(n LESS 8 OR first LESS 1)
  message(FATAL_ERROR "${n} traced frames, the first with the tap window at ${first}:\n${out}")
endif()
list(SUBLIST flags ${first} -1 after)
list(REMOVE_DUPLICATES after)
if(NOT after STREQUAL "isDEFAULT=1 isFD=0 isTTF=1")
  message(FATAL_ERROR "the tap window came and went: ${after}")
endif()
if(NOT out MATCHES "BlurM: WIN\\[15\\]\\[sx,sy,ex,ey,w,h\\]=\\[[0-9]+, [0-9]+, [0-9]+, [0-9]+, [1-9][0-9]*, [1-9][0-9]*\\]")
  message(FATAL_ERROR "window 15 of the record has no size:\n${out}")
endif()
string(REGEX MATCHALL "PyrLvl\\[[0-2]\\]UseLvl\\[[0-2]\\]:[0-9]+x[0-9]+ \\[[^]]*\\] - TTF:4\\.00x4\\.00" tap "${out}")
list(LENGTH tap t)
math(EXPR want "3 * (${n} - ${first})")
if(NOT t EQUAL want)
  message(FATAL_ERROR "${t} tap-window layouts, not ${want} (three levels a frame)")
endif()
expect_in_order("${out}" "isTTF=0" "command 0x8403 status 0x0" "isTTF=1" "requests done: every answer as expected")
