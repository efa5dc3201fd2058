# The host model sends the requests of a file instead of its scenario (on
# K71x's second id, whose bus 1 carries the stand-in sensor's registers) and
# prints each answer with its words; a line that is not a request stops
# the host model before the image starts.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 200000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests.txt
                        --platform 0xe5 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "platform 0xe5, 64 boot arguments"
  "ID = 0x0000e5"
  "host: IO request 0: command 0x3609, 32 bytes, room 1024"
  "host: IO answer 0: message"
  "command 0x3609 status 0x0"
  "host:   +8: 00000001 00000010 00000100 00000002 00001234 00000002"
  "command 0x3608 status 0x0"
  "host:   +8: 00000001 00000010 00000100 00000002 12340000 00000002"
  "command 0x3 status 0x0"
  "host:   +8: 016e3600 00000006 0000000a 00000000 00000001"
  "command 0x3608 status 0x2"
  "host: requests done")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/bad_requests.txt "0x3609 zz\n")
execute_process(COMMAND ${IMAGE} --requests ${CMAKE_CURRENT_BINARY_DIR}/bad_requests.txt
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT err MATCHES "line 1: \"zz\" is not a 32-bit number")
  message(FATAL_ERROR "a bad request line was taken (${rc}): ${err}")
endif()
# A pool configuration is taken in its own form's length: channel 0's raw
# pool from 36 words, the picture pool's refused (status 1) in as many;
# the raw buffers lent then come back with their addresses and blocks.
execute_process(COMMAND ${IMAGE} --host auto --run-us 300000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_pools.txt
                        --platform 0xe5 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the pool configurations (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "command 0x117, 152 bytes" "command 0x117 status 0x0"
  "ch0 pool 1 configuration of 152 bytes, 156 needed: refused" "command 0x117 status 0x1"
  "host: lend step 3: 2 buffers to pool id 3"
  "pool id 3 tag 0xb0f0000, 1 block(s), length word 0x0, argument 0x30000000 (unused, as lent)"
  "pool id 3 tag 0xb0f0001, 1 block(s), length word 0x0, argument 0x30000000 (unused, as lent)"
  "command 0x104 status 0x0"
  "[MSC] CMD = 0x10b: channel 6 past the 6 records" "1024 bytes, command 0x10b status 0x1"
  "[MSC] CMD = 0x10c: channel 7 past the 6 records" "1024 bytes, command 0x10c status 0x1"
  "host: requests done: every answer as expected")
# Lent past a pool's size: each refused buffer comes back at once.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_overlend.txt
                        --platform 0x100E3 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR NOT out MATCHES "host: requests done: every answer as expected")
  message(FATAL_ERROR "lending past the pool's size (${rc}):\n${out}")
endif()
string(FIND "${out}" "host: IO request 3: command 0x1," stop_at)
string(SUBSTRING "${out}" 0 ${stop_at} before_stop)
string(REGEX MATCHALL "pool id 136 [^\n]*\\(unused, as lent\\)" early "${before_stop}")
string(REGEX MATCHALL "pool id 136 [^\n]*\\(unused, as lent\\)" all "${out}")
list(LENGTH early n_early)
list(LENGTH all n_all)
if(NOT n_early EQUAL 48 OR NOT n_all EQUAL 64)
  message(FATAL_ERROR "lent 64 to a pool of 16: ${n_early} back before STOP (48 wanted), ${n_all} in all (64):\n${out}")
