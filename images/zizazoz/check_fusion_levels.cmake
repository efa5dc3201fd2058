# Kaltro's channel 4 with the temporal filter on (requests_fusion.txt): the
# back end's temporal-fusion channels hold the levels of the picture the
# host received. tools/camera/fusion_check.py pairs each run's "; fusion"
# channels with the picture dumped after it and holds the frame's pyramid
# written (scale 0, scale 1's luma and chroma, scales 2 and 3) and the
# reference written (scales 2 and 3) to numpy's halving of that picture,
# and each read to what was written before it.
set(dir ${WORK_DIR}/zizazoz_fusion_levels)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_fusion.txt --dump-frames ${dir}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
  file(REMOVE_RECURSE ${dir})
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
file(WRITE ${dir}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/fusion_check.py ${dir} 640 480
                        --log ${dir}/host.log
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dir})
string(REGEX MATCHALL "pyramid 165: \\(320, 240, [0-9]+\\), numpy [^\n]*: ok" chroma "${oracle}")
list(LENGTH chroma n)
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "fusion oracle: [1-9][0-9]* channels checked, 0 wrong" OR n LESS 6)
  message(FATAL_ERROR "the fusion channels are not numpy's levels of the picture (${n} chroma levels checked):\n${oracle}")
endif()
