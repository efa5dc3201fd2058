# K71x's channel 0, the scene sharp at 150, the lens walked from 40 by
# phase detection on the camera processor's engine
# (requests_pdaf_afe_dumps.txt): --dump-frames keeps every frame's phase
# data as the AF-processing block wrote it (frame-N-afe.bin, with an "afe:"
# line naming its layout, positions a row and disparity), and numpy's own
# correlation of each tile (tools/camera/afe_dump_check.py) reads the
# disparity written within 1/16 pixel on every tile of every frame, from
# the lens at 40 to the focus; the engine's tracking targets over the same
# frames are the scene's focus within 2 steps. The host metadata carries
# phase detection's debug record (frame-F-pdaf.bin): numpy measures each of
# the engine's valid tiles over its own positions and the engine's shift
# agrees within 1/16 pixel on every tile of the results taken at rest.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dump ${WORK}/zizazoz_pdaf_afe_dumps)
file(REMOVE_RECURSE ${dump})
file(MAKE_DIRECTORY ${dump})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1400000 --scene 10:6500:f150
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_pdaf_afe_dumps.txt --dump-frames ${dump}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${dump}/host.log "${out}")
# A window of the run: 4 when its scenario goes on past it.
if(NOT rc MATCHES "^[04]$" OR out MATCHES "WRONG")
  file(REMOVE_RECURSE ${dump})
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "afe: frame [0-9]+, layout 2, [0-9]+ positions a row, [0-9]+ bytes, disparity [0-9.]+" afe "${out}")
list(LENGTH afe n)
# The walk's disparities: the lens at 40 (0.428 + 0.08 x 110 pixels less
# the module's gain imbalance) down to the focus.
string(REGEX MATCH "disparity 9\\.[0-9]+" far "${out}")
string(REGEX MATCH "disparity 0\\.[0-9]+" near "${out}")
if(n LESS 10 OR NOT far OR NOT near)
  file(REMOVE_RECURSE ${dump})
  message(FATAL_ERROR "${n} phase-data frames dumped (far: '${far}', near: '${near}'):\n${out}")
endif()
# The host reads each result's record: at the focus every tile of the
# region is valid.
string(REGEX MATCHALL "pdaf record: result [0-9]+, lens 1[45][0-9], region 0: 7 x 5 tiles \\(35 valid\\)" whole "${out}")
list(LENGTH whole w)
if(w LESS 5)
  file(REMOVE_RECURSE ${dump})
  message(FATAL_ERROR "${w} records of every tile valid at the focus:\n${out}")
endif()
string(REGEX MATCHALL "PDAF:CH0 OUT #[0-9]+ TRACKING +[0-9]+ > +[0-9]+ \\( *[0-9]+" tracks "${out}")
list(LENGTH tracks t)
foreach(line ${tracks})
  string(REGEX REPLACE ".*\\( *([0-9]+)" "\\1" target "${line}")
  math(EXPR off "${target} - 150")
  if(off GREATER 2 OR off LESS -2)
    file(REMOVE_RECURSE ${dump})
    message(FATAL_ERROR "the engine's target ${target}, not 150 +- 2: ${line}")
  endif()
endforeach()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/afe_dump_check.py ${dump}
                        ${dump}/host.log --engine
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle_err RESULT_VARIABLE orc)
file(REMOVE_RECURSE ${dump})
if(NOT orc EQUAL 0 OR t LESS 5)
  message(FATAL_ERROR "numpy's reading of the phase data (${t} tracking results):\n${oracle}${oracle_err}")
endif()
string(REGEX MATCH "afe dumps: [0-9]+ frames checked, 0 wrong" summary "${oracle}")
string(REGEX MATCH "engine tiles: [^\n]*" engine "${oracle}")
message(STATUS "${summary}; ${engine}; ${t} tracking results at 150 +- 2")
