# Kaltro's lens shading on a grey scene whose light falls off to the
# corners (cos^4, 30 degrees there): with the host's calibration
# (requests_lsc.txt) the back end corrects the pictures by the lens-shading
# filter's grid, so from the third picture each corner's 32 x 32 luma is
# within 2 % of the centre's; without it (requests_lsc_off.txt) the corners
# stay darker by numpy's cos^4 (tools/camera/lsc_check.py); with the
# filter's manual strength (property 768) at 128 each gain goes halfway,
# and the corners are at (1 + cos^4) / 2 of the centre. The corrected
# pictures equal numpy's back end with the grid their request line shows
# (tools/camera/picture_check.py).
#
# One set of runs serves the checks (a ctest fixture): PART run makes the
# dumps, corrected, uncorrected and half check their pictures, pictures runs the
# oracle on the corrected ones, clean removes the dumps.
set(scene --host auto --run-us 2000000 --platform 0x100E3 --scene 10:6500:30)
if(PART STREQUAL "run")
  file(REMOVE_RECURSE ${DUMP})
  foreach(kind with without half)
    set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_lsc.txt)
    if(kind MATCHES "^without$")
      set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_lsc_off.txt)
    elseif(kind MATCHES "^half$")
      set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_lsc_half.txt)
    endif()
    file(MAKE_DIRECTORY ${DUMP}/${kind})
    execute_process(COMMAND ${IMAGE} ${scene} --requests ${requests} --dump-frames ${DUMP}/${kind}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    file(WRITE ${DUMP}/${kind}/host.log "${out}")
    if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
      message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
    endif()
    # Each frame's host section 4 names the lens-shading result the capture
    # held: full strength with the calibration, none without it; the half
    # run's host switched the section off (its words must not land in the
    # header either: the frame check reads the offsets there).
    set(shading "host metadata: frame 10, [^\n]*lens shading strength 256 index 110 cct 4000")
    if((NOT kind MATCHES "^with$" AND out MATCHES "lens shading strength")
       OR (kind MATCHES "^with$" AND NOT out MATCHES "${shading}"))
      message(FATAL_ERROR "${kind}: the host's lens-shading section is not the filter's result:\n${out}")
    endif()
  endforeach()
elseif(PART MATCHES "^(corrected|uncorrected|half)$")
  set(dir ${DUMP}/with)
  if(PART MATCHES "^uncorrected$")
    set(dir ${DUMP}/without)
  elseif(PART MATCHES "^half$")
    set(dir ${DUMP}/half)
  endif()
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/lsc_check.py ${dir} 640 480 30 ${PART}
                  OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT check MATCHES "lens shading: [1-9][0-9]* pictures checked, 0 wrong")
    message(FATAL_ERROR "the corners are not ${PART}:\n${check}")
  endif()
elseif(PART STREQUAL "pictures")
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${DUMP}/with
                          --log ${DUMP}/with/host.log
                  OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture oracle: [1-9][0-9]* pictures checked, 0 wrong")
    message(FATAL_ERROR "the corrected pictures are not numpy's:\n${oracle}")
  endif()
elseif(PART STREQUAL "clean")
  file(REMOVE_RECURSE ${DUMP})
else()
  message(FATAL_ERROR "PART must be run, corrected, uncorrected, half, pictures or clean")
endif()
