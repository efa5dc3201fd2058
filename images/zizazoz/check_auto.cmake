# Boots the camera firmware with its board and the host model of its
# driver and checks, in order: the handshake and channel table, the
# environment report, the controllers "MAIN" makes, and the built-in
# requests answered as the host model expects (configuration, an I2C
# write and its read-back on the sensor model, an absent device with its
# five retries, bus 16, lengths past the 32-bit word, a command not built
# yet), then the DEBUG tool finding the drivers and controllers.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 300000 --debug "find RidezConfigDrv" --debug "find Smb0"
                        --debug "find Smb3" --debug "find ISP" --debug "info $Smb0"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "WRONG")
  message(FATAL_ERROR "the host model found a fault:\n${out}")
endif()
expect_in_order("${out}"
  "host: handshake offered: channels 7, table area 61248 bytes"
  "host: channel table at"
  "every channel as laid out"
  "host: host ready"
  "Application : zizazoz"
  "host: TERMINAL [0] ISP: ready"
  "host: IO answer 0: message"
  "command 0x3 status 0x0 (as expected)"
  "host:   +8: 016e3600 00000006 0000000a 00000000 00000001"
  "[ISP] I2C BUS = 0x0 I2C write addr 0x10 subAddr 0x3000 subAddrLen 2 data 0xbeef dataLen 2"
  "command 0x3609 status 0x0 (as expected)"
  "I2C read done addr 0x10 subAddr 0x3000 subAddrLen 2 dataLen 2 data 0xbeef0000"
  "command 0x3608 status 0x0 (as expected)"
  "Smb0: I2C read failed, retry 0."
  "Smb0: I2C read failed, retry 1."
  "Smb0: I2C read failed, retry 2."
  "Smb0: I2C read failed, retry 3."
  "Smb0: I2C read failed, retry 4."
  "Smb0:Read Over RETRYCOUNT"
  "command 0x3608 status 0x1 (as expected)"
  "invalid I2C: [0, 15]"
  "command 0x3608 status 0x1 (as expected)"
  "command 0x3608 status 0x2 (as expected)"
  "command 0x3608 status 0x2 (as expected)"
  "command 0x3609 status 0x2 (as expected)"
  "[ISP] CMD = 0x01 not built yet"
  "command 0x1 status 0x1 (as expected)"
  "host: requests done: every answer as expected"
  "host: debug> find RidezConfigDrv"
  "host: debug find: handle"
  "host: debug> find Smb0"
  "host: debug find: handle"
  "host: debug> find Smb3"
  "host: debug find: handle"
  "host: debug> find ISP"
  "host: debug find: handle"
  "host: debug| OBJECT: Smb0"
  "host: debug|   Base addr: 0x22c110000"
  "host: debug|   errDetected = 5")
