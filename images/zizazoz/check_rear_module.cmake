# K71x's rear camera with the host's module data for its slot (the default
# IMX405 module image, -DNVM): the driver takes the host's image rather
# than reading the part's, and the static defect counts of its one class-0
# defect answer per mode (requests_rear_module.txt; request n is "IO
# request n"; the answer's words from byte 8: channel, mode, count).
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 900000 --module-data 0 ${NVM}
                        --requests ${CMAKE_CURRENT_LIST_DIR}/requests_rear_module.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
  message(FATAL_ERROR "the rear module session failed (${rc}):\n${out}")
endif()
# The host's image replaces the part's NVM: no page of it is read.
if(out MATCHES "NVM Header ID 0405")
  message(FATAL_ERROR "the driver read the part's NVM despite the host's image:\n${out}")
endif()
# answer(N MODE COUNT): answer N in the host's room, its words from byte 8 the
# channel, the mode and the count.
function(answer n mode count)
  if(NOT out MATCHES "IO answer ${n}: message 0xe030000 in place, 1024 bytes, command 0x517 status 0x0\n[^\n]*host:   \\+8: 00000000 ${mode} ${count}( [^\n]*)?\n")
    message(FATAL_ERROR "answer ${n}: not mode ${mode} with ${count} defects:\n${out}")
  endif()
endfunction()
expect_in_order("${out}"
  "host: module data of slot 0: 6144 bytes from a file"
  "host: TERMINAL [0] IMX405:IsAttached ID: 0x0405 ch 0"
  "IO answer 2:" "IO answer 3:"
  "IO answer 6:"
  "host: IMX405: frame 0, 3608 lines of 4712 clocks"
  "command 0x101 status 0x0"
  "host: requests done: every answer as expected")
answer(2 00000000 00000008)
answer(3 00000006 00000000)
answer(6 00000000 00000008)
