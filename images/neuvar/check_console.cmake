# Neuvar with --host console and the script as the host: before anything
# runs the image's place; the firmware's offer in registers 1 and 7; the
# framework console's refusals; no automatic host speaks. Every input line
# gets exactly one "# idle".
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host console INPUT_FILE ${SCRIPT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "# halt|host: ")
  message(FATAL_ERROR "the firmware stopped, or the automatic host spoke:\n${out}")
endif()
if(NOT out MATCHES "^# image 0x[0-9a-f]+ [0-9]+\n")
  message(FATAL_ERROR "the first line is not the image's place:\n${out}")
endif()
expect_in_order("${out}"
  "# mreg 1 0x0000f340\n"  # the table area, 62,272 bytes
  "# mreg 7 0x52555a2a\n"  # the handshake word
  "# error mreg: a register 0..7"
  "# error ring: a group 0..31"
  "# mreg 7 0x52555a2a\n")
file(STRINGS ${SCRIPT} lines)
list(LENGTH lines inputs)
string(REGEX MATCHALL "# idle [0-9]+\n" idles "${out}")
list(LENGTH idles answered)
if(NOT answered EQUAL inputs)
  message(FATAL_ERROR "${inputs} input lines (with the start, without quit) but ${answered} idle lines:\n${out}")
endif()
