# Kaltro's channel 4 (requests_fusion.txt): with the host's noise reduction
# (mode 1: the flow's raster sets) and temporal filter on, every frame
# feeds the temporal output, so the flow's raster and reference pyramids
# have the shapes of the frame's levels (640 x 480: scale 1 320 x 240,
# scale 2 160 x 120, scale 3 80 x 60, four levels and no scale past them).
# The raster pyramid (163-167: scale 0, scale 1's luma and chroma, scales 2
# and 3) is the frame's, so its scales 2 and 3 add up to the frame's
# reference levels; nothing asks for its read-back (126-132). The back end
# writes each frame's reference levels (170-176) and reads the previous
# frame's (133-139): scales 2-5 alternate between two buffers, so every
# read of scales 2 and 3 adds up to what the frame before wrote, and once
# the scene changes not to the frame's own levels. Scale 0's reference has
# no buffer (the host asks for none), scale 1's are compressed (not
# modelled: noted). The host's fusion type 1 runs the fusion stage on each
# frame with its gains, weights and the pyramid's inverse noise scales.
# Without the temporal filter no fusion channel runs and the stage is
# bypassed.
include(${CMAKE_CURRENT_LIST_DIR}/kaltro_rows_session.cmake)
foreach(tf on off)
  set(drop "")
  if(tf STREQUAL "off")
    set(drop "\n0xC1[01][03] [^\n]*")
  endif()
  kaltro_rows_session(${CMAKE_CURRENT_LIST_DIR}/requests_fusion.txt "${drop}" "fusion, temporal filter ${tf}" out)
  # Each run's line, its parts' semicolons kept out of the list.
  string(REPLACE ";" "|" lines "${out}")
  string(REGEX MATCHALL "engine: go [0-9]+: [^\n]*" runs "${lines}")
  list(LENGTH runs n)
  if(n LESS 6)
    message(FATAL_ERROR "temporal filter ${tf}: ${n} back-end runs, 6 or more expected:\n${out}")
  endif()
  if(tf STREQUAL "off")
    if(out MATCHES "; fusion" OR out MATCHES "FUSE on")
      message(FATAL_ERROR "temporal filter off: a fusion channel or the fusion stage ran:\n${out}")
    endif()
    continue()
  endif()
  # The fusion stage from the frame's exposures and noise (the host's
  # fusion type 1): the frames' two exposures alike give the gain 1.0
  # (4096) and its gamma g^0.9 the same, the weights 4096 and 3482 (not the
  # first exposure's alone), and the five inverse noise scales of the
  # pyramid's levels from the parameter maths, each positive.
  foreach(run IN LISTS runs)
    set(n "([0-9]+[.][0-9][0-9][0-9])")
    if(NOT run MATCHES "[|] FUSE on gains 4096 4096 gamma 4096 weights 4096 3482 inverse scales ${n} ${n} ${n} ${n} ${n}[|]")
      message(FATAL_ERROR "a run without the fusion stage's set-up: ${run}")
    endif()
    foreach(v "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}" "${CMAKE_MATCH_4}" "${CMAKE_MATCH_5}")
      if(v STREQUAL "0.000" OR v STREQUAL "1.000")
        message(FATAL_ERROR "an inverse noise scale at its reset or zero (${v}): ${run}")
      endif()
    endforeach()
  endforeach()
  set(written "")
  set(chained 0)
  set(changed 0)
  foreach(run IN LISTS runs)
    if(NOT run MATCHES "[|] fusion ([^|]*)")
      message(FATAL_ERROR "a run without its fusion channels: ${run}")
    endif()
    set(f "${CMAKE_MATCH_1}")
    if(NOT f MATCHES "171 320x240 not moved: compressed layout not modelled"
       OR NOT f MATCHES "173 160x120 sum ([0-9]+), 174 80x60 sum ([0-9]+)")
      message(FATAL_ERROR "the reference pyramid is not the frame's levels: ${f}")
    endif()
    set(now "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    if(NOT f MATCHES "^163 640x480 sum [0-9]+, 164 320x240 sum [0-9]+, 165 320x240 sum [0-9]+, 166 160x120 sum ([0-9]+), 167 80x60 sum ([0-9]+),"
       OR NOT "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}" STREQUAL now)
      message(FATAL_ERROR "the raster pyramid is not the frame's levels (its references ${now}): ${f}")
    endif()
    if(f MATCHES " 1(2[6-9]|3[0-3]|3[89]|6[89]|7[056]) ")
      message(FATAL_ERROR "a channel past the four levels, a reference of scale 0 without a buffer or a read-back nothing asked for ran: ${f}")
    endif()
    if(f MATCHES "136 160x120 sum ([0-9]+), 137 80x60 sum ([0-9]+)")
      set(read "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
      if(NOT read STREQUAL written)
        message(FATAL_ERROR "a frame read ${read}, the one before wrote '${written}': ${f}")
      endif()
      math(EXPR chained "${chained} + 1")
      if(NOT read STREQUAL now)
        set(changed 1)
      endif()
    endif()
    set(written "${now}")
  endforeach()
  # The scene changes once in the first frames: at least one frame's own
  # levels differ from the ones it read.
  if(chained LESS 4 OR NOT changed)
    message(FATAL_ERROR "${chained} frames read the references the one before wrote, 4 or more expected:\n${out}")
  endif()
endforeach()
