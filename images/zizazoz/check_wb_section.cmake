# Kaltro's channel 4 on the grey scene at 3000 K and at 6500 K
# (requests_flicker_scene.txt, no flicker): the statistics filter hands the
# white balance each frame's host metadata (its output switch is on below
# 120 frames a second), so every frame from the tenth on names the white
# balance's section ("white balance cct C gains R G B"): green 4096, the
# warm light's blue gain above its red one and the cool light's below, and
# the warm light's colour temperature the lower.
function(wb kelvin cct_out red_out blue_out)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 3000000 --platform 0x100E3 --scene 40:${kelvin}
                          --requests ${CMAKE_CURRENT_LIST_DIR}/requests_flicker_scene.txt
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "requests done: every answer as expected")
    message(FATAL_ERROR "${IMAGE} (${kelvin} K) exited with ${rc} or a wrong answer:\n${out}\n${err}")
  endif()
  string(REGEX MATCHALL "host metadata: frame [0-9]+, [^\n]*" frames "${out}")
  list(LENGTH frames n)
  if(n LESS 40)
    message(FATAL_ERROR "${kelvin} K: ${n} frames' host metadata, not 40 or more")
  endif()
  list(SUBLIST frames 10 -1 settled)
  foreach(f IN LISTS settled)
    if(NOT f MATCHES "white balance cct ([0-9]+) gains ([0-9]+) 4096 ([0-9]+)")
      message(FATAL_ERROR "${kelvin} K: a frame names no white-balance section with green 4096:\n${f}")
    endif()
  endforeach()
  set(${cct_out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${red_out} ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${blue_out} ${CMAKE_MATCH_3} PARENT_SCOPE)
endfunction()

wb(3000 warm_cct warm_r warm_b)
wb(6500 cool_cct cool_r cool_b)
if(NOT warm_b GREATER warm_r OR NOT cool_r GREATER cool_b OR NOT warm_cct LESS cool_cct)
  message(FATAL_ERROR "the white balance named cct ${warm_cct} gains R ${warm_r} B ${warm_b} at 3000 K "
                      "and cct ${cool_cct} gains R ${cool_r} B ${cool_b} at 6500 K")
endif()