endif()
# "@frames N" waits N sensor frames before the next request.
execute_process(COMMAND ${IMAGE} --host auto --run-us 800000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_frames.txt
                        --platform 0x100E3 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
expect_in_order("${out}"
  "command 0x100 status 0x0"
  "host: wait step 3: 3 sensor frames"
  "host: sensor: frame 0," "host: sensor: frame 1," "host: sensor: frame 2,"
  "host: IO request 4: command 0x101"
  "host: requests done: every answer as expected")
if(out MATCHES "sensor frames came: WRONG")
  message(FATAL_ERROR "the wait for sensor frames ran out:\n${out}")
endif()
# The Y6x boards' BackWide IMX603 streams over the serial link: the start
# trains the receiver and the sensor, each frame reaches the capture, whose
# local raw buffers hold the sensor's full 4224 x 3024, and whose pixel
# path, binned by 2 as the IMX603's tuning asks for this configuration,
# fits the controller's front-end buffers (never refused); no picture
# buffer is lent and the board's video flow is not set up, so the metadata
# buffers come back unused. The IMX603 names its module's first flag, so
# the flow gives its channel the blur-metric filter.
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_wide.txt
                        --platform 0xe0 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Frame done timeout" OR out MATCHES "the link is down"
   OR out MATCHES "FEPBufSz")
  message(FATAL_ERROR "the BackWide stream failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "IMX603::IsAttached OK"
  "CH0: ENABLING BLURM FILTER!"
  "BackWide: sensW: 4224, sensH: 3024"
  "CLPDPRidez::LinkTraining() with freq: 9000000000"
  "***** IMX603: Using AUX-LESS LPDP configuration *****"
  "IMX603 Man Fast Link Training Passed: 0x4d"
  "command 0x100 status 0x0"
  "BUF_T2H return: 1 descriptor(s)"
  "Sensor frm cnt: "
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
# The built-in session on the Y6x boards runs the BackWide IMX603's life
# on channel 0: probed through its rails, configured at 24 MHz, its output
# level, its AUX-less link trained, mode 0's frames (3822 lines of 2224
# clocks at 1.02 GHz, 8.33 ms) over the link, their metadata buffers back,
# unused (no picture is lent), and lent again while the channel streams: no
# frame goes without host metadata.
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --platform 0xe0 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "the link is down" OR out MATCHES "Cannot get host meta buffer"
   OR out MATCHES "Host metadata unavailable")
  message(FATAL_ERROR "the Y6x session failed (${rc}):\n${out}")
endif()
expect_in_order("${out}"
  "QuavGPIO: 1"
  "IMX603::IsAttached : SensorID(at 0000): 0603  LINE:780"
  "splitPD cap 2642448"
  "host: lend step"
  "[ISP] CMD = 0x100 [CISP_CMD_CH_START]"
  "IMX603: running at 24mHz"
  "HsOutputVoltage (indv) IMX603: 300 mV: reg: 0x08"
  "***** IMX603: Using AUX-LESS LPDP configuration *****"
  "IMX603 Man Fast Link Training Passed"
  "command 0x100 status 0x0"
  "[ISP] Channel 0 Start takes total "
  "host: IMX603: frame 0, 3822 lines of 2224 clocks, 8333 us"
  "host: IMX603: frame 1, 3822 lines of 2224 clocks, 8333 us"
  "host: BUF_T2H return: 1 descriptor(s)"
  "host: BUF_H2T lend again: buffer "
  "host: IMX603: frame 6,"
  "command 0x101 status 0x0"
  "[ISP] Channel 0 Stop takes total "
  "command 0x104 status 0x0"
  "host: requests done: every answer as expected")
# "--dump-frames DIR" writes each frame's raw input as DIR/frame-N-raw.bin.
set(dump ${CMAKE_CURRENT_BINARY_DIR}/zizazoz_dump_frames)
file(REMOVE_RECURSE ${dump})
file(MAKE_DIRECTORY ${dump})
execute_process(COMMAND ${IMAGE} --host auto --run-us 1500000 --platform 0x100E3 --dump-frames ${dump}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${dump}/frame-1-raw.bin)
  message(FATAL_ERROR "no frame dumped (${rc}):\n${out}")
endif()
file(SIZE ${dump}/frame-1-raw.bin raw_bytes)
if(NOT raw_bytes EQUAL 552960)
  message(FATAL_ERROR "frame 1's raw input is ${raw_bytes} bytes, not 552960")
endif()
expect_in_order("${out}" "host: dump: ${dump}/frame-0-raw.bin, 552960 bytes"
                "host: dump: ${dump}/frame-1-raw.bin, 552960 bytes")
file(REMOVE_RECURSE ${dump})
