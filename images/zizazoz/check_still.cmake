# Kaltro's channel 4 streams into pictures; once streaming the host sets
# the frame history's depth to two (the newest frame picked) and, back to
# back with the video, asks for a still of one frame (requests_still.txt).
# Both answers are the header alone with status 0. The still comes on its
# own on the sink's still pin, at once: the still picture (pool id 143),
# its host metadata (144) and the raw frame it was made from (139), its
# metadata naming that frame and its size; the frame is one the sensor had
# sent before the request, the newest the history held. Its picture equals
# numpy's back end on that raw frame within one code
# (tools/camera/picture_check.py), as every preview picture does. A
# retained still comes without the raw frame (it stays in history), a
# still by a queue index past the history's frames is of the newest: three
# stills, each checked so. After
# the stop every lent buffer is back, the still flow holds no job, and
# the kernel-object pools hold what the same session without the still
# leaves: the still's way gave back what it took. Algorithm control names
# each still as it joins its queue and as it starts.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
set(dump ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_still_dump)
file(REMOVE_RECURSE ${dump})
file(MAKE_DIRECTORY ${dump})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_still.txt --dump-frames ${dump}
                        --debug "find FlowSFlow" --debug "info $FlowSFlow" --debug pools
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception" OR out MATCHES "did not take frame")
  message(FATAL_ERROR "exited with ${rc}, a wrong answer or a frame waited for in vain:\n${out}")
endif()
expect_in_order("${out}" "still: answer of 0x128, 1024 bytes, status 0" "command 0x128 status 0x0"
  "still: answer of 0x12a, 1024 bytes, status 0" "still: 1 asked, from frames " "command 0x12a status 0x0"
  "BUF_T2H delivery, pin 44: 3 descriptor(s), metadata 12 bytes" "BUF_T2H group: pool ids 143, 144, 139; sizes "
  "still: frame " ", 640 x 480, " ", picture of 2 planes, host metadata of frame " ", still byte 1, frame type 0"
  "BUF_T2H group: pool ids 143, 144; sizes " " retained, picture of 2 planes"
  "BUF_T2H group: pool ids 143, 144, 139; sizes " "still: frame "
  "CMD = 0x101 [CISP_CMD_CH_STOP]" "host: requests done: every answer as expected"
  "flow=1,ch=4,inFrameQSize=0,ispJobQSize=0,pplInfoQSize=0(2nd:0)" "jobPendingCnt=0")
# Handed over at once: before the preview of the next frame.
string(REGEX MATCH "still: frame ([0-9]+)," still "${out}")
set(frame ${CMAKE_MATCH_1})
math(EXPR next "${frame} + 1")
# Algorithm control names the still as it joins its queue, then as it starts.
expect_in_order("${out}" "Algo: ch=4,frame=${frame},sMS=0,pMS=1,syncTag="
  ",flash=0,hrOn=0,state=1,mpOn=0,msOn=0,mp=0,ms=0,s=1" "Algo: frame=${frame},ch=4,mp=0,ms=0,still=1")
expect_in_order("${out}" "BUF_T2H group: pool ids 143, 144, 139; sizes 307200+153600, 17344, 552960; frame counter ${frame}"
  "BUF_T2H group: pool ids 136, 137; sizes 17344, 307200+153600; frame counter ${next}")
file(WRITE ${dump}/host.log "${out}")
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../../tools/camera/picture_check.py ${dump} --log ${dump}/host.log
                OUTPUT_VARIABLE oracle ERROR_VARIABLE oracle RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${dump})
string(REGEX MATCHALL "\\(pool 143\\): as numpy" stills "${oracle}")
list(LENGTH stills stills)
if(NOT rc EQUAL 0 OR NOT oracle MATCHES "picture of frame ${frame} \\(pool 143\\): as numpy" OR NOT stills EQUAL 3
   OR NOT oracle MATCHES "picture oracle: [0-9]+ pictures checked, 0 wrong")
  message(FATAL_ERROR "the still picture is not numpy's:\n${oracle}")
endif()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/requests_still.txt lines)
list(FILTER lines EXCLUDE REGEX "^(#|0x12[8A] )")
string(REPLACE ";" "\n" lines "${lines}")
set(without ${CMAKE_CURRENT_BINARY_DIR}/requests_still_without.txt)
file(WRITE ${without} "${lines}\n")
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --platform 0x100E3 --requests ${without} --debug pools
                OUTPUT_VARIABLE plain)
foreach(run out plain)
  string(REGEX MATCHALL "(Queues|Mailboxes|Signals|Mutexes|Semaphores): Total: [0-9]+, Available = [0-9]+" ${run}_pools "${${run}}")
endforeach()
if(NOT out_pools OR NOT out_pools STREQUAL plain_pools)
  message(FATAL_ERROR "pools after the still session: ${out_pools}\nwithout the still: ${plain_pools}")
endif()
