# A host whose shared region reaches into the firmware's RAM: the firmware
# refuses the boot block with its reason, still answers the handshake (no
# table in register 0, the handshake word in register 7) and stays up
# without channels instead of returning from main.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --shared-at 0x0BE00000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
# Its scenario never completes: the run's end cuts it off (exit 4).
if(NOT rc EQUAL 4)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "main returned|host ready")
  message(FATAL_ERROR "the refused handshake went on:\n${out}")
endif()
expect_in_order("${out}"
  "host: shared region 0xbe00000+0x400000"
  "ERR: boot block at 0xbe00100 refused: shared region overlaps the firmware's RAM"
  "host: handshake refused: no channel table (given 0xbe10004)"
  "fw: no host channels")
