# Boots the kernel test image of one image's configuration: the banner names
# the image, the platform starts, the endpoint table printed is the image's
# (ENDPOINTS: "number/name/depth" entries separated by commas, in table
# order; empty for none), the start-up context becomes "init" on CPU 0's
# own init stack of the configured size, main returns.
include(${CMAKE_CURRENT_LIST_DIR}/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME} exited with ${rc}:\n${out}")
endif()
set(expected " - Client: ${NAME} ziv-build 1.0 (1)" "Modules:" "init: platform start answered 0x0")
set(count 0)
if(NOT ENDPOINTS STREQUAL "")
  string(REPLACE "," ";" entries "${ENDPOINTS}")
  foreach(entry IN LISTS entries)
    string(REPLACE "/" ";" fields "${entry}")
    list(GET fields 0 number)
    list(GET fields 1 name)
    list(GET fields 2 depth)
    list(APPEND expected "init: endpoint ${number} \"${name}\" depth ${depth}\n")
    math(EXPR count "${count} + 1")
  endforeach()
endif()
list(APPEND expected "init: ${count} endpoints\n" "init: the start-up context is now thread \"init\""
     "init: its stack is CPU 0's init stack, " "# halt 2 (main returned)")
expect_in_order("${out}" ${expected})
