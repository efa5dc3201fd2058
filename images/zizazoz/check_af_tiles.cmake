# K71x's one-shot focus on bars sharp at P (requests_af_tiles.txt, --stats:
# each frame's statistics in its host metadata, --dump DIR keeping them):
# the dense AF tile areas the statistics filter points the block at are
# summed-area tables of the tile grid the block says it wrote, laid out as
# the header names them, and their colour-plane and luma sums follow the
# bars' gradient that scipy and numpy give for the lens each frame was
# painted at, their top at the frame painted nearest P; with the AF tiles
# on (0x747), the header's DEFAULT region is split into the 5 x 3 windows
# of whole tiles the AF core scores, and those scores follow the tiles
# (tools/camera/af_tiles_check.py).
set(dir ${WORK}/zizazoz_af_tiles_${P})
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${IMAGE} --host auto --stats --run-us 2000000 --scene 10:6500:f${P} --rear-scene
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_af_tiles.txt --dump ${dir}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
  file(REMOVE_RECURSE ${dir})
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
file(WRITE ${dir}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/af_tiles_check.py ${dir}/host.log
                        ${dir} ${P}
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "af tiles: [0-9]+ frames .*: ok")
  message(FATAL_ERROR "the AF tile tables are not the picture's:\n${oracle}")
endif()
message(STATUS "P ${P}: ${oracle}")
