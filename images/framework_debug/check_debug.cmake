# Boots one framework channel test image with the host model and checks what
# the debug agent must make true on "DEBUG", at this build's handle width:
# the root and its newest top-level object (the start-up's machine registry
# "FSMMan"), a look-up by name, a debug level
# set to 300 reads back 255 with the level before returned, a made-up handle
# refused with status 1, the one state machine found by index and by table
# name and its level clamped the same way, the pool status as text, and a
# command above 28 answered "not handled".
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "debug [a-z]+: WRONG")
  message(FATAL_ERROR "the debug tool found a fault:\n${out}")
endif()
expect_in_order("${out}"
  "host: host ready"
  "host: debug> root"
  "host: debug root: handle 0x" "\"ROOT\" level 20, "
  "host: debug> child $root 0"
  "host: debug child: handle 0x" "\"FSMMan\" level 20, "
  "host: debug> find ISRManager"
  "host: debug find: handle 0x" " level 20, 0 children"
  "host: debug> setlevel $ISRManager 300"
  "host: debug setlevel: set; the level before was 20"
  "host: debug level: level 255"
  "host: debug> children 0x40"
  "host: debug children: status 1 (refused: bad handle, name or index)"
  "host: debug fsms: 1 state machines"
  "host: debug fsm: handle 0x" "\"Lamp\""
  "host: debug fsmfind: handle 0x"
  "host: debug fsmsetlevel: set; the level before was 10"
  "host: debug fsmlevel: level 255"
  "host: debug pools: 239 bytes of text"
  "host: debug|   Queues: Total: "
  "host: debug|   Mailboxes: Total: 128, Available = "
  "host: debug> cmd 40"
  "host: debug cmd: status 2 (not handled)")
# The machine found by index is the one found by its table name.
string(REGEX MATCH "debug fsm: handle (0x[0-9a-f]+)" m1 "${out}")
set(byIndex ${CMAKE_MATCH_1})
string(REGEX MATCH "debug fsmfind: handle (0x[0-9a-f]+)" m2 "${out}")
if(NOT byIndex OR NOT byIndex STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "FSM by index (${byIndex}) and by name (${CMAKE_MATCH_1}) differ:\n${out}")
endif()
