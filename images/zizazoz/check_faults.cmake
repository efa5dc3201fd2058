# Sessions a host meets when something on the firmware's side runs short
# or is refused: each request still gets its answer, an error where it
# must, and nothing is left running behind the host's back.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
function(session name)
  execute_process(COMMAND ${IMAGE} --host auto ${ARGN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "# halt" OR out MATCHES "Exception")
    message(FATAL_ERROR "${name} (${rc}):\n${out}")
  endif()
  expect_in_order("${out}" "host: requests done: every answer as expected")
  set(out "${out}" PARENT_SCOPE)
endfunction()

# K71x's two cameras started together: the front one's start cannot lay
# its raw buffers in the shared region (the rear's AF-engine outputs hold
# 5 x 3.35 MB of it, the registration filter's lists some more; its second
# raw buffer finds no room) and is refused,
# stopped again; its
# stop, the returns and STOP are answered, the whole region given back.
session("two cameras started" --run-us 2500000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_dual_start.txt)
expect_in_order("${out}"
  "host: IO request 8: command 0x100"
  "Flow: no host block of 6707838 bytes for raw buffer 1 of channel 2"
  "[MSC] ch 2: start refused, the channel stopped again"
  "command 0x100 status 0x1"
  "command 0x101 status 0x0" "command 0x101 status 0x0"
  "command 0x104 status 0x0" "command 0x104 status 0x0"
  "command 0x1 status 0x0")
string(FIND "${out}" "host: IO answer 11:" stopped)
string(SUBSTRING "${out}" ${stopped} -1 after_stop)
if(after_stop MATCHES "IMX414: frame [0-9]+[^\n]*over the link\n[^\n]*FrontRGB")
  message(FATAL_ERROR "the refused channel still streams after its stop:\n${after_stop}")
endif()

# The BackWide IMX603 carries its module memory: the host gives its slot
# no data of its own, so an OTP image of 8 single defects inside mode 0's
# window answers 0x517 mode 0 with a count of 8.
set(otp ${CMAKE_CURRENT_BINARY_DIR}/imx603_otp_8_defects.bin)
set(defects)
foreach(k RANGE 7)
  math(EXPR row "100 + 100 * ${k}")
  math(EXPR column "200 + 100 * ${k}")
  list(APPEND defects --defect 4,${row},${column})
endforeach()
execute_process(COMMAND python3 ${TOOLS}/imx603_otp.py ${otp} ${defects} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "imx603_otp.py exited with ${rc}")
endif()
session("the IMX603's defects" --run-us 600000 --platform 0xe0 --imx603-otp ${otp}
        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_defects.txt)
expect_in_order("${out}"
  "NVM Header fe 00 01 00"
  "command 0x517 status 0x0"
  "host:   +8: 00000000 00000000 00000008"
  "command 0x1 status 0x0")

# Kaltro's channel 4 (requests_standby.txt, request n is "IO request n").
# The local-histogram switch is refused while the channel streams (2),
# routed to the stream controller in standby (which keeps it: 0); the standby word 0 on a streaming channel does nothing, 2 puts
# it in standby (no sensor frame in the 200 ms after), 0 brings it back;
# a stop from standby is answered at once with 0 and leaves the channel
# configured: standby is then refused (2) and a start streams again.
session("standby" --run-us 3000000 --platform 0x100E3 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_standby.txt)
function(answered n id status)
  string(FIND "${out}" "host: IO answer ${n}: message 0xe030000 in place, 1024 bytes, command ${id} status ${status}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "answer ${n} is not command ${id} with status ${status}:\n${out}")
  endif()
endfunction()
answered(4 0xc01a 0x2)
answered(5 0x103 0x0)
answered(6 0x103 0x0)
answered(8 0x103 0x0)
answered(10 0x103 0x0)
answered(11 0xc01a 0x0)
answered(12 0x101 0x0)
answered(13 0x103 0x2)
answered(14 0x100 0x0)
answered(16 0x101 0x0)
string(REGEX MATCH "wait step 7: 200000 us\n(.*)IO request 8:" paused "${out}")
if(paused MATCHES "sensor: frame")
  message(FATAL_ERROR "frames came while the channel was in standby:\n${paused}")
endif()
string(REGEX MATCH "IO request 12:[^\n]*\n(.*)IO answer 12:" stopping "${out}")
if(stopping MATCHES "did not stop")
  message(FATAL_ERROR "the stop from standby waited for a frame:\n${stopping}")
endif()
expect_in_order("${out}" "wait step 9: 3 sensor frames" "sensor: frame 2," "IO request 10:"
                "wait step 15: 2 sensor frames" "sensor: frame 1," "IO request 16:")
