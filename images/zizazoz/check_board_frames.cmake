# Every board's frames, as a driver counts and names them: "@frames N"
# waits for N frames of whichever sensor streams (Y6x's IMX603 over its
# serial link, K86x's IMX364 over CSI-2), each dumped picture is named by
# its own frame's host metadata, and a picture smaller than the buffer lent
# for it is measured over the bytes its delivery names, not the buffer's
# unwritten rest: Kaltro's 640 x 480 pictures in 1920 x 1080 buffers give
# the same means, frame for frame, as in buffers of their own size.
function(session name platform requests)
  file(REMOVE_RECURSE ${DUMP}/${name})
  file(MAKE_DIRECTORY ${DUMP}/${name})
  file(WRITE ${DUMP}/${name}.txt "${requests}")
  execute_process(COMMAND ${IMAGE} --host auto --platform ${platform} --shared-mib 640 --run-us 3000000
                          --requests ${DUMP}/${name}.txt --dump-frames ${DUMP}/${name} ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "${name} on platform ${platform} failed (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Twelve frames waited for, then the stop; twelve pictures of their own names.
foreach(run "wide|0xE0|wide" "rgb|2|rgb_stream")
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 name)
  list(GET run 1 platform)
  list(GET run 2 requests)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_${requests}.txt text)
  string(REGEX REPLACE "\nwait [0-9]+\n" "\n@frames 12\n" text "${text}")
  session(${name} ${platform} "${text}")
  string(REGEX MATCH "wait step [0-9]+: 12 sensor frames.*" after "${out}")
  string(FIND "${after}" "command 0x101," stop)
  string(SUBSTRING "${after}" 0 ${stop} waited)
  string(REGEX MATCHALL "host: IMX[0-9]+: frame [0-9]+" frames "${waited}")
  list(LENGTH frames n)
  if(NOT n EQUAL 12)
    message(FATAL_ERROR "${name}: ${n} sensor frames before the stop, for 12:\n${out}")
  endif()
endforeach()
file(GLOB pictures ${DUMP}/rgb/frame-*-pool1.bin)
list(LENGTH pictures n)
if(n LESS 10)
  message(FATAL_ERROR "K86x: ${n} pictures dumped under their own frames: ${pictures}")
endif()

# The same scene into buffers of the picture's size and of 1080p's.
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_ae.txt text)
string(REGEX REPLACE "@frames 30\n.*\n0x101 4" "0x101 4" text "${text}")
session(fitting 0x100E3 "${text}")
string(REGEX MATCHALL "picture: frame [0-9]+, [^\n]*" fitting "${out}")
string(REPLACE "lend 137 4 307200 153600" "lend 137 4 2073600 1036800" text "${text}")
session(larger 0x100E3 "${text}")
string(REGEX MATCHALL "picture: frame [0-9]+, [^\n]*" larger "${out}")
list(LENGTH fitting n)
if(n LESS 20 OR NOT fitting STREQUAL larger)
  message(FATAL_ERROR "pictures in larger buffers measured otherwise:\n${fitting}\n--- larger ---\n${larger}")
endif()
message(STATUS "${n} pictures measured alike")
file(REMOVE_RECURSE ${DUMP})
