# Neuvar with --host console and the script as the host: before anything
# runs the image's place; the firmware's offer in registers 1 and 7; the
# framework console's refusals; no automatic host speaks. Every input line
# gets exactly one "# idle".
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../framework_test_channels/framework_console.cmake)
framework_console_session(out "# halt|host: " "0x[0-9a-f]+")
expect_in_order("${out}"
  "# mreg 1 0x0000f340\n"  # the table area, 62,272 bytes
  "# mreg 7 0x52555a2a\n"  # the handshake word
  "# error mreg: a register 0..7"
  "# error ring: a group 0..31"
  "# mreg 7 0x52555a2a\n")
