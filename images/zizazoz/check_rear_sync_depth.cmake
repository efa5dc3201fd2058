# Y63B's rear pair with the depth engine asked for on both rear cameras
# (requests_rear_sync_depth.txt): the video flow's sync output is on and
# carries both cameras' frames of each two-camera group to the depth
# filter's rear pins. Algorithm control gives the flow the vision picture
# (made directly by back-end scaler 1 here: its DMA bit in the BES word),
# which the sync record carries. Both modules carry a block-registry image
# with extrinsic and distortion blocks (tools/camera/block_nvm.py), so the
# cameras' models have a focal length and no pair is refused for it; the
# pairs run the tele/wide pass on the tele camera's outputs, which the host
# reads field by field (sim/host/zizazoz_rear_depth_check.h), on pictures
# in the register set's 16-bit samples. The modules' blocks put the tele
# camera 10 mm beside the wide one, both distortion centres at 0,0, and
# both cameras see one texture (--pair-texture), the tele's moved so that
# the rectified pictures lie within the engine's disparity range (236
# columns of the binned frame, 75 rows): each pass matches more points
# than the line fit needs, and the rows the points find between the two
# make the fit valid. Without the
# depth-engine enable the sync output stays off and no rear frame reaches
# the filter. The tele camera's restart while the wide one streams powers
# the filter down, whose reset of the GMS totals must reach the wide
# camera's capture (its id back to 0, or the line fit would wait for ever
# on frames naming the id of before), and the pair runs on after it.
# The same session with the follower at its default (no 0x509: the slave
# delivers at most 10 frames a second, one group frame in three of the
# master's 30) pairs every third group frame, each pair's pass as
# complete, with the same fit.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(requests ${CMAKE_CURRENT_LIST_DIR}/requests_rear_sync_depth.txt)
file(READ ${requests} text)
string(REPLACE "0x5003 0 1 0\n0x5003 1 1 0\n" "" off "${text}")
string(REPLACE "0x122 1 0x509 1\n" "" third "${text}")
if(third STREQUAL text)
  message(FATAL_ERROR "the requests no longer pair every frame with 0x509 = 1")
endif()
set(dir ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_rear_sync_depth)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/requests_off.txt "${off}")
file(WRITE ${dir}/requests_third.txt "${third}")
set(writer ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/block_nvm.py)
foreach(part "603;8192" "613;5632")
  list(GET part 0 id)
  list(GET part 1 bytes)
  execute_process(COMMAND /usr/bin/python3 ${writer} ${dir}/imx${id}.bin --size ${bytes} --revision 4 --module 0x39
                          --config 32 --ext H4_Y6xBase --dist 2 --family 0x39 --blocks-at 0x400
                          --ext-pair A:-10,0,0,0,0,0 --ext-pair B:-10,0,0,0,0,0 --dist-centre 0,0
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "block_nvm.py could not write the IMX${id}'s image (${rc})")
  endif()
