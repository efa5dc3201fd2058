# The camera's framework test image with --host console and the script as
# the host, its shared region where the console's alloc put it: before
# anything runs the image's place; the firmware's offer
# in registers 0..4 and 7; the boot block and the answer written by hand;
# the table's start in register 0 and its first entry read back; host
# ready taken (register 3 back to 0); the logger's "SHAREDMALLOC" request
# and its "TERMINAL" texts as doorbells; the top controller's block, its
# "IO_T2H" request and the block's free; one "IO" request answered in
# place "not accepted now". Every input line gets exactly one "# idle".
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/framework_console.cmake)
framework_console_session(out "# error|# halt|host: " 0x40000000)
expect_in_order("${out}"
  "# alloc 0x4000\n" "# alloc 0x4000000\n"
  "# mreg 0 0x00000007\n" "# mreg 1 0x0000ef40\n" "# mreg 2 0x00000100\n" "# mreg 3 0x06000000\n"
  "# mreg 4 0x00000000\n" "# mreg 7 0x52555a2a\n"
  "# mreg 0 0x04010000\n" "# mreg 7 0x52555a2a\n"
  "# peek 5445524d494e414c00000000\n"          # "TERMINAL"
  "# peek 02000000000000000003000000070104\n"  # kind 2, group 0, depth 768, ring +0x700
  "# doorbell 0x8\n"                           # "SHAREDMALLOC" (group 3)
  "# mreg 3 0x00000000\n"
  "# doorbell 0x1\n"                           # "TERMINAL" (group 0)
  "# peek 02000404"                            # a text in the first slot, sent one way
  "# peek 008005040800000040000000\n"          # "IO_T2H": the block, 8 bytes, room 64
  "# peek 00800504\n"                          # the block freed on "SHAREDMALLOC"
  "# doorbell 0x2\n"                           # "IO" answered (group 1)
  "# peek 0100030408000000\n"                  # in place, given back, 8 bytes
  "# peek 10000600\n")                         # command 0x10, status 0x0006
