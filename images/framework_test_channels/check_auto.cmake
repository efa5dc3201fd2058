# Boots one framework channel test image with the host model and checks, in
# order, what the firmware must make true: the handshake registers, the
# host's boot block taken (boot arguments cut to 64, no extra heap without
# a size), the neural engine's progress codes 1 to 9, the channel table
# read back byte for byte, the host-ready wait, and the "IO" requests
# answered in place and in request order, the one pointing into firmware
# memory refused with an empty answer; the logger's slots allocated over
# "SHAREDMALLOC" and its text on "TERMINAL" with its kinds; in the
# camera build, the suspend and resume and the core dump the host asks for; ten texts between two
# ticks of a doorbell cadence reach the host with one doorbell.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shared_region.cmake)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "MISMATCH|WRONG|MOVED|ERR: boot")
  message(FATAL_ERROR "the host model found a fault:\n${out}")
endif()
# Wherever the host put its region (its allocator, or --shared-at), the
# firmware takes it.
shared_region("${out}")
shared_at(0x100 boot)
shared_at(0x10004 area_at)
shared_at(0x10040 table)
shared_at(0x40000 slots_at)
shared_at(0x30000 io0)
shared_at(0x30200 io2)
shared_at(0x30300 io3)
math(EXPR shared_hex "${SHARED_BASE}" OUTPUT_FORMAT HEXADECIMAL)
# The video encoder's host names no region: anything it may name (past the
# null page, inside the 36-bit address space) is shared.
set(fw_shared "${shared_hex}+0x400000")
if(BUILD STREQUAL "encovo")
  set(fw_shared "0x4000+0xfffffc000")
endif()

if(BUILD STREQUAL "zizazoz")
  set(area 61248)
  set(slots 98304)
  set(env "pellix SMP")
  set(groups 0 1 1 2 3 3 3)
  set(depths 768 8 8 64 64 8 8)
  set(offsets 0x700 0xc700 0xc900 0xcb00 0xdb00 0xeb00 0xed00)
elseif(BUILD STREQUAL "encovo")
  set(area 39872)
  set(slots 65536)
  set(env "tarsk")
  set(groups 0 1 1 2 3 3 3)
  set(depths 512 32 8 1 1 8 32)
  set(offsets 0x700 0x8700 0x8f00 0x9100 0x9140 0x9180 0x9380)
else()
  set(area 62272)
  set(slots 98304)
  set(env "stirn")
  set(groups 0 1 2 3 4 5 6)
  set(depths 768 16 8 64 64 8 16)
  set(offsets 0x700 0xc700 0xcb00 0xcd00 0xdd00 0xed00 0xef00)
endif()
# A 200-character print fills its 128-byte slot: 127 characters and a NUL.
string(REPEAT "x" 127 x127)
set(names TERMINAL IO DEBUG BUF_H2T BUF_T2H SHAREDMALLOC IO_T2H)
set(kinds 2 0 0 0 1 1 1)

if(BUILD STREQUAL "encovo")
  # The video encoder's doorbell-driven variant: 64-bit addresses in
  # registers 0 and 1, a boot block of its own, no boot arguments kept.
  set(expected
    "host: handshake offered by doorbell: channels 7, table area ${area} bytes, entry 256 bytes, extra heap 0x6000000"
    "host: table area ${area_at} taken at ${area_at}"
    "host: boot block at ${boot}: table ${area_at}, platform 0x4b39, 70 boot arguments")
  set(taken "0 boot arguments (last 0x0)")
  set(image 0x0)  # this build records no physical base
else()
  set(expected
    "host: handshake offered: channels 7, table area ${area} bytes, entry 256 bytes, extra heap 0x6000000, flag 0"
    "host: boot block at ${boot}: image 0x40000000, table ${area_at}, shared ${shared_hex}+0x400000, platform 0x4b39, 70 boot arguments")
  set(taken "64 boot arguments (last 0xa000003f)")
  set(image 0x40000000)  # where the loader placed it
endif()
set(extra none)
if(BUILD STREQUAL "neuvar")
  list(APPEND expected "host: handshake progress: 1 2 3 4 5 6 7 8 9")
  set(extra added)  # its host gives 1 MiB
endif()
list(APPEND expected "host: channel table at ${table} (given ${area_at})")
foreach(i RANGE 6)
  list(GET names ${i} name)
  list(GET kinds ${i} kind)
  list(GET groups ${i} group)
  list(GET depths ${i} depth)
  list(GET offsets ${i} offset)
  list(APPEND expected "host: channel ${i} \"${name}\" kind ${kind} group ${group} depth ${depth} ring +${offset}\n")
