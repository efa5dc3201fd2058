# Kaltro's grey-world white balance on the sensor's grey scene
# (requests_wb.txt): 6500 K, then 3000 K from frame 40, then 6500 K from
# frame 80. The statistics reach the white-balance core every frame, its
# gains "AWB2IC" and the frames' metadata, from there the back end's
# white-balance stage. tools/camera/wb_check.py reads the session's output
# and its dumped pictures: 20 frames after each step the stage's gB / gR
# (the request log's "engine: go" line of that picture) equals the
# scene's R / B within 2 % and the picture's mean R and B agree within
# 2 %; the first picture carries the default gains (7611, 9183) and its
# mean R and B differ by more than 20 %. Every picture equals numpy's back
# end on its raw frame (tools/camera/picture_check.py).
#
# The patch is noisy as a lit sensor is, and the statistics cut each pixel
# to the 8-bit scale: at 3000 K the exposure's grey puts blue at about 14
# steps, where the cut's half step alone is 3.5 %. Grey world takes the
# tile means as the tile histogram does, with that half step put back
# (gB / gR 2.533 against the scene's 2.519).
#
# One run serves the checks (a ctest fixture): PART run makes the dump and
# the host's log, balance checks the gains, pictures the pictures of frames
# FIRST to END - 1 (COUNT: how many it must find), clean removes the dump.
set(dump ${DUMP})
if(PART STREQUAL "run")
  file(REMOVE_RECURSE ${dump})
  file(MAKE_DIRECTORY ${dump})
  execute_process(COMMAND ${IMAGE} --host auto --run-us 6000000 --platform 0x100E3 --scene 10:6500
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_wb.txt --dump-frames ${dump}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  file(WRITE ${dump}/host.log "${out}")
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
elseif(PART STREQUAL "balance")
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/wb_check.py ${dump} ${dump}/host.log
                  OUTPUT_VARIABLE balance ERROR_VARIABLE balance RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT balance MATCHES "7 passed, 0 failed")
    message(FATAL_ERROR "the white balance is not the scene's:\n${balance}")
  endif()
elseif(PART STREQUAL "pictures")
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${dump}
                          --log ${dump}/host.log --frames ${FIRST} ${END}
                  OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE oracle_rc)
  if(NOT oracle_rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: ${COUNT} pictures checked, 0 wrong")
    message(FATAL_ERROR "the pictures of frames ${FIRST} to ${END} are not numpy's:\n${oracle}")
  endif()
elseif(PART STREQUAL "clean")
  file(REMOVE_RECURSE ${dump})
else()
  message(FATAL_ERROR "PART must be run, balance, pictures or clean")
endif()
