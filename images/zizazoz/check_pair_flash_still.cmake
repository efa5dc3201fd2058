# Y63B's rear pair in its multi-camera session with a history of two frames
# on both channels and a flash on channel 0, the session's primary
# (requests_pair_flash_still.txt, --flash lm3566). The groups of the
# flash's capture frames are capture groups: the primary's frame goes at
# once as a still on channel 0's still pin (its picture, pool id 7, and
# host metadata, 8), its sync word naming one camera, because the host
# marked no secondary for a multi-camera flash: channel 1's frame of each
# such tag is dropped ("FV: Drop still frame"). The lit frames' stills
# carry the flash byte and the flash mark, the frames of the flash's
# exposure bracket their bracket index in order (a bracket frame whose tag
# found no pair is dropped, so an index may be skipped: which ones turns
# on where the follower's frames fall); no still comes from channel 1. After the stops every lent buffer is back.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1700000 --platform 0xE3 --shared-mib 512 --flash lm3566
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_pair_flash_still.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "no host block"
   OR NOT out MATCHES "requests done: every answer as expected")
  message(FATAL_ERROR "the pair's flash failed (${rc}):\n${out}")
endif()
expect_in_order("${out}" "pair still: a flash on ch 0, its main-flash frame owed as a still" "command 0x21c status 0x0"
  "FV: Drop still frame " " from ch 1. pMasterCh 0"
  "pair still: ch 0 on pin 4, 2 buffer(s), frame " ", 4224 x 3024, " " in sync, host metadata of frame " ", still byte 1, frame type 0, sync word 0x8"
  " (tag " ", 1 cameras), flash byte 1, flash mark 0x1; a still of the flash, of one camera"
  "pair still: ch 0 on pin 4" ", bracketing frame mark 1"
  "command 0x101, 12 bytes")
if(out MATCHES "pair still: ch 1 on pin 14")
  message(FATAL_ERROR "a still from channel 1, which no flash marked:\n${out}")
endif()
# Algorithm control starts each of those stills with its two lines: the
# frame and tag the host's still names, multi-pass mode 2 (the frame
# history's flash tuning in bits 12-15 of the still's pass word), one
# camera in sync, the primary under the session's multi-sensor control;
# the main-flash still carries the flash byte.
expect_in_order("${out}"
  "Algo: frame=" ",ch=0,mp=2,ms=0,still=1,prevMS=1,statMS=1,syncTag=" ",chInSync=1,gdc=0,skipDepth=0"
  "Algo: frame=" ",ch=0,flash=1," ",hrOn=0," ",PB=0," ",bNightMode=0,bGenPyramid=0"
  "pair still: ch 0 on pin 4")
string(REGEX MATCHALL "Algo: frame=[0-9]+,ch=0,mp=2,ms=0,still=1,prevMS=1,statMS=1,syncTag=[0-9]+,chInSync=1"
       started "${out}")
string(REGEX MATCHALL "pair still: ch 0 on pin 4, 2 buffer\\(s\\), frame [0-9]+, [^\n]*\\(tag [0-9]+," stills "${out}")
list(LENGTH stills n)
if(n EQUAL 0)
  message(FATAL_ERROR "no still of channel 0:\n${out}")
endif()
foreach(s IN LISTS stills)
  string(REGEX REPLACE ".*, frame ([0-9]+), .*\\(tag ([0-9]+),.*" "\\1,\\2" ft "${s}")
  string(REPLACE "," ";" ft "${ft}")
  list(GET ft 0 f)
  list(GET ft 1 t)
  list(FIND started "Algo: frame=${f},ch=0,mp=2,ms=0,still=1,prevMS=1,statMS=1,syncTag=${t},chInSync=1" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the still of frame ${f}, tag ${t} started without its line:\n${started}")
  endif()
  # The flash still runs its passes (2 to 4: no statistics header asks for
  # pass 1), each its own engine request on the channel's source, and goes
  # out once, after the last, with the picture that pass wrote (the host
  # model holds every plane written).
  string(FIND "${out}" "Algo: frame=${f},ch=0,mp=2," from)
  string(SUBSTRING "${out}" ${from} -1 rest)
  string(FIND "${rest}" "VideoFlow OutputFrame:[1] ch=0,frame=${f}," to)
  string(SUBSTRING "${rest}" 0 ${to} window)
  string(REPLACE ";" "|" window "${window}")
  string(REGEX MATCHALL "engine: go [0-9]+: source 5 [^\n]*" passes "${window}")
  list(LENGTH passes np)
  if(to EQUAL -1 OR NOT np EQUAL 3)
    message(FATAL_ERROR "the still of frame ${f} ran ${np} pass(es) before its output, not 3:\n${passes}")
  endif()
  # Only the last pass runs the back-end scaler: the earlier ones write no
  # picture, even on a bank whose picture DMA an earlier still left on
  # (its address one the host already holds).
  list(GET passes 0 p2)
  list(GET passes 1 p3)
  list(GET passes 2 p4)
  foreach(p IN ITEMS "${p2}" "${p3}")
    if(p MATCHES "[|] out format [0-9]+[|]")
      message(FATAL_ERROR "a pass of frame ${f} without the scaler wrote a picture:\n${p}")
    endif()
  endforeach()
  if(NOT p4 MATCHES "[|] out format 20[|]")
    message(FATAL_ERROR "the last pass of frame ${f} wrote no picture:\n${p4}")
  endif()
endforeach()
