# Boots one framework channel test image with the host model and checks the
# host buffer exchange on "BUF_H2T" and "BUF_T2H": the host's single buffer
# and packet answered in place (address 0, then the packet's own address,
# argument 0x80000000), the empty descriptor skipped (three buffers lent),
# nothing sent while one plane of the frame is still held, then one
# delivery with both planes (their fill, the cleaned bit, pool ids, tags),
# the pin and the metadata, the unused buffer returned with length 0, every
# packet handed back and nothing left in flight.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shared_region.cmake)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "MISMATCH|WRONG|MISSING|unhandled exception")
  message(FATAL_ERROR "the host model found a fault:\n${out}")
endif()
shared_region("${out}")
shared_at(0xA0000 luma0)
shared_at(0xA8000 packet)
shared_at(0xB0000 chroma)
shared_at(0xC0000 luma1)
if(BUILD STREQUAL "encovo")
  set(packets 2)
else()
  set(packets 65)
endif()
expect_in_order("${out}"
  "host: TERMINAL [0] fw: PoolMan: pools attached, ${packets} packets"
  "host: BUF_H2T lend: buffer ${luma0} pool 0 tag 0x1234"
  "host: BUF_H2T lend: packet ${packet}, 3 descriptors (the second empty)"
  "host: BUF_H2T answer 0: address 0x0, length 0, argument 0x80000000 in place"
  "host: BUF_H2T answer 1: address ${packet}, length 0, argument 0x80000000 in place"
  "host: TERMINAL [0] fw: PoolMan: 3 buffers lent, in flight luma 2 chroma 1"
  "host: TERMINAL [0] fw: frame given 0, luma released: 1 packets out"
  "host: BUF_T2H delivery, pin 5: 2 descriptors [pool 0 tag 0x1234 ${luma0} 3000 bytes cleaned filled 0x11] [pool 1 tag 0x5678 ${chroma} 1500 bytes cleaned filled 0x22], metadata 8 bytes \"frame 1\" as given"
  "host: BUF_T2H return: 1 descriptor [pool 0 tag 0x9abc ${luma1} 0 bytes] unused"
  "host: TERMINAL [0] fw: PoolMan: packets all handed back, in flight luma 0 chroma 0")
# One delivery and one return, no more.
string(REGEX MATCHALL "host: BUF_T2H " sent "${out}")
list(LENGTH sent count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected two packets on BUF_T2H, saw ${count}:\n${out}")
endif()
