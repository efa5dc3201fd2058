# K71x's channel 0 with the CS40L60 and the always-on samples shaking 0.5°
# at 2 Hz (requests_lens_meta.txt): every delivered frame's host metadata
# carries the lens controller's sections with their counts: the OIS
# section's bus-event samples of the frame (a millisecond each, about 17
# at 60 fps) and its motion samples (200 Hz: 3 or 4), the APS section's
# samples, the motion statistics with rotation rates within the shake's
# peak (A 2 pi 2 = 0.110 rad/s), and the APS and OIS statistics of the
# frame's steps; with video stabilisation on, the same frames carry the
# strip transforms loaded into the warper, moving with the shake; the
# capture's motion section carries the samples the motion capture posted
# in the frame (3 or 4 at 200 Hz), in the host's form.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE5 --focus-chip cs40l60
                        --aon-samples 400 --aon-shake 500 --meta
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_meta.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} exited with ${rc} or a wrong answer:\n${out}")
endif()
foreach(line "lens meta: ois version 7, ois samples 1[5-9], motion samples [34]\n"
             "lens meta: aps version 9, aps samples 1[5-9], status 0x[0-9a-f]+\n"
             "lens meta: motion stats version 4, direction [1-6], rate 0[.][01][0-9]+ to 0[.]1[01][0-9]+ rad/s\n"
             "lens meta: aps stats version 11, valid, position [0-9.]+ to [0-9.]+ um\n"
             "lens meta: ois stats version 8, steps 1[5-9], radius [0-9.]+ to [0-9.]+ um, coil power [0-9.]+ mA, settle 0 step 0 residual 0\n"
             "lens meta: motion section version 2, samples [2-5], peak rate 0[.](0[0-9]|1[01])[0-9] rad/s\n")
  string(REGEX MATCHALL "${line}" found "${out}")
  list(LENGTH found n)
  # Rates of 0.10 rad/s and more (the band of the peak's 0.110) last 66 ms
  # of each half period: 4 or 5 frames at 60 fps, as the frames fall.
  set(least 5)
  if(line MATCHES "motion stats")
    set(least 4)
  endif()
  if(n LESS least)
    message(FATAL_ERROR "${n} frames with \"${line}\":\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "lens meta: stabilisation transforms [1-9][0-9]*, strip 0 offset [0-9.]+ px\n" found "${out}")
list(LENGTH found n)
list(REMOVE_DUPLICATES found)
list(LENGTH found distinct)
if(n LESS 5 OR distinct LESS 5)
  message(FATAL_ERROR "${n} frames (${distinct} distinct) with the stabilisation section:\n${out}")
endif()
# No rate beyond the shake's peak.
if(out MATCHES "rate [0-9.]+ to 0[.](1[2-9]|[2-9])[0-9]* rad/s")
  message(FATAL_ERROR "a rate past the shake's peak:\n${out}")
endif()
# The same session on the module with the stabiliser's record (NVM): the
# lens follows the shake (check_lens_ois_calibration.cmake), so the OIS
# statistics carry the coils' mean combined current, sqrt(c1^2 + c2^2)
# of the drive read back at each step; the module without the record
# leaves the lens at rest and its coils at 0.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE5 --focus-chip cs40l60 --imx405-nvm ${NVM}
                        --aon-samples 400 --aon-shake 500 --meta
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_meta.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} (stabiliser record) exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "lens meta: ois stats version 8, steps 1[5-9], radius [1-9][0-9.]* to [0-9.]+ um, coil power [1-9][0-9]*[.][0-9] mA, [^\n]*\n"
       found "${out}")
list(LENGTH found n)
if(n LESS 5)
  message(FATAL_ERROR "${n} frames with the lens moved and its coil power:\n${out}")
endif()
# The stabiliser in still with a recentre after six frames
# (requests_lens_settle.txt): the frames before it carry no settling
# measurement; once the window ran, the OIS statistics carry its settle
# count (samples), its step (the target's distance when asked, 1/256 um)
# and its residual, and keep them on the later frames.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0xE5 --focus-chip cs40l60 --imx405-nvm ${NVM}
                        --aon-samples 400 --aon-shake 500 --meta
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_lens_settle.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "${IMAGE} (recentre) exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "lens meta: ois stats version 8, [^\n]*, settle ([0-9]+) step ([0-9]+) residual ([0-9]+)\n" found "${out}")
set(before 0)
set(after 0)
foreach(line IN LISTS found)
  string(REGEX MATCH "settle ([0-9]+) step ([0-9]+) residual ([0-9]+)" m "${line}")
  if(CMAKE_MATCH_1 EQUAL 0)
    if(after GREATER 0)
      message(FATAL_ERROR "a frame lost the settling measurement: ${line}")
    endif()
    math(EXPR before "${before} + 1")
  elseif(CMAKE_MATCH_2 GREATER 0)
    math(EXPR after "${after} + 1")
  endif()
endforeach()
if(before LESS 4 OR after LESS 5)
  message(FATAL_ERROR "${before} frames before the recentre, ${after} with its measurement:\n${out}")
endif()