endforeach()
list(APPEND expected
  "host: table read back exactly"
  "host: bytes the table does not define: untouched"
  "host: host ready"
  "host: SHAREDMALLOC allocate ${slots} bytes tag 0x4c4f47 -> ${slots_at}"
  "host: TERMINAL [0] fw: ${BUILD} build: image at ${image}, platform 0x4b39\n"
  "host: TERMINAL [0] fw: ${taken}, extra heap ${extra}, shared ${fw_shared}"
  "host: TERMINAL [0] fw: host ready seen; TERMINAL attached"
  "host: TERMINAL [2] ERR: : an error line"
  "host: TERMINAL [4] a log line"
  "host: TERMINAL [0] ${x127}\n"
  "host: TERMINAL [0] fw: held-back text 0"
  "host: TERMINAL [0] fw: held-back text 9"
  "host: one TERMINAL doorbell for 10 texts"
  "host: TERMINAL [0] fw: \"IO\" is channel 0 of ${env}ChMan01; an unknown name finds none"
  "host: IO answer 0: message ${io0} in place, 8 bytes, command 0x10 status 0x6"
  "host: IO answer 1: message 0xc000100, 0 bytes (refused: it points into firmware memory)"
  "host: IO answer 2: message ${io2} in place, 0 bytes (no room for a status)"
  "host: IO: 3 requests answered in place and in request order")
if(BUILD STREQUAL "zizazoz")
  # The camera suspends: register 0 holds the handshake word as the core
  # enters power state 8; once woken it offers the handshake word in
  # register 7 again and answers "IO" (its doorbell line unmasked again
  # after the wrapper lost its masks). Then the camera serves the host's
  # core-dump request: the header describes the RAM after the image up to
  # it, register 6 says ready, and the firmware stops.
  list(APPEND expected
    "host: suspend: register 0 = the handshake word (entering power state 8)"
    "host: waking the core"
    "host: resumed: register 7 = the handshake word"
    "host: IO request 3 posted: message ${io3}, 16 bytes, room 64"
    "host: IO answer 3: message ${io3} in place, 8 bytes, command 0x13 status 0x6"
    "host: IO: 4 requests answered in place and in request order, after the resume too"
    "host: TERMINAL [0] fw: ISP processed 4 requests after the resume"
    "host: core dump requested"
    "host: core dump ready: register 6 = 0x52555a2a, 1 region 0xc000000+0xffc000 ending at the header \n"
    "# halt 4 (abort) Waiting for coredump 0")
else()
  # MAIN may report before the last answer is on its way.
  if(BUILD STREQUAL "encovo")
    expect_in_order("${out}" "fw: ORVO (spawned 0) processed 3 requests")
  else()
    expect_in_order("${out}" "fw: VEKT (spawned 0) processed 3 requests")
  endif()
  list(APPEND expected "fw: channel test done" "# halt 2")
endif()
expect_in_order("${out}" ${expected})
if(BUILD STREQUAL "zizazoz")
  # Boot-argument word 16 has bit 9: the trace buffer exists and stays
  # active once "MAIN" initialises it.
  expect_in_order("${out}" "host: TERMINAL [0] fw: trace buffer active")
  # The resume's own text; its order against the "IO" answer is the scheduler's.
  expect_in_order("${out}" "host: resumed: register 7 = the handshake word" "host: TERMINAL [0] Resumed")
endif()
# The video encoder asks the size as given; the others whole wiring pages.
set(t2h_bytes 16384)
if(BUILD STREQUAL "encovo")
  set(t2h_bytes 64)
endif()
# The top controller's request on "IO_T2H", in a block from "SHAREDMALLOC",
# answered in place (its order against "IO" is the scheduler's).
expect_in_order("${out}"
  "host: SHAREDMALLOC allocate ${t2h_bytes} bytes tag 0x4e4f5449 -> 0x"
  "host: IO_T2H request at 0x"
  ", 8 bytes, room 64, command 0x77: answered in place with 8 bytes")
if(NOT BUILD STREQUAL "zizazoz")
  expect_in_order("${out}" "fw: IO_T2H request answered 0: 8 bytes, status 0x1" "host: SHAREDMALLOC free 0x")
endif()
if(BUILD STREQUAL "neuvar")
  # The extra heap joined the framework heap: the RAM alone gives it less
  # than 16 MiB (the core-dump header and the kernel's share are off it).
  if(NOT out MATCHES "Current Extra Heap: Total size: ([0-9]+) bytes used: [0-9]+ bytes")
    message(FATAL_ERROR "no framework heap report:\n${out}")
  endif()
  if(CMAKE_MATCH_1 LESS_EQUAL 16777216)
    message(FATAL_ERROR "the extra heap is not in the framework heap (${CMAKE_MATCH_1} bytes):\n${out}")
  endif()
endif()
