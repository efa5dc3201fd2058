# Kaltro's session with the host model's --meta: every delivered frame's
# host metadata carries algorithm control's lux-adaptive section, its
# colour section with the output's colour range (full range BT.601: the
# forward matrix and the output offsets 0, 32768, 32768), the knobs with
# the CNF knob from the lux-adaptive controller's base level (128) and the
# reported crop; none lies outside the buffer, and no command of
# algorithm control is left unbuilt.
execute_process(COMMAND ${IMAGE} --host auto --platform 0x100E3 --meta OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
foreach(bad "WRONG" "not built yet" "does not fit")
  if(out MATCHES "${bad}")
    message(FATAL_ERROR "\"${bad}\" in the run:\n${out}")
  endif()
endforeach()
foreach(line "meta: lux [0-9]+, log scale 1, suspended 00000, kind 0, gdc 0"
             "meta: colour word 128, range full BT.601, offsets 0 32768 32768, hr gain 256"
             "meta: knobs sharpening 0, cnf 128, nf 0, lce 0"
             "meta: crop [0-9]+ x [0-9]+ at [(][0-9]+, [0-9]+[)], field of view")
  string(REGEX MATCHALL "${line}" found "${out}")
  list(LENGTH found n)
  if(n LESS 5)
    message(FATAL_ERROR "${n} frames with \"${line}\":\n${out}")
  endif()
endforeach()
