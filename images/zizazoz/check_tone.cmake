# Kaltro's tone curve (requests_tone.txt): the filter starts suspended, so
# the first pictures take no curve and their tone-curve section says none;
# from the host's start of the adaptation each picture takes the curve the
# filter sent, and its luma equals numpy's back end with the curve rebuilt
# from the four values of its frame's host section (tools/camera/
# tone_check.py, within 1 code); the curve follows the scene when it
# brightens (a step a frame: several curves) until the host suspends it,
# and the pictures after the suspend keep the curve it stopped at. The pictures also equal
# numpy's back end with the curve of their request lines, chroma too
# (tools/camera/picture_check.py).
#
# One run serves the checks (a ctest fixture): PART run makes the dumps,
# curve and pictures check them, clean removes the dumps.
set(scene --host auto --run-us 2000000 --platform 0x100E3 --scene 10:6500:30)
set(tools ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera)
if(PART STREQUAL "run")
  file(REMOVE_RECURSE ${DUMP})
  file(MAKE_DIRECTORY ${DUMP})
  execute_process(COMMAND ${IMAGE} ${scene} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_tone.txt --dump-frames ${DUMP}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  file(WRITE ${DUMP}/host.log "${out}")
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
elseif(PART STREQUAL "curve")
  execute_process(COMMAND /usr/bin/python3 ${tools}/tone_check.py ${DUMP} ${DUMP}/host.log --curved 16 --linear 6
                          --changes 3 --suspended 6
                  OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT check MATCHES "tone curve: [1-9][0-9]* pictures checked .*, 0 wrong")
    message(FATAL_ERROR "the pictures do not take the curve their host sections report:\n${check}")
  endif()
elseif(PART STREQUAL "pictures")
  execute_process(COMMAND /usr/bin/python3 ${tools}/picture_check.py ${DUMP} --log ${DUMP}/host.log
                  OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: [1-9][0-9]* pictures checked, 0 wrong")
    message(FATAL_ERROR "the curved pictures are not numpy's:\n${oracle}")
  endif()
elseif(PART STREQUAL "clean")
  file(REMOVE_RECURSE ${DUMP})
else()
  message(FATAL_ERROR "PART must be run, curve, pictures or clean")
endif()
