# The AF assist learns on K71x's channel 0 (requests_lens_assist_learn.txt):
# phase detection locks the lens on the scene's focus (bars sharp at 120,
# the host's canned tiles following the lens) while the time-of-flight
# filter measures the middle of the scene at 1000 mm. Every frame's
# AF-assist section says locked once the lock came; with the depth valid
# (1000 mm, confidence 100 %) and the lock stable, the position error the
# actuator's conversion gives (here 9270, 36 µm, the module's calibration
# and the scene not agreeing) runs the test and then trains: each frame
# steps the correction by the error x 0.02 x 3 (above 5 µm), 556, until
# the correction limit of 30 µm (7680) holds it. The testing statistics
# (0x7AA) name that error, the depths 1000..1000 mm and the test done; the
# training statistics (0x7AB) the same start and the limit reached (status
# bit 11). The record saved and loaded back names the correction at the
# limit and leaves it unapplied.
set(work ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_lens_assist_learn)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/tof_cloud.py ${work}/target.bin
                        2500 --box 40 280 30 210 1000
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the point cloud")
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_lens_assist_learn.txt requests)
string(REPLACE "@WORK@" "${work}" requests "${requests}")
file(WRITE ${work}/requests.txt "${requests}")
execute_process(COMMAND ${IMAGE} --host auto --run-us 4000000 --scene 10:6500:f120 --meta --requests ${work}/requests.txt
                        --pdaf-rpc ${CMAKE_CURRENT_LIST_DIR}/pdaf_tiles_follow.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "exited with ${rc} or a wrong answer:\n${out}")
endif()
string(REGEX MATCHALL "lens meta: af assist version 3, depth [0-9]+ mm, position [0-9]+, confidence [0-9]+, depth valid [01], window [01], locked [01], error [-0-9.]+, correction [-0-9.]+"
       sections "${out}")
# The corrections frame by frame once the depth and the lock are there.
set(corrections "")
set(locked 0)
foreach(s IN LISTS sections)
  if(NOT s MATCHES "locked 1")
    if(locked GREATER 0)
      message(FATAL_ERROR "the lock was lost after ${locked} frames: ${s}")
    endif()
    continue()
  endif()
  math(EXPR locked "${locked} + 1")
  if(NOT s MATCHES "depth ([0-9]+) mm, .*confidence ([0-9]+), depth valid ([01]).*error ([-0-9.]+), correction ([-0-9]+)[.]")
    message(FATAL_ERROR "unreadable: ${s}")
  endif()
  if(CMAKE_MATCH_3 EQUAL 1)
    if(NOT CMAKE_MATCH_1 EQUAL 1000 OR NOT CMAKE_MATCH_2 EQUAL 100)
      message(FATAL_ERROR "the depth is not the cloud's 1000 mm at 100 %: ${s}")
    endif()
    list(APPEND corrections ${CMAKE_MATCH_5})
  endif()
endforeach()
list(REMOVE_DUPLICATES corrections)
set(want 0 556 1112 1668 2224 2780 3336 3892 4448 5004 5560 6116 6672 7228 7680)
if(NOT corrections STREQUAL want)
  message(FATAL_ERROR "the correction went ${corrections}, not ${want}:\n${sections}")
endif()
if(NOT out MATCHES "error 9270[.]0, correction 7680[.]0\n[^\n]*\n*.*command 0x7aa")
  message(FATAL_ERROR "the correction does not hold at its limit to the end:\n${out}")
endif()
# Testing: the error at its start, the depths, done and valid; training:
# the same start, the correction limit's status bit.
string(REPEAT "[0-9a-f]+ " 4 four)
if(NOT out MATCHES "command 0x7aa status 0x0\n[^\n]*[+]8: 00000000 00002436 ${four}000003e8 000003e8 [0-9a-f]+ [0-9a-f]+ 00000101 ")
  message(FATAL_ERROR "the testing statistics do not name the error and the depths, done:\n${out}")
endif()
string(REPEAT "[0-9a-f]+ " 10 ten)
if(NOT out MATCHES "command 0x7ab status 0x0\n[^\n]*[+]8: 00000000 00002436 ${ten}([0-9a-f]+) ")
  message(FATAL_ERROR "the training statistics do not name the error:\n${out}")
endif()
math(EXPR limit "0x${CMAKE_MATCH_1} & 0x800")
# Its lux level is the frames' mean lux since the test (the capture holds
# this scene's at 65535).
if(NOT out MATCHES "command 0x7ab status 0x0\n[^\n]*[+]8: 00000000 00002436 [0-9a-f]+ 0000ffff ")
  message(FATAL_ERROR "the training statistics' lux level is not the frames' 65535:\n${out}")
endif()
if(limit EQUAL 0)
  message(FATAL_ERROR "the training statistics' status 0x${CMAKE_MATCH_1} lacks the correction limit's bit 11")
endif()
# The learned record saved and loaded back: it holds the training
# samples, and its correction, at the limit, is named and not applied.
if(NOT out MATCHES "persist store: AF-assist record: version 5, [1-9][0-9]* samples"
   OR NOT out MATCHES "LensDrvAFA0 ch 0: Mode:[0-9]+ APE Persistent corr 30[.]000000 [(]30[.]000000 vs 30[.]000000[)]\n[^\n]*LensDrvAFA0 ch 0: Temp [0-9.]+ \n[^\n]*persist store: channel 0 record sent back, status 0"
   OR out MATCHES "APE Persistent corr [-0-9.]+ delta")
  message(FATAL_ERROR "the learned record's load does not name its correction at the limit, unapplied:\n${out}")
endif()
message(STATUS "AF assist: learned ${corrections}")
