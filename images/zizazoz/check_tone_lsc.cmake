# Kaltro's tone curve and lens shading in one session (requests_tone_lsc.txt):
# on a grey scene whose light falls off to the corners, with the host's
# calibration lent and both host sections asked for, every frame's host
# metadata carries the lens-shading section (the filter's full strength)
# and the tone-curve section (none until the host starts the curve, then
# the curve in use). Each picture's luma equals numpy's back end with the
# grid and the curve its frame reports (tools/camera/tone_check.py, within
# 1 code), its corners stay within 2 % of its centre from the third
# picture (tools/camera/lsc_check.py), and the pictures equal numpy's back
# end, chroma too (tools/camera/picture_check.py).
#
# One run serves the checks (a ctest fixture): PART run makes the dumps,
# sections, curve, corners and pictures check them, clean removes the dumps.
set(scene --host auto --run-us 1200000 --platform 0x100E3 --scene 10:6500:30)
set(tools ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera)
if(PART STREQUAL "run")
  file(REMOVE_RECURSE ${DUMP})
  file(MAKE_DIRECTORY ${DUMP})
  execute_process(COMMAND ${IMAGE} ${scene} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_tone_lsc.txt
                          --dump-frames ${DUMP}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  file(WRITE ${DUMP}/host.log "${out}")
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
    message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
  endif()
elseif(PART STREQUAL "sections")
  file(READ ${DUMP}/host.log out)
  set(shading "lens shading strength 256 index 110 cct 4000")
  set(linear "host metadata: frame 2,[^\n]*, tone curve none, ${shading}")
  set(curved "host metadata: frame 1[0-9],[^\n]*, tone curve changed [0-9]+ black [^\n]*, ${shading}")
  if(NOT out MATCHES "${linear}" OR NOT out MATCHES "${curved}")
    message(FATAL_ERROR "the frames do not carry both sections (lens shading, then the curve):\n${out}")
  endif()
elseif(PART STREQUAL "curve")
  execute_process(COMMAND /usr/bin/python3 ${tools}/tone_check.py ${DUMP} ${DUMP}/host.log --curved 6 --linear 2
                  OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT check MATCHES "tone curve: [1-9][0-9]* pictures checked .*, 0 wrong")
    message(FATAL_ERROR "the pictures do not take the grid and curve their host sections report:\n${check}")
  endif()
elseif(PART STREQUAL "corners")
  execute_process(COMMAND /usr/bin/python3 ${tools}/lsc_check.py ${DUMP} 640 480 30 corrected
                  OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT check MATCHES "lens shading: [1-9][0-9]* pictures checked, 0 wrong")
    message(FATAL_ERROR "the curved pictures' corners are not corrected:\n${check}")
  endif()
elseif(PART STREQUAL "pictures")
  execute_process(COMMAND /usr/bin/python3 ${tools}/picture_check.py ${DUMP} --log ${DUMP}/host.log
                  OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: [1-9][0-9]* pictures checked, 0 wrong")
    message(FATAL_ERROR "the corrected and curved pictures are not numpy's:\n${oracle}")
  endif()
elseif(PART STREQUAL "clean")
  file(REMOVE_RECURSE ${DUMP})
else()
  message(FATAL_ERROR "PART must be run, sections, curve, corners, pictures or clean")
endif()
