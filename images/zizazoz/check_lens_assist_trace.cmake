# The AF assist's trace lines on K71x's channel 0: the learning run of
# requests_lens_assist_learn.txt with the assist's verbose switch (lens
# property 1359 = 0x54F) on. Each frame says the search's temperature
# term and, with a new depth, each region's depth at its position; with
# the lock, the phase-detection history; each usable frame its measured
# error. The test ends on the first usable error (9270, at 1000 mm) and
# says its record with the frames' lux; the training says its
# least-squares data and each step of 556; reading the training record
# (0x7AB) says it too. Without the switch none of these lines come.
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_lens_assist_trace)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/target.bin
                        2500 --box 40 280 30 210 1000
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point cloud")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_lens_assist_learn.txt requests)
string(REPLACE "@WORK@" "${work}" requests "${requests}")
string(REPLACE "0x122 0 0x56C 1\n" "0x122 0 0x56C 1\n0x122 0 0x54F 1\n" verbose "${requests}")
if(verbose STREQUAL requests)
  message(FATAL_ERROR "the learning requests no longer set the depth mode where the switch goes")
endif()
# The host wraps a long terminal line and squeezes its spaces: each space
# of a line below matches a run of spaces or a wrap.
set(patterns
    "LensDrvAFA0 ch 0: deltaPos [-0-9.]+ [[][-0-9.]+ [-0-9.]+[]], deltaLog [-0-9.]+ search [0-9.]+"
    "LensDrvAFA0 ch 0: TempLastSettled [-0-9.]+ [(]c [-0-9.]+[)] deltaPos [-0-9.]+ search [0-9.]+"
    "LensDrvAFA0 ch 0: Received new VavevoDepth: [(]TYPE [0-9]+[)] 1000[.]000000 --> [0-9]+ [(][-0-9.]+[)]"
    "LensDrvAFA0 ch 0: pdafTgtPos[[][0-9]+[]] [0-9]+ [(][-0-9.]+, [-0-9.]+[)]"
    "LensDrvAFA0 ch 0: Sending new VavevoDepth: 1000[.]000000 --> [0-9]+"
    "APE ch 0: [0-9.]+ cPos [0-9]+, d0 1000[.]00, tgtpos [0-9.]+, PFLerr 9270[.]00 [(]1,0,0,0[)] t:"
    "LensDrvAFA0 ch 0: APE TESTING [[]1[]] err 9270[.]000000"
    "LensDrvAFA0 ch 0: APE TESTING ENDED: Training needed 1"
    "LensDrvAFA0: ch0 pflerrstart 9270, luxLevel [0-9]+ mot [-0-9]+"
    "LensDrvAFA0: ch0: timeMsec [0-9]+, deltaC [-0-9]+ minD 1000 maxD 1000 defocR [0-9]+"
    "LensDrvAFA0 ch 0: [0-9.]+ TDATA depth_mm: 1000[.]00, di "
    "LensDrvAFA0 ch 0: TDATA2 dBFLdTDelta [-0-9.e+]+ OffsetDelta [-0-9.e+]+"
    "LensDrvAFA0 ch 0: error 9270[.]000000 , offsetcorr 556[.]2"
    "LensDrvAFA0: ch0: pflerrstart 9270, pflErrUmEnd 0 luxLevel 65535 mot"
    "LensDrvAFA0: ch0: offsetCorrectionUm 0, time 0 status [0-9]+ training 0 converged 0 1")
set(lines "")
foreach(p IN LISTS patterns)
  string(REGEX REPLACE " +" "[ \n]+" p "${p}")
  list(APPEND lines "${p}")
endforeach()
foreach(pass off on)
  if(pass STREQUAL "on")
    file(WRITE ${work}/requests.txt "${verbose}")
  else()
    file(WRITE ${work}/requests.txt "${requests}")
  endif()
  execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --scene 10:6500:f120 --meta --requests ${work}/requests.txt
                          --pdaf-rpc ${CMAKE_CURRENT_LIST_DIR}/pdaf_tiles_follow.txt
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
  endif()
  foreach(l IN LISTS lines)
    if(pass STREQUAL "on" AND NOT out MATCHES "${l}")
      file(REMOVE_RECURSE ${work})
      message(FATAL_ERROR "the verbose run lacks \"${l}\":\n${out}")
    endif()
    if(pass STREQUAL "off" AND out MATCHES "${l}")
      file(REMOVE_RECURSE ${work})
      message(FATAL_ERROR "without the switch the run says \"${l}\"")
    endif()
  endforeach()
  if(out MATCHES "Get latest entry index failed")
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "the depth service was asked for a record it did not hold")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})
message(STATUS "AF assist: the verbose switch traces the depth, the histories and the learning")
