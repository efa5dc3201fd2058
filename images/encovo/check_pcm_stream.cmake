# Runs ${IMAGE} with ${SCRIPT} (client ${CLIENT} coding ${FRAMES} frames
# of ${WIDTH}x${HEIGHT}), then check_pcm_stream.py on the stream it
# wrote; ${TYPES} the picture types, ${ENTRY_POINTS} to compare the entry
# points with the encoder's row sizes, ${FADE} a source brightening by
# that step a frame whose P slices must carry it as their weight offset,
# ${H264} an H.264 stream, ${EXPECT} a ;-list of lines the output must
# hold in order, ${FORBID} a pattern it must not match, ${REFUSALS} a run
# whose refusals log ORVO ERROR lines.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(source)
if(FADE)
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_pcm_stream.py --make-fade ${WORK}/fade.yuv
                          ${FRAMES} ${WIDTH} ${HEIGHT} ${FADE})
  set(source --frames ${WORK}/fade.yuv --size ${WIDTH}x${HEIGHT})
endif()
execute_process(COMMAND ${IMAGE} --host auto --run-us 400000 --script ${SCRIPT} --stream-dir ${WORK} ${source}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(WRITE ${WORK}/log.txt "${out}")
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR (NOT REFUSALS AND out MATCHES "ORVO ERROR")
   OR NOT out MATCHES "every answer as expected")
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(EXPECT)
  expect_in_order("${out}" ${EXPECT})
endif()
if(FORBID AND out MATCHES "${FORBID}")
  message(FATAL_ERROR "the output matches ${FORBID}:\n${out}")
endif()
set(extra)
if(ENTRY_POINTS)
  set(extra --entry-points ${WORK}/log.txt)
endif()
if(FADE)
  list(APPEND extra --fade ${FADE})
endif()
if(H264)
  list(APPEND extra --h264)
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_pcm_stream.py ${WORK} ${CLIENT} ${FRAMES}
                        ${WIDTH} ${HEIGHT} ${TYPES} ${extra}
                OUTPUT_VARIABLE check RESULT_VARIABLE rc)
message("${check}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "stream check failed:\n${check}")
endif()
# A second client of the same run: ${CLIENT2}'s H.264 stream (HEVC with
# ${HEVC2}; a later session of a client is CLIENT.N) of ${FRAMES2} frames
# and types ${TYPES2}, of ${WIDTH2}x${HEIGHT2} when given.
if(CLIENT2)
  if(NOT WIDTH2)
    set(WIDTH2 ${WIDTH})
    set(HEIGHT2 ${HEIGHT})
  endif()
  set(codec2 --h264)
  if(HEVC2)
    set(codec2)
  endif()
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_pcm_stream.py ${WORK} ${CLIENT2} ${FRAMES2}
                          ${WIDTH2} ${HEIGHT2} ${TYPES2} ${codec2}
                  OUTPUT_VARIABLE check RESULT_VARIABLE rc)
  message("${check}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "stream check of client ${CLIENT2} failed:\n${check}")
  endif()
endif()
# A passing check leaves no files behind (a failing one keeps them to read):
# the suite's streams and sources would fill a small disk.
file(REMOVE_RECURSE ${WORK})
