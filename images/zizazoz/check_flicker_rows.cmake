# Kaltro's channel 4 streaming for 60 frames (requests_flicker_scene.txt):
# the controller lets the luma row sums measure the statistics rectangle,
# so every record the exposure filter's input gives its core (written by
# the test build zizazoz_ae_probe) carries them, 480 rows of the 640 x 480
# frame, and its flicker detector reads them. On the bright grey scene
# (its short integration leaves the bands deep) a 50 Hz source at full
# depth shows as bands down the rows (the brightest row at least 30 codes
# above the darkest), the steady scene as its shading alone (within 8).
# Each frame's exposure section names the frequency the exposure runs at:
# 60 Hz throughout, since the 40 ms frame is four whole 100 Hz periods, so
# the bands stand still from frame to frame and the detector, which
# compares frames, sees nothing to switch for.
set(dump ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_flicker_rows_dump)

function(rows scene spread_out)
  file(REMOVE_RECURSE ${dump})
  file(MAKE_DIRECTORY ${dump})
  set(ENV{ZIZAZOZ_AE_INPUT_DIR} ${dump})
  execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --platform 0x100E3 --scene ${scene}
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_flicker_scene.txt
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
    file(REMOVE_RECURSE ${dump})
    message(FATAL_ERROR "${IMAGE} (${scene}) exited with ${rc} or a wrong answer:\n${out}\n${err}")
  endif()
  string(REGEX MATCHALL "host metadata: frame [0-9]+, [^\n]*, flicker [0-9]+ Hz" frames "${out}")
  list(LENGTH frames n)
  string(REGEX MATCHALL "flicker 60 Hz" sixty "${frames}")
  list(LENGTH sixty n60)
  if(n LESS 50 OR NOT n60 EQUAL n)
    message(FATAL_ERROR "${scene}: ${n} frames name a flicker frequency, ${n60} of them 60 Hz:\n${out}")
  endif()
  file(GLOB records ${dump}/algo2ae-*.bin)
  list(LENGTH records k)
  if(k LESS 50)
    file(REMOVE_RECURSE ${dump})
    message(FATAL_ERROR "${scene}: ${k} records reached the exposure core, not 50 or more")
  endif()
  # A settled record: the row sums' enable (168), rows (170) and misc
  # offset (16272), little-endian.
  set(record ${dump}/algo2ae-000040.bin)
  file(READ ${record} head OFFSET 168 LIMIT 4 HEX)
  file(READ ${record} at OFFSET 16272 LIMIT 4 HEX)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" at "${at}")
  math(EXPR at "${at}")
  if(NOT head STREQUAL "0100e001")
    file(REMOVE_RECURSE ${dump})
    message(FATAL_ERROR "${scene}: frame 40's record has row sums ${head} (enable, rows), not on with 480 rows")
  endif()
  file(READ ${record} sums OFFSET ${at} LIMIT 480 HEX)
  file(REMOVE_RECURSE ${dump})
  string(REGEX MATCHALL ".." bytes "${sums}")
  set(lo 255)
  set(hi 0)
  foreach(b IN LISTS bytes)
    math(EXPR v "0x${b}")
    if(v LESS lo)
      set(lo ${v})
    endif()
    if(v GREATER hi)
      set(hi ${v})
    endif()
  endforeach()
  math(EXPR spread "${hi} - ${lo}")
  set(${spread_out} ${spread} PARENT_SCOPE)
endfunction()

rows(40:6500:m50,1 banded)
rows(40:6500 steady)
if(banded LESS 30 OR steady GREATER 8)
  message(FATAL_ERROR "the row sums spread ${banded} codes under 50 Hz and ${steady} steady, not >= 30 and <= 8")
endif()
