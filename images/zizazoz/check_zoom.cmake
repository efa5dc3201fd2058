# A host zoom of 2.0x on K71x's streaming channel 0 with output 0 at
# 1920 x 1080 reaches the capture: before it the readout is the whole
# 4224 x 3176 frame and the back-end scaler takes it whole; three frames
# after it the readout window is the centred crop the zoom's limits allow
# (the back end's output of 1920 bounds the zoom at the crop's ratio), the
# raw crop and the front and back ends' inputs shrunk with it, and the
# engine's back-end scaler, whose source is the side-by-side binned frame
# (half the raw width: 2112 x 3176, then 1920 x 2896, the 3840 sensor
# columns of the 1920 the back-end crop takes in the front end's halved
# ones), crops it to the zoom's back-end crop (the front end's output
# width whole, 2888 of the 2896 lines, taken one to one) and scales it up
# to the stream's 4224 x 3176 pictures, 1.1x across as down, which the
# host checks
# whole; the zoom (a multi-camera zoom of one entry, every output at
# 2.0x) is answered at its factors. Which picture that is depends on
# whether the stream lost its second sensor frame (the K71x rear stream's
# open fault, docs/camera.md), so its number is not checked.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 1000000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_zoom.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "OutputIndex 0: En=1"
  "BES 0 on src 2112x3176 out 4224x3176 crop 0,0 step 32768 65536; BES 0 taps"
  "readout [0 0 4224 3176] raw crop [0 0 4224 3176]"
  "(zoom of channel 0 at 2048)"
  "command 0x3402 status 0x0 (as expected)"
  "+8: 00000001 08000800 00000800"
  "BES 0 on src 1920x2896 out 4224x3176 crop 0,0 step 29789 59593; BES 0 taps"
  "host: rear picture: frame "
  "zoom of channel 0 at 2048: engine now: engine: go"
  "readout [192 144 3840 2896] raw crop [0 0 3840 2896] front end [0 0 1920 2896] back end [0 0 1920 2888]"
  "requests done: every answer as expected")
