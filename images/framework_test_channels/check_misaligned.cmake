# A host whose boot block lies off the word grid: the firmware refuses it
# with its reason (both the register and the doorbell handshake), answers
# with no channel table, and stays up without channels.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shared_region.cmake)
execute_process(COMMAND ${IMAGE} --host auto --misaligned-boot-block OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "main returned|host ready")
  message(FATAL_ERROR "the refused handshake went on:\n${out}")
endif()
shared_region("${out}")
shared_at(0x102 block)
string(TOLOWER "${block}" block)
expect_in_order("${out}"
  "ERR: boot block at ${block} refused: not memory the host may name"
  "host: handshake refused: no channel table"
  "no host channels")
