# The finger-occlusion filter's host rows in the image: 0x6901 reads the
# switch that 0x6900 set (off, on, off), and 0x6900 without its byte is
# refused.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 400000 --requests ${CMAKE_CURRENT_LIST_DIR}/requests_fod.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
string(REGEX MATCHALL "1024 bytes, command 0x6901 status 0x0\n[^\n]*host:   \\+8: 00000000 0000000[0-9]" reads "${out}")
set(got "")
foreach(r IN LISTS reads)
  string(REGEX REPLACE ".* 0000000([0-9])$" "\\1" bit "${r}")
  list(APPEND got ${bit})
endforeach()
if(NOT got STREQUAL "0;1;0")
  message(FATAL_ERROR "0x6901 read back ${got}, not 0;1;0:\n${out}")
endif()
expect_in_order("${out}" "CMD = 0x6900: 12 bytes, 13 needed" "command 0x6900 status 0x1"
  "host: requests done: every answer as expected")
