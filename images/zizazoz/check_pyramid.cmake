# Kaltro's channel 4 (requests_pyramid.txt): with the host's pyramid on
# (three levels, luma only) the preview flow's auxiliary pyramid stage
# programs a slot a level from the pyramid pools and the back-end model
# writes each frame's levels, halves of the 640 x 480 picture, whose sizes
# and sums numpy's halving of the picture the host received agrees with
# (tools/camera/pyramid_check.py); with the flow's pyramid log on, each
# frame's last level printed as Base64 decodes to the level written
# (tools/camera/pyramid_log_check.py); without the host's command no level
# is written or logged. With the chroma pyramid asked too (0xB0F bit 8)
# the flow programs the chroma slots of levels 1 and 2 and their sums are
# numpy's halving of the picture's Cb and Cr planes, interleaved; without
# it no chroma level is written.
foreach(pyramid on off chroma)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_pyramid.txt requests)
  set(chroma_levels 0)
  if(pyramid STREQUAL "off")
    string(REPLACE "0xB0F 4 0x30001\n" "" requests "${requests}")
  elseif(pyramid STREQUAL "chroma")
    string(REPLACE "0xB0F 4 0x30001\n" "0xB0F 4 0x30101\n" requests "${requests}")
    set(chroma_levels 2)
  endif()
  set(dir ${WORK_DIR}/zizazoz_pyramid_${pyramid})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/requests.txt "${requests}")
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --requests ${dir}/requests.txt
                          --dump-frames ${dir}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected"
     OR out MATCHES "FLOW ERR")
    file(REMOVE_RECURSE ${dir})
    message(FATAL_ERROR "pyramid ${pyramid}: exited with ${rc}, a wrong answer or a flow error:\n${out}")
  endif()
  set(levels_seen "pyramid L0 320x240 sum [0-9]+ L1 160x120 sum [0-9]+ L2 80x60 sum [0-9]+")
  if(chroma_levels)
    string(APPEND levels_seen " C1 160x120 sum [0-9]+ crc [0-9]+ C2 80x60 sum [0-9]+ crc [0-9]+")
  endif()
  string(REGEX MATCHALL "${levels_seen}" levels "${out}")
  list(LENGTH levels n)
  if(pyramid STREQUAL "off")
    file(REMOVE_RECURSE ${dir})
    if(n OR out MATCHES "; pyramid" OR out MATCHES ":pyr:")
      message(FATAL_ERROR "pyramid off: levels written:\n${out}")
    endif()
    continue()
  endif()
  if(n LESS 4)
    file(REMOVE_RECURSE ${dir})
    message(FATAL_ERROR "pyramid ${pyramid}: ${n} runs wrote the three levels:\n${out}")
  endif()
  file(WRITE ${dir}/host.log "${out}")
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/pyramid_log_check.py
                          ${dir}/host.log
                  OUTPUT_VARIABLE logged ERROR_VARIABLE logged RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT logged MATCHES "pyramid log: [4-9] levels checked, 0 wrong")
    file(REMOVE_RECURSE ${dir})
    message(FATAL_ERROR "the pyramid log is not the level written:\n${logged}")
  endif()
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/pyramid_check.py ${dir} 640 480
                          --log ${dir}/host.log --levels 3 --chroma ${chroma_levels}
                  OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
  file(REMOVE_RECURSE ${dir})
  if(NOT rc EQUAL 0 OR NOT oracle MATCHES "pyramid oracle: [1-9][0-9]* levels checked, 0 wrong")
    message(FATAL_ERROR "the pyramid is not numpy's halving of the picture:\n${oracle}")
  endif()
endforeach()
