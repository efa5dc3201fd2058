# The always-on processor's rings through the host model: four endpoints
# set up, the rate requests and their replies, a relayed bus read through
# the channel's property, 1000 samples at 200 Hz with
# sequence 500 withheld, a ping on each endpoint answered in kind, and
# the motion capture's statistics as "DEBUG" reports them (the withheld
# sample's loss with the ring's offsets and the attitudes); the lens
# controller has no dynamic-voltage model for K71x.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 5600000 --platform 0xe5 --aon-samples 1000
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_aon.txt
                        --debug "find MotionCaptureRadez" --debug "info $MotionCaptureRadez"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "always-on WRONG")
  message(FATAL_ERROR "the always-on peer saw a wrong packet:\n${out}")
endif()
# The neural engine's endpoint set on the way: its ring hears the wrapper
# line through the kernel's identifier of it.
if(out MATCHES "IOP ring [A-Za-z]+: interrupt [0-9]+ not registered")
  message(FATAL_ERROR "a media-bus ring without its interrupt:\n${out}")
endif()
expect_in_order("${out}"
  "FlowRidezLensController: platform ID 0xe5 is not support DVC feature"
  "(always-on endpoint 0)"
  "command 0x4606 status 0x0 (as expected)"
  "(always-on endpoint 3)"
  "command 0x4606 status 0x0 (as expected)"
  "host: always-on: type 4 {0, 213, 200}, length 52"
  "Send MotionData Rate to Radez. ReturnCode: 0, Send Value: 200"
  "Get MotionData Rate from Radez. ReturnCode: 0, Get Value: 200"
  "host: always-on: type 32, length 53, device 0x33 register 0x10 count 1"
  "SendI2CReadMsgToRadez() return = 0, readData = 90"
  "command 0x122 status 0x0"
  "GetMotionDataRate() return = 0, readData = 200"
  "Lost one sample here" "MC: in ring rd " " before the read, rd " "MC: attitude ("
  "host: always-on: 1000 samples sent at 200 Hz on endpoints 0 and 3, sequence 500 withheld on 0"
  "host: always-on: ping back on endpoint 0: type 128, category 2, 47 bytes"
  "host: always-on: ping back on endpoint 1: type 128, category 2, 47 bytes"
  "host: always-on: ping back on endpoint 2: type 128, category 2, 47 bytes"
  "host: requests done: every answer as expected"
  "host: debug| frameSkipped is 1"
  "host: debug| receivedFrames is 1003")