endforeach()
function(session out_var file)
  execute_process(COMMAND ${IMAGE} --host auto --run-us 1100000 --platform 0xE3 --requests ${file}
                          --pair-texture -236,-75
                          --imx603-otp ${dir}/imx603.bin --imx613-otp ${dir}/imx613.bin
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block")
    message(FATAL_ERROR "the rear pair's session failed (${rc}):\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# A depth-engine session of the pair: `every` the group frames between
# two pairs (1 with every follower frame paired, 3 at the default), `least`
# the pairs that must run in its first 100 ms.
function(pair_checks on every least)
  expect_in_order("${on}"
    "DistCal module 0x39:W rev 0x2"
    "DistCal module 0x39:W rev 0x2"
    "command 0x5003 status 0x0"
    "command 0x5003 status 0x0"
    "command 0x6002 status 0x0"
    "command 0x6002 status 0x0"
    "command 0x6002 status 0x0"
    "host: rear depth: run 1: "
    "host: rear depth: run 2: "
    "rear pair: frames "
    "rear GMS: line fits "
    "FlowVFlow,SyncOutEnabled=1,"
    "flow=0,ch=0,"
    "dmaEnInfo:RSCL=0,STAT=0,BAYER=0,CLR=0,RSM=0,bes=0x80,"
    "flow=0,ch=1,"
    "dmaEnInfo:RSCL=0,STAT=0,BAYER=0,CLR=0,RSM=0,bes=0x80,"
    "PCE ChannelStopped ch 1."
    "  Channel = 0 SIF 0"
    ", refused 0, resets 1, calibration id 0"
    "rear pair: frames "
    "host: requests done: every answer as expected")
  if(on MATCHES "PDE2IC full")
    message(FATAL_ERROR "the depth filter's notice to image capture was dropped:\n${on}")
  endif()
  if(on MATCHES "Pinhole focal length is 0")
    message(FATAL_ERROR "a calibrated camera's model has no focal length:\n${on}")
  endif()
  if(NOT on MATCHES "rear pair: frames ([0-9]+), pairs run ([0-9]+), without a picture 0")
    message(FATAL_ERROR "the depth filter's rear counts are not there:\n${on}")
  endif()
  set(frames ${CMAKE_MATCH_1})
  set(pairs ${CMAKE_MATCH_2})
  math(EXPR both "2 * ${least}")
  if(frames LESS both OR pairs LESS least)
    message(FATAL_ERROR "only ${frames} rear frames reached the depth filter, ${pairs} pairs ran:\n${on}")
  endif()
  string(REGEX MATCHALL "pairs run [0-9]+" runs "${on}")
  list(LENGTH runs count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "the depth filter's info is not there before and after the tele restart:\n${on}")
  endif()
  list(GET runs 0 before)
  list(GET runs 1 after)
  string(REPLACE "pairs run " "" before "${before}")
  string(REPLACE "pairs run " "" after "${after}")
  if(NOT after GREATER before)
    message(FATAL_ERROR "no pair ran after the tele camera's restart (${before}, then ${after}):\n${on}")
  endif()
  if(NOT on MATCHES "rear depth: run [0-9]+: [0-9]+ of the map matched, [0-9]+ points, depth section")
    message(FATAL_ERROR "no pass's outputs came home with their depth section:\n${on}")
  endif()
  # Scaler 1 writes the pass's pictures in 16-bit samples, as the tele/wide
  # register set reads them (format 4; 8-bit luma, format 16, gave the
  # engine two pixels a sample and the line's padding).
  if(NOT on MATCHES "BES 1 wrote format 4;" OR on MATCHES "BES 1 wrote format 16")
    message(FATAL_ERROR "the vision picture is not in the engine's 16-bit samples:\n${on}")
  endif()
  # The wide capture took every fit's notice before the restart's reset.
  if(NOT on MATCHES "GMS notices = taken [1-9][0-9]*, refused 0, resets 1, calibration id 0")
    message(FATAL_ERROR "the wide capture took no fit's notice:\n${on}")
  endif()
  # The line fit takes more than 539 points: every pass before the tele
  # camera's restart must match that many on the shared texture (after it,
  # the tele camera's exposure starts again from its first value and the
  # two pictures differ until it settles).
  string(FIND "${on}" "PCE ChannelStopped ch 1." restart)
  string(SUBSTRING "${on}" 0 ${restart} settled)
  string(REGEX MATCHALL "rear depth: run [0-9]+: [0-9]+ of the map matched, [0-9]+ points" runs "${settled}")
  list(LENGTH runs settled_runs)
  if(settled_runs LESS least)
    message(FATAL_ERROR "only ${settled_runs} passes came home before the tele camera's restart:\n${on}")
  endif()
  foreach(run ${runs})
    string(REGEX MATCH "([0-9]+) points" _ "${run}")
    if(CMAKE_MATCH_1 LESS 540)
      message(FATAL_ERROR "a pass matched too few points for the line fit (${run}):\n${on}")
    endif()
  endforeach()
  # The fit is valid: it moves the calibration id on (each fit: the wide
  # frames name the id the last notice gave) and PPY, the totals in their
  # clamps (PPY +-28, EFL 0.9 to 1.1, x 10000).
  if(NOT on MATCHES "rear GMS: line fits ([0-9]+), CID ([0-9]+), PPX (-?[0-9]+), PPY (-?[0-9]+), EFL ([0-9]+) ")
    message(FATAL_ERROR "the depth filter's GMS totals are not there:\n${on}")
  endif()
  set(fits ${CMAKE_MATCH_1})
  set(cid ${CMAKE_MATCH_2})
  set(ppy ${CMAKE_MATCH_4})
  set(efl ${CMAKE_MATCH_5})
  if(fits LESS 1 OR NOT cid EQUAL fits OR ppy EQUAL 0 OR ppy LESS -280000 OR ppy GREATER 280000 OR efl LESS 9000
     OR efl GREATER 11000)
    message(FATAL_ERROR "no valid line fit, or totals outside their clamps (fits ${fits}, CID ${cid}, PPY ${ppy}, EFL ${efl}):\n${on}")
  endif()
  # The pairs before the restart: every `every`-th group frame of the
  # master, none left out.
  string(REPLACE "; pair: ch 0" " paired with ch 0" lines "${settled}")
  string(REGEX MATCHALL "group frame [0-9]+, 2 camera\\(s\\), synchronised[^;\n]* paired with ch 0" paired "${lines}")
  set(last "")
  set(count 0)
  foreach(p ${paired})
    string(REGEX MATCH "group frame ([0-9]+)" _ "${p}")
    if(NOT last STREQUAL "")
      math(EXPR step "${CMAKE_MATCH_1} - ${last}")
      if(NOT step EQUAL every)
        message(FATAL_ERROR "group frame ${CMAKE_MATCH_1} paired ${step} after the last, not ${every}:\n${on}")
      endif()
    endif()
    set(last ${CMAKE_MATCH_1})
    math(EXPR count "${count} + 1")
  endforeach()
  if(count LESS least)
    message(FATAL_ERROR "only ${count} pairs before the tele camera's restart:\n${on}")
  endif()
endfunction()

session(on ${requests})
pair_checks("${on}" 1 4)
session(third ${dir}/requests_third.txt)
pair_checks("${third}" 3 3)

session(off ${dir}/requests_off.txt)
expect_in_order("${off}"
  "rear pair: frames 0, pairs run 0, without a picture 0"
  "FlowVFlow,SyncOutEnabled=0,"
  "host: requests done: every answer as expected")
if(off MATCHES "Pinhole focal length")
  message(FATAL_ERROR "a rear frame reached the depth filter without the depth-engine enable:\n${off}")
endif()
file(REMOVE_RECURSE ${dir})
