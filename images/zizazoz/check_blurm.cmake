# Kaltro's one-shot focus scored by the blur metric (requests_blurm.txt,
# --scene 10:6500:fP) with the host running remote procedure 18: the
# filter's "BlurM: " lines, the host's runs, the scan ending within two
# fine steps (8) of P, every dumped context named with its frame's lens
# position as the frame's "lens:" line gives it, and numpy's and OpenCV's
# reading of the dumps (sim/tests/blur_metric_truth.py) agreeing with the
# firmware's tile metrics, and the frames after each move carrying the
# lens-update flag. STATUS=N: the host answers every procedure 18
# with status N, and each frame's result is dropped with its named line.
set(dir ${CMAKE_CURRENT_BINARY_DIR}/blurm_dumps_${P}_${STATUS})
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
set(extra "")
if(NOT STATUS EQUAL 0)
  set(extra --remote-status ${STATUS})
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene 10:6500:f${P}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_blurm.txt --dump-frames ${dir} ${extra}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
if(NOT STATUS EQUAL 0)
  set(names OK TIMEOUT RUN_ERROR_NO_RESOURCE RUN_ERROR_PARAMETER RUN_ERROR_FILE_ACCESS RUN_ERROR_OTHERS RUN_ERROR_ISP_TEAR_DOWN)
  list(GET names ${STATUS} name)
  string(REGEX MATCHALL "RPC ERROR: BLURM RPC_STATUS=${name}!!!" errors "${out}")
  list(LENGTH errors n)
  if(n LESS 1 OR out MATCHES "procedure 18\\): scored")
    message(FATAL_ERROR "status ${STATUS}: ${n} \"${name}\" lines, or a frame scored on the host")
  endif()
  file(REMOVE_RECURSE ${dir})
  return()
endif()
if(NOT out MATCHES "BlurM: CH4 wrote CH4-" OR NOT out MATCHES "IO_T2H blur metric \\(procedure 18\\): scored")
  message(FATAL_ERROR "no blur-metric dumps or no host run:\n${out}")
endif()
string(REGEX MATCHALL "lens: frame [0-9]+ position [0-9]+" lines "${out}")
list(GET lines -1 last)
string(REGEX REPLACE "lens: frame [0-9]+ position " "" final "${last}")
math(EXPR off "${final} - ${P}")
if(off GREATER 8 OR off LESS -8)
  message(FATAL_ERROR "the scan ended at ${final}, not within 8 of ${P}")
endif()
file(GLOB contexts RELATIVE ${dir} ${dir}/CH4-*.ctx)
list(LENGTH contexts n)
if(n LESS 12)
  message(FATAL_ERROR "${n} contexts dumped, not 12")
endif()
foreach(c ${contexts})
  string(REGEX REPLACE "CH4-0*([0-9]+)-pos([0-9]+)\\.ctx" "\\1;\\2" fp "${c}")
  list(GET fp 0 frame)
  list(GET fp 1 pos)
  if(NOT out MATCHES "lens: frame ${frame} position ${pos}\n")
    message(FATAL_ERROR "${c}: frame ${frame} was not painted at ${pos}")
  endif()
endforeach()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../sim/tests/blur_metric_truth.py ${dir} 12
                OUTPUT_VARIABLE truth ERROR_VARIABLE truth RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the dumps disagree with numpy or OpenCV: ${truth}")
endif()
message(STATUS "${truth}")
# A passing check leaves no files behind (a failing one keeps them to read).
file(REMOVE_RECURSE ${dir})
